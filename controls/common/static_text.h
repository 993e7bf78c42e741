#pragma once

// Texts of the dialog templates as a Windows static text shows them: "&&" is
// one ampersand, a single "&" marks the next character as the mnemonic (shown
// underlined, Alt with it focuses the control after the text) and is not shown
// itself, and "\n" breaks the line. A Qt label without a buddy shows every
// ampersand, so the texts go through here on their way to a label.

#include <QLabel>
#include <QString>
#include <QWidget>

#include <string>
#include <string_view>
#include <vector>

namespace controls {

// A template text, held as Latin-1 bytes.
inline QString Latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// The property on a label that keeps the template text it shows.
inline constexpr const char* kStaticTextProperty = "windowsStaticText";

// The text shown: "&&" -> "&", a single "&" dropped (a trailing one too),
// "\r\n" -> "\n".
QString PlainStaticText(const QString& windowsText);

// Puts a template text on a label, as plain text. With a buddy the mnemonic
// stays a mnemonic (Qt reads "&&" and "&x" on a label with a buddy as Windows
// does) and Alt with it focuses the buddy; without one the text is shown plain.
void SetStaticText(QLabel* label, const QString& windowsText, QWidget* buddy = nullptr);
// A new label showing a template text.
QLabel* NewStaticText(const QString& windowsText, QWidget* parent, QWidget* buddy = nullptr);

// What a user reads on the window and its children that does not read as the
// Windows texts would: a label showing "&&" or a mnemonic "&", a label whose
// text did not come through SetStaticText but holds an ampersand, a caption or
// button showing "&&", a carriage return or a "\n" written out. One line each.
std::vector<std::string> StaticTextFaults(const QWidget& root);

}  // namespace controls
