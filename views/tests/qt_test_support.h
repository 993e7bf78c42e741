#pragma once

// Event pumping and screenshots for the offscreen views tests.

#include <QCoreApplication>
#include <QPixmap>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "testing/qt/process_until.h"

namespace views::testing {

using qt_testing::ProcessUntil;

// Lets pending paints and timer ticks run.
inline void Settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qWait(10);
    }
}

// Saves a widget's picture under the build's screenshots folder.
inline void SaveScreenshot(QWidget& widget, const std::string& name) {
    std::filesystem::create_directories(QUORELL_SCREENSHOT_DIR);
    const std::string path = std::string(QUORELL_SCREENSHOT_DIR) + "/" + name + ".png";
    EXPECT_TRUE(widget.grab().save(QString::fromStdString(path))) << path;
}

}  // namespace views::testing
