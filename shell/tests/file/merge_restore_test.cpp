// Restoring and merging network files into the open network: files written by
// the network's own writer (and damaged on purpose with the storage layer),
// the matching dialog replaced by a script that works on the engine sets as
// the real dialog does, the line simulated offline or behind the emulated
// interface on a pty.

#include "dali/device_catalogue.h"
#include "dali/e2_layout.h"
#include "shell/file/merge_restore_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "dali/device_type.h"
#include "engines/engine_factory.h"
#include "engines/load_device_eng.h"
#include "engines/load_types.h"
#include "network/dali_subnet.h"
#include "engines/testing/placed_engine.h"
#include "network/network_file_codec.h"
#include "network/testing/fake_app_services.h"
#include "platform/bridge/gui_bridge.h"
#include "platform/serial/port_names.h"
#include "platform/storage/little_endian.h"
#include "platform/storage/storage.h"
#include "shell/tests/emulated_line.h"

namespace shell {
namespace merge_restore_test {

using Bytes = std::vector<uint8_t>;
using Events = std::vector<std::pair<int, int32_t>>;

// Both modes ask for exclusive use of the file, so the helpers below keep their root in a local
// variable: it is closed on return, before the next helper opens the same path.
constexpr uint32_t kReadWrite = platform::STGM_READWRITE | platform::STGM_SHARE_EXCLUSIVE;
constexpr uint32_t kReadOnly = platform::STGM_READ | platform::STGM_SHARE_EXCLUSIVE;
// The major version is the high byte and the minor the low one, so 0x0200 becomes the two bytes 2,
// 0 that Save writes by default.
constexpr uint16_t kVersion2 = 0x0200;
constexpr uint16_t kVersion1 = 0x0100;
constexpr int kLed = 6;
constexpr int kPanel = 259;
constexpr int kSensor = 267;
// A first-format load record holds the first 53 bytes of the image.
constexpr int kFirstFormatImageSize = 53;
constexpr const char* kRestoringOld = "Restoring Old Devices, please wait...";

// What a network holds, to compare before and after a run.
struct DeviceState {
    // Compared as an address, so two equal states hold the very same engine objects and not merely
    // engines that look alike. Contents clears it where the engines are expected to be new ones.
    const IDeviceEngine* engine;
    int type;
    bool missing;
    std::string name;
    Bytes image;
    bool operator==(const DeviceState&) const = default;
};
struct NetworkState {
    // Keyed by short address; an address without an engine has no entry, so a device too many or
    // too few makes two states differ.
    std::map<int, DeviceState> devices;
    std::string name;
    std::vector<std::string> groups;
    bool operator==(const NetworkState&) const = default;
};

// The matching dialog as a script: it records what it is given and runs the
// test's actions on Finish or Cancel.
struct MatchScript {
    std::vector<int> project;  // short addresses, in the order listed
    std::vector<int> network;
    int made = 0;
    // Counts the modal runs alone. A dialog can be made and filled without being shown, so this
    // count and the lists above are checked separately.
    int shown = 0;
    bool online = false;
    bool merge = false;
    // True stands for Finish and false for Cancel. The default finishes without pairing anything,
    // which leaves the fate of the unmatched devices to the manager.
    std::function<bool()> onRun = [] { return true; };
};

// The manager gets this dialog in a unique_ptr and decides when it dies, so everything a test
// wants to see afterwards is written through to the script, which belongs to the fixture.
class ScriptedMatchDlg final : public IMatchUnmatchedDlg {
public:
    explicit ScriptedMatchDlg(MatchScript& script) : script_(script) {}
    void SetNetwork(CDaliSubnet* network) override { network_ = network; }
    void AddUnmatched(IDeviceEngine* engine, bool project) override {
        // A fatal assertion leaves only this method: the device is then not listed and the test is
        // marked as failed, but the run goes on.
        ASSERT_NE(network_, nullptr) << "the network comes first";
        (project ? script_.project : script_.network).push_back(engine->GetShortAddress());
        // Network devices alone do not call for the dialog. With an empty file and lamps at 2 and
        // 9 both are listed, yet HasUnmatched stays false and RunModal is not reached. An
        // unrecognised project device does not count either.
        if (project && engine->GetDeviceType() != DeviceTypeId::kUnrecognised) unmatched_ = true;
    }
    bool HasUnmatched() const override { return unmatched_; }
    bool RunModal() override {
        ++script_.shown;
        return script_.onRun();
    }

private:
    // Refers to the fixture's member. Tests that loop assign a new MatchScript to that member
    // instead of replacing the object, so the reference keeps its target.
    MatchScript& script_;
    CDaliSubnet* network_ = nullptr;
    bool unmatched_ = false;
};

// A typical test builds the file's content in net_, saves it, empties the main set, builds the
// network to be overwritten, takes a State, calls Run and compares. One network object plays both
// parts, so names and groups set for the file stay in it until NameNetwork is called again.
class MergeRestoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Questions posted to the GUI thread run inline, whatever an earlier test left.
        platform::GuiBridge::Instance().SetHeadless();
        // The process id separates test processes running at the same time, the counter separates
        // tests within one process, so no two tests write the same file.
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("merge_restore_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".dal");
        net_ = std::make_unique<CDaliSubnet>(&GetEngineFactory());
        net_->SetApplication(&app_);
    }
    void TearDown() override {
        net_.reset();
        // With an error_code the removal does not throw, so the teardown completes even if the
        // file cannot be deleted.
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }

    // The returned pointer is good only while the engine stays in the network; a later DeleteAll
    // on the main set ends it. Tests that need the content after that copy it first.
    IDeviceEngine* Add(int address, int type, const char* name = nullptr, bool missing = false) {
        return PlaceEngine(*net_, address, type, {.name = name, .missing = missing});
    }
    // A load with levels and groups of its own.
    IDeviceEngine* AddLoad(int address, const char* name, uint8_t seed) {
        IDeviceEngine* load = Add(address, kLed, name);
        // Six neighbouring bytes written from the Max level on. The seed makes two loads tell
        // apart: seed 1 starts with 201, 101 and seed 9 with 209, 109. A seed above 55 would wrap
        // the first byte past 255.
        const Bytes levels{
            static_cast<uint8_t>(200 + seed), static_cast<uint8_t>(100 + seed), 150, 254, 7, 3};
        EXPECT_TRUE(load->SetBytes(LoadImage::kMaxLevel, static_cast<int>(levels.size()), levels.data()));
        const Bytes groups{0, static_cast<uint8_t>(0x05 + seed)};
        EXPECT_TRUE(load->SetBytes(LoadImage::kGroupsHigh, 2, groups.data()));
        const uint8_t scene = static_cast<uint8_t>(120 + seed);
        EXPECT_TRUE(load->SetBytes(LoadImage::kScene0 + 2, 1, &scene));
        return load;
    }
    void NameNetwork(const char* name, const char* group) {
        net_->SetName(name);
        // The names are the prefix and the group number, so "Zone " gives "Zone 0" to "Zone 15".
        // Setting all sixteen leaves no group name over from the network built before.
        for (int g = 0; g < 16; ++g) net_->SetGroupName(g, (std::string(group) + std::to_string(g)).c_str());
    }

    // Writes the network as the file command does: version, then "System".
    void Save(std::optional<Bytes> version = Bytes{2, 0}) {
        auto root = platform::CreateDocfile(path_, platform::STGM_CREATE | kReadWrite);
        // Without a version the stream is left out altogether, which is how a file of format 1.0
        // looks.
        if (version) root->CreateStream("Quorell", kReadWrite)->Write(version->data(), version->size());
        // Zero means success. On failure the assertion returns from Save before the Commit, but
        // the calling test still runs on, so later failures in it may only be a consequence.
        ASSERT_EQ(net_->WriteRecord(root->CreateStorage("System", kReadWrite).get()), 0);
        root->Commit();
    }
    // Changes the saved file's "System/Devices" (or "System" with devices false).
    void Edit(const std::function<void(platform::Storage&)>& edit, bool devices = true) {
        auto root = platform::OpenDocfile(path_, kReadWrite);
        auto system = root->OpenStorage("System", kReadWrite);
        // The opened "Devices" storage is a temporary that lives to the end of this statement, so
        // it is open during the whole edit and closed again before the root is committed.
        edit(devices ? *system->OpenStorage("Devices", kReadWrite) : *system);
        root->Commit();
    }
    static void PutStream(platform::Storage& storage, const std::string& name, const Bytes& bytes) {
        // The create flag replaces a stream of the same name. Without it a shorter record written
        // over a longer one could keep the old tail, and the cut records of the tests would not be
        // cut.
        auto stream = storage.CreateStream(name, platform::STGM_CREATE | kReadWrite);
        stream->Write(bytes.data(), bytes.size());
    }
    static Bytes ReadStream(platform::Storage& storage, const std::string& name) {
        auto stream = storage.OpenStream(name, kReadOnly);
        Bytes bytes(static_cast<std::size_t>(stream->Stat().size));
        // A short read is reported as a failure of the test, yet the full-length vector is still
        // returned, its unread end filled with zeros.
        EXPECT_EQ(stream->Read(bytes.data(), bytes.size()), bytes.size());
        return bytes;
    }

    // The saved file as one of this format version (1.0: without "Quorell").
    void SetVersion(uint16_t version) {
        auto root = platform::OpenDocfile(path_, kReadWrite);
        // The stream may be absent already, after a Save without a version or an earlier change to
        // 1.0, so the result of the removal is not looked at.
        if (version == kVersion1) {
            (void)root->TryDestroyElement(u"Quorell");
        } else {
            // High byte first: 0x0200 is stored as 2, 0. This is the reverse of the little-endian
            // order used for the type ids in the device records.
            const Bytes word{static_cast<uint8_t>(version >> 8), static_cast<uint8_t>(version & 0xFF)};
            PutStream(*root, "Quorell", word);
        }
        root->Commit();
    }

    // The run as the file command makes it: a merge reads the file
    // read-only, a restore opens it for writing where it may.
    bool Run(bool merge, uint16_t version = kVersion2) {
        // Comes before the file is opened for the run, since it opens the same path exclusively
        // itself. It also overrides the version given to Save, so for tests using Run only this
        // argument decides the format.
        SetVersion(version);
        // Adding, naming and deleting devices before the run may have sent events too; RunEvents
        // leaves out whatever lies before this mark.
        eventsBefore_ = app_.SystemEvents().size();
        const uint32_t mode = merge ? kReadOnly : kReadWrite;
        auto root = platform::OpenDocfile(path_, mode);
        CMergeRestoreManager manager(merge);
        // The factory notes what it was called with even if the dialog is not shown afterwards, so
        // a test can check the online flag of a run in which everything matched.
        manager.SetMatchDialogFactory([this](bool m, bool online) {
            ++script_.made;
            script_.merge = m;
            script_.online = online;
            return std::make_unique<ScriptedMatchDlg>(script_);
        });
        // Only Done gives true. A cancelled run and a damaged file both give false, so tests that
        // care which it was also look at the questions asked and at how often the dialog was
        // shown.
        return manager.Run(*root, *net_, merge, net_->IsOnline()).status == NetworkFile::ReadStatus::Done;
    }

    // A saved file with a door panel at 4; the network holds a lamp at 2 instead.
    void SaveADoorAndKeepALamp() {
        Add(4, kPanel, "Design door");
        Save();
        // Empties the main set only; the network's name and group names stay as they were saved.
        net_->GetMainSet().DeleteAll();
        Add(2, kLed, "Lamp");
    }

    NetworkState State() {
        NetworkState state;
        // Addresses 0 to 62, the same 63 that the stream names "1" to "63" stand for.
        for (int a = 0; a < 63; ++a) {
            IDeviceEngine* e = net_->GetMainSet().EngineAt(a);
            if (!e) continue;
            // A null name is stored as an empty one: a std::string must not be built from null,
            // and the comparison then treats a nameless device and one with an empty name alike.
            const char* name = e->GetName();
            state.devices[a] = {e, e->GetDeviceType(), e->IsMissing() != 0, name ? name : "",
                                Bytes(e->GetImage(), e->GetImage() + e->GetSize())};
        }
        const char* name = net_->GetName();
        state.name = name ? name : "";
        for (int g = 0; g < 16; ++g) state.groups.push_back(net_->GetGroupName(g));
        return state;
    }
    // The same without engine identities (a network rebuilt from a file).
    static NetworkState Contents(NetworkState state) {
        // Works on its own copy, so the state passed in keeps its engine pointers and can still be
        // used for an exact comparison.
        for (auto& [address, device] : state.devices) device.engine = nullptr;
        return state;
    }
    std::vector<std::string> Questions() const {
        std::vector<std::string> texts;
        for (const auto& q : app_.Questions()) texts.push_back(q.text);
        return texts;
    }
    // A run parks the file's engines in the merge set and the previous ones in the backup set.
    // Both have to be empty afterwards, whether the run finished, was cancelled or threw; an
    // engine left there could turn up in the next run.
    bool SetsEmpty() {
        return net_->GetEngineManager().GetMergeSet().GetCount() == 0 &&
               net_->GetEngineManager().GetBackupSet().GetCount() == 0;
    }
    bool Logged(const std::string& entry) const {
        for (const std::string& e : app_.ProgressLog()) {
            // A part of an entry is enough, so a test can look for the text alone or for the text
            // together with the progress range in front of it.
            if (e.find(entry) != std::string::npos) return true;
        }
        return false;
    }

    // The network events that reached the application during the last run.
    Events RunEvents() const {
        const Events all = app_.SystemEvents();
        // The minimum keeps the start inside the list should the log be shorter than it was at the
        // mark; the result is then empty.
        return Events(all.begin() + static_cast<std::ptrdiff_t>(std::min(eventsBefore_, all.size())),
                      all.end());
    }

    FakeAppServices app_;  // outlives the network, which calls it
    std::size_t eventsBefore_ = 0;
    std::filesystem::path path_;
    std::unique_ptr<CDaliSubnet> net_;
    MatchScript script_;
};

// The events expected from a whole run, whatever its outcome. Dozens of engine and name changes
// must come out as this single pair, so a change that slips past the suspension, or a second
// refresh, makes the lists differ.
const Events kOneRefresh{{1, 0}};

// ---------------------------------------------------------------------------
// The comparison and the stream names

TEST(MergeRestoreRules, CompareAddressTellsTypeAndState) {
    // Engines straight from the factory, outside any set: the comparison needs only their type and
    // their missing flag.
    auto make = [](int type, bool missing) {
        EnginePtr e = GetEngineFactory().CreateEngine(1, type, 0, 0);
        e->SetMissing(missing ? 1 : 0);
        return e;
    };
    const EnginePtr led = make(kLed, false);
    const EnginePtr ledToo = make(kLed, false);
    const EnginePtr virtualLed = make(kLed, true);
    const EnginePtr panel = make(kPanel, false);
    EXPECT_EQ(CMergeRestoreManager::CompareAddress(led.get(), ledToo.get()), MatchResult::Matched);
    // Two virtual devices of one type match: what counts is that the state is the same on both
    // sides, not that the device is present. The next line has the same type with different
    // states, which is Different.
    EXPECT_EQ(CMergeRestoreManager::CompareAddress(virtualLed.get(), virtualLed.get()), MatchResult::Matched);
    EXPECT_EQ(CMergeRestoreManager::CompareAddress(led.get(), virtualLed.get()), MatchResult::Different);
    EXPECT_EQ(CMergeRestoreManager::CompareAddress(led.get(), panel.get()), MatchResult::Different);
    EXPECT_EQ(CMergeRestoreManager::CompareAddress(led.get(), nullptr), MatchResult::ProjectOnly);
    EXPECT_EQ(CMergeRestoreManager::CompareAddress(nullptr, panel.get()), MatchResult::NetworkOnly);
    EXPECT_EQ(CMergeRestoreManager::CompareAddress(nullptr, nullptr), MatchResult::Neither);
    // Pins the number behind the name, so inserting or reordering values in the enumeration is
    // noticed here.
    EXPECT_EQ(static_cast<int>(MatchResult::Different), 5);
}

// Plain digits from 1 to 63 are accepted, leading zeros included: "63" gives address 62. Signs,
// blanks and other text are refused. "4294967297" is 2^32 + 1 and would pass as 1, address 0, if
// the number were allowed to wrap at 32 bits.
TEST(MergeRestoreRules, StreamNamesAreTheAddressPlusOne) {
    const std::pair<const char16_t*, std::optional<int>> cases[] = {
        {u"1", 0},
        {u"63", 62},
        {u"01", 0},
        {u"0", std::nullopt},
        {u"64", std::nullopt},
        {u"abc", std::nullopt},
        {u"", std::nullopt},
        {u"-1", std::nullopt},
        {u"+5", std::nullopt},
        {u"5 ", std::nullopt},
        {u"4294967297", std::nullopt},
    };
    for (const auto& [name, address] : cases) {
        EXPECT_EQ(NetworkFile::AddressFromStreamName(name), address)
            << std::string(name, name + std::char_traits<char16_t>::length(name));
    }
}

// ---------------------------------------------------------------------------
// Restore offline

TEST_F(MergeRestoreTest, RestoreOfflineGivesExactlyTheFilesDevices) {
    AddLoad(3, "Desk", 1);
    Add(7, kPanel, "Door");
    Add(12, kSensor, "Hall", true);
    NameNetwork("Office", "Zone ");
    Save();
    // Taken while the file's engines still exist, and without their pointers, because the restore
    // builds new engines from the records.
    const NetworkState file = Contents(State());

    net_->GetMainSet().DeleteAll();
    AddLoad(3, "Old desk", 9);
    Add(40, kLed, "Spare");
    NameNetwork("Before", "Old ");
    // Set on purpose, so that the check after the run shows the restore clearing the flag rather
    // than finding it clear.
    net_->SetImageModified(true);

    EXPECT_TRUE(Run(false));
    EXPECT_EQ(Contents(State()), file) << "the file's devices, names and groups, nothing else";
    EXPECT_EQ(script_.shown, 0) << "nothing is left unmatched offline";
    EXPECT_TRUE(Questions().empty());
    EXPECT_TRUE(SetsEmpty());
    EXPECT_FALSE(net_->IsImageModified()) << "the network is the file's";
    EXPECT_EQ(RunEvents(), kOneRefresh);
    EXPECT_FALSE(net_->AreEventsSuspended());
}

// A restored ballast stands within the Max and Min its record brings, in the
// model and so in every view of its level.
TEST_F(MergeRestoreTest, RestoredLoadsStandWithinTheirMaxAndMin) {
    IDeviceEngine* dimmed = Add(3, kLed, "Max 80.4 %");
    // On a scale of 255 this is 80.4 %, the figure in the device's name. Both loads get this Max,
    // so both are restored with a limit below full level.
    const uint8_t max = 205;
    ASSERT_TRUE(dimmed->SetBytes(LoadImage::kMaxLevel, 1, &max));
    IDeviceEngine* off = Add(4, kLed, "Off");
    ASSERT_TRUE(off->SetBytes(LoadImage::kMaxLevel, 1, &max));
    Save();
    net_->GetMainSet().DeleteAll();

    EXPECT_TRUE(Run(false));
    auto* restored = dynamic_cast<CpLoadDeviceEng*>(net_->GetMainSet().GetAt(3));
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->GetActualLevel(), max) << "not above its Max";
    EXPECT_FALSE(restored->GetModelState().limitError) << "the limits moved, nobody asked for more";
    // A lamp read off stays off; below the Min it is raised to it.
    auto* second = dynamic_cast<CpLoadDeviceEng*>(net_->GetMainSet().GetAt(4));
    ASSERT_NE(second, nullptr);
    // 120 lies below the Max of 205, so it is taken as it is; the assertion proves that the level
    // really moves before the case of the lamp that is off begins.
    second->SetActualLevel(120);
    ASSERT_EQ(second->GetActualLevel(), 120);
    second->SetActualLevel(0);
    second->SetByte(LoadImage::kMinLevel, 180, false);
    second->KeepLevelWithinLimits();
    EXPECT_EQ(second->GetActualLevel(), 0);
    // The Min goes down to 100 first so that 120 is a permitted level. It is then raised to 180
    // with the lamp standing at 120, so the final 180 is the work of KeepLevelWithinLimits and not
    // of SetActualLevel.
    second->SetByte(LoadImage::kMinLevel, 100, false);
    second->SetActualLevel(120);
    second->SetByte(LoadImage::kMinLevel, 180, false);
    second->KeepLevelWithinLimits();
    EXPECT_EQ(second->GetActualLevel(), 180);
}

// ---------------------------------------------------------------------------
// Damaged files

class DamagedFile : public MergeRestoreTest, public ::testing::WithParamInterface<int> {};

// The parameter picks one case from the table. The whole table is built for each instance, but
// only the chosen damage is applied, to a file that was saved intact just before.
TEST_P(DamagedFile, BringsThePreviousNetworkBack) {
    AddLoad(3, "Desk", 1);
    Add(7, kPanel, "Door");
    NameNetwork("Office", "Zone ");
    Save();

    struct Case {
        const char* what;
        std::function<void()> damage;
        const char* reason;  // the line the warning adds
    };
    const Case cases[] = {
        {"no Devices storage",
         [&] { Edit([](platform::Storage& s) { s.DestroyElement("Devices"); }, false); },
         "The file holds no list of devices."},
        {"a short type id", [&] { Edit([](platform::Storage& s) {
                                      // Stream "5" belongs to address 4, where the saved network
                                      // has no device, so it is a new record. Its two bytes would
                                      // begin the type id of a load, but the id takes four.
                                      PutStream(s, "5", Bytes{6, 0});
                                  }); },
         "The record of device 5 is damaged: it holds no valid device type."},
        {"a truncated record",
         [&] {
             Edit([](platform::Storage& s) {
                 Bytes record = ReadStream(s, "8");
                 // Half a record still has its whole type id, so reading gets as far as the
                 // content and ends with the plain message, without the words about the device
                 // type.
                 record.resize(record.size() / 2);
                 PutStream(s, "8", record);
             });
         },
         "The record of device 8 is damaged."},
        {"a type above 0xFFFF",
         [&] {
             Edit([](platform::Storage& s) {
                 Bytes record = ReadStream(s, "4");
                 // The low sixteen bits still say 6, a load. A reader that cut the id down to
                 // sixteen bits would accept the record and build the wrong device at address 3.
                 platform::le::Put32(record.data(), 0x00010000u + kLed);
                 PutStream(s, "4", record);
             });
         },
         "The record of device 4 is damaged: it holds no valid device type."},
        {"a network record cut short",
         [&] {
             Edit(
                 [](platform::Storage& s) {
                     auto storage = s.OpenStorage("Dali System", kReadWrite);
                     // The network's own record is a stream inside a storage of the same name,
                     // next to "Devices" and not in it, hence the false given to Edit.
                     Bytes record = ReadStream(*storage, "Dali System");
                     record.resize(40);
                     PutStream(*storage, "Dali System", record);
                 },
                 false);
         },
         "The network's own record (its name and group names) is damaged."},
    };
    const Case& c = cases[GetParam()];
    c.damage();

    net_->GetMainSet().DeleteAll();
    AddLoad(3, "Old desk", 9);
    Add(40, kLed, "Spare");
    NameNetwork("Before", "Old ");
    // Holds the engine pointers as well, so the check after the run demands the original engines
    // back and would not accept equal copies.
    const NetworkState before = State();

    EXPECT_FALSE(Run(false)) << c.what;
    EXPECT_EQ(State(), before) << c.what << ": the same engines, names and groups";
    // Compares the whole list: exactly one question, the general text followed by an empty line
    // and the particular reason.
    EXPECT_EQ(Questions(), std::vector<std::string>{std::string(CMergeRestoreManager::kCorruptFileText) +
                                                    "\n\n" + c.reason})
        << c.what;
    EXPECT_EQ(app_.Questions().front().icon, PromptIcon::Warning);
    EXPECT_TRUE(Logged(kRestoringOld)) << c.what;
    EXPECT_TRUE(SetsEmpty()) << c.what;
    EXPECT_EQ(RunEvents(), kOneRefresh) << c.what;
    EXPECT_FALSE(net_->AreEventsSuspended());
}

// The range must equal the number of entries in the table above. A sixth case would not run until
// the range is widened, and a larger range would index past the table.
INSTANTIATE_TEST_SUITE_P(Damage, DamagedFile, ::testing::Range(0, 5));

// A record read half-way must never stand for a device, also when merging.
TEST_F(MergeRestoreTest, DamagedRecordIsNotMerged) {
    Add(3, kPanel, "Door");
    Save();
    Edit([](platform::Storage& s) {
        Bytes record = ReadStream(s, "4");
        // A single missing byte is the smallest possible cut; type and most of the content are
        // still readable, so only a check of the full length can refuse it.
        record.resize(record.size() - 1);
        PutStream(s, "4", record);
    });
    net_->GetMainSet().DeleteAll();
    Add(2, kLed, "Lamp");
    const NetworkState before = State();
    EXPECT_FALSE(Run(true));
    EXPECT_EQ(State(), before);
    EXPECT_EQ(script_.shown, 0) << "reading stopped before any matching";
}

// Bytes changed or cut anywhere in a record of any family: the run either
// takes a whole file in or leaves the previous network exactly as it was.
TEST_F(MergeRestoreTest, ChangedRecordsNeverLeaveAHalfReadNetwork) {
    const std::pair<int, int> devices[] = {{0, kLed}, {1, kPanel}, {2, kSensor},
                                           {3, 256},  {4, 270},    {5, 364}};
    for (const auto& [address, type] : devices) Add(address, type, "Device");
    NameNetwork("Office", "Zone ");
    Save();
    std::map<std::string, Bytes> records;
    // Keeps the intact records by stream name. Each round damages a copy of one of them and writes
    // the intact bytes back at its end.
    Edit([&](platform::Storage& s) {
        for (const auto& e : s.EnumElements()) records[e.NameUtf8()] = ReadStream(s, e.NameUtf8());
    });

    // A fixed seed: mt19937 gives the same numbers everywhere, so a failing round can be repeated
    // from the round number and stream name in the trace.
    std::mt19937 random(7);
    constexpr int kRounds = 120;
    int takenCount = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto entry = records.begin();
        std::advance(entry, static_cast<long>(random() % records.size()));
        Bytes record = entry->second;
        if (round % 2 == 0) {
            // Even rounds cut. The remainder is between 0 and one less than the size, so the
            // record is always shorter and may be empty.
            record.resize(random() % record.size());
        } else {
            // Odd rounds overwrite three bytes and keep the length. Positions may coincide and a
            // new value may equal the old one, so a round can change fewer than three bytes; such
            // records may well be read.
            for (int k = 0; k < 3; ++k) record[random() % record.size()] = static_cast<uint8_t>(random());
        }
        Edit([&](platform::Storage& s) { PutStream(s, entry->first, record); });

        net_->GetMainSet().DeleteAll();
        // The file has devices at 0 to 5 only, so address 8 tells the two networks apart: empty
        // after a successful restore, occupied if the old network came back.
        Add(8, kLed, "Old");
        NameNetwork("Before", "Old ");
        const NetworkState before = State();
        const bool taken = Run(false);
        SCOPED_TRACE(::testing::Message() << "round " << round << ", stream " << entry->first);
        // Either outcome is right for a single round, as it depends on which bytes were hit. What
        // is ruled out is a mixture of both networks.
        if (taken) {
            ++takenCount;
            EXPECT_EQ(net_->GetMainSet().GetAt(8), nullptr) << "the file replaced the network";
        } else {
            EXPECT_EQ(State(), before);
        }
        EXPECT_TRUE(SetsEmpty());
        EXPECT_EQ(RunEvents(), kOneRefresh);
        // Without this the damage would pile up from round to round, and soon no file would be
        // readable.
        Edit([&](platform::Storage& s) { PutStream(s, entry->first, entry->second); });
    }
    // Guards the test itself: if all rounds went the same way, one of the two branches above would
    // not have been tried at all.
    EXPECT_GT(takenCount, 0) << "changed bytes inside names and images still read";
    EXPECT_LT(takenCount, kRounds) << "cut records are refused";
}

// ---------------------------------------------------------------------------
// What the reader skips

TEST_F(MergeRestoreTest, ReaderSkipsOtherNamesAndTypesItCannotMake) {
    Add(3, kPanel, "Door");
    Save();
    Edit([](platform::Storage& s) {
        // A valid record serves as the content throughout, so each stream is passed over for its
        // name, its type or its kind and not because its bytes are damaged.
        const Bytes panel = ReadStream(s, "4");
        for (const char* name : {"0", "64", "abc"}) PutStream(s, name, panel);
        Bytes unrecognised = panel;
        // Replaces only the four bytes of the type. 0xFFFE is left out without a word, while
        // 0xFFFF further down brings the one question; neither stops the restore.
        platform::le::Put32(unrecognised.data(), 0xFFFE);
        PutStream(s, "10", unrecognised);
        Bytes refused = panel;
        platform::le::Put32(refused.data(), 0xFFFF);
        PutStream(s, "20", refused);
        // The name would be that of address 29, so the reader has to look at the kind of the
        // element before opening it as a stream.
        s.CreateStorage("30", kReadWrite);  // not a stream
        // "1" and "01" both name address 0; the one enumerated later counts.
        PutStream(s, "1", panel);
        PutStream(s, "01", panel);
    });
    net_->GetMainSet().DeleteAll();

    EXPECT_TRUE(Run(false));
    std::vector<int> addresses;
    for (const auto& [address, device] : State().devices) addresses.push_back(address);
    // Address 3 comes from the saved panel and 0 from the two names "1" and "01", which together
    // give one device.
    EXPECT_EQ(addresses, (std::vector<int>{0, 3}));
    ASSERT_EQ(app_.Questions().size(), 1u) << "only the refused type is reported";
    EXPECT_EQ(app_.Questions()[0].text, kEngineCreateFailedText);
    EXPECT_EQ(app_.Questions()[0].caption, "Dali System");
    EXPECT_EQ(RunEvents(), kOneRefresh);
}

// ---------------------------------------------------------------------------
// Files of the first format

TEST_F(MergeRestoreTest, FirstFormatGetsItsProductCodesRepaired) {
    IDeviceEngine* panel = Add(7, kPanel, "Door");
    // Fills the whole product code with 0xFF before saving, so any other code found after a run
    // was put there by the reader.
    const Bytes blank(CpDeviceType::kCodeBytes, 0xFF);
    ASSERT_TRUE(panel->SetBytes(0, static_cast<int>(blank.size()), blank.data()));
    Save(std::nullopt);
    const auto code = CpDeviceType::EncodeProductCode(CpDeviceType::DefaultCode(kPanel));
    ASSERT_NE(CpDeviceType::DefaultCode(kPanel), 0u);

    // One saved file is read twice and only the version is changed between the runs, so the
    // different codes are due to the version alone.
    for (const uint16_t version : {kVersion1, kVersion2}) {
        net_->GetMainSet().DeleteAll();
        EXPECT_TRUE(Run(false, version));
        IDeviceEngine* read = net_->GetMainSet().EngineAt(7);
        ASSERT_NE(read, nullptr);
        const Bytes bytes(read->GetImage(), read->GetImage() + CpDeviceType::kCodeBytes);
        if (version == kVersion1) {
            EXPECT_EQ(bytes, Bytes(code.begin(), code.end())) << "the type's default code";
        } else {
            EXPECT_EQ(bytes, blank) << "a 2.0 file keeps what it holds";
        }
    }
}

TEST_F(MergeRestoreTest, FirstFormatLoadRecordsHoldTheShortImage) {
    // A first-format load record: head, no name, 53 bytes of image.
    Bytes record{kLed, 0, 0, 0, 0, 0};
    // Each image byte holds its offset plus one, so a byte read back tells where in the record it
    // came from; an image read one byte too early or too late would show at the Max level below.
    for (int i = 0; i < kFirstFormatImageSize; ++i) record.push_back(static_cast<uint8_t>(i + 1));
    // The network is still empty here. The save supplies the storages and the network's own
    // record, and the hand-made load then goes in as stream "3", address 2.
    Save();
    Edit([&](platform::Storage& s) { PutStream(s, "3", record); });

    EXPECT_TRUE(Run(false, kVersion1));
    IDeviceEngine* load = net_->GetMainSet().EngineAt(2);
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->GetImage()[LoadImage::kMaxLevel], LoadImage::kMaxLevel + 1);
    EXPECT_EQ(load->GetShortAddress(), 2) << "the main set gives the address";

    // Read as a later format the same record is cut short.
    net_->GetMainSet().DeleteAll();
    // Shows that the version decides the expected image length: bytes that were a complete record
    // a moment ago are now too few, and the whole restore is refused.
    EXPECT_FALSE(Run(false, kVersion2));
    ASSERT_FALSE(Questions().empty());
    EXPECT_EQ(Questions().back(),
              std::string(CMergeRestoreManager::kCorruptFileText) + "\n\nThe record of device 3 is damaged.");
}

// ---------------------------------------------------------------------------
// Merge

TEST_F(MergeRestoreTest, MergeOfAFileWithoutDevicesKeepsTheNetwork) {
    NameNetwork("Design", "Area ");
    Save();
    AddLoad(2, "Lamp", 1);
    Add(9, kPanel, "Door");
    NameNetwork("Line", "Old ");
    const NetworkState before = State();

    EXPECT_TRUE(Run(true));
    EXPECT_EQ(script_.shown, 0);
    EXPECT_EQ(script_.network, (std::vector<int>{2, 9})) << "listed, though no dialog was needed";
    // The devices must be the same engines as before, while the network's name and all group names
    // come from the file.
    NetworkState expected = before;
    expected.name = "Design";
    for (int g = 0; g < 16; ++g) expected.groups[static_cast<std::size_t>(g)] = "Area " + std::to_string(g);
    EXPECT_EQ(State(), expected);
    EXPECT_TRUE(SetsEmpty());
    EXPECT_EQ(RunEvents(), kOneRefresh);
}

// As the matching dialog matches: P leaves the merge set for N's address in
// the main set, N is flagged in the backup set, P is written to the device.
void Match(CDaliSubnet& net, int projectAddress, int networkAddress) {
    CDeviceEngineManager& manager = net.GetEngineManager();
    EnginePtr project = manager.GetMergeSet().ReleaseAt(projectAddress);
    ASSERT_NE(project, nullptr);
    // Taken before the move, because project is null once the main set owns the engine and the
    // write-back below still needs it.
    IDeviceEngine* raw = project.get();
    // Comes before the write-back, so the engine already stands at the network's address when it
    // is written to the device. With a match of 1 to 2, the design's device is written as 2.
    ASSERT_EQ(manager.GetMainSet().ReplaceAt(networkAddress, std::move(project)), 0);
    manager.GetBackupSet().SetSlotFlag(networkAddress, 1);
    manager.WriteBackDevice(raw);
}

TEST_F(MergeRestoreTest, MergeListsEveryDeviceAndFinishKeepsTheMatches) {
    AddLoad(1, "Design lamp", 4);
    Add(4, kPanel, "Design door");
    Save();
    net_->GetMainSet().DeleteAll();
    IDeviceEngine* lamp = AddLoad(2, "Lamp", 1);
    IDeviceEngine* door = Add(6, kPanel, "Door");
    // Not offered in the dialog, but still part of the network: it has to be there again after
    // Finish.
    Add(8, DeviceTypeId::kUnrecognised);

    script_.onRun = [&] {
        // Only the lamp is paired, moving from address 1 in the file to 2. The design's door at 4
        // and the network's door at 6 stay unmatched on purpose, one for each side.
        Match(*net_, 1, 2);
        return true;
    };
    EXPECT_TRUE(Run(true));
    EXPECT_TRUE(script_.merge);
    EXPECT_EQ(script_.project, (std::vector<int>{1, 4}));
    EXPECT_EQ(script_.network, (std::vector<int>{2, 6})) << "unrecognised devices are not offered";
    EXPECT_EQ(script_.shown, 1);

    const NetworkState after = State();
    ASSERT_EQ(after.devices.size(), 3u);
    EXPECT_EQ(after.devices.at(2).name, "Design lamp") << "the design's device at the line's address";
    // The name alone would not prove an exchange of engines, since a run could also have copied
    // the design's data into the old one.
    EXPECT_NE(after.devices.at(2).engine, lamp);
    EXPECT_EQ(after.devices.at(6).engine, door) << "unmatched network devices stay";
    EXPECT_EQ(after.devices.count(8), 1u);
    EXPECT_EQ(after.devices.count(4), 0u) << "a design device no one took is not kept";
    EXPECT_TRUE(SetsEmpty());
    EXPECT_EQ(RunEvents(), kOneRefresh);
}

TEST_F(MergeRestoreTest, CancelAfterMatchesPutsTheNetworkBackExactly) {
    AddLoad(1, "Design lamp", 4);
    Add(4, kPanel, "Design door");
    NameNetwork("Design", "Area ");
    Save();
    net_->GetMainSet().DeleteAll();
    AddLoad(2, "Lamp", 1);
    Add(6, kPanel, "Door");
    Add(9, kSensor, "Hall", true);
    NameNetwork("Line", "Old ");
    const NetworkState before = State();

    script_.onRun = [&] {
        Match(*net_, 1, 2);
        // Made physical, and the other made virtual, in the dialog.
        net_->GetBackupSet().GetAt(9)->SetMissing(0);
        net_->GetBackupSet().GetAt(6)->SetMissing(1);
        net_->GetBackupSet().SetSlotFlag(6, 1);  // ignored
        return false;
    };
    EXPECT_FALSE(Run(true));
    EXPECT_EQ(script_.shown, 1);
    EXPECT_EQ(State(), before) << "images, names, groups and states as before";
    // The two threes are the devices at 2, 6 and 9, the whole previous network and not just the
    // one that was matched.
    EXPECT_TRUE(Logged(std::string("Range 1 0 3 3 ") + kRestoringOld)) << "written back, one step per device";
    EXPECT_TRUE(Questions().empty());
    EXPECT_TRUE(SetsEmpty());
    EXPECT_EQ(RunEvents(), kOneRefresh);
}

// The same ballast at @1 (short address 0) in the file and on the network,
// offline: a restore takes the file's over without asking; a merge offers
// both, as it offers every device, and leaves the pairing to the user.
TEST_F(MergeRestoreTest, TheSameBallastAtOneAddressOffline) {
    constexpr int kBallast = 0;
    for (const bool merge : {false, true}) {
        SCOPED_TRACE(merge ? "merge" : "restore");
        net_->GetMainSet().DeleteAll();
        Add(0, kBallast, "Design ballast");
        Save();
        net_->GetMainSet().DeleteAll();
        // Looked at again only after the merge. In the restore round the file's engine takes its
        // place, so that branch checks the name instead.
        IDeviceEngine* line = Add(0, kBallast, "Line ballast");
        ASSERT_EQ(CMergeRestoreManager::CompareAddress(line, line), MatchResult::Matched);
        // Counts and lists add up over runs, so the second round would otherwise start with the
        // results of the first.
        script_ = MatchScript{};

        EXPECT_TRUE(Run(merge));
        IDeviceEngine* now = net_->GetMainSet().EngineAt(0);
        ASSERT_NE(now, nullptr);
        if (merge) {
            EXPECT_EQ(script_.project, std::vector<int>{0});
            EXPECT_EQ(script_.network, std::vector<int>{0});
            EXPECT_EQ(script_.shown, 1);
            EXPECT_EQ(now, line) << "not paired in the dialog: the network's device stays";
        } else {
            EXPECT_TRUE(script_.project.empty());
            EXPECT_TRUE(script_.network.empty());
            EXPECT_EQ(script_.shown, 0);
            EXPECT_STREQ(now->GetName(), "Design ballast");
        }
        EXPECT_TRUE(SetsEmpty());
    }
}

// A merge builds a network no file holds yet; a restore gives back the file's.
TEST_F(MergeRestoreTest, AMergeThatChangesTheNetworkMarksItModified) {
    struct Case {
        const char* what;
        bool merge;
        std::function<void()> inDialog;  // null: no dialog expected
        bool renamed;                    // the file's network name differs
        bool modified;
    };
    // In each case the file brings a panel at 4 and the network holds a lamp at 2. A case either
    // uses the panel or removes it from the merge set, so that a single difference is left to
    // decide whether the network counts as modified.
    const Case cases[] = {
        {"a design device matched", true, [&] { Match(*net_, 4, 2); }, false, true},
        {"a design device inserted", true,
         [&] {
             // Address 4 is free on the network, so the design's device keeps its own address and
             // nothing is replaced.
             ASSERT_EQ(net_->GetMainSet().ReplaceAt(4, net_->GetEngineManager().GetMergeSet().ReleaseAt(4)),
                       0);
         },
         false, true},
        {"a network device ignored", true,
         [&] {
             // The panel is dropped first, which by itself changes nothing, as the case with
             // everything ignored shows; the flag on the lamp is then the only possible cause.
             ASSERT_EQ(net_->GetEngineManager().GetMergeSet().RemoveAt(4), 0);
             net_->GetBackupSet().SetSlotFlag(2, 1);
         },
         false, true},
        {"a network device made virtual", true,
         [&] {
             ASSERT_EQ(net_->GetEngineManager().GetMergeSet().RemoveAt(4), 0);
             net_->GetBackupSet().GetAt(2)->SetMissing(1);
         },
         false, true},
        {"only the file's network name", true,
         [&] { ASSERT_EQ(net_->GetEngineManager().GetMergeSet().RemoveAt(4), 0); }, true, true},
        {"everything ignored", true,
         [&] { ASSERT_EQ(net_->GetEngineManager().GetMergeSet().RemoveAt(4), 0); }, false, false},
        {"a restore", false, nullptr, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        net_->GetMainSet().DeleteAll();
        Add(4, kPanel, "Design door");
        // The group names are alike on both sides, so in the renamed cases the network's name is
        // the sole difference.
        NameNetwork(c.renamed ? "Design" : "Site", "Area ");
        Save();
        net_->GetMainSet().DeleteAll();
        Add(2, kLed, "Lamp");
        NameNetwork("Site", "Area ");
        // As if the network had just been saved.
        for (int a = 0; a < 63; ++a) {
            // Building the network may have flagged the engines as well as the network itself, so
            // both are cleared, and the assertion below confirms the starting point.
            if (IDeviceEngine* e = net_->GetMainSet().EngineAt(a)) e->SetImageModified(false);
        }
        net_->SetImageModified(false);
        ASSERT_FALSE(net_->IsModified());

        script_ = MatchScript{};
        if (c.inDialog) {
            script_.onRun = [&] {
                c.inDialog();
                return true;
            };
        }
        EXPECT_TRUE(Run(c.merge));
        // The panel in the file is unmatched in each merge, so the dialog appears once even if the
        // user then ignores everything.
        EXPECT_EQ(script_.shown, c.merge ? 1 : 0);
        EXPECT_EQ(net_->IsModified(), c.modified);
        EXPECT_TRUE(SetsEmpty());
    }
}

TEST_F(MergeRestoreTest, WithoutAMatchingDialogNothingIsDroppedUnseen) {
    SaveADoorAndKeepALamp();
    const NetworkState before = State();
    auto root = platform::OpenDocfile(path_, kReadOnly);
    // No dialog factory is set. With a design device still unmatched the run has nobody to ask, so
    // it ends as cancelled instead of finishing without the door.
    CMergeRestoreManager manager(true);
    // These tests call the manager directly, so the mark that Run would set for RunEvents has to
    // be set by hand.
    eventsBefore_ = app_.SystemEvents().size();
    EXPECT_EQ(manager.Run(*root, *net_, true, false).status, NetworkFile::ReadStatus::Cancelled);
    EXPECT_EQ(State(), before);
    EXPECT_EQ(RunEvents(), kOneRefresh);
}

TEST_F(MergeRestoreTest, AnErrorOfTheDialogLeavesThePreviousNetworkAndReleasesTheEvents) {
    SaveADoorAndKeepALamp();
    const NetworkState before = State();
    auto root = platform::OpenDocfile(path_, kReadOnly);
    CMergeRestoreManager manager(true);
    manager.SetMatchDialogFactory(
        [](bool, bool) -> std::unique_ptr<IMatchUnmatchedDlg> { throw std::runtime_error("no window"); });
    eventsBefore_ = app_.SystemEvents().size();
    // The exception reaches the caller with its own type. The checks that follow therefore cover
    // what happens on the way out: engines back in place, both working sets emptied, events
    // released with one refresh.
    EXPECT_THROW(manager.Run(*root, *net_, true, false), std::runtime_error);
    EXPECT_EQ(State(), before);
    EXPECT_TRUE(SetsEmpty());
    EXPECT_EQ(RunEvents(), kOneRefresh);
    EXPECT_FALSE(net_->AreEventsSuspended());
}

// ---------------------------------------------------------------------------
// Restore online, through the emulated interface

class OnlineRestoreTest : public MergeRestoreTest {
protected:
    void SetUp() override {
        MergeRestoreTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // the interface; TearDown still takes place.
        ASSERT_TRUE(testing::StartOnPort(emu_, line_, kPort));
    }
    void TearDown() override {
        // The network goes first, while the interface is still running and the port name is still
        // mapped.
        MergeRestoreTest::TearDown();
        platform::SerialPortNames::Instance().Unmap(kPort);
    }
    static constexpr const char* kPort = "COM8";
    // Declared before the interface and so destroyed after it, because the interface holds a
    // reference to this line in its handler.
    BallastLine line_{3};
    dali_emulator::EmulatedInterface emu_;
};

// With a sensor at 9 on the line against a load at 9 in the file, or without.
class OnlineRestore : public OnlineRestoreTest, public ::testing::WithParamInterface<bool> {};

TEST_P(OnlineRestore, TheSameLoadTakesTheFilesConfigurationAndKeepsItsRandomAddress) {
    const bool mismatch = GetParam();
    // The file: a configured load at 5 (and a load at 9).
    IDeviceEngine* designed = AddLoad(5, "Desk", 2);
    if (mismatch) AddLoad(9, "Shelf", 3);
    Save();
    // Copied now, because designed ends with the DeleteAll below and the levels are compared after
    // the run.
    const Bytes fileImage(designed->GetImage(), designed->GetImage() + designed->GetSize());

    // The line: the load at 5 with a random address of its own (and a sensor at 9).
    constexpr uint32_t kRandom = 0x5A3C71;
    // The same number as kRandom, highest byte first, in the order in which the image holds it.
    const uint8_t random[3] = {0x5A, 0x3C, 0x71};
    const std::size_t gear = line_.Add(kRandom, 5, kLed);
    net_->GetMainSet().DeleteAll();
    IDeviceEngine* found = Add(5, kLed, "Found");
    ASSERT_TRUE(found->SetBytes(LoadImage::kRandomHigh, 3, random));
    if (mismatch) Add(9, kSensor, "Hall");
    ASSERT_EQ(net_->OpenPort(kPort), 0);
    app_.ShowOnlineStatus(true);
    // Cleared after the port was opened, so the frames and commands counted below come from the
    // run alone.
    emu_.ClearRecords();
    line_.ClearLog();

    EXPECT_TRUE(Run(false));
    // Set when the dialog is made, which therefore happens even without a mismatch; the count of
    // showings below is what tells the two cases apart.
    EXPECT_TRUE(script_.online);
    if (mismatch) {
        EXPECT_EQ(script_.project, std::vector<int>{9}) << "a load in the file against a sensor on the line";
        EXPECT_EQ(script_.network, std::vector<int>{9});
        EXPECT_EQ(script_.shown, 1);
        EXPECT_EQ(net_->GetMainSet().GetAt(9)->GetDeviceType(), kSensor)
            << "unmatched, the line's device stays";
    } else {
        EXPECT_TRUE(script_.project.empty());
        EXPECT_EQ(script_.shown, 0) << "every file device matched: no dialog";
    }

    IDeviceEngine* restored = net_->GetMainSet().EngineAt(5);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(std::string(restored->GetName()), "Desk") << "the file's device took the line's over";
    // Both ends belong to the address, hence the one added to the low byte's offset: three bytes
    // in all.
    const Bytes randomNow(restored->GetImage() + LoadImage::kRandomHigh,
                          restored->GetImage() + LoadImage::kRandomLow + 1);
    EXPECT_EQ(randomNow, Bytes(random, random + 3));
    // The line is asked as well as the model, since a restore that wrote the file's random address
    // to the gear would still look right in the image.
    EXPECT_EQ(line_.RandomAddress(gear), kRandom);

    // The configuration went over the line: the gear holds the file's levels and groups.
    CpLoadDeviceEng& device = line_.Gear(gear);
    // A selection across the configuration: limits, fade time, one group byte and the scene
    // AddLoad sets. They are read from the simulated gear, so they show what arrived over the
    // line.
    for (int offset : {LoadImage::kMaxLevel, LoadImage::kMinLevel, LoadImage::kFadeTime,
                       LoadImage::kGroupsLow, LoadImage::kScene0 + 2}) {
        EXPECT_EQ(device.GetImage()[offset], fileImage[static_cast<std::size_t>(offset)])
            << "byte " << offset;
    }
    // The first byte is the short address shifted left by one with the lowest bit set for a
    // command: 5 * 2 + 1 = 11, which is 0x0B.
    EXPECT_GT(line_.Count(0x0B, 0x2A), 0u) << "STORE DTR AS MAX LEVEL to short address 5";
    EXPECT_FALSE(emu_.LineFrames().empty());

    // The progress range counts the devices the network had before the run: the load at 5, and
    // with a mismatch the sensor at 9 too.
    const int previous = mismatch ? 2 : 1;
    EXPECT_TRUE(Logged("Range 1 0 " + std::to_string(previous) + " " + std::to_string(previous) +
                       " Restoring Network, please wait..."));
    EXPECT_TRUE(SetsEmpty());
    EXPECT_EQ(RunEvents(), kOneRefresh);
    net_->OpenPort(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Line, OnlineRestore, ::testing::Bool());

// ---------------------------------------------------------------------------
// The fixtures as an independent reader sees them

TEST_F(MergeRestoreTest, IndependentReaderSeesTheDeviceStreams) {
    // Checked beforehand so that a missing module is reported as such and not as a wrong listing.
    ASSERT_EQ(std::system("/usr/bin/python3 -c 'import olefile' >/dev/null 2>&1"), 0)
        << "python3-olefile is missing; scripts/install-deps.sh installs it";
    Add(3, kLed, "Desk");
    Add(7, kPanel, "Door");
    Add(12, kSensor, "Hall");
    Save();
    // Prints each stream below "System/Devices" as its name and its first four bytes in hex.
    // Sorting by number puts 13 after 8, where sorting as text would put it first.
    const std::string command =
        "/usr/bin/python3 -c \"import sys, olefile; o = olefile.OleFileIO(sys.argv[1]); "
        "print(';'.join(e[2] + '=' + o.openstream(e).read(4).hex() for e in sorted(o.listdir(), "
        "key=lambda e: int(e[-1]) if e[-1].isdigit() else 0) if e[:2] == ['System', 'Devices']))\" " +
        path_.string();
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[256] = {};
    // Reads to the end of the output or to 255 bytes, far more than the 33 characters expected;
    // the last byte of the buffer stays zero.
    const std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, pipe);
    ASSERT_EQ(::pclose(pipe), 0);
    std::string listing(buffer, got);
    while (!listing.empty() && listing.back() == '\n') listing.pop_back();
    // The names are the addresses 3, 7 and 12 plus one. The values are the types in little-endian
    // order: 6 is 06000000, 259 is 0x0103 and so 03010000, 267 is 0x010B and so 0b010000.
    EXPECT_EQ(listing, "4=06000000;8=03010000;13=0b010000");
}

}  // namespace merge_restore_test
}  // namespace shell
