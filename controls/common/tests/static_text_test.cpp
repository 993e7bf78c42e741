// Template texts on labels as a Windows static text shows them, and the walk
// that finds a text shown otherwise.

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/common/static_text.h"

namespace controls {
namespace static_text_test {

TEST(StaticText, ReadsAmpersandsAndLineEndsAsWindowsDoes) {
    // Pairs are read from the left: in "&&&x" the first two make one ampersand, and the third
    // marks the x and disappears. A lone ampersand at the end disappears too, and both kinds of
    // line end become "\n".
    const struct {
        const char* windows;
        const char* shown;
    } cases[] = {
        {"(Physical && Virtual)", "(Physical & Virtual)"},
        {"Use O&ffline", "Use Offline"},
        {"&&&x", "&x"},
        {"R&&D &Lab", "R&D Lab"},
        {"trailing &", "trailing "},
        {"one\r\ntwo\nthree", "one\ntwo\nthree"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlainStaticText(QString::fromLatin1(c.windows)).toStdString(), c.shown) << c.windows;
    }
}

TEST(StaticText, ALabelShowsItAndABuddyKeepsTheMnemonic) {
    QWidget window;
    QLabel* plain = NewStaticText(QStringLiteral("Lines\nand && more"), &window);
    EXPECT_EQ(plain->text(), "Lines\nand & more");
    EXPECT_EQ(plain->textFormat(), Qt::PlainText) << "a \"\\n\" breaks the line";
    EXPECT_EQ(plain->buddy(), nullptr);

    auto* edit = new QLineEdit(&window);
    QLabel* named = NewStaticText(QStringLiteral("&Name && title"), &window, edit);
    EXPECT_EQ(named->buddy(), edit);
    // The text keeps its ampersands because QLabel reads them itself once it has a buddy.
    // Converting it first would lose the Alt+N shortcut.
    EXPECT_EQ(named->text(), "&Name && title") << "Qt reads a buddy's label as Windows does";
    EXPECT_EQ(StaticTextFaults(window), std::vector<std::string>{});
}

TEST(StaticText, TheWalkFindsEveryTextShownOtherwise) {
    QWidget window;
    window.setWindowTitle(QStringLiteral("Fine & well"));
    (void)NewStaticText(QStringLiteral("Physical && Virtual"), &window);
    (new QLabel(QStringLiteral("Physical && Virtual"), &window))->setObjectName("raw");
    (new QLabel(QStringLiteral("Use O&ffline"), &window))->setObjectName("mnemonic");
    // Made correctly but given a new text later. It is reported although "Other text" holds
    // nothing special, so a label's text must be set through NewStaticText.
    QLabel* again = NewStaticText(QStringLiteral("Caption"), &window);
    again->setObjectName("setAgain");
    again->setText(QStringLiteral("Other text"));
    (new QLabel(QStringLiteral("Numbers (1-63)"), &window))->setObjectName("fine");
    auto* box = new QGroupBox(QStringLiteral("Written &&&& twice"), &window);
    (new QPushButton(QStringLiteral("Line\\nbreak"), box))->setObjectName("escaped");
    (new QCheckBox(QStringLiteral("&Discovery"), box))->setObjectName("check");

    const std::vector<std::string> faults = StaticTextFaults(window);
    // Six faults come from five widgets, as "raw" is reported twice. The window title, "fine" and
    // the check box with its mnemonic pass. The exact count also keeps the loop below inside
    // expected.
    ASSERT_EQ(faults.size(), 6u);
    const char* expected[] = {"raw", "raw", "mnemonic", "setAgain", "QGroupBox", "escaped"};
    for (std::size_t i = 0; i < faults.size(); ++i) {
        // Only the start of each fault is compared, which leaves its wording free. The group box
        // has no object name and is reported by its class.
        EXPECT_EQ(faults[i].rfind(expected[i], 0), 0u) << faults[i];
    }
}

}  // namespace static_text_test
}  // namespace controls
