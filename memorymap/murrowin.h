#pragma once
// What a client of the Murrowin module needs: the class and interface ids, ICtrlMemoryMap and
// its results. The module itself is created by class id (platform/com), never linked.
//
//   ComPtr<ICtrlMemoryMap> map;
//   if (SUCCEEDED(CoCreateInstance(murrowin::CLSID_CtrlMemoryMap, map)) &&
//       map->CreateMemoryMap(copy.data(), size, "E2 Map") == murrowin::kMemoryMapOk) { ... }
//
// The results 1 (OK) and 2 (Cancel) are success codes (1 is S_FALSE): compare with kMemoryMapOk,
// never test them with SUCCEEDED.

#include <cstdint>

#include "platform/com/dispatch.h"

namespace murrowin {

using platform::MakeGuid;

inline constexpr platform::GUID LIBID_MURROWINLib = MakeGuid("{D5866230-9574-11D5-AAAF-00C04F84276E}");
inline constexpr platform::IID IID_ICtrlMemoryMap = MakeGuid("{D586623F-9574-11D5-AAAF-00C04F84276E}");
inline constexpr platform::CLSID CLSID_CtrlMemoryMap = MakeGuid("{D5866240-9574-11D5-AAAF-00C04F84276E}");
inline constexpr const char* kProgIdCtrlMemoryMap = "Ostrel.CtrlMemoryMap.1";
inline constexpr const char* kVersionIndependentProgId = "Ostrel.CtrlMemoryMap";

inline constexpr platform::HRESULT kMemoryMapOk = 1;
inline constexpr platform::HRESULT kMemoryMapCancel = 2;

// Dispatch id of CreateMemoryMap. Late bound it takes, in call order: the bytes as a byte array
// by reference (VT_BYREF|VT_VARIANT holding VT_ARRAY|VT_UI1, written back after OK), the size
// (VT_I2; 1 up to the array's length) and the title (VT_BSTR). No address travels as a number.
inline constexpr platform::DISPID DISPID_CreateMemoryMap = 1;

struct ICtrlMemoryMap : platform::IDispatch {
    // Shows the modal "Memory Map" dialog over memory[0 .. memorySize) with the title as caption.
    // kMemoryMapOk after OK (the bytes the user changed, and only those, written into memory),
    // kMemoryMapCancel after Cancel or closing (memory untouched). E_POINTER for a null memory or
    // title, E_INVALIDARG for a size below 1, both without a dialog; E_UNEXPECTED without a
    // QApplication; RPC_E_WRONG_THREAD off the GUI thread.
    virtual platform::HRESULT CreateMemoryMap(std::uint8_t* memory, std::int16_t memorySize,
                                              const char* dialogTitle) = 0;
};

// Whether an interface's failures carry error information.
struct ISupportErrorInfo : platform::IUnknown {
    virtual platform::HRESULT InterfaceSupportsErrorInfo(const platform::IID& iid) = 0;
};
inline constexpr platform::IID IID_ISupportErrorInfo = MakeGuid("{DF0B3D60-548F-101B-8E65-08002B2BD119}");

}  // namespace murrowin

namespace platform {
template <>
struct InterfaceId<murrowin::ICtrlMemoryMap> {
    static constexpr const IID& value = murrowin::IID_ICtrlMemoryMap;
};
template <>
struct InterfaceId<murrowin::ISupportErrorInfo> {
    static constexpr const IID& value = murrowin::IID_ISupportErrorInfo;
};
}  // namespace platform
