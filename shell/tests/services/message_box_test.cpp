// The program's message box on a screen too small for its text: a box of many
// entries keeps its caption, icon, text and buttons, and its text scrolls in a
// list so that the whole box, its buttons too, stays on the screen.

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "network/dali_procedures.h"
#include "network/worker_threads.h"
#include "shell/services/message_box.h"
#include "shell/tests/shell_fixture.h"

namespace shell {
namespace message_box_test {

// What Refresh tells after another tool re-randomised a line of 30 gear: one
// entry for every address whose long address changed.
std::string ThirtyEntries() {
    std::vector<int32_t> entries;
    for (int a = 0; a < 30; ++a) entries.push_back((a << 8) | RefreshCode::kLongAddressChanged);
    entries.push_back(0);
    return BuildRefreshMessages(entries);
}

MessageBoxRequest Request(std::string text) {
    return MakeMessageBox(std::move(text), "CorvalaQuorell", PromptButtons::Ok, PromptIcon::Warning);
}

TEST(MessageBoxOnScreen, ABoxOfManyEntriesFitsTheScreenWithItsTextInAList) {
    const std::string text = ThirtyEntries();
    struct Case {
        QRect screen;
        bool list;
    };
    const Case cases[] = {
        {QRect(0, 0, 1024, 768), true},
        {QRect(0, 0, 1366, 768), true},
        {QRect(0, 0, 800, 600), true},
        {QRect(0, 0, 1600, 4000), false},  // tall enough for the plain box
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.screen.width()) + "x" + std::to_string(c.screen.height()));
        const std::unique_ptr<QDialog> box = BuildMessageBox(Request(text), nullptr, c.screen);
        box->show();
        QCoreApplication::processEvents();
        auto* list = box->findChild<QScrollArea*>(QString::fromLatin1(kMessageEntriesName));
        EXPECT_EQ(list != nullptr, c.list);
        EXPECT_EQ(qobject_cast<QMessageBox*>(box.get()) == nullptr, c.list);
        EXPECT_LE(box->frameGeometry().height(), c.screen.height());
        EXPECT_EQ(box->windowTitle(), QStringLiteral("CorvalaQuorell"));
        QPushButton* ok = nullptr;
        for (QPushButton* b : box->findChildren<QPushButton*>()) {
            if (b->text().remove(QLatin1Char('&')) == QStringLiteral("OK")) ok = b;
        }
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(ok->isDefault());
        EXPECT_TRUE(box->rect().contains(QRect(ok->mapTo(box.get(), QPoint(0, 0)), ok->size())))
            << "the button lies inside the box";
        if (!list) continue;
        // The text as it is, every entry of it, in the list.
        auto* label = qobject_cast<QLabel*>(list->widget());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text().toStdString(), text);
        EXPECT_GT(list->verticalScrollBar()->maximum(), 0) << "more than the list shows";
        if (c.screen.height() == 768 && c.screen.width() == 1024)
            testing::SaveScreenshot(*box, "message_box_many_entries_1024x768");
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_EQ(box->result(), QMessageBox::Ok);
    }
}

TEST(MessageBoxOnScreen, AShortBoxIsThePlainMessageBox) {
    const std::unique_ptr<QDialog> box = BuildMessageBox(
        Request(BuildRefreshMessage(RefreshCode::kLongAddressChanged)), nullptr, QRect(0, 0, 1024, 768));
    EXPECT_NE(qobject_cast<QMessageBox*>(box.get()), nullptr);
    EXPECT_EQ(box->findChild<QScrollArea*>(QString::fromLatin1(kMessageEntriesName)), nullptr);
}

// A box the window manager put past the screen's edge (openbox centring it over
// a tall owner) is moved back wholly onto the area it was made for; once it has
// been placed, where the user moves it stays.
TEST(MessageBoxOnScreen, ABoxPlacedPastTheEdgeIsMovedBackOntoTheScreen) {
    const QRect screen(0, 0, 1024, 768);
    const auto settle = [] {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    };
    const QPoint places[] = {{223, -11}, {900, 100}, {-40, 500}};
    std::unique_ptr<QDialog> box;
    for (const QPoint& at : places) {
        SCOPED_TRACE(std::to_string(at.x()) + "," + std::to_string(at.y()));
        box = BuildMessageBox(Request(ThirtyEntries()), nullptr, screen);
        box->show();
        settle();
        box->move(at);
        settle();
        const QRect frame = box->frameGeometry();
        EXPECT_TRUE(screen.contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    }
    // Placed: the box stood still for a while.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return box->findChild<QObject*>(QString::fromLatin1(kMessageBoxKeeperName)) == nullptr; },
        20000));
    box->move(places[0]);
    settle();
    EXPECT_FALSE(screen.contains(box->frameGeometry())) << "the user's move is undone";
}

}  // namespace message_box_test
}  // namespace shell
