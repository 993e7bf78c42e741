// Files we write must read the same in two independent implementations (python3-olefile and
// libgsf's gsf tool), and files gsf writes must read the same in ours. The tools are installed
// by the build's install script; a missing tool fails these tests.

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "platform/storage/cfb_document.h"
#include "platform/storage/storage.h"
#include "platform/storage/tests/test_support.h"

namespace platform {
namespace interop_test {

using namespace storage_test;

const char* const kPython = "/usr/bin/python3";

// What a file should hold: stream paths with their bytes, and storage paths.
struct Expected {
    // Keys are full paths joined with '/', without a leading slash, such as "System/Devices/7".
    // The separator is unambiguous because an element name can't contain a slash.
    std::map<std::string, std::vector<std::uint8_t>> streams;
    std::set<std::string> storages;
};

// A network file's layout plus a storage of many streams on both sides of the mini-stream cutoff.
Expected WriteSample(const std::filesystem::path& path, int manyStreams) {
    // Writes the file and records the same content in the returned Expected, which the tests then
    // compare with each reader's view. Every element goes through put or dir, so the record can't
    // drift from what was written.
    Expected ex;
    auto root = CreateDocfile(path, STGM_CREATE | kRwx);
    auto put = [&](Storage& parent, const std::string& prefix, const std::string& name,
                   std::vector<std::uint8_t> data) {
        auto s = parent.CreateStream(name, kRwx);
        s->Write(data.data(), data.size());
        // The bytes are moved into the record only after Write has used them.
        ex.streams[prefix + name] = std::move(data);
    };
    auto dir = [&](Storage& parent, const std::string& prefix, const std::string& name) {
        ex.storages.insert(prefix + name);
        return parent.CreateStorage(name, kRwx);
    };
    put(*root, "", "Quorell", {2, 0});
    put(*root, "", "Channel Graph", Pattern(24, 1));
    auto system = dir(*root, "", "System");
    auto dali = dir(*system, "System/", "Dali System");
    put(*dali, "System/Dali System/", "Dali System", Pattern(170, 2));
    auto devices = dir(*system, "System/", "Devices");
    // Sizes run from 266 to 328 bytes and the slot number is the pattern's second argument, so two
    // swapped streams show up by length.
    for (int slot = 1; slot <= 63; ++slot)
        put(*devices, "System/Devices/", std::to_string(slot), Pattern(265 + slot, slot));
    auto many = dir(*root, "", "Many");
    // Sizes sit on and next to the 64-byte mini sector, the 512-byte sector and the 4096-byte
    // cutoff, where 4095 bytes still go to the mini stream and 4096 don't. The list repeats every
    // 13 streams, so stream 13 is empty again like stream 0.
    const std::size_t sizes[] = {0, 1, 63, 64, 65, 511, 512, 513, 4095, 4096, 4097, 9000, 40000};
    for (int i = 0; i < manyStreams; ++i) {
        const std::size_t size = sizes[i % std::size(sizes)];
        put(*many, "Many/", "stream " + std::to_string(i), Pattern(size, 1000 + i));
    }
    // The returned handle is dropped at once. This storage without elements is the one that takes
    // the special case in ExpectedGsfListing.
    dir(*root, "", "Empty storage");
    put(*root, "", "Ger\xC3\xA4t \xCE\xB1", Pattern(10, 3));
    root->Commit();
    return ex;
}

// ASSERT_EQ leaves only this function, so SetUp still probes the next tool and one run can report
// both as missing. The fatal failure then makes gtest skip the test body.
void RequireTool(const std::string& probe, const std::string& what) {
    const auto r = RunCommand(probe + " >/dev/null 2>&1");
    ASSERT_EQ(r.exitCode, 0) << what << " is missing; scripts/install-deps.sh installs it";
}

// olefile's view: "d path" and "f path size crc" lines. DEFECT_INCORRECT makes it refuse
// structures that break the format's rules, not only those it cannot read.
std::set<std::string> OlefileListing(const TempDir& dir, const std::filesystem::path& file) {
    const auto script = dir / "list.py";
    const std::string code =
        "import sys, zlib, olefile\n"
        "ole = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)\n"
        "for entry in ole.listdir(streams=True, storages=True):\n"
        "    path = '/'.join(entry)\n"
        "    if ole.get_type(entry) == olefile.STGTY_STREAM:\n"
        "        data = ole.openstream(entry).read()\n"
        "        assert len(data) == ole.get_size(entry)\n"
        "        print('f', path, len(data), zlib.crc32(data) & 0xffffffff)\n"
        "    else:\n"
        "        print('d', path)\n";
    WriteFileBytes(script, std::vector<std::uint8_t>(code.begin(), code.end()));
    // Python must print UTF-8 whatever the locale, or the non-ASCII stream name would not match
    // the expected line.
    const auto r = RunCommand(std::string("PYTHONIOENCODING=utf-8 ") + kPython + " " + ShellQuote(script) +
                              " " + ShellQuote(file));
    EXPECT_EQ(r.exitCode, 0) << "olefile refused " << file;
    std::set<std::string> lines;
    std::istringstream in(r.output);
    // A set makes the comparison independent of the order in which olefile walks the directory.
    for (std::string line; std::getline(in, line);) lines.insert(line);
    return lines;
}

// Builds lines in exactly the script's print format, for example "f Quorell 2 " followed by the
// checksum as an unsigned decimal. Any change to the script's output must be made here too.
std::set<std::string> ExpectedOlefileListing(const Expected& ex) {
    std::set<std::string> lines;
    for (const auto& s : ex.storages) lines.insert("d " + s);
    for (const auto& [path, data] : ex.streams) {
        lines.insert("f " + path + " " + std::to_string(data.size()) + " " + std::to_string(Crc32(data)));
    }
    return lines;
}

// gsf's listing as path -> (kind, size); gsf shows a storage without elements as an empty file.
std::map<std::string, std::pair<char, std::uint64_t>> GsfListing(const std::filesystem::path& file) {
    const auto r = RunCommand("gsf list " + ShellQuote(file));
    EXPECT_EQ(r.exitCode, 0);
    std::map<std::string, std::pair<char, std::uint64_t>> out;
    // Groups are kind, size and path, with an optional timestamp between the first two. The path
    // takes the rest of the line because names contain spaces: "f 170 System/Dali System/Dali
    // System" gives f, 170 and the whole path. Lines of another shape are skipped.
    const std::regex row(R"(^([fd])\s+(?:\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)?\s*(\d+) (.+)$)");
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, row) || m[3] == "*root*") continue;
        out[m[3]] = {m[1].str()[0], std::stoull(m[2])};
    }
    return out;
}

std::map<std::string, std::pair<char, std::uint64_t>> ExpectedGsfListing(const Expected& ex) {
    std::map<std::string, std::pair<char, std::uint64_t>> out;
    for (const auto& s : ex.storages) {
        // A storage is empty if no stream or storage path starts with its own path plus "/". The
        // slash matters: without it, a storage "Sys" would count "System" as its child. rfind with
        // position 0 is a prefix test.
        const bool empty = std::none_of(ex.streams.begin(), ex.streams.end(),
                                        [&](const auto& st) { return st.first.rfind(s + "/", 0) == 0; }) &&
                           std::none_of(ex.storages.begin(), ex.storages.end(),
                                        [&](const auto& d) { return d.rfind(s + "/", 0) == 0; });
        out[s] = {empty ? 'f' : 'd', 0};
    }
    for (const auto& [path, data] : ex.streams) out[path] = {'f', data.size()};
    return out;
}

// All stream bytes through one `gsf cat`, in the order of ex.streams.
void ExpectGsfBytes(const std::filesystem::path& file, const Expected& ex) {
    // The command's arguments and the expected bytes are built in the same loop, so both follow
    // the map's order and the output can be compared as one block.
    std::string command = "gsf cat " + ShellQuote(file);
    std::vector<std::uint8_t> expected;
    for (const auto& [path, data] : ex.streams) {
        command += " " + ShellQuote(path);
        expected.insert(expected.end(), data.begin(), data.end());
    }
    const auto r = RunCommand(command);
    ASSERT_EQ(r.exitCode, 0);
    // This must come before std::equal, which takes no end for the second range and would read
    // past a shorter output.
    ASSERT_EQ(r.output.size(), expected.size());
    EXPECT_TRUE(
        std::equal(expected.begin(), expected.end(), reinterpret_cast<const std::uint8_t*>(r.output.data())));
}

// Reads every stream and storage of a file through our API.
void CollectOurs(Storage& stg, const std::string& prefix, Expected& out) {
    for (const StatStg& st : stg.EnumElements()) {
        const std::string path = prefix + st.NameUtf8();
        if (st.type == STGTY_STORAGE) {
            out.storages.insert(path);
            // The opened child is a temporary that lives until the recursive call returns.
            CollectOurs(*stg.OpenStorage(st.name, kRx), path + "/", out);
        } else {
            auto s = stg.OpenStream(st.name, kRx);
            std::vector<std::uint8_t> data(static_cast<std::size_t>(st.size));
            // The buffer is sized from the enumerated size, so a stream that delivers fewer bytes
            // than its entry claims fails here. An empty stream must read 0 bytes.
            EXPECT_EQ(s->Read(data.data(), data.size()), data.size());
            out.streams[path] = std::move(data);
        }
    }
}

class Interop : public ::testing::Test {
protected:
    void SetUp() override {
        RequireTool(std::string(kPython) + " -c 'import olefile'", "python3-olefile");
        RequireTool("command -v gsf", "gsf (libgsf-bin)");
    }
    TempDir dir_;
};

TEST_F(Interop, OurFilesReadTheSameInOlefileAndGsf) {
    const auto file = dir_ / "sample.dal";
    const Expected ex = WriteSample(file, 300);
    Expected ours;
    // Our own reader is compared first, so a failure here as well as below points to the written
    // content rather than to one tool.
    CollectOurs(*OpenDocfile(file, kRx), "", ours);
    EXPECT_EQ(ours.storages, ex.storages);
    EXPECT_EQ(ours.streams, ex.streams);
    EXPECT_EQ(OlefileListing(dir_, file), ExpectedOlefileListing(ex));
    EXPECT_EQ(GsfListing(file), ExpectedGsfListing(ex));
    ExpectGsfBytes(file, ex);
}

TEST_F(Interop, LargeFileWithDifatSectorsReadsInBoth) {
    const auto file = dir_ / "large.dal";
    Expected ex;
    {
        auto root = CreateDocfile(file, kRwx);
        // With 512-byte sectors, 9 MiB takes 18432 sectors. At 128 entries per FAT sector that is
        // 144 FAT sectors, while the header has room for 109.
        ex.streams["large"] = Pattern(9u << 20, 77);  // needs more FAT sectors than the header lists
        auto s = root->CreateStream("large", kRwx);
        s->Write(ex.streams["large"].data(), ex.streams["large"].size());
        ex.streams["small"] = Pattern(100, 78);
        auto t = root->CreateStream("small", kRwx);
        // Nothing calls Commit here, so the checks rely on the data being in the file once the
        // handles go out of scope at the end of this block.
        t->Write(ex.streams["small"].data(), 100);
    }
    EXPECT_EQ(OlefileListing(dir_, file), ExpectedOlefileListing(ex));
    ExpectGsfBytes(file, ex);
}

TEST_F(Interop, Version4FilesOfOursReadInOlefile) {
    // Our writer's 4096-byte sector form, so that the reader's version 4 path meets a file that an
    // independent reader agrees with.
    auto root = cfb::MakeRoot();
    Expected ex;
    auto add = [&](cfb::Node& parent, const std::string& prefix, const std::string& name, std::size_t size) {
        auto node = std::make_shared<cfb::Node>(Utf8ToUtf16(name).value(), cfb::EntryType::Stream);
        node->data = Pattern(size, static_cast<std::uint32_t>(size));
        ex.streams[prefix + name] = node->data;
        parent.children.emplace(node->name, node);
    };
    auto sub = std::make_shared<cfb::Node>(u"sub", cfb::EntryType::Storage);
    // The tree and the local variable share this node, so children added to sub later still end up
    // under root.
    root->children.emplace(sub->name, sub);
    ex.storages.insert("sub");
    // 1 and 100 are below the mini-stream cutoff, 4096 is exactly the cutoff and one full sector,
    // and 20000 needs a chain of five sectors.
    for (std::size_t size : {1, 100, 4096, 20000}) add(*root, "", "s" + std::to_string(size), size);
    add(*sub, "sub/", "inner", 300);
    const auto file = dir_ / "v4.dal";
    WriteFileBytes(file, cfb::Serialize(*root, cfb::kSectorShiftV4));
    EXPECT_EQ(OlefileListing(dir_, file), ExpectedOlefileListing(ex));

    auto opened = OpenDocfile(file, kRx);
    // The handle for "sub" is a temporary released at the end of this statement, so the stream has
    // to stay readable without it.
    auto s = opened->OpenStorage("sub", kRx)->OpenStream("inner", kRx);
    std::vector<std::uint8_t> got(300);
    EXPECT_EQ(s->Read(got.data(), got.size()), 300u);
    EXPECT_EQ(got, ex.streams["sub/inner"]);
}

TEST_F(Interop, GsfFilesReadTheSameInOurs) {
    // A folder tree for gsf createole: its files become streams, its folders storages.
    const auto src = dir_ / "src";
    Expected ex;
    // Writes a file and records it under its relative path, which is also the stream path expected
    // in the compound file.
    auto file = [&](const std::string& rel, std::size_t size) {
        const auto data = Pattern(size, static_cast<std::uint32_t>(size + rel.size()));
        WriteFileBytes(src / rel, data);
        ex.streams[rel] = data;
    };
    std::filesystem::create_directories(src / "System/Devices");
    std::filesystem::create_directories(src / "System/Dali System");
    ex.storages = {"System", "System/Devices", "System/Dali System"};
    file("Quorell", 2);
    file("Channel Graph", 4097);
    file("System/Dali System/Dali System", 4095);
    // Sizes grow from 211 to 8440 bytes and cross the 4096-byte cutoff between file 19 (4009) and
    // file 20 (4220).
    for (int i = 1; i <= 40; ++i)
        file("System/Devices/" + std::to_string(i), static_cast<std::size_t>(i * 211));
    file("System/Devices/big", 300000);

    const auto ole = dir_ / "gsf.dal";
    // gsf runs inside the source folder so that the three arguments become top-level elements. The
    // output path is used after the cd, so it has to be absolute.
    const auto r = RunCommand("cd " + ShellQuote(src) + " && gsf createole " + ShellQuote(ole) +
                              " Quorell 'Channel Graph' System >/dev/null 2>&1");
    ASSERT_EQ(r.exitCode, 0);

    Expected ours;
    CollectOurs(*OpenDocfile(ole, kRx), "", ours);
    EXPECT_EQ(ours.storages, ex.storages);
    EXPECT_EQ(ours.streams, ex.streams);

    // Changed and saved by us, the file still reads right in olefile and gsf.
    {
        auto root = OpenDocfile(ole, kRwx);
        auto devices = root->OpenStorage("System", kRwx)->OpenStorage("Devices", kRwx);
        // Removes the largest stream and adds a tiny one, so the save has to handle both released
        // sectors and a new mini-stream entry in a file laid out by gsf.
        devices->DestroyElement("big");
        auto s = devices->CreateStream("64", kRwx);
        s->Write("new", 3);
        root->Commit();
    }
    // The record gets the same two changes, so everything not touched must come through the save
    // unaltered.
    ex.streams.erase("System/Devices/big");
    ex.streams["System/Devices/64"] = {'n', 'e', 'w'};
    EXPECT_EQ(OlefileListing(dir_, ole), ExpectedOlefileListing(ex));
    ExpectGsfBytes(ole, ex);
}

}  // namespace interop_test
}  // namespace platform
