/*
 * Limits a line edit to two hexadecimal digits and turns its text into a byte. Typed or pasted
 * input that does not fit raises inputRejected, which counts it, beeps and shows the hint.
 * GetValue parses the text afresh with its own checks, because setText is not held back by the
 * validator.
 */
#include "shell/dialogs/edit_hex.h"

#include <QApplication>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QToolTip>

namespace shell {
namespace {

constexpr int kDigits = 2;
constexpr int kHexBase = 16;

int DigitValue(QChar c) {
    const char16_t u = c.toUpper().unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

}  // namespace

CEditHex::CEditHex(QWidget* parent) : QLineEdit(parent) {
    // The validator and the length limit hold for typing and pasting alike:
    // a refused paste leaves the field as it was.
    setMaxLength(kDigits);
    setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]{0,2}")), this));
    setToolTip(QString::fromLatin1(kEditHexMessage));
    connect(this, &QLineEdit::inputRejected, this, [this] { Refuse(); });
}

void CEditHex::Refuse() {
    ++refused_;
    QApplication::beep();
    if (isVisible()) {
        QToolTip::showText(mapToGlobal(rect().bottomLeft()), QString::fromLatin1(kEditHexMessage), this);
    }
}

int CEditHex::ValueOf(const QString& text) {
    if (text.isEmpty()) return 0;
    if (text.size() > kDigits) return -1;
    int value = 0;
    for (QChar c : text) {
        const int d = DigitValue(c);
        if (d < 0) return -1;
        // The earlier digit moves up one place: "2F" gives 2, then 2 * 16 + 15 = 47. Two digits
        // cannot pass 255.
        value = value * kHexBase + d;
    }
    return value;
}

int CEditHex::GetValue() const { return ValueOf(text()); }

}  // namespace shell
