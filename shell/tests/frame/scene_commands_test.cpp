// The insert, scene, presets, identify, load-status and export commands on a
// simulated line (offline), and online through an in-process interface whose
// line can answer and fall silent: what they send, ask and change.

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dali/dali_helpers.h"
#include "dali/device_catalogue.h"
#include "dali/e2_layout.h"
#include "engines/engine_factory.h"
#include "engines/history_device_eng.h"
#include "engines/load_device_eng.h"
#include "engines/load_types.h"
#include "engines/testing/ballast_line.h"
#include "network/dali_subnet.h"
#include "network/testing/fake_app_services.h"
#include "resources/products.h"
#include "resources/strings.h"
#include "shell/dialogs/identify_procedure.h"
#include "shell/frame/insert_commands.h"
#include "shell/services/network_guards.h"
#include "shell/frame/scene_commands.h"
#include "shell/tests/design_network_fixture.h"
#include "shell/tests/fake_selection.h"

namespace shell {
namespace scene_commands_test {

constexpr int kTypeLed = 6;
constexpr int kTypePanel = 259;
constexpr int kTypeMultisensor = 265;
constexpr int kTypeInputUnit = 270;
// IsUnidentifiableType is true for this type, unlike for 270 just above it.
constexpr int kTypeMiniInputUnit = 271;

using testing::FakeSelection;

// Records what the commands ask, say and want identified, and answers from fields the test sets.
// The online flag is set by hand and does not follow the network, so a test can show a command an
// online host over a simulated network, but has to clear the flag itself after a failure has taken
// the network offline.
class FakeHost final : public ICommandHost {
public:
    explicit FakeHost(CDaliSystem* network) : network_(network) {}
    CDaliSystem* GetNetwork() override { return network_; }
    bool IsOnline() override { return online; }
    int GetUserMode() override { return userMode; }
    bool Confirm(const std::string& text) override {
        // The question is kept before the answer is chosen, so refused questions can be checked as
        // well. Scripted answers are used up from the front and an empty queue means yes: with
        // answers = {false} the next question is refused and the one after it accepted.
        asked.push_back(text);
        if (answers.empty()) return true;
        const bool ok = answers.front();
        answers.pop_front();
        return ok;
    }
    void ShowMessage(const std::string& text, PromptIcon icon) override { messages.push_back({text, icon}); }
    void RunIdentifyDialog(int deviceType, int shortAddress) override {
        identified.push_back({deviceType, shortAddress});
    }

    bool online = false;
    int userMode = 0;
    std::deque<bool> answers;
    std::vector<std::string> asked;
    std::vector<std::pair<std::string, PromptIcon>> messages;
    std::vector<std::pair<int, int>> identified;

private:
    CDaliSystem* network_;
};

// Runs the commands on the network of the base fixture. Frames are written as address byte and
// command byte: 0x83 is group 2 (0x80 + (2 - 1) * 2 + 1), 0x09 is short address 4 (4 * 2 + 1) and
// 0xFF is broadcast. Sent() hands over the frames since its last call, so a test calls it once and
// drops the result before the command it checks.
class SceneCommandsTest : public testing::DesignNetworkTest {
protected:
    static SelectedItem Group(int g, SelectionTree tree = SelectionTree::Group) {
        return {tree, SelectionKind::Group, nullptr, g};
    }
    // Addresses count from 0, group 0 is the "Ungrouped" entry, and -1 says that the item is no
    // scene value. The tree decides whether a selected group covers the device, so tests pass
    // SelectionTree::Device for an item that has to be handled on its own.
    static SelectedItem Device(IDeviceEngine* e, int address, int group = 0,
                               SelectionTree tree = SelectionTree::Group) {
        return {tree, SelectionKind::Device, e, group, -1, address};
    }
    static SelectedItem Network() { return {SelectionTree::Group, SelectionKind::Network}; }
    // The scene counts from 0 here, while StoreAsScene and RecallScene take it from 1.
    static SelectedItem Scene(IDeviceEngine* e, int address, int scene) {
        return {SelectionTree::Group, SelectionKind::SceneValue, e, 0, scene, address};
    }
    // The question Store Scene Presets asks for the one item in the user mode.
    std::string PresetsQuestionFor(const SelectedItem& item, int userMode) {
        // The host says yes unless told otherwise, so the presets are really stored, and the user
        // mode stays set after the call. The result is the last question of the test so far, or an
        // empty string when there has been none.
        selection_.selected = {item};
        host_.userMode = userMode;
        StoreScenePresets(host_, selection_);
        return host_.asked.empty() ? std::string() : host_.asked.back();
    }
    // Counts over the whole test, whatever the parameter of the event, so a test with two failures
    // has to compare with the count taken before the second.
    int AbortEvents() const {
        int n = 0;
        for (const auto& [code, param] : app_.SystemEvents()) n += code == ::SystemEvent::Aborted ? 1 : 0;
        return n;
    }

    // Keeps a pointer to net_, which belongs to the base fixture and is therefore built first.
    FakeHost host_{&net_};
    FakeSelection selection_;
};

// ---- insert ----

TEST_F(SceneCommandsTest, InsertTakesTheLowestFreeAddress) {
    for (int a = 0; a <= 6; ++a) Add(a, kTypeLed);
    InsertOutcome out = InsertDevice(host_, &selection_, kTypeLed);
    EXPECT_EQ(out.result, InsertResult::kInserted);
    EXPECT_EQ(out.shortAddress, 7);
    ASSERT_NE(net_.GetMainSet().GetAt(7), nullptr);
    EXPECT_EQ(net_.GetMainSet().GetAt(7)->GetDeviceType(), kTypeLed);
    EXPECT_EQ(net_.GetMainSet().GetAt(7)->IsMissing(), 0) << "offline: an ordinary simulated device";
    EXPECT_FALSE(net_.AreEventsSuspended());

    // Frees an address below the ones in use: the next insert has to fill the gap at 5 instead of
    // going on at 8.
    ASSERT_EQ(net_.RemoveDevice(5), 0);
    out = InsertDevice(host_, &selection_, kTypePanel);
    EXPECT_EQ(out.shortAddress, 5);
    EXPECT_EQ(net_.GetMainSet().GetAt(5)->GetDeviceType(), kTypePanel);
    EXPECT_TRUE(host_.messages.empty());
}

TEST_F(SceneCommandsTest, InsertIntoAFullNetworkSaysSoAndMakesNothing) {
    for (int a = 0; a < CDaliSystem::kAddressCount; ++a) Add(a, kTypeLed);
    // Taken with the network full, to show that the refusal neither adds nor removes a device.
    const int before = net_.GetMainSet().GetCount();
    const InsertOutcome out = InsertDevice(host_, &selection_, kTypeLed);
    EXPECT_EQ(out.result, InsertResult::kNoAddress);
    ASSERT_EQ(host_.messages.size(), 1u);
    EXPECT_EQ(host_.messages[0].first,
              "The new device could not be created as all available addresses are occupied");
    EXPECT_EQ(net_.GetMainSet().GetCount(), before);
    EXPECT_FALSE(net_.AreEventsSuspended());
}

TEST_F(SceneCommandsTest, InsertIntoTheSelectedGroup) {
    selection_.layout = 0;
    selection_.groupOfFirst = 3;
    InsertOutcome load = InsertDevice(host_, &selection_, kTypeLed);
    ASSERT_NE(load.engine, nullptr);
    // Groups are a bit mask with group 1 in bit 0, so group 3 is 1 << 2 = 0x0004. The input unit
    // below holds a plain group number for each of its inputs instead.
    EXPECT_EQ(load.engine->GetGroups(), 0x0004);

    InsertOutcome unit = InsertDevice(host_, &selection_, kTypeInputUnit);
    ASSERT_NE(unit.engine, nullptr);
    ASSERT_GT(unit.engine->GetInputCount(), 0);
    for (int i = 0; i < unit.engine->GetInputCount(); ++i) EXPECT_EQ(unit.engine->GetKeyGroup(i), 3) << i;
    // One entry for each insert, so the same group appears twice.
    EXPECT_EQ(selection_.expanded, (std::vector<int>{3, 3}));

    selection_.groupOfFirst = kUngroupedGroup;
    InsertOutcome ungrouped = InsertDevice(host_, &selection_, kTypeLed);
    ASSERT_NE(ungrouped.engine, nullptr);
    EXPECT_EQ(ungrouped.engine->GetGroups(), 0);
    // An insert under kUngroupedGroup sets no group bit, yet still expands an entry, the one
    // numbered 0.
    EXPECT_EQ(selection_.expanded.back(), 0);

    // The device layout gives no group.
    selection_.layout = 1;
    selection_.groupOfFirst = 3;
    InsertOutcome device = InsertDevice(host_, &selection_, kTypeLed);
    ASSERT_NE(device.engine, nullptr);
    EXPECT_EQ(device.engine->GetGroups(), 0);
    // Still three entries: inserting in the device layout expands no group.
    EXPECT_EQ(selection_.expanded.size(), 3u);
}

TEST(InsertCommands, TheTableIsTheProductTablesWithTheirTypes) {
    // Runs on through both loops, so the insert table has to hold the load products first and the
    // control products after them, in the order of the product tables. At the end it has to equal
    // the row count, which rules out extra rows.
    std::size_t row = 0;
    for (const auto& p : res::kLoadProductTable) {
        EXPECT_EQ(kInsertCommands[row].commandId, p.commandId);
        EXPECT_EQ(kInsertCommands[row].text, p.text);
        EXPECT_EQ(kInsertCommands[row].table, 0);
        ++row;
    }
    for (const auto& p : res::kControlProductTable) {
        EXPECT_EQ(kInsertCommands[row].commandId, p.commandId);
        EXPECT_EQ(kInsertCommands[row].text, p.text);
        EXPECT_EQ(kInsertCommands[row].table, 1);
        ++row;
    }
    EXPECT_EQ(row, kInsertCommandCount);
    // A few command ids with the device type each has to carry; the loops above compare ids and
    // texts but not types.
    const std::vector<std::pair<int, int>> types{{33081, 397}, {32799, 0},   {33058, 6},  {33086, 392},
                                                 {33084, 413}, {33066, 365}, {32812, 256}};
    for (const auto& [id, type] : types) {
        ASSERT_NE(FindInsertCommand(id), nullptr) << id;
        EXPECT_EQ(FindInsertCommand(id)->deviceType, type) << id;
    }
    // The id just below the Ballast command 32799 is no insert command, so the lookup gives null.
    EXPECT_EQ(FindInsertCommand(32798), nullptr);
    for (const InsertCommand& c : kInsertCommands) {
        const std::string tip = InsertStatusTip(c);
        // With position 0, rfind can match at the start alone, which makes this a prefix test.
        EXPECT_EQ(tip.rfind("Add a ", 0), 0u) << tip;
        EXPECT_TRUE(tip.ends_with(" to the system")) << tip;
        EXPECT_FALSE(InsertToolTip(c).empty());
    }
    EXPECT_EQ(InsertStatusTip(*FindInsertCommand(32799)), "Add a Ballast to the system");
    EXPECT_EQ(InsertToolTip(*FindInsertCommand(32799)), "Ballast");
    EXPECT_EQ(InsertToolTip(*FindInsertCommand(33081)), "729 - PIR Spot Detector");
    EXPECT_EQ(InsertToolTip(*FindInsertCommand(33042)), "836/SW8 Switching Module Single Channel");
}

// ---- scenes ----

TEST_F(SceneCommandsTest, StoreSceneOnAGroupCoversItsLoadsInTheGroupLayout) {
    IDeviceEngine* load = Add(4, kTypeLed);
    // Scenes count from 1 in the command and from 0 in the engine, so scene 3 is index 2 and its
    // store command is 0x40 + 2 = 0x42.
    const int before = load->GetSceneLevel(2);
    // The load is listed under the selected group in the group tree, so the frames to the group
    // cover it and it gets none of its own.
    selection_.selected = {Group(2), Device(load, 4, 2)};
    Sent();
    StoreAsScene(host_, selection_, 3);
    const std::vector<int> frames = Sent();
    ASSERT_FALSE(frames.empty());
    for (int f : frames) EXPECT_EQ(f >> 8, 0x83) << std::hex << f;
    EXPECT_NE(std::find(frames.begin(), frames.end(), 0x8342), frames.end());
    EXPECT_EQ(load->GetSceneLevel(2), before) << "no store of its own";
    EXPECT_FALSE(net_.AreEventsSuspended());

    // In the device layout the load stores its own level as well.
    selection_.selected = {Group(2), Device(load, 4, 0, SelectionTree::Device)};
    StoreAsScene(host_, selection_, 3);
    EXPECT_NE(load->GetSceneLevel(2), before);
}

TEST_F(SceneCommandsTest, StoreSceneOnTheNetworkIsOneBroadcastAndStops) {
    IDeviceEngine* load = Add(4, kTypeLed);
    // The network item comes first and ends the command: neither group 1 nor the load in the
    // device tree, which got a store of its own in the test above, is addressed after the
    // broadcast.
    selection_.selected = {Network(), Group(1), Device(load, 4, 0, SelectionTree::Device)};
    Sent();
    StoreAsScene(host_, selection_, 1);
    const std::vector<int> frames = Sent();
    ASSERT_FALSE(frames.empty());
    for (int f : frames) EXPECT_EQ(f >> 8, 0xFF) << std::hex << f;
    EXPECT_EQ(load->GetSceneLevel(0), 254) << "the load heard the broadcast";
}

TEST_F(SceneCommandsTest, RecallGoesToEachGroupThenToUncoveredDevices) {
    IDeviceEngine* inGroup = Add(2, kTypeLed);
    IDeviceEngine* other = Add(3, kTypeLed);
    // The load at 2 sits under group 3, which is selected, so it is covered; the one at 3 sits
    // under group 4, which is not, and gets its own frame. Scene 5 is 0x10 + 4 = 0x14, sent to
    // 0x81 for group 1, 0x85 for group 3 and 0x07 for address 3.
    selection_.selected = {Group(1), Group(3), Device(inGroup, 2, 3), Device(other, 3, 4)};
    Sent();
    RecallScene(host_, selection_, 5);
    EXPECT_EQ(Sent(), (std::vector<int>{0x8114, 0x8514, 0x0714}));

    // The network item: one broadcast, nothing after it.
    selection_.selected = {Network(), Group(1)};
    RecallScene(host_, selection_, 5);
    EXPECT_EQ(Sent(), (std::vector<int>{0xFF14}));

    // "Ungrouped" recalls each load under it; a scene value recalls its own scene.
    selection_.groups[0] = {Device(inGroup, 2), Device(other, 3)};
    selection_.selected = {Group(0)};
    RecallScene(host_, selection_, 2);
    // Scene 2 is 0x11, sent to address 2 as 0x05 and to address 3 as 0x07.
    EXPECT_EQ(Sent(), (std::vector<int>{0x0511, 0x0711}));
    selection_.selected = {Scene(other, 3, 6)};
    RecallSceneSingle(host_, selection_);
    // No scene number is passed in; the item's own index 6 gives 0x10 + 6 = 0x16.
    EXPECT_EQ(Sent(), (std::vector<int>{0x0716}));
}

TEST_F(SceneCommandsTest, RecallOnTheNetworkWithoutLoadsSendsNothing) {
    // A panel is no load, so the broadcast that the network item would otherwise cause is left
    // out.
    Add(1, kTypePanel);
    selection_.selected = {Network()};
    Sent();
    RecallScene(host_, selection_, 1);
    EXPECT_TRUE(Sent().empty());
}

// ---- presets ----

TEST_F(SceneCommandsTest, PresetsOnAGroupGoToItsAddress) {
    IDeviceEngine* load = Add(4, kTypeLed);
    selection_.groups[4] = {Device(load, 4, 4)};
    selection_.selected = {Group(4)};
    Sent();
    StoreScenePresets(host_, selection_);
    // Each level goes into the data register with 0xA3 and is then stored with 0x40 plus the scene
    // index: 0xFE is level 254 for scene 1, and 0x87 is group 4. The order matters, as a store
    // takes whatever the register holds at that moment.
    EXPECT_EQ(Sent(), (std::vector<int>{0xA3FE, 0x8740, 0xA3F3, 0x8741, 0xA3E5, 0x8742, 0xA3CB, 0x8743}));
    ASSERT_EQ(host_.asked.size(), 1u);
    // Compared character by character, so the double spaces and the place of the line break are
    // part of the expected text.
    EXPECT_EQ(host_.asked[0],
              "The scene presets  are about to be stored for group 4.  Any scene data held in scenes\n"
              "1 to 4  will be lost in all Load Interfaces and Multisensors in group 4,are you sure?");
    EXPECT_FALSE(net_.AreEventsSuspended());
}

TEST_F(SceneCommandsTest, PresetsOnUngroupedGoToEachLoadButNotToSensors) {
    IDeviceEngine* a = Add(1, kTypeLed);
    IDeviceEngine* sensor = Add(2, kTypeMultisensor);
    IDeviceEngine* b = Add(3, DeviceTypeId::kBallast);
    selection_.groups[0] = {Device(a, 1), Device(sensor, 2), Device(b, 3)};
    selection_.selected = {Group(0)};
    Sent();
    StoreScenePresets(host_, selection_);
    const std::vector<int> frames = Sent();
    // Two loads with four scenes of two frames each make 16; the sensor at 2 adds none.
    ASSERT_EQ(frames.size(), 16u);
    const std::vector<int> first{0xA3FE, 0x0340, 0xA3F3, 0x0341, 0xA3E5, 0x0342, 0xA3CB, 0x0343};
    EXPECT_EQ(std::vector<int>(frames.begin(), frames.begin() + 8), first);
    // Stores sit at the odd positions with the data register frames between them; from 9 on they
    // belong to the load at 3, address byte 0x07.
    for (std::size_t i = 9; i < frames.size(); i += 2) EXPECT_EQ(frames[i] >> 8, 0x07) << i;
    ASSERT_EQ(host_.asked.size(), 1u);
    EXPECT_EQ(
        host_.asked[0],
        "The scene presets  are about to be stored for all ungrouped devices.  Any scene data held in "
        "scenes\n1 to 4  will be lost in all Load Interfaces and Multisensors that are Ungrouped,are you "
        "sure?");
}

TEST_F(SceneCommandsTest, PresetsEndAtASceneValueAndCancelSendsNothing) {
    IDeviceEngine* load = Add(4, kTypeLed);
    selection_.groups[4] = {Device(load, 4, 4)};
    selection_.groups[5] = {Device(load, 4, 5)};
    // The scene value stands between the two groups: group 4 gets its eight frames and group 5
    // behind it is not reached. One question covers the whole selection.
    selection_.selected = {Group(4), Scene(load, 4, 0), Group(5)};
    Sent();
    StoreScenePresets(host_, selection_);
    const std::vector<int> frames = Sent();
    ASSERT_EQ(frames.size(), 8u);
    for (std::size_t i = 1; i < frames.size(); i += 2) EXPECT_EQ(frames[i] >> 8, 0x87);
    ASSERT_EQ(host_.asked.size(), 1u);
    EXPECT_EQ(host_.asked[0], kPresetsManyText);

    // A refusal must leave no frame behind, not even the first write to the data register, and
    // must leave events running.
    host_.answers = {false};
    StoreScenePresets(host_, selection_);
    EXPECT_TRUE(Sent().empty());
    EXPECT_FALSE(net_.AreEventsSuspended());

    selection_.selected = {Network()};
    host_.answers = {false};
    StoreScenePresets(host_, selection_);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(host_.asked.back(), kPresetsNetworkText);
    host_.answers = {true};
    // The network item sends eight frames as well, as a broadcast. Position 0 holds the data
    // register write, so the first store is at 1.
    StoreScenePresets(host_, selection_);
    const std::vector<int> broadcast = Sent();
    ASSERT_EQ(broadcast.size(), 8u);
    EXPECT_EQ(broadcast[1], 0xFF40);
}

TEST_F(SceneCommandsTest, PresetQuestionsForDevices) {
    IDeviceEngine* load = Add(4, kTypeLed);
    IDeviceEngine* sensor = Add(5, kTypeMultisensor);
    EXPECT_EQ(PresetsQuestionFor(Device(load, 4, 0, SelectionTree::Device), 0), kPresetsLoadText);
    EXPECT_EQ(load->GetSceneLevel(0), 254) << "the load's own defaults";

    // For a sensor the text differs between the two calls: under group 2 in mode 2 it speaks of
    // the group and of scenes 14 to 16, in the device tree in mode 0 of the whole network and of
    // scenes 14 to 15.
    EXPECT_EQ(
        PresetsQuestionFor(Device(sensor, 5, 2), 2),
        "The scene presets are about to be stored for the selected Multisensor.  Any scene data\n"
        "held in scenes  1 to 4  and  14 to 16  will be lost for all Load Interfaces in the 'In Group',  "
        "are you sure?");
    EXPECT_EQ(
        PresetsQuestionFor(Device(sensor, 5, 0, SelectionTree::Device), 0),
        "The scene presets are about to be stored for all Load Interfaces on the Network.  Any scene data\n"
        "held in scenes  1 to 4  and  14 to 15  will be lost for all Load Interfaces in the Network,  "
        "are you sure?");
}

// ---- identify ----

TEST_F(SceneCommandsTest, IdentifyRefusesUnitsWithoutAnLedAndDoesNothingOffline) {
    IDeviceEngine* mini = Add(1, kTypeMiniInputUnit);
    IDeviceEngine* panel = Add(2, kTypePanel);
    selection_.selected = {Device(panel, 2)};
    Identify(host_, selection_);
    EXPECT_TRUE(host_.identified.empty()) << "offline";

    // The host's flag is what changes here; net_ stays a simulated network, which is enough
    // because Identify hands the work over to the host.
    host_.online = true;
    selection_.selected = {Device(mini, 1)};
    Identify(host_, selection_);
    // One message in total, so the offline attempt above showed none.
    ASSERT_EQ(host_.messages.size(), 1u);
    EXPECT_EQ(host_.messages[0].first,
              "This unit can not be identified as it does\nnot contain an LED to signal that it has been "
              "selected.");
    EXPECT_EQ(host_.messages[0].second, PromptIcon::Warning);
    EXPECT_TRUE(host_.identified.empty());
    for (int type : {365, 366, 0xFFFE, 271}) EXPECT_TRUE(IsUnidentifiableType(type)) << type;
    EXPECT_FALSE(IsUnidentifiableType(270));

    // With two devices selected the first one counts: the panel is identified although the mini
    // unit behind it could not be.
    selection_.selected = {Device(panel, 2), Device(mini, 1)};
    Identify(host_, selection_);
    EXPECT_EQ(host_.identified, (std::vector<std::pair<int, int>>{{kTypePanel, 2}}));
    selection_.selected = {Group(1)};
    Identify(host_, selection_);
    EXPECT_EQ(host_.identified.size(), 1u);
}

TEST_F(SceneCommandsTest, IdentifyFlashesABallastAndRestoresItsLevel) {
    // The design device answers as its model does.
    Add(3, DeviceTypeId::kBallast)->SetReplyEmulation(true);
    CIdentifyProcedure identify(&net_);
    // Type and address have to be set before Open, which checks them and sends the first frames.
    identify.SetDeviceType(DeviceTypeId::kBallast);
    identify.SetShortAddress(3);
    Sent();
    EXPECT_EQ(identify.Open(), std::nullopt);
    // Scene 16 and the level are read before the level is kept in it, and the
    // store is read back.
    EXPECT_EQ(Sent(), (std::vector<int>{0x07BF, 0x07A0, 0x0721, 0x074F, 0x07BF}));
    // 255 is the DALI value for a scene the gear takes no part in, so putting the scene back later
    // means storing 255 again.
    EXPECT_EQ(identify.GetKeptScene(), std::optional<uint8_t>(255));
    EXPECT_EQ(identify.GetButtonText(), "Cancel Flashing");
    // The ticks alternate between the lowest level (0x06) and the highest (0x05), and the picture
    // changes with them.
    EXPECT_TRUE(identify.Tick());
    EXPECT_TRUE(identify.ShowsFirstPicture());
    EXPECT_TRUE(identify.Tick());
    EXPECT_FALSE(identify.ShowsFirstPicture());
    EXPECT_TRUE(identify.Tick());
    EXPECT_EQ(Sent(), (std::vector<int>{0x0706, 0x0705, 0x0706}));
    identify.Finish();
    // The kept level back and seen there, then scene 16 as it was (not in the
    // scene), read back.
    EXPECT_EQ(Sent(), (std::vector<int>{0x071F, 0x07A0, 0xA3FF, 0x074F, 0x07BF}));
    EXPECT_EQ(identify.GetSceneProblem(), std::nullopt);
}

TEST_F(SceneCommandsTest, IdentifyInitialisesAPanelAndTerminates) {
    Add(3, kTypePanel);
    // Both endings have to send Terminate (0xA1), so that the panel is not left in its initialised
    // state.
    for (bool button : {true, false}) {
        CIdentifyProcedure identify(&net_);
        identify.SetDeviceType(kTypePanel);
        identify.SetShortAddress(3);
        Sent();
        EXPECT_EQ(identify.Open(), std::nullopt);
        // Initialise (0xA5) carries its target as an address byte: address 3 is 3 * 2 + 1 = 0x07.
        EXPECT_EQ(Sent(), (std::vector<int>{0xA507}));
        EXPECT_EQ(identify.GetButtonText(), "Cancel Identification");
        EXPECT_TRUE(identify.Tick());
        // For a panel the tick reports success without sending a frame, unlike for a ballast.
        EXPECT_TRUE(Sent().empty());
        if (button) {
            identify.Finish();
        } else {
            identify.Cancel();
        }
        EXPECT_EQ(Sent(), (std::vector<int>{0xA100}));
    }
}

TEST_F(SceneCommandsTest, IdentifyWithAnInvalidTypeOrAddressSendsNothing) {
    struct Case {
        int type;
        int address;
        const char* text;
    };
    // The bad type comes with a good address and the bad addresses with good types, so each text
    // is tied to one cause. 63 lies just above 62, which the export test fills.
    for (const Case& c :
         {Case{-1, 3, kInvalidTypeText}, Case{DeviceTypeId::kBallast, 63, kInvalidChannelText},
          Case{kTypePanel, -1, kInvalidChannelText}}) {
        CIdentifyProcedure identify(&net_);
        identify.SetDeviceType(c.type);
        identify.SetShortAddress(c.address);
        Sent();
        EXPECT_EQ(identify.Open(), std::string(c.text));
        // Calls that may still follow a failed Open; none of the three may send a frame.
        identify.Tick();
        identify.Finish();
        identify.Cancel();
        EXPECT_TRUE(Sent().empty()) << c.type << " " << c.address;
    }
    // Messages count addresses from 1, so short address 3 is shown as 4.
    EXPECT_EQ(InitialiseFailedText(3),
              "The sending of the Dali Initialise command to the Address 4  was unsuccessful.");
}

TEST(IdentifyPictures, ByDeviceType) {
    // The order within a pair counts, as 364 and 380 have the higher number first. Type -1 gets
    // the same pair as type 6.
    const std::vector<std::pair<int, IdentifyPictures>> cases{
        {262, {318, 319}}, {256, {343, 344}}, {364, {533, 532}}, {336, {508, 509}}, {338, {508, 509}},
        {270, {782, 783}}, {0, {332, 333}},   {6, {318, 319}},   {413, {335, 336}}, {378, {526, 527}},
        {-1, {318, 319}},  {330, {792, 793}}, {352, {326, 327}}, {398, {332, 333}}, {380, {533, 532}}};
    for (const auto& [type, pictures] : cases) EXPECT_EQ(IdentifyPicturesOf(type), pictures) << type;
}

// ---- when the commands are offered ----

TEST_F(SceneCommandsTest, OfferedStates) {
    // Storing presets on the network needs a load in it: the empty network and the one with just a
    // sensor are both refused, and the same call succeeds once the load at 1 is added.
    EXPECT_FALSE(CanStorePresets(net_, selection_, {Network()})) << "no loads, no sensors";
    IDeviceEngine* sensor = Add(2, kTypeMultisensor);
    EXPECT_FALSE(CanStorePresets(net_, selection_, {Network()})) << "a sensor, no loads";
    IDeviceEngine* load = Add(1, kTypeLed);
    IDeviceEngine* panel = Add(3, kTypePanel);
    EXPECT_TRUE(CanStorePresets(net_, selection_, {Network()}));
    selection_.groups[2] = {Device(load, 1, 2)};
    // What a group holds is looked up in selection_.groups, filled just above; group 5 has no
    // entry there.
    EXPECT_TRUE(CanStorePresets(net_, selection_, {Group(2)}));
    EXPECT_FALSE(CanStorePresets(net_, selection_, {Group(5)})) << "an empty group";
    EXPECT_TRUE(CanStorePresets(net_, selection_, {Device(load, 1)}));
    // The panel is no load, and the scene value behind it does not make up for that.
    EXPECT_FALSE(CanStorePresets(net_, selection_, {Device(panel, 3), Scene(load, 1, 0)}));

    // Here a scene value in second place is enough, while the device item of a load on the next
    // line is not.
    EXPECT_TRUE(CanStoreOrRecallScene({Device(panel, 3), Scene(load, 1, 4)}, false));
    EXPECT_FALSE(CanStoreOrRecallScene({Device(load, 1)}, false));
    EXPECT_FALSE(CanStoreOrRecallScene({Scene(sensor, 2, 0)}, false)) << "a sensor offline";

    EXPECT_TRUE(CanIdentify({Device(panel, 3)}, true));
    EXPECT_FALSE(CanIdentify({Device(panel, 3)}, false));
    // Two devices are not offered, though Identify itself takes the first of them when called.
    EXPECT_FALSE(CanIdentify({Device(panel, 3), Device(load, 1)}, true));
    EXPECT_FALSE(CanIdentify({Group(1)}, true));
    panel->SetMissing(1);
    EXPECT_FALSE(CanIdentify({Device(panel, 3)}, true)) << "not on the line";
    EXPECT_FALSE(CanIdentify({Device(Add(4, kTypeMiniInputUnit), 4)}, true));

    // The second argument is accepted as 0 and 1 and refused as 2; the third is true while a
    // progress window is open.
    EXPECT_TRUE(CanInsert(net_, 0, false));
    EXPECT_TRUE(CanInsert(net_, 1, false));
    EXPECT_FALSE(CanInsert(net_, 2, false));
    EXPECT_FALSE(CanInsert(net_, 0, true)) << "a progress window is open";
    // Addresses 1 to 4 already hold devices from the checks above, so the loop fills just the
    // gaps.
    for (int a = 0; a < CDaliSystem::kAddressCount; ++a) {
        if (!net_.GetMainSet().GetAt(a)) Add(a, kTypeLed);
    }
    EXPECT_FALSE(CanInsert(net_, 0, false)) << "every address taken";
}

// ---- export ----

TEST_F(SceneCommandsTest, SceneExportIsByteExact) {
    net_.SetName("Fixture, Level 2");
    // Added before the device at address 0, while the expected rows run in address order.
    IDeviceEngine* office = Add(4, kTypeLed);
    office->SetName("Office");
    // Setting the 16 scenes first keeps the row independent of the levels a new engine starts
    // with; 255 is exported as two stars.
    for (int s = 0; s < 16; ++s) office->SetSceneLevel(s, 255);
    office->SetSceneLevel(0, 254);
    office->SetSceneLevel(1, 0);
    IDeviceEngine* first = Add(0, kTypeLed);
    first->SetName("Hall \"A\"");
    for (int s = 0; s < 16; ++s) first->SetSceneLevel(s, 255);
    // On the DALI light curve level 1 is 0.1% and level 203 about 25%: the last two cells of this
    // row, in scene order.
    first->SetSceneLevel(15, 1);
    first->SetSceneLevel(14, 203);
    // A missing device is marked [VIRTUAL], the other two [PHYSICAL].
    first->SetMissing(1);
    IDeviceEngine* last = Add(62, DeviceTypeId::kBallast);
    last->SetName("Store");
    for (int s = 0; s < 16; ++s) last->SetSceneLevel(s, 255);
    // Not a load, so the expected text has no row for it.
    Add(10, kTypePanel);

    std::string stars;
    // Fourteen cells shared by the three rows: Office has its two levels before them, the hall has
    // them behind, and Store adds two more stars to reach 16.
    for (int i = 0; i < 14; ++i) stars += ",**";
    const std::string expected =
        "\"Fixture, Level 2\"\r\n\r\n"
        "Load Interfaces,Scene #1,Scene #2,Scene #3,Scene #4,Scene #5,Scene #6,Scene #7,Scene #8,Scene #9,"
        "Scene #10,Scene #11,Scene #12,Scene #13,Scene #14,Scene #15,Scene #16\r\n"
        "\"Hall \"\"A\"\" @ 1 [VIRTUAL]\"" +
        stars +
        ",25%,0.1%\r\n"
        "Office @ 5 [PHYSICAL],100%,OFF" +
        stars +
        "\r\n"
        "Store @ 63 [PHYSICAL],**,**" +
        stars + "\r\n";
    EXPECT_EQ(BuildSceneExport(net_), expected);

    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "quorell-scene-export";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "scenes.csv").string();
    ASSERT_TRUE(WriteSceneExport(path, expected));
    // Binary mode keeps the CRLF line ends as they were written, where text mode on Windows would
    // turn them into LF.
    std::ifstream in(path, std::ios::binary);
    std::stringstream read;
    read << in.rdbuf();
    EXPECT_EQ(read.str(), expected);
    // A missing folder makes the write fail, and the folder is not created on the way.
    EXPECT_FALSE(WriteSceneExport((dir / "missing" / "scenes.csv").string(), expected));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    std::filesystem::remove_all(dir);
}

TEST(SceneExport, CellsAreQuotedOnlyWhenTheyMustBe) {
    // Quotes go round a cell that holds a comma, a quote, a line feed or a carriage return, and a
    // quote inside is doubled; spaces and brackets need none.
    EXPECT_EQ(CsvCell("Office @ 5 [PHYSICAL]"), "Office @ 5 [PHYSICAL]");
    EXPECT_EQ(CsvCell("=SUM(A1)"), "=SUM(A1)");
    EXPECT_EQ(CsvCell("a,b"), "\"a,b\"");
    EXPECT_EQ(CsvCell("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(CsvCell("two\nlines"), "\"two\nlines\"");
    EXPECT_EQ(CsvCell("cr\r"), "\"cr\r\"");
    // The levels for scenes 1 to 4, about 100, 74, 50 and 25 percent of light on the DALI curve.
    EXPECT_EQ(PresetLevels(), (std::array<uint8_t, 4>{254, 243, 229, 203}));
}

// ---- the suspended-events guard ----

TEST_F(SceneCommandsTest, SuspendedEventsResumeOnEveryWayOut) {
    {
        // The guard lives until the closing brace, and its destructor has to resume events before
        // the check behind it.
        CSuspendedEvents held(&net_);
        EXPECT_TRUE(net_.AreEventsSuspended());
    }
    EXPECT_FALSE(net_.AreEventsSuspended());
    try {
        // Unwinding destroys the guard before the handler runs, so the handler already has to see
        // events resumed.
        CSuspendedEvents held(&net_);
        throw std::runtime_error("out");
    } catch (const std::runtime_error&) {
        EXPECT_FALSE(net_.AreEventsSuspended());
    }
    // True means that the body ran to its end. An abort is caught inside, gives false and posts an
    // Aborted event with the code passed in.
    EXPECT_TRUE(RunAbortable(net_, kAbortedInCommand, [] {}));
    EXPECT_FALSE(RunAbortable(net_, kAbortedInInsert, [] { throw TransactionAborted(); }));
    const auto events = app_.SystemEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), (std::pair<int, int32_t>{::SystemEvent::Aborted, kAbortedInInsert}));
}

// ---- online: an in-process interface on a line of gear ----

class OnlineCommandsTest : public SceneCommandsTest {
protected:
    void GoOnline() {
        // The network owns the driver, and driver_ is a plain pointer to it, kept so that a test
        // can make it fail. Going online again makes a new driver and moves the pointer to it, so
        // an earlier FailFrom no longer counts.
        net_.SetDriverFactory([this] {
            auto driver = std::make_unique<BallastLineDriver>(line_);
            driver_ = driver.get();
            return driver;
        });
        int detail = -1;
        ASSERT_EQ(net_.GoOnline(1, "SIM", GoOnlineMode::kReadOnly, detail), 0);
        ASSERT_TRUE(net_.IsOnline());
        host_.online = true;
    }
    // Gear at 4 that keeps 166 in scene 16, at level 201, with the network
    // online: what Identify has to leave as it found it.
    std::size_t AddIdentifiedGear() {
        const std::size_t g = line_.Add(0x123456, 4);
        // Done before going online, so that the network meets the gear in its final state.
        line_.WithGear(g, KeepScene16);
        GoOnline();
        return g;
    }
    static void KeepScene16(CpLoadDeviceEng& gear) {
        // Scene 16 is the byte 15 places after scene 1. Its value differs from the level 201, so a
        // test can tell the gear's own scene from the level kept there while flashing.
        gear.SetByte(LoadImage::kScene0 + 15, 166, true);
        gear.SetActualLevel(201);
    }
    // The procedure aimed at the gear at 4.
    static void AimAt4(CIdentifyProcedure& identify, int type) {
        identify.SetDeviceType(type);
        identify.SetShortAddress(4);
    }
    BallastLine line_{3};
    BallastLineDriver* driver_ = nullptr;
};

TEST_F(OnlineCommandsTest, InsertSkipsAnAnsweringAddressAndPlansTheDevice) {
    line_.Add(0x123456, 0);
    GoOnline();
    ASSERT_NE(net_.GetMainSet().GetAt(0), nullptr);
    // A device that came on the line afterwards answers at 1 without an engine.
    line_.Add(0x223344, 1);
    const InsertOutcome out = InsertDevice(host_, &selection_, kTypeLed);
    EXPECT_EQ(out.result, InsertResult::kInserted);
    // 0 has an engine and 1 is answered by gear the network does not know, so 2 is the first free
    // address.
    EXPECT_EQ(out.shortAddress, 2);
    ASSERT_NE(out.engine, nullptr);
    EXPECT_EQ(out.engine->IsMissing(), 1) << "planned, not on the line";
}

// The search for a free address reports a failing interface itself and goes on
// with the engines alone.
TEST_F(OnlineCommandsTest, AnInterfaceFailingDuringAnInsertPostsTheInsertAbort) {
    line_.Add(0x123456, 0);
    GoOnline();
    driver_->FailFrom(0);
    const InsertOutcome out = InsertDevice(host_, &selection_, kTypeLed);
    EXPECT_EQ(out.result, InsertResult::kInserted);
    // With the line no longer able to answer, the engines alone decide: 0 has one, so 1 is taken.
    EXPECT_EQ(out.shortAddress, 1);
    const auto events = app_.SystemEvents();
    // Searched for in the whole list, since other events may surround it.
    EXPECT_NE(std::find(events.begin(), events.end(),
                        std::pair<int, int32_t>{::SystemEvent::Aborted, kAbortedInInsert}),
              events.end());
    EXPECT_FALSE(net_.AreEventsSuspended());
    EXPECT_FALSE(net_.IsOnline());
    // Offline again, the next insert works.
    host_.online = false;
    EXPECT_EQ(InsertDevice(host_, &selection_, kTypeLed).result, InsertResult::kInserted);
}

TEST_F(OnlineCommandsTest, PresetsReachTheLine) {
    line_.Add(0x123456, 4);
    GoOnline();
    IDeviceEngine* load = net_.GetMainSet().EngineAt(4);
    ASSERT_NE(load, nullptr);
    selection_.groups[0] = {Device(load, 4)};
    selection_.selected = {Group(0)};
    // Drops the traffic of going online, so the count below covers the command alone.
    line_.ClearLog();
    StoreScenePresets(host_, selection_);
    EXPECT_EQ(line_.Gear(0).GetSceneLevel(0), 254);
    EXPECT_EQ(line_.Gear(0).GetSceneLevel(3), 203);
    // 0x09 is address 4 and 0x41 the store for scene 2; the log of this line shows it once.
    EXPECT_EQ(line_.Count(0x09, 0x41), 1u);
}

TEST_F(OnlineCommandsTest, AnInterfaceFallingSilentLeavesTheProgramRunningOffline) {
    line_.Add(0x123456, 4);
    GoOnline();
    IDeviceEngine* load = net_.GetMainSet().EngineAt(4);
    ASSERT_NE(load, nullptr);
    driver_->FailFrom(0);
    // Two groups, so the command still has work left when the first one fails.
    selection_.selected = {Group(1), Group(2)};
    RecallScene(host_, selection_, 3);
    EXPECT_GE(AbortEvents(), 1);
    EXPECT_FALSE(net_.IsOnline());

    // Check Load Status through a fresh interface that fails as well.
    GoOnline();
    // GoOnline has put a new driver behind driver_, so it has to be made to fail again.
    driver_->FailFrom(0);
    // The events of the first failure are still in the list, so it is the growth that counts.
    const int before = AbortEvents();
    // The loads catch their own aborts; the command's catch stands behind them.
    CheckLoadStatus(net_);
    EXPECT_GT(AbortEvents(), before);
    EXPECT_FALSE(net_.IsOnline());
    EXPECT_FALSE(net_.AreEventsSuspended());
}

// Identify keeps the level in scene 16 while it flashes: the gear's own
// scene 16 is there again afterwards, whichever way it ends.
TEST_F(OnlineCommandsTest, IdentifyPutsTheGearsScene16BackAfterEitherEnding) {
    const std::size_t g = AddIdentifiedGear();
    auto* load = dynamic_cast<CpLoadDeviceEng*>(net_.GetMainSet().GetAt(4));
    ASSERT_NE(load, nullptr);
    // Both passes use the same gear, so the first has to leave it at level 201 with 166 in scene
    // 16 for the second.
    for (bool button : {true, false}) {
        SCOPED_TRACE(button ? "button" : "Esc");
        CIdentifyProcedure identify(&net_);
        AimAt4(identify, load->GetDeviceType());
        ASSERT_EQ(identify.Open(), std::nullopt);
        EXPECT_EQ(identify.GetKeptScene(), std::optional<uint8_t>(166));
        EXPECT_EQ(line_.Gear(g).GetSceneLevel(15), 201) << "the level kept while flashing";
        EXPECT_TRUE(identify.Tick());
        if (button) {
            identify.Finish();
            EXPECT_EQ(line_.Gear(g).GetActualLevel(), 201) << "the kept level back";
        } else {
            identify.Cancel();
            EXPECT_NE(line_.Gear(g).GetActualLevel(), 201) << "the level of the last tick";
            // Esc puts the scene back but not the lamp level, so the test sets the level itself.
            line_.WithGear(g, [](CpLoadDeviceEng& gear) { gear.SetActualLevel(201); });
        }
        EXPECT_EQ(identify.GetSceneProblem(), std::nullopt);
        EXPECT_EQ(line_.Gear(g).GetSceneLevel(15), 166);
        EXPECT_EQ(load->GetSceneLevel(15), 166) << "the engine follows what the gear holds";
    }
}

// On a noisy line the scene is asked again and put back until the gear holds
// it; when that cannot be done the gear is named, never left changed silently.
TEST_F(OnlineCommandsTest, IdentifyOnANoisyLineRestoresScene16OrNamesTheGear) {
    const std::size_t g = AddIdentifiedGear();
    const int type = net_.GetMainSet().GetAt(4)->GetDeviceType();
    const auto identifyOnce = [&](bool button) {
        // A new procedure for each run, so the text returned belongs to that run. The lambda
        // returns it by value, so it outlives the procedure.
        CIdentifyProcedure identify(&net_);
        AimAt4(identify, type);
        EXPECT_EQ(identify.Open(), std::nullopt);
        (void)identify.Tick();
        (void)identify.Tick();
        if (button) {
            identify.Finish();
        } else {
            identify.Cancel();
        }
        return identify.GetSceneProblem();
    };
    int restored = 0;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        // Lost answers and lost commands use different seeds, so the two kinds of loss do not
        // follow the same sequence.
        line_.SetLossRate(0.05, seed);
        line_.SetForwardLossRate(0.05, seed + 100);
        // Even seeds end with the button, odd ones with Esc.
        const std::optional<std::string> problem = identifyOnce(seed % 2 == 0);
        // The noise ends before the gear is looked at and set up for the next seed.
        line_.SetLossRate(0.0, 1);
        line_.SetForwardLossRate(0.0, 1);
        const int held = line_.Gear(g).GetSceneLevel(15);
        // Two outcomes are accepted: the gear is named, or its scene 16 holds 166 again. A changed
        // scene without a text fails the test.
        if (problem) {
            EXPECT_TRUE(*problem == SceneNotReadText(4) || *problem == SceneNotRestoredText(4)) << *problem;
        } else {
            EXPECT_EQ(held, 166) << "seed " << seed << ": a scene said to be back is not";
            ++restored;
        }
        // A run that named the gear may have left another scene or level in it, so both are set
        // again for the next seed.
        line_.WithGear(g, KeepScene16);
    }
    // Naming the gear each time would pass the checks above, so at least 10 of the 12 runs have to
    // end with the scene restored.
    EXPECT_GE(restored, 10);

    // Scene 16 unanswered: nothing to put back, and the gear is named.
    for (int nth = 1; nth <= CIdentifyProcedure::kTries; ++nth) line_.LoseAnswer(4, 191, nth);
    EXPECT_EQ(identifyOnce(true), std::optional<std::string>(SceneNotReadText(4)));
    // A gear that takes no store: the read-back shows it, and it is named.
    CIdentifyProcedure identify(&net_);
    AimAt4(identify, type);
    ASSERT_EQ(identify.Open(), std::nullopt);
    // The line fails after Open has stored 201 in scene 16, so Finish can neither put the scene
    // back nor read it. The lamp level cannot be confirmed either, but the text about the scene is
    // the one reported.
    line_.SetForwardLossRate(1.0, 5);
    identify.Finish();
    line_.SetForwardLossRate(0.0, 1);
    EXPECT_EQ(identify.GetSceneProblem(), std::optional<std::string>(SceneNotRestoredText(4)));
}

// The level kept in scene 16 is read back before the flashing and the lamp is
// seen back at it after the button: a missed store or recall is sent again,
// and a lamp that stays away from its level is named.
TEST_F(OnlineCommandsTest, IdentifyChecksTheKeptLevelAndNamesALampLeftElsewhere) {
    const std::size_t g = AddIdentifiedGear();
    const int type = net_.GetMainSet().GetAt(4)->GetDeviceType();
    struct Case {
        const char* what;
        uint32_t frame;  // every gear misses its first `misses` copies
        int misses;
        bool named;
    };
    // 0x09 is address 4. 0x21 copies the level into the data register and 0x4F stores it in scene
    // 16; DALI gear acts on such commands when it gets them twice, so one missed copy already
    // undoes them. 0x1F is the recall, where a missed copy costs one try and kTries of them cost
    // the last one.
    for (const Case& c :
         {Case{"the store missed", 0x0921, 1, false}, Case{"a store copy missed", 0x094F, 1, false},
          Case{"one recall missed", 0x091F, 1, false},
          Case{"every recall missed", 0x091F, CIdentifyProcedure::kTries, true}}) {
        SCOPED_TRACE(c.what);
        for (int nth = 1; nth <= c.misses; ++nth) line_.MissCopy(c.frame, nth);
        CIdentifyProcedure identify(&net_);
        AimAt4(identify, type);
        ASSERT_EQ(identify.Open(), std::nullopt);
        EXPECT_EQ(identify.GetKeptLevel(), std::optional<uint8_t>(201));
        EXPECT_TRUE(identify.IsLevelStored());
        EXPECT_TRUE(identify.Tick());
        identify.Finish();
        // Compares two yes-or-no values: the lamp is back at 201 exactly when the case expects no
        // text.
        EXPECT_EQ(line_.Gear(g).GetActualLevel() == 201, !c.named);
        EXPECT_EQ(identify.GetSceneProblem(),
                  c.named ? std::optional<std::string>(LevelNotRestoredText(4)) : std::nullopt);
        // Scene 16 gets its own value back even when the recall failed and the lamp is elsewhere.
        EXPECT_EQ(line_.Gear(g).GetSceneLevel(15), 166);
        // A case that leaves the lamp elsewhere must not affect the one after it, so the level is
        // set again whatever the outcome.
        line_.WithGear(g, [](CpLoadDeviceEng& gear) { gear.SetActualLevel(201); });
    }
    // The text counts addresses from 1, so the gear at 4 is named as 5.
    EXPECT_EQ(LevelNotRestoredText(4),
              "The Lamp Interface at the Address 5 may not be back at the level it had when the "
              "Identification began.");
}

}  // namespace scene_commands_test
}  // namespace shell
