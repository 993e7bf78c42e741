#pragma once
// The host's side of one control in a form: a class id (or ProgID) and a control id. The site
// creates the object, asks for its window as a child of the form at the template rectangle, calls
// it only by dispatch id and receives its events through a connection point, reported with the
// control id. A class that cannot be created leaves the site empty with the reason in
// CreationError(), so the host can refuse to show its form.

#include <QRect>
#include <functional>
#include <string_view>
#include <vector>

#include "controls/common/control.h"
#include "platform/com/connection.h"

class QWidget;

namespace controls {

using platform::DISPID;
using platform::Variant;
using platform::VARTYPE;

class CControlSite {
public:
    // Called for every event of the control, with the site's control id.
    using EventHandler = std::function<void(int controlId, DISPID id, const std::vector<Variant>& args)>;

    CControlSite() = default;
    CControlSite(const CControlSite&) = delete;
    CControlSite& operator=(const CControlSite&) = delete;
    ~CControlSite();

    // Creates the control and its window. Fails (and keeps nothing) when the class is not
    // registered, refused or cannot make its window. A site holds one control: E_UNEXPECTED when
    // it already does.
    [[nodiscard]] HRESULT Create(const CLSID& clsid, QWidget* parent, const QRect& rect, int controlId);
    // A braced class id or a ProgID.
    [[nodiscard]] HRESULT Create(std::string_view classIdOrProgId, QWidget* parent, const QRect& rect,
                                 int controlId);

    [[nodiscard]] bool IsCreated() const { return static_cast<bool>(dispatch_); }
    [[nodiscard]] HRESULT CreationError() const { return creationError_; }
    [[nodiscard]] int ControlId() const { return controlId_; }
    [[nodiscard]] QWidget* Window() const;
    [[nodiscard]] platform::IDispatch* Dispatch() const { return dispatch_.Get(); }
    [[nodiscard]] IQuorellControl* Control() const { return control_.Get(); }

    // Advises a sink on the control's event interface; handler gets every event from then on.
    [[nodiscard]] HRESULT ConnectEvents(EventHandler handler);
    void DisconnectEvents();

    // One dispatch call. E_UNEXPECTED on an empty site.
    [[nodiscard]] HRESULT Invoke(DISPID id, platform::WORD flags, std::vector<Variant> args, Variant* result);
    // Property get, the result coerced to vt.
    [[nodiscard]] HRESULT GetProperty(DISPID id, VARTYPE vt, Variant* out);
    // Property put of value coerced to vt (any non-zero number put as VT_BOOL is true).
    [[nodiscard]] HRESULT SetProperty(DISPID id, VARTYPE vt, const Variant& value);
    // A method; resultType VT_EMPTY when it returns nothing, else the result is coerced to it.
    [[nodiscard]] HRESULT CallMethod(DISPID id, VARTYPE resultType, std::vector<Variant> args,
                                     Variant* result);

private:
    class Sink;
    void Reset();

    platform::ComPtr<platform::IDispatch> dispatch_;
    platform::ComPtr<IQuorellControl> control_;
    platform::ComPtr<platform::IConnectionPoint> point_;
    platform::ComPtr<platform::IDispatch> sink_;
    std::uint32_t cookie_ = 0;
    int controlId_ = 0;
    HRESULT creationError_ = platform::S_OK;
};

}  // namespace controls
