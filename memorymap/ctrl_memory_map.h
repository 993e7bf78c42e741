#pragma once
// CtrlMemoryMap: the one creatable object of the module. It has no state: each CreateMemoryMap
// runs a dialog of its own over the caller's bytes.

#include "memorymap/murrowin.h"
#include "platform/com/unknown.h"

namespace murrowin {

class CCtrlMemoryMap final : public ICtrlMemoryMap, public ISupportErrorInfo {
public:
    CCtrlMemoryMap();
    CCtrlMemoryMap(const CCtrlMemoryMap&) = delete;
    CCtrlMemoryMap& operator=(const CCtrlMemoryMap&) = delete;

    // IUnknown
    platform::HRESULT QueryInterface(const platform::IID& iid, void** out) override;
    platform::ULONG AddRef() override;
    platform::ULONG Release() override;

    // IDispatch over the type library
    platform::HRESULT GetTypeInfoCount(std::uint32_t* count) override;
    platform::HRESULT GetTypeInfo(std::uint32_t index, platform::LCID lcid,
                                  platform::ITypeInfo** out) override;
    platform::HRESULT GetIDsOfNames(std::span<const std::string_view> names, platform::LCID lcid,
                                    std::span<platform::DISPID> ids) override;
    platform::HRESULT Invoke(platform::DISPID id, platform::LCID lcid, platform::WORD flags,
                             platform::DISPPARAMS& params, platform::Variant* result) override;

    // ICtrlMemoryMap
    platform::HRESULT CreateMemoryMap(std::uint8_t* memory, std::int16_t memorySize,
                                      const char* dialogTitle) override;

    // ISupportErrorInfo: S_OK for ICtrlMemoryMap, S_FALSE for any other interface.
    platform::HRESULT InterfaceSupportsErrorInfo(const platform::IID& iid) override;

    static platform::HRESULT Create(const platform::IID& iid, void** out);

private:
    ~CCtrlMemoryMap();
    platform::HRESULT InvokeCreateMemoryMap(platform::DISPPARAMS& params);

    platform::RefCount refs_;
};

}  // namespace murrowin
