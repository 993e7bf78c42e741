#pragma once
// The interfaces between a host and the controls and property pages of the modules, beside
// IDispatch (properties and methods) and IConnectionPointContainer (events).

#include <QRect>
#include <QString>
#include <vector>

#include "platform/com/dispatch.h"

class QWidget;

namespace controls {

using platform::CLSID;
using platform::HRESULT;
using platform::IID;

// OLEMISC bits of a control's misc status.
inline constexpr std::uint32_t OLEMISC_RECOMPOSEONRESIZE = 0x1;
inline constexpr std::uint32_t OLEMISC_CANTLINKINSIDE = 0x10;
inline constexpr std::uint32_t OLEMISC_INSIDEOUT = 0x80;
inline constexpr std::uint32_t OLEMISC_ACTIVATEWHENVISIBLE = 0x100;
inline constexpr std::uint32_t OLEMISC_SETCLIENTSITEFIRST = 0x20000;
inline constexpr std::uint32_t kControlMiscStatus = OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE |
                                                    OLEMISC_INSIDEOUT | OLEMISC_ACTIVATEWHENVISIBLE |
                                                    OLEMISC_SETCLIENTSITEFIRST;
static_assert(kControlMiscStatus == 0x20191);

struct IQuorellControl : platform::IUnknown {
    // Makes the control's window as a child of parent at rect (pixels), named by its control id
    // ("id1210"), and shows it. Once per control: E_UNEXPECTED when it already has one.
    virtual HRESULT CreateControlWindow(QWidget* parent, const QRect& rect, int controlId,
                                        QWidget** window) = 0;
    // The window, or nullptr before creation and after its parent destroyed it.
    virtual QWidget* ControlWindow() = 0;
    virtual HRESULT GetClassID(CLSID* out) = 0;
    // The property pages (ISpecifyPropertyPages::GetPages).
    virtual HRESULT GetPages(std::vector<CLSID>* out) = 0;
    virtual HRESULT GetMiscStatus(std::uint32_t* out) = 0;
    // The IID of the default event interface (for FindConnectionPoint).
    virtual HRESULT GetEventInterface(IID* out) = 0;
    // The registered type library of the control's module.
    virtual HRESULT GetTypeLib(platform::LCID lcid, platform::ITypeLib** out) = 0;
};

struct IQuorellPropertyPage : platform::IUnknown {
    virtual HRESULT GetCaption(QString* out) = 0;
    // The page's window as a child of parent.
    virtual HRESULT CreatePageWindow(QWidget* parent, QWidget** window) = 0;
};

inline constexpr IID IID_IQuorellControl = platform::MakeGuid("{5B0C7E21-3A4D-4F6B-9E2A-6C1D0F3B7A01}");
inline constexpr IID IID_IQuorellPropertyPage = platform::MakeGuid("{5B0C7E22-3A4D-4F6B-9E2A-6C1D0F3B7A01}");

}  // namespace controls

template <>
struct platform::InterfaceId<controls::IQuorellControl> {
    static constexpr const IID& value = controls::IID_IQuorellControl;
};
template <>
struct platform::InterfaceId<controls::IQuorellPropertyPage> {
    static constexpr const IID& value = controls::IID_IQuorellPropertyPage;
};
