#pragma once
// Connection points: how a control's events reach the host. The host finds the control's point
// for its event interface, advises its sink (an IDispatch) and gets a cookie; the control fires an
// event as a method call by dispatch id on every advised sink.

#include <cstdint>
#include <vector>

#include "platform/com/dispatch.h"

namespace platform {

struct IConnectionPoint : IUnknown {
    virtual HRESULT GetConnectionInterface(IID* out) = 0;
    // sink must offer the event interface or IDispatch. cookie is non-zero.
    virtual HRESULT Advise(IUnknown* sink, std::uint32_t* cookie) = 0;
    virtual HRESULT Unadvise(std::uint32_t cookie) = 0;
};

struct IConnectionPointContainer : IUnknown {
    virtual HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** out) = 0;
};

inline constexpr IID IID_IConnectionPointContainer = MakeGuid("{B196B284-BAB4-101A-B69C-00AA00341D07}");
inline constexpr IID IID_IConnectionPoint = MakeGuid("{B196B286-BAB4-101A-B69C-00AA00341D07}");
template <>
struct InterfaceId<IConnectionPointContainer> {
    static constexpr const IID& value = IID_IConnectionPointContainer;
};
template <>
struct InterfaceId<IConnectionPoint> {
    static constexpr const IID& value = IID_IConnectionPoint;
};

// The connection point of one event interface, a member of the object that fires the events: its
// references are the owner's.
class CConnectionPoint final : public IConnectionPoint {
public:
    CConnectionPoint(IUnknown& owner, const IID& eventIid) : owner_(owner), iid_(eventIid) {}
    CConnectionPoint(const CConnectionPoint&) = delete;
    CConnectionPoint& operator=(const CConnectionPoint&) = delete;
    ~CConnectionPoint() = default;

    HRESULT QueryInterface(const IID& iid, void** out) override;
    ULONG AddRef() override { return owner_.AddRef(); }
    ULONG Release() override { return owner_.Release(); }
    HRESULT GetConnectionInterface(IID* out) override;
    HRESULT Advise(IUnknown* sink, std::uint32_t* cookie) override;
    HRESULT Unadvise(std::uint32_t cookie) override;

    // Calls method id on every sink advised now, in the order they were advised; a sink may
    // unadvise itself or others meanwhile. Returns the first failure of a sink, else S_OK.
    HRESULT Fire(DISPID id, std::vector<Variant> args);
    [[nodiscard]] std::size_t ConnectionCount() const { return sinks_.size(); }
    // Drops every sink (the owner goes away).
    void UnadviseAll() { sinks_.clear(); }

private:
    struct Sink {
        std::uint32_t cookie;
        ComPtr<IDispatch> sink;
    };
    IUnknown& owner_;
    IID iid_;
    std::vector<Sink> sinks_;
    std::uint32_t nextCookie_ = 1;
};

}  // namespace platform
