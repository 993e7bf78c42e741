#pragma once

// The main window's three toolbars, "Main", "Load Interfaces" and "Controls",
// each loaded in a small (20 px) or large (40 px) version, with the product
// buttons that the installation's masks do not offer hidden.

#include <QToolBar>

#include <array>
#include <cstdint>

class QMainWindow;

namespace shell {

class ICommandTarget;

// A toolbar of the main window: docks left, top or right.
class CXPToolBar : public QToolBar {
public:
    CXPToolBar(const QString& title, QWidget* parent);
};

class CToolbarManager {
public:
    static constexpr int kBarCount = 3;
    enum Bar { kMain = 0, kLoads = 1, kControls = 2 };
    enum Table { kLoadTable = 0, kControlTable = 1 };
    static constexpr int kSmallSize = 20;
    static constexpr int kLargeSize = 40;
    // Buttons are the image size plus these; a bar wider than its row gets
    // the narrow width, so that all its buttons stay in sight.
    static constexpr int kButtonExtraWidth = 7;
    static constexpr int kNarrowButtonExtraWidth = 2;
    static constexpr int kButtonExtraHeight = 6;

    // Creates the three bars (empty, shown) as children of the frame.
    CToolbarManager(QMainWindow* frame, ICommandTarget* target);
    virtual ~CToolbarManager();
    CToolbarManager(const CToolbarManager&) = delete;
    CToolbarManager& operator=(const CToolbarManager&) = delete;

    // Stores the mask of table 0 (loads) or 1 (controls); others are ignored.
    void SetProductMask(uint32_t mask, int table);
    uint32_t GetProductMask(int table) const;
    // Hides the product buttons whose mask bit is clear, counts the ones left
    // shown, and stores the mask.
    void ApplyProductMask(uint32_t mask, int table);
    // Loads the bar's buttons in the given size; the product bars get their
    // masks again. Null for an index out of range.
    CXPToolBar* LoadBar(int index, bool large);
    CXPToolBar* GetBar(int index) const;
    // Product buttons a mask application left shown, summed over all
    // applications (only whether it is 0 matters).
    int GetShownButtonCount(int index) const;
    // The size last applied (false: small).
    bool IsLarge() const { return large_; }
    // The product buttons of a bar that are shown now.
    int CountVisibleProductButtons(int index) const;
    // The width the bar takes with buttons of the usual width.
    int FullWidth(int index) const;
    // The usual buttons when the bar's full width fits in the width given, else narrow ones.
    void FitButtons(int index, int width);
    bool IsNarrow(int index) const;

private:
    void SizeButtons(int index);

    QMainWindow* frame_;
    ICommandTarget* target_;
    bool large_ = false;
    std::array<uint32_t, 3> masks_{};
    std::array<int, kBarCount> shown_{};
    std::array<bool, kBarCount> narrow_{};
    std::array<CXPToolBar*, kBarCount> bars_{};  // owned by the frame's widget tree
};

}  // namespace shell
