/*
 * Implements the part of a control that does not depend on its class: identity and lifetime,
 * dispatch, events and the Qt window. Calls from the host come in through IDispatch; AboutBox is
 * answered here and other members go to the derived class through InvokeMember and IdOfName. In
 * the other direction FireEvent checks and converts arguments against the derived class's event
 * map before the connection point sends them to the sinks. The window holds a plain pointer back
 * to the control while the control watches it through a QPointer, so either may go first, provided
 * the control detaches the window before it dies.
 */
#include "controls/common/control_base.h"

#include <QPainter>
#include <algorithm>
#include <QResizeEvent>

#include "controls/common/dlu.h"
#include "controls/common/control_window.h"
#include "platform/com/apartment.h"

namespace controls {

using namespace platform;

CControlWindow::CControlWindow(CControlBase& control, QWidget* parent)
    : QWidget(parent), control_(&control) {}

void CControlWindow::paintEvent(QPaintEvent* /*event*/) {
    // A detached window can still get events until its deferred deletion runs, hence the null test
    // here and in resizeEvent.
    if (control_ == nullptr) return;
    QPainter painter(this);
    control_->OnDraw(painter, rect());
}

void CControlWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (control_ != nullptr) control_->OnSize(event->size().width(), event->size().height());
}

bool NameEquals(std::string_view a, std::string_view b) {
    return QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()))
               .compare(QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())), Qt::CaseInsensitive) ==
           0;
}

// Starts from the minimum each time, so a form that was stretched shrinks back. With a minimum of
// 200 x 100, a control of 300 x 80 gives 300 x 100, one of 150 x 140 gives 200 x 140, and one of
// 150 x 80 stays at 200 x 100.
void FollowControlSize(QWidget& form, int cx, int cy, int minWidth, int minHeight) {
    form.setGeometry(0, 0, minWidth, minHeight);
    if (cx > minWidth) {
        form.resize(cx, std::max(cy, minHeight));
    } else if (cy > minHeight) {
        form.resize(minWidth, cy);
    }
}

CControlBase::CControlBase(const ControlClassInfo& info, ModuleLockCount& module)
    : info_(info), module_(module), events_(static_cast<IDispatch&>(*this), info.eventIid) {
    module_.Lock();
}

CControlBase::~CControlBase() {
    events_.UnadviseAll();
    // Null when no window was made or when its Qt parent has already destroyed it.
    if (window_) {
        // The last reference may go from inside a signal of one of the window's children (a click
        // whose event the host answers by dropping the control), so the window goes later; until then
        // it is hidden and nothing in it reaches this object any more.
        window_->Detach();
        for (QObject* child : window_->findChildren<QObject*>())
            QObject::disconnect(child, nullptr, nullptr, nullptr);
        window_->hide();
        window_->deleteLater();
    }
    module_.Unlock();
}

HRESULT CControlBase::QueryInterface(const IID& iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // The object has three IUnknown bases; answering IUnknown through the IDispatch one each time
    // gives callers a single pointer to compare for identity.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == info_.dispatchIid) {
        *out = static_cast<IDispatch*>(this);
    } else if (iid == IID_IConnectionPointContainer) {
        *out = static_cast<IConnectionPointContainer*>(this);
    } else if (iid == IID_IQuorellControl) {
        *out = static_cast<IQuorellControl*>(this);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG CControlBase::AddRef() { return refs_.Increment(); }

ULONG CControlBase::Release() {
    const ULONG n = refs_.Decrement();
    // The count was copied to a local because no member may be read after the delete.
    if (n == 0) delete this;
    return n;
}

HRESULT CControlBase::GetTypeInfoCount(std::uint32_t* count) {
    if (count == nullptr) return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT CControlBase::GetTypeInfo(std::uint32_t index, LCID lcid, ITypeInfo** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    ComPtr<ITypeLib> lib;
    if (const HRESULT hr = GetTypeLib(lcid, lib.Put()); FAILED(hr)) return hr;
    return lib->GetTypeInfoOfGuid(info_.dispatchIid, out);
}

HRESULT CControlBase::GetIDsOfNames(std::span<const std::string_view> names, LCID /*lcid*/,
                                    std::span<DISPID> ids) {
    if (names.empty() || ids.size() != names.size()) return E_INVALIDARG;
    // Filled in before the lookup so that a name that fails leaves DISPID_UNKNOWN. With more than
    // one name the call fails, yet ids[0] still holds the member's id if that was found.
    for (DISPID& id : ids) id = DISPID_UNKNOWN;
    constexpr std::string_view kAboutBox = "AboutBox";
    bool found = IdOfName(names[0], &ids[0]);
    if (!found && NameEquals(names[0], kAboutBox)) {
        ids[0] = DISPID_ABOUTBOX;
        found = true;
    }
    // Named arguments are not offered.
    return found && names.size() == 1 ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT CControlBase::Invoke(DISPID id, LCID /*lcid*/, WORD flags, DISPPARAMS& params, Variant* result) {
    if (const HRESULT hr = CheckApartmentThread(); FAILED(hr)) return hr;
    // Handled ahead of InvokeMember, so a map entry with this id would not be reached.
    if (id == DISPID_ABOUTBOX) {
        if ((flags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
        if (!params.args.empty()) return DISP_E_BADPARAMCOUNT;
        AboutBox();
        return S_OK;
    }
    return InvokeMember(id, flags, params, result);
}

HRESULT CControlBase::FindConnectionPoint(const IID& iid, IConnectionPoint** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid != info_.eventIid) return CONNECT_E_NOCONNECTION;
    events_.AddRef();
    *out = &events_;
    return S_OK;
}

HRESULT CControlBase::CreateControlWindow(QWidget* parent, const QRect& rect, int controlId,
                                          QWidget** window) {
    if (window != nullptr) *window = nullptr;
    if (const HRESULT hr = CheckApartmentThread(); FAILED(hr)) return hr;
    // Tests for a living window: once the parent has destroyed the earlier one, the QPointer is
    // null and a new one can be made.
    if (window_) return E_UNEXPECTED;
    auto* w = new CControlWindow(*this, parent);
    w->setObjectName(TemplateChildName(controlId));
    w->setFont(TemplateFont(w->font()));
    w->setGeometry(rect);
    // Set before OnCreate so that Window() already works while the derived class makes its
    // children.
    window_ = w;
    if (!OnCreate(*w)) {
        // Cleared and detached before the delete, so nothing that happens during destruction
        // reaches the control. The delete can be immediate here, and it takes any children made so
        // far along.
        window_ = nullptr;
        w->Detach();
        delete w;
        return E_FAIL;
    }
    // Lays out the children that OnCreate has just made, before the window is first shown.
    OnSize(w->width(), w->height());
    w->show();
    if (window != nullptr) *window = w;
    return S_OK;
}

QWidget* CControlBase::ControlWindow() { return window_.data(); }

HRESULT CControlBase::GetClassID(CLSID* out) {
    if (out == nullptr) return E_POINTER;
    *out = info_.clsid;
    return S_OK;
}

HRESULT CControlBase::GetPages(std::vector<CLSID>* out) {
    if (out == nullptr) return E_POINTER;
    *out = {info_.pageClsid};
    return S_OK;
}

HRESULT CControlBase::GetMiscStatus(std::uint32_t* out) {
    if (out == nullptr) return E_POINTER;
    *out = kControlMiscStatus;
    return S_OK;
}

HRESULT CControlBase::GetEventInterface(IID* out) {
    if (out == nullptr) return E_POINTER;
    *out = info_.eventIid;
    return S_OK;
}

HRESULT CControlBase::GetTypeLib(LCID lcid, ITypeLib** out) {
    return LoadRegTypeLib(info_.libid, info_.majorVersion, info_.minorVersion, lcid, out);
}

bool CControlBase::OnCreate(QWidget& /*window*/) { return true; }

void CControlBase::OnSize(int /*cx*/, int /*cy*/) {}

// The design-time placeholder: the class name in the top-left corner; at run time the children
// cover it.
void CControlBase::OnDraw(QPainter& painter, const QRect& bounds) {
    painter.drawText(bounds, Qt::AlignLeft | Qt::AlignTop, QString::fromLatin1(info_.className));
}

HRESULT CControlBase::FireEvent(DISPID id, std::vector<Variant> args) {
    const std::span<const EventEntry> map = EventMap();
    const auto entry = std::find_if(map.begin(), map.end(), [id](const EventEntry& e) { return e.id == id; });
    if (entry == map.end()) return DISP_E_MEMBERNOTFOUND;
    if (args.size() != entry->paramCount) return DISP_E_BADPARAMCOUNT;
    // Converts each argument in place to the type the map declares; one failed conversion ends the
    // call before any sink has been reached.
    for (std::size_t i = 0; i < args.size(); ++i) {
        Variant typed;
        if (const HRESULT hr = VariantChangeType(typed, args[i], entry->params[i]); FAILED(hr)) return hr;
        args[i] = std::move(typed);
    }
    // Sinks may release the control while it fires.
    ComPtr<IDispatch> self(static_cast<IDispatch*>(this));
    // If the sinks dropped the other references, self holds the last one and the control is
    // destroyed as this returns. A caller that uses members after firing needs a reference of its
    // own.
    return events_.Fire(id, std::move(args));
}

}  // namespace controls

namespace controls {

QWidget* CControlBase::Window() const { return window_.data(); }

}  // namespace controls
