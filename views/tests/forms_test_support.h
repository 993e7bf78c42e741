/*
 * Stands between a form under test and the program around it, so that calls which would reach the
 * real main window, tree or user are answered at once. FakeFormHost serves what a form asks
 * through IFormHost, and ScriptedBoxes serves the message box hook. Both keep what they were asked
 * in public members, which a test reads after working the form. Scripted answers have to be queued
 * before the action that opens the box.
 */
#pragma once

// What the forms' tests share: a host that records what the forms ask of the
// program, scripted message boxes, pictures and event pumping.

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "controls/common/message_hook.h"
#include "views/forms/form_host.h"
#include "views/tests/qt_test_support.h"

namespace views::testing {

struct Selection {
    int group, shortAddress, subDevice, scene;
    bool operator==(const Selection&) const = default;
};

class FakeFormHost : public IFormHost {
public:
    std::string GetAppName() override { return "CorvalaQuorell"; }
    uint32_t GetUserMode() override { return userMode; }
    QWidget* GetMainWindow() override { return mainWindow; }
    QRect GetTreePaneScreenRect() override { return treePane; }
    void FocusActiveTree() override { ++treeFocus; }
    void SelectTreeItemByKeys(int group, int shortAddress, int subDevice, int scene) override {
        selections.push_back({group, shortAddress, subDevice, scene});
    }
    int GetDeviceImageIndex(int deviceType) override {
        return deviceType == 0xFFFE ? kUnknownImage : kOtherImage;
    }
    int GetSubDeviceImageIndex(int inputType) override { return kSubDeviceImageBase + inputType; }
    // The colour follows from the index, so different images can be told apart in a screenshot:
    // index 3 gets hue 111 and index 9 gets hue 333.
    QIcon GetDeviceImage(int index) override {
        QPixmap pixmap(16, 16);
        pixmap.fill(QColor::fromHsv((index * 37) % 360, 200, 200));
        iconsAsked.push_back(index);
        return QIcon(pixmap);
    }
    bool ShowHelpTopic(std::string_view topic) override {
        topics.emplace_back(topic);
        return true;
    }
    std::string GetHelpFilePath() const override { return helpFile; }

    static constexpr int kUnknownImage = 9;
    static constexpr int kOtherImage = 3;
    static constexpr int kSubDeviceImageBase = 20;

    uint32_t userMode = 0;
    QWidget* mainWindow = nullptr;
    QRect treePane{0, 40, 200, 400};
    int treeFocus = 0;
    std::vector<Selection> selections;
    std::vector<int> iconsAsked;
    std::vector<std::string> topics;
    std::string helpFile = "/usr/share/CorvalaQuorell/help";
};

struct Box {
    std::string caption;
    std::string text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
};

// Records every box and answers with the next scripted button (Ok when none is left).
class ScriptedBoxes {
public:
    // The hook captures this object, so the destructor has to remove it, and copying is deleted
    // because a copy's destructor would clear the hook too.
    ScriptedBoxes() {
        controls::SetMessageBoxHook([this](const controls::MessageBoxRequest& r) {
            boxes.push_back({r.caption.toStdString(), r.text.toStdString(), r.icon, r.buttons});
            // Tests that expect no particular choice need no script, since an empty queue answers
            // Ok.
            if (answers.empty()) return QMessageBox::Ok;
            const QMessageBox::StandardButton answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        });
    }
    ~ScriptedBoxes() { controls::SetMessageBoxHook({}); }
    ScriptedBoxes(const ScriptedBoxes&) = delete;
    ScriptedBoxes& operator=(const ScriptedBoxes&) = delete;

    std::vector<Box> boxes;
    std::vector<QMessageBox::StandardButton> answers;
};

}  // namespace views::testing
