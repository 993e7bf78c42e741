#pragma once
// HRESULT codes and the typed exception that carries one.
//
// The values are the platform's own numbers, so a code logged here reads the same as one in any
// documentation of those codes. Kept free of storage and COM machinery: parameter errors and engine
// constructors throw ComError as well.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace platform {

using HRESULT = std::int32_t;

constexpr HRESULT MakeHresult(std::uint32_t bits) noexcept { return static_cast<HRESULT>(bits); }

[[nodiscard]] constexpr bool SUCCEEDED(HRESULT hr) noexcept { return hr >= 0; }
[[nodiscard]] constexpr bool FAILED(HRESULT hr) noexcept { return hr < 0; }

// Generic results.
inline constexpr HRESULT S_OK = MakeHresult(0x00000000);
inline constexpr HRESULT S_FALSE = MakeHresult(0x00000001);
inline constexpr HRESULT E_NOTIMPL = MakeHresult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = MakeHresult(0x80004002);
inline constexpr HRESULT E_POINTER = MakeHresult(0x80004003);
inline constexpr HRESULT E_ABORT = MakeHresult(0x80004004);
inline constexpr HRESULT E_FAIL = MakeHresult(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = MakeHresult(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = MakeHresult(0x80070005);
inline constexpr HRESULT E_HANDLE = MakeHresult(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHresult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = MakeHresult(0x80070057);

// Dispatch (automation) results.
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeHresult(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHresult(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeHresult(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHresult(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHresult(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = MakeHresult(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = MakeHresult(0x80020008);
inline constexpr HRESULT DISP_E_EXCEPTION = MakeHresult(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = MakeHresult(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = MakeHresult(0x8002000B);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHresult(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = MakeHresult(0x8002000F);

// Class creation and connection points.
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHresult(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHresult(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHresult(0x80040154);
inline constexpr HRESULT CO_E_CLASSSTRING = MakeHresult(0x800401F3);
inline constexpr HRESULT CONNECT_E_NOCONNECTION = MakeHresult(0x80040200);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = MakeHresult(0x80040201);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = MakeHresult(0x80040202);
inline constexpr HRESULT SELFREG_E_TYPELIB = MakeHresult(0x80040200);
inline constexpr HRESULT SELFREG_E_CLASS = MakeHresult(0x80040201);
inline constexpr HRESULT REGDB_E_READREGDB = MakeHresult(0x80040150);
inline constexpr HRESULT REGDB_E_WRITEREGDB = MakeHresult(0x80040151);
inline constexpr HRESULT CO_E_DLLNOTFOUND = MakeHresult(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = MakeHresult(0x800401F9);
inline constexpr HRESULT RPC_E_WRONG_THREAD = MakeHresult(0x8001010E);

// Type libraries.
inline constexpr HRESULT TYPE_E_REGISTRYACCESS = MakeHresult(0x8002801C);
inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = MakeHresult(0x8002801D);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = MakeHresult(0x8002802B);

// Structured storage.
inline constexpr HRESULT STG_E_INVALIDFUNCTION = MakeHresult(0x80030001);
inline constexpr HRESULT STG_E_FILENOTFOUND = MakeHresult(0x80030002);
inline constexpr HRESULT STG_E_PATHNOTFOUND = MakeHresult(0x80030003);
inline constexpr HRESULT STG_E_TOOMANYOPENFILES = MakeHresult(0x80030004);
inline constexpr HRESULT STG_E_ACCESSDENIED = MakeHresult(0x80030005);
inline constexpr HRESULT STG_E_INVALIDHANDLE = MakeHresult(0x80030006);
inline constexpr HRESULT STG_E_INSUFFICIENTMEMORY = MakeHresult(0x80030008);
inline constexpr HRESULT STG_E_INVALIDPOINTER = MakeHresult(0x80030009);
inline constexpr HRESULT STG_E_NOMOREFILES = MakeHresult(0x80030012);
inline constexpr HRESULT STG_E_DISKISWRITEPROTECTED = MakeHresult(0x80030013);
inline constexpr HRESULT STG_E_SEEKERROR = MakeHresult(0x80030019);
inline constexpr HRESULT STG_E_WRITEFAULT = MakeHresult(0x8003001D);
inline constexpr HRESULT STG_E_READFAULT = MakeHresult(0x8003001E);
inline constexpr HRESULT STG_E_SHAREVIOLATION = MakeHresult(0x80030020);
inline constexpr HRESULT STG_E_LOCKVIOLATION = MakeHresult(0x80030021);
inline constexpr HRESULT STG_E_FILEALREADYEXISTS = MakeHresult(0x80030050);
inline constexpr HRESULT STG_E_INVALIDPARAMETER = MakeHresult(0x80030057);
inline constexpr HRESULT STG_E_MEDIUMFULL = MakeHresult(0x80030070);
inline constexpr HRESULT STG_E_INVALIDHEADER = MakeHresult(0x800300FB);
inline constexpr HRESULT STG_E_INVALIDNAME = MakeHresult(0x800300FC);
inline constexpr HRESULT STG_E_UNKNOWN = MakeHresult(0x800300FD);
inline constexpr HRESULT STG_E_UNIMPLEMENTEDFUNCTION = MakeHresult(0x800300FE);
inline constexpr HRESULT STG_E_INVALIDFLAG = MakeHresult(0x800300FF);
inline constexpr HRESULT STG_E_INUSE = MakeHresult(0x80030100);
inline constexpr HRESULT STG_E_NOTCURRENT = MakeHresult(0x80030101);
inline constexpr HRESULT STG_E_REVERTED = MakeHresult(0x80030102);
inline constexpr HRESULT STG_E_CANTSAVE = MakeHresult(0x80030103);
inline constexpr HRESULT STG_E_OLDFORMAT = MakeHresult(0x80030104);
inline constexpr HRESULT STG_E_OLDDLL = MakeHresult(0x80030105);
inline constexpr HRESULT STG_E_SHAREREQUIRED = MakeHresult(0x80030106);
inline constexpr HRESULT STG_E_NOTFILEBASEDSTORAGE = MakeHresult(0x80030107);
inline constexpr HRESULT STG_E_DOCFILECORRUPT = MakeHresult(0x80030109);
inline constexpr HRESULT STG_E_DOCFILETOOLARGE = MakeHresult(0x80030111);

// This program's own storage codes, for failures the platform reports with a code whose text
// misleads ("The file already exists." for a file that is not a compound file). The customer bit
// (0x20000000) is set, so no platform code has these numbers.
inline constexpr HRESULT STG_E_NOTCOMPOUNDFILE = MakeHresult(0xA0030001);  // empty, or another kind
inline constexpr HRESULT STG_E_ISFOLDER = MakeHresult(0xA0030002);         // the name is a folder's

// The code's symbolic name ("STG_E_FILENOTFOUND"), or empty for a code not in the table.
[[nodiscard]] std::string_view HresultName(HRESULT hr) noexcept;

// A one-line description of the code, as a message box shows it; "Unknown error 0x%08X" for a
// code not in the table.
[[nodiscard]] std::string HresultMessage(HRESULT hr);

// The typed error that the storage layer, parameter checks and engine constructors throw. The
// HRESULT is always a failure code: a success code given here becomes E_FAIL, so a caught
// ComError never reads as success.
class ComError : public std::exception {
public:
    explicit ComError(HRESULT hr);
    // detail: what failed, e.g. the element or file name; appended to the message in what().
    ComError(HRESULT hr, std::string detail);

    [[nodiscard]] HRESULT Error() const noexcept { return hr_; }
    // The description of the code alone (no detail).
    [[nodiscard]] std::string ErrorMessage() const { return HresultMessage(hr_); }
    [[nodiscard]] const std::string& Detail() const noexcept { return detail_; }
    [[nodiscard]] const char* what() const noexcept override { return what_.c_str(); }

private:
    HRESULT hr_;
    std::string detail_;
    std::string what_;
};

// Throws ComError(hr) when hr is a failure; the counterpart of checking every HRESULT.
inline void ThrowIfFailed(HRESULT hr) {
    if (FAILED(hr)) throw ComError(hr);
}

}  // namespace platform
