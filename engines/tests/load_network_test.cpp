// A line of simulated loads inside the real network object, served by its
// marshaller thread: the loads' answers as the network predicts them, a
// configuration written to the simulated gear and read back by a fresh
// engine, a level drag, and a transaction that arrives while a level frame is
// on the bus.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dali/e2_layout.h"
#include "engines/engine_factory.h"
#include "engines/history_device_eng.h"
#include "engines/load_device_eng.h"
#include "engines/load_types.h"
#include "engines/tests/load_bytes.h"
#include "engines/testing/network_fixture.h"
#include "dali/dali_helpers.h"
#include "network/dali_subnet.h"
#include "network/testing/fake_app_services.h"
#include "network/testing/null_dali_driver.h"
#include "network/transaction.h"
#include "network/ui_interfaces.h"
#include "platform/testing/wait_until.h"

namespace load_network_test {

using platform::testing::WaitUntil;

using namespace std::chrono_literals;

constexpr uint16_t kNone = kAnswerNoReply;
constexpr uint16_t kCollision = kAnswerMultipleReply;
constexpr int kLed = 6;

// A level view: the level the user holds the slider at, and the last level
// the engine reported.
class DragView : public CLoadInterfaceUI {
public:
    // A view unregisters before it goes; the engine forgets it when it goes first.
    ~DragView() override {
        if (engine) engine->RemoveObserver(this);
    }
    void Watch(CpLoadDeviceEng* load) {
        engine = load;
        load->AddObserver(this);
    }
    void OnEngineGone(ILoadEngine*) override { engine = nullptr; }
    CpLoadDeviceEng* engine = nullptr;
    void OnLevelChanged(uint16_t, int level) override { shown = level; }
    int GetDragLevel(uint16_t) override { return dragLevel.load(); }
    int AddEngine(ILoadEngine*) override { return 2; }
    void OnNameChanged(uint16_t, const char*, bool) override {}
    void OnStatusChanged(uint16_t, uint16_t) override {}

    std::atomic<int> dragLevel{0};
    std::atomic<int> shown{-1};
};

// An interface whose line holds only the simulated loads: a query is answered
// with what the loads predict. Lets a read take the path it takes online.
class SimulatedLineDriver : public NullDaliDriver {
public:
    int SendFrame(int, int bits, uint32_t frame, uint16_t& sentTwice) override {
        sentTwice = IsRepeatedFrame(static_cast<uint8_t>(frame >> 8), static_cast<uint8_t>(frame),
                                    static_cast<uint8_t>(bits))
                        ? 1
                        : 0;
        return 0;
    }
};

// A device later in slot order than the loads: it records the frames it sees
// and, once armed, holds the first level frame to short address 0 until the
// load has a transaction running (the frame is then past the load's own
// OnBusFrame but not yet finished by the marshaller). Every frame after that
// one takes a little time, so that a caller released too early returns
// before the marshaller has sent the rest.
class Onlooker : public CpDaliDeviceEngine {
public:
    explicit Onlooker(uint8_t shortAddress) : CpDaliDeviceEngine(0xFFFE, shortAddress, 32) {}
    ~Onlooker() override { WithdrawRequests(); }

    int GetFrameToSend(uint8_t& bits, uint32_t& frame, uint8_t& flag) override {
        if (!GetTransactionFrame(bits, frame, flag)) flag = kFrameFlagNone;
        return 0;
    }
    int OnBusFrame(int, uint8_t, uint32_t frame, uint16_t, bool, bool) override {
        {
            std::lock_guard lock(mutex_);
            frames_.push_back(frame);
        }
        if (held) std::this_thread::sleep_for(2ms);
        CpLoadDeviceEng* load = holdFor.load();
        if (load && (frame >> 8) == 0x00 && !held.exchange(true)) {
            const auto until = std::chrono::steady_clock::now() + 5s;
            while (!load->HasRunningTransaction() && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(1ms);
            }
        }
        return 0;
    }

    std::vector<uint32_t> Frames() {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        frames_.clear();
    }

    std::atomic<CpLoadDeviceEng*> holdFor{nullptr};
    std::atomic<bool> held{false};

private:
    std::mutex mutex_;
    std::vector<uint32_t> frames_;
};

using load_bytes::ConfigBytes;
using load_bytes::ImageByte;

class LoadNetworkTest : public NetworkFixture<> {
protected:
    // A simulated load: offline only an engine with reply emulation answers.
    CpLoadDeviceEng* AddLoad(int shortAddress, int type, bool answers = true) {
        auto* load = Add<CpLoadDeviceEng>(shortAddress, type, static_cast<uint8_t>(shortAddress));
        load->SetReplyEmulation(answers);
        return load;
    }
    int QueuedFor(const CpDaliDeviceEngine* engine) const {
        int n = 0;
        for (const MarshalRequest& r : net->GetQueuedRequests()) n += r.requester == engine;
        return n;
    }
};

TEST_F(LoadNetworkTest, SimulatedLoadsAnswerAsTheNetworkPredicts) {
    CpLoadDeviceEng* led = AddLoad(1, kLed);
    CpLoadDeviceEng* dimmer = AddLoad(2, 4);
    AddLoad(3, 280);  // the maker's ballast: physical minimum 85
    AddLoad(4, kLed, false);

    Send(0x04, 77);      // dimmer 2 to 77
    Send(0x05, 96 + 3);  // ... and into group 3 (a configuration command: repeated offline)
    Send(0x06, 10);      // ballast 3 to 10: raised to its minimum, limit error

    struct Case {
        uint8_t a;
        uint8_t d;
        int answer;
    };
    const Case cases[] = {
        {0x03, 160, 254},    // after construction: 254
        {0x03, 155, kNone},  // ... and no power failure
        {0x05, 160, 77},         {0x07, 160, 85},
        {0x07, 144, 0x2C},                           // on, limit error, reset state (no fade)
        {0x07, 153, kNone},                          // a type id of 256 or more is no answer
        {0x05, 153, 4},          {0x03, 165, 0x07},  // fade time 0, fade rate 7
        {0x87, 192, 0x08},                           // group 3: the dimmer alone
        {0x89, 145, kNone},                          // group 4: nobody
        {0x09, 145, kNone},                          // a load whose answers are not emulated
        {0xFF, 145, kCollision},                     // broadcast: several answer
        {0xF9, 145, kNone},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Send(c.a, c.d), c.answer) << std::hex << int(c.a) << " " << std::dec << int(c.d);
    }
    EXPECT_EQ(dimmer->GetGroups(), 0x0008);
    EXPECT_EQ(led->GetActualLevel(), 254);
}

TEST_F(LoadNetworkTest, WrittenConfigurationIsReadBackByAFreshEngine) {
    CpLoadDeviceEng* gear = AddLoad(5, kLed);  // the simulated gear at 5
    CpLoadDeviceEng* neighbour = AddLoad(6, kLed);
    const std::vector<uint8_t> untouched = ConfigBytes(*neighbour);

    // The tool's engine of the gear, on its own outside the set (as a fresh
    // engine is while it is read): the frames it sends reach the gear's model.
    auto writer = std::make_unique<CpLoadDeviceEng>(kLed, 5);
    writer->SetSystem(net.get());
    const std::pair<int, uint8_t> levels[] = {
        {LoadImage::kMaxLevel, 240},    {LoadImage::kMinLevel, 90}, {LoadImage::kSystemFailureLevel, 200},
        {LoadImage::kPowerOnLevel, 0},  // off at power-on: the maker's 17-bit store
        {LoadImage::kFadeTime, 4},      {LoadImage::kFadeRate, 9},  {LoadImage::kGroupsLow, 0xA5},
        {LoadImage::kGroupsHigh, 0x3C},
    };
    for (const auto& [offset, value] : levels) writer->SetByte(offset, value, false);
    for (int scene = 0; scene < LoadImage::kSceneCount; ++scene) {
        writer->SetByte(LoadImage::kScene0 + scene, static_cast<uint8_t>(scene == 7 ? 255 : 100 + 9 * scene),
                        false);
    }
    EXPECT_EQ(writer->WriteE2(0, 128), CpLoadDeviceEng::kWriteDone);
    const std::vector<uint8_t> written = ConfigBytes(*writer);
    EXPECT_EQ(ConfigBytes(*gear), written);
    EXPECT_EQ(ConfigBytes(*neighbour), untouched);
    EXPECT_FALSE(writer->ConfigDiffers());
    writer.reset();

    // A read asks the gear only online (offline an engine is its own gear):
    // through an interface whose line holds the same simulated loads.
    net->SetDriverFactory([] { return std::make_unique<SimulatedLineDriver>(); });
    ASSERT_EQ(net->OpenPort("simulated line"), 0);
    auto reader = std::make_unique<CpLoadDeviceEng>(kLed, 5);
    reader->SetSystem(net.get());
    EXPECT_EQ(reader->ReadE2(0, -1), 0);
    EXPECT_EQ(ConfigBytes(*reader), written);
    EXPECT_FALSE(reader->IsReplyEmulated()) << "the gear answered";
    EXPECT_FALSE(reader->ConfigDiffers());
    reader.reset();
    net->OpenPort(nullptr);
}

TEST_F(LoadNetworkTest, LevelDragKeepsOneRequestAndEndsAtTheLastLevel) {
    CpLoadDeviceEng* load = AddLoad(7, kLed);
    load->SetByte(LoadImage::kFadeTime, 5, false);
    DragView view;
    view.Watch(load);
    ASSERT_TRUE(load->BeginLevelDrag(&view));
    EXPECT_EQ(ImageByte(*load, LoadImage::kFadeTime), 0) << "no fading while dragging";

    // While the marshaller is held, every move joins the one queued request,
    // which sends the level the slider is at when it is served.
    {
        auto bus = net->LockBus();
        for (int level = 100; level <= 200; level += 10) {
            view.dragLevel = level;
            ASSERT_TRUE(load->SendLevelFrom(&view));
            EXPECT_EQ(QueuedFor(load), 1);
        }
    }
    ASSERT_TRUE(WaitUntil([&] { return load->GetActualLevel() == 200; }));
    int levelFrames = 0;
    for (const CHistoryRecord& r : net->GetHistoryEngine()->GetRecords())
        levelFrames += (r.frame >> 8) == 0x0E;
    EXPECT_EQ(levelFrames, 1);

    // Moving freely while the marshaller serves.
    for (int i = 0; i < 300; ++i) {
        view.dragLevel = 90 + (i * 7) % 160;
        load->SendLevelFrom(&view);
        EXPECT_LE(QueuedFor(load), 1);
    }
    view.dragLevel = 123;
    load->SendLevelFrom(&view);
    EXPECT_TRUE(load->EndLevelDrag(&view));
    ASSERT_TRUE(WaitUntil([&] { return QueuedFor(load) == 0 && load->GetActualLevel() == 123; }));
    int lastLevelFrame = -1;
    for (const CHistoryRecord& r : net->GetHistoryEngine()->GetRecords()) {
        if ((r.frame >> 8) == 0x0E) lastLevelFrame = r.frame & 0xFF;
    }
    EXPECT_EQ(lastLevelFrame, 123);
    EXPECT_EQ(Send(0x0F, 160), 123);
    EXPECT_EQ(view.shown.load(), 123);
    EXPECT_EQ(Send(0x0F, 165), 0x57) << "fade time 5 again after the drag";
}

// A configuration write that starts while a level frame of the same load is
// on the bus is served in full, not ended by the frame's completion.
TEST_F(LoadNetworkTest, WriteStartedDuringALevelFrameIsSentInFull) {
    CpLoadDeviceEng* load = AddLoad(0, kLed);
    Onlooker* onlooker = Add<Onlooker>(10, static_cast<uint8_t>(10));
    DragView view;
    view.Watch(load);

    ASSERT_EQ(load->WriteE2(0, 128, true), CpLoadDeviceEng::kWriteDone);
    const std::size_t writeFrames = onlooker->Frames().size();
    ASSERT_GT(writeFrames, 0u);

    onlooker->Clear();
    onlooker->holdFor = load;
    view.dragLevel = 150;
    ASSERT_TRUE(load->SendLevelFrom(&view));
    ASSERT_TRUE(WaitUntil([&] { return onlooker->held.load(); }));
    EXPECT_EQ(load->WriteE2(0, 128, true), CpLoadDeviceEng::kWriteDone);
    // Every frame of the write was on the bus before the write returned.
    const std::vector<uint32_t> frames = onlooker->Frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front(), 0x0096u) << "the level frame";
    EXPECT_EQ(frames.size(), 1 + writeFrames);
    EXPECT_EQ(load->GetActualLevel(), 150);
}

// The frame path without locks for frames that do not concern a load, and
// without the observer lock while no view is open, under the threads that
// really call the loads at once: a procedure thread sending frames through
// the marshaller thread, a GUI thread opening and closing views and exporting
// the history, and a timer thread setting and reading levels. Afterwards every
// load follows the line again.
TEST_F(LoadNetworkTest, LoadsViewsAndHistoryUnderEveryThread) {
    constexpr int kLoads = 8;
    std::vector<CpLoadDeviceEng*> loads;
    for (int a = 0; a < kLoads; ++a) loads.push_back(AddLoad(a, kLed));
    class Clipboard : public IClipboard {
    public:
        bool SetText(const std::string& text) override { return !text.empty(); }
    } clipboard;
    CpHistoryDeviceEng* history = net->GetHistoryEngine();
    history->SetClipboard(&clipboard);

    std::atomic<bool> stop{false};
    std::thread procedures([&] {
        for (int i = 0; !stop; ++i) {
            const auto a = static_cast<uint8_t>(i % kLoads);
            Send(static_cast<uint8_t>(2 * a), static_cast<uint8_t>(100 + i % 100));  // DAPC
            Send(static_cast<uint8_t>(2 * a + 1), 160);                              // QUERY ACTUAL LEVEL
            Send(static_cast<uint8_t>(2 * (a + 20)), 50);                            // nobody's address
            Send(0xFF, static_cast<uint8_t>(i % 2 ? 3 : 4));                         // STEP UP / DOWN
        }
    });
    std::thread timer([&] {
        for (int i = 0; !stop; ++i) {
            CpLoadDeviceEng* load = loads[static_cast<std::size_t>(i % kLoads)];
            load->SetActualLevel(120);
            (void)load->GetModelState();
            (void)load->IsInResetState();
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 200; ++round) {
        DragView view;
        CpLoadDeviceEng* load = loads[static_cast<std::size_t>(round % kLoads)];
        view.Watch(load);
        std::this_thread::yield();
        load->RemoveObserver(&view);
        if (round % 50 == 0) {
            EXPECT_TRUE(history->ExportRecords({}, CpHistoryDeviceEng::kClipboardMode));
            EXPECT_FALSE(history->FormatExport(2).empty());
        }
    }
    EXPECT_TRUE(WaitUntil([&] { return history->GetTotalCount() > 2000; }));
    stop = true;
    procedures.join();
    timer.join();

    EXPECT_EQ(Send(0xFF, 0), kNone);  // OFF
    Send(0x02 * 3, 99);
    for (int a = 0; a < kLoads; ++a) {
        EXPECT_EQ(Send(static_cast<uint8_t>(2 * a + 1), 160), a == 3 ? 99 : 0) << a;
    }
}

}  // namespace load_network_test
