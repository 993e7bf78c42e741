#pragma once
// What the modules' host tests share: a temporary machine hive whose warning boxes are recorded
// instead of shown, the pictures of the windows, and the placeholder property page.

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "controls/common/control.h"
#include "controls/common/message_hook.h"
#include "controls/common/static_text.h"
#include "platform/com/creation.h"
#include "platform/registry/tests/registry_fixture.h"

namespace controls::testing {

class ModuleHostTest : public platform::testing::RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        SetMessageBoxHook([this](const MessageBoxRequest& r) {
            boxes_.push_back(r.text);
            return QMessageBox::Ok;
        });
    }
    // A derived fixture drops its controls first, so that their last boxes are still recorded.
    void TearDown() override {
        SetMessageBoxHook({});
        RegistryTest::TearDown();
    }

    // Saved among the screenshots; every window pictured is read for its texts too.
    static void SavePicture(QWidget& widget, const QString& name) {
        EXPECT_EQ(StaticTextFaults(widget), std::vector<std::string>{}) << name.toStdString();
        QDir().mkpath(QUORELL_SCREENSHOT_DIR);
        ASSERT_TRUE(widget.grab().save(QStringLiteral(QUORELL_SCREENSHOT_DIR "/") + name));
    }

    // What a host's property sheet asks of a control: its misc status, and its one page, created
    // by its class id in holder, captioned "General", its one text the placeholder's.
    static void OpenOnlyPage(IQuorellControl& control, const CLSID& clsid, QWidget& holder,
                             const QString& text, QWidget** window) {
        std::uint32_t misc = 0;
        ASSERT_EQ(control.GetMiscStatus(&misc), platform::S_OK);
        EXPECT_EQ(misc, 0x20191u);
        std::vector<CLSID> pages;
        ASSERT_EQ(control.GetPages(&pages), platform::S_OK);
        ASSERT_EQ(pages, std::vector<CLSID>{clsid});
        platform::ComPtr<IQuorellPropertyPage> page;
        ASSERT_EQ(platform::CoCreateInstance(clsid, page), platform::S_OK);
        QString caption;
        ASSERT_EQ(page->GetCaption(&caption), platform::S_OK);
        EXPECT_EQ(caption, "General");
        ASSERT_EQ(page->CreatePageWindow(&holder, window), platform::S_OK);
        auto* label = (*window)->findChild<QLabel*>();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), text);
    }

    std::vector<QString> boxes_;
};

}  // namespace controls::testing
