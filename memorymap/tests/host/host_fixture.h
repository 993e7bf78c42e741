#pragma once
// A host that knows Murrowin only by its class id: a temporary machine hive with the module
// registered into it, the object created by class id, and the modal dialog driven from a timer
// while CreateMemoryMap runs it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "controls/common/message_hook.h"
#include "memorymap/murrowin.h"
#include "memorymap/testing/drive_dialog.h"
#include "platform/com/creation.h"
#include "platform/com/registration.h"
#include "platform/registry/tests/registry_fixture.h"

namespace murrowin_test {

using namespace platform;
using murrowin::ICtrlMemoryMap;

struct Box {
    QString caption;
    QString text;
    QMessageBox::Icon icon;
};

class HostTest : public platform::testing::RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        controls::SetMessageBoxHook([this](const controls::MessageBoxRequest& r) {
            boxes_.push_back({r.caption, r.text, r.icon});
            return QMessageBox::Ok;
        });
        controls::SetBeepHook([this] { ++beeps_; });
    }
    void TearDown() override {
        controls::SetMessageBoxHook({});
        controls::SetBeepHook({});
        RegistryTest::TearDown();
    }

    static std::string ModulePath() { return MURROWIN_MODULE_PATH; }
    static void Register() { ASSERT_EQ(RegisterModule(ModulePath()), S_OK); }

    ComPtr<ICtrlMemoryMap> Create() {
        Register();
        ComPtr<ICtrlMemoryMap> map;
        EXPECT_EQ(CoCreateInstance(murrowin::CLSID_CtrlMemoryMap, map), S_OK);
        return map;
    }

    // Runs call(), which is to open a modal dialog, and drive() on that dialog; a dialog drive()
    // leaves open is cancelled, so no test hangs.
    static HRESULT WithDialog(const std::function<HRESULT()>& call,
                              const std::function<void(QDialog&)>& drive) {
        HRESULT hr = E_FAIL;
        EXPECT_TRUE(murrowin::testing::DriveDialog([&] { hr = call(); }, drive)) << "no dialog";
        return hr;
    }

    // Runs call(), which must not open a dialog; one that opens anyway is cancelled and reported.
    static HRESULT WithoutDialog(const std::function<HRESULT()>& call) {
        bool opened = false;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                opened = true;
                dialog->reject();
            }
        });
        poll.start();
        const HRESULT hr = call();
        EXPECT_FALSE(opened) << "a dialog opened";
        return hr;
    }

    static void SavePicture(QWidget& widget, const QString& name) {
        QDir().mkpath(QUORELL_SCREENSHOT_DIR);
        ASSERT_TRUE(widget.grab().save(QStringLiteral(QUORELL_SCREENSHOT_DIR "/") + name));
    }

    std::vector<Box> boxes_;
    int beeps_ = 0;
};

}  // namespace murrowin_test
