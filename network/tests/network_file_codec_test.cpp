// The network file as the core writes and reads it: a network written and
// read back, files damaged on purpose, and files of the first format. The
// engines are minimal ones with the base record; the containers are real
// compound files.

#include "network/network_file_codec.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dali/dali_helpers.h"
#include "dali/device_type.h"
#include "network/dali_subnet.h"
#include "network/iengine_factory.h"
#include "network/testing/fake_app_services.h"
#include "network/testing/fake_engine.h"
#include "platform/storage/little_endian.h"
#include "platform/storage/storage.h"

namespace network_file_codec_test {

using Bytes = std::vector<uint8_t>;

// Both modes ask for exclusive sharing, so the tests let go of one open root before they open
// path_ again.
constexpr uint32_t kReadWrite = platform::STGM_READWRITE | platform::STGM_SHARE_EXCLUSIVE;
constexpr uint32_t kReadOnly = platform::STGM_READ | platform::STGM_SHARE_EXCLUSIVE;
constexpr int kLoad = 6;
constexpr int kPanel = 259;
// The two sizes differ so that a record read with the wrong type's length would show. The load
// size must stay above kFirstFormatImageSize, or the first-format test has no tail of defaults to
// compare.
constexpr uint16_t kLoadImageSize = 128;
constexpr uint16_t kPanelImageSize = 64;

// Minimal engines of the image size their type has here.
class TestFactory final : public IEngineFactory {
public:
    // An engine is returned for whatever type is asked, never null. A type the reader refuses is
    // therefore refused outside this factory.
    EnginePtr CreateEngine(uint8_t shortAddress, int deviceType, int, uint8_t) override {
        const uint16_t size = IsLoadType(deviceType) ? kLoadImageSize : kPanelImageSize;
        return std::make_unique<FakeDeviceEngine>(deviceType, shortAddress, size);
    }
    EnginePtr CreateHistoryEngine() override { return nullptr; }
};

// An extra stream's content kept as bytes.
class ByteContent final : public NetworkFile::IStreamContent {
public:
    // With failSave set it returns before the first byte is written, which lets a test see the
    // whole write fail because of one extra stream.
    bool SaveTo(platform::Stream& stream) override {
        if (failSave) return false;
        stream.Write(saved.data(), saved.size());
        return true;
    }
    // The buffer takes its size from the stream, so loaded matches saved only if the stream has
    // exactly the saved length. With failLoad set the bytes are still read, and only the result
    // says no.
    bool LoadFrom(platform::Stream& stream) override {
        loaded.assign(static_cast<std::size_t>(stream.Stat().size), 0);
        stream.Read(loaded.data(), loaded.size());
        return !failLoad;
    }
    Bytes saved{3, 0, 7, 0, 1, 0};
    Bytes loaded;
    bool failSave = false;
    bool failLoad = false;
};

// What a device must keep through a save and a read. The defaulted comparison covers each field,
// so a field added here becomes part of the round-trip check.
struct DeviceState {
    int type = 0;
    int missing = 0;
    std::string name;
    Bytes image;
    int version = 0;
    friend bool operator==(const DeviceState&, const DeviceState&) = default;
};

// The image is copied, so a state stays valid after its engine is deleted. The version is picked
// by the missing flag: the panel Design puts at 5 has firmware version 0x20005 but missing version
// 0x10003, and 0x10003 is the one compared.
DeviceState StateOf(CpDaliDeviceEngine& e) {
    return {e.GetDeviceType(), e.IsMissing(), e.GetName() ? e.GetName() : "",
            Bytes(e.GetImage(), e.GetImage() + e.GetSize()),
            e.IsMissing() ? e.GetMissingVersion() : e.GetFirmwareVersion()};
}

// Walks the address slots and skips the empty ones. The keys are the zero-based addresses, not the
// stream names, which are one higher.
std::map<int, DeviceState> Devices(const CDeviceEngineSet& set) {
    std::map<int, DeviceState> devices;
    for (int a = 0; a < CDaliSystem::kAddressCount; ++a) {
        if (CpDaliDeviceEngine* e = set.EngineAt(a)) devices[a] = StateOf(*e);
    }
    return devices;
}

class NetworkFileCodecTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id separates test programs running at once, and the counter separates the
        // tests within one of them, so no two share a file.
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() / ("network_file_codec_" + std::to_string(::getpid()) +
                                                          "_" + std::to_string(counter++) + ".dal");
        net_ = std::make_unique<CDaliSubnet>(&factory_);
        net_->SetApplication(&app_);
    }
    void TearDown() override {
        net_.reset();
        // The error code form of remove does not throw, and a test that never saved has no file to
        // delete.
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }

    // Puts an engine into the main set and returns a pointer that stays usable, as the set then
    // owns the engine. Byte i of the image is address + 3 * i, cut to eight bits: address 5 gives
    // 5, 8, 11 and so on. Images of two addresses thus differ at each shared index, and a record
    // restored to the wrong slot is noticed.
    CpDaliDeviceEngine* Add(int address, int type, const char* name = nullptr) {
        EnginePtr engine = factory_.CreateEngine(static_cast<uint8_t>(address), type, 0, 0);
        CpDaliDeviceEngine* raw = engine.get();
        raw->SetSystem(net_.get());
        for (int i = 0; i < raw->GetSize(); ++i) raw->GetImage()[i] = static_cast<uint8_t>(address + 3 * i);
        raw->SetFirmwareVersion(0x20000 + address);
        if (name) raw->SetName(name);
        EXPECT_EQ(net_->GetMainSet().ReplaceAt(address, std::move(engine)), 0);
        return raw;
    }
    // A small network: two loads, a virtual panel, an unrecognised device.
    void Design() {
        // Address 0 becomes stream "1" and 62 becomes "63", the ends of the range of names the
        // reader takes. The load at 62 has no name, so the nameless record is covered too.
        Add(0, kLoad, "Desk");
        CpDaliDeviceEngine* panel = Add(5, kPanel, "Door");
        panel->SetMissing(1);
        panel->SetMissingVersion(0x10003);
        Add(62, kLoad);
        Add(9, DeviceTypeId::kUnrecognised);
        net_->SetName("Lobby");
        ASSERT_TRUE(net_->SetGroupName(2, "Stairs"));
    }
    // Writes the main set's network and content_ to path_, replacing what an earlier Save left
    // there.
    void Save() {
        auto root = platform::CreateDocfile(path_, platform::STGM_CREATE | kReadWrite);
        ASSERT_TRUE(NetworkFile::Write(*root, *net_, {&content_}));
        root->Commit();
    }
    std::shared_ptr<platform::Storage> Open(uint32_t mode = kReadOnly) {
        return platform::OpenDocfile(path_, mode);
    }
    // Changes the saved file's "System/Devices".
    void EditDevices(const std::function<void(platform::Storage&)>& edit) {
        // The storages opened on the way to "Devices" are temporaries that last until edit
        // returns, so they are released before the root commits.
        auto root = Open(kReadWrite);
        edit(*root->OpenStorage(NetworkFile::kSystemStorage, kReadWrite)
                  ->OpenStorage(NetworkFile::kDevicesStorage, kReadWrite));
        root->Commit();
    }
    // STGM_CREATE replaces a stream of the same name, so shorter bytes leave no tail of the old
    // record behind. The cut-short cases depend on this.
    static void PutStream(platform::Storage& storage, const std::string& name, const Bytes& bytes) {
        storage.CreateStream(name, platform::STGM_CREATE | kReadWrite)->Write(bytes.data(), bytes.size());
    }
    static Bytes ReadStream(platform::Storage& storage, const std::string& name) {
        auto stream = storage.OpenStream(name, kReadOnly);
        Bytes bytes(static_cast<std::size_t>(stream->Stat().size));
        // Checks that the whole stream arrived, as a short read would leave zeros at the end that
        // look like data.
        EXPECT_EQ(stream->Read(bytes.data(), bytes.size()), bytes.size());
        return bytes;
    }
    // The file's devices into the (empty) merge set.
    bool ReadDevices(uint16_t version = NetworkFile::kVersion) {
        // The version is the caller's argument and is not taken from the file, so one file can be
        // read under several formats. The merge set is emptied first because some tests read
        // repeatedly, and devices of an earlier read would be counted again.
        CDeviceEngineSet& merge = net_->GetEngineManager().GetMergeSet();
        merge.DeleteAll();
        auto root = Open();
        auto system = NetworkFile::OpenSystem(*root, true);
        EXPECT_NE(system, nullptr);
        return system && NetworkFile::ReadDevices(*system, version, true, merge);
    }
    std::map<int, DeviceState> MergeSet() { return Devices(net_->GetEngineManager().GetMergeSet()); }

    // net_ keeps the address of this factory. Members are destroyed in reverse order, so the
    // factory has to be declared before net_.
    TestFactory factory_;
    FakeAppServices app_;  // outlives the network, which calls it
    std::filesystem::path path_;
    std::unique_ptr<CDaliSubnet> net_;
    ByteContent content_;
};

// ---------------------------------------------------------------------------
// Round trip

TEST_F(NetworkFileCodecTest, WrittenNetworkReadsBackWithItsLayout) {
    Design();
    Save();

    auto root = Open();
    std::set<std::string> rootNames, deviceNames;
    for (const auto& e : root->EnumElements()) rootNames.insert(e.NameUtf8());
    auto system = NetworkFile::OpenSystem(*root, true);
    ASSERT_NE(system, nullptr);
    for (const auto& e : system->OpenStorage(NetworkFile::kDevicesStorage, kReadOnly)->EnumElements())
        deviceNames.insert(e.NameUtf8());
    EXPECT_EQ(rootNames, (std::set<std::string>{"Channel Graph", "Quorell", "System"}));
    EXPECT_EQ(deviceNames, (std::set<std::string>{"1", "6", "63"})) << "the unrecognised device is not saved";
    // The format version is stored as two bytes, the major number first: {2, 0} is 2 * 256 + 0 =
    // 512, the number the step test below sees as "begin 512".
    EXPECT_EQ(ReadStream(*root, "Quorell"), (Bytes{2, 0}));
    EXPECT_EQ(NetworkFile::ReadVersion(*root), NetworkFile::kVersion);

    // The devices as they were, the unrecognised one left out.
    std::map<int, DeviceState> expected = Devices(net_->GetMainSet());
    expected.erase(9);
    // Both handles keep the file open, and ReadDevices opens it again, so both must go first.
    root.reset();
    system.reset();
    ASSERT_TRUE(ReadDevices());
    EXPECT_EQ(MergeSet(), expected);
    // The 0x20005 that Add set does not come back. What the file restores for this panel is
    // 0x10003, as its missing version.
    EXPECT_EQ(net_->GetEngineManager().GetMergeSet().GetAt(5)->GetFirmwareVersion(), 0)
        << "a virtual device's version is its missing version";

    // The names come back over changed ones, and the network is not modified by them.
    net_->SetName("Other");
    net_->SetGroupName(2, "Changed");
    net_->SetImageModified(false);
    root = Open();
    system = NetworkFile::OpenSystem(*root, true);
    ASSERT_TRUE(NetworkFile::ReadNetworkRecord(*system, true, *net_));
    EXPECT_STREQ(net_->GetName(), "Lobby");
    EXPECT_EQ(net_->GetGroupName(2), "Stairs");
    // Group 3 was never named, so it shows the default text, whose number is one above the index.
    EXPECT_EQ(net_->GetGroupName(3), "Group #4");

    ASSERT_TRUE(NetworkFile::ReadExtraStreams(*root, {&content_}));
    EXPECT_EQ(content_.loaded, content_.saved);
    EXPECT_TRUE(NetworkFile::ReadExtraStreams(*root, {})) << "no content, nothing read";
}

TEST_F(NetworkFileCodecTest, StreamNamesAreTheAddressPlusOne) {
    for (int a = 0; a < CDaliSystem::kAddressCount; ++a) {
        const std::string name = NetworkFile::DeviceStreamName(a);
        // Widening char by char is enough here, since the names are plain digits. Each address
        // must come back from its own name.
        EXPECT_EQ(NetworkFile::AddressFromStreamName(std::u16string(name.begin(), name.end())), a) << name;
    }
    EXPECT_EQ(NetworkFile::DeviceStreamName(0), "1");
    EXPECT_EQ(NetworkFile::DeviceStreamName(62), "63");
}

TEST_F(NetworkFileCodecTest, ReaderSkipsWhatIsNoDeviceAndWarnsOfTypesWithoutAnEngine) {
    Add(3, kPanel, "Door");
    Save();
    EditDevices([](platform::Storage& s) {
        // Stream "4" is the panel at address 3, a sound record. Copied under other names, it
        // leaves the name as the only reason to skip it.
        const Bytes panel = ReadStream(s, "4");
        // "0" would give address -1, "64" lies past the last address, and "abc" is no number.
        for (const char* name : {"0", "64", "abc"}) PutStream(s, name, panel);
        Bytes other = panel;
        // The type id is the first four bytes, low byte first. Only these are replaced, and the
        // second Put32 overwrites the first, so both records are otherwise the panel's.
        platform::le::Put32(other.data(), DeviceTypeId::kUnrecognised);
        PutStream(s, "10", other);
        platform::le::Put32(other.data(), DeviceTypeId::kNoType);
        PutStream(s, "20", other);
        // The name would be a valid address, but the element is a storage and not a stream.
        s.CreateStorage("30", kReadWrite);
    });
    // The six odd elements are skipped and do not count as damage, so the read still succeeds.
    ASSERT_TRUE(ReadDevices());
    std::vector<int> addresses;
    for (const auto& [address, device] : MergeSet()) addresses.push_back(address);
    EXPECT_EQ(addresses, std::vector<int>{3});
    // One question for the whole read: skipping an element does not by itself raise a warning.
    ASSERT_EQ(app_.Questions().size(), 1u);
    EXPECT_EQ(app_.Questions()[0].text, kEngineCreateFailedText);
    EXPECT_EQ(app_.Questions()[0].caption, "Dali System");
}

// ---------------------------------------------------------------------------
// Damage

TEST_F(NetworkFileCodecTest, DamagedDeviceRecordsFailTheRead) {
    Design();
    Save();
    // The lambda closes its root on return, so the file is free when it is copied below. The bytes
    // kept are the intact record of the load at address 0.
    const Bytes load = [&] {
        auto root = Open();
        return ReadStream(*root->OpenStorage(NetworkFile::kSystemStorage, kReadOnly)
                               ->OpenStorage(NetworkFile::kDevicesStorage, kReadOnly),
                          "1");
    }();
    // Each case starts from this copy, so one case's damage cannot make the next one fail.
    const std::filesystem::path good = path_.string() + ".good";
    std::filesystem::copy_file(path_, good, std::filesystem::copy_options::overwrite_existing);

    struct Case {
        const char* what;
        std::function<void(platform::Storage& devices)> damage;
    };
    const Case cases[] = {
        {"a record cut short",
         [&](platform::Storage& s) { PutStream(s, "1", Bytes(load.begin(), load.end() - 1)); }},
        {"a type id of three bytes",
         [](platform::Storage& s) {
             PutStream(s, "1", Bytes{kLoad, 0, 0});
         }},
        {"a type id above 0xFFFF",
         [&](platform::Storage& s) {
             Bytes record = load;
             // The low 16 bits still say kLoad (0x10006 cut to 16 bits is 6). A reader that
             // narrowed the id before checking it would accept this record.
             platform::le::Put32(record.data(), 0x10000u + kLoad);
             PutStream(s, "1", record);
         }},
        {"a name running past the record's end",
         [&](platform::Storage& s) {
             // Keeps just the six-byte head. Its last byte is the name's length, so the record
             // claims 255 characters and holds none.
             Bytes record(load.begin(), load.begin() + 6);
             record[5] = 0xFF;
             PutStream(s, "1", record);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::copy_file(good, path_, std::filesystem::copy_options::overwrite_existing);
        EditDevices(c.damage);
        EXPECT_FALSE(ReadDevices());
    }

    std::filesystem::copy_file(good, path_, std::filesystem::copy_options::overwrite_existing);
    {
        auto root = Open(kReadWrite);
        root->OpenStorage(NetworkFile::kSystemStorage, kReadWrite)
            ->DestroyElement(NetworkFile::kDevicesStorage);
        root->Commit();
    }
    EXPECT_FALSE(ReadDevices()) << "no device storage";
    // TearDown removes only path_, so the copy has to be deleted here.
    std::filesystem::remove(good);
}

TEST_F(NetworkFileCodecTest, DamagedNetworkRecordLeavesTheNamesAsTheyWere) {
    Design();
    Save();
    {
        auto root = Open(kReadWrite);
        auto record = root->OpenStorage(NetworkFile::kSystemStorage, kReadWrite)
                          ->OpenStorage(NetworkFile::kNetworkRecordStorage, kReadWrite)
                          ->OpenStream(NetworkFile::kNetworkRecordStream, kReadWrite);
        record->SetSize(40);  // the name and some group names, then the end
        root->Commit();
    }
    // The file says "Lobby", so a reader that applied the name before finding the record's end
    // missing would be caught. The record has to be read whole before any of it is applied.
    net_->SetName("Open network");
    net_->SetGroupName(0, "Hall");
    // Taken after the renaming above, so that a difference later can only come from the failed
    // read.
    const bool modified = net_->IsImageModified();
    std::vector<std::string> groups;
    for (int g = 0; g < CDaliSystem::kGroupCount; ++g) groups.push_back(net_->GetGroupName(g));

    auto root = Open();
    auto system = NetworkFile::OpenSystem(*root, true);
    ASSERT_NE(system, nullptr);
    EXPECT_FALSE(NetworkFile::ReadNetworkRecord(*system, true, *net_));
    EXPECT_STREQ(net_->GetName(), "Open network");
    for (int g = 0; g < CDaliSystem::kGroupCount; ++g)
        EXPECT_EQ(net_->GetGroupName(g), groups[static_cast<std::size_t>(g)]) << g;
    EXPECT_EQ(net_->IsImageModified(), modified);
}

TEST_F(NetworkFileCodecTest, DamagedVersionAndExtraStreamsAreReported) {
    Save();
    content_.failLoad = true;
    EXPECT_FALSE(NetworkFile::ReadExtraStreams(*Open(), {&content_}));

    {
        auto root = Open(kReadWrite);
        // The stream holds two bytes. Cut to one it gives no version at all, while a file without
        // the stream counts as the first format.
        root->OpenStream(NetworkFile::kVersionStream, kReadWrite)->SetSize(1);
        root->Commit();
    }
    EXPECT_EQ(NetworkFile::ReadVersion(*Open()), std::nullopt);

    // An extra stream whose content cannot be written fails the write.
    content_.failSave = true;
    // Creates the file anew over the one damaged above. Nothing is committed, as only the result
    // of the write matters.
    auto root = platform::CreateDocfile(path_, platform::STGM_CREATE | kReadWrite);
    EXPECT_FALSE(NetworkFile::Write(*root, *net_, {&content_}));
}

// ---------------------------------------------------------------------------
// The first format

TEST_F(NetworkFileCodecTest, FirstFormatFilesAreRepairedAsTheyAreRead) {
    CpDaliDeviceEngine* panel = Add(7, kPanel, "Door");
    // A product code of nothing but 0xFF is the blank one. It sits at the start of the image,
    // which is why it is set from byte 0.
    const Bytes blank(CpDeviceType::kCodeBytes, 0xFF);
    ASSERT_TRUE(panel->SetBytes(0, static_cast<int>(blank.size()), blank.data()));
    Save();
    {
        auto root = Open(kReadWrite);
        // The absence of this stream is what marks a file as first format.
        root->DestroyElement(NetworkFile::kVersionStream);
        root->Commit();
    }
    EXPECT_EQ(NetworkFile::ReadVersion(*Open()), NetworkFile::kFirstFormatVersion) << "no version stream";

    // A first-format load record: head, no name, the short image, the version.
    Bytes record{kLoad, 0, 0, 0, 0, 0};
    // The bytes count up from 1, so an image restored one byte off would not compare equal.
    for (int i = 0; i < CpDaliDeviceEngine::kFirstFormatImageSize; ++i)
        record.push_back(static_cast<uint8_t>(i + 1));
    // The version is stored low byte first: 4, 0, 1, 0 is 0x00010004, the 0x10004 expected below.
    record.insert(record.end(), {4, 0, 1, 0});
    // Stream "3" is address 2, a slot Save left empty.
    EditDevices([&](platform::Storage& s) { PutStream(s, "3", record); });

    ASSERT_TRUE(ReadDevices(NetworkFile::kFirstFormatVersion));
    CDeviceEngineSet& merge = net_->GetEngineManager().GetMergeSet();
    ASSERT_NE(merge.GetAt(2), nullptr);
    const Bytes image = StateOf(*merge.EngineAt(2)).image;
    EXPECT_EQ(Bytes(image.begin(), image.begin() + CpDaliDeviceEngine::kFirstFormatImageSize),
              Bytes(record.begin() + 6, record.begin() + 6 + CpDaliDeviceEngine::kFirstFormatImageSize));
    // An untouched engine of the same type and address supplies the defaults for the bytes a short
    // image does not reach.
    const EnginePtr fresh = factory_.CreateEngine(2, kLoad, 0, 0);
    EXPECT_EQ(Bytes(image.begin() + CpDaliDeviceEngine::kFirstFormatImageSize, image.end()),
              Bytes(fresh->GetImage() + CpDaliDeviceEngine::kFirstFormatImageSize,
                    fresh->GetImage() + fresh->GetSize()))
        << "the rest keeps the engine's defaults";
    EXPECT_EQ(merge.GetAt(2)->GetFirmwareVersion(), 0x10004);
    const auto code = CpDeviceType::EncodeProductCode(CpDeviceType::DefaultCode(kPanel));
    ASSERT_NE(CpDeviceType::DefaultCode(kPanel), 0u);
    EXPECT_EQ(Bytes(merge.GetAt(7)->GetImage(), merge.GetAt(7)->GetImage() + CpDeviceType::kCodeBytes),
              Bytes(code.begin(), code.end()))
        << "a blank product code becomes the type's default";

    // Any other version reads the same file as it stands: the short load
    // record is cut short, and without it the panel keeps its blank code.
    EXPECT_FALSE(ReadDevices(NetworkFile::kVersion));
    // With the short record gone the rest of the file can be read, so the next check concerns the
    // panel alone.
    EditDevices([](platform::Storage& s) { s.DestroyElement("3"); });
    // 0x0300 is neither the current version nor the first format's. The repairs belong to the
    // first format only, so the panel's code is left as stored.
    ASSERT_TRUE(ReadDevices(0x0300));
    EXPECT_EQ(StateOf(*net_->GetEngineManager().GetMergeSet().EngineAt(7)).image.front(), 0xFF);
}

// ---------------------------------------------------------------------------
// The whole read, with the caller's steps between the codec's

// Notes each step with what has been read when it runs.
class RecordedSteps final : public NetworkFile::IReadSteps {
public:
    // Keeps references, so the network and the content must outlive the steps. Each step reads
    // their state at the moment it is called.
    RecordedSteps(CDaliSubnet& net, const ByteContent& content) : net_(net), content_(content) {}
    void Begin(uint16_t version) override { steps.push_back("begin " + std::to_string(version) + Seen()); }
    // Returning false cancels the read. The step is noted either way, so a cancelled run still
    // lists it.
    bool TakeDevices() override {
        steps.push_back("take" + Seen());
        return take;
    }
    void PlaceDevices() override { steps.push_back("place" + Seen()); }

    std::vector<std::string> steps;
    bool take = true;

private:
    // The three values change at different stages of the read: the count once the devices are
    // read, the name once the network record is, and the extras once LoadFrom has run. Their text
    // therefore shows which stages came before a step.
    std::string Seen() const {
        const char* name = net_.GetName();
        return " devices " + std::to_string(net_.GetEngineManager().GetMergeSet().GetCount()) + " name " +
               (name ? name : "-") + " extras " + std::to_string(content_.loaded.size());
    }
    CDaliSubnet& net_;
    const ByteContent& content_;
};

TEST_F(NetworkFileCodecTest, ReadRunsTheStepsBetweenDevicesNetworkRecordAndExtraStreams) {
    Design();
    Save();
    net_->SetName("Open");
    RecordedSteps steps(*net_, content_);
    NetworkFile::ReadResult read =
        NetworkFile::Read(*Open(), true, *net_, net_->GetEngineManager().GetMergeSet(), {&content_}, steps);
    EXPECT_EQ(read.status, NetworkFile::ReadStatus::Done);
    EXPECT_EQ(read.version, NetworkFile::kVersion);
    EXPECT_TRUE(read.extrasRead);
    // Three devices are counted, as the one at address 9 was not saved. The name changes only
    // between take and place, and extras is still 0 at place, so the extra streams are read last.
    EXPECT_EQ(steps.steps, (std::vector<std::string>{"begin 512 devices 0 name Open extras 0",
                                                     "take devices 3 name Open extras 0",
                                                     "place devices 3 name Lobby extras 0"}));
    EXPECT_EQ(content_.loaded, content_.saved);

    // Cancelled in the matching: neither the record nor the extra streams are read.
    net_->GetEngineManager().GetMergeSet().DeleteAll();
    // Set back to a name the file does not hold, so that a record read in spite of the cancel
    // would show as "Lobby".
    net_->SetName("Open");
    content_.loaded.clear();
    RecordedSteps cancelled(*net_, content_);
    cancelled.take = false;
    read = NetworkFile::Read(*Open(), true, *net_, net_->GetEngineManager().GetMergeSet(), {&content_},
                             cancelled);
    EXPECT_EQ(read.status, NetworkFile::ReadStatus::Cancelled);
    // Only begin and take ran, so PlaceDevices is not called after a cancel.
    EXPECT_EQ(cancelled.steps.size(), 2u);
    EXPECT_STREQ(net_->GetName(), "Open");
    EXPECT_TRUE(content_.loaded.empty());

    // An extra stream that does not read leaves the file read.
    net_->GetEngineManager().GetMergeSet().DeleteAll();
    // The extra streams are read after the devices are placed, so their failure shows in
    // extrasRead and not in the status.
    content_.failLoad = true;
    RecordedSteps failing(*net_, content_);
    read =
        NetworkFile::Read(*Open(), true, *net_, net_->GetEngineManager().GetMergeSet(), {&content_}, failing);
    EXPECT_EQ(read.status, NetworkFile::ReadStatus::Done);
    EXPECT_FALSE(read.extrasRead);
}

TEST_F(NetworkFileCodecTest, ReadStopsWithItsReasonBeforeTheStepsOfAFileThatIsNone) {
    Design();
    Save();
    const std::filesystem::path good = path_.string() + ".good";
    std::filesystem::copy_file(path_, good);
    struct Case {
        const char* what;
        std::function<void(platform::Storage&)> damage;
        NetworkFile::ReadStatus status;
        std::string reason;
        // 0 means the read stopped before Begin, 1 that only Begin ran, and 2 that TakeDevices ran
        // as well.
        std::size_t steps;  // how many steps ran
    };
    const std::vector<Case> cases = {
        {"version cut short",
         [](platform::Storage& r) { r.OpenStream(NetworkFile::kVersionStream, kReadWrite)->SetSize(1); },
         NetworkFile::ReadStatus::NoVersion, "The file is damaged: its format version cannot be read.", 0},
        {"no System, newer format",
         [](platform::Storage& r) {
             r.DestroyElement(NetworkFile::kSystemStorage);
             const Bytes three{3, 0};
             // Writes over the two bytes in place, turning the version into 3.0. The reason then
             // names both the missing storage and the newer format.
             r.OpenStream(NetworkFile::kVersionStream, kReadWrite)->Write(three.data(), three.size());
         },
         NetworkFile::ReadStatus::NoSystem,
         "It holds no \"System\" storage, so it is not a network file of this program. "
         "It was written in format 3.0, newer than this program's 2.0.",
         0},
        {"no devices",
         [](platform::Storage& r) {
             // Begin comes before the devices are read, so one step has already run when their
             // storage is found missing.
             r.OpenStorage(NetworkFile::kSystemStorage, kReadWrite)
                 ->DestroyElement(NetworkFile::kDevicesStorage);
         },
         NetworkFile::ReadStatus::DamagedDevices, "The file holds no list of devices.", 1},
        {"network record cut short",
         [](platform::Storage& r) {
             // The network record is read after TakeDevices, so two steps have run. PlaceDevices
             // is not reached.
             r.OpenStorage(NetworkFile::kSystemStorage, kReadWrite)
                 ->OpenStorage(NetworkFile::kNetworkRecordStorage, kReadWrite)
                 ->OpenStream(NetworkFile::kNetworkRecordStream, kReadWrite)
                 ->SetSize(40);
         },
         NetworkFile::ReadStatus::DamagedNetwork,
         "The network's own record (its name and group names) is damaged.", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::copy_file(good, path_, std::filesystem::copy_options::overwrite_existing);
        {
            // The inner block closes the root, so that Read can open the damaged file.
            auto root = Open(kReadWrite);
            c.damage(*root);
            root->Commit();
        }
        // Read is given the same set in each case, so devices left by the previous one are cleared
        // first.
        net_->GetEngineManager().GetMergeSet().DeleteAll();
        content_.loaded.clear();
        RecordedSteps steps(*net_, content_);
        const NetworkFile::ReadResult read = NetworkFile::Read(
            *Open(), true, *net_, net_->GetEngineManager().GetMergeSet(), {&content_}, steps);
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(read.reason, c.reason);
        EXPECT_EQ(steps.steps.size(), c.steps);
        EXPECT_TRUE(content_.loaded.empty()) << "no extra stream read";
    }
    std::filesystem::remove(good);
}

}  // namespace network_file_codec_test
