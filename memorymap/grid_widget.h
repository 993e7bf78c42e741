#pragma once
// The grid's widgets: the view that draws a CGrid and hands it the mouse, and the in-place
// editor (the dialog's edit 202) with its key filter.

#include <QLineEdit>
#include <QWidget>
#include <functional>

#include "memorymap/grid.h"

namespace murrowin {

// The in-place cell editor: digits always, A-F only in hex mode, uppercased; Ctrl+C and Ctrl+X
// copy, Ctrl+V pastes. It takes no drops and no middle-button paste, so only filtered text gets in,
// and no more characters than a byte has (two in hex, three in decimal); a character past them is
// refused with the reason.
class CCustomEdit final : public QLineEdit {
public:
    static constexpr int kHexDigits = 2;
    static constexpr int kDecimalDigits = 3;

    explicit CCustomEdit(QWidget* parent);
    void SetGrid(CGrid* grid) { grid_ = grid; }
    void SetHex(bool hex);
    // Told why a typed character was refused (a beep comes with it).
    void SetRefusalHandler(std::function<void(const QString&)> handler) { onRefused_ = std::move(handler); }
    // Placed over a cell, focused, the caret after the text.
    void StartEdit(const QRect& rect);
    // Out of sight at (-100, 0) with no size; it keeps the focus so that typing starts an edit.
    void Hide();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    CGrid* grid_ = nullptr;
    bool hex_ = true;
    std::function<void(const QString&)> onRefused_;
};

// Draws the grid (window, highlight and text colours of the palette; changed values red; bevelled
// headers) and forwards the mouse. It covers its owner's client area, so its coordinates are
// the owner's.
class CGridView final : public QWidget {
public:
    using CommandHandler = std::function<void(int id)>;
    CGridView(QWidget* parent, CommandHandler onCommand);
    void SetGrid(CGrid* grid) { grid_ = grid; }
    // The popup menu of the grid at pos (view coordinates); its command goes to the handler.
    void ShowContextMenu(const QPoint& pos);

    static constexpr QRgb kChangedText = qRgb(0xFF, 0x00, 0x00);
    static constexpr QRgb kChangedSelectedText = qRgb(0xFF, 0x64, 0x64);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    CGrid* grid_ = nullptr;
    CommandHandler onCommand_;
};

}  // namespace murrowin
