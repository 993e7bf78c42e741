#pragma once
// Dialog units of the templates (font "MS Sans Serif" 8) as pixels: the dialog base units are
// 6 x 13 pixels, a horizontal unit a quarter of the base width, a vertical one an eighth of its
// height. One helper for every template, so the forms keep the template's proportions.

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

namespace controls {

inline constexpr int kDialogBaseUnitX = 6;
inline constexpr int kDialogBaseUnitY = 13;
inline constexpr int kDluPerBaseX = 4;
inline constexpr int kDluPerBaseY = 8;

constexpr int DluToPxX(int dlu) { return dlu * kDialogBaseUnitX / kDluPerBaseX; }
constexpr int DluToPxY(int dlu) { return dlu * kDialogBaseUnitY / kDluPerBaseY; }

inline QRect DluRect(int x, int y, int width, int height) {
    return {DluToPxX(x), DluToPxY(y), DluToPxX(width), DluToPxY(height)};
}
inline QSize DluSize(int width, int height) { return {DluToPxX(width), DluToPxY(height)}; }

// The templates' font, "MS Sans Serif" 8 (11 pixels at 96 dpi), as the desktop's own face at that
// size, so that captions fit the rectangles the units give.
inline constexpr int kTemplateFontPixels = 11;
inline QFont TemplateFont(const QFont& base) {
    QFont font(base);
    font.setPixelSize(kTemplateFontPixels);
    return font;
}

// Children of a template carry their template id as object name: "id206".
inline QString TemplateChildName(int id) { return QStringLiteral("id%1").arg(id); }

template <class W>
W* FindTemplateChild(const QWidget* root, int id) {
    return root->findChild<W*>(TemplateChildName(id));
}

}  // namespace controls
