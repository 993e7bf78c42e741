// The network file and the File commands: the container's layout, the round
// trip of every device kind, damaged files, and the commands' questions and
// failures (none of which may lose the network or the previous file).

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "dali/dali_helpers.h"
#include "dali/device_type.h"
#include "engines/engine_factory.h"
#include "network/dali_subnet.h"
#include "network/device_record.h"
#include "network/testing/fake_engine.h"
#include "platform/storage/storage.h"
#include "resources/resource_ids.h"
#include "shell/app/corvala_quorell_app.h"
#include "shell/dialogs/match_unmatched.h"
#include "shell/dialogs/file_dialog.h"
#include "shell/frame/main_frame.h"
#include "shell/file/network_file.h"
#include "shell/tests/file/every_kind_golden.h"
#include "shell/tests/frame_keeper.h"
#include "shell/tests/shell_fixture.h"

namespace shell {
namespace network_file_test {

namespace fs = std::filesystem;
using testing::MessageBoxRecorder;

// The tests compare whole box texts with these constants, so the double spaces, line breaks and
// missing full stops are part of what is checked. Changing a message in the program means changing
// it here too.
constexpr const char* kSaveFailed =
    "An error occurred whilst attempting to save the file.\n\nThe file has not been saved";
constexpr const char* kCorrupt =
    "The file being read has become corrupted!\n  The previous system is being restored";
constexpr const char* kModified =
    "The network has been modified, do you want to save the current modifications?";
constexpr const char* kNewQuestion = "System Modification!\n\nDo you want to save the current modifications?";
constexpr const char* kReadOnlyQuestion =
    "This file can only be opened as read-only.\nAny modifications made to this file will need to be saved "
    "as a new "
    "file.\n\nDo you want to open the file as read-only?";
// Exclusive sharing means the helpers below must not have the same file open twice at once. Each
// one opens the container, does its work and closes it before the next call.
constexpr uint32_t kRead = platform::STGM_READ | platform::STGM_SHARE_EXCLUSIVE;
constexpr uint32_t kReadWrite = platform::STGM_READWRITE | platform::STGM_SHARE_EXCLUSIVE;

// The box of a file that did not load, with the line that says why.
std::string LoadFailure(const fs::path& p, const std::string& reason) {
    // The box of a load that returns 1: the file was refused before the open network was touched.
    // The path is printed as given, so a caller passes the same path it restored from.
    return "Load Failure!\n\nThe file: " + p.string() + " could not be loaded.\n" + reason;
}
// The box of a load that returns 2: reading had begun and the previous network is being put back.
// It names no path, only the reason after a blank line.
std::string Corrupt(const std::string& reason) { return std::string(kCorrupt) + "\n\n" + reason; }

// A frame whose channel graph keeps its order as bytes.
class FileFrame final : public QMainWindow, public IShellFrame, public IChannelGraph {
public:
    ISendCommandDlg* GetSendCommandDlg() override { return nullptr; }
    CHidDeviceList* GetHidDeviceList() override { return nullptr; }
    QWidget* GetWidget() override { return this; }
    void RefreshViews(bool) override { ++refreshes; }
    void RedrawMenuBar() override {}
    void SetOnlineStatus(bool) override {}
    void ClearTrees() override {}
    IChannelGraph* GetChannelGraph() override { return this; }
    void SetTabStripEnabled(bool) override {}
    void OnSystemNotify(int, int32_t) override {}
    void InitChannels(int) override {}
    int GetChannelCapacity() const override { return 0; }
    int AddEngine(ILoadEngine*) override { return 2; }
    int RemoveChannel(int) override { return 0; }
    // Returns 0 for success and 2 for failure. A null stream or failOrder returns before any byte
    // is written, which lets a test fail a save after the devices themselves could be written.
    int SaveChannelOrder(platform::Stream* stream) override {
        if (!stream || failOrder) return 2;
        stream->Write(order.data(), order.size());
        return 0;
    }
    // The buffer takes its size from the stream, so a later comparison with order checks the
    // length as well as the bytes. An empty stream counts as success, since zero bytes are asked
    // for and zero are read. A null stream leaves loaded as it was.
    int LoadChannelOrder(platform::Stream* stream) override {
        if (!stream) return 2;
        loaded.assign(static_cast<std::size_t>(stream->Stat().size), 0);
        return stream->Read(loaded.data(), loaded.size()) == loaded.size() ? 0 : 2;
    }

    // What a save writes. It is kept apart from loaded, because a restore that reached the graph
    // could otherwise not be told from one that left the old order in place.
    std::vector<uint8_t> order;
    // Stays empty until a load hands its channel order to the graph. The damaged-file test relies
    // on this to show that a refused file never gets that far.
    std::vector<uint8_t> loaded;
    bool failOrder = false;
    int refreshes = 0;
};

// An engine whose record cannot be written.
class UnsavableEngine : public FakeDeviceEngine {
public:
    explicit UnsavableEngine(uint8_t address) : FakeDeviceEngine(300, address, 64) {}
    // Fails without touching the stream, so the save meets its error at this one device while the
    // other devices can be written normally.
    int WriteRecord(platform::Stream*) override { return DeviceRecord::kStreamFailure; }
};

// The program's factory, failing with a COM error for one device type when asked to.
class FailingFactory final : public IEngineFactory {
public:
    // Passes each request to the real factory except for the one type in failType. Since the app
    // is given this factory and the fixture's Add uses the real one directly, a test can still
    // place a device of the failing type by hand and have only the load fail.
    EnginePtr CreateEngine(uint8_t shortAddress, int deviceType, int firmwareVersion,
                           uint8_t daliVersion) override {
        if (deviceType == failType) throw platform::ComError(platform::E_FAIL);
        return GetEngineFactory().CreateEngine(shortAddress, deviceType, firmwareVersion, daliVersion);
    }
    EnginePtr CreateHistoryEngine() override { return GetEngineFactory().CreateHistoryEngine(); }
    // No device type used here is -1, so nothing fails until a test sets a type. Being atomic, it
    // may be read by a load on another thread than the one that sets it.
    std::atomic<int> failType{-1};
};

// Answers the file dialogs from a script and records what they were asked.
class FileDialogScript {
public:
    // The hook holds a pointer to this object, so the script must stay at one address for as long
    // as the hook is set. The destructor clears the hook for the same reason.
    FileDialogScript() {
        SetFileDialogHook([this](const FileDialogRequest& r) {
            // Recorded before the script is consulted, so a dialog that no test expected still
            // shows up in the count of requests.
            asked.push_back(r);
            // With nothing left in the script the dialog is answered as if cancelled, the same
            // default result that Cancel queues. A test that only wants to see the request
            // therefore needs no answer.
            if (answers.empty()) return FileDialogResult{};
            FileDialogResult a = answers.front();
            answers.pop_front();
            return a;
        });
    }
    ~FileDialogScript() { SetFileDialogHook({}); }
    void Choose(const fs::path& p) { answers.push_back({true, p.string(), false}); }
    void Cancel() { answers.push_back({}); }
    // Consumed from the front, one per dialog, across all commands. When a command opens two
    // dialogs, such as Restore followed by Backup As, the answers must be queued in that order.
    std::deque<FileDialogResult> answers;
    std::vector<FileDialogRequest> asked;
};

// What a network holds, to compare a network before and after.
struct DeviceState {
    int type = 0;
    int missing = 0;
    std::string name;
    std::vector<uint8_t> image;
    // The defaulted comparison takes in each member, so a field added to this struct is compared
    // without further work, provided Capture fills it.
    friend bool operator==(const DeviceState&, const DeviceState&) = default;
};
struct NetworkState {
    std::string name;
    std::vector<std::string> groups;
    // Keyed by the address counted from 0. An empty address has no entry, so a device that
    // vanished or appeared makes two states unequal.
    std::map<int, DeviceState> devices;
    friend bool operator==(const NetworkState&, const NetworkState&) = default;
};

// Reads only the main set, which holds the open network. Devices waiting in the merge or backup
// sets do not show here, so tests that care about those check their counts separately.
NetworkState Capture(CDaliSubnet& net) {
    NetworkState s;
    // A null name is stored as an empty string, since a std::string cannot be built from null. As
    // a result, an unnamed network and one with an empty name compare as equal.
    s.name = net.GetName() ? net.GetName() : "";
    for (int g = 0; g < CDaliSystem::kGroupCount; ++g) s.groups.push_back(net.GetGroupName(g));
    for (int a = 0; a < CDaliSystem::kAddressCount; ++a) {
        IDeviceEngine* e = net.GetMainSet().EngineAt(a);
        if (!e) continue;
        DeviceState d;
        d.type = e->GetDeviceType();
        d.missing = e->IsMissing();
        d.name = e->GetName() ? e->GetName() : "";
        d.image.resize(e->GetSize());
        // GetBytes takes the first and last index, both included: an image of 64 bytes is read as
        // 0 to 63. A device of size 0 has to be skipped, as its last index would be -1.
        if (!d.image.empty()) {
            EXPECT_TRUE(e->GetBytes(0, e->GetSize() - 1, d.image.data()));
        }
        s.devices[a] = d;
    }
    return s;
}

// Every stream of a file by its path inside the file, with its bytes.
void CollectStreams(platform::Storage& storage, const std::string& prefix,
                    std::map<std::string, std::vector<uint8_t>>& out) {
    // Walks the container depth first. Storages are entered recursively with their path as the
    // prefix, so device 4's record ends up under \"System/Devices/4\".
    for (const platform::StatStg& e : storage.EnumElements()) {
        const std::string name = prefix + e.NameUtf8();
        if (e.type == platform::STGTY_STORAGE) {
            // A storage gets an entry of its own, marked by the trailing slash and without bytes.
            // An empty storage is thereby part of the comparison, and callers that want streams
            // only skip the names ending in a slash.
            out[name + "/"] = {};
            CollectStreams(*storage.OpenStorage(e.name, kRead), name + "/", out);
        } else {
            auto stream = storage.OpenStream(e.name, kRead);
            std::vector<uint8_t> bytes(static_cast<std::size_t>(e.size));
            // The size comes from the directory entry and the bytes from the stream, so this also
            // checks that the two agree.
            EXPECT_EQ(stream->Read(bytes.data(), bytes.size()), bytes.size());
            out[name] = bytes;
        }
    }
}
// Comparing these maps ignores where the container places its sectors. Two files from different
// writers are equal when their storages, streams and stream bytes are, whereas FileBytes compares
// the files as they lie on disk.
std::map<std::string, std::vector<uint8_t>> Streams(const fs::path& p) {
    std::map<std::string, std::vector<uint8_t>> out;
    CollectStreams(*platform::OpenDocfile(p, kRead), "", out);
    return out;
}

// A file that cannot be opened gives an empty vector, not an error. Comparisons against bytes
// taken earlier from a real file still fail in that case, because those are not empty.
std::vector<char> FileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void WriteBytes(const fs::path& p, const std::vector<char>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Returns only what the command printed. A command that could not start gives an empty string and
// the exit status is dropped, so callers judge by the text or by the file the command should have
// made.
std::string RunCommand(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

// The device kinds the factory makes: control gear by DALI type and every product of the catalogue.
std::vector<int> EveryDeviceKind() {
    // The result keeps the order of the candidates: types 0 to 7 first, then the catalogue in its
    // own order. Tests index into it, so a changed catalogue order changes which kind lands on
    // which address.
    std::vector<int> ids;
    for (int t = 0; t <= 7; ++t) ids.push_back(t);
    for (const CpDeviceType::ProductCodeRow& row : CpDeviceType::ProductCodes()) ids.push_back(row.id);
    std::vector<int> made;
    for (int id : ids) {
        try {
            // Two outcomes leave a kind out: a null engine and a thrown string. Other exceptions
            // are not caught and fail the test that asked. The engines made here are dropped at
            // once; only the kinds are kept.
            if (GetEngineFactory().CreateEngine(0, id, 0, 0)) made.push_back(id);
        } catch (const char*) {
            // A family not built yet.
        }
    }
    return made;
}

// The matching dialog of a merge: Finish at once, nothing matched.
class FinishAtOnce final : public IMatchUnmatchedDlg {
public:
    void SetNetwork(CDaliSubnet*) override {}
    // Only counts the device and leaves it where it is, so a merge through this dialog takes over
    // nothing that was not matched.
    void AddUnmatched(IDeviceEngine*, bool) override { ++added; }
    bool HasUnmatched() const override { return added > 0; }
    // True means the user pressed Finish, so the merge goes on to its end instead of being
    // abandoned.
    bool RunModal() override { return true; }
    int added = 0;
};

class NetworkFileTest : public testing::ShellTest {
protected:
    // The order matters. The base fixture and the installation come first, then the app, then all
    // its hooks, and InitInstance last, because starting up already runs the online task and
    // builds the frame through them.
    void SetUp() override {
        ShellTest::SetUp();
        Install();
        app_ = std::make_unique<CCorvalaQuorellApp>(Installation(), &factory_);
        // Replaces the task that would look for a line: the app is set offline and the exit event
        // is signalled at once, so the tests run without hardware and nothing is left waiting for
        // that event.
        app_->SetOnlineOfflineTask([](CCorvalaQuorellApp& a) {
            a.SetOnline(false);
            a.GetUpdateExitEvent().Set();
        });
        // Restore unless a test chooses otherwise.
        app_->GetNetworkFiles().SetMergeOrRestoreChooser([](bool) { return std::optional<bool>(false); });
        // Needed because a merge asks for a matching dialog, and a real one would wait for a user.
        // Tests that want the merged devices to be taken over install their own factory.
        app_->GetNetworkFiles().SetMatchDialogFactory(
            [](bool, bool) { return std::make_unique<FinishAtOnce>(); });
        // The frame goes to the app, which owns it. Only a raw pointer is kept here, so frame_ is
        // valid from InitInstance until app_ is reset.
        app_->SetFrameFactory([this](CCorvalaQuorellApp&) {
            auto f = std::make_unique<FileFrame>();
            frame_ = f.get();
            return f;
        });
        // A fatal failure in SetUp keeps the test body from running, so the tests may use app_ and
        // frame_ without checking them for null.
        ASSERT_TRUE(app_->InitInstance({"/ostrelmode"}));
        files_ = dir_ / "files";
        fs::create_directories(files_);
    }
    void TearDown() override {
        // The app goes first: it still uses the factory, the hooks and the folder that belong to
        // the fixture and its base.
        app_.reset();
        ShellTest::TearDown();
    }

    CDaliSubnet& Net() { return *app_->GetNetwork(); }
    // Puts a new device at an address, replacing what is there. The engine is moved into the set,
    // so the raw pointer is taken beforehand. The returned pointer does not own the device and
    // ends with it, for example when the network is reset.
    IDeviceEngine* Add(int address, int type) {
        EnginePtr engine = GetEngineFactory().CreateEngine(static_cast<uint8_t>(address), type, 0, 0);
        CpDaliDeviceEngine* raw = engine.get();
        EXPECT_EQ(Net().GetMainSet().ReplaceAt(address, std::move(engine)), 0);
        // Set only after the device is in the network's main set. It ties the device to the
        // network that holds it, which the factory knows nothing of.
        raw->SetSystem(&Net());
        return raw;
    }
    // A small designed network: two loads and a panel, names and a group name.
    void Design() {
        // Addresses count from 0 while the streams in the file count from 1, so 3, 7 and 12 are
        // saved as \"4\", \"8\" and \"13\". Several tests below name those streams directly.
        Add(3, 6)->SetName("Desk");
        Add(7, 6);
        Add(12, CpDeviceType::ProductCodes()[0].id);
        Net().SetName("Lobby");
        ASSERT_TRUE(Net().SetGroupName(2, "Stairs"));
        frame_->order = {3, 7};
    }
    // Saving also makes the path the current file and clears the modified flag. Tests that need a
    // modified network must therefore change something after this call, not before.
    fs::path Saved(const std::string& name) {
        const fs::path p = files_ / name;
        EXPECT_EQ(app_->GetNetworkFiles().WriteNetworkFile(p.string()), 0);
        return p;
    }
    // Restores the file as the File command would after its dialogs.
    int Restore(const fs::path& p, bool merge = false) {
        // Goes past the dialogs and the question about saving modifications, so the open network
        // is given up without asking. The result is 0 when loaded, 1 when the file was refused and
        // 2 when it was found corrupt while being read.
        app_->GetNetworkFiles().SetOpeningPath(p.string());
        return app_->GetNetworkFiles().LoadNetworkFile(merge);
    }
    // Rewrites one element of a saved file.
    void Edit(const fs::path& p, const std::function<void(platform::Storage&)>& edit) {
        // The edit works on the open container and is committed once at the end. The container is
        // closed on return, so the file can be opened again straight afterwards.
        auto root = platform::OpenDocfile(p, kReadWrite);
        edit(*root);
        root->Commit();
    }

    // Declared before app_, so it is destroyed after it. The app keeps a pointer to this factory
    // for its whole life.
    FailingFactory factory_;
    // The recorder and the dialog script are built with the fixture, before SetUp starts the app,
    // so even a box shown during the start is recorded and does not wait for a click.
    MessageBoxRecorder boxes_;
    FileDialogScript dialogs_;
    std::unique_ptr<CCorvalaQuorellApp> app_;
    FileFrame* frame_ = nullptr;
    fs::path files_;
};

TEST_F(NetworkFileTest, EveryDeviceKindRoundTripsWithTheFilesLayout) {
    const std::vector<int> kinds = EveryDeviceKind();
    ASSERT_GT(kinds.size(), 63u) << "the catalogue's kinds fill more than one network";
    // Each round fills one network completely, and the modulo wraps the last one. With 100 kinds
    // and 64 addresses, the second round starts at 64, reaches kinds[99] at address 35 and takes
    // kinds[0] at address 36.
    for (std::size_t first = 0; first < kinds.size(); first += CDaliSystem::kAddressCount) {
        SCOPED_TRACE("kinds from " + std::to_string(kinds[first]));
        app_->GetNetworkFiles().ResetToNewNetwork();
        std::set<std::string> streams;
        for (int a = 0; a < CDaliSystem::kAddressCount; ++a) {
            const int kind = kinds[(first + static_cast<std::size_t>(a)) % kinds.size()];
            IDeviceEngine* e = Add(a, kind);
            // Half the devices are named and half keep the name they were made with, so both forms
            // of a record make the round trip.
            if (a % 2 == 0) e->SetName(("Device " + std::to_string(a)).c_str());
            // The name of the stream expected for this address, counted from 1.
            streams.insert(std::to_string(a + 1));
        }
        Net().SetName("Every kind");
        for (int g = 0; g < CDaliSystem::kGroupCount; g += 3)
            Net().SetGroupName(g, ("Zone " + std::to_string(g)).c_str());
        frame_->order.clear();
        // Descending, so an order that was sorted or rebuilt from the addresses on its way through
        // the file would not match.
        for (int a = CDaliSystem::kAddressCount - 1; a >= 0; --a)
            frame_->order.push_back(static_cast<uint8_t>(a));
        const NetworkState before = Capture(Net());

        const fs::path file = Saved("kinds" + std::to_string(first) + ".dal");
        EXPECT_EQ(app_->GetNetworkFiles().GetCurrentFilePath(), file.string());
        EXPECT_FALSE(Net().IsModified());

        const auto saved = Streams(file);
        std::set<std::string> root, devices;
        for (const auto& [name, bytes] : saved) {
            // Top-level streams are recognised by having no slash in their path. The \"System/\"
            // storage carries one as its marker and is therefore let in by name.
            if (name.find('/') == std::string::npos || name == "System/") root.insert(name);
            // \"System/Devices/\" is 15 characters long. The size check leaves out the entry of
            // the storage itself, and substr(15) reduces \"System/Devices/13\" to \"13\".
            if (name.rfind("System/Devices/", 0) == 0 && name.size() > 15) devices.insert(name.substr(15));
        }
        EXPECT_EQ(root, (std::set<std::string>{"Channel Graph", "Quorell", "System/"}));
        // The first byte is the major version and the second the minor one: 2, 0 is format 2.0,
        // which ReadVersion gives as 0x0200.
        EXPECT_EQ(saved.at("Quorell"), (std::vector<uint8_t>{2, 0}));
        EXPECT_TRUE(saved.count("System/Dali System/Dali System"));
        EXPECT_EQ(devices, streams);
        EXPECT_EQ(saved.at("Channel Graph"), frame_->order);

        // Emptied before the restore, and checked to be empty, so the comparison below cannot pass
        // on devices left over from the network that was saved.
        app_->GetNetworkFiles().ResetToNewNetwork();
        EXPECT_TRUE(Capture(Net()).devices.empty());
        ASSERT_EQ(Restore(file), 0);
        // The streamed part is evaluated only when the expectation fails, that is, when there is
        // at least one text. This is why front() is not called on an empty list.
        EXPECT_TRUE(boxes_.Shown().empty()) << boxes_.Texts().front();
        EXPECT_EQ(Capture(Net()), before);
        EXPECT_EQ(frame_->loaded, frame_->order) << "the channel order came back";
        EXPECT_EQ(app_->GetNetworkFiles().GetCurrentFilePath(), file.string());

        // Written again, the loaded network gives the same bytes in every stream.
        const fs::path again = Saved("again" + std::to_string(first) + ".dal");
        EXPECT_EQ(Streams(again), saved);
    }
}

// The streams networks of every device kind are saved as, against the
// fingerprints in every_kind_golden.h, taken from an earlier build: a table
// change that alters what is saved shows here. The networks hold the kinds the
// golden was taken with (a kind added since has no earlier streams), and each
// of them is still made. QUORELL_WRITE_EVERY_KIND_GOLDEN=<file> writes the
// header anew from this build, with every kind.
TEST_F(NetworkFileTest, EveryDeviceKindSavesTheSameStreamsAsBefore) {
    // Switches the test between its two uses. Unset, the streams are compared with the golden;
    // set, they become the new golden and nothing is compared.
    const char* out = std::getenv("QUORELL_WRITE_EVERY_KIND_GOLDEN");
    const std::vector<int> made = EveryDeviceKind();
    const std::vector<int> kinds =
        out != nullptr ? made
                       : std::vector<int>(std::begin(kEveryKindGoldenKinds), std::end(kEveryKindGoldenKinds));
    // A kind that disappeared from the factory is reported here by its number, which is easier to
    // read than the failures it causes further down.
    for (int kind : kinds)
        EXPECT_NE(std::find(made.begin(), made.end(), kind), made.end()) << kind << " is not made";
    std::vector<GoldenStream> streams;
    std::vector<std::string> paths;
    for (std::size_t first = 0; first < kinds.size(); first += CDaliSystem::kAddressCount) {
        app_->GetNetworkFiles().ResetToNewNetwork();
        for (int a = 0; a < CDaliSystem::kAddressCount; ++a) {
            const std::size_t k = first + static_cast<std::size_t>(a);
            // The last network stays partly empty, with no wrapping as in the round trip test.
            // Wrapped kinds would add streams that depend on how many kinds there are in all.
            if (k >= kinds.size()) break;
            IDeviceEngine* e = Add(a, kinds[k]);
            // Named after the kind and not the address, so the record of a kind carries the same
            // name wherever in the list it stands.
            e->SetName(("Device " + std::to_string(kinds[k])).c_str());
        }
        Net().SetName("Every kind");
        frame_->order = {1, 2, 3};
        const fs::path file = Saved("golden" + std::to_string(first) + ".dal");
        for (const auto& [name, bytes] : Streams(file)) {
            // The stream names repeat from network to network, so the index of the network's first
            // kind goes in front: the version stream of the first network is \"0:Quorell\".
            paths.push_back(std::to_string(first) + ":" + name);
            // 64-bit FNV-1a: each byte is XORed in and the result multiplied, with unsigned
            // arithmetic wrapping as the hash intends. An empty stream keeps the starting value. A
            // change to either constant makes the stored golden useless.
            uint64_t hash = 14695981039346656037ull;
            for (uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
            // The path stays null because the text lives in paths at the same index. A pointer
            // into those strings could dangle once the vector grows.
            streams.push_back({nullptr, bytes.size(), hash});
        }
    }
    if (out != nullptr) {
        std::ofstream h(out);
        h << "#pragma once\n\n// Written by NetworkFileTest.EveryDeviceKindSavesTheSameStreamsAsBefore.\n\n"
             "#include \"shell/tests/file/golden_stream.h\"\n\ninline constexpr GoldenStream "
             "kEveryKindGolden[] = {\n";
        // Only the hash is written in hexadecimal. The stream is set back to decimal after each
        // one, since the setting persists and the next size would otherwise come out in
        // hexadecimal.
        for (std::size_t i = 0; i < streams.size(); ++i)
            h << "    {\"" << paths[i] << "\", " << streams[i].size << "u, 0x" << std::hex << streams[i].hash
              << std::dec << "ull},\n";
        h << "};\n\n// The kinds the networks above hold, in their order.\ninline constexpr int "
             "kEveryKindGoldenKinds[] = {\n";
        for (int kind : kinds) h << "    " << kind << ",\n";
        h << "};\n";
        // Skipping also returns from the test, so the new streams are not compared with the old
        // golden compiled into this build.
        GTEST_SKIP() << "golden written to " << out;
    }
    // Has to be fatal, because the loop below uses the number of streams found as its limit for
    // indexing the golden array.
    ASSERT_EQ(streams.size(), std::size(kEveryKindGolden));
    // Comparing by position works because each network's streams come from a sorted map and the
    // networks are taken in a fixed order.
    for (std::size_t i = 0; i < streams.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        EXPECT_EQ(paths[i], kEveryKindGolden[i].path);
        EXPECT_EQ(streams[i].size, kEveryKindGolden[i].size);
        EXPECT_EQ(streams[i].hash, kEveryKindGolden[i].hash);
    }
}

TEST_F(NetworkFileTest, OutsideReadersSeeTheSameLayoutAndBytes) {
    Design();
    const fs::path file = Saved("design.dal");
    if (!fs::exists("/usr/bin/python3") || !fs::exists("/usr/bin/gsf"))
        GTEST_SKIP() << "python3-olefile or gsf missing";
    // The listing is sorted in Python, so the order in which the container keeps its directory
    // does not matter. The second line printed is the version stream in hexadecimal.
    const std::string listing = RunCommand(
        "/usr/bin/python3 -c \"import olefile,sys; o=olefile.OleFileIO(sys.argv[1]); "
        "print(sorted('/'.join(e) for e in o.listdir(streams=True, storages=True))); "
        "print(o.openstream('Quorell').read().hex())\" " +
        file.string());
    // The devices at 12, 3 and 7 appear as 13, 4 and 8. The names are sorted as text, which is why
    // 13 stands before 4.
    EXPECT_EQ(
        listing,
        "['Channel Graph', 'Quorell', 'System', 'System/Dali System', 'System/Dali System/Dali System', "
        "'System/Devices', 'System/Devices/13', 'System/Devices/4', 'System/Devices/8']\n0200\n");
    // The error output is merged in so that a failure shows what gsf had to say. Only the presence
    // of the names is checked, as the layout of the listing is gsf's own.
    const std::string gsf = RunCommand("/usr/bin/gsf list " + file.string() + " 2>&1");
    for (const char* name : {"Quorell", "Channel Graph", "System"})
        EXPECT_NE(gsf.find(name), std::string::npos) << gsf;
    // The device record as gsf reads it is the record we wrote.
    const std::string dumped =
        RunCommand("/usr/bin/gsf cat " + file.string() + " System/Devices/4 | od -An -tx1 -v");
    // Built the way od prints it: a space and two lower-case digits for each byte. In the command
    // above, -An drops the offsets and -v keeps repeated lines, which od would otherwise shorten
    // to an asterisk.
    std::string expected;
    char hex[4];
    // Held in a variable because the loop refers to a vector inside the map. A temporary map would
    // be gone before the first byte is read.
    const auto streams = Streams(file);
    for (uint8_t b : streams.at("System/Devices/4")) {
        std::snprintf(hex, sizeof hex, " %02x", b);
        expected += hex;
    }
    // od starts a new line after a fixed number of bytes, so the line breaks are taken out before
    // comparing.
    std::string flat;
    for (char c : dumped) {
        if (c != '\n') flat += c;
    }
    EXPECT_EQ(flat, expected);
}

TEST_F(NetworkFileTest, FilesWrittenByGsfLoad) {
    if (!fs::exists("/usr/bin/gsf")) GTEST_SKIP() << "gsf missing";
    Design();
    const NetworkState designed = Capture(Net());
    const auto streams = Streams(Saved("design.dal"));
    // The same streams, laid out by another writer; without "Quorell" it is of the first format.
    for (const bool withVersion : {true, false}) {
        SCOPED_TRACE(withVersion ? "with version" : "without version");
        const fs::path tree = files_ / (withVersion ? "tree2" : "tree1");
        for (const auto& [name, bytes] : streams) {
            // Storages need no file of their own, since the folders made for the streams stand for
            // them. Leaving out \"Quorell\" is all it takes to turn the file into one of the first
            // format.
            if (name.back() == '/' || (!withVersion && name == "Quorell")) continue;
            fs::create_directories((tree / name).parent_path());
            WriteBytes(tree / name, std::vector<char>(bytes.begin(), bytes.end()));
        }
        const fs::path made = files_ / (withVersion ? "gsf2.dal" : "gsf1.dal");
        // Only the top-level names are passed and gsf descends into folders by itself. The command
        // changes into the tree first, so the paths inside the container start at \"System\" and
        // not at the test's folder.
        std::string names;
        for (const auto& e : fs::directory_iterator(tree)) names += " '" + e.path().filename().string() + "'";
        RunCommand("cd '" + tree.string() + "' && /usr/bin/gsf createole '" + made.string() + "'" + names +
                   " >/dev/null 2>&1");
        ASSERT_TRUE(fs::exists(made));
        // Checked before loading, so that a container gsf laid out differently is not mistaken for
        // a fault of the restore. A file without the stream counts as the first format, not as
        // unreadable.
        ASSERT_EQ(
            NetworkFile::ReadVersion(*platform::OpenDocfile(made, kRead)),
            std::optional<uint16_t>(withVersion ? NetworkFile::kVersion : NetworkFile::kFirstFormatVersion));
        app_->GetNetworkFiles().ResetToNewNetwork();
        ASSERT_EQ(Restore(made), 0);
        EXPECT_TRUE(boxes_.Shown().empty());
        EXPECT_EQ(Capture(Net()), designed)
            << "the catalogue panel's code is valid, so the first format repairs nothing";
        EXPECT_EQ(frame_->loaded, frame_->order);
    }
}

TEST_F(NetworkFileTest, VersionsOtherThanTwoStillLoad) {
    Design();
    const int panel = CpDeviceType::ProductCodes()[0].id;
    // A product code of nothing but 0xFF replaces the panel's valid one. Without it the repair
    // done for the first format could not be told from leaving the code alone.
    std::array<uint8_t, CpDeviceType::kCodeBytes> blank{};
    blank.fill(0xFF);
    ASSERT_TRUE(Net().GetMainSet().GetAt(12)->SetBytes(0, static_cast<int>(blank.size()), blank.data()));
    const fs::path file = Saved("versions.dal");
    const NetworkState saved = Capture(Net());

    struct Case {
        const char* what;
        std::vector<uint8_t> version;  // empty: no stream
        uint16_t word;
    };
    // The same network under three versions: absent reads as 0x0100, and the bytes 3, 0 as 0x0300.
    // A newer version is no reason to refuse a file whose contents can be read.
    for (const Case& c : {Case{"no version stream", {}, 0x0100}, Case{"version 3.0", {3, 0}, 0x0300},
                          Case{"version 2.0", {2, 0}, 0x0200}}) {
        SCOPED_TRACE(c.what);
        const fs::path copy = files_ / (std::string(c.what) + ".dal");
        fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
        Edit(copy, [&](platform::Storage& root) {
            // The stream is removed in all three cases and written anew only when the case has a
            // version, so the copy never keeps the bytes of the saved file.
            root.DestroyElement(NetworkFile::kVersionStream);
            if (!c.version.empty()) {
                root.CreateStream(NetworkFile::kVersionStream, kReadWrite)->Write(c.version.data(), 2);
            }
        });
        EXPECT_EQ(NetworkFile::ReadVersion(*platform::OpenDocfile(copy, kRead)),
                  std::optional<uint16_t>(c.word));
        app_->GetNetworkFiles().ResetToNewNetwork();
        ASSERT_EQ(Restore(copy), 0);
        EXPECT_TRUE(boxes_.Shown().empty()) << "no message about versions";
        std::array<uint8_t, CpDeviceType::kCodeBytes> code{};
        // The last index is included, so 0 to 6 reads seven bytes. SetBytes above is given a count
        // instead.
        ASSERT_TRUE(Net().GetMainSet().GetAt(12)->GetBytes(0, 6, code.data()));
        // Only the first format has the panel's code repaired. For the other versions the invalid
        // code must come back untouched, and with it the entire network.
        if (c.word == NetworkFile::kFirstFormatVersion) {
            EXPECT_EQ(code, CpDeviceType::EncodeProductCode(CpDeviceType::DefaultCode(panel)))
                << "the first format's panels get their default product code";
        } else {
            EXPECT_EQ(code, blank);
            EXPECT_EQ(Capture(Net()), saved);
        }
    }
}

TEST_F(NetworkFileTest, DamagedFilesChangeNothing) {
    Design();
    const fs::path good = Saved("good.dal");
    // The network open now differs from the file, so a half-done load shows.
    Add(40, 6)->SetName("Kept");
    Net().SetName("Open network");
    // Taken once for all cases. Since none of them may change the network, each case also shows
    // that the one before left nothing behind.
    const NetworkState open = Capture(Net());
    const std::string current = app_->GetNetworkFiles().GetCurrentFilePath();

    auto truncate = [](const fs::path& p) {
        std::vector<char> b = FileBytes(p);
        b.resize(b.size() / 2);
        WriteBytes(p, b);
    };
    // Makes a damage function for one record. A device's record is found under \"Devices\" and cut
    // to 10 bytes; the network's own is found in the inner \"Dali System\" storage and cut to 3.
    // The container's structure stays intact, so the damage is noticed only once the record is
    // read.
    auto cutRecord = [&](const char* element) {
        return [element](const fs::path& p) {
            auto root = platform::OpenDocfile(p, kReadWrite);
            auto system = root->OpenStorage(std::string_view("System"), kReadWrite);
            const bool device = std::string(element) != "Dali System";
            auto holder =
                system->OpenStorage(std::string_view(device ? "Devices" : "Dali System"), kReadWrite);
            auto stream = holder->OpenStream(std::string_view(element), kReadWrite);
            stream->SetSize(device ? 10 : 3);
            root->Commit();
        };
    };
    // An empty storage name means the element lies at the root. The pointers are captured as they
    // are, which holds for the string literals passed below.
    auto destroy = [](const char* storage, const char* element) {
        return [storage, element](const fs::path& p) {
            auto root = platform::OpenDocfile(p, kReadWrite);
            if (*storage) {
                root->OpenStorage(std::string_view(storage), kReadWrite)
                    ->DestroyElement(std::string_view(element));
            } else {
                root->DestroyElement(std::string_view(element));
            }
            root->Commit();
        };
    };
    auto oversizedName = [](const fs::path& p) {
        auto root = platform::OpenDocfile(p, kReadWrite);
        auto devices = root->OpenStorage(std::string_view("System"), kReadWrite)
                           ->OpenStorage(std::string_view("Devices"), kReadWrite);
        auto stream = devices->OpenStream(std::string_view("4"), kReadWrite);
        const uint64_t size = stream->Stat().size;
        stream->Seek(5, platform::STREAM_SEEK_SET);
        const uint8_t longer = 0xFF;  // a name running past the record's end
        stream->Write(&longer, 1);
        // Cut to at most 200 bytes so that a name of 255 cannot fit, however large the record of
        // this device happens to be.
        stream->SetSize(size < 200 ? size : 200);
        root->Commit();
    };
    auto shortVersion = [](const fs::path& p) {
        auto root = platform::OpenDocfile(p, kReadWrite);
        // Half of the two-byte version. Unlike an absent stream, which means the first format,
        // this one cannot be read and the file is refused.
        root->OpenStream(NetworkFile::kVersionStream, kReadWrite)->SetSize(1);
        root->Commit();
    };
    auto notCompound = [](const fs::path& p) {
        WriteBytes(p, {'n', 'o', 't', ' ', 'a', ' ', 'f', 'i', 'l', 'e'});
    };
    auto empty = [](const fs::path& p) { WriteBytes(p, {}); };
    auto text = [](const fs::path& p) {
        const std::string t = "Lobby network\r\nDesk @4, load @8\r\n";
        WriteBytes(p, std::vector<char>(t.begin(), t.end()));
    };
    // The \"System\" storage is removed as well because version 3.0 on its own still loads. Only
    // with something lacking does the box add that the file comes from a newer format.
    auto newerVersion = [&](const fs::path& p) {
        auto root = platform::OpenDocfile(p, kReadWrite);
        const uint8_t three[] = {3, 0};
        root->OpenStream(NetworkFile::kVersionStream, kReadWrite)->Write(three, sizeof three);
        root->DestroyElement(std::string_view("System"));
        root->Commit();
    };

    struct Case {
        const char* what;
        std::function<void(const fs::path&)> damage;
        // 1 when the file is refused before reading its contents, 2 when reading had begun. In the
        // table below this goes together with corrupt: each 2 expects the corrupt-file warning and
        // each 1 the load failure.
        int result;
        bool corrupt;        // the corrupt-file warning rather than the load failure
        std::string reason;  // the line the box adds
    };
    const std::vector<Case> cases{
        {"empty", empty, 1, false, "The file is empty."},
        {"a text file", text, 1, false, "It is not a network file: the file is not a compound file."},
        {"truncated", truncate, 1, false, "The file is damaged: it is cut short or its structure is broken."},
        {"not a compound file", notCompound, 1, false,
         "It is not a network file: the file is not a compound file."},
        {"short version stream", shortVersion, 1, false,
         "The file is damaged: its format version cannot be read."},
        {"no System storage", destroy("", "System"), 1, false,
         "It holds no \"System\" storage, so it is not a network file of this program."},
        {"newer format without System", newerVersion, 1, false,
         "It holds no \"System\" storage, so it is not a network file of this program. It was written in "
         "format 3.0, newer than this program's 2.0."},
        {"no Devices storage", destroy("System", "Devices"), 2, true, "The file holds no list of devices."},
        {"device record cut short", cutRecord("4"), 2, true, "The record of device 4 is damaged."},
        {"oversized name length", oversizedName, 2, true, "The record of device 4 is damaged."},
        {"network record cut short", cutRecord("Dali System"), 2, true,
         "The network's own record (its name and group names) is damaged."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path bad = files_ / (std::string(c.what) + ".dal");
        fs::copy_file(good, bad, fs::copy_options::overwrite_existing);
        c.damage(bad);
        // The recorder keeps the boxes of all cases, so each case looks at the growth of the list
        // and at its last entry.
        const std::size_t shownBefore = boxes_.Shown().size();
        EXPECT_EQ(Restore(bad), c.result);
        const auto texts = boxes_.Texts();
        // Exactly one box per file. The check is fatal because back() needs at least one text.
        ASSERT_EQ(texts.size(), shownBefore + 1);
        EXPECT_EQ(texts.back(), c.corrupt ? Corrupt(c.reason) : LoadFailure(bad, c.reason));
        EXPECT_EQ(Capture(Net()), open) << "the previous network is back as it was";
        EXPECT_EQ(app_->GetNetworkFiles().GetCurrentFilePath(), current)
            << "a damaged file does not become the current one";
        // The network was changed after it was saved, and a failed load must not clear that, or
        // the changes could be lost at exit without a question.
        EXPECT_TRUE(Net().IsModified());
        EXPECT_TRUE(frame_->loaded.empty()) << "nor does its channel order reach the graph";
    }
}

// A file far larger than any network file is refused unread, on restore and
// merge alike, with a box that says why; one of exactly the largest size
// taken is read (and is damaged here: a header and zeros).
TEST_F(NetworkFileTest, AFileFarLargerThanAnyNetworkFileIsRefusedUnread) {
    Design();
    const fs::path good = Saved("good.dal");
    // The first 512 bytes are the header of a compound file. With them in front, the file passes
    // for a container by its signature and only its size or the zeros behind it can give it away.
    const std::vector<char> header = [&] {
        std::vector<char> b = FileBytes(good);
        b.resize(512);
        return b;
    }();
    Add(40, 6);
    const NetworkState open = Capture(Net());
    // Extending the file fills it with zeros, which most file systems store without using disk
    // space. That makes a file of 2 GiB affordable in a test, as long as nobody reads it through.
    auto sparse = [&](const std::string& name, const std::vector<char>& head, std::uintmax_t size) {
        const fs::path p = files_ / name;
        WriteBytes(p, head);
        fs::resize_file(p, size);
        return p;
    };
    constexpr std::uintmax_t kTwoGiB = std::uintmax_t{2} << 30;
    // 2 GiB divided by 1 MiB is 2048, the number the message gives. The 32 MB in the text is the
    // limit the last case is built with through kMaxNetworkFileSize.
    const std::string tooLarge =
        "It is not a network file: at 2048 MB the file is far larger than any network file (files over 32 MB "
        "are not opened).";
    struct Case {
        fs::path file;
        bool merge;
        std::string reason;
    };
    // The entries are evaluated in order, so \"signed.dal\" already exists when the third one
    // names it again for the merge. The last file has exactly the permitted size: it passes the
    // size check and is refused for its contents, which fixes the limit as inclusive.
    const Case cases[] = {
        {sparse("zeros.dal", {}, kTwoGiB), false, tooLarge},
        {sparse("signed.dal", header, kTwoGiB), false, tooLarge},
        {files_ / "signed.dal", true, tooLarge},
        {sparse("largest.dal", header, kMaxNetworkFileSize), false,
         "The file is damaged: it is cut short or its structure is broken."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.filename().string() + (c.merge ? " merged" : " restored"));
        const std::size_t shownBefore = boxes_.Shown().size();
        EXPECT_EQ(Restore(c.file, c.merge), 1);
        const auto texts = boxes_.Texts();
        ASSERT_EQ(texts.size(), shownBefore + 1);
        EXPECT_EQ(texts.back(), LoadFailure(c.file, c.reason));
        EXPECT_EQ(Capture(Net()), open);
        EXPECT_EQ(app_->GetNetworkFiles().GetCurrentFilePath(), good.string());
    }
}

// The longest name a folder takes saves: the temporary file beside it keeps
// within the limit too.
TEST_F(NetworkFileTest, ANetworkFileWithTheLongestLegalNameSaves) {
    Design();
    // Asked for the folder in use, because the limit depends on the file system. An error gives -1
    // and is caught by the check that follows.
    const long limit = ::pathconf(files_.c_str(), _PC_NAME_MAX);
    ASSERT_GT(limit, 4);
    // With a limit of 255 this is 251 letters and \".dal\", which leaves no room for a temporary
    // file that merely appends something to the name.
    const fs::path file = files_ / (std::string(static_cast<std::size_t>(limit) - 4, 'n') + ".dal");
    ASSERT_EQ(app_->GetNetworkFiles().WriteNetworkFile(file.string()), 0);
    Add(20, 6);
    app_->GetNetworkFiles().OnFileBackup();  // replaces it
    EXPECT_TRUE(boxes_.Shown().empty());
    EXPECT_FALSE(Net().IsModified());
    EXPECT_EQ(Restore(file), 0);
    // The device at 20 was added after the first save, so finding it proves that the second save
    // really replaced the file.
    EXPECT_NE(Net().GetMainSet().GetAt(20), nullptr);
}

// Random damage to one stream at a time, as a fuzzer would do it: whatever the
// bytes, a restore or merge either succeeds or leaves the previous network
// exactly as it was.
TEST_F(NetworkFileTest, RandomlyDamagedStreamsNeverLeaveAHalfLoadedNetwork) {
    const std::vector<int> kinds = EveryDeviceKind();
    for (int a = 0; a < CDaliSystem::kAddressCount; a += 2) {
        // Stepping by 7 through the kinds mixes families over the network, where neighbouring
        // entries would often be alike. The modulo keeps the index in range for any number of
        // kinds.
        Add(a, kinds[static_cast<std::size_t>(a * 7) % kinds.size()])
            ->SetName(("D" + std::to_string(a)).c_str());
    }
    Net().SetName("Fuzzed");
    Net().SetGroupName(5, "Five");
    frame_->order = {0, 2, 4};
    const fs::path good = Saved("good.dal");
    std::vector<std::string> names;
    for (const auto& [name, bytes] : Streams(good)) {
        if (name.back() != '/') names.push_back(name);
    }
    ASSERT_GT(names.size(), 30u);

    // The fixed seed makes each run damage the same bytes, so a failing round can be repeated. The
    // generator's output is laid down by the C++ standard, and pick uses it directly because the
    // library's distributions may differ between platforms.
    std::mt19937 random(20261215);
    // Gives an index from 0 to n - 1. For n of 0 it divides by 1 and gives 0, so callers still
    // have to check that there is something to index.
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % (n ? n : 1)); };
    const fs::path bad = files_ / "bad.dal";
    int loaded = 0;
    for (int round = 0; round < 300; ++round) {
        fs::copy_file(good, bad, fs::copy_options::overwrite_existing);
        const std::string name = names[pick(names.size())];
        std::vector<uint8_t> bytes = Streams(bad).at(name);
        switch (pick(4)) {
        case 0:  // a few bytes changed
            for (std::size_t i = 0, n = 1 + pick(4); i < n && !bytes.empty(); ++i) {
                bytes[pick(bytes.size())] = static_cast<uint8_t>(random());
            }
            break;
        case 1:  // a length or count at its extreme
            // Limited to the first 8 bytes of the stream, where an extreme value is more likely to
            // hit a length or count than somewhere in the data.
            if (!bytes.empty()) bytes[pick(std::min<std::size_t>(bytes.size(), 8))] = pick(2) ? 0xFF : 0x00;
            break;
        case 2:  // cut short
            // The new length runs from 0 to the full size, both included, so a round may empty the
            // stream or leave it unchanged.
            bytes.resize(pick(bytes.size() + 1));
            break;
        default:  // running on
            for (std::size_t i = 0, n = 1 + pick(64); i < n; ++i)
                bytes.push_back(static_cast<uint8_t>(random()));
            break;
        }
        Edit(bad, [&](platform::Storage& root) {
            std::shared_ptr<platform::Storage> inner;
            // Points to the storage reached so far, while inner keeps it alive. The root belongs
            // to Edit and needs no owner here.
            platform::Storage* at = &root;
            std::string rest = name;
            // Opens one storage for each slash and drops that part: \"System/Devices/4\" opens
            // System, then Devices, and leaves \"4\" as the stream's name.
            for (std::size_t slash; (slash = rest.find('/')) != std::string::npos; rest.erase(0, slash + 1)) {
                inner = at->OpenStorage(std::string_view(rest.substr(0, slash)), kReadWrite);
                at = inner.get();
            }
            auto stream = at->OpenStream(std::string_view(rest), kReadWrite);
            // The size is set before writing so that a shortened stream really ends earlier.
            // Writing alone would leave the old bytes standing behind the new ones.
            stream->SetSize(bytes.size());
            if (!bytes.empty()) stream->Write(bytes.data(), bytes.size());
        });
        SCOPED_TRACE("round " + std::to_string(round) + ", " + name);
        // Taken anew in each round, because a load that succeeds changes the network the next
        // round starts from.
        const NetworkState before = Capture(Net());
        // Every third round merges, beginning with round 2; the others restore.
        const bool merge = round % 3 == 2;
        const int result = Restore(bad, merge);
        EXPECT_TRUE(result == 0 || result == 1 || result == 2) << result << (merge ? " merging" : "");
        if (result == 0) {
            ++loaded;
        } else {
            EXPECT_EQ(Capture(Net()), before);
        }
        // These hold whatever the outcome. Events left suspended would keep later changes from
        // being announced, and devices left in the merge or backup set would get mixed up with the
        // next load.
        EXPECT_FALSE(Net().AreEventsSuspended());
        EXPECT_EQ(Net().GetEngineManager().GetMergeSet().GetCount(), 0);
        EXPECT_EQ(Net().GetEngineManager().GetBackupSet().GetCount(), 0);
    }
    // Guards the test itself: if each round were refused, the checks above would say nothing about
    // loads that go through.
    EXPECT_GT(loaded, 0) << "damage the reader tolerates still loads";
}

TEST_F(NetworkFileTest, AnErrorPartWayThroughALoadPutsThePreviousNetworkBack) {
    Design();
    const fs::path file = Saved("design.dal");
    // Makes the network untitled again, so that the empty path checked at the end shows the failed
    // load did not set one.
    app_->GetNetworkFiles().ResetToNewNetwork();
    Add(40, 6)->SetName("Kept");
    const NetworkState open = Capture(Net());
    // The panel at 12 comes after the loads at 3 and 7.
    factory_.failType = CpDeviceType::ProductCodes()[0].id;
    // The run takes a device it cannot make for a damaged file.
    EXPECT_EQ(Restore(file), 2);
    // The reason is the text of the COM error thrown by the factory. It is shown in the
    // corrupt-file warning, as for a damaged record.
    EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{Corrupt("It could not be read: Unspecified error.")});
    EXPECT_EQ(Capture(Net()), open);
    EXPECT_TRUE(app_->GetNetworkFiles().GetCurrentFilePath().empty()) << "the file does not count as loaded";
    EXPECT_FALSE(Net().AreEventsSuspended());
    EXPECT_EQ(Net().GetEngineManager().GetMergeSet().GetCount(), 0);
    EXPECT_EQ(Net().GetEngineManager().GetBackupSet().GetCount(), 0);
}

TEST_F(NetworkFileTest, SavingOntoAReadOnlyFileFailsAndKeepsTheModifications) {
    Design();
    const fs::path file = Saved("locked.dal");
    const auto bytes = FileBytes(file);
    Add(20, 6);
    // Renaming a new file over an old one asks for rights on the folder, not on the file. The
    // file's own protection therefore has to be respected by the save itself.
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    app_->GetNetworkFiles().OnFileBackup();
    EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{kSaveFailed});
    EXPECT_TRUE(Net().IsModified()) << "nothing was saved";
    EXPECT_EQ(FileBytes(file), bytes);

    // At close the failed save is asked about, No being the default.
    boxes_.Answer(PromptChoice::Yes);
    boxes_.Answer(PromptChoice::No);
    EXPECT_FALSE(app_->ConfirmClose());
    const auto shown = boxes_.Shown();
    // The failed Backup, the question about the modifications and the question whether to exit
    // anyway. The failure at close is told in that last question and not in a separate box before
    // it.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2].text, "The network could not be saved.\n\nDo you still want to exit without saving?");
    EXPECT_EQ(shown[2].defaultChoice, std::optional<PromptChoice>(PromptChoice::No));
}

TEST_F(NetworkFileTest, AFailedWriteLeavesThePreviousFileAndTheModifiedFlag) {
    Design();
    const fs::path file = Saved("previous.dal");
    const auto bytes = FileBytes(file);
    auto unsavable = std::make_unique<UnsavableEngine>(30);
    UnsavableEngine* raw = unsavable.get();
    ASSERT_EQ(Net().GetMainSet().ReplaceAt(30, std::move(unsavable)), 0);
    raw->SetSystem(&Net());
    // Confirms the starting point: adding a device sets the flag, so finding it set after the
    // failure means the failed save did not clear it.
    ASSERT_TRUE(Net().IsModified());

    boxes_.Answer(PromptChoice::Cancel);  // "Save Failure": stop
    app_->GetNetworkFiles().OnFileBackup();
    EXPECT_EQ(boxes_.Texts(), (std::vector<std::string>{"Save Failure", kSaveFailed}));
    EXPECT_EQ(FileBytes(file), bytes) << "the previous file was not replaced";
    EXPECT_TRUE(Net().IsModified());
    // Lists the entire folder, so a leftover is found whatever the save calls its temporary file.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(files_)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"previous.dal"}) << "no temporary file is left";

    // A new file that cannot be written completely is not left behind.
    boxes_.Answer(PromptChoice::Cancel);
    EXPECT_EQ(app_->GetNetworkFiles().WriteNetworkFile((files_ / "new.dal").string()), 1);
    EXPECT_FALSE(fs::exists(files_ / "new.dal"));
    // A failed save under a new name must not switch the current file, or the next Backup would go
    // to a file that does not exist.
    EXPECT_EQ(app_->GetNetworkFiles().GetCurrentFilePath(), file.string());

    // A channel order that cannot be written fails the write too.
    ASSERT_EQ(Net().RemoveDevice(30), 0);
    // The device that cannot be written was removed just before, so the channel order is the only
    // thing left that can fail this save.
    frame_->failOrder = true;
    EXPECT_EQ(app_->GetNetworkFiles().WriteNetworkFile(file.string()), 1);
    EXPECT_EQ(FileBytes(file), bytes);
}

TEST_F(NetworkFileTest, MissingFileIsWrittenAgainAndAMissingFolderIsReported) {
    Design();
    const fs::path folder = files_ / "project";
    fs::create_directories(folder);
    const fs::path file = folder / "site.dal";
    ASSERT_EQ(app_->GetNetworkFiles().WriteNetworkFile(file.string()), 0);

    fs::remove(file);
    // Backup is meant for a modified network, and the save before has cleared the flag, so
    // something has to change first.
    Add(20, 6);
    app_->GetNetworkFiles().OnFileBackup();
    EXPECT_TRUE(boxes_.Shown().empty());
    EXPECT_TRUE(fs::exists(file)) << "written again";

    fs::remove_all(folder);
    Add(21, 6);
    app_->GetNetworkFiles().OnFileBackup();
    // Two boxes: first the reason with the folder's path, then the general message that nothing
    // was saved.
    EXPECT_EQ(boxes_.Texts(),
              (std::vector<std::string>{"The directory path " + folder.string() +
                                            " no longer exists.  The file could not be saved.",
                                        kSaveFailed}));
    EXPECT_EQ(boxes_.Shown()[0].caption, "Backup");
    // The save recreates a file that has gone, but not the folder around it.
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(Net().IsModified());
}

TEST_F(NetworkFileTest, YesThenCancelInTheSaveDialogCancelsTheCommandThatAsked) {
    Design();
    const fs::path other = files_ / "other.dal";
    {
        ASSERT_EQ(app_->GetNetworkFiles().WriteNetworkFile(other.string()), 0);
        // The file saved first is only needed as something to restore. Untitled again, the network
        // has no path to save to, which is what makes Yes lead on to the Backup As dialog.
        app_->GetNetworkFiles().ResetToNewNetwork();  // untitled again
        Design();
    }
    const NetworkState designed = Capture(Net());
    CDaliSubnet* network = &Net();

    // New: Yes, then Cancel in Backup As.
    boxes_.Answer(PromptChoice::Yes);
    dialogs_.Cancel();
    app_->GetNetworkFiles().OnFileNew();
    EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{kNewQuestion});
    EXPECT_EQ(app_->GetNetwork(), network) << "the network was kept";
    EXPECT_EQ(Capture(Net()), designed);
    EXPECT_TRUE(Net().IsModified());

    // Restore from the dialog: Yes, then Cancel.
    dialogs_.Choose(other);
    boxes_.Answer(PromptChoice::Yes);
    // The second answer in the script. The first one chose the file to restore, and this one
    // cancels the Backup As dialog that the Yes opens.
    dialogs_.Cancel();
    // 2 reports that the command was cancelled. The file had already been chosen, but it must not
    // become the current one.
    EXPECT_EQ(app_->GetNetworkFiles().ChooseMergeRestoreFile(false), 2);
    EXPECT_EQ(Capture(Net()), designed);
    EXPECT_TRUE(app_->GetNetworkFiles().GetCurrentFilePath().empty());

    // Exit: Yes, then Cancel.
    boxes_.Answer(PromptChoice::Yes);
    dialogs_.Cancel();
    EXPECT_FALSE(app_->ConfirmClose());
    EXPECT_EQ(boxes_.Texts().back(), kModified);
    EXPECT_TRUE(Net().IsModified());

    // Yes and a name: saved, then the new network.
    boxes_.Answer(PromptChoice::Yes);
    // Chosen without an extension; the save adds \".dal\".
    dialogs_.Choose(files_ / "saved first");
    app_->GetNetworkFiles().OnFileNew();
    EXPECT_TRUE(fs::exists(files_ / "saved first.dal"));
    EXPECT_TRUE(Capture(Net()).devices.empty());
    EXPECT_TRUE(app_->GetNetworkFiles().GetCurrentFilePath().empty());
    // New puts the file it leaves behind on top of the recent list. Saving alone does not list a
    // file while it is current.
    EXPECT_EQ(app_->GetRecentFiles().Get(0),
              std::optional<std::string>((files_ / "saved first.dal").string()));
}

TEST_F(NetworkFileTest, BackupAsChecksTheExtensionAndProposesTheNetworksName) {
    Design();  // untitled, named "Lobby"
    // The extension is compared by case, so \".DAL\" is refused. The dialog then opens a second
    // time, which is why two answers are queued for one command.
    dialogs_.Choose(files_ / "x.DAL");
    dialogs_.Choose(files_ / "plain");
    app_->GetNetworkFiles().OnFileBackup();
    ASSERT_EQ(dialogs_.asked.size(), 2u);
    EXPECT_EQ(dialogs_.asked[0].title, "Backup As");
    EXPECT_EQ(dialogs_.asked[0].proposedName, "Lobby");
    EXPECT_TRUE(dialogs_.asked[0].save);
    // The refused name is offered again, so the user can correct it without typing it anew.
    EXPECT_EQ(dialogs_.asked[1].proposedName, "x.DAL");
    ASSERT_EQ(boxes_.Shown().size(), 1u);
    EXPECT_EQ(
        boxes_.Shown()[0].text,
        "You have supplied an invalid file extension.\nA Dali file must use the extension 'dal' which is the "
        "default extension supplied");
    EXPECT_EQ(boxes_.Shown()[0].caption, "CorvalaQuorell");
    EXPECT_FALSE(fs::exists(files_ / "x.DAL"));
    EXPECT_TRUE(fs::exists(files_ / "plain.dal"));
    EXPECT_EQ(app_->GetNetworkFiles().GetCurrentFilePath(), (files_ / "plain.dal").string());
    EXPECT_EQ(frame_->windowTitle().toStdString(), "CorvalaQuorell - " + (files_ / "plain.dal").string());

    // A name the dialog cannot take: "Untitled Network" is offered, and a cancel then counts as failed.
    dialogs_.answers.push_back({false, "", true});
    dialogs_.Cancel();
    app_->GetNetworkFiles().OnFileBackupAs();
    EXPECT_EQ(dialogs_.asked.back().proposedName, "Untitled Network");
    EXPECT_EQ(dialogs_.asked[2].proposedName, "plain.dal");
    // A plain cancel is silent, as in the tests above. Here the user had already tried to save
    // under a name that was not taken, so the cancel is reported as a failed save.
    EXPECT_EQ(boxes_.Texts().back(), kSaveFailed);
    EXPECT_EQ(app_->GetNetworkFiles().GetCurrentFilePath(), (files_ / "plain.dal").string());
}

TEST_F(NetworkFileTest, AFileHeldByAnotherReaderOpensReadOnlyAfterTheQuestion) {
    Design();
    const fs::path file = Saved("shared.dal");
    const NetworkState saved = Capture(Net());
    app_->GetNetworkFiles().ResetToNewNetwork();
    Add(50, 6);
    const NetworkState open = Capture(Net());

    // Another reader holds the file: it cannot be opened for writing.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // flock ties the lock to this one opening of the file, so it also stands against another
    // opening within the same process. A shared lock still admits readers but no exclusive lock,
    // which leaves the file readable and not writable.
    ASSERT_EQ(::flock(fd, LOCK_SH | LOCK_NB), 0);

    boxes_.Answer(PromptChoice::No);
    EXPECT_EQ(Restore(file), 1);
    EXPECT_EQ(
        boxes_.Texts(),
        (std::vector<std::string>{
            kReadOnlyQuestion,
            LoadFailure(file, "It can only be opened read-only, and opening it read-only was declined.")}));
    EXPECT_EQ(Capture(Net()), open);
    // The flag is set only by a load that goes through, so declining the question must leave it
    // clear.
    EXPECT_FALSE(app_->GetNetworkFiles().IsReadOnly());

    boxes_.Answer(PromptChoice::Yes);
    EXPECT_EQ(Restore(file), 0);
    EXPECT_EQ(Capture(Net()), saved);
    EXPECT_TRUE(app_->GetNetworkFiles().IsReadOnly());
    ::close(fd);

    // Read-only: Backup writes nothing over the file; Backup As clears the flag.
    Add(51, 6);
    // Returns 1 although the network has a path, because that path was opened read-only. Saving
    // under a new name is the way out, and the new file is writable.
    EXPECT_EQ(app_->GetNetworkFiles().SaveNetwork(), 1);
    dialogs_.Choose(files_ / "copy.dal");
    app_->GetNetworkFiles().OnFileBackupAs();
    EXPECT_FALSE(app_->GetNetworkFiles().IsReadOnly());
    EXPECT_TRUE(fs::exists(files_ / "copy.dal"));

    // A merge opens a read-only file without asking and leaves the flag alone.
    fs::permissions(file, fs::perms::owner_read);
    const std::size_t shown = boxes_.Shown().size();
    // A merge only reads its file, so there is nothing to ask about. The lock was released above,
    // and this time the file's permissions are what forbids writing.
    EXPECT_EQ(Restore(file, true), 0);
    EXPECT_EQ(boxes_.Shown().size(), shown);
    EXPECT_FALSE(app_->GetNetworkFiles().IsReadOnly());
}

TEST_F(NetworkFileTest, RecentFilesKeepFourNewestFirst) {
    std::vector<fs::path> paths;
    for (int i = 0; i < 5; ++i) {
        paths.push_back(files_ / ("n" + std::to_string(i) + ".dal"));
        Add(i, 6);
        ASSERT_EQ(app_->GetNetworkFiles().WriteNetworkFile(paths.back().string()), 0);
    }
    // Each save made the file current; loading each in turn lists the one before.
    for (const fs::path& p : paths) ASSERT_EQ(Restore(p), 0);
    CRecentFileList& recent = app_->GetRecentFiles();
    // After the saves n4 is current and the list is empty. Loading n0 lists n4, loading n1 lists
    // n0, and so on until loading n4 lists n3. That makes five entries, of which n4, the oldest,
    // falls off the end.
    EXPECT_EQ(recent.Entries(), (std::vector<std::string>{paths[3].string(), paths[2].string(),
                                                          paths[1].string(), paths[0].string()}));
    ASSERT_EQ(Restore(paths[1]), 0);
    // Loading n1 lists n4, the file that was current, and pushes out n0. The entry for n1 stays
    // although that file is now open.
    EXPECT_EQ(recent.Entries(), (std::vector<std::string>{paths[4].string(), paths[3].string(),
                                                          paths[2].string(), paths[1].string()}))
        << "the oldest dropped out";
    EXPECT_EQ(app_->FindRecentFile(paths[2].string()), 2);

    // An entry that is gone is reported and removed.
    fs::remove(paths[3]);
    // The command numbers follow the list from its first entry, so FIRST + 1 is the second one,
    // n3.
    app_->GetNetworkFiles().OnFileMruOpen(res::ID_FILE_MRU_FIRST + 1);
    EXPECT_EQ(boxes_.Texts().back(), "The file " + paths[3].string() + "\n does not exist!");
    EXPECT_EQ(recent.Find(paths[3].string()), -1);
    EXPECT_EQ(recent.Count(), 3);

    // Stored at close and read at the next start.
    EXPECT_TRUE(app_->ConfirmClose());
    CRecentFileList stored;
    stored.Load();
    // After n3 was removed the list was n4, n2, n1. Closing puts the current file, n1, on top and
    // takes it out of its old place.
    EXPECT_EQ(stored.Entries(),
              (std::vector<std::string>{paths[1].string(), paths[4].string(), paths[2].string()}))
        << "the current file moved to the top at close";
}

TEST_F(NetworkFileTest, RecentFileCommandsAskMergeOrRestoreAndRefuseMergingTheCurrentFile) {
    Design();
    const fs::path a = Saved("a.dal");
    const fs::path b = Saved("b.dal");  // current; a is listed
    ASSERT_EQ(app_->GetRecentFiles().Entries(), std::vector<std::string>{});
    app_->AddToRecentFiles(b.string());
    // Added last, so it comes first: the list is now a, b, and b, the current file, is the second
    // entry.
    app_->AddToRecentFiles(a.string());

    std::vector<bool> online;
    // One answer for each command below: cancel, merge, restore. In the chooser's result no value
    // means cancel and true means merge.
    std::deque<std::optional<bool>> choices{std::nullopt, true, false};
    // The chooser refers to variables of this test, so it must not be called once the test body
    // has ended.
    app_->GetNetworkFiles().SetMergeOrRestoreChooser([&](bool on) {
        online.push_back(on);
        auto c = choices.front();
        choices.pop_front();
        return c;
    });
    // Cancel: the entry moves to the top.
    app_->GetNetworkFiles().OnFileMruOpen(res::ID_FILE_MRU_FIRST + 1);
    // b was second and moves up even though the user cancelled, so in the commands that follow b
    // is the first entry and a the second.
    EXPECT_EQ(app_->GetRecentFiles().Get(0), std::optional<std::string>(b.string()));
    // Merge of the current file, reached through the list.
    app_->GetNetworkFiles().OnFileMruOpen(res::ID_FILE_MRU_FIRST);
    EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{"It is not possible to merge a design with itself!"});
    // Restore of the other file: loaded once.
    Add(33, 6);
    boxes_.Answer(PromptChoice::No);
    app_->GetNetworkFiles().OnFileMruOpen(res::ID_FILE_MRU_FIRST + 1);
    EXPECT_EQ(boxes_.Texts().back(), kModified);
    EXPECT_EQ(boxes_.Shown().back().caption, "Restore Network");
    EXPECT_EQ(app_->GetNetworkFiles().GetCurrentFilePath(), a.string());
    // The device was added after the save and the question was answered with No, so its loss is
    // what the user chose.
    EXPECT_EQ(Net().GetMainSet().GetAt(33), nullptr);
    EXPECT_EQ(online, (std::vector<bool>{false, false, false}));
}

TEST_F(NetworkFileTest, ClosingAsksAboutAModifiedNetwork) {
    Design();
    boxes_.Answer(PromptChoice::Cancel);
    EXPECT_FALSE(app_->ConfirmClose());
    EXPECT_EQ(boxes_.Shown().back().caption, "Close");
    boxes_.Answer(PromptChoice::No);
    EXPECT_TRUE(app_->ConfirmClose());
    // Yes and a failed save: the second question decides.
    boxes_.Answer(PromptChoice::Yes);
    // The folder \"gone\" does not exist, so the save chosen with Yes fails and leads to the
    // second question.
    dialogs_.Choose(files_ / "gone" / "x.dal");
    boxes_.Answer(PromptChoice::Yes);
    EXPECT_TRUE(app_->ConfirmClose());
    EXPECT_EQ(boxes_.Texts().back(),
              "The network could not be saved.\n\nDo you still want to exit without saving?");
}

// File dialogs start where the user keeps networks, never in the working folder.
TEST_F(NetworkFileTest, FileDialogsStartInTheCurrentTheLastOrTheHomeFolder) {
    const fs::path home = dir_ / "home";
    fs::create_directories(home);
    // The value is copied before setenv, which may invalidate what the pointer refers to.
    // Afterwards the pointer is only used to tell whether HOME was set at all.
    const char* savedHome = std::getenv("HOME");
    const std::string previousHome = savedHome ? savedHome : "";
    setenv("HOME", home.c_str(), 1);
    std::string stored;
    // A folder left in the settings from elsewhere would take precedence over home and spoil the
    // first checks.
    ASSERT_NE(UserKey().QueryString("Last File Folder", stored), platform::ERROR_SUCCESS);

    // Nothing current, nothing stored: home, for both commands.
    app_->GetNetworkFiles().OnFileBackupAs();
    app_->GetNetworkFiles().OnFileMergeRestore();
    // The script is empty, so both dialogs were cancelled. They are recorded all the same, with
    // the folder each one was to start in.
    ASSERT_EQ(dialogs_.asked.size(), 2u);
    EXPECT_EQ(dialogs_.asked[0].title, "Backup As");
    EXPECT_EQ(dialogs_.asked[0].folder, home.string());
    EXPECT_EQ(dialogs_.asked[1].title, "Restore Network");
    EXPECT_EQ(dialogs_.asked[1].folder, home.string());
    EXPECT_NE(UserKey().QueryString("Last File Folder", stored), platform::ERROR_SUCCESS)
        << "a cancelled dialog stores nothing";

    // An accepted dialog stores its folder; the file's own folder comes first.
    Design();
    const fs::path site = files_ / "site";
    fs::create_directories(site);
    dialogs_.Choose(site / "lobby.dal");
    app_->GetNetworkFiles().OnFileBackupAs();
    ASSERT_EQ(UserKey().QueryString("Last File Folder", stored), platform::ERROR_SUCCESS);
    EXPECT_EQ(stored, site.string());
    // Cancelled too, as the script is used up. Only the starting folder is of interest here.
    app_->GetNetworkFiles().OnFileMergeRestore();
    EXPECT_EQ(dialogs_.asked.back().folder, site.string());

    // Untitled again: the stored folder, until it is gone.
    app_->GetNetworkFiles().OnFileNew();
    ASSERT_TRUE(app_->GetNetworkFiles().GetCurrentFilePath().empty());
    app_->GetNetworkFiles().OnFileBackupAs();
    EXPECT_EQ(dialogs_.asked.back().folder, site.string());
    // The stored folder stays in the settings, but since it no longer exists the dialog falls back
    // to home.
    fs::remove_all(site);
    app_->GetNetworkFiles().OnFileMergeRestore();
    EXPECT_EQ(dialogs_.asked.back().folder, home.string());
    // Two dialogs at the start, then two with a current file and two untitled. OnFileNew opened
    // none, because the network had just been saved.
    EXPECT_EQ(dialogs_.asked.size(), 6u);

    // The environment belongs to the whole process, so later tests would see the changed value. A
    // variable that was not set before is removed, since an empty one is not the same.
    if (savedHome) {
        setenv("HOME", previousHome.c_str(), 1);
    } else {
        unsetenv("HOME");
    }
}

// The real main window: the File commands' states and the recent files in the File menu.
class MainFrameFileTest : public testing::ShellTest {};

TEST_F(MainFrameFileTest, FileCommandsFollowTheNetworkAndTheRecentList) {
    Install();
    MessageBoxRecorder boxes;
    FileDialogScript dialogs;
    testing::CFrameKeeper keeper;
    CCorvalaQuorellApp app(Installation(), &GetEngineFactory());
    // Installed before InitInstance, which is what creates the main window that keeper.Get returns
    // below.
    keeper.Install(app);
    app.SetOnlineOfflineTask([](CCorvalaQuorellApp& a) {
        a.SetOnline(false);
        a.GetUpdateExitEvent().Set();
    });
    app.GetNetworkFiles().SetMergeOrRestoreChooser([](bool) { return std::optional<bool>(false); });
    ASSERT_TRUE(app.InitInstance({"/ostrelmode"}));
    CMainFrame* frame = keeper.Get();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->GetCommandState(res::ID_FILE_NEW).enabled);
    EXPECT_TRUE(frame->GetCommandState(res::ID_FILE_MERGE_RESTORE).enabled);
    EXPECT_TRUE(frame->GetCommandState(res::ID_FILE_BACKUP_AS).enabled);
    EXPECT_FALSE(frame->GetCommandState(res::ID_FILE_BACKUP).enabled) << "nothing modified";
    EXPECT_FALSE(frame->GetCommandState(res::ID_FILE_MRU_FIRST).enabled);

    EnginePtr engine = GetEngineFactory().CreateEngine(4, 6, 0, 0);
    CpDaliDeviceEngine* raw = engine.get();
    ASSERT_EQ(app.GetNetwork()->GetMainSet().ReplaceAt(4, std::move(engine)), 0);
    raw->SetSystem(app.GetNetwork());
    // Placing and naming a device is what makes the network modified, and the Backup command is
    // enabled from that alone, with no file needed yet.
    raw->SetName("Hall");
    EXPECT_TRUE(frame->GetCommandState(res::ID_FILE_BACKUP).enabled);

    const fs::path folder = dir_ / "files";
    fs::create_directories(folder);
    dialogs.Choose(folder / "hall.dal");
    // The network is still untitled, so Backup asks for a name in the same way as Backup As and
    // takes the queued answer.
    frame->OnCommand(res::ID_FILE_BACKUP);
    EXPECT_TRUE(fs::exists(folder / "hall.dal"));
    EXPECT_FALSE(frame->GetCommandState(res::ID_FILE_BACKUP).enabled);
    EXPECT_EQ(frame->windowTitle().toStdString(), "CorvalaQuorell - " + (folder / "hall.dal").string());

    frame->OnCommand(res::ID_FILE_NEW);
    EXPECT_EQ(app.GetNetwork()->GetMainSet().GetAt(4), nullptr);
    EXPECT_EQ(frame->windowTitle().toStdString(), "CorvalaQuorell - Untitled Network");
    // The saved file entered the list when New left it behind, which is why the first recent entry
    // was disabled at the start and is enabled now.
    EXPECT_TRUE(frame->GetCommandState(res::ID_FILE_MRU_FIRST).enabled);

    QMenu* file = nullptr;
    // The menu is found by its text with the ampersand that marks its access key; without it the
    // comparison would not match.
    for (QAction* a : frame->menuBar()->actions()) {
        if (a->menu() && a->text() == "&File") file = a->menu();
    }
    ASSERT_NE(file, nullptr);
    // The entries are filled in by a direct call, so the check and the screenshot do not depend on
    // what opening the menu does.
    app.GetRecentFiles().FillMenu(*file, frame);
    const auto items = frame->FindActions(res::ID_FILE_MRU_FIRST);
    ASSERT_FALSE(items.empty());
    // The entry is numbered from 1 and its digit is the access key, while the list itself counts
    // from 0.
    EXPECT_EQ(items[0]->text().toStdString(), "&1 " + (folder / "hall.dal").string());
    file->popup(frame->mapToGlobal(QPoint(0, 0)));
    testing::SaveScreenshot(*file, "file_menu_recent");
    file->hide();

    // The recent entry restores the file (Restore by default).
    frame->OnCommand(res::ID_FILE_MRU_FIRST);
    ASSERT_NE(app.GetNetwork()->GetMainSet().GetAt(4), nullptr);
    EXPECT_STREQ(app.GetNetwork()->GetMainSet().GetAt(4)->GetName(), "Hall");
    EXPECT_TRUE(boxes.Shown().empty());
    app.ExitInstance();
}

// Takes every design device in at its own address, as the dialog's Insert does.
class InsertEveryDesignDevice final : public IMatchUnmatchedDlg {
public:
    void SetNetwork(CDaliSubnet* network) override { network_ = network; }
    void AddUnmatched(IDeviceEngine* engine, bool project) override {
        // Keeps only the devices that come from the design file. Those of the open network are in
        // the main set already and need no moving.
        if (project) addresses_.push_back(engine->GetShortAddress());
    }
    bool HasUnmatched() const override { return !addresses_.empty(); }
    // Moves each noted device from the merge set to the same address in the main set, handing over
    // ownership. SetNetwork must have been called before, as the network is used unchecked. The
    // first address that cannot be replaced ends the run with false, with the earlier devices
    // already moved.
    bool RunModal() override {
        CDeviceEngineManager& engines = network_->GetEngineManager();
        for (int a : addresses_) {
            if (engines.GetMainSet().ReplaceAt(a, engines.GetMergeSet().ReleaseAt(a)) != 0) return false;
        }
        return true;
    }

private:
    CDaliSubnet* network_ = nullptr;
    // Addresses instead of engine pointers: the engines stay in the merge set until RunModal
    // releases them from there.
    std::vector<int> addresses_;
};

TEST_F(MainFrameFileTest, AMergedNetworkIsNotLostAtExit) {
    Install();
    MessageBoxRecorder boxes;
    FileDialogScript dialogs;
    CCorvalaQuorellApp app(Installation(), &GetEngineFactory());
    app.SetOnlineOfflineTask([](CCorvalaQuorellApp& a) {
        a.SetOnline(false);
        a.GetUpdateExitEvent().Set();
    });
    app.GetNetworkFiles().SetMergeOrRestoreChooser([](bool) { return std::optional<bool>(true); });
    app.GetNetworkFiles().SetMatchDialogFactory(
        [](bool, bool) { return std::make_unique<InsertEveryDesignDevice>(); });
    ASSERT_TRUE(app.InitInstance({"/ostrelmode"}));
    // No frame factory is set in this test, so the app builds its real main window. The cast
    // confirms that.
    auto* frame = dynamic_cast<CMainFrame*>(app.GetShellFrame());
    ASSERT_NE(frame, nullptr);
    // Shown so that the visibility checks after the exit commands mean something.
    frame->show();
    auto add = [&](int address, const char* name) {
        EnginePtr engine = GetEngineFactory().CreateEngine(static_cast<uint8_t>(address), 6, 0, 0);
        CpDaliDeviceEngine* raw = engine.get();
        ASSERT_EQ(app.GetNetwork()->GetMainSet().ReplaceAt(address, std::move(engine)), 0);
        raw->SetSystem(app.GetNetwork());
        raw->SetName(name);
    };
    const fs::path folder = dir_ / "files";
    fs::create_directories(folder);
    // A design with a load at 4; then the line's network with a load at 9, saved.
    add(4, "Design lamp");
    ASSERT_EQ(app.GetNetworkFiles().WriteNetworkFile((folder / "design.dal").string()), 0);
    frame->OnCommand(res::ID_FILE_NEW);
    add(9, "Line lamp");
    dialogs.Choose(folder / "line.dal");
    frame->OnCommand(res::ID_FILE_BACKUP_AS);
    // The line's network is saved and unmodified, so the merge has no reason to ask, and a
    // modified flag seen afterwards can only come from the merge.
    ASSERT_FALSE(frame->GetCommandState(res::ID_FILE_BACKUP).enabled);

    dialogs.Choose(folder / "design.dal");
    frame->OnCommand(res::ID_FILE_MERGE_RESTORE);
    ASSERT_NE(app.GetNetwork()->GetMainSet().GetAt(4), nullptr);
    ASSERT_NE(app.GetNetwork()->GetMainSet().GetAt(9), nullptr);
    EXPECT_TRUE(boxes.Shown().empty()) << "nothing to ask before the merge: the network was saved";
    // The merged network exists in no file: design.dal, now the current one, holds only the device
    // at 4. If the flag stayed clear, the program would close without asking and the merge would
    // be lost.
    EXPECT_TRUE(app.GetNetwork()->IsModified());
    EXPECT_TRUE(frame->GetCommandState(res::ID_FILE_BACKUP).enabled) << "the merged network can be backed up";
    EXPECT_EQ(frame->windowTitle().toStdString(), "CorvalaQuorell - " + (folder / "design.dal").string());

    // Exit asks; Cancel keeps the program open with the merged network.
    boxes.Answer(PromptChoice::Cancel);
    frame->OnCommand(res::ID_APP_EXIT);
    // Lets the event loop deliver whatever the exit command has queued, so the state checked next
    // is the final one.
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.Texts(), std::vector<std::string>{kModified});
    EXPECT_EQ(boxes.Shown().back().caption, "Close");
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(app.GetShellFrame(), frame);
    EXPECT_NE(app.GetNetwork()->GetMainSet().GetAt(4), nullptr);

    // Asked again, and No lets it go.
    boxes.Answer(PromptChoice::No);
    frame->OnCommand(res::ID_APP_EXIT);
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes.Texts().size(), 2u);
    EXPECT_FALSE(frame->isVisible());
    app.ExitInstance();
}

// Merging day1.dal into the open second.dal makes day1.dal the current file,
// though it holds only part of the network: Backup, and the save question at
// exit, ask before replacing it, and No writes nothing.
TEST_F(NetworkFileTest, AfterAMergeTheFirstSaveAsksBeforeReplacingTheMergedInFile) {
    app_->GetNetworkFiles().SetMatchDialogFactory(
        [](bool, bool) { return std::make_unique<InsertEveryDesignDevice>(); });
    Design();
    const fs::path day1 = Saved("day1.dal");
    app_->GetNetworkFiles().ResetToNewNetwork();
    Add(40, 6)->SetName("Second");
    const fs::path second = Saved("second.dal");
    // Taken before the merge, to show byte for byte that a declined save does not rewrite the
    // file.
    const std::vector<char> day1Bytes = FileBytes(day1);

    ASSERT_EQ(Restore(day1, true), 0);
    ASSERT_NE(Net().GetMainSet().GetAt(3), nullptr);
    // The device from each side is there, so the network now holds more than either file.
    ASSERT_NE(Net().GetMainSet().GetAt(40), nullptr);
    EXPECT_EQ(app_->GetNetworkFiles().GetCurrentFilePath(), day1.string()) << "the path rule stays";
    ASSERT_TRUE(Net().IsModified());
    const std::string question =
        "The file " + day1.string() +
        " was merged into the network.\nSaving now replaces that file with the merged "
        "network.\n\nDo you want to replace it?";

    // Backup: asked first; No writes nothing.
    std::size_t shown = boxes_.Shown().size();
    boxes_.Answer(PromptChoice::No);
    app_->GetNetworkFiles().OnFileBackup();
    // One box only. Declining to replace the file is the user's decision, so it is not followed by
    // the message that saving failed.
    ASSERT_EQ(boxes_.Shown().size(), shown + 1) << "no error box after No";
    EXPECT_EQ(boxes_.Shown().back().text, question);
    EXPECT_EQ(boxes_.Shown().back().caption, "Backup");
    EXPECT_EQ(boxes_.Shown().back().buttons, PromptButtons::YesNo);
    // No is the default, so pressing Enter without reading does not overwrite the design file.
    EXPECT_EQ(boxes_.Shown().back().defaultChoice, PromptChoice::No);
    EXPECT_EQ(FileBytes(day1), day1Bytes) << "the file's bytes are unchanged";
    EXPECT_TRUE(Net().IsModified());

    // Closing: Yes to saving, then No to replacing keeps the program open, nothing written.
    boxes_.Answer(PromptChoice::Yes);
    // The answer to the question about replacing the file; the Yes before it was for saving the
    // modifications. Declining counts as a cancelled save, so the close stops there.
    boxes_.Answer(PromptChoice::No);
    EXPECT_FALSE(app_->ConfirmClose());
    EXPECT_EQ(boxes_.Shown().back().text, question);
    EXPECT_EQ(FileBytes(day1), day1Bytes);

    // Yes replaces it; from then on the file holds the network and Backup asks nothing.
    boxes_.Answer(PromptChoice::Yes);
    app_->GetNetworkFiles().OnFileBackup();
    EXPECT_NE(FileBytes(day1), day1Bytes);
    EXPECT_FALSE(Net().IsModified());
    // A new modification, so that the second Backup has something to write and its silence shows
    // that the question belongs to the first save after the merge only.
    Add(41, 6);
    shown = boxes_.Shown().size();
    app_->GetNetworkFiles().OnFileBackup();
    EXPECT_EQ(boxes_.Shown().size(), shown);
    EXPECT_FALSE(Net().IsModified());
}

}  // namespace network_file_test
}  // namespace shell
