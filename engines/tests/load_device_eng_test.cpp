// The control-gear engine on the fake marshaller: its type tables, names and
// observers, scenes and groups, configuration read and write, status, the
// level drag, and a line of simulated loads end to end.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dali/e2_layout.h"
#include "engines/load_device_eng.h"
#include "engines/load_types.h"
#include "engines/tests/load_bytes.h"
#include "network/app_services.h"
#include "dali/dali_helpers.h"
#include "network/engine_owner.h"
#include "network/errors.h"
#include "network/marshaller.h"
#include "network/testing/fake_engine.h"
#include "network/testing/fake_marshaller.h"
#include "network/transaction.h"
#include "network/ui_interfaces.h"
#include "platform/testing/wait_until.h"

namespace load_device_eng_test {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Both values lie above 255, so they cannot be confused with an answer byte, of which 255 is a
// valid one (yes, or MASK for a level).
constexpr uint16_t kNone = kAnswerNoReply;
constexpr uint16_t kCollision = kAnswerMultipleReply;

// A level view that records what the engine tells it.
class RecordingView : public CLoadInterfaceUI {
public:
    // The engine given here is used only to note its observer count during each call. It does not
    // register the view; Watch or AddObserver does that.
    explicit RecordingView(const CpLoadDeviceEng* engine = nullptr) : engine_(engine) {}
    // A view unregisters from the engines it watches when it goes first.
    ~RecordingView() override {
        // One removal is made for each successful or attempted Watch, so a view that watched the
        // same engine twice takes out both entries. Null marks an engine that has already gone.
        for (CpLoadDeviceEng* watched : watched_) {
            if (watched) watched->RemoveObserver(this);
        }
    }
    // Only engines noted here are left by the destructor. A view handed straight to AddObserver
    // must be removed by the test, or be let go by the engine, before it is destroyed.
    bool Watch(CpLoadDeviceEng& engine) {
        watched_.push_back(&engine);
        return engine.AddObserver(this);
    }
    // The engine went first: nothing to unregister from.
    void OnEngineGone(ILoadEngine* engine) override {
        // The loop variable is a reference to the pointer so that the entry itself is blanked, and
        // it runs to the end because one engine can be listed more than once.
        for (CpLoadDeviceEng*& watched : watched_) {
            if (watched == engine) watched = nullptr;
        }
    }

    void OnLevelChanged(uint16_t channel, int level) override {
        Log("level " + std::to_string(channel) + " " + std::to_string(level));
    }
    // The engine fetches the level when it builds the frame, not when the move is reported.
    // Logging the fetch lets a test see it in order with the level notification that follows.
    int GetDragLevel(uint16_t channel) override {
        Log("drag " + std::to_string(channel));
        ++dragFetches;
        return dragLevel.load();
    }
    int AddEngine(ILoadEngine*) override { return 2; }
    void OnNameChanged(uint16_t channel, const char* name, bool isVirtual) override {
        Log("name " + std::to_string(channel) + " " + name + (isVirtual ? " virtual" : ""));
    }
    void OnStatusChanged(uint16_t channel, uint16_t status) override {
        Log("status " + std::to_string(channel) + " " + std::to_string(status));
    }

    // Returns a copy taken under the lock, as the marshaller's thread may still be logging while a
    // test looks at the calls.
    std::vector<std::string> Calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }
    // How many observers the engine had while each call was made.
    std::vector<int> CountsSeen() {
        std::lock_guard lock(mutex_);
        return counts_;
    }

    // Atomic because the test moves the level on its own thread while the thread serving the line
    // fetches it.
    std::atomic<int> dragLevel{0};
    std::atomic<int> dragFetches{0};

private:
    // The engine is asked for its observer count from inside its own callback, so it must be able
    // to answer while it is notifying.
    void Log(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
        if (engine_) counts_.push_back(engine_->GetObserverCount());
    }

    const CpLoadDeviceEng* engine_;
    std::vector<CpLoadDeviceEng*> watched_;
    std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<int> counts_;
};

// Control gear on the line online: a load engine's ballast model, not attached
// to the marshaller, follows every frame and answers.
class GearOnLine : public FakeBusDevice {
public:
    // The gear is held by reference and must outlive this device; the fixture below declares the
    // gear first for that reason.
    explicit GearOnLine(CpLoadDeviceEng& gear) : gear_(gear) {}
    // DALI configuration commands take effect only when received twice. The line hands over a
    // single frame, so the repeat is worked out from its address byte, its command byte and its
    // width before the gear's model sees it.
    uint16_t OnFrame(uint8_t bits, uint32_t frame) override {
        const bool twice =
            IsRepeatedFrame(static_cast<uint8_t>(frame >> 8), static_cast<uint8_t>(frame), bits);
        return gear_.ReceiveFrame(BusRelation::Other, bits, frame, true, twice);
    }

private:
    CpLoadDeviceEng& gear_;
};

using load_bytes::ConfigAnswers;
using load_bytes::ConfigBytes;
using load_bytes::ImageByte;

// Reads the copy of what the device is known to hold, where ImageByte reads the working image. The
// two differ between an edit and a completed write.
uint8_t DeviceByte(const CpLoadDeviceEng& engine, int offset) { return engine.GetDeviceImage()[offset]; }

// Builds the expected events with a second field of 0. In the tests below, code 2 comes with a
// scene store, 3 with a group change, 5 with a finished write and 8 with an abort.
std::vector<EventRecord> Events(std::initializer_list<int> codes) {
    std::vector<EventRecord> events;
    for (int code : codes) events.push_back(EventRecord{code, 0});
    return events;
}

// Rows that match a predicate.
template <typename P>
int CountRows(const std::vector<FrameRow>& rows, P match) {
    return static_cast<int>(std::count_if(rows.begin(), rows.end(), match));
}

// Short address 3 everywhere below: command byte 0x07, direct arc power 0x06.
constexpr uint8_t kCmd = 0x07;
// A short address sits above the lowest bit, which marks a command: 3 << 1 is 0x06 for a direct
// level, and 0x06 | 1 is 0x07 for a command.
constexpr uint8_t kDapc = 0x06;
// Loads the data transfer register. A store command carries no value of its own and takes what
// this frame left there, which is why stores show up as pairs of rows.
constexpr uint8_t kDtr = 0xA3;

// ---------------------------------------------------------------------------
// Type tables

struct NameCase {
    int id;
    const char* name;
};

TEST(LoadTypeTable, TypeNamesAsTheSystemShowsThem) {
    // Ids 0, 8, 300 and 999 have no name of their own and fall back to the plain one, while 0xFFFE
    // has its own entry. The trailing space of type 328 is part of its name.
    const NameCase cases[] = {
        {0, "Ballast"},
        {1, "Emergency Lighting"},
        {6, "LED"},
        {7, "Relay"},
        {8, "Ballast"},
        {269, "1-10V Converter (Ballast Style) 862"},
        {280, "Ostrel 1x54kq Ballast"},
        {284, "Ostrel 1x80kq Ballast"},
        {296, "Ostrel 2x35kq Ballast"},
        {298, "Blind Controller Channel 889"},
        {300, "Ballast"},
        {311, "Ostrel 1x54 eVor Ballast"},
        {313, "Ostrel 1x49eVor Ballast"},
        {315, "Ostrel 1x24eVor Ballast"},
        {326, "Ostrel 4x14 eVor Ballast"},
        {328, "Relay 878 Channel "},
        {339, "Dimmer 866 Channel"},
        {398, "Dimmer 866 Channel"},
        {351, "Ostrel PF30-R-DA"},
        {381, "Relay Channel 897"},
        {0xFFFE, "Unknown Dali Device"},
        {999, "Ballast"},
    };
    for (const NameCase& c : cases) {
        CpLoadDeviceEng engine(c.id, 3);
        EXPECT_STREQ(engine.GetTypeName(), c.name) << c.id;
        EXPECT_STREQ(engine.GetName(), c.name) << c.id;
    }
    // 1-7, 269, 272-299 but 300, 301-329, 339-348, 351, 353, 354, 357-360,
    // 367-370, 381, 398 and 0xFFFE.
    EXPECT_EQ(LoadTypeNames().size(), 89u);
}

// The minimum is checked against two image bytes, and the list of bytes names just the offsets in
// which a type departs from the common values. Rows that leave out the scene count get 16.
struct DefaultsCase {
    int id;
    int minimum;  // bytes 43 and 53
    int systemFailure;
    int powerOn;
    std::vector<std::pair<int, int>> bytes;
    int sceneCount = 16;
};

TEST(LoadTypeTable, FactoryDefaultsByType) {
    // To read a row: type 278 has 255 in both minimum bytes, 255 as system failure level, 0 as
    // power-on level and byte 14 cleared. Type 0xFFFE offers no scenes, although its sixteen scene
    // bytes hold 255 like the others.
    const DefaultsCase cases[] = {
        {0, 85, 254, 254, {{51, 0}, {14, 0xFF}, {54, 0xFF}}},
        {6, 85, 254, 254, {}},
        {4, 1, 254, 254, {}},
        {272, 1, 254, 254, {}},
        {5, 136, 254, 254, {}},
        {269, 136, 254, 254, {}},
        {276, 136, 254, 254, {}},
        {7, 254, 254, 254, {}},
        {353, 254, 254, 254, {}},
        {274, 1, 254, 254, {{51, 243}}},
        {357, 1, 254, 254, {{51, 243}}},
        {277, 1, 254, 254, {{51, 0}, {54, 4}, {55, 0xFF}}},
        {278, 255, 255, 0, {{14, 0}}},
        {306, 255, 254, 254, {{14, 0}}},
        {279, 1, 254, 254, {{51, 0}, {54, 4}, {55, 0}}},
        {367, 1, 254, 254, {{51, 0}, {54, 4}, {55, 0}}},
        {297, 1, 254, 255, {}},
        {298, 1, 255, 255, {{14, 0}}},
        {299, 1, 254, 254, {{54, 4}, {55, 0}, {56, 0}, {57, 255}}},
        {351, 86, 254, 254, {}},
        {326, 85, 254, 254, {}},
        {398, 1, 254, 254, {}},
        {0xFFFE, 0xFF, 254, 254, {}, 0},
    };
    for (const DefaultsCase& c : cases) {
        SCOPED_TRACE(c.id);
        CpLoadDeviceEng engine(c.id, 3);
        EXPECT_EQ(ImageByte(engine, LoadImage::kMinLevel), c.minimum);
        EXPECT_EQ(ImageByte(engine, LoadImage::kPhysicalMinimum), c.minimum);
        EXPECT_EQ(ImageByte(engine, LoadImage::kSystemFailureLevel), c.systemFailure);
        EXPECT_EQ(ImageByte(engine, LoadImage::kPowerOnLevel), c.powerOn);
        for (const auto& [offset, value] : c.bytes) EXPECT_EQ(ImageByte(engine, offset), value) << offset;
        EXPECT_EQ(engine.GetSceneCount(), c.sceneCount);
        // Common to every type.
        for (int scene = 0; scene < 16; ++scene) EXPECT_EQ(ImageByte(engine, 16 + scene), 255);
        EXPECT_EQ(ImageByte(engine, LoadImage::kMaxLevel), 254);
        EXPECT_EQ(ImageByte(engine, LoadImage::kFadeTime), 0);
        EXPECT_EQ(ImageByte(engine, LoadImage::kFadeRate), 7);
        EXPECT_EQ(engine.GetGroups(), 0);
        EXPECT_EQ(ImageByte(engine, 50), 0);
        EXPECT_EQ(ImageByte(engine, 52), 10);
        EXPECT_EQ(ImageByte(engine, 60), 0);
        EXPECT_EQ(ImageByte(engine, 62), 255);
        EXPECT_EQ(ImageByte(engine, 63), 49);
        EXPECT_EQ(engine.GetActualLevel(), 254);
        EXPECT_EQ(engine.GetModelState().searchAddress, 0xFFFFFFu);
        // Random address FF FF 03 from the base (control gear only).
        if (c.id != 0xFFFE) {
            EXPECT_EQ(ImageByte(engine, LoadImage::kRandomLow), 3);
        }
    }
}

TEST(LoadTypeTable, PhysicalMinimumReportedToTheForm) {
    // Neighbouring ids pin the edges: 325 reports 85 and 326 reports 125, and 341 stays at 85
    // between 340 and 342, which both report 125. A plain range over the ids would get 341 wrong.
    const std::pair<int, int> cases[] = {
        {280, 85},  {296, 85},  {301, 85},  {305, 85},  {311, 85}, {325, 85}, {341, 85},
        {326, 125}, {340, 125}, {342, 125}, {348, 125}, {351, 86}, {6, 85},   {4, 1},
    };
    for (const auto& [id, level] : cases) {
        CpLoadDeviceEng engine(id, 3);
        EXPECT_EQ(engine.GetPhysicalMinimumLevel(), level) << id;
    }
    // For this type the reported value does not come from the image, whereas type 6 reports
    // whatever byte 53 holds. Anything that needs the real reported minimum has to ask the method
    // and not read the byte.
    CpLoadDeviceEng eVor(326, 3);
    EXPECT_EQ(ImageByte(eVor, LoadImage::kPhysicalMinimum), 85) << "the image says 85";
    CpLoadDeviceEng led(6, 3);
    led.SetByte(LoadImage::kPhysicalMinimum, 77, false);
    EXPECT_EQ(led.GetPhysicalMinimumLevel(), 77);
}

TEST(LoadTypeTable, FirmwareRules) {
    struct Case {
        int type;
        int version;
        bool missing;
        bool configurable;
        bool sinkSource;
    };
    // For type 5 the accepted versions run from 0x10059 to 0x100CD. The rows at 0x10058 and
    // 0x100CE lie just outside, and 0x20059 shows that the upper part must match as well. Types
    // 269, 276 and 299 have sink or source output whatever the version.
    const Case cases[] = {
        {5, 0x10059, false, true, true},   {5, 0x100CD, false, true, true},
        {5, 0x10058, false, false, false}, {5, 0x100CE, false, false, false},
        {5, 0x20059, false, false, false}, {6, 0x10059, false, false, false},
        {269, 0, false, false, true},      {276, 0, false, false, true},
        {299, 0, false, false, true},      {5, 0x10059, true, true, true},
    };
    for (const Case& c : cases) {
        CpLoadDeviceEng engine(c.type, 3);
        // A missing device has its version set by a separate call, and the rules must then go by
        // that one.
        if (c.missing) {
            engine.SetMissing(1);
            engine.SetMissingVersion(c.version);
        } else {
            engine.SetFirmwareVersion(c.version);
        }
        EXPECT_EQ(engine.HasConfigurableOutput(), c.configurable) << c.type << " " << c.version;
        EXPECT_EQ(engine.HasOutputSinkSource(), c.sinkSource) << c.type << " " << c.version;
    }

    // The last legacy version is 0x10003 for type 273 and 0x10000 for type 278, one below the
    // first that is not. Version 0 means unknown and must not pass for an older one merely because
    // it is the smaller number.
    FakeMarshaller line;
    CpLoadDeviceEng trev(273, 3);
    line.Attach(&trev);
    trev.SetFirmwareVersion(0x10003);
    EXPECT_FALSE(trev.HasLegacyFirmware()) << "offline";
    line.SetOnline(true);
    EXPECT_TRUE(trev.HasLegacyFirmware());
    trev.SetFirmwareVersion(0x10004);
    EXPECT_FALSE(trev.HasLegacyFirmware());
    trev.SetFirmwareVersion(0);
    EXPECT_FALSE(trev.HasLegacyFirmware()) << "unknown version";
    CpLoadDeviceEng relay(278, 4);
    line.Attach(&relay);
    relay.SetFirmwareVersion(0x10000);
    EXPECT_TRUE(relay.HasLegacyFirmware());
    relay.SetFirmwareVersion(0x10001);
    EXPECT_FALSE(relay.HasLegacyFirmware());

    // The third constructor argument is the DALI version: 0 does not offer the last level at
    // power-on, 1 does.
    EXPECT_FALSE(CpLoadDeviceEng(6, 3, 0).SupportsPowerOnLastLevel());
    EXPECT_TRUE(CpLoadDeviceEng(6, 3, 1).SupportsPowerOnLastLevel());
}

// ---------------------------------------------------------------------------
// Names and observers

TEST(LoadDeviceEng, NameFollowsTheType) {
    // A name equal to the type's own name counts as not chosen by the user, so it changes along
    // with the type. A name that differs, such as the one set further down, survives the change
    // while the type name moves on.
    CpLoadDeviceEng engine(280, 3);
    engine.SetName("Ostrel 1x54kq Ballast");
    engine.SetDeviceType(311);
    EXPECT_STREQ(engine.GetName(), "Ostrel 1x54 eVor Ballast");
    EXPECT_EQ(engine.GetDeviceType(), 311);

    engine.SetName("Hall left");
    engine.SetDeviceType(280);
    EXPECT_STREQ(engine.GetName(), "Hall left");
    EXPECT_STREQ(engine.GetTypeName(), "Ostrel 1x54kq Ballast");
}

// Views keep the engine to drag levels with: the engine tells them when it
// goes (or is disconnected before it goes), so they never reach it again.
TEST(LoadDeviceEng, ObserversHearWhenTheEngineGoesOrIsDisconnected) {
    // Calls the base handler before recording, because the base forgets the engine that its
    // destructor would otherwise try to leave.
    class GoneView : public RecordingView {
    public:
        void OnEngineGone(ILoadEngine* engine) override {
            RecordingView::OnEngineGone(engine);
            gone.push_back(engine);
        }
        std::vector<ILoadEngine*> gone;
    };
    GoneView a;
    GoneView b;
    auto engine = std::make_unique<CpLoadDeviceEng>(6, 3);
    // Kept just to compare addresses after the engine is destroyed; it must not be dereferenced
    // then.
    CpLoadDeviceEng* raw = engine.get();
    engine->AddObserver(&a);
    engine->AddObserver(&b);
    engine->RemoveObserver(&b);
    engine.reset();
    EXPECT_EQ(a.gone, std::vector<ILoadEngine*>{raw});
    EXPECT_TRUE(b.gone.empty()) << "an observer that left hears nothing";

    GoneView c;
    // Declared after its view, so it is destroyed first. Disconnect has already told the view and
    // dropped it, which leaves nobody for the destructor to call.
    CpLoadDeviceEng disconnected(6, 4);
    disconnected.AddObserver(&c);
    EXPECT_TRUE(disconnected.Disconnect());
    EXPECT_EQ(c.gone, std::vector<ILoadEngine*>{&disconnected});
    EXPECT_EQ(disconnected.GetObserverCount(), 0);
}

TEST(LoadDeviceEng, ObserverHearsStatusLevelAndNameBeforeItIsAdded) {
    CpLoadDeviceEng engine(6, 3);
    EXPECT_FALSE(engine.AddObserver(nullptr));
    EXPECT_EQ(engine.GetObserverCount(), 0);

    RecordingView view(&engine);
    EXPECT_TRUE(view.Watch(engine));
    // The count is 0 during all three calls, so the view gets its opening state before it is in
    // the list. A change notification cannot reach it ahead of that state.
    EXPECT_THAT(view.Calls(), ElementsAre("status 3 0", "level 3 254", "name 3 LED"));
    EXPECT_THAT(view.CountsSeen(), ElementsAre(0, 0, 0));
    EXPECT_EQ(engine.GetObserverCount(), 1);

    view.Clear();
    engine.SetName("Desk");
    engine.SetMissing(1);
    engine.SetActualLevel(100);
    // SetMissing brings a second name call with the same name, because the mark for a virtual
    // device travels with the name.
    EXPECT_THAT(view.Calls(), ElementsAre("name 3 Desk", "name 3 Desk virtual", "level 3 100"));
}

TEST(LoadDeviceEng, DetachBlanksTheObserversAndRemoveTakesTheFirst) {
    CpLoadDeviceEng engine(6, 3);
    RecordingView a;
    RecordingView b;
    a.Watch(engine);
    b.Watch(engine);
    // A second registration is kept as a separate entry. Removing the view once leaves two of the
    // three entries, and it goes on being told.
    a.Watch(engine);
    engine.RemoveObserver(&a);
    EXPECT_EQ(engine.GetObserverCount(), 2);
    a.Clear();
    b.Clear();
    engine.SetActualLevel(100);
    EXPECT_EQ(a.Calls().size(), 1u) << "its second entry is still there";
    EXPECT_EQ(b.Calls().size(), 1u);

    // Blanking keeps the slots, so the count stays at 2, and notifications have to step over the
    // empty entries.
    engine.DetachWindow(nullptr);
    EXPECT_EQ(engine.GetObserverCount(), 2) << "entries blanked, not removed";
    a.Clear();
    b.Clear();
    engine.SetActualLevel(120);
    engine.SetName("x");
    EXPECT_TRUE(a.Calls().empty());
    EXPECT_TRUE(b.Calls().empty());
}

// More views than are copied on the stack, and a view that opens another
// one from its callback: every view present when the level changes hears it
// once, the new one from the next change on.
TEST(LoadDeviceEng, EveryViewHearsALevelChangeOnce) {
    class OpeningView : public RecordingView {
    public:
        OpeningView(CpLoadDeviceEng& engine, RecordingView& next) : engine_(engine), next_(next) {}
        void OnLevelChanged(uint16_t channel, int level) override {
            RecordingView::OnLevelChanged(channel, level);
            // The opener hears the next change too, so the flag keeps it from adding the other
            // view a second time, which would double that view's calls.
            if (!opened_) {
                opened_ = true;
                engine_.AddObserver(&next_);
            }
        }

    private:
        CpLoadDeviceEng& engine_;
        RecordingView& next_;
        bool opened_ = false;
    };

    // With the opener there are 2, 9, 10 and 21 views registered, so a short list and lists too
    // long for the stack copy are both walked while one is being added.
    for (const int count : {1, 8, 9, 20}) {
        CpLoadDeviceEng engine(6, 3);
        std::vector<std::unique_ptr<RecordingView>> views;
        for (int i = 0; i < count; ++i) {
            views.push_back(std::make_unique<RecordingView>());
            engine.AddObserver(views.back().get());
        }
        RecordingView late;
        OpeningView opener(engine, late);
        engine.AddObserver(&opener);
        for (auto& view : views) view->Clear();
        opener.Clear();

        // 0xFF addresses all gear, so the engine follows the frame without being its target alone.
        // The 256 passed as the answer lies outside the answer byte.
        engine.OnBusFrame(0, 16, 0xFF05, 256, false, false);  // RECALL MAX LEVEL
        for (auto& view : views) EXPECT_THAT(view->Calls(), ElementsAre("level 3 254")) << count;
        EXPECT_THAT(opener.Calls(), ElementsAre("level 3 254"));
        // Being added has already given the new view its status, level and name calls. They are
        // cleared so that the next check counts the change alone.
        late.Clear();
        engine.OnBusFrame(0, 16, 0x0664, 256, false, false);  // DAPC 100 to address 3
        EXPECT_THAT(late.Calls(), ElementsAre("level 3 100")) << count;
        EXPECT_EQ(views.front()->Calls().size(), 2u);

        // The views are declared after the engine and are therefore destroyed before it. They were
        // added without Watch, so unless they are removed here the engine's destructor would call
        // views that no longer exist.
        for (auto& view : views) engine.RemoveObserver(view.get());
        engine.RemoveObserver(&opener);
        engine.RemoveObserver(&late);
        EXPECT_EQ(engine.GetObserverCount(), 0);
        engine.OnBusFrame(0, 16, 0xFF00, 256, false, false);  // OFF: nobody left to tell
        EXPECT_EQ(views.front()->Calls().size(), 2u);
        EXPECT_EQ(engine.GetActualLevel(), 0);
    }
}

TEST(LoadDeviceEng, DisconnectOnce) {
    FakeMarshaller line;
    CpLoadDeviceEng engine(6, 3);
    line.Attach(&engine);
    RecordingView view;
    view.Watch(engine);
    // Disconnecting clears the owner and the observer list in one go and tells the view, whose own
    // destructor then has no engine left to leave. The second call finds nothing to do and says so
    // by returning false.
    EXPECT_TRUE(engine.Disconnect());
    EXPECT_EQ(engine.GetSystem(), nullptr);
    EXPECT_EQ(engine.GetObserverCount(), 0);
    EXPECT_TRUE(engine.IsDisconnected());
    EXPECT_FALSE(engine.Disconnect());
}

// With a level of 120, a minimum of 150 raises it to 150, and a maximum of 140 then lowers it to
// 140. Level 0 means off and stays 0 even under a minimum of 100, since clamping it would switch
// the lamp on.
TEST(LoadDeviceEng, ClampActualLevelLeavesOffAlone) {
    CpLoadDeviceEng engine(6, 3);
    engine.SetActualLevel(120);
    engine.SetByte(LoadImage::kMinLevel, 150, false);
    engine.ClampActualLevel();
    EXPECT_EQ(engine.GetActualLevel(), 150);
    engine.SetByte(LoadImage::kMaxLevel, 140, false);
    engine.SetByte(LoadImage::kMinLevel, 85, false);
    engine.ClampActualLevel();
    EXPECT_EQ(engine.GetActualLevel(), 140);
    engine.SetActualLevel(0);
    engine.SetByte(LoadImage::kMinLevel, 100, false);
    engine.ClampActualLevel();
    EXPECT_EQ(engine.GetActualLevel(), 0);
}

// ---------------------------------------------------------------------------
// Scenes and groups (offline line)

class LoadEngineOffline : public ::testing::Test {
protected:
    // The line is left offline. Frames the engine sends are still recorded in its rows, so the
    // tests can check them without any gear.
    void SetUp() override { line.Attach(&engine); }

    FakeMarshaller line;
    CpLoadDeviceEng engine{6, 3};
};

TEST_F(LoadEngineOffline, GroupMask) {
    engine.SetByte(LoadImage::kGroupsLow, 0x05, false);
    engine.SetByte(LoadImage::kGroupsHigh, 0x80, false);
    // The high byte supplies groups 8 to 15: 0x80 << 8 | 0x05 is 0x8005, that is groups 0, 2 and
    // 15.
    EXPECT_EQ(engine.GetGroups(), 0x8005);
}

TEST_F(LoadEngineOffline, DefaultScenesAreStoredInTheGear) {
    // Each scene takes two frames, the level into the data transfer register and then command 64
    // plus the scene number. Four scenes make eight rows and raise four events, one for each
    // store. Scene 4 keeps 255, which stands for no level.
    engine.SetDefaultScenes();
    EXPECT_EQ(engine.GetSceneLevel(0), 254);
    EXPECT_EQ(engine.GetSceneLevel(1), 243);
    EXPECT_EQ(engine.GetSceneLevel(2), 229);
    EXPECT_EQ(engine.GetSceneLevel(3), 203);
    EXPECT_EQ(engine.GetSceneLevel(4), 255);
    EXPECT_THAT(line.Rows(),
                ElementsAre(Row16(kDtr, 254), Row16(kCmd, 64), Row16(kDtr, 243), Row16(kCmd, 65),
                            Row16(kDtr, 229), Row16(kCmd, 66), Row16(kDtr, 203), Row16(kCmd, 67)));
    EXPECT_EQ(line.Events(), Events({2, 2, 2, 2}));
}

TEST_F(LoadEngineOffline, SceneCommands) {
    engine.SetByte(LoadImage::kScene0 + 2, 180, false);
    engine.GoToScene(2);
    EXPECT_EQ(engine.GetActualLevel(), 180);
    engine.SetActualLevel(120);
    // Stores the level the engine knows, 120, by sending it as a value rather than asking the gear
    // to store its own. Hence two frames, against one for a recall (16 plus the scene) or a
    // removal (80 plus the scene).
    engine.StoreLevelAsScene(5);
    EXPECT_EQ(engine.GetSceneLevel(5), 120);
    engine.RemoveFromScene(2);
    EXPECT_EQ(engine.GetSceneLevel(2), 255);
    EXPECT_THAT(line.Rows(),
                ElementsAre(Row16(kCmd, 16 + 2), Row16(kDtr, 120), Row16(kCmd, 64 + 5), Row16(kCmd, 80 + 2)));
}

TEST_F(LoadEngineOffline, SceneNumbersOutsideTheRangeAreRefused) {
    const auto before = ConfigBytes(engine);
    // The commands are a base plus the scene number, so 16 would run into the next block: 16 + 16
    // is 32, 64 + 16 is 80 and 80 + 16 is 96. The range check has to come before a frame is built.
    for (int scene : {16, -1, 255}) {
        engine.GoToScene(scene);
        engine.RemoveFromScene(scene);
        engine.StoreLevelAsScene(scene);
        engine.SetSceneLevel(scene, 100);
        EXPECT_EQ(engine.GetSceneLevel(scene), 255);
    }
    EXPECT_TRUE(line.Rows().empty()) << "scene 16 would be RESET, REMOVE FROM SCENE 0, ADD TO GROUP 0";
    EXPECT_TRUE(line.Events().empty());
    EXPECT_EQ(ConfigBytes(engine), before);
}

TEST_F(LoadEngineOffline, UnknownDeviceHasNoScenes) {
    CpLoadDeviceEng unknown(0xFFFE, 4);
    // The byte holds a level, yet 255 comes back, because the range is checked against a scene
    // count of 0 before the image is read.
    unknown.SetByte(LoadImage::kScene0, 100, false);
    EXPECT_EQ(unknown.GetSceneCount(), 0);
    EXPECT_EQ(unknown.GetSceneLevel(0), 255);
}

TEST_F(LoadEngineOffline, AbortedSceneStoreRaisesEvent8) {
    // Aborting at frame 0 stops the register load itself. The store's own event 2 is raised before
    // the 8, so a listener must not take the 2 as proof that the scene reached the gear.
    line.AbortAtFrame(0);
    engine.SetSceneLevel(4, 99);
    EXPECT_EQ(line.Events(), Events({2, 8}));
}

TEST_F(LoadEngineOffline, AbortedSceneRecallRaisesEvent8) {
    engine.SetByte(LoadImage::kScene0 + 1, 10, false);
    line.AbortAtFrame(0);
    engine.GoToScene(1);
    // A recall raises no event of its own, so the abort stands alone. The level stays at 254 and
    // does not move to the scene's 10, as the recall was never sent.
    EXPECT_EQ(line.Events(), Events({8}));
    EXPECT_EQ(engine.GetActualLevel(), 254);
}

TEST_F(LoadEngineOffline, SetGroupsProgramsTheDifference) {
    engine.SetByte(LoadImage::kGroupsLow, 0x01, false);
    // Going from 0x0001 to 0x8002 changes bits 0, 1 and 15. Command 112 plus the number leaves a
    // group and 96 plus the number joins one, so three frames are enough, with one event for the
    // whole change.
    engine.SetGroups(0x8002);
    EXPECT_THAT(line.Rows(), ElementsAre(Row16(kCmd, 112 + 0), Row16(kCmd, 96 + 1), Row16(kCmd, 96 + 15)));
    EXPECT_EQ(engine.GetGroups(), 0x8002);
    EXPECT_EQ(line.Events(), Events({3}));

    line.ClearRows();
    line.ClearEvents();
    // The first change used frames 0 to 2, so frame 3 removes group 1 and frame 4 is the one that
    // fails. The image keeps both groups although one removal had already been sent; it changes
    // only after the last frame.
    line.AbortAtFrame(4);  // frames are counted from the first: REMOVE FROM GROUP 15
    engine.SetGroups(0x0000);
    EXPECT_EQ(engine.GetGroups(), 0x8002) << "unchanged after an abort";
    EXPECT_EQ(line.Events(), Events({8, 3}));
}

// ---------------------------------------------------------------------------
// Configuration read

TEST(LoadDeviceEngRead, ConfigAnswersMapOntoTheImage) {
    CpLoadDeviceEng engine(6, 3);
    auto answers = ConfigAnswers({{144, 0x05},
                                  {151, 1},
                                  {152, 33},
                                  {154, 86},
                                  {155, 255},
                                  {160, 200},
                                  {161, 250},
                                  {162, 90},
                                  {163, 150},
                                  {164, 240},
                                  {165, 0x57},
                                  {192, 0x05},
                                  {193, 0x80},
                                  {194, 0x12},
                                  {195, 0x34},
                                  {196, 0x56}});
    // Queries 176 to 191 ask for the sixteen scene levels, so they take indexes 32 to 47 of an
    // array that starts at query 144.
    for (int n = 0; n < 16; ++n) answers[176 - 144 + n] = static_cast<uint8_t>(10 * n);
    engine.ApplyConfigAnswers(answers.data());

    EXPECT_EQ(engine.GetStatus(), 0x05);
    EXPECT_EQ(engine.GetDaliVersion(), 1);
    EXPECT_EQ(engine.GetModelState().dtr, 33);
    EXPECT_EQ(ImageByte(engine, LoadImage::kPhysicalMinimum), 86);
    EXPECT_TRUE(engine.GetPowerFailure());
    EXPECT_EQ(engine.GetActualLevel(), 200);
    EXPECT_EQ(ImageByte(engine, LoadImage::kMaxLevel), 250);
    EXPECT_EQ(ImageByte(engine, LoadImage::kMinLevel), 90);
    EXPECT_EQ(ImageByte(engine, LoadImage::kPowerOnLevel), 150);
    EXPECT_EQ(ImageByte(engine, LoadImage::kSystemFailureLevel), 240);
    // Query 165 returns both fade values in one byte: 0x57 has the time 5 in the upper half and
    // the rate 7 in the lower.
    EXPECT_EQ(ImageByte(engine, LoadImage::kFadeTime), 5);
    EXPECT_EQ(ImageByte(engine, LoadImage::kFadeRate), 7);
    for (int n = 0; n < 16; ++n) EXPECT_EQ(engine.GetSceneLevel(n), 10 * n);
    EXPECT_EQ(engine.GetGroups(), 0x8005);
    EXPECT_EQ(ImageByte(engine, LoadImage::kRandomHigh), 0x12);
    EXPECT_EQ(ImageByte(engine, LoadImage::kRandomMiddle), 0x34);
    EXPECT_EQ(ImageByte(engine, LoadImage::kRandomLow), 0x56);

    answers[155 - 144] = 0;
    // The second pass shows that an answer of 0 clears the power failure, while 255 for the level
    // is no level at all and must leave the earlier 200 in place.
    answers[160 - 144] = 255;  // MASK: the level is not known
    engine.ApplyConfigAnswers(answers.data());
    EXPECT_FALSE(engine.GetPowerFailure());
    EXPECT_EQ(engine.GetActualLevel(), 200);
}

class LoadEngineOnline : public ::testing::Test {
protected:
    // The line is online but has no gear on it until a test calls AnsweringGear, so by default
    // every query goes unanswered.
    void SetUp() override {
        line.SetOnline(true);
        line.Attach(&engine);
    }
    // Gear of the engine's type and address answering on the line.
    CpLoadDeviceEng& AnsweringGear() {
        // The answering engine is reached through the line device alone and is not attached to the
        // marshaller. It therefore shares no image with the engine under test, though both have
        // the same type and address.
        line.AddBusDevice(&onLine);
        return answering;
    }

    FakeMarshaller line;
    CpLoadDeviceEng engine{6, 3};
    CpLoadDeviceEng answering{6, 3};
    GearOnLine onLine{answering};
};

TEST_F(LoadEngineOnline, StandardGearIsReadByItsQueries) {
    CpLoadDeviceEng& gear = AnsweringGear();
    gear.SetByte(LoadImage::kMaxLevel, 230, false);
    gear.SetByte(LoadImage::kFadeTime, 3, false);
    gear.SetByte(LoadImage::kScene0 + 9, 42, false);
    gear.SetByte(LoadImage::kGroupsHigh, 0x10, false);
    gear.SetActualLevel(120);

    // Emulation is switched on beforehand so that the check below can tell whether a successful
    // read clears it.
    engine.SetReplyEmulation(true);
    EXPECT_EQ(engine.ReadE2(0, -1), 0);
    EXPECT_FALSE(engine.IsReplyEmulated());
    EXPECT_EQ(ConfigBytes(engine), ConfigBytes(gear));
    EXPECT_EQ(engine.GetActualLevel(), 120);
    EXPECT_FALSE(engine.ConfigDiffers()) << "the device copy holds what was read";
    const auto rows = line.Rows();
    ASSERT_EQ(rows.size(), 40u) << "39 queries and the level query of the status update";
    // The third value of a row is the answer. 0x04 is the lamp-on bit of the status, as the gear
    // stands at level 120.
    EXPECT_EQ(rows.front(), Row16(kCmd, 144, 0x04));
    EXPECT_EQ(rows.back(), Row16(kCmd, 160, 120));
}

// Gear that answers nothing: emulated, and marked not read (its image holds
// the program's defaults), which ReadE2's result reports.
TEST_F(LoadEngineOnline, SilentGearIsEmulated) {
    const auto before = ConfigBytes(engine);
    EXPECT_EQ(engine.ReadE2(0, -1), CpDaliDeviceEngine::kReadIncomplete);
    EXPECT_TRUE(engine.IsReplyEmulated());
    EXPECT_TRUE(engine.IsNotRead());
    EXPECT_EQ(ConfigBytes(engine), before);
    EXPECT_EQ(line.Rows().front(), Row16(kCmd, 144, kNone));
}

TEST_F(LoadEngineOnline, AbortedReadThrows) {
    line.AbortAtFrame(0);
    // A read passes the abort on as an exception, unlike the status query, the write and the scene
    // commands, which turn it into event 8. Callers of ReadE2 need a handler.
    EXPECT_THROW(engine.ReadE2(0, -1), TransactionAborted);
}

TEST(LoadDeviceEngRead, MakersGearReadsAFixedLengthOfMemory) {
    for (bool curve : {false, true}) {
        // This setting is shared by the whole process and not held by the engine, so it is put
        // back to false at the end for the tests that follow.
        SetReadCurveRequested(curve);
        FakeMarshaller line;
        line.SetOnline(true);
        // The gear's memory holds its address at each address, and its short
        // address 3 at 15.
        int pointer = 0;
        // The pointer is loaded by the data transfer register frame and moves on by one with each
        // 17-bit query, so one load is enough for a whole run of bytes. Returning the address as
        // the content makes a shifted read show up at once.
        ScriptedBusDevice device([&pointer](uint8_t bits, uint32_t frame) -> uint16_t {
            if (bits == 16 && (frame >> 8) == kDtr) pointer = frame & 0xFF;
            if (bits == 17 && frame == MakeFrame(kCmd, 154)) {
                const int address = pointer++;
                return address == 15 ? 3 : address;
            }
            if (bits == 16 && frame == MakeFrame(kCmd, 144)) return 0x04;
            if (bits == 16 && frame == MakeFrame(kCmd, 160)) return 99;
            return kNone;
        });
        line.AddBusDevice(&device);
        CpLoadDeviceEng engine(280, 3);
        line.Attach(&engine);
        // The requested count of 5 is not what is read. From byte 11, 57 bytes end at 67, and the
        // longer read takes 117 bytes, because 11 + 117 is 128, the size of the image.
        engine.ReadE2(11, 5);
        const auto rows = line.Rows();
        EXPECT_EQ(CountRows(rows, [](const FrameRow& r) { return r.bits == 17 && r.data == 154; }),
                  curve ? 117 : 57)
            << "from byte 11, cut to the 128-byte image";
        EXPECT_EQ(rows.front(), Row16(kDtr, 11));
        EXPECT_THAT(std::vector<FrameRow>(rows.end() - 2, rows.end()),
                    ElementsAre(Row16(kCmd, 144, 0x04), Row16(kCmd, 160, 99)));
        EXPECT_EQ(engine.GetStatus(), 0x04);
        EXPECT_EQ(engine.GetActualLevel(), 99);
        EXPECT_EQ(ImageByte(engine, 67), 67);
        EXPECT_EQ(ImageByte(engine, 68), curve ? 68 : 255) << "past the 57 bytes";
    }
    SetReadCurveRequested(false);
}

TEST(LoadDeviceEngRead, BlindChannelReadsItsTwoMemoryBytes) {
    FakeMarshaller line;
    line.SetOnline(true);
    ScriptedBusDevice device([](uint8_t bits, uint32_t frame) -> uint16_t {
        if (bits == 16 && frame == MakeFrame(kCmd, 144)) return 0x04;
        if (bits == 16 && frame == MakeFrame(kCmd, 196)) return 0x23;  // random address low
        if (bits == 17 && frame == MakeFrame(kCmd, 154)) return 0x66;
        return 0;
    });
    line.AddBusDevice(&device);
    CpLoadDeviceEng engine(298, 3);
    ASSERT_TRUE(engine.Resize(255));
    line.Attach(&engine);
    engine.ReadE2(0, -1);
    const auto rows = line.Rows();
    // b = low nibble of byte 36, the random address low byte read.
    EXPECT_EQ(CountRows(rows, [](const FrameRow& r) { return r == Row16(kDtr, 176 + 3); }), 1);
    EXPECT_EQ(CountRows(rows, [](const FrameRow& r) { return r == Row16(kDtr, 192 + 3); }), 1);
    EXPECT_EQ(ImageByte(engine, LoadImage::kBlindByteA), 0x66);
    EXPECT_EQ(ImageByte(engine, LoadImage::kBlindByteB), 0x66);
}

TEST(LoadDeviceEngRead, ConfigurableOutputIsQueried) {
    // 0x10059 is the first version with the configurable output and 0x10058 the last without.
    // Older gear must not be sent query 227, and its image byte stays 0.
    for (int version : {0x10059, 0x10058}) {
        FakeMarshaller line;
        line.SetOnline(true);
        ScriptedBusDevice device([](uint8_t, uint32_t frame) -> uint16_t {
            if (frame == MakeFrame(kCmd, 144)) return 0x04;
            if (frame == MakeFrame(kCmd, 227)) return 0x13;
            return 0;
        });
        line.AddBusDevice(&device);
        CpLoadDeviceEng engine(5, 3);
        engine.SetFirmwareVersion(version);
        line.Attach(&engine);
        engine.ReadE2(0, -1);
        const bool queried = version == 0x10059;
        EXPECT_EQ(CountRows(line.Rows(), [](const FrameRow& r) { return r.data == 227; }), queried ? 1 : 0);
        EXPECT_EQ(ImageByte(engine, LoadImage::kOutputConfig), queried ? 0x13 : 0);
    }
}

// ---------------------------------------------------------------------------
// Configuration write

TEST_F(LoadEngineOffline, UnchangedImageSendsNothingUnlessForced) {
    // Makes the device copy equal to the image, so the write finds no difference. Event 5 is still
    // raised, as it reports a finished write and not that frames were sent.
    engine.CommitImage();
    EXPECT_EQ(engine.WriteE2(0, 128), CpLoadDeviceEng::kWriteDone);
    EXPECT_TRUE(line.Rows().empty());
    EXPECT_EQ(line.Events(), Events({5}));

    line.ClearEvents();
    EXPECT_EQ(engine.WriteE2(0, 128, true), CpLoadDeviceEng::kWriteDone);
    const auto rows = line.Rows();
    ASSERT_EQ(rows.size(), 64u) << "8 level pairs, 16 scene pairs, 16 group commands";
    EXPECT_THAT(std::vector<FrameRow>(rows.begin(), rows.begin() + 4),
                ElementsAre(Row16(kDtr, 254), Row16(kCmd, 42), Row16(kDtr, 85), Row16(kCmd, 43)));
    // The image has no groups set, so a forced write ends with sixteen removals. Sending them
    // takes the gear out of groups the image does not know about.
    EXPECT_EQ(rows.back(), Row16(kCmd, 112 + 15));
    EXPECT_EQ(line.Events(), Events({5}));
}

TEST_F(LoadEngineOffline, RangeBeyondTheImageIsRefused) {
    // 120 + 10 is 130, past the 128-byte image. A negative start and a count of 0 are refused in
    // the same way, and a refusal raises no event, unlike a write that merely finds nothing to do.
    EXPECT_EQ(engine.WriteE2(120, 10, true), CpLoadDeviceEng::kWriteRefused);
    EXPECT_EQ(engine.WriteE2(-1, 10, true), CpLoadDeviceEng::kWriteRefused);
    EXPECT_EQ(engine.WriteE2(0, 0, true), CpLoadDeviceEng::kWriteRefused);
    EXPECT_TRUE(line.Rows().empty());
    EXPECT_TRUE(line.Events().empty());
}

TEST_F(LoadEngineOffline, AbortedWriteKeepsTheDeviceCopy) {
    engine.CommitImage();
    engine.SetByte(LoadImage::kFadeTime, 6, false);
    engine.SetByte(LoadImage::kScene0 + 1, 100, false);
    line.AbortAtFrame(10);
    // Frames had already gone out when the write stopped, yet the device copy takes over none of
    // the new values. Keeping it unchanged is what makes the next write find the difference.
    EXPECT_EQ(engine.WriteE2(0, 128), CpLoadDeviceEng::kWriteAborted);
    EXPECT_EQ(line.Events(), Events({8}));
    EXPECT_EQ(DeviceByte(engine, LoadImage::kFadeTime), 0);
    EXPECT_EQ(DeviceByte(engine, LoadImage::kScene0 + 1), 255);
    EXPECT_TRUE(engine.ConfigDiffers());

    // What was not written goes out with the next write.
    line.ClearRows();
    line.ClearEvents();
    EXPECT_EQ(engine.WriteE2(0, 128), CpLoadDeviceEng::kWriteDone);
    // Two differing bytes are enough to send the full 64 frames without forcing, so whatever the
    // aborted write left undone in the gear is covered too.
    EXPECT_EQ(line.Rows().size(), 64u);
    EXPECT_EQ(line.Events(), Events({5}));
    EXPECT_EQ(DeviceByte(engine, LoadImage::kFadeTime), 6);
    EXPECT_FALSE(engine.ConfigDiffers());
}

TEST_F(LoadEngineOffline, NoOwnerWritesNothing) {
    line.Detach(&engine);
    // Without an owner there is no line to send on, and the result is the same as for a finished
    // write. kWriteDone alone does not show that frames went out.
    EXPECT_EQ(engine.WriteE2(0, 128, true), CpLoadDeviceEng::kWriteDone);
    EXPECT_TRUE(line.Rows().empty());
}

TEST(LoadDeviceEngWrite, PowerOnLevelStores) {
    struct Case {
        const char* name;
        int type;
        int firmware;
        uint8_t daliVersion;
        uint8_t powerOn;
        bool versionQuery;  // the write starts with the 17-bit version query
        int store16;        // STORE DTR AS POWER ON LEVEL as 16-bit frames
        int store17;        // and as the maker's 17-bit frame
    };
    // A plain level is stored with a standard 16-bit frame and no query. 0 goes out as the maker's
    // 17-bit frame, and 255 as the standard one for DALI version 1 or a relay. Legacy firmware
    // gets neither the query nor a store for these two values.
    const Case cases[] = {
        {"PlainLevel", 6, 0, 0, 128, false, 1, 0},
        {"Zero17Bit", 6, 0, 0, 0, true, 0, 1},
        {"255Standard", 6, 0, 1, 255, true, 1, 0},
        {"RelayStandard", 7, 0, 0, 255, true, 1, 0},
        {"LegacySkips", 273, 0x10003, 0, 0, false, 0, 0},
        {"NotLegacy", 273, 0x10004, 0, 0, true, 0, 1},
        {"LegacyRelaySkips", 278, 0x10000, 0, 255, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMarshaller line;
        line.SetOnline(true);
        CpLoadDeviceEng engine(c.type, 3, c.daliVersion);
        engine.SetFirmwareVersion(c.firmware);
        line.Attach(&engine);
        // The gear answer the write's check with what the engine's model took from the frames.
        ScriptedBusDevice gear([&engine](uint8_t bits, uint32_t frame) -> uint16_t {
            // The 17-bit version query stays unanswered here, and the power-on stores are expected
            // all the same. Standard frames are answered from the engine's own model.
            return bits == 16 ? engine.ReceiveFrame(BusRelation::Other, 16, frame, false, false)
                              : kAnswerNoReply;
        });
        line.AddBusDevice(&gear);
        engine.SetByte(LoadImage::kPowerOnLevel, c.powerOn, false);
        EXPECT_EQ(engine.WriteE2(0, 128, true), CpLoadDeviceEng::kWriteDone);
        const auto rows = line.Rows();
        EXPECT_EQ(rows.front() == Row17(kCmd, 229), c.versionQuery);
        // Both kinds of store use command 45, so only the width of the frame tells them apart.
        EXPECT_EQ(CountRows(rows, [](const FrameRow& r) { return r == Row16(kCmd, 45); }), c.store16);
        EXPECT_EQ(CountRows(rows, [](const FrameRow& r) { return r == Row17(kCmd, 45); }), c.store17);
    }
}

TEST(LoadDeviceEngWrite, ConfigurableOutputIsStoredThroughTheDtr) {
    FakeMarshaller line;
    CpLoadDeviceEng engine(5, 3);
    engine.SetFirmwareVersion(0x10059);
    line.Attach(&engine);
    engine.CommitImage();
    engine.SetByte(LoadImage::kOutputConfig, 0x25, false);
    EXPECT_EQ(engine.WriteE2(0, 128), CpLoadDeviceEng::kWriteDone);
    // Only the lower half of 0x25 is sent, while the image and the device copy keep the whole
    // byte. The other configuration bytes are unchanged, so these two frames are the entire write.
    EXPECT_THAT(line.Rows(), ElementsAre(Row16(kDtr, 0x05), Row16(kCmd, 224)));
    EXPECT_EQ(DeviceByte(engine, LoadImage::kOutputConfig), 0x25);
}

// ---------------------------------------------------------------------------
// Status

TEST(LoadDeviceEngStatus, StatusQueryAndLevel) {
    // A lost answer is asked again (three times in all); gear still silent
    // keeps the level last known, and is no lamp failure.
    struct Case {
        const char* name;
        int type;
        uint8_t outputByte;
        uint16_t statusAnswer;
        uint16_t levelAnswer;
        uint16_t controlGearAnswer;
        // The number of times query 144 is sent: 1 when it is answered, 3 when it is not, and 0
        // for the converter, whose status is not asked for. An expected status of 256 means not
        // known.
        int statusQueries;
        int levelQueries;
        int status;
        int level;
    };
    // With the output byte at 0x01, status 0x00 settles that the lamp is off, so the level becomes
    // 0 without a query; with 0x00 the level is asked for anyway. A collision is retried like
    // silence, but 255 is a real answer and is accepted at once.
    const Case cases[] = {
        {"LampOn", 6, 0x01, 0x04, 120, 255, 1, 1, 0x04, 120},
        {"LampOffOutputSet", 6, 0x01, 0x00, 120, 255, 1, 0, 0x00, 0},
        {"OutputClearAlwaysAsks", 6, 0x00, 0x00, 77, 255, 1, 1, 0x00, 77},
        {"NoLevelAnswerKeepsTheLevel", 6, 0x01, 0x04, kNone, 255, 1, 3, 0x04, 254},
        {"CollisionKeepsTheLevel", 6, 0x01, 0x04, kCollision, 255, 1, 3, 0x04, 254},
        {"MaskKeepsTheLevel", 6, 0x01, 0x04, 255, 255, 1, 1, 0x04, 254},
        // Gear that keeps silent on QUERY STATUS yet answers QUERY CONTROL GEAR: status 0 only
        // when its level is 0; lit, its status answers were lost; with no level either, its
        // status is not known.
        {"SilentStatusOfAnOffGearIsZero", 6, 0x01, kNone, 0, 255, 3, 1, 0x00, 0},
        {"SilentStatusOfALitGearIsLampOn", 6, 0x00, kNone, 77, 255, 3, 2, 0x04, 77},
        {"SilentStatusAndLevelIsNotKnown", 6, 0x01, kNone, kNone, 255, 3, 3, 256, 254},
        {"SilentGearIsNotAnswering", 6, 0x00, kNone, 77, kNone, 3, 0, 256, 254},
        {"ConverterWithoutOutput", 269, 0x00, 0x06, 50, 255, 0, 1, 0x04, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMarshaller bus;
        bus.SetOnline(true);
        ScriptedBusDevice device([&c](uint8_t, uint32_t frame) -> uint16_t {
            if (frame == MakeFrame(kCmd, 144)) return c.statusAnswer;
            // Query 145 asks whether gear is present. Its answer separates gear that keeps silent
            // about its status from gear that is not there.
            if (frame == MakeFrame(kCmd, 145)) return c.controlGearAnswer;
            if (frame == MakeFrame(kCmd, 160)) return c.levelAnswer;
            return kNone;
        });
        bus.AddBusDevice(&device);
        CpLoadDeviceEng gear(c.type, 3);
        bus.Attach(&gear);
        gear.SetByte(LoadImage::kOutputConfig, c.outputByte, false);
        if (c.statusQueries == 0) {
            // The converter keeps its last status, less the lamp failure bit.
            std::array<uint8_t, 128> answers{};
            answers[0] = static_cast<uint8_t>(c.statusAnswer);
            // 255 leaves the level at its initial 254, so the 50 expected later can come only from
            // the level query. The stored status 0x06 loses bit 1 and becomes 0x04.
            answers[160 - 144] = 255;
            gear.ApplyConfigAnswers(answers.data());
        }
        RecordingView view;
        view.Watch(gear);
        // Drops the calls made on registering, which would otherwise be mistaken for the outcome
        // of the query.
        view.Clear();
        gear.QueryStatus();
        const auto rows = bus.Rows();
        EXPECT_EQ(CountRows(rows, [](const FrameRow& r) { return r.data == 144; }), c.statusQueries);
        EXPECT_EQ(CountRows(rows, [](const FrameRow& r) { return r.data == 160; }), c.levelQueries);
        EXPECT_EQ(gear.GetStatus(), c.status);
        EXPECT_EQ(gear.GetActualLevel(), c.level);
        // The view is told the status first and then the level, once each, even when retries were
        // needed or the level did not change.
        EXPECT_THAT(view.Calls(), ElementsAre("status 3 " + std::to_string(c.status),
                                              "level 3 " + std::to_string(c.level)));
    }
}

TEST_F(LoadEngineOnline, AbortedStatusQueryRaisesEvent8) {
    line.AbortAtFrame(0);
    engine.QueryStatus();
    EXPECT_EQ(line.Events(), Events({8}));
}

TEST_F(LoadEngineOffline, StatusIsNotQueriedOffline) {
    engine.QueryStatus();
    // A status handed in from outside is stored while offline, but it does not lead to a level
    // query.
    engine.UpdateStatus(0x04, true);
    EXPECT_TRUE(line.Rows().empty());
    EXPECT_EQ(engine.GetStatus(), 0x04);
}

// ---------------------------------------------------------------------------
// Level drag

TEST_F(LoadEngineOffline, DragSetsFadeTimeZeroAndBack) {
    engine.SetByte(LoadImage::kFadeTime, 5, false);
    RecordingView view;
    // While dragging, the fade time is 0 so that the gear follows each level at once rather than
    // fading towards it. The old value 5 is kept aside for the end of the drag, and offline the
    // change stays in the image.
    EXPECT_TRUE(engine.BeginLevelDrag(&view));
    EXPECT_EQ(ImageByte(engine, LoadImage::kFadeTime), 0);
    EXPECT_EQ(engine.GetKeptFadeTime(), 5);
    EXPECT_EQ(view.dragFetches.load(), 1) << "a first fetch clears the view's pending flag";
    EXPECT_TRUE(engine.EndLevelDrag(&view));
    EXPECT_EQ(ImageByte(engine, LoadImage::kFadeTime), 5);
    EXPECT_TRUE(line.Rows().empty());
}

TEST_F(LoadEngineOnline, DragWithoutFadeTimeSendsNoFadeFrames) {
    RecordingView view;
    // The fade time is already 0 by default, so there is nothing to clear and nothing to restore,
    // and no frames are spent on it even online.
    EXPECT_TRUE(engine.BeginLevelDrag(&view));
    EXPECT_TRUE(engine.EndLevelDrag(&view));
    EXPECT_TRUE(line.Rows().empty());
}

TEST_F(LoadEngineOnline, FadeTimeIsRestoredAfterADrag) {
    CpLoadDeviceEng& gear = AnsweringGear();
    gear.SetByte(LoadImage::kFadeTime, 5, false);
    // The gear and the engine are both given 5, and the image is committed, so any difference
    // found at the end would come from the drag.
    engine.SetByte(LoadImage::kFadeTime, 5, true);
    engine.CommitImage();

    RecordingView view;
    view.Watch(engine);
    EXPECT_TRUE(engine.BeginLevelDrag(&view));
    EXPECT_EQ(ImageByte(gear, LoadImage::kFadeTime), 0);
    view.dragLevel = 180;
    EXPECT_TRUE(engine.SendLevelFrom(&view));
    EXPECT_EQ(gear.GetActualLevel(), 180);
    EXPECT_EQ(engine.GetActualLevel(), 180) << "the engine's own model follows its level frame";
    EXPECT_TRUE(engine.EndLevelDrag(&view));

    // Five frames for the whole drag: 0 stored as fade time, the level, then 5 stored again. The
    // two fade stores must enclose the level, or the gear would fade to 180.
    EXPECT_THAT(line.Rows(), ElementsAre(Row16(kDtr, 0), Row16(kCmd, 46), Row16(kDapc, 180), Row16(kDtr, 5),
                                         Row16(kCmd, 46)));
    EXPECT_EQ(ImageByte(gear, LoadImage::kFadeTime), 5);
    EXPECT_EQ(ImageByte(engine, LoadImage::kFadeTime), 5);
    EXPECT_EQ(DeviceByte(engine, LoadImage::kFadeTime), 5);
    EXPECT_FALSE(engine.ConfigDiffers());
}

TEST_F(LoadEngineOnline, AbortedFadeTimeRaisesEvent8) {
    line.AbortAtFrame(0);
    // The failure comes back as false, and the image keeps its 0 instead of claiming a fade time
    // the gear never received.
    EXPECT_FALSE(engine.SetFadeTime(3));
    EXPECT_EQ(line.Events(), Events({8}));
    EXPECT_EQ(ImageByte(engine, LoadImage::kFadeTime), 0);
}

class LoadEngineManual : public ::testing::Test {
protected:
    void SetUp() override { line.Attach(&engine); }

    // In manual mode requests wait until the test serves them, so the tests can look at the queue
    // between two moves.
    FakeMarshaller line{FakeMarshaller::Mode::Manual};
    CpLoadDeviceEng engine{6, 3};
    RecordingView view;
};

TEST_F(LoadEngineManual, OneLevelRequestServesEveryMove) {
    view.Watch(engine);
    view.Clear();
    for (int level : {100, 120, 140}) {
        view.dragLevel = level;
        EXPECT_TRUE(engine.SendLevelFrom(&view));
        // Moves that come while a request is waiting add none of their own. The level is fetched
        // when the request is served, so 100 and 120 are skipped and only 140 goes out, with a
        // single fetch.
        EXPECT_EQ(line.QueuedCount(), 1);
    }
    line.RunUntilIdle();
    EXPECT_THAT(line.Rows(), ElementsAre(Row16(kDapc, 140)));
    EXPECT_EQ(engine.GetActualLevel(), 140);
    EXPECT_THAT(view.Calls(), ElementsAre("drag 3", "level 3 140"));

    // The request has been served, so a new move has to queue another one. 60 is below this type's
    // default minimum of 85, to which the model raises it.
    view.dragLevel = 60;
    EXPECT_TRUE(engine.SendLevelFrom(&view));
    EXPECT_EQ(line.QueuedCount(), 1);
    line.RunUntilIdle();
    EXPECT_EQ(engine.GetActualLevel(), 85) << "clamped to the minimum";
}

TEST_F(LoadEngineManual, NothingToSendWithoutALevelSource) {
    uint8_t bits = 99;
    uint32_t frame = 99;
    uint8_t flag = 0;
    // With no view to take a level from, the engine reports through the flag that there is no
    // frame; the caller must check it before using the other two values.
    EXPECT_EQ(engine.GetFrameToSend(bits, frame, flag), 0);
    EXPECT_EQ(flag, kFrameFlagNone);

    line.QueueRequest(&engine, MarshalPriority::NewRequest);  // a stray request
    line.RunUntilIdle();
    EXPECT_TRUE(line.Rows().empty());

    // The source leaves while its request waits.
    EXPECT_TRUE(engine.SendLevelFrom(&view));
    // The view was never added as an observer, so removing it has to end its role as level source
    // too. The queued request stays and is served without a frame and without a call to the view.
    engine.RemoveObserver(&view);
    line.RunUntilIdle();
    EXPECT_TRUE(engine.SendLevelFrom(&view));
    engine.DetachWindow(nullptr);
    line.RunUntilIdle();
    EXPECT_TRUE(line.Rows().empty());
    EXPECT_EQ(view.dragFetches.load(), 0);
}

TEST_F(LoadEngineManual, RefusedLevelRequestCanBeMadeAgain) {
    // Makes the line refuse the request. The engine must not go on believing that one is waiting,
    // or each later move would rely on a request that does not exist and no level would be sent.
    line.SetQueueLimit(0);
    EXPECT_FALSE(engine.SendLevelFrom(&view));
    line.SetQueueLimit(63);
    EXPECT_TRUE(engine.SendLevelFrom(&view));
    EXPECT_EQ(line.QueuedCount(), 1);
}

TEST_F(LoadEngineManual, LevelGoesOutAheadOfAWaitingTransaction) {
    view.dragLevel = 200;
    EXPECT_TRUE(engine.SendLevelFrom(&view));
    std::atomic<bool> done{false};
    // Changing the groups waits until its frames are served, and in manual mode that is the test's
    // job, so it needs a thread of its own.
    std::thread groups([this, &done] {
        engine.SetGroups(0x0001);
        done = true;
    });
    // The level request is queued before the thread starts, so once two are waiting their order is
    // settled and the level must go out first.
    ASSERT_TRUE(platform::testing::WaitUntil([&] { return line.QueuedCount() >= 2; }));
    ASSERT_EQ(line.QueuedCount(), 2);
    const auto deadline = std::chrono::steady_clock::now() + platform::testing::kWaitBound;
    // Serve until the waiting thread is released; a late request of the
    // engine may still be queued then.
    while (!done || line.QueuedCount() > 0) {
        if (!line.ServeOne()) std::this_thread::yield();
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    }
    groups.join();
    line.RunUntilIdle();
    EXPECT_THAT(line.Rows(), ElementsAre(Row16(kDapc, 200), Row16(kCmd, 96)));
    EXPECT_EQ(engine.GetActualLevel(), 200);
    EXPECT_EQ(engine.GetGroups(), 0x0001);
    EXPECT_EQ(line.Aborts(), 0);
}

// ---------------------------------------------------------------------------
// A line of simulated loads

TEST(LoadLine, SimulatedLoadsAnswerQueries) {
    FakeMarshaller line;
    FakeDeviceEngine tool;
    line.Attach(&tool);
    CpLoadDeviceEng led(6, 1);
    CpLoadDeviceEng dimmer(4, 2);
    CpLoadDeviceEng ballast(280, 3);
    CpLoadDeviceEng silent(6, 4);  // answered when its read never failed: no
    for (CpLoadDeviceEng* gear : {&led, &dimmer, &ballast, &silent}) line.Attach(gear);
    // The fourth engine is attached but left out here. It hears the frames like the others, and
    // query 145 to its address must still go unanswered.
    for (CpLoadDeviceEng* gear : {&led, &dimmer, &ballast}) gear->SetReplyEmulation(true);

    auto send = [&tool](uint8_t a, uint8_t d) {
        CTransactionSendCommand command(a, d, 16);
        return tool.RunTransaction(command);
    };
    // Dimmer 2 to 77 and into group 3; ballast 3 off, fade time 3.
    send(0x04, 77);
    send(0x05, 96 + 3);
    send(0x07, 0);
    send(0xA3, 3);
    send(0x07, 46);

    struct Case {
        uint8_t a;
        uint8_t d;
        int answer;
    };
    // Group 3 as a command address is 0x80 | 3 << 1 | 1, which is 0x87, and group 4 is 0x89. The
    // status 0x24 combines the reset bit 0x20 with the lamp-on bit 0x04. The fade byte 0x37 is the
    // time 3 just stored with the default rate 7.
    const Case cases[] = {
        {0x03, 160, 254},                             // LED: level after construction
        {0x05, 160, 77},                              // dimmer: the level it was sent
        {0x07, 160, 0},                               // ballast: off
        {0x05, 162, 1},                               // dimmer: its minimum
        {0x05, 153, 4},                               // device type
        {0x07, 153, kNone},                           // a type id of 256 or more is no answer
        {0x09, 145, kNone},                           // gear whose answers are not emulated
        {0x03, 144, 0x24},                            // on, reset state (no fade: levels are reached at once)
        {0x05, 144, 0x04},                            // on (minimum 1 is not a reset value)
        {0x07, 144, kNone},                           // off, not at reset values: status 0 gives no answer
        {0x07, 165, 0x37},       {0x87, 145, 255},    // group 3: the dimmer alone
        {0x87, 192, 0x08},       {0x89, 145, kNone},  // group 4: nobody
        {0xFF, 145, kCollision},                      // broadcast: several answer
        {0xF9, 145, kNone},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(send(c.a, c.d), c.answer) << std::hex << int(c.a) << " " << std::dec << int(c.d);
    }
    EXPECT_EQ(dimmer.GetActualLevel(), 77);
    EXPECT_EQ(dimmer.GetGroups(), 0x0008);
}

TEST(LoadLine, WrittenConfigurationReadsBackIdentical) {
    FakeMarshaller line;
    line.SetOnline(true);
    CpLoadDeviceEng gear(6, 5);
    GearOnLine onLine(gear);
    line.AddBusDevice(&onLine);

    CpLoadDeviceEng writer(6, 5);
    line.Attach(&writer);
    const std::pair<int, uint8_t> config[] = {
        {LoadImage::kMaxLevel, 240},
        {LoadImage::kMinLevel, 90},
        {LoadImage::kSystemFailureLevel, 200},
        {LoadImage::kPowerOnLevel, 150},
        {LoadImage::kFadeTime, 4},
        {LoadImage::kFadeRate, 9},
        {LoadImage::kGroupsLow, 0xA5},
        {LoadImage::kGroupsHigh, 0x3C},
    };
    for (const auto& [offset, value] : config) writer.SetByte(offset, value, false);
    for (int scene = 0; scene < 16; ++scene) {
        // The scene levels all differ, so an exchanged pair would be noticed. Scene 7 is 255,
        // which has to be carried over as not being part of the scene.
        writer.SetByte(LoadImage::kScene0 + scene, static_cast<uint8_t>(scene == 7 ? 255 : 100 + scene),
                       false);
    }
    EXPECT_EQ(writer.WriteE2(0, 128), CpLoadDeviceEng::kWriteDone);
    EXPECT_EQ(ConfigBytes(gear), ConfigBytes(writer));
    // The writer leaves the line before the reader joins, so the reader is the one attached engine
    // at this address and can learn the values from the gear alone.
    line.Detach(&writer);

    CpLoadDeviceEng reader(6, 5);
    line.Attach(&reader);
    line.ClearRows();
    EXPECT_EQ(reader.ReadE2(0, -1), 0);
    EXPECT_EQ(ConfigBytes(reader), ConfigBytes(writer));
    EXPECT_FALSE(reader.IsReplyEmulated());
    EXPECT_FALSE(reader.ConfigDiffers());
}

TEST(LoadLine, OfflineWriteReachesTheSimulatedGear) {
    FakeMarshaller line;
    CpLoadDeviceEng writer(6, 5);
    CpLoadDeviceEng gear(6, 5);
    line.Attach(&writer);
    // Here the gear is an attached engine and not a line device. It takes its configuration from
    // the writer's frames as another engine at the same address, with the line offline.
    line.Attach(&gear);
    writer.SetByte(LoadImage::kMinLevel, 100, false);
    writer.SetByte(LoadImage::kPowerOnLevel, 0, false);
    writer.SetByte(LoadImage::kScene0 + 15, 33, false);
    writer.SetByte(LoadImage::kGroupsHigh, 0x81, false);
    EXPECT_EQ(writer.WriteE2(0, 128), CpLoadDeviceEng::kWriteDone);
    EXPECT_EQ(ConfigBytes(gear), ConfigBytes(writer)) << "the 17-bit power-on store keeps level 0";
}

// ---------------------------------------------------------------------------
// Through the real marshaller, offline, on its own thread

// The network object's part of serving, as far as loads need it: the
// requester's frame with the answer predicted from every engine, and the frame
// handed to every engine with its relation.
class LoadNetwork : public CDaliMarshaller {
public:
    // The thread calls the overrides of this class and walks its engine list, so it has to stop
    // before either goes away; the base destructor would run too late for that.
    ~LoadNetwork() override { StopMarshallerThread(); }

    // The list has no lock of its own. Engines are added before the thread starts, and it is not
    // changed after that.
    void Add(CpDaliDeviceEngine* engine) {
        engines_.push_back(engine);
        engine->SetSystem(this);
    }

    // Asks the requester for its frame and, if that frame expects an answer, works out what the
    // engines would reply. If none replies, the predicted value is left as the caller passed it.
    int GetRequestFrame(CpDaliDeviceEngine* requester, uint16_t& answerExpected, uint8_t& bits,
                        uint32_t& frame, uint16_t& predicted, uint8_t& flag) override {
        requester->GetFrameToSend(bits, frame, flag);
        if (flag == kFrameFlagNone) return 0;
        answerExpected = ExpectsAnswer(frame & 0xFFFF) ? 1 : 0;
        if (!answerExpected) return 0;
        int answered = 0;
        for (CpDaliDeviceEngine* engine : engines_) {
            uint16_t answer = kNone;
            engine->PredictReply(Relation(engine, requester), bits, frame, answer);
            // The first answer is taken as it is and a second one turns the result into a
            // collision. Two engines that both say 255 therefore give kCollision and not 255, and
            // the loop can stop there.
            if (answer < kNone) predicted = ++answered == 1 ? answer : kCollision;
            if (answered == 2) break;
        }
        return 0;
    }

    int DispatchFrame(CpDaliDeviceEngine* requester, uint8_t bits, uint32_t frame, uint16_t answer,
                      uint16_t sentTwice, uint16_t byUs) override {
        int more = 0;
        for (CpDaliDeviceEngine* engine : engines_) {
            // The requester receives its own frame as well, which is how its model follows what it
            // sent. Only its return value is passed on; the results of the other engines are
            // dropped.
            const int r = engine->OnBusFrame(Relation(engine, requester), bits, frame, answer, sentTwice != 0,
                                             byUs != 0);
            if (engine == requester) more = r;
        }
        return more;
    }

    void BroadcastLinkedAbsence(uint8_t) override {}
    bool AreLinkedSensorsIdle(uint8_t) override { return true; }

private:
    static int Relation(const CpDaliDeviceEngine* engine, const CpDaliDeviceEngine* requester) {
        // Compares the objects and not their addresses on the line, so two engines with the same
        // short address still see each other's frames as foreign.
        return engine == requester ? BusRelation::Own : BusRelation::Other;
    }

    // The engines belong to the test. They must stay alive as long as the thread runs.
    std::vector<CpDaliDeviceEngine*> engines_;
};

TEST(LoadLineMarshaller, WriteQueryAndDragOffline) {
    LoadNetwork network;
    FakeDeviceEngine tool;
    CpLoadDeviceEng writer(6, 5);  // the tool's engine of the gear
    CpLoadDeviceEng gear(6, 5);    // the simulated gear itself
    CpLoadDeviceEng other(4, 6);
    // The writer shares address 5 with the gear and is left without emulation. If both answered,
    // each query to that address would be predicted as a collision.
    gear.SetReplyEmulation(true);
    other.SetReplyEmulation(true);
    for (CpDaliDeviceEngine* engine :
         std::initializer_list<CpDaliDeviceEngine*>{&tool, &writer, &gear, &other}) {
        network.Add(engine);
    }
    ASSERT_TRUE(network.StartMarshallerThread());

    writer.SetByte(LoadImage::kMaxLevel, 240, false);
    writer.SetByte(LoadImage::kMinLevel, 90, false);
    writer.SetByte(LoadImage::kFadeTime, 4, false);
    writer.SetByte(LoadImage::kFadeRate, 9, false);
    writer.SetByte(LoadImage::kScene0 + 3, 150, false);
    writer.SetByte(LoadImage::kGroupsHigh, 0x01, false);
    EXPECT_EQ(writer.WriteE2(0, 128), CpLoadDeviceEng::kWriteDone);
    EXPECT_EQ(ConfigBytes(gear), ConfigBytes(writer));

    auto ask = [&tool](uint8_t a, uint8_t d) {
        CTransactionSendCommand query(a, d, 16);
        return tool.RunTransaction(query);
    };
    // Address 5 as a command is 5 << 1 | 1, which is 0x0B. Further down, 0x49 joins the fade time
    // 4 and rate 9, 179 is 176 plus scene 3, and 0x91 is group 8, the lowest bit of the high group
    // byte.
    EXPECT_EQ(ask(0x0B, 161), 240);
    EXPECT_EQ(ask(0x0B, 165), 0x49);
    EXPECT_EQ(ask(0x0B, 179), 150);
    EXPECT_EQ(ask(0x91, 145), 255) << "group 8: the gear";
    EXPECT_EQ(ask(0x0D, 153), 4);
    EXPECT_EQ(ask(0xFF, 145), kCollision);

    RecordingView view;
    view.Watch(writer);
    EXPECT_TRUE(writer.BeginLevelDrag(&view));
    // Eleven moves in quick succession never leave more than one request waiting. Levels in
    // between may be skipped, depending on how fast the thread serves them, so only the last one
    // is checked.
    for (int level = 100; level <= 200; level += 10) {
        view.dragLevel = level;
        writer.SendLevelFrom(&view);
        EXPECT_LE(network.GetRequestCount(), 1);
    }
    EXPECT_TRUE(writer.EndLevelDrag(&view));
    // The last level goes out at the latest with the request still queued.
    EXPECT_EQ(ask(0x0B, 160), 200);
    EXPECT_EQ(gear.GetActualLevel(), 200);
    EXPECT_EQ(writer.GetActualLevel(), 200);
    // The network is declared first and so is destroyed after the engines. Leaving the stop to its
    // destructor would let the thread reach engines that no longer exist.
    network.StopMarshallerThread();
}

TEST(LoadDeviceEngThreads, ObserversComeAndGoWhileTheMarshallerNotifies) {
    FakeMarshaller line(FakeMarshaller::Mode::Threaded);
    FakeDeviceEngine tool;
    CpLoadDeviceEng engine(6, 3);
    line.Attach(&tool);
    line.Attach(&engine);
    line.Start();

    std::atomic<bool> stop{false};
    std::thread sender([&] {
        for (int i = 0; !stop; ++i) {
            // Runs through the levels 90 to 189 again and again, so the engine has a change to
            // report nearly all the time while views come and go.
            CTransactionSendCommand level(kDapc, 90 + i % 100, 16);
            tool.RunTransaction(level);
        }
    });
    // Each view is deleted as soon as the engine has let it go: a call after
    // that would touch freed memory.
    for (int round = 0; round < 300; ++round) {
        // Two views are used so that in most rounds one is still registered while the other is
        // removed and freed.
        auto view = std::make_unique<RecordingView>();
        auto keep = std::make_unique<RecordingView>();
        engine.AddObserver(view.get());
        engine.AddObserver(keep.get());
        view->dragLevel = 100 + round % 100;
        engine.SendLevelFrom(view.get());
        // Every third round lets the views go by blanking all entries, and the others by removing
        // one. After a blanking, the later removal of the second view finds no entry of it and
        // must do no harm.
        if (round % 3 == 0) {
            engine.DetachWindow(nullptr);
        } else {
            engine.RemoveObserver(view.get());
        }
        // The views were added without Watch, so their destructors do not unregister them. Once
        // RemoveObserver or DetachWindow has returned, no call into the view may still be running
        // on the marshaller's thread.
        view.reset();
        engine.RemoveObserver(keep.get());
        keep.reset();
    }
    // The sender has to end first, or new frames would keep the line from becoming idle. Only then
    // is the line stopped and its count of aborts final.
    stop = true;
    sender.join();
    ASSERT_TRUE(line.WaitIdle());
    line.Stop();
    EXPECT_EQ(line.Aborts(), 0);
}

}  // namespace load_device_eng_test
