#pragma once
// The property page every control offers: caption "General", a child window of 250 x 62 dialog
// units with one static text at 7,25 (229 x 16) that says what the page is for. The page offers
// no properties.

#include <QString>

#include "controls/common/control.h"
#include "platform/com/factory.h"
#include "platform/com/unknown.h"

namespace controls {

inline constexpr int kPageTemplateWidth = 250;
inline constexpr int kPageTemplateHeight = 62;
inline constexpr int kPageTextX = 7;
inline constexpr int kPageTextY = 25;
inline constexpr int kPageTextWidth = 229;
inline constexpr int kPageTextHeight = 16;
// The static has no id of its own in the template (IDC_STATIC).
inline constexpr int kStaticId = -1;

struct PlaceholderPageInfo {
    CLSID clsid;
    const char* caption;  // "General"
    const char* text;     // "TODO: Place controls to manipulate properties of ..."
};

// Deleted at the last Release through its virtual destructor, as the module's page it is.
class CPlaceholderPage : public platform::RefCountedObject<CPlaceholderPage, IQuorellPropertyPage> {
public:
    CPlaceholderPage(const PlaceholderPageInfo& info, platform::ModuleLockCount& module);
    CPlaceholderPage(const CPlaceholderPage&) = delete;
    CPlaceholderPage& operator=(const CPlaceholderPage&) = delete;

    HRESULT GetCaption(QString* out) override;
    HRESULT CreatePageWindow(QWidget* parent, QWidget** window) override;

protected:
    friend RefCountedObject;
    virtual ~CPlaceholderPage();

private:
    const PlaceholderPageInfo& info_;
    platform::ModuleLockCount& module_;
};

}  // namespace controls
