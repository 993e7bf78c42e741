/*
 * Converts Windows dialog texts for Qt labels and checks a widget tree for texts that would read
 * differently. SetStaticText stores the source text as a property of the label, then shows it
 * converted or, with a buddy, with its ampersands kept. StaticTextFaults walks the tree later, and
 * CheckLabel converts the stored source again to compare it with the label's text. PlainStaticText
 * serves both sides, so a change to its rule alters what is shown and what is expected alike.
 */
#include "controls/common/static_text.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QTabBar>
#include <QVariant>

namespace controls {
namespace {

// What Qt shows of a text it reads with mnemonics (buttons, group boxes, tabs,
// labels with a buddy): the same rule as Windows.
QString MnemonicShown(const QString& text) { return PlainStaticText(text); }

// The class name stands in for a missing object name, so a line reads like id206: "Text" or
// QLabel: "Text".
std::string Describe(const QWidget& w, const QString& shown) {
    const QString name =
        w.objectName().isEmpty() ? QString::fromLatin1(w.metaObject()->className()) : w.objectName();
    return (name + QStringLiteral(": \"") + shown + QStringLiteral("\"")).toStdString();
}

// Expects the text as the user reads it, so callers reduce mnemonics first: a button's "A && B"
// arrives as "A & B" and passes, while "A &&&& B" arrives as "A && B" and is reported. The tests
// are independent, so one text can add up to three lines.
void CheckShown(const QWidget& w, const QString& shown, std::vector<std::string>& faults) {
    if (shown.contains(QStringLiteral("&&"))) faults.push_back(Describe(w, shown) + " shows \"&&\"");
    if (shown.contains(QLatin1Char('\r'))) faults.push_back(Describe(w, shown) + " shows a carriage return");
    // This looks for a backslash followed by the letter n, not for a real line break.
    if (shown.contains(QStringLiteral("\\n"))) faults.push_back(Describe(w, shown) + " shows \"\\n\"");
}

void CheckLabel(const QLabel& label, std::vector<std::string>& faults) {
    const QString text = label.text();
    if (text.isEmpty()) return;
    const QVariant source = label.property(kStaticTextProperty);
    // With a buddy Qt reads the ampersands as mnemonics, so the raw text is reduced before the
    // check and is not compared with the stored source.
    if (label.buddy() != nullptr) {
        CheckShown(label, MnemonicShown(text), faults);
        return;
    }
    CheckShown(label, text, faults);
    // A label with the property may rightly show an ampersand, as "A && B" is shown as "A & B";
    // without it there is no source to compare with, so an ampersand is itself the fault.
    if (source.isValid()) {
        // Set again past the conversion, or shown as rich text (where "\n" is no break).
        if (text != PlainStaticText(source.toString())) {
            faults.push_back(Describe(label, text) + " is not its template text \"" +
                             source.toString().toStdString() + "\" as Windows shows it");
        }
        if (label.textFormat() != Qt::PlainText)
            faults.push_back(Describe(label, text) + " is not plain text");
    } else if (text.contains(QLatin1Char('&'))) {
        faults.push_back(Describe(label, text) + " holds an ampersand Windows would not show so");
    }
}

void Walk(const QWidget& w, std::vector<std::string>& faults) {
    // A child widget can hold a title that is not displayed, so only windows are checked for one.
    if (w.isWindow()) CheckShown(w, w.windowTitle(), faults);
    if (const auto* label = qobject_cast<const QLabel*>(&w)) {
        CheckLabel(*label, faults);
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(&w)) {
        CheckShown(w, MnemonicShown(button->text()), faults);
    } else if (const auto* box = qobject_cast<const QGroupBox*>(&w)) {
        CheckShown(w, MnemonicShown(box->title()), faults);
    } else if (const auto* tabs = qobject_cast<const QTabBar*>(&w)) {
        for (int i = 0; i < tabs->count(); ++i) CheckShown(w, MnemonicShown(tabs->tabText(i)), faults);
    }
    // children() gives direct children of every QObject kind; layouts and other non-widgets are
    // skipped, and the recursion reaches the deeper levels.
    for (const QObject* child : w.children()) {
        if (const auto* widget = qobject_cast<const QWidget*>(child)) Walk(*widget, faults);
    }
}

}  // namespace

// Reads left to right and takes "&&" as a pair: "&&&Open" gives "&Open", the first two making one
// ampersand and the third being dropped as a mark.
QString PlainStaticText(const QString& windowsText) {
    QString shown;
    shown.reserve(windowsText.size());
    for (qsizetype i = 0; i < windowsText.size(); ++i) {
        const QChar c = windowsText[i];
        if (c == QLatin1Char('&')) {
            // "&&" is one ampersand; a single one only marks the next character.
            if (i + 1 < windowsText.size() && windowsText[i + 1] == QLatin1Char('&')) {
                shown += c;
                ++i;
            }
            continue;
        }
        // Only a carriage return right before a line feed is dropped, the line feed following on
        // the next pass; a lone one stays and is reported by CheckShown.
        if (c == QLatin1Char('\r') && i + 1 < windowsText.size() && windowsText[i + 1] == QLatin1Char('\n')) {
            continue;
        }
        shown += c;
    }
    return shown;
}

void SetStaticText(QLabel* label, const QString& windowsText, QWidget* buddy) {
    label->setProperty(kStaticTextProperty, windowsText);
    // Left to itself a QLabel guesses the format from the text, and one holding tags could turn
    // into rich text.
    label->setTextFormat(Qt::PlainText);
    // A null buddy also clears an earlier one, so the same label can be set again without it.
    label->setBuddy(buddy);
    if (buddy != nullptr) {
        // Qt keeps "&&" and "&x" on a label with a buddy as Windows does; only the line ends are mended.
        QString text = windowsText;
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        label->setText(text);
    } else {
        label->setText(PlainStaticText(windowsText));
    }
}

QLabel* NewStaticText(const QString& windowsText, QWidget* parent, QWidget* buddy) {
    auto* label = new QLabel(parent);
    SetStaticText(label, windowsText, buddy);
    return label;
}

std::vector<std::string> StaticTextFaults(const QWidget& root) {
    std::vector<std::string> faults;
    Walk(root, faults);
    return faults;
}

}  // namespace controls
