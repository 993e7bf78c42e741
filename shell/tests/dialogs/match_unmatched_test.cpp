// The device-matching dialog: its tables, the model's commands on the engine
// sets of an offline simulated network, the physical-selection poll stepped
// by hand, and the dialog offscreen, also through the emulated interface on a
// pty.

#include "dali/e2_layout.h"
#include "shell/dialogs/match_unmatched_dlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "controls/common/static_text.h"
#include "engines/engine_factory.h"
#include "engines/history_device_eng.h"
#include "engines/multisensor_eng.h"
#include "network/dali_subnet.h"
#include "network/engine_interfaces.h"
#include "network/errors.h"
#include "network/testing/fake_app_services.h"
#include "network/testing/fake_engine.h"
#include "platform/serial/port_names.h"
#include "shell/app/qt_gui_bridge.h"
#include "shell/services/registry_manager.h"
#include "shell/tests/manual_timers.h"
#include "shell/tests/shell_fixture.h"
#include "tools/dali_emulator/emulated_interface.h"

namespace shell {
namespace match_unmatched_test {

using namespace std::chrono_literals;
using testing::MessageBoxRecorder;
using testing::ProcessUntil;

constexpr int kBallast = 0;
constexpr int kPanel = 259;   // "Button 231"
constexpr int kSensor = 268;  // "MultiSensor 753"

// ---- tables ----

TEST(MatchTables, DeviceClasses) {
    // An id after the last product: a class of its own.
    constexpr int kUnknown = device_catalogue::kFirstUnknownId;
    struct Case {
        int type;
        int deviceClass;
    };
    // Types are grouped into classes, so several types can share one list: 1 and 370 both fall
    // into class 0, 264 into 265. A type that leads its class maps to itself, as 259 does. The
    // streamed type names the row that failed.
    for (const Case c : {Case{1, 0}, Case{370, 0}, Case{363, 6}, Case{381, 7}, Case{264, 265}, Case{414, 267},
                         Case{413, 268}, Case{327, 5}, Case{352, 271}, Case{398, 4}, Case{332, 259},
                         Case{336, 263}, Case{380, 364}, Case{395, 384}, Case{402, 399}, Case{406, 403},
                         Case{410, 407}, Case{259, 259}, Case{kUnknown, kUnknown}}) {
        EXPECT_EQ(match::GetDeviceClass(c.type), c.deviceClass) << c.type;
    }
    EXPECT_TRUE(match::IsListedType(414));
    EXPECT_FALSE(match::IsListedType(kUnknown)) << "classes above the products are not listed";
    EXPECT_FALSE(match::IsListedType(0xFFFE));
    EXPECT_EQ(kDeviceTypeCatalogue.front().name, "Ballast");
}

TEST(MatchTables, ClassNamesAndEntries) {
    EXPECT_EQ(match::GetClassName(259), "Button 231/241");
    EXPECT_EQ(match::GetClassName(263), "Button 236/246");
    EXPECT_EQ(match::GetClassName(271), "Ostrel 818/819");
    EXPECT_EQ(match::GetClassName(0), "Ballast");
    EXPECT_EQ(match::GetClassName(265), "MultiSensor 747");
    // The entries show the address plus one: address 4 reads "@5" and address 0 reads "@1". The
    // checks on list texts further down depend on this offset.
    EXPECT_EQ(match::FormatEntry("Hall", 4, true), "Hall @5 [VIRTUAL]");
    EXPECT_EQ(match::FormatEntry("Panel", 0, false), "Panel @1 [PHYSICAL]");
}

TEST(MatchTables, ButtonStates) {
    using match::ButtonState;
    // An empty optional in project or network means that nothing is selected in that list. A value
    // tells whether the selected device is virtual, which is why the first row, with true, is
    // offered "Make Physical".
    struct Case {
        std::optional<bool> project, network;
        bool online;
        ButtonState ignore;
        // Here nullopt is a result of its own: ComputeButtons returns no state for the button,
        // whereas off is a definite state, disabled with an empty caption. The rows with only a
        // network device selected tell the two apart.
        std::optional<ButtonState> makeVirtual;
        ButtonState match;
    };
    const ButtonState off{false, ""};
    for (const Case& c : {
             // A project device alone can be inserted, online or not. With a device selected on
             // both sides the states must agree: two physical ones give an enabled "Match", a
             // physical and a virtual one a disabled "Insert". The online flag decides the case of
             // a virtual network device alone: no state online, "Make Physical" offline.
             Case{true, std::nullopt, true, {true, ""}, ButtonState{true, "Make Physical"}, {true, "Insert"}},
             Case{
                 false, std::nullopt, false, {true, ""}, ButtonState{true, "Make Virtual"}, {true, "Insert"}},
             Case{false, false, true, off, off, {true, "Match"}},
             Case{false, true, true, off, off, {false, "Insert"}},
             Case{std::nullopt, std::nullopt, true, off, off, off},
             Case{std::nullopt, true, true, {true, ""}, std::nullopt, off},
             Case{std::nullopt, false, true, off, off, off},
             Case{std::nullopt, true, false, {true, ""}, ButtonState{true, "Make Physical"}, off},
         }) {
        const match::ButtonStates s = match::ComputeButtons(c.project, c.network, c.online);
        EXPECT_EQ(s.ignore, c.ignore);
        EXPECT_EQ(s.makeVirtual, c.makeVirtual);
        EXPECT_EQ(s.match, c.match);
    }
    // The third argument tells whether a network device is selected and the fourth whether the
    // line is online. The two procedures exclude each other here: a selected network device
    // enables the flash button and disables physical selection, and with none selected the panel
    // gets the reverse.
    const match::ProcedureButtons load = match::ComputeProcedureButtons(0, false, true, true);
    EXPECT_FALSE(load.physicalSelection) << "a network device is selected";
    EXPECT_EQ(load.flash, (ButtonState{true, "Flash Load"}));
    EXPECT_TRUE(load.flashesEdit);
    const match::ProcedureButtons panel = match::ComputeProcedureButtons(kPanel, false, false, true);
    EXPECT_TRUE(panel.physicalSelection);
    EXPECT_EQ(panel.flash, (ButtonState{false, "Identify Control"}));
    EXPECT_FALSE(panel.flashesEdit);
    EXPECT_FALSE(match::ComputeProcedureButtons(kPanel, false, false, false).physicalSelection) << "offline";
}

// ---- the model on an offline network ----

class MatchModelTest : public ::testing::Test {
protected:
    CDeviceEngineManager& Manager() { return net->GetEngineManager(); }
    // A project device (merge set) at its file address.
    IDeviceEngine* Project(int address, int type) {
        // The merge set owns the engine. The tests keep the bare pointer and may use it until the
        // engine is deleted from whichever set then holds it.
        IDeviceEngine* e = Manager().GetMergeSet().CreateEngineAt(address, type);
        EXPECT_NE(e, nullptr);
        return e;
    }
    // A previous network device (backup set).
    IDeviceEngine* Previous(int address, int type, bool isVirtual = false) {
        EnginePtr e = GetEngineFactory().CreateEngine(static_cast<uint8_t>(address), type, 0, 0);
        e->SetShortAddress(address);
        e->SetSystem(net.get());
        e->SetMissing(isVirtual ? 1 : 0);
        // The bare pointer has to be taken before the move, because e is empty afterwards.
        IDeviceEngine* raw = e.get();
        // A null result is expected, so a test that puts two previous devices at one address
        // without emptying the set fails here.
        EXPECT_EQ(Manager().GetBackupSet().SetAt(address, std::move(e)), nullptr);
        return raw;
    }
    // A device already in the network being built (main set).
    IDeviceEngine* InNetwork(int address, int type) {
        EnginePtr e = GetEngineFactory().CreateEngine(static_cast<uint8_t>(address), type, 0, 0);
        e->SetSystem(net.get());
        IDeviceEngine* raw = e.get();
        EXPECT_EQ(Manager().GetMainSet().ReplaceAt(address, std::move(e)), 0);
        return raw;
    }
    // Builds a key record in which only the destination, byte 2, varies. A short address is held
    // there as address * 2 + 1 for a command, so 4 is 0x09 and 9 is 0x13; with the low bit clear,
    // as in 0x08, it stands for a direct level to the same address.
    static std::array<uint8_t, 6> Key(uint8_t destination) {
        return {0x01, 0x05, destination, 0x00, 0x05, 0x00};
    }
    static uint8_t Destination(IDeviceEngine* panel, int key) {
        std::array<uint8_t, 6> r{};
        panel->GetKeyRecord(key, r);
        return r[2];
    }

    // Declared before net because the initialiser of net hands out its address. Members are
    // destroyed in reverse order, so the network also goes before the services it points to.
    FakeAppServices app;
    std::unique_ptr<CDaliSubnet> net = [this] {
        auto n = std::make_unique<CDaliSubnet>(&GetEngineFactory());
        n->SetApplication(&app);
        return n;
    }();
    CMatchUnmatchedModel model{true, false};
    void SetUp() override {
        // Work posted to the GUI thread runs inline, whatever an earlier test left.
        platform::GuiBridge::Instance().SetHeadless();
        // The model works directly on the sets owned by net, so what the helpers above put into
        // them is visible to it without a further call.
        model.SetManager(&Manager());
    }
};

// AddUnmatched refuses a null engine and a type that is not listed, and reports that by returning
// false. Accepted devices are grouped by class, not by type, so the device of type 280 turns up in
// the list of class 0.
TEST_F(MatchModelTest, ListsByClassAndLeavesOutUnlistedDevices) {
    IDeviceEngine* ballast = Project(4, kBallast);
    IDeviceEngine* panel = Project(6, kPanel);
    IDeviceEngine* other = Previous(9, 280);
    EXPECT_TRUE(model.AddUnmatched(ballast, true));
    EXPECT_TRUE(model.AddUnmatched(panel, true));
    EXPECT_TRUE(model.AddUnmatched(other, false));
    EXPECT_FALSE(model.AddUnmatched(Previous(10, 0xFFFE), false));
    EXPECT_FALSE(model.AddUnmatched(nullptr, true));
    EXPECT_TRUE(model.HasUnmatched());
    EXPECT_EQ(model.NetworkList(0), std::vector<IDeviceEngine*>{other}) << "280 stands in for a ballast";
    EXPECT_EQ(model.ClassesWithProjects(), (std::vector<int>{0, 259})) << "catalogue order";
    // From the restart value SettleClass takes the first class that has a project device, here 0.
    // From class 1 it moves forward to the next one that has any, here 259.
    model.SetCurrentClass(match::kRestartClass);
    EXPECT_EQ(model.SettleClass(), 0);
    model.SetCurrentClass(1);
    EXPECT_EQ(model.SettleClass(), 259) << "empty classes are passed over";
}

TEST_F(MatchModelTest, InsertAddresses) {
    IDeviceEngine* own = Project(20, kPanel);
    EXPECT_EQ(model.FindInsertAddress(*own), 20) << "its own address is free";

    // The project device has address 1, which the main set already uses. 0 to 2 are taken there
    // and 3 is held by a previous device in the backup set, so 4 is the lowest free address.
    IDeviceEngine* p = Project(1, kPanel);
    for (int a : {0, 1, 2}) InNetwork(a, kBallast);
    Previous(3, kBallast);
    EXPECT_EQ(model.FindInsertAddress(*p), 4);
    // This is the flag that Match and Ignore set on a backup slot. The engine stays in the slot,
    // but its address no longer counts as taken.
    Manager().GetBackupSet().SetSlotFlag(3, 1);
    EXPECT_EQ(model.FindInsertAddress(*p), 3) << "a flagged backup slot is free";

    // Insert moves the engine object itself: p leaves slot 1 of the merge set and becomes the
    // entry at 3 in the main set, so the pointer stays valid while its address changes from 1 to
    // 3.
    ASSERT_TRUE(model.Insert(p));
    EXPECT_EQ(Manager().GetMainSet().GetAt(3), p);
    EXPECT_EQ(p->GetShortAddress(), 3);
    EXPECT_TRUE(p->IsRemovable()) << "a physical device inserted";
    EXPECT_EQ(Manager().GetMergeSet().GetAt(1), nullptr);
    EXPECT_EQ(Manager().GetMergeSet().GetSlotFlag(1), 0) << "the merge set no longer owns it";
    EXPECT_TRUE(model.GetRemapPairs().empty()) << "no pair for a control device";

    // Fills the rest of the main set up to 62; slot 3 already holds the inserted panel. Address 63
    // stays empty and is still not offered, so the search ends at 62.
    for (int a = 4; a <= 62; ++a) {
        if (a != 20) InNetwork(a, kBallast);
    }
    InNetwork(20, kBallast);
    IDeviceEngine* last = Project(30, kPanel);
    EXPECT_EQ(model.FindInsertAddress(*last), CMatchUnmatchedModel::kNoAddress);
    EXPECT_FALSE(model.Insert(last));
    EXPECT_EQ(Manager().GetMergeSet().GetAt(30), last) << "nothing changes";
}

TEST_F(MatchModelTest, InsertingALoadAtAnotherAddressRecordsAPair) {
    // Occupies the load's own address, so that Insert has to renumber it. The lowest free address
    // is 0, which gives the pair {4, 0}: the address in the file first, the new one second.
    InNetwork(4, kBallast);
    IDeviceEngine* load = Project(4, kBallast);
    load->SetMissing(1);
    ASSERT_TRUE(model.Insert(load));
    EXPECT_EQ(model.GetRemapPairs(), (std::vector<match::RemapPair>{{4, 0}}));
    EXPECT_FALSE(load->IsRemovable()) << "a virtual device is not marked removable";
}

// Match puts the engine of the file into the main set at the address of the device found on the
// line. The address pair it records is applied to the keys later, by RemapKeys, and then only to
// panels that are in the main set by that time.
TEST_F(MatchModelTest, MatchWritesTheFileConfigurationToTheLineDeviceAndFinishRepointsKeys) {
    IDeviceEngine* load = Project(4, kBallast);
    IDeviceEngine* panel = Project(20, kPanel);
    IDeviceEngine* leftOut = Project(21, kPanel);
    IDeviceEngine* found = Previous(9, kBallast);
    const std::array<uint8_t, 3> random{0x12, 0x34, 0x56};
    // SetBytes takes a start and a count, while GetBytes further down takes the first and the last
    // index. Both calls cover the bytes 34 to 36, which hold the random address.
    found->SetBytes(34, 3, random.data());
    ASSERT_GE(panel->GetTotalInputCount(), 5);
    // The first two values aim at address 4, as a command (0x09) and as a direct level (0x08). The
    // others are a group and the two broadcast forms, which name no single device and must come
    // through a remap unchanged.
    const std::array<uint8_t, 5> destinations{0x09, 0x08, 0x81, 0xFE, 0xFF};
    for (int k = 0; k < 5; ++k) {
        panel->SetKeyRecord(k, Key(destinations[static_cast<std::size_t>(k)]));
        leftOut->SetKeyRecord(k, Key(destinations[static_cast<std::size_t>(k)]));
    }
    load->SetByte(42, 0xC8, false);  // its maximum level

    // Empties the history so that the search below sees only frames sent from here on.
    net->GetHistoryEngine()->ClearRecords(0, 0);
    ASSERT_TRUE(model.Match(load, found));
    EXPECT_EQ(Manager().GetMainSet().GetAt(9), load);
    EXPECT_EQ(load->GetShortAddress(), 9);
    std::array<uint8_t, 3> taken{};
    load->GetBytes(34, 36, taken.data());
    EXPECT_EQ(taken, random) << "the device keeps its random address";
    EXPECT_EQ(Manager().GetBackupSet().GetSlotFlag(9), 1) << "the line's engine is replaced";
    bool wroteMaximum = false;
    for (const CHistoryRecord& r : net->GetHistoryEngine()->GetRecords()) {
        // 0x13 is address 9 in its command form. The same command sent to the load's address in
        // the file would begin with 0x09 and would not count.
        if (r.frame == 0x13'2A) wroteMaximum = true;  // STORE THE DTR AS MAX LEVEL at 9
    }
    EXPECT_TRUE(wroteMaximum) << "the configuration went to the device at 9";
    EXPECT_EQ(model.GetRemapPairs(), (std::vector<match::RemapPair>{{4, 9}}));

    // The panel must be in the main set before RemapKeys runs. leftOut holds the same keys but
    // stays in the merge set, which shows that membership decides and not the contents of the
    // keys.
    ASSERT_TRUE(model.Insert(panel));
    model.RemapKeys();
    // Only the address part is replaced and the low bit is kept: 0x09 becomes 0x13 and 0x08
    // becomes 0x12, both now aimed at 9.
    const std::array<uint8_t, 5> expected{0x13, 0x12, 0x81, 0xFE, 0xFF};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(Destination(panel, k), expected[static_cast<std::size_t>(k)]) << "key " << k;
        EXPECT_EQ(Destination(leftOut, k), destinations[static_cast<std::size_t>(k)])
            << "a project device left in the merge set is never written";
    }
    // RemapKeys uses the pairs up, so a second call would have nothing left to apply.
    EXPECT_TRUE(model.GetRemapPairs().empty());
}

// Pairs are applied one after another, so the target of one can be the source of the next. The
// model remembers which records it has already moved; without that, a key moved from 4 to 9 would
// be carried on to 12 by the second pair.
TEST_F(MatchModelTest, APairChainMovesAKeyOnceAndEveryRecordOfASceneKey) {
    IDeviceEngine* panel = InNetwork(20, kPanel);
    panel->SetKeyRecord(0, Key(0x09));  // aimed at 4
    panel->SetKeyRecord(1, Key(0x13));  // aimed at 9
    model.RemapPairKeys({4, 9});
    // At this point both keys hold 0x13. Key 0 got there through the first pair and stays, while
    // key 1 held it from the start and moves to 0x19, which is address 12.
    model.RemapPairKeys({9, 12});
    EXPECT_EQ(Destination(panel, 0), 0x13) << "moved once, by the first pair";
    EXPECT_EQ(Destination(panel, 1), 0x19) << "moved by the second pair";

    // A sensor whose key 3 holds three records: each record is examined.
    IDeviceEngine* sensor = InNetwork(30, kSensor);
    ASSERT_NE(sensor->GetInterfaces().multisensor, nullptr);
    uint8_t dip = 0;
    ASSERT_TRUE(sensor->GetByte(MultisensorE2::kDipSwitchByte, dip));
    // Clears one bit of the DIP switch byte and keeps the others, which puts the sensor into scene
    // mode. The check of HasScenes guards the rest: the three-record layout of key 3 is what this
    // part is about.
    sensor->SetByte(MultisensorE2::kDipSwitchByte,
                    static_cast<uint8_t>(dip & ~CpMultisensorDeviceEng::kDipNotSceneMode), true);
    ASSERT_TRUE(sensor->HasScenes());
    std::array<uint8_t, 18> three{};
    for (int r = 0; r < 3; ++r) {
        const std::array<uint8_t, 6> rec = Key(r == 1 ? 0x11 : 0x09);  // 4, 8, 4
        std::copy(rec.begin(), rec.end(), three.begin() + r * 6);
    }
    // The call reports the number of bytes taken. 18 means that all three records of 6 bytes were
    // stored; a smaller number would make the checks below meaningless.
    ASSERT_EQ(sensor->SetKeyRecordData(3, three), 18);
    // Moves records 0 and 2 from 0x09 to 0x0F, address 7. The next pair then moves record 1 from
    // 0x11 to 0x09. The "already moved" mark must therefore belong to a record and not to the
    // whole key, or record 1 would stay at 8.
    model.RemapPairKeys({4, 7});
    model.RemapPairKeys({8, 4});
    ASSERT_EQ(sensor->GetKeyRecordData(3, three), 18);
    // The destination of record r lies at byte r * 6 + 2, hence the indexes 2, 8 and 14.
    EXPECT_EQ(three[2], 0x0F);
    EXPECT_EQ(three[8], 0x09) << "a second pair moves another record of the same key";
    EXPECT_EQ(three[14], 0x0F);
}

// A control device with a key record behind each of its 40 inputs.
class ManyKeys : public FakeDeviceEngine {
public:
    ManyKeys() : FakeDeviceEngine(kPanel, 20) { SetTotalInputCount(kKeys); }
    void GetKeyRecord(int key, std::array<uint8_t, 6>& record) override {
        // at() throws for a key beyond the 40, so a loop that runs too far fails the test instead
        // of reading past the array.
        record = records_.at(static_cast<std::size_t>(key));
    }
    void SetKeyRecord(int key, const std::array<uint8_t, 6>& record) override {
        records_.at(static_cast<std::size_t>(key)) = record;
    }
    static constexpr int kKeys = 40;

private:
    std::array<std::array<uint8_t, 6>, kKeys> records_{};
};

TEST_F(MatchModelTest, KeysBeyondEighteenInputsAreRemapped) {
    auto owned = std::make_unique<ManyKeys>();
    ManyKeys* panel = owned.get();
    // This engine does not come from the factory or from a helper of the fixture, so it has to be
    // tied to the network by hand before it enters the main set.
    panel->SetSystem(net.get());
    ASSERT_EQ(Manager().GetMainSet().ReplaceAt(20, std::move(owned)), 0);
    for (int k = 0; k < ManyKeys::kKeys; ++k) panel->SetKeyRecord(k, Key(0x09));  // aimed at 4
    model.RemapPairKeys({4, 9});
    for (int k = 0; k < ManyKeys::kKeys; ++k)
        EXPECT_EQ(Destination(panel, k), 0x13) << "key " << k << " moved to 9";
    // Each key was moved once: the flags cover all 40 keys, so none is moved back.
    model.RemapPairKeys({9, 4});
    for (int k = 0; k < ManyKeys::kKeys; ++k)
        EXPECT_EQ(Destination(panel, k), 0x13) << "key " << k << " stays at 9";
}

TEST_F(MatchModelTest, IgnoreAndMakeVirtual) {
    IDeviceEngine* p = Project(5, kPanel);
    IDeviceEngine* n = Previous(7, kPanel);
    model.AddUnmatched(p, true);
    model.AddUnmatched(n, false);
    // Static, since it needs nothing but the engine: it flips the missing flag, which is what the
    // lists show as VIRTUAL.
    CMatchUnmatchedModel::ToggleVirtual(n);
    EXPECT_TRUE(n->IsMissing());
    // The two sides are ignored differently. A network device stays in the backup set with its
    // slot flagged, so n can still be used. A project device, ignored with true, leaves the merge
    // set at once, so p must not be dereferenced after that call.
    model.Ignore(n, false);
    EXPECT_EQ(Manager().GetBackupSet().GetSlotFlag(7), 1) << "deleted at the end of the run";
    EXPECT_TRUE(model.NetworkList(kPanel).empty());
    model.Ignore(p, true);
    EXPECT_EQ(Manager().GetMergeSet().GetAt(5), nullptr) << "deleted at once";
    EXPECT_FALSE(model.HasUnmatched());
    // With no project device left there is no class to settle on, and the result is empty. The
    // dialog tests below show the run finishing in that situation.
    EXPECT_EQ(model.SettleClass(), std::nullopt);
}

// ---- the poll and the dialog, with a scripted bus ----

using testing::ManualTimers;

// Stands in for the bus: it records every call and answers step 1 from a queue. Steps 0 and 2,
// which begin and end a selection, return 0 and take nothing from the queue. Everything is locked
// because the test with real timers has the poll running while the test reads the records.
class ScriptedBus : public IMatchBus {
public:
    int PhysicalSelection(int step, uint8_t level) override {
        std::lock_guard lock(mutex_);
        // Recorded before the throw, so a step that is aborted still shows up in Steps().
        steps_.push_back({step, level});
        if (abortSteps_) throw TransactionAborted();
        if (step != 1) return 0;
        // 256 stands for no answer. With an empty queue the poll therefore keeps running until the
        // test supplies an answer or stops it.
        if (answers_.empty()) return 256;
        const int a = answers_.front();
        answers_.pop_front();
        return a;
    }
    void FlashLamp(int shortAddress, int count, int mode) override {
        std::lock_guard lock(mutex_);
        flashes_.push_back({shortAddress, count, mode});
    }
    bool SendCommand(uint8_t a, uint8_t d, int bits, uint16_t& answer) override {
        std::lock_guard lock(mutex_);
        commands_.push_back({a, d, bits});
        // The answer is set and the command recorded before an abort is thrown, so the test can
        // see the attempt either way.
        answer = 256;
        if (abortCommands_) throw TransactionAborted();
        return true;
    }
    void PostEvent(int code, int32_t param) override {
        std::lock_guard lock(mutex_);
        events_.push_back({code, param});
    }

    void Answer(std::initializer_list<int> answers) {
        std::lock_guard lock(mutex_);
        answers_.insert(answers_.end(), answers);
    }
    void AbortSteps() { abortSteps_ = true; }
    void AbortCommands() { abortCommands_ = true; }
    // Returns a copy made under the lock, so a test can go through the steps while the poll adds
    // more.
    std::vector<std::pair<int, int>> Steps() const {
        std::lock_guard lock(mutex_);
        return steps_;
    }
    // Counts in the copy that Steps() returns and takes no lock itself; std::mutex is not
    // recursive, so locking here as well would deadlock.
    int CountSteps(int step) const {
        int n = 0;
        for (const auto& s : Steps()) n += s.first == step;
        return n;
    }
    std::vector<std::array<int, 3>> Commands() const {
        std::lock_guard lock(mutex_);
        return commands_;
    }
    std::vector<std::array<int, 3>> Flashes() const {
        std::lock_guard lock(mutex_);
        return flashes_;
    }
    std::vector<std::pair<int, int32_t>> Events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    mutable std::mutex mutex_;
    std::deque<int> answers_;
    std::vector<std::pair<int, int>> steps_;
    std::vector<std::array<int, 3>> commands_;
    std::vector<std::array<int, 3>> flashes_;
    std::vector<std::pair<int, int32_t>> events_;
    // Atomic because the setters change the flags without taking the mutex.
    std::atomic<bool> abortSteps_{false};
    std::atomic<bool> abortCommands_{false};
};

class PhysicalSelectionPoll : public ::testing::Test {
protected:
    // Without a GUI thread to post to, callbacks run inline, so picked and aborted are up to date
    // as soon as Fire() returns.
    void SetUp() override { platform::GuiBridge::Instance().SetHeadless(); }
};

TEST_F(PhysicalSelectionPoll, AnAnswerWithoutShortAddressSelectsAgainBeforeTheNextShot) {
    ScriptedBus bus;
    ManualTimers timers;
    std::vector<int> picked;
    CPhysicalSelectionPoll poll(bus, timers, {[&](int a) { picked.push_back(a); }, {}});
    // Start runs step 0 on the bus itself and then arms the first shot, so the step is recorded
    // before any timer has fired.
    poll.Start(160);
    EXPECT_EQ(bus.Steps(), (std::vector<std::pair<int, int>>{{0, 160}}));
    EXPECT_EQ(timers.LastInterval(), 500u);
    // One answer for each shot: 257 means that several devices answered, 0xFF that the selected
    // device has no short address, and 0x0B is address 5, since 0x0B >> 1 is 5.
    bus.Answer({257, 0xFF, 0x0B});
    ASSERT_TRUE(timers.Fire());  // several: poll on
    ASSERT_TRUE(timers.Fire());  // 0xFF: no short address
    // The level given to Start goes out with step 0, also when the selection is started again.
    // Steps 1 and 2 carry 146 whatever that level was.
    EXPECT_EQ(bus.Steps(),
              (std::vector<std::pair<int, int>>{{0, 160}, {1, 146}, {1, 146}, {2, 146}, {0, 160}}))
        << "the ended selection is started again";
    ASSERT_TRUE(timers.Fire());
    EXPECT_EQ(picked, std::vector<int>{5});
    EXPECT_FALSE(poll.IsSelecting());
    EXPECT_EQ(timers.Armed(), 0u);
    poll.Stop();
    // The two ends are the one after 0xFF and the one after the pick. The pick has already ended
    // the selection, so Stop must not send another.
    EXPECT_EQ(bus.CountSteps(2), 2) << "nothing more to end";
}

TEST_F(PhysicalSelectionPoll, StopIsFinalAndEndsTheSelection) {
    ScriptedBus bus;
    ManualTimers timers;
    int picked = 0;
    CPhysicalSelectionPoll poll(bus, timers, {[&](int) { ++picked; }, {}});
    poll.Start(146);
    // Nothing is queued, so this shot gets 256 and the poll arms itself again. Stop thus meets a
    // selection that is still running.
    ASSERT_TRUE(timers.Fire());
    poll.Stop();
    EXPECT_EQ(bus.CountSteps(2), 1) << "TERMINATE";
    EXPECT_FALSE(timers.Fire()) << "nothing armed after Stop";
    EXPECT_EQ(picked, 0);
}

TEST_F(PhysicalSelectionPoll, AnAbortedShotStopsThePollAndReportsOnce) {
    ScriptedBus bus;
    ManualTimers timers;
    int aborted = 0;
    CPhysicalSelectionPoll poll(bus, timers, {{}, [&] { ++aborted; }});
    poll.Start(146);
    // Set only after Start, because Start already runs step 0 on the bus and would meet the abort
    // itself.
    bus.AbortSteps();
    ASSERT_TRUE(timers.Fire());
    EXPECT_EQ(aborted, 1);
    EXPECT_FALSE(poll.IsSelecting());
    EXPECT_EQ(timers.Armed(), 0u);
}

// The dialog over the engine sets of an offline network, its bus scripted.
class MatchDialogTest : public MatchModelTest {
protected:
    std::unique_ptr<CMatchUnmatchedDlg> MakeDialog(bool merge, bool online) {
        auto dlg = std::make_unique<CMatchUnmatchedDlg>(nullptr, merge, online);
        // The bus and the timers are members of the fixture and the dialog is a local of the test,
        // so they outlive it. They are set before the dialog is shown, ahead of any click that
        // could use them.
        dlg->SetNetwork(net.get());
        dlg->SetBus(&bus);
        dlg->SetTimerService(&timers);
        return dlg;
    }
    // Offers the design's devices (true) and the network's (false), in this order, and shows the dialog.
    static void Show(CMatchUnmatchedDlg& dlg,
                     std::initializer_list<std::pair<IDeviceEngine*, bool>> devices) {
        // The devices are added before Initialise, which builds the class box and the lists from
        // what is known by then.
        for (const auto& [engine, project] : devices) dlg.AddUnmatched(engine, project);
        dlg.Initialise();
        dlg.show();
    }
    template <class W>
    static W* Child(QWidget& dlg, int id) {
        // Controls carry the object name "id" followed by their number. The result is null if the
        // number or the widget type does not fit.
        return dlg.findChild<W*>(QStringLiteral("id%1").arg(id));
    }
    static QPushButton* Button(QWidget& dlg, int id) { return Child<QPushButton>(dlg, id); }
    static QTreeWidget* List(QWidget& dlg, int id) { return Child<QTreeWidget>(dlg, id); }
    static void Select(QTreeWidget* list, int row) {
        list->clearSelection();
        list->topLevelItem(row)->setSelected(true);
    }
    static std::vector<std::string> Texts(QTreeWidget* list) {
        std::vector<std::string> t;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            t.push_back(list->topLevelItem(i)->text(0).toStdString());
        return t;
    }
    static std::string Selected(QTreeWidget* list) {
        const auto items = list->selectedItems();
        // Gives an empty string unless exactly one row is selected, so a comparison with an entry
        // also rules out a second selected row.
        return items.size() == 1 ? items.front()->text(0).toStdString() : "";
    }

    MessageBoxRecorder boxes;
    ScriptedBus bus;
    ManualTimers timers;
};

TEST_F(MatchDialogTest, ShowsOneClassAtATimeAndLooksFinished) {
    IDeviceEngine* p1 = Project(3, kBallast);
    p1->SetName("Office ballast");
    Project(6, kPanel)->SetName("Door panel");
    Project(7, 335)->SetName("Corridor panel");
    IDeviceEngine* n1 = Previous(9, 280);
    n1->SetName("Found ballast");
    Previous(11, kBallast, true)->SetName("Spare ballast");
    auto dlg = MakeDialog(true, true);
    for (int a : {3, 6, 7}) dlg->AddUnmatched(Manager().GetMergeSet().GetAt(a), true);
    Show(*dlg, {{n1, false}, {Manager().GetBackupSet().GetAt(11), false}});
    EXPECT_EQ(dlg->windowTitle().toStdString(), "Merge Network");
    EXPECT_EQ(controls::StaticTextFaults(*dlg), std::vector<std::string>{});
    auto* box = Child<QComboBox>(*dlg, 1003);
    // Only classes with a project device are offered. The three project devices belong to three
    // classes, and the two network devices, both of class 0, add none.
    ASSERT_EQ(box->count(), 3);
    EXPECT_EQ(box->itemText(0).toStdString(), "Ballast");
    EXPECT_EQ(box->itemText(1).toStdString(), "Button 231/241");
    EXPECT_EQ(box->itemText(2).toStdString(), "Button 235/245");
    EXPECT_EQ(Texts(List(*dlg, 1049)), std::vector<std::string>{"Office ballast @4 [PHYSICAL]"});
    EXPECT_EQ(Texts(List(*dlg, 1047)),
              (std::vector<std::string>{"Found ballast @10 [PHYSICAL]", "Spare ballast @12 [VIRTUAL]"}));
    EXPECT_EQ(Selected(List(*dlg, 1049)), "Office ballast @4 [PHYSICAL]") << "the first project entry";
    EXPECT_EQ(Button(*dlg, 1004)->text().toStdString(), "Insert");
    EXPECT_EQ(Button(*dlg, 1014)->text().toStdString(), "Flash Load");
    EXPECT_EQ(Child<QSpinBox>(*dlg, 1031)->value(), 10);
    EXPECT_FALSE(Button(*dlg, 3)->isVisible());
    testing::SaveScreenshot(*dlg, "match_unmatched_dialog");

    // The first project entry is selected already and is physical. Row 0 of the network list is
    // physical too, so the pair can be matched; row 1 is virtual, so it cannot.
    Select(List(*dlg, 1047), 0);
    EXPECT_EQ(Button(*dlg, 1004)->text().toStdString(), "Match");
    EXPECT_TRUE(Button(*dlg, 1004)->isEnabled());
    EXPECT_TRUE(Button(*dlg, 1014)->isEnabled());
    Select(List(*dlg, 1047), 1);
    EXPECT_EQ(Button(*dlg, 1004)->text().toStdString(), "Insert") << "the states differ";
    EXPECT_FALSE(Button(*dlg, 1004)->isEnabled());

    box->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt keeps for choices made by the user. The
    // signal is sent by hand to make the dialog change the class.
    emit box->activated(1);
    EXPECT_EQ(Texts(List(*dlg, 1049)), std::vector<std::string>{"Door panel @7 [PHYSICAL]"});
    EXPECT_EQ(Button(*dlg, 1014)->text().toStdString(), "Identify Control");
    Button(*dlg, 1016)->click();
    EXPECT_EQ(Texts(List(*dlg, 1049)), std::vector<std::string>{"Door panel @7 [VIRTUAL]"});
    EXPECT_EQ(Button(*dlg, 1016)->text().toStdString(), "Make Physical");

    std::string topic;
    dlg->SetHelpOpener([&](std::string_view t) { topic = t; });
    QApplication::setActiveWindow(dlg.get());
    // The key press for the help goes to the list in an active window, so the test waits for the
    // activation first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get(), qt_testing::kWindowWaitMs));
    QTest::keyClick(List(*dlg, 1049), Qt::Key_F1);
    EXPECT_EQ(topic, "using_quorell/cqr5231.htm");
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(QUORELL_RESOURCES_DIR) / "help" / topic));
}

TEST_F(MatchDialogTest, WithNothingLeftToMatchTheRunFinishesWithoutShowing) {
    std::unique_ptr<IMatchUnmatchedDlg> dlg = MakeMatchUnmatchedDlg(nullptr, true, false);
    dlg->SetNetwork(net.get());
    dlg->AddUnmatched(Previous(9, kBallast), false);
    EXPECT_FALSE(dlg->HasUnmatched()) << "only network devices";
    // Nothing in this test could close a dialog once it was shown. RunModal has to return by
    // itself, and true is the result that Finish gives.
    EXPECT_TRUE(dlg->RunModal()) << "finished at once, as by Finish";
}

TEST_F(MatchDialogTest, IgnoringTheLastProjectDeviceMovesOnAndFinallyFinishes) {
    auto dlg = MakeDialog(false, false);
    Show(*dlg, {{Project(3, kBallast), true}, {Project(6, kPanel), true}});
    EXPECT_EQ(dlg->windowTitle().toStdString(), "Restore Network");
    // Ignoring the ballast empties its class, so the dialog goes on to the panel without a choice
    // by the user. The second click removes the last project device, and the dialog closes itself.
    Button(*dlg, 1017)->click();
    EXPECT_EQ(dlg->GetModel().GetCurrentClass(), kPanel) << "the next class";
    EXPECT_EQ(Child<QComboBox>(*dlg, 1003)->count(), 1);
    Button(*dlg, 1017)->click();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), QDialog::Accepted) << "finished as by Finish";
}

TEST_F(MatchDialogTest, NoAddressLeftForInsertWarns) {
    // Takes every address that Insert may use, including the panel's own address 5.
    for (int a = 0; a <= 62; ++a) InNetwork(a, kBallast);
    auto dlg = MakeDialog(true, false);
    Show(*dlg, {{Project(5, kPanel), true}});
    Button(*dlg, 1004)->click();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, match::kNoAddressText);
    EXPECT_EQ(boxes.Shown()[0].caption, "Merge");
    EXPECT_EQ(List(*dlg, 1049)->topLevelItemCount(), 1) << "nothing changed";
}

TEST_F(MatchDialogTest, PhysicalSelectionSteppedByHandSelectsTheDevice) {
    // Only the low byte of the setting is used: 0x1A0 becomes 0xA0, which is 160, and goes out
    // with step 0.
    app.SetSetting(kPhysicalSelectionLevel, 0x1A0);  // low byte 0xA0
    auto dlg = MakeDialog(true, true);
    Show(*dlg, {{Project(3, kPanel), true}, {Previous(2, kPanel), false}, {Previous(5, kPanel), false}});
    QPushButton* selection = Button(*dlg, 1015);
    ASSERT_TRUE(selection->isEnabled());
    selection->click();
    EXPECT_EQ(selection->text().toStdString(), "Cancel Selection");
    EXPECT_EQ(bus.Steps().front(), (std::pair<int, int>{0, 0xA0}));
    // These are the controls locked during a selection. The button 1015 is not among them, because
    // it now serves to cancel.
    for (int id : {1016, 1017, 1004, 1014, 1031, 1003, 2, 1040, 1049, 1047}) {
        EXPECT_FALSE(Child<QWidget>(*dlg, id)->isEnabled()) << id;
    }
    bus.Answer({256, 256, 0x0B});
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(timers.Fire());
    EXPECT_EQ(timers.Armed(), 0u);
    // The third shot picked the device and ended the selection, yet the controls are still locked.
    // They come back with a later tick that does not belong to ManualTimers, which is why
    // ProcessUntil runs the event loop below.
    EXPECT_FALSE(Button(*dlg, 1017)->isEnabled()) << "the buttons wait for the re-enable tick";
    EXPECT_EQ(bus.CountSteps(2), 1) << "step 2 sent once";
    ASSERT_TRUE(ProcessUntil([&] { return Child<QWidget>(*dlg, 1040)->isEnabled(); }))
        << "the controls return";
    EXPECT_EQ(Selected(List(*dlg, 1047)).substr(0, 9), "Button 23");
    EXPECT_NE(Selected(List(*dlg, 1047)).find("@6 "), std::string::npos) << "the device at 5";
    EXPECT_EQ(selection->text().toStdString(), "Physical Selection");
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(MatchDialogTest, ADeviceOutsideTheClassIsReported) {
    auto dlg = MakeDialog(true, true);
    Show(*dlg, {{Project(3, kPanel), true}, {Previous(5, kPanel), false}});
    Button(*dlg, 1015)->click();
    EXPECT_EQ(bus.Steps().front(), (std::pair<int, int>{0, 146})) << "no level stored";
    // 0x15 >> 1 is 10. No listed device has that address, so the pick is reported in a message
    // box, nothing is selected and the controls still return.
    bus.Answer({0x15});  // short address 10
    ASSERT_TRUE(timers.Fire());
    ASSERT_TRUE(ProcessUntil([&] { return Child<QWidget>(*dlg, 1040)->isEnabled(); }));
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(
        boxes.Shown()[0].text,
        "The selected device does not exist in the System list.\nIt may have already been matched or the "
        "selected device\nis not of the correct type!");
    EXPECT_EQ(boxes.Shown()[0].caption, "CorvalaQuorell");
    EXPECT_EQ(Selected(List(*dlg, 1047)), "");
    EXPECT_TRUE(Child<QWidget>(*dlg, 1003)->isEnabled());
}

TEST_F(MatchDialogTest, ClosingWhileSelectingEndsTheSelectionForGood) {
    for (bool closeBox : {false, true}) {
        auto dlg = MakeDialog(true, true);
        Show(*dlg, {{Project(3, kPanel), true}, {Previous(5, kPanel), false}});
        Button(*dlg, 1015)->click();
        ASSERT_TRUE(timers.Fire());
        // Both rounds share one bus, so the count carries over from the first. The check below
        // compares with this value rather than with 1.
        const int ends = bus.CountSteps(2);
        if (closeBox) {
            dlg->close();
        } else {
            QTest::keyClick(dlg.get(), Qt::Key_Escape);
        }
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_EQ(bus.CountSteps(2), ends + 1) << "TERMINATE";
        EXPECT_FALSE(timers.Fire()) << "no shot after the dialog closed";
        // The next round creates devices at the same addresses, and Previous expects its slot in
        // the backup set to be empty.
        Manager().GetMergeSet().DeleteAll();
        Manager().GetBackupSet().DeleteAll();
    }
}

TEST_F(MatchDialogTest, CancelSelectionRestoresTheControls) {
    auto dlg = MakeDialog(true, true);
    Show(*dlg, {{Project(3, kPanel), true}, {Previous(5, kPanel), false}});
    Button(*dlg, 1015)->click();
    Button(*dlg, 1015)->click();
    EXPECT_EQ(bus.CountSteps(2), 1);
    EXPECT_EQ(timers.Armed(), 0u);
    EXPECT_EQ(Button(*dlg, 1015)->text().toStdString(), "Physical Selection");
    // A cancelled selection gives the controls back within the click itself; unlike after a pick,
    // no tick has to be waited for.
    EXPECT_TRUE(Button(*dlg, 1040)->isEnabled());
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(MatchDialogTest, IdentifyAndFlash) {
    auto dlg = MakeDialog(true, true);
    Show(*dlg, {{Project(3, kBallast), true},
                {Previous(8, kBallast), false},
                {Project(4, kPanel), true},
                {Previous(5, kPanel), false}});
    Select(List(*dlg, 1047), 0);
    Child<QSpinBox>(*dlg, 1031)->setValue(4);
    Button(*dlg, 1014)->click();
    // The entries are the short address 8, the count 4 from the spin box and the mode 3.
    EXPECT_EQ(bus.Flashes(), (std::vector<std::array<int, 3>>{{8, 4, 3}}));

    auto* box = Child<QComboBox>(*dlg, 1003);
    // The index is looked up through the class number stored with each entry, so the test does not
    // depend on the order of the box.
    emit box->activated(box->findData(kPanel));
    Select(List(*dlg, 1047), 0);
    QPushButton* identify = Button(*dlg, 1014);
    identify->click();
    EXPECT_EQ(identify->text().toStdString(), "Cancel Identification");
    EXPECT_TRUE(identify->isEnabled());
    testing::SaveScreenshot(*dlg, "match_unmatched_identifying");
    // The button 1014 is missing from this list on purpose of the check above it: it stays
    // enabled, as it is now the way to cancel the identification.
    for (int id : {1016, 1040, 2, 1003, 1017, 1049, 1047, 1015, 1004, 1031}) {
        EXPECT_FALSE(Child<QWidget>(*dlg, id)->isEnabled()) << id;
    }
    identify->click();
    // The first click sends INITIALISE (0xA5) with 0x0B, the command form of address 5, and the
    // second sends TERMINATE (0xA1). Closing the dialog during an identification, as below, must
    // send TERMINATE too.
    EXPECT_EQ(bus.Commands(), (std::vector<std::array<int, 3>>{{0xA5, 0x0B, 16}, {0xA1, 0x00, 16}}));
    EXPECT_EQ(identify->text().toStdString(), "Identify Control");
    EXPECT_TRUE(Button(*dlg, 1040)->isEnabled());

    identify->click();
    dlg->close();
    EXPECT_EQ(bus.Commands().back(), (std::array<int, 3>{0xA1, 0x00, 16}))
        << "the device leaves its identify state";
}

TEST_F(MatchDialogTest, AnAbortedIdentificationEndsWithOkAndEvent8) {
    auto dlg = MakeDialog(true, true);
    Show(*dlg, {{Project(4, kPanel), true}, {Previous(5, kPanel), false}});
    Select(List(*dlg, 1047), 0);
    // Set before the click, so that the first command of the identification is the one that is
    // aborted.
    bus.AbortCommands();
    Button(*dlg, 1014)->click();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(bus.Events(), (std::vector<std::pair<int, int32_t>>{{8, 0}}));
}

TEST_F(MatchDialogTest, MatchInTheDialogAndFinishRepointsKeys) {
    IDeviceEngine* load = Project(4, kBallast);
    IDeviceEngine* panel = InNetwork(20, kPanel);
    panel->SetKeyRecord(0, Key(0x09));
    auto dlg = MakeDialog(true, false);
    Show(*dlg, {{load, true}, {Project(6, kBallast), true}, {Previous(9, kBallast), false}});
    Select(List(*dlg, 1047), 0);
    Button(*dlg, 1004)->click();
    EXPECT_EQ(Manager().GetMainSet().GetAt(9), load);
    // 0x09 still aims at address 4, although the load is at 9 by now. The pair waits in the model,
    // so a run that does not finish leaves the keys alone.
    EXPECT_EQ(Destination(panel, 0), 0x09) << "not before Finish";

    // The ballast at 6 is still listed: Finish says so, and No goes back to the dialog.
    boxes.Answer(PromptChoice::No);
    // The answer has to be queued before the click, because the box is shown and answered within
    // it.
    Button(*dlg, 1040)->click();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, match::UnassignedOnFinishText(1));
    EXPECT_NE(boxes.Shown()[0].text.find("1 device of the file has not been matched"), std::string::npos);
    EXPECT_EQ(boxes.Shown()[0].caption, "Merge Network");
    EXPECT_EQ(boxes.Shown()[0].buttons, PromptButtons::YesNo);
    EXPECT_EQ(boxes.Shown()[0].defaultChoice, PromptChoice::No);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(Destination(panel, 0), 0x09) << "not finished";
    EXPECT_EQ(List(*dlg, 1049)->topLevelItemCount(), 1);

    boxes.Answer(PromptChoice::Yes);
    Button(*dlg, 1040)->click();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    // Finishing despite the unmatched ballast still applies the recorded pair {4, 9}, which turns
    // 0x09 into 0x13.
    EXPECT_EQ(Destination(panel, 0), 0x13);
}

// The real multimedia timers: closing the dialog joins the poll (run under TSan in CI).
TEST_F(MatchDialogTest, DestroyingTheDialogJoinsARunningPoll) {
    CQtGuiBridge bridge;
    CMultimediaTimerService realTimers;
    auto dlg = MakeDialog(true, true);
    // Replaces the manual timers set by MakeDialog, so the shots now come by themselves while the
    // test waits.
    dlg->SetTimerService(&realTimers);
    Show(*dlg, {{Project(3, kPanel), true}, {Previous(5, kPanel), false}});
    Button(*dlg, 1015)->click();
    // Waiting for two shots makes sure that the poll has armed itself again at least once before
    // the dialog is destroyed.
    ASSERT_TRUE(ProcessUntil([&] { return bus.CountSteps(1) >= 2; }));
    dlg.reset();
    const auto steps = bus.Steps();
    EXPECT_EQ(steps.back().first, 2) << "TERMINATE last";
    // Longer than the 500 ms between two shots, so a timer that had survived would fire within
    // this time. The events are processed afterwards to catch a shot that was only posted.
    std::this_thread::sleep_for(700ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(bus.Steps().size(), steps.size()) << "no shot after the dialog went";
}

// ---- through the emulated interface on a pty ----

class MatchOnlineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The emulator must be running before its path is mapped to COM9, and the mapping must
        // exist before the network opens that port.
        ASSERT_TRUE(emu.Start());
        platform::SerialPortNames::Instance().Map("COM9", emu.SlavePath());
        net = std::make_unique<CDaliSubnet>(&GetEngineFactory());
        net->SetApplication(&app);
        ASSERT_EQ(net->OpenPort("COM9"), 0);
        ASSERT_TRUE(net->IsOnline());
        CDeviceEngineManager& m = net->GetEngineManager();
        ASSERT_NE(m.GetMergeSet().CreateEngineAt(4, kPanel), nullptr);
        EnginePtr found = GetEngineFactory().CreateEngine(5, kPanel, 0, 0);
        found->SetShortAddress(5);
        found->SetSystem(net.get());
        m.GetBackupSet().SetAt(5, std::move(found));
    }
    void TearDown() override {
        // Closes the network while the name COM9 is still mapped and the emulator still runs.
        net.reset();
        platform::SerialPortNames::Instance().Unmap("COM9");
    }
    // Sets neither a bus nor a timer service, so the dialog works with its own over the open port.
    // It also selects the network device, which enables the identification; tests of the physical
    // selection must clear that selection first.
    std::unique_ptr<CMatchUnmatchedDlg> MakeDialog() {
        auto dlg = std::make_unique<CMatchUnmatchedDlg>(nullptr, true, true);
        dlg->SetNetwork(net.get());
        CDeviceEngineManager& m = net->GetEngineManager();
        dlg->AddUnmatched(m.GetMergeSet().GetAt(4), true);
        dlg->AddUnmatched(m.GetBackupSet().GetAt(5), false);
        dlg->Initialise();
        dlg->show();
        auto* network = dlg->findChild<QTreeWidget*>("id1047");
        network->topLevelItem(0)->setSelected(true);
        return dlg;
    }
    std::vector<uint32_t> Frames16() const {
        std::vector<uint32_t> frames;
        for (const auto& f : emu.LineFrames()) {
            // The emulator records frames of other lengths as well. The tests compare 16-bit
            // frames by value, so the others are left out.
            if (f.bits == 16) frames.push_back(f.frame);
        }
        return frames;
    }

    CQtGuiBridge bridge;
    MessageBoxRecorder boxes;
    FakeAppServices app;
    dali_emulator::EmulatedInterface emu;
    std::unique_ptr<CDaliSubnet> net;
};

TEST_F(MatchOnlineTest, IdentifyControlPutsTheDeviceIntoInitialiseAndOut) {
    auto dlg = MakeDialog();
    // Drops what opening the port and showing the dialog sent, so that the first frame found is
    // the one from the click.
    emu.ClearRecords();
    QPushButton* identify = dlg->findChild<QPushButton*>("id1014");
    ASSERT_TRUE(identify->isEnabled());
    identify->click();
    identify->click();
    const std::vector<uint32_t> frames = Frames16();
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames.front(), 0xA50Bu);
    EXPECT_EQ(frames.back(), 0xA100u);
    const auto line = emu.LineFrames();
    EXPECT_TRUE(std::any_of(line.begin(), line.end(), [](const auto& f) {
        return f.frame == 0xA50B && f.twice;
    })) << "INITIALISE goes twice, as a configuration command must";
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(MatchOnlineTest, ASilentInterfaceEndsTheDialogWithOkAndEvent8) {
    auto dlg = MakeDialog();
    // The interface falls silent only now, after the port was opened and the dialog built. The
    // next command then fails, and the dialog closes with OK, posts event 8 and leaves the network
    // offline.
    emu.SetAnswering(false);
    dlg->findChild<QPushButton*>("id1014")->click();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    const auto events = app.SystemEvents();
    EXPECT_NE(std::find(events.begin(), events.end(), std::pair<int, int32_t>{8, 0}), events.end());
    EXPECT_FALSE(net->IsOnline());
}

TEST_F(MatchOnlineTest, PhysicalSelectionOnTheLineSelectsThePressedDevice) {
    auto dlg = MakeDialog();
    auto* network = dlg->findChild<QTreeWidget*>("id1047");
    // Physical selection is not available while a network device is selected, and MakeDialog has
    // selected one.
    network->clearSelection();
    std::atomic<int> asked{0};
    // 0xBB00 is QUERY SHORT ADDRESS, the question asked by each shot. The first two get no answer
    // and the third gets 0x0B, address 5, shown as "@6". A count of exactly 3 shows that no
    // further shot followed the pick.
    emu.SetLine([&](const dali_emulator::LineFrame& f) {
        if (f.frame != 0xBB00) return dali_emulator::LineAnswer::None();
        return ++asked < 3 ? dali_emulator::LineAnswer::None() : dali_emulator::LineAnswer::Byte(0x0B);
    });
    QPushButton* selection = dlg->findChild<QPushButton*>("id1015");
    ASSERT_TRUE(selection->isEnabled());
    selection->click();
    ASSERT_TRUE(ProcessUntil([&] { return dlg->findChild<QWidget*>("id1040")->isEnabled(); }));
    EXPECT_EQ(asked.load(), 3);
    ASSERT_EQ(network->selectedItems().size(), 1);
    EXPECT_NE(network->selectedItems().front()->text(0).indexOf("@6 "), -1);
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(MatchOnlineTest, AnInterfaceFallingSilentDuringSelectionEndsTheDialogWithOk) {
    auto dlg = MakeDialog();
    dlg->findChild<QTreeWidget*>("id1047")->clearSelection();
    dlg->findChild<QPushButton*>("id1015")->click();
    ASSERT_TRUE(dlg->IsSelecting());
    emu.SetAnswering(false);
    // The failure shows up in a later shot of the poll and not in a click, so the test has to run
    // the event loop until the dialog has closed.
    ASSERT_TRUE(ProcessUntil([&] { return !dlg->isVisible(); }));
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    const auto events = app.SystemEvents();
    EXPECT_NE(std::find(events.begin(), events.end(), std::pair<int, int32_t>{8, 0}), events.end());
    EXPECT_FALSE(dlg->IsSelecting());
}

}  // namespace match_unmatched_test
}  // namespace shell
