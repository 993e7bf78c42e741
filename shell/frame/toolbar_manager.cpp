/*
 * Fills the three toolbars with command buttons, cuts their icons from one bitmap strip per bar
 * and size, and hides the product buttons that the masks leave out. LoadBar rebuilds a bar from
 * its list of command ids and tags each product button with its table row; ApplyProductMask later
 * reads that tag to decide what to hide. A product bar's mask has to be stored before LoadBar,
 * which applies the stored one. The icon size is shared by the bars, while the narrow state is
 * kept per bar.
 */
#include "shell/frame/toolbar_manager.h"

#include <QAction>
#include <QImage>
#include <QMainWindow>
#include <QPixmap>
#include <QToolButton>

#include <optional>
#include <span>

#include "resources/art.h"
#include "resources/products.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"
#include "resources/toolbars.h"
#include "shell/services/command_ui.h"

namespace shell {
namespace {

constexpr std::array<const char*, CToolbarManager::kBarCount> kTitles{"Main", "Load Interfaces", "Controls"};
constexpr std::array<const char*, CToolbarManager::kBarCount> kObjectNames{"toolbarMain", "toolbarLoads",
                                                                           "toolbarControls"};
constexpr std::array<int, CToolbarManager::kBarCount> kSmallResources{
    res::IDR_TOOLBAR_MAIN_SMALL, res::IDR_TOOLBAR_LOADS_SMALL, res::IDR_TOOLBAR_CONTROLS_SMALL};
constexpr std::array<int, CToolbarManager::kBarCount> kLargeResources{
    res::IDR_TOOLBAR_MAIN_LARGE, res::IDR_TOOLBAR_LOADS_LARGE, res::IDR_TOOLBAR_CONTROLS_LARGE};
constexpr int kBorder = 2;

// The product row a bar's button stands for, kept on its action.
constexpr const char* kRowProperty = "productRow";

// Gives the bar's command ids in button order with 0 for a separator. For the product bars entry i
// belongs to entry i of RowOrder, which LoadBar relies on when it tags buttons.
std::vector<int> ButtonIds(int bar) {
    std::vector<int> ids;
    auto rows = [&](std::span<const int> order, std::span<const res::ProductRow> table) {
        for (int r : order)
            ids.push_back(r == res::kSeparator ? 0 : table[static_cast<std::size_t>(r)].commandId);
    };
    switch (bar) {
    case CToolbarManager::kMain:
        for (int id : res::kMainToolbarButtons) ids.push_back(id == res::kSeparator ? 0 : id);
        break;
    case CToolbarManager::kLoads: rows(res::kLoadToolbarRows, res::kLoadProductTable); break;
    default: rows(res::kControlToolbarRows, res::kControlProductTable); break;
    }
    return ids;
}

// Empty for the main bar, so its buttons get no row tag and no mask can hide them.
std::span<const int> RowOrder(int bar) {
    if (bar == CToolbarManager::kLoads) return res::kLoadToolbarRows;
    if (bar == CToolbarManager::kControls) return res::kControlToolbarRows;
    return {};
}

// Product commands take their text from the product tables, loads first; other ids use the tool
// tip part of their string resource.
QString CommandText(int id) {
    for (const auto& row : res::kLoadProductTable) {
        if (row.commandId == id) return QString::fromStdString(std::string(row.text));
    }
    for (const auto& row : res::kControlProductTable) {
        if (row.commandId == id) return QString::fromStdString(std::string(row.text));
    }
    return QString::fromStdString(res::PromptToolTip(res::LoadString(id)));
}

}  // namespace

CXPToolBar::CXPToolBar(const QString& title, QWidget* parent) : QToolBar(title, parent) {
    setAllowedAreas(Qt::LeftToolBarArea | Qt::TopToolBarArea | Qt::RightToolBarArea);
    setContentsMargins(kBorder, kBorder, kBorder, kBorder);
    setFloatable(true);
    setMovable(true);
}

CToolbarManager::CToolbarManager(QMainWindow* frame, ICommandTarget* target)
    : frame_(frame), target_(target) {
    for (int i = 0; i < kBarCount; ++i) {
        auto* bar = new CXPToolBar(QString::fromLatin1(kTitles[static_cast<std::size_t>(i)]), frame);
        bar->setObjectName(QString::fromLatin1(kObjectNames[static_cast<std::size_t>(i)]));
        bars_[static_cast<std::size_t>(i)] = bar;
    }
}

CToolbarManager::~CToolbarManager() = default;

// Only remembers the mask: the buttons stay as they are until LoadBar or ApplyProductMask runs.
void CToolbarManager::SetProductMask(uint32_t mask, int table) {
    if (table == kLoadTable || table == kControlTable) masks_[static_cast<std::size_t>(table)] = mask;
}

uint32_t CToolbarManager::GetProductMask(int table) const {
    return table == kLoadTable || table == kControlTable ? masks_[static_cast<std::size_t>(table)] : 0;
}

void CToolbarManager::ApplyProductMask(uint32_t mask, int table) {
    if (table != kLoadTable && table != kControlTable) return;
    const int barIndex = table == kLoadTable ? kLoads : kControls;
    CXPToolBar* bar = bars_[static_cast<std::size_t>(barIndex)];
    for (QAction* action : bar->actions()) {
        const QVariant row = action->property(kRowProperty);
        // Separators carry no row tag, so they stay as they are and are not counted.
        if (!row.isValid()) continue;
        const bool offered = res::IsProductOffered(mask, table, row.toInt());
        action->setVisible(offered);
        if (offered) ++shown_[static_cast<std::size_t>(barIndex)];
    }
    masks_[static_cast<std::size_t>(table)] = mask;
}

CXPToolBar* CToolbarManager::LoadBar(int index, bool large) {
    if (index < 0 || index >= kBarCount) return nullptr;
    CXPToolBar* bar = bars_[static_cast<std::size_t>(index)];
    const int resource = (large ? kLargeResources : kSmallResources)[static_cast<std::size_t>(index)];
    const int size = large ? kLargeSize : kSmallSize;
    const std::optional<QImage> strip = res::LoadBitmapResource(resource);

    // A reload builds each button anew, so the old ones go first. The list from actions() is a
    // copy, so removing entries does not disturb the loop.
    for (QAction* old : bar->actions()) {
        bar->removeAction(old);
        delete old;
    }
    const std::vector<int> ids = ButtonIds(index);
    const std::span<const int> rows = RowOrder(index);
    // Counts buttons only, since separators have no picture in the strip. For ids {a, 0, b} in the
    // small size, b has i = 2 but image 1, cut at x = 20.
    int image = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] == 0) {
            bar->addSeparator();
            continue;
        }
        QAction* action = MakeCommandAction(ids[i], CommandText(ids[i]), bar, target_);
        // A missing or short strip leaves a button without an icon. With 20 px images a strip 100
        // px wide serves images 0 to 4; image 5 would need 120 px.
        if (strip && (image + 1) * size <= strip->width()) {
            action->setIcon(QIcon(QPixmap::fromImage(strip->copy(image * size, 0, size, size))));
        }
        ++image;
        // Indexed with i, not image, because the row list contains the separators too.
        if (!rows.empty()) action->setProperty(kRowProperty, rows[i]);
        bar->addAction(action);
        if (target_ != nullptr) UpdateCommandAction(action, *target_);
    }
    // The new buttons all start visible, so the stored mask must be applied after every rebuild.
    if (index == kLoads) ApplyProductMask(masks_[kLoadTable], kLoadTable);
    if (index == kControls) ApplyProductMask(masks_[kControlTable], kControlTable);

    // Sizes: buttons of (s + 7) x (s + 6) around images of s x s.
    large_ = large;
    bar->setIconSize(QSize(size, size));
    SizeButtons(index);
    return bar;
}

// Sets fixed sizes from large_ and the bar's narrow flag, so both must be up to date before the
// call. A small button is 27 x 26 px, or 22 x 26 when narrow; a large one is 47 x 46, or 42 x 46.
void CToolbarManager::SizeButtons(int index) {
    CXPToolBar* bar = bars_[static_cast<std::size_t>(index)];
    const int size = large_ ? kLargeSize : kSmallSize;
    const int extra = narrow_[static_cast<std::size_t>(index)] ? kNarrowButtonExtraWidth : kButtonExtraWidth;
    for (QAction* action : bar->actions()) {
        if (QWidget* button = bar->widgetForAction(action); button && !action->isSeparator()) {
            button->setFixedSize(size + extra, size + kButtonExtraHeight);
        }
    }
}

// The size hint reflects the present buttons, so a narrow bar gets back 5 px for each visible
// button: a hint of 300 px with 12 buttons gives 360. The result thus does not depend on the
// current state, which keeps FitButtons from switching back and forth.
int CToolbarManager::FullWidth(int index) const {
    const CXPToolBar* bar = GetBar(index);
    if (bar == nullptr) return 0;
    int width = bar->sizeHint().width();
    if (IsNarrow(index)) {
        for (const QAction* action : bar->actions()) {
            if (action->isVisible() && !action->isSeparator())
                width += kButtonExtraWidth - kNarrowButtonExtraWidth;
        }
    }
    return width;
}

void CToolbarManager::FitButtons(int index, int width) {
    if (GetBar(index) == nullptr) return;
    // A bar exactly as wide as the space given still counts as fitting.
    const bool narrow = FullWidth(index) > width;
    if (narrow == IsNarrow(index)) return;
    narrow_[static_cast<std::size_t>(index)] = narrow;
    SizeButtons(index);
}

bool CToolbarManager::IsNarrow(int index) const {
    return index >= 0 && index < kBarCount && narrow_[static_cast<std::size_t>(index)];
}

// Null for an index out of range; the width and count methods use this as their range check.
CXPToolBar* CToolbarManager::GetBar(int index) const {
    return index >= 0 && index < kBarCount ? bars_[static_cast<std::size_t>(index)] : nullptr;
}

int CToolbarManager::GetShownButtonCount(int index) const {
    return index >= 0 && index < kBarCount ? shown_[static_cast<std::size_t>(index)] : 0;
}

int CToolbarManager::CountVisibleProductButtons(int index) const {
    const CXPToolBar* bar = GetBar(index);
    if (bar == nullptr) return 0;
    int n = 0;
    for (const QAction* action : bar->actions()) {
        if (action->property(kRowProperty).isValid() && action->isVisible()) ++n;
    }
    return n;
}

}  // namespace shell
