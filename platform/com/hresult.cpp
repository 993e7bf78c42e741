/*
 * Turns HRESULT codes into names and readable messages, and builds the text that a ComError
 * carries. One constant table holds the known codes, and both lookups search it through FindRow.
 * They differ for a code without a row: the name comes back empty, while the message falls back to
 * a text with the number in it. ComError settles its code first, then has BuildWhat join message,
 * number, name and detail once, at construction.
 */
#include "platform/com/hresult.h"

#include <array>
#include <cstdio>

namespace platform {
namespace {

// One known code. The views point at string literals, which live for the whole process, so they
// can be handed out without copying.
struct HresultRow {
    HRESULT code;
    std::string_view name;
    std::string_view message;
};

// The # operator takes the argument as it is spelled, so the name in a row cannot drift from the
// constant used for its code.
#define QUORELL_HR_ROW(code, text) \
    HresultRow { code, #code, text }

// The array size is deduced, so a new row needs no count changed. Being constexpr, the table is
// ready before any dynamic initialization, so a static constructor may already look codes up.
constexpr std::array kHresults{
    QUORELL_HR_ROW(S_OK, "The operation completed successfully."),
    QUORELL_HR_ROW(S_FALSE, "The operation completed with a false result."),
    QUORELL_HR_ROW(E_NOTIMPL, "Not implemented."),
    QUORELL_HR_ROW(E_NOINTERFACE, "No such interface supported."),
    QUORELL_HR_ROW(E_POINTER, "Invalid pointer."),
    QUORELL_HR_ROW(E_ABORT, "Operation aborted."),
    QUORELL_HR_ROW(E_FAIL, "Unspecified error."),
    QUORELL_HR_ROW(E_UNEXPECTED, "Catastrophic failure."),
    QUORELL_HR_ROW(E_ACCESSDENIED, "Access is denied."),
    QUORELL_HR_ROW(E_HANDLE, "The handle is invalid."),
    QUORELL_HR_ROW(E_OUTOFMEMORY, "Not enough memory is available to complete this operation."),
    QUORELL_HR_ROW(E_INVALIDARG, "The parameter is incorrect."),
    QUORELL_HR_ROW(DISP_E_UNKNOWNINTERFACE, "Unknown interface."),
    QUORELL_HR_ROW(DISP_E_MEMBERNOTFOUND, "Member not found."),
    QUORELL_HR_ROW(DISP_E_PARAMNOTFOUND, "Parameter not found."),
    QUORELL_HR_ROW(DISP_E_TYPEMISMATCH, "Type mismatch."),
    QUORELL_HR_ROW(DISP_E_UNKNOWNNAME, "Unknown name."),
    QUORELL_HR_ROW(DISP_E_NONAMEDARGS, "No named arguments."),
    QUORELL_HR_ROW(DISP_E_BADVARTYPE, "Bad variable type."),
    QUORELL_HR_ROW(DISP_E_EXCEPTION, "Exception occurred."),
    QUORELL_HR_ROW(DISP_E_OVERFLOW, "Out of present range."),
    QUORELL_HR_ROW(DISP_E_BADINDEX, "Invalid index."),
    QUORELL_HR_ROW(DISP_E_BADPARAMCOUNT, "Invalid number of parameters."),
    QUORELL_HR_ROW(DISP_E_PARAMNOTOPTIONAL, "Parameter not optional."),
    QUORELL_HR_ROW(CLASS_E_NOAGGREGATION, "Class does not support aggregation."),
    QUORELL_HR_ROW(CLASS_E_CLASSNOTAVAILABLE, "The class factory cannot supply the requested class."),
    QUORELL_HR_ROW(REGDB_E_CLASSNOTREG, "Class not registered."),
    QUORELL_HR_ROW(CO_E_CLASSSTRING, "Invalid class string."),
    QUORELL_HR_ROW(REGDB_E_READREGDB, "Could not read key from registry."),
    QUORELL_HR_ROW(REGDB_E_WRITEREGDB, "Could not write key to registry."),
    QUORELL_HR_ROW(CO_E_DLLNOTFOUND, "The module of the class could not be found."),
    QUORELL_HR_ROW(CO_E_ERRORINDLL, "The module of the class could not be loaded."),
    QUORELL_HR_ROW(RPC_E_WRONG_THREAD, "The object was called from a thread other than its own."),
    QUORELL_HR_ROW(TYPE_E_REGISTRYACCESS, "Error accessing the type library registration."),
    QUORELL_HR_ROW(TYPE_E_LIBNOTREGISTERED, "Library not registered."),
    QUORELL_HR_ROW(TYPE_E_ELEMENTNOTFOUND, "Element not found."),
    // CONNECT_E_* and SELFREG_E_* share their numbers; the connection-point names come first.
    QUORELL_HR_ROW(CONNECT_E_NOCONNECTION, "The connection does not exist."),
    QUORELL_HR_ROW(CONNECT_E_ADVISELIMIT, "The connection limit has been reached."),
    QUORELL_HR_ROW(CONNECT_E_CANNOTCONNECT, "The connection cannot be made."),
    QUORELL_HR_ROW(STG_E_INVALIDFUNCTION, "Unable to perform requested operation."),
    QUORELL_HR_ROW(STG_E_FILENOTFOUND, "The file could not be found."),
    QUORELL_HR_ROW(STG_E_PATHNOTFOUND, "The path could not be found."),
    QUORELL_HR_ROW(STG_E_TOOMANYOPENFILES, "There are insufficient resources to open another file."),
    QUORELL_HR_ROW(STG_E_ACCESSDENIED, "Access Denied."),
    QUORELL_HR_ROW(STG_E_INVALIDHANDLE, "Attempted an operation on an invalid object."),
    QUORELL_HR_ROW(STG_E_INSUFFICIENTMEMORY, "There is insufficient memory available to complete operation."),
    QUORELL_HR_ROW(STG_E_INVALIDPOINTER, "Invalid pointer error."),
    QUORELL_HR_ROW(STG_E_NOMOREFILES, "There are no more entries to return."),
    QUORELL_HR_ROW(STG_E_DISKISWRITEPROTECTED, "Disk is write-protected."),
    QUORELL_HR_ROW(STG_E_SEEKERROR, "An error occurred during a seek operation."),
    QUORELL_HR_ROW(STG_E_WRITEFAULT, "A disk error occurred during a write operation."),
    QUORELL_HR_ROW(STG_E_READFAULT, "A disk error occurred during a read operation."),
    QUORELL_HR_ROW(STG_E_SHAREVIOLATION, "A share violation has occurred."),
    QUORELL_HR_ROW(STG_E_LOCKVIOLATION, "A lock violation has occurred."),
    QUORELL_HR_ROW(STG_E_FILEALREADYEXISTS, "The file already exists."),
    QUORELL_HR_ROW(STG_E_INVALIDPARAMETER, "Invalid parameter error."),
    QUORELL_HR_ROW(STG_E_MEDIUMFULL, "There is insufficient disk space to complete operation."),
    QUORELL_HR_ROW(STG_E_INVALIDHEADER, "The file is not a valid compound file."),
    QUORELL_HR_ROW(STG_E_INVALIDNAME, "The name is not valid."),
    QUORELL_HR_ROW(STG_E_UNKNOWN, "An unexpected error occurred."),
    QUORELL_HR_ROW(STG_E_UNIMPLEMENTEDFUNCTION, "That function is not implemented."),
    QUORELL_HR_ROW(STG_E_INVALIDFLAG, "Invalid flag error."),
    QUORELL_HR_ROW(STG_E_INUSE, "Attempted to use an object that is busy."),
    QUORELL_HR_ROW(STG_E_NOTCURRENT, "The storage has been changed since the last commit."),
    QUORELL_HR_ROW(STG_E_REVERTED, "Attempted to use an object that has ceased to exist."),
    QUORELL_HR_ROW(STG_E_CANTSAVE, "Can't save."),
    QUORELL_HR_ROW(STG_E_OLDFORMAT,
                   "The compound file was produced with an incompatible version of storage."),
    QUORELL_HR_ROW(STG_E_OLDDLL, "The compound file was produced with a newer version of storage."),
    QUORELL_HR_ROW(STG_E_SHAREREQUIRED, "Share.exe or equivalent is required for operation."),
    QUORELL_HR_ROW(STG_E_NOTFILEBASEDSTORAGE, "Illegal operation called on non-file based storage."),
    QUORELL_HR_ROW(STG_E_DOCFILECORRUPT, "The compound file has been corrupted."),
    QUORELL_HR_ROW(STG_E_DOCFILETOOLARGE, "The compound file is too large for the current implementation."),
    QUORELL_HR_ROW(STG_E_NOTCOMPOUNDFILE,
                   "The file is not a network file: it is empty or not a compound file."),
    QUORELL_HR_ROW(STG_E_ISFOLDER, "The name is that of a folder, not of a file."),
};

#undef QUORELL_HR_ROW

// Linear search that stops at the first match. When two constants share a number, the earlier row
// therefore decides both name and message, and a later duplicate would never be found. Returns
// null when no row has the code.
const HresultRow* FindRow(HRESULT hr) noexcept {
    for (const auto& row : kHresults) {
        if (row.code == hr) return &row;
    }
    return nullptr;
}

// Gives "message (number name): detail", leaving out the parts that are missing. With E_FAIL and
// the detail "open", the text starts with "Unspecified error. (0x" and ends with " E_FAIL): open".
// A code without a row, say 0x8004ABCD, and no detail gives "Unknown error 0x8004ABCD
// (0x8004ABCD)".
std::string BuildWhat(HRESULT hr, const std::string& detail) {
    char code[16];
    // The cast matches %X, which expects an unsigned value. The result always takes ten characters
    // and a null, so 16 bytes are enough.
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    std::string text = HresultMessage(hr);
    text += " (";
    text += code;
    // The space belongs to the name, so an unnamed code leaves no gap before the closing bracket.
    if (auto name = HresultName(hr); !name.empty()) {
        text += ' ';
        text += name;
    }
    text += ')';
    if (!detail.empty()) {
        text += ": ";
        text += detail;
    }
    return text;
}

}  // namespace

// Empty for an unlisted code, which callers can test for. The view refers to the static table and
// never dangles.
std::string_view HresultName(HRESULT hr) noexcept {
    const HresultRow* row = FindRow(hr);
    return row ? row->name : std::string_view{};
}

// Never empty for an unlisted code, unlike HresultName. It returns a string rather than a view
// because the fallback text is built in a local buffer.
std::string HresultMessage(HRESULT hr) {
    if (const HresultRow* row = FindRow(hr)) return std::string(row->message);
    char text[32];
    // 14 characters of text, ten of number and the null make 25, within the 32 bytes.
    std::snprintf(text, sizeof text, "Unknown error 0x%08X", static_cast<unsigned>(hr));
    return text;
}

// Delegates with an empty detail, so the code is checked and the text built in one place.
ComError::ComError(HRESULT hr) : ComError(hr, std::string{}) {}

// A success code is replaced by E_FAIL, so a caught ComError always holds a failure:
// ComError(S_OK) reports E_FAIL. The text is built from the members, not the parameters, because
// detail has been moved from by then and hr may have been replaced. Members are initialized in the
// order the class declares them, so what_ must stay declared after hr_ and detail_.
ComError::ComError(HRESULT hr, std::string detail)
    : hr_(FAILED(hr) ? hr : E_FAIL), detail_(std::move(detail)), what_(BuildWhat(hr_, detail_)) {}

}  // namespace platform
