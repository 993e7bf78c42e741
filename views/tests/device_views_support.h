#pragma once

// What the device-window, face and channel-graph tests share: a simulated
// network offline with loads on it, a recording host, waiting for the
// marshaller, and the screenshots.

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPixmap>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engines/engine_factory.h"
#include "engines/history_device_eng.h"
#include "engines/load_device_eng.h"
#include "network/dali_subnet.h"
#include "network/testing/fake_app_services.h"
#include "views/faces/device_host.h"
#include "views/tests/qt_test_support.h"
#include "views/windows/ui_device.h"

namespace views::testing {

inline constexpr int kLedDriver = 6;

inline int ImageByte(const CpDaliDeviceEngine& engine, int offset) {
    uint8_t value = 0;
    (void)engine.GetByte(offset, value);
    return value;
}

struct PropertiesRequest {
    IDeviceEngine* engine = nullptr;
    int subDevice = 0;
    int scene = 0;
    bool activate = false;
};

class FakeViewsHost : public IDeviceViewsHost {
public:
    CDaliSubnet* GetNetwork() override { return network; }
    QWidget* GetMainWindow() override { return &mainWindow; }
    int GetActiveTree() override { return activeTree; }
    int FindDeviceImage(int tree, int address) override {
        lookups.push_back({tree, address});
        return image;
    }
    void FocusTree(int tree) override { focused.push_back(tree); }
    QIcon GetDeviceIcon(int) override {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::darkCyan);
        return QIcon(pixmap);
    }
    void SuspendMenuUpdates() override { ++suspended; }
    void ResumeMenuUpdates() override { ++resumed; }
    void OpenProperties(IDeviceEngine* engine, int subDevice, int scene, bool activate) override {
        properties.push_back({engine, subDevice, scene, activate});
    }
    uint32_t GetUserMode() override { return userMode; }
    void ShowWarning(const std::string& text) override { warnings.push_back(text); }

    CDaliSubnet* network = nullptr;
    QWidget mainWindow;
    int activeTree = kGroupTree;
    int image = -1;
    uint32_t userMode = 0;
    int suspended = 0;
    int resumed = 0;
    std::vector<std::pair<int, int>> lookups;
    std::vector<int> focused;
    std::vector<PropertiesRequest> properties;
    std::vector<std::string> warnings;
};

// A network offline whose loads answer from their models.
class SimulatedNetwork {
public:
    SimulatedNetwork() {
        net = std::make_unique<CDaliSubnet>(&GetEngineFactory());
        net->SetApplication(&app);
    }
    ~SimulatedNetwork() { net.reset(); }

    template <typename Engine = CpLoadDeviceEng, typename... Args>
    Engine* Add(int shortAddress, Args&&... args) {
        auto engine = std::make_unique<Engine>(std::forward<Args>(args)...);
        Engine* raw = engine.get();
        EXPECT_EQ(net->GetMainSet().ReplaceAt(shortAddress, std::move(engine)), 0);
        raw->SetSystem(net.get());
        raw->SetReplyEmulation(true);
        return raw;
    }
    CpLoadDeviceEng* AddLoad(int shortAddress) {
        return Add<CpLoadDeviceEng>(shortAddress, kLedDriver, static_cast<uint8_t>(shortAddress));
    }
    // A direct arc power command on the line, as another controller sends it.
    void SendLevel(int shortAddress, int level) {
        ASSERT_TRUE(net->GetHistoryEngine()->QueueFrame(16, (shortAddress << 9) | level));
    }
    // A broadcast direct arc power command.
    void SendBroadcastLevel(int level) {
        ASSERT_TRUE(net->GetHistoryEngine()->QueueFrame(16, 0xFE00 | level));
    }

    FakeAppServices app;
    std::unique_ptr<CDaliSubnet> net;
};

// A device manager over a simulated network, for the tests of a device's window.
class DeviceWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.network = sim.net.get();
        manager = std::make_unique<CUIDeviceManager>(&host, kWorkArea, kCaption);
    }
    void TearDown() override { manager.reset(); }

    static constexpr int kCaption = 23;
    static constexpr QRect kWorkArea{0, 0, 1920, 1040};
    SimulatedNetwork sim;
    FakeViewsHost host;
    std::unique_ptr<CUIDeviceManager> manager;
    QWidget* window = nullptr;
};

// The same with two loads, at addresses 3 and 4, for the device to switch.
class TwoLoadWindowTest : public DeviceWindowTest {
protected:
    void SetUp() override {
        DeviceWindowTest::SetUp();
        loads[0] = sim.AddLoad(3);
        loads[1] = sim.AddLoad(4);
    }

    CpLoadDeviceEng* loads[2] = {};
};

// Opens the group-tree window of the device at address, marked present and of
// type: the window, and its face as a Face (null if it is another kind).
template <class Face>
Face* OpenFaceWindow(CUIDeviceManager& manager, int address, int type, QWidget*& window) {
    CUIDevice& entry = manager.GetDeviceWindow(address);
    entry.SetPresent(true);
    entry.SetDeviceType(type);
    window = manager.OpenDeviceWindow(address, kGroupTree);
    return window != nullptr ? dynamic_cast<Face*>(entry.GetFace()) : nullptr;
}

// The mouse moved to (x, y) in window with the left button held.
inline void DragTo(QWidget* window, int x, int y) {
    QMouseEvent move(QEvent::MouseMove, QPoint(x, y), window->mapToGlobal(QPoint(x, y)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &move);
}

// The device's window closed and opened again round after round while
// frames(round) arrive, each round's frames handled before the next; it ends open.
inline void CloseAndReopenWhileFramesArrive(SimulatedNetwork& sim, CUIDeviceManager& manager, int address,
                                            const std::function<void(int round)>& frames) {
    for (int round = 0; round < 20; ++round) {
        frames(round);
        if (round % 2 == 0) {
            ASSERT_TRUE(manager.GetDeviceWindow(address).Close());
        } else {
            ASSERT_NE(manager.OpenDeviceWindow(address, kGroupTree), nullptr);
        }
        ASSERT_TRUE(ProcessUntil([&] { return sim.net->GetHistoryEngine()->GetQueuedFrameCount() == 0; }));
    }
    EXPECT_TRUE(manager.GetDeviceWindow(address).IsOpen());
}

}  // namespace views::testing
