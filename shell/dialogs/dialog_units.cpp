/*
 * Turns template units into pixels: the constructor measures the font once into baseX_ and baseY_,
 * and the conversions scale by them.
 */
#include "shell/dialogs/dialog_units.h"

#include <QFontMetrics>

namespace shell {
namespace {

constexpr int kUnitsPerCharX = 4;
constexpr int kUnitsPerCharY = 8;
constexpr const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kAlphabetLetters = 26;

}  // namespace

CDialogUnits::CDialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    // The average width of the alphabet, rounded as the dialog manager rounds it.
    const int width = metrics.horizontalAdvance(QString::fromLatin1(kAlphabet));
    // The string has 52 letters, so dividing by 26 gives twice the average: a width of 340 gives
    // 13, then 7.
    baseX_ = (width / kAlphabetLetters + 1) / 2;
    baseY_ = metrics.height();
    if (baseX_ < 1) baseX_ = 1;
    if (baseY_ < 1) baseY_ = 1;
}

// Adding half the divisor rounds non-negative values to nearest: with baseX_ 7, 10 units give 72 /
// 4 = 18.
int CDialogUnits::X(int units) const { return (units * baseX_ + kUnitsPerCharX / 2) / kUnitsPerCharX; }
int CDialogUnits::Y(int units) const { return (units * baseY_ + kUnitsPerCharY / 2) / kUnitsPerCharY; }

QRect CDialogUnits::Rect(int x, int y, int width, int height) const {
    return QRect(X(x), Y(y), X(width), Y(height));
}

}  // namespace shell
