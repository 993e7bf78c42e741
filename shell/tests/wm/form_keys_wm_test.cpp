// The property forms with a real keyboard and mouse under the window manager:
// every drop-down list of a form, opened with a click, closes with Esc and
// leaves the form open with what was typed into it; Esc on the form itself
// then cancels it, and Enter is its OK.

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/registration.h"
#include "resources/resource_ids.h"
#include "shell/frame/frame_commands.h"
#include "shell/services/help_service.h"
#include "shell/tests/wm/wm_frame_fixture.h"
#include "views/forms/configuration_container.h"
#include "views/forms/form_config_base.h"

namespace shell {
namespace form_keys_wm_test {

using namespace testing::wm;

constexpr int kLed = 6;
constexpr int kPanel = 261;   // "234 5 Button + IR"
constexpr int kSensor = 267;  // a multisensor

struct FormRow {
    const char* what;
    int type;
    int subDevice;  // -1: the device itself
};

// The load form (Fade Time, Fade Rate), the key form (the command control's
// list, the fade list, the groups), a panel's and a multisensor's forms.
constexpr FormRow kForms[] = {
    {"load", kLed, -1},
    {"key", kPanel, 0},
    {"panel", kPanel, -1},
    {"multisensor", kSensor, -1},
};

void PrintTo(const FormRow& row, std::ostream* os) { *os << row.what; }

class UnderWindowManagerForms : public testing::wm::WindowManagerFrameWithModulesTest,
                                public ::testing::WithParamInterface<FormRow> {
protected:
    // The form of the row's item, opened as Edit > Properties opens it, and active.
    QWidget* OpenForm(CMainFrame& frame, int address, const FormRow& row) {
        LeftPane(frame)->GetTab()->SetLayout(CLeftPane::kDeviceLayout);
        QCoreApplication::processEvents();
        frame.SelectTreeItemByKeys(-1, address, row.subDevice, -1);
        CFrameCommands* commands = frame.GetFrameCommands();
        EXPECT_TRUE(commands->GetState(res::ID_EDIT_PROPERTIES).enabled);
        commands->Run(res::ID_EDIT_PROPERTIES);
        views::CConfigurationContainer& properties = frame.GetConfigurationContainer();
        if (!WaitFor([&] { return properties.IsOpen(); })) return nullptr;
        QWidget* window = properties.GetWindow();
        if (!ShowActive(window)) return nullptr;
        return window;
    }
    static std::vector<QComboBox*> Lists(QWidget* window) {
        std::vector<QComboBox*> lists;
        for (QComboBox* list : window->findChildren<QComboBox*>()) {
            if (list->isVisible() && list->isEnabled() && list->count() > 1) lists.push_back(list);
        }
        return lists;
    }
    static QString Name(const QComboBox* list) {
        return list->objectName().isEmpty() ? QString::fromLatin1(list->metaObject()->className())
                                            : list->objectName();
    }

    testing::MessageBoxRecorder boxes_;
};

TEST_P(UnderWindowManagerForms, EscInAnOpenListClosesTheListOnlyThenEscCancelsAndEnterIsOk) {
    const FormRow& row = GetParam();
    CMainFrame& frame = Start();
    constexpr int kAddress = 5;
    ASSERT_NE(AddDevice(kAddress, row.type, row.what), nullptr);
    ShowFrame(frame);
    QWidget* window = OpenForm(frame, kAddress, row);
    ASSERT_NE(window, nullptr) << "the form did not open";

    // What the user typed stays through the lists' Esc.
    QLineEdit* typed = nullptr;
    for (QLineEdit* edit : window->findChildren<QLineEdit*>()) {
        if (edit->isVisible() && edit->isEnabled() && !edit->isReadOnly() && edit->validator() == nullptr) {
            typed = edit;
            break;
        }
    }
    if (typed != nullptr) typed->setText(QStringLiteral("Typed"));

    const std::vector<QComboBox*> lists = Lists(window);
    ASSERT_FALSE(lists.empty()) << "the " << row.what << " form shows no list";
    bool pictured = false;
    for (QComboBox* list : lists) {
        SCOPED_TRACE(Name(list).toStdString());
        const int before = list->currentIndex();
        ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == window; }));
        ASSERT_TRUE(OpenList(list)) << "the list did not open";
        ASSERT_TRUE(WaitFor([&] { return QApplication::activePopupWidget() != nullptr; }));
        if (!pictured) {
            SaveScreen(QStringLiteral("wm_form_%1_list_open").arg(row.what));
            pictured = true;
        }
        ASSERT_TRUE(Key("Escape"));
        ASSERT_TRUE(WaitFor([&] { return !list->view()->isVisible(); })) << "Esc left the list open";
        // A round trip through the event queue: a close of the form would have come by now.
        QTest::qWait(200);
        ASSERT_TRUE(window->isVisible()) << "Esc in the list closed the form";
        EXPECT_EQ(list->currentIndex(), before) << "Esc chose an entry";
        if (typed != nullptr) {
            EXPECT_EQ(typed->text(), QStringLiteral("Typed"));
        }
    }

    // Enter in an open list picks the entry and closes the list alone.
    QComboBox* first = lists.front();
    const int was = first->currentIndex();
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == window; }));
    ASSERT_TRUE(OpenList(first)) << "the list did not open";
    ASSERT_TRUE(Key(was + 1 < first->count() ? "Down" : "Up"));
    ASSERT_TRUE(Key("Return"));
    ASSERT_TRUE(WaitFor([&] { return !first->view()->isVisible(); })) << "Enter left the list open";
    QTest::qWait(200);
    ASSERT_TRUE(window->isVisible()) << "Enter in the list closed the form";
    EXPECT_NE(first->currentIndex(), was) << "Enter did not pick the entry";

    // With no list open, Esc is the form's Cancel.
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == window; }));
    ASSERT_TRUE(Key("Escape"));
    EXPECT_TRUE(WaitFor([&] { return !window->isVisible(); })) << "Esc did not cancel the form";

    // And Enter its OK.
    window = OpenForm(frame, kAddress, row);
    ASSERT_NE(window, nullptr) << "the form did not open again";
    if (QWidget* focus = QApplication::focusWidget(); focus != nullptr && qobject_cast<QComboBox*>(focus)) {
        focus->clearFocus();
    }
    ASSERT_TRUE(Key("Return"));
    EXPECT_TRUE(WaitFor([&] { return !window->isVisible(); })) << "Enter did not close the form";
}

// Opened from the keyboard (F4 in the tree), the property window takes the
// keyboard itself: the user's next keys, Esc in an open list and then Esc on
// the form, reach it without a click on the window first.
class PropertyWindowUnderWindowManagerForms : public testing::wm::WindowManagerFrameWithModulesTest {
protected:
    // Selects the device in the device tree and opens its property window with F4.
    void OpenWithF4(CMainFrame& frame, int address, QWidget** window) {
        LeftPane(frame)->GetTab()->SetLayout(CLeftPane::kDeviceLayout);
        QCoreApplication::processEvents();
        frame.SelectTreeItemByKeys(-1, address, -1, -1);
        DeviceTree(frame)->setFocus();
        ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == &frame; }));
        ASSERT_TRUE(Key("F4"));
        views::CConfigurationContainer& properties = frame.GetConfigurationContainer();
        ASSERT_TRUE(WaitFor([&] { return properties.IsOpen() && properties.GetWindow()->isVisible(); }));
        *window = properties.GetWindow();
    }

    testing::MessageBoxRecorder boxes_;
};

TEST_F(PropertyWindowUnderWindowManagerForms, OpenedWithF4ItTakesTheKeyboard) {
    CMainFrame& frame = Start();
    constexpr int kAddress = 5;
    ASSERT_NE(AddDevice(kAddress, kLed, "load"), nullptr);
    ShowFrame(frame);
    QWidget* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenWithF4(frame, kAddress, &window));
    EXPECT_TRUE(WaitFor([&] { return QApplication::activeWindow() == window; }))
        << "the property window opened behind the keyboard's window";

    QComboBox* list = nullptr;
    for (QComboBox* box : window->findChildren<QComboBox*>()) {
        if (box->isVisible() && box->isEnabled() && box->count() > 1) {
            list = box;
            break;
        }
    }
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(OpenList(list)) << "the list did not open";
    ASSERT_TRUE(Key("Escape"));
    ASSERT_TRUE(WaitFor([&] { return !list->view()->isVisible(); })) << "Esc left the list open";
    QTest::qWait(200);
    ASSERT_TRUE(window->isVisible()) << "Esc in the list closed the form";
    ASSERT_TRUE(Key("Escape"));
    EXPECT_TRUE(WaitFor([&] { return !window->isVisible(); })) << "the second Esc did not reach the form";
}

// F1 in a form opens its help in the program's help window; closing that
// window, with Esc or the window manager's Alt+F4, gives the keyboard back to
// the form, so that the next Esc closes the form.
TEST_F(PropertyWindowUnderWindowManagerForms, ClosingTheHelpGivesTheKeyboardBackToTheForm) {
    CMainFrame& frame = Start();
    constexpr int kAddress = 5;
    ASSERT_NE(AddDevice(kAddress, kLed, "load"), nullptr);
    ShowFrame(frame);
    // No desktop browser: the program's own help window.
    app_->GetHelpService().SetOpener(std::make_unique<CDesktopOpener>(""));
    QWidget* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenWithF4(frame, kAddress, &window));
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == window; }));

    for (const char* close : {"Escape", "alt+F4"}) {
        SCOPED_TRACE(close);
        ASSERT_TRUE(Key("F1"));
        ASSERT_TRUE(WaitFor([&] {
            const CHelpWindow* help = app_->GetHelpService().GetHelpWindow();
            return help != nullptr && help->isVisible();
        })) << "F1 in the form opened no help";
        CHelpWindow* help = app_->GetHelpService().GetHelpWindow();
        ASSERT_TRUE(ShowActive(help));
        if (std::string(close) == "Escape") SaveScreen(QStringLiteral("wm_form_help_open"));
        ASSERT_TRUE(Key(close));
        ASSERT_TRUE(WaitFor([&] { return !help->isVisible(); })) << "the help window stayed";
        EXPECT_TRUE(WaitFor([&] {
            return QApplication::activeWindow() == window && ActiveWindow() == window->winId();
        })) << "the keyboard went to "
            << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString()
                                             : "nobody");
        ASSERT_TRUE(window->isVisible()) << "the form closed with the help";
    }
    ASSERT_TRUE(Key("Escape"));
    EXPECT_TRUE(WaitFor([&] { return !window->isVisible(); })) << "Esc after the help did not close the form";
}

INSTANTIATE_TEST_SUITE_P(Forms, UnderWindowManagerForms, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<FormRow>& info) {
                             std::string name = info.param.what;
                             name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
                             return name;
                         });

}  // namespace form_keys_wm_test
}  // namespace shell
