#pragma once
// A memory-map editor for the hosts' tests: CreateMemoryMap runs a script over the buffer instead
// of the dialog, so a test decides what the "user" changed and which button closed the editor.

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "memorymap/murrowin.h"

namespace murrowin::testing {

class ScriptedMemoryMap final : public ICtrlMemoryMap {
public:
    using Script =
        std::function<platform::HRESULT(std::uint8_t* memory, std::int16_t size, const char* title)>;
    explicit ScriptedMemoryMap(Script script) : script_(std::move(script)) {}

    platform::HRESULT QueryInterface(const platform::IID& iid, void** out) override {
        if (iid == IID_ICtrlMemoryMap || iid == platform::IID_IDispatch || iid == platform::IID_IUnknown) {
            *out = static_cast<ICtrlMemoryMap*>(this);
            AddRef();
            return platform::S_OK;
        }
        *out = nullptr;
        return platform::E_NOINTERFACE;
    }
    platform::ULONG AddRef() override { return ++refs_; }
    platform::ULONG Release() override {
        const platform::ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    platform::HRESULT GetTypeInfoCount(std::uint32_t* count) override {
        *count = 0;
        return platform::S_OK;
    }
    platform::HRESULT GetTypeInfo(std::uint32_t, platform::LCID, platform::ITypeInfo**) override {
        return platform::E_NOTIMPL;
    }
    platform::HRESULT GetIDsOfNames(std::span<const std::string_view>, platform::LCID,
                                    std::span<platform::DISPID>) override {
        return platform::E_NOTIMPL;
    }
    platform::HRESULT Invoke(platform::DISPID, platform::LCID, platform::WORD, platform::DISPPARAMS&,
                             platform::Variant*) override {
        return platform::E_NOTIMPL;
    }
    platform::HRESULT CreateMemoryMap(std::uint8_t* memory, std::int16_t size, const char* title) override {
        return script_(memory, size, title);
    }

private:
    ~ScriptedMemoryMap() = default;
    Script script_;
    platform::ULONG refs_ = 0;
};

// The script of a user who changes the given bytes (offset, value) and closes with result.
inline ScriptedMemoryMap::Script WritesBytes(std::vector<std::pair<int, std::uint8_t>> edits,
                                             platform::HRESULT result = kMemoryMapOk) {
    return [edits = std::move(edits), result](std::uint8_t* memory, std::int16_t, const char*) {
        for (const auto& [offset, value] : edits) memory[offset] = value;
        return result;
    };
}

}  // namespace murrowin::testing
