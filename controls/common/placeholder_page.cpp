/*
 * Builds the property page's caption and window from the texts of its PlaceholderPageInfo. A page
 * holds one lock on its module from constructor to destructor, so the module counts as in use
 * while a page lives.
 */
#include "controls/common/placeholder_page.h"

#include <QLabel>
#include <QWidget>

#include "controls/common/static_text.h"
#include "controls/common/dlu.h"
#include "platform/com/apartment.h"

namespace controls {

using namespace platform;

CPlaceholderPage::CPlaceholderPage(const PlaceholderPageInfo& info, ModuleLockCount& module)
    : info_(info), module_(module) {
    module_.Lock();
}

CPlaceholderPage::~CPlaceholderPage() { module_.Unlock(); }

HRESULT CPlaceholderPage::GetCaption(QString* out) {
    if (out == nullptr) return E_POINTER;
    *out = QString::fromLatin1(info_.caption);
    return S_OK;
}

HRESULT CPlaceholderPage::CreatePageWindow(QWidget* parent, QWidget** window) {
    if (window == nullptr) return E_POINTER;
    *window = nullptr;
    // Checked before any widget is made, so a refusal leaves *window null and nothing to free.
    if (const HRESULT hr = CheckApartmentThread(); FAILED(hr)) return hr;
    // A parent deletes the page with itself; with a null parent that falls to the caller.
    auto* page = new QWidget(parent);
    page->setFixedSize(DluSize(kPageTemplateWidth, kPageTemplateHeight));
    page->setFont(TemplateFont(page->font()));
    auto* text = controls::NewStaticText(QString::fromLatin1(info_.text), page);
    text->setObjectName(TemplateChildName(kStaticId));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Units round down to whole pixels: 7, 25, 229 x 16 becomes 10, 40, 343 x 26.
    text->setGeometry(DluRect(kPageTextX, kPageTextY, kPageTextWidth, kPageTextHeight));
    *window = page;
    return S_OK;
}

}  // namespace controls
