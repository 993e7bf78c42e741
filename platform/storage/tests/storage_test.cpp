#include "platform/storage/storage.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/storage/tests/test_support.h"
#include "platform/testing/stress_rounds.h"

namespace platform {
namespace storage_api_test {

using namespace storage_test;

std::vector<std::uint8_t> ReadAllOf(Stream& s) {
    s.Seek(0, STREAM_SEEK_SET);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(s.Stat().size));
    EXPECT_EQ(s.Read(out.data(), out.size()), out.size());
    return out;
}

void WriteStream(Storage& parent, std::string_view name, const std::vector<std::uint8_t>& bytes) {
    auto s = parent.CreateStream(name, kRwx);
    s->Write(bytes.data(), bytes.size());
}

HRESULT OpenResult(const std::filesystem::path& path, std::uint32_t mode) {
    std::shared_ptr<Storage> stg;
    return StgOpenStorage(path, mode, stg);
}

template <class Fn>
HRESULT ErrorOf(Fn&& fn) {
    try {
        fn();
    } catch (const ComError& e) {
        return e.Error();
    }
    return S_OK;
}

// A network file as the program lays it out.
void WriteNetworkFile(const std::filesystem::path& path) {
    auto root = CreateDocfile(path, STGM_CREATE | kRwx);
    WriteStream(*root, "Quorell", {2, 0});
    WriteStream(*root, "Channel Graph", Pattern(40, 1));
    auto system = root->CreateStorage("System", kRwx);
    auto dali = system->CreateStorage("Dali System", kRwx);
    WriteStream(*dali, "Dali System", Pattern(150, 2));
    auto devices = system->CreateStorage("Devices", kRwx);
    for (int slot = 1; slot <= 63; ++slot) WriteStream(*devices, std::to_string(slot), Pattern(265, slot));
    root->Commit();
}

TEST(Storage, NetworkFileRoundTrips) {
    TempDir dir;
    const auto path = dir / "net.dal";
    WriteNetworkFile(path);

    auto root = OpenDocfile(path, kRx);
    auto version = root->OpenStream("Quorell", kRx);
    std::uint8_t bytes[4] = {};
    EXPECT_EQ(version->Read(bytes, sizeof bytes), 2u);  // the count read, short at the end
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(version->Read(bytes, sizeof bytes), 0u);

    auto system = root->OpenStorage(u"System", kRx);
    auto dali = system->OpenStorage(u"Dali System", kRx);
    EXPECT_EQ(ReadAllOf(*dali->OpenStream(u"Dali System", kRx)), Pattern(150, 2));
    auto devices = system->OpenStorage(u"DEVICES", kRx);  // names compare without case
    const std::vector<StatStg> elements = devices->EnumElements();
    ASSERT_EQ(elements.size(), 63u);
    // The format's order: "1".."9", then "10".."63".
    EXPECT_EQ(elements.front().NameUtf8(), "1");
    EXPECT_EQ(elements[8].NameUtf8(), "9");
    EXPECT_EQ(elements[9].NameUtf8(), "10");
    for (const StatStg& st : elements) {
        EXPECT_EQ(st.type, STGTY_STREAM);
        EXPECT_EQ(st.size, 265u);
        auto s = devices->OpenStream(st.name, kRx);
        EXPECT_EQ(ReadAllOf(*s), Pattern(265, std::stoi(st.NameUtf8()))) << st.NameUtf8();
    }
    const std::vector<StatStg> top = root->EnumElements();
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0].NameUtf8(), "System");
    EXPECT_EQ(top[0].type, STGTY_STORAGE);
    EXPECT_EQ(root->Stat().NameUtf8(), "net.dal");
}

TEST(Storage, DirectModeSavesOnReleaseTransactedOnlyOnCommit) {
    TempDir dir;
    {
        auto root = CreateDocfile(dir / "direct.dal", kRwx);
        auto s = root->CreateStream("s", kRwx);
        root.reset();  // the stream handle still holds the file
        s->Write("abc", 3);
    }
    auto direct = OpenDocfile(dir / "direct.dal", kRx);
    EXPECT_EQ(direct->OpenStream("s", kRx)->Stat().size, 3u);

    {
        auto root = CreateDocfile(dir / "tx.dal", kRwx | STGM_TRANSACTED);
        WriteStream(*root, "s", {1});
    }
    EXPECT_EQ(OpenDocfile(dir / "tx.dal", kRx)->EnumElements().size(), 0u);
}

TEST(Storage, CreateOverExistingElementNeedsCreateFlag) {
    TempDir dir;
    auto root = CreateDocfile(dir / "f.dal", kRwx);
    auto first = root->CreateStream("Quorell", kRwx);
    first->Write("xy", 2);
    EXPECT_EQ(ErrorOf([&] { root->CreateStream("quorell", kRwx); }), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(ErrorOf([&] { root->CreateStorage("Quorell", kRwx); }), STG_E_FILEALREADYEXISTS);

    auto replaced = root->CreateStream("Quorell", kRwx | STGM_CREATE);
    EXPECT_EQ(replaced->Stat().size, 0u);
    EXPECT_EQ(ErrorOf([&] { first->Write("z", 1); }), STG_E_REVERTED);
    // A storage may replace a stream too.
    root->CreateStorage("Quorell", kRwx | STGM_CREATE);
    EXPECT_EQ(ErrorOf([&] { (void)replaced->Stat(); }), STG_E_REVERTED);
    EXPECT_EQ(root->EnumElements().at(0).type, STGTY_STORAGE);
}

TEST(Storage, MissingElementsAndBadNames) {
    TempDir dir;
    auto root = CreateDocfile(dir / "f.dal", kRwx);
    root->CreateStorage("System", kRwx);
    EXPECT_EQ(ErrorOf([&] { root->OpenStream("System", kRwx); }), STG_E_FILENOTFOUND);  // a storage
    EXPECT_EQ(ErrorOf([&] { root->OpenStorage("Devices", kRwx); }), STG_E_FILENOTFOUND);
    EXPECT_EQ(ErrorOf([&] { root->DestroyElement("Devices"); }), STG_E_FILENOTFOUND);
    for (const char* bad : {"", "a/b", "a\\b", "a:b", "a!b", "0123456789012345678901234567890123", "\xC3"}) {
        EXPECT_EQ(ErrorOf([&] { root->CreateStream(bad, kRwx); }), STG_E_INVALIDNAME) << bad;
    }
    EXPECT_EQ(ErrorOf([&] { root->CreateStream("ok", 0x3); }), STG_E_INVALIDFLAG);
    EXPECT_EQ(ErrorOf([&] { root->CreateStream("ok", kRwx | 0x00100000); }), STG_E_INVALIDFLAG);

    std::shared_ptr<Stream> none;
    EXPECT_EQ(root->TryOpenStream(u"nothing", kRwx, none), STG_E_FILENOTFOUND);
    EXPECT_EQ(none, nullptr);

    auto unicode = root->CreateStream("Ger\xC3\xA4t", kRwx);
    EXPECT_EQ(unicode->Stat().name, u"Ger\u00E4t");
    EXPECT_NO_THROW(root->OpenStream(u"GER\u00C4T", kRwx));
}

TEST(Storage, ReadOnlyRefusesEveryWrite) {
    TempDir dir;
    const auto path = dir / "net.dal";
    WriteNetworkFile(path);
    const auto before = ReadFileBytes(path);
    {
        auto root = OpenDocfile(path, kRx);
        EXPECT_EQ(ErrorOf([&] { root->CreateStream("new", kRwx); }), STG_E_ACCESSDENIED);
        EXPECT_EQ(ErrorOf([&] { root->CreateStorage("new", kRwx); }), STG_E_ACCESSDENIED);
        EXPECT_EQ(ErrorOf([&] { root->DestroyElement("Quorell"); }), STG_E_ACCESSDENIED);
        EXPECT_EQ(ErrorOf([&] { root->RenameElement(u"Quorell", u"Other"); }), STG_E_ACCESSDENIED);
        EXPECT_EQ(ErrorOf([&] { root->OpenStream("Quorell", kRwx); }), STG_E_ACCESSDENIED);
        EXPECT_EQ(ErrorOf([&] { root->OpenStorage("System", kRwx); }), STG_E_ACCESSDENIED);
        auto s = root->OpenStream("Quorell", kRx);
        EXPECT_EQ(ErrorOf([&] { s->Write("x", 1); }), STG_E_ACCESSDENIED);
        EXPECT_EQ(ErrorOf([&] { s->SetSize(0); }), STG_E_ACCESSDENIED);
        EXPECT_NO_THROW(root->Commit());
    }
    {
        // A read-only stream inside a read-write file.
        auto root = OpenDocfile(path, kRwx);
        auto s = root->OpenStream("Quorell", kRx);
        EXPECT_EQ(ErrorOf([&] { s->Write("x", 1); }), STG_E_ACCESSDENIED);
    }
    EXPECT_EQ(ReadFileBytes(path), before);
}

TEST(Storage, StreamSeekReadWriteSemantics) {
    TempDir dir;
    auto root = CreateDocfile(dir / "f.dal", kRwx);
    auto s = root->CreateStream("s", kRwx);
    s->Write("hello", 5);
    EXPECT_EQ(s->Seek(0, STREAM_SEEK_CUR), 5u);
    EXPECT_EQ(s->Seek(-2, STREAM_SEEK_END), 3u);
    char buf[8] = {};
    EXPECT_EQ(s->Read(buf, sizeof buf), 2u);
    EXPECT_EQ(std::string(buf, 2), "lo");
    // Writing past the end fills the gap with zeros.
    s->Seek(8, STREAM_SEEK_SET);
    s->Write("!", 1);
    s->Seek(0, STREAM_SEEK_SET);
    EXPECT_EQ(s->Read(buf, sizeof buf), 8u);
    EXPECT_EQ(std::memcmp(buf, "hello\0\0\0", 8), 0);
    EXPECT_EQ(s->Stat().size, 9u);
    EXPECT_EQ(ErrorOf([&] { s->Seek(-1, STREAM_SEEK_SET); }), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(s->Seek(0, STREAM_SEEK_CUR), 8u);  // a refused seek leaves the pointer
    s->SetSize(2);
    EXPECT_EQ(s->Read(buf, sizeof buf), 0u);  // the pointer now lies beyond the end
    s->Seek(0, STREAM_SEEK_SET);
    EXPECT_EQ(s->Read(buf, sizeof buf), 2u);
    std::size_t n = 99;
    EXPECT_EQ(s->TryRead(nullptr, 1, &n), STG_E_INVALIDPOINTER);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(s->TryWrite(nullptr, 0, &n), S_OK);
}

TEST(Storage, DestroyedStorageRevertsHandlesInside) {
    TempDir dir;
    auto root = CreateDocfile(dir / "f.dal", kRwx);
    auto system = root->CreateStorage("System", kRwx);
    auto devices = system->CreateStorage("Devices", kRwx);
    auto s = devices->CreateStream("1", kRwx);
    root->DestroyElement("System");
    EXPECT_EQ(ErrorOf([&] { s->Write("x", 1); }), STG_E_REVERTED);
    EXPECT_EQ(ErrorOf([&] { devices->CreateStream("2", kRwx); }), STG_E_REVERTED);
    EXPECT_EQ(ErrorOf([&] { (void)system->EnumElements(); }), STG_E_REVERTED);
    EXPECT_TRUE(root->EnumElements().empty());
}

TEST(Storage, RenameKeepsContentAndOrder) {
    TempDir dir;
    auto root = CreateDocfile(dir / "f.dal", kRwx);
    WriteStream(*root, "b", {1, 2});
    WriteStream(*root, "c", {3});
    EXPECT_EQ(ErrorOf([&] { root->RenameElement(u"b", u"C"); }), STG_E_FILEALREADYEXISTS);
    root->RenameElement(u"b", u"a");
    EXPECT_EQ(root->EnumElements().front().NameUtf8(), "a");
    EXPECT_EQ(ReadAllOf(*root->OpenStream("a", kRwx)), (std::vector<std::uint8_t>{1, 2}));
}

TEST(Storage, OpeningGivesDistinctErrors) {
    TempDir dir;
    WriteNetworkFile(dir / "good.dal");
    const auto good = ReadFileBytes(dir / "good.dal");
    WriteFileBytes(dir / "text.dal", std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o', '\n', 0, 0, 0, 0});
    WriteFileBytes(dir / "empty.dal", {});
    WriteFileBytes(dir / "truncated.dal",
                   std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 2));
    std::filesystem::create_directory(dir / "folder.dal");

    struct Case {
        std::string name;
        HRESULT open;
        HRESULT isStorage;
    };
    const Case cases[] = {
        {"missing.dal", STG_E_FILENOTFOUND, STG_E_FILENOTFOUND},
        {"nofolder/x.dal", STG_E_PATHNOTFOUND, STG_E_PATHNOTFOUND},
        {"text.dal", STG_E_NOTCOMPOUNDFILE, S_FALSE},
        {"empty.dal", STG_E_NOTCOMPOUNDFILE, S_FALSE},
        {"truncated.dal", STG_E_DOCFILECORRUPT, S_OK},
        {"folder.dal", STG_E_ISFOLDER, STG_E_ISFOLDER},
        {"good.dal", S_OK, S_OK},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OpenResult(dir / c.name, kRx), c.open) << c.name;
        EXPECT_EQ(OpenResult(dir / c.name, kRwx), c.open) << c.name;
        EXPECT_EQ(StgIsStorageFile(dir / c.name), c.isStorage) << c.name;
    }
    try {
        OpenDocfile(dir / "missing.dal", kRx);
        FAIL() << "no exception";
    } catch (const ComError& e) {
        EXPECT_EQ(e.Error(), STG_E_FILENOTFOUND);
        EXPECT_NE(std::string(e.what()).find("missing.dal"), std::string::npos);
    }
}

// What the user is told when a wrong file or a folder is chosen as a network file.
TEST(Storage, AFileThatIsNoNetworkFileOrAFolderIsToldApart) {
    TempDir dir;
    WriteFileBytes(dir / "empty.dal", {});
    WriteFileBytes(dir / "notes.dal", std::vector<std::uint8_t>(600, 'x'));
    std::filesystem::create_directory(dir / "folder.dal");
    struct Case {
        std::string name;
        HRESULT error;
        std::string text;
    };
    const Case cases[] = {
        {"empty.dal", STG_E_NOTCOMPOUNDFILE,
         "The file is not a network file: it is empty or not a compound file."},
        {"notes.dal", STG_E_NOTCOMPOUNDFILE,
         "The file is not a network file: it is empty or not a compound file."},
        {"folder.dal", STG_E_ISFOLDER, "The name is that of a folder, not of a file."},
    };
    for (const Case& c : cases) {
        for (std::uint32_t mode : {kRx, kRwx}) {
            try {
                OpenDocfile(dir / c.name, mode);
                ADD_FAILURE() << c.name << ": opened";
            } catch (const ComError& e) {
                EXPECT_EQ(e.Error(), c.error) << c.name;
                EXPECT_EQ(e.ErrorMessage(), c.text) << c.name;
                EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
            }
        }
    }
    // Creating a file where a folder is, replacing or not, says so and leaves the folder.
    std::shared_ptr<Storage> stg;
    EXPECT_EQ(StgCreateDocfile(dir / "folder.dal", kRwx, stg), STG_E_ISFOLDER);
    EXPECT_EQ(StgCreateDocfile(dir / "folder.dal", kRwx | STGM_CREATE, stg), STG_E_ISFOLDER);
    EXPECT_EQ(stg, nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.dal"));
    // An empty or foreign file is replaced by a new network file when asked to.
    auto replaced = CreateDocfile(dir / "empty.dal", kRwx | STGM_CREATE);
    replaced->Commit();
    replaced.reset();
    EXPECT_EQ(StgIsStorageFile(dir / "empty.dal"), S_OK);
}

long MaxResidentKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A file of size bytes that takes no room on disk: head, then zeros (a hole).
void WriteSparseFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& head,
                     std::uint64_t size) {
    WriteFileBytes(path, head);
    std::filesystem::resize_file(path, size);
}

// A file picked by mistake is refused before it is read: one too large for its size alone, one
// without the signature after its first bytes. Reading either whole would show in the peak of the
// process's memory.
TEST(Storage, ATooLargeFileOrOneWithoutTheSignatureIsRefusedUnread) {
    TempDir dir;
    WriteNetworkFile(dir / "good.dal");
    const std::vector<std::uint8_t> good = ReadFileBytes(dir / "good.dal");
    constexpr std::uint64_t kTwoGiB = std::uint64_t{2} << 30;
    WriteSparseFile(dir / "zeros.dal", {}, kTwoGiB);
    WriteSparseFile(dir / "signed.dal", std::vector<std::uint8_t>(good.begin(), good.begin() + 512), kTwoGiB);
    // Within the limit, but no compound file.
    WriteSparseFile(dir / "zeros-within.dal", {}, kMaxDocfileSize - 1);
    const long before = MaxResidentKilobytes();
    for (std::uint32_t mode : {kRx, kRwx}) {
        EXPECT_EQ(OpenResult(dir / "zeros.dal", mode), STG_E_DOCFILETOOLARGE);
        EXPECT_EQ(OpenResult(dir / "signed.dal", mode), STG_E_DOCFILETOOLARGE);
        EXPECT_EQ(OpenResult(dir / "zeros-within.dal", mode), STG_E_NOTCOMPOUNDFILE);
    }
    EXPECT_LT(MaxResidentKilobytes() - before, 64 * 1024) << "kB more at the peak";

    // The caller's own limit: a file of exactly that size opens, one byte less refuses it.
    std::shared_ptr<Storage> stg;
    EXPECT_EQ(StgOpenStorage(dir / "good.dal", kRx, good.size(), stg), S_OK);
    stg.reset();
    EXPECT_EQ(StgOpenStorage(dir / "good.dal", kRx, good.size() - 1, stg), STG_E_DOCFILETOOLARGE);
    EXPECT_EQ(stg, nullptr);
    EXPECT_EQ(ReadFileBytes(dir / "good.dal"), good);
}

// The temporary file of a save is named after the file, within the folder's name limit: a file
// with the longest name the folder takes saves, created or replaced, and leaves nothing beside it.
TEST(Storage, AFileWithTheLongestLegalNameSaves) {
    TempDir dir;
    const long limit = ::pathconf(dir.Path().c_str(), _PC_NAME_MAX);
    ASSERT_GT(limit, 10);
    // Two-byte characters, so that the temporary name is cut where a character begins.
    std::string name;
    while (name.size() + 2 <= static_cast<std::size_t>(limit) - 4) name += "\xC3\xA9";
    while (name.size() < static_cast<std::size_t>(limit) - 4) name += 'x';
    name += ".dal";
    ASSERT_EQ(name.size(), static_cast<std::size_t>(limit));
    const auto path = dir / name;
    for (int round = 0; round < 2; ++round) {  // created, then replaced
        auto root = CreateDocfile(path, STGM_CREATE | kRwx);
        WriteStream(*root, "Quorell", {2, static_cast<std::uint8_t>(round)});
        EXPECT_EQ(root->TryCommit(), S_OK) << "round " << round;
        root.reset();
        auto stream = OpenDocfile(path, kRx)->OpenStream("Quorell", kRx);
        EXPECT_EQ(ReadAllOf(*stream), (std::vector<std::uint8_t>{2, static_cast<std::uint8_t>(round)}));
    }
    {
        auto root = OpenDocfile(path, kRwx);
        WriteStream(*root, "extra", {7});
        EXPECT_EQ(root->TryCommit(), S_OK);
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{name});
}

TEST(Storage, CreateFileFlags) {
    TempDir dir;
    const auto path = dir / "f.dal";
    std::shared_ptr<Storage> stg;
    EXPECT_EQ(StgCreateDocfile(path, kRx, stg), STG_E_INVALIDFLAG);
    EXPECT_EQ(StgCreateDocfile(dir / "no/f.dal", kRwx, stg), STG_E_PATHNOTFOUND);
    ASSERT_EQ(StgCreateDocfile(path, kRwx, stg), S_OK);
    EXPECT_EQ(StgIsStorageFile(path), S_OK);  // on disk at once
    stg.reset();
    EXPECT_EQ(StgCreateDocfile(path, kRwx, stg), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(StgOpenStorage(path, kRwx | STGM_CREATE, stg), STG_E_INVALIDFLAG);
}

TEST(Storage, ReplacingCreateKeepsOldFileUntilSaved) {
    TempDir dir;
    const auto path = dir / "net.dal";
    WriteNetworkFile(path);
    const auto before = ReadFileBytes(path);
    auto root = CreateDocfile(path, STGM_CREATE | kRwx);
    WriteStream(*root, "Quorell", {2, 0});
    EXPECT_EQ(ReadFileBytes(path), before);
    root->Commit();
    root.reset();
    auto reopened = OpenDocfile(path, kRx);
    ASSERT_EQ(reopened->EnumElements().size(), 1u);
    EXPECT_EQ(reopened->EnumElements()[0].NameUtf8(), "Quorell");
}

TEST(Storage, ExclusiveOpensInThisProcess) {
    TempDir dir;
    const auto path = dir / "net.dal";
    WriteNetworkFile(path);
    {
        auto writer = OpenDocfile(path, kRwx);
        EXPECT_EQ(OpenResult(path, kRwx), STG_E_SHAREVIOLATION);
        EXPECT_EQ(OpenResult(path, kRx), STG_E_SHAREVIOLATION);
        EXPECT_EQ(OpenResult(path, STGM_READ | STGM_SHARE_DENY_WRITE), STG_E_SHAREVIOLATION);
        std::shared_ptr<Storage> stg;
        EXPECT_EQ(StgCreateDocfile(path, STGM_CREATE | kRwx, stg), STG_E_SHAREVIOLATION);
        // The lock moves to the file a save puts in place.
        WriteStream(*writer, "extra", {1});
        writer->Commit();
        EXPECT_EQ(OpenResult(path, kRx), STG_E_SHAREVIOLATION);
    }
    {
        auto reader1 = OpenDocfile(path, STGM_READ | STGM_SHARE_DENY_WRITE);
        auto reader2 = OpenDocfile(path, STGM_READ | STGM_SHARE_DENY_WRITE);
        EXPECT_EQ(OpenResult(path, kRwx), STG_E_SHAREVIOLATION);
        EXPECT_EQ(OpenResult(path, kRx), STG_E_SHAREVIOLATION);
    }
    EXPECT_EQ(OpenResult(path, kRwx), S_OK);
}

// Another process's view of a file's lock: "busy" or "free" for flock(LOCK_EX | LOCK_NB).
std::string ForeignLockProbe(const std::filesystem::path& path, const char* op = "LOCK_EX") {
    const std::string code =
        std::string("import fcntl,sys\nf=open(sys.argv[1],'rb')\ntry:\n fcntl.flock(f,fcntl.") + op +
        "|fcntl.LOCK_NB)\n print('free')\nexcept OSError:\n print('busy')\n";
    const auto r = storage_test::RunCommand("/usr/bin/python3 -c " + storage_test::ShellQuote(code) + " " +
                                            storage_test::ShellQuote(path.string()));
    EXPECT_EQ(r.exitCode, 0) << "/usr/bin/python3 is needed";
    return r.output;
}

TEST(Storage, ExclusiveOpensAcrossProcesses) {
    TempDir dir;
    const auto path = dir / "net.dal";
    WriteNetworkFile(path);
    {
        auto writer = OpenDocfile(path, kRwx);
        EXPECT_EQ(ForeignLockProbe(path), "busy\n");
        WriteStream(*writer, "extra", {1});
        writer->Commit();  // a new file takes the path; the lock goes with it
        EXPECT_EQ(ForeignLockProbe(path), "busy\n");
    }
    EXPECT_EQ(ForeignLockProbe(path), "free\n");
    {
        auto reader = OpenDocfile(path, STGM_READ | STGM_SHARE_DENY_WRITE);
        EXPECT_EQ(ForeignLockProbe(path, "LOCK_SH"), "free\n");
        EXPECT_EQ(ForeignLockProbe(path, "LOCK_EX"), "busy\n");
    }

    // A holder in another process: python takes the lock, says so, and keeps it until its
    // input closes.
    int toChild[2];
    int fromChild[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(fromChild), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(toChild[0], 0);
        ::dup2(fromChild[1], 1);
        ::close(toChild[1]);
        ::close(fromChild[0]);
        ::execl("/usr/bin/python3", "python3", "-c",
                "import fcntl,sys\nf=open(sys.argv[1],'rb')\nfcntl.flock(f,fcntl.LOCK_EX)\n"
                "print('locked',flush=True)\nsys.stdin.read()\n",
                path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    char ready[8] = {};
    ASSERT_EQ(::read(fromChild[0], ready, 6), 6) << "python did not take the lock";
    EXPECT_EQ(OpenResult(path, kRwx), STG_E_LOCKVIOLATION);
    EXPECT_EQ(OpenResult(path, STGM_READ | STGM_SHARE_DENY_WRITE), STG_E_LOCKVIOLATION);
    ::close(toChild[1]);
    ::close(fromChild[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(OpenResult(path, kRwx), S_OK);
}

TEST(Storage, FailedSaveLeavesTheOldFile) {
    TempDir dir;
    const auto path = dir / "net.dal";
    WriteNetworkFile(path);
    const auto before = ReadFileBytes(path);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The file-size limit makes the save fail part-way through writing.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{8192, 8192};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int code = 1;
        try {
            // Transacted, so that the release does not try the save again.
            auto root = OpenDocfile(path, kRwx | STGM_TRANSACTED);
            WriteStream(*root, "big", Pattern(100000, 5));
            code = root->TryCommit() == STG_E_MEDIUMFULL ? 0 : 2;
        } catch (...) {
            code = 3;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFileBytes(path), before);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"net.dal"});  // no temporary file left behind
}

// The names in the folder, sorted.
std::vector<std::string> NamesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Saves the file in a child that is killed part-way through writing (the file-size limit's signal,
// as a kill would), and returns the name of the temporary file the killed save left.
std::string KillASaveOf(const std::filesystem::path& path) {
    const std::vector<std::string> before = NamesIn(path.parent_path());
    const pid_t killed = ::fork();
    if (killed < 0) return {};
    if (killed == 0) {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{8192, 8192};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            auto root = OpenDocfile(path, kRwx | STGM_TRANSACTED);
            WriteStream(*root, "big", Pattern(100000, 5));
            (void)root->TryCommit();
        } catch (...) {}
        ::_exit(0);
    }
    int status = 0;
    if (::waitpid(killed, &status, 0) != killed || !WIFSIGNALED(status) || WTERMSIG(status) != SIGXFSZ) {
        ADD_FAILURE() << "the save was not killed: status " << status;
        return {};
    }
    std::vector<std::string> added;
    const std::vector<std::string> after = NamesIn(path.parent_path());
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    if (added.size() != 1) {
        ADD_FAILURE() << "the killed save left " << added.size() << " files";
        return {};
    }
    return added.front();
}

// A pid that no process has now: that of a child that ended.
std::string DeadPid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return std::to_string(child);
}

// A killed save leaves its temporary file; the next save of that file removes it, and a save
// removes nothing else: not the temporary files of other files' saves, not a save's under way,
// not the user's files that only look like temporary files, whoever made them.
TEST(Storage, ASaveRemovesOnlyTheTemporaryFilesOfKilledSavesOfItsOwnFile) {
    TempDir dir;
    const auto path = dir / "net.dal";
    const auto other = dir / "other.dal";
    WriteNetworkFile(path);
    WriteNetworkFile(other);
    const std::string stale = KillASaveOf(path);
    ASSERT_FALSE(stale.empty());
    const std::string otherStale = KillASaveOf(other);
    ASSERT_FALSE(otherStale.empty());

    const std::string dead = DeadPid();
    const std::string live = std::to_string(::getpid());
    const std::vector<std::string> kept = {
        // The user's own, named like temporary files of processes that may or may not run.
        ".budget.2019.12.tmp", ".report.40000.2.tmp", ".net." + dead + ".1.tmp", ".dal." + dead + ".1.tmp",
        ".x.net.dal." + dead + ".1.tmp", "..net.dal." + dead + ".1.tmp", ".net.dal.x." + dead + ".1.tmp",
        // Other files', of a dead process.
        ".another.dal." + dead + ".1.tmp", ".net.dal.bak." + dead + ".0.tmp",
        // This file's names, but of a process that runs, or not quite this file's names.
        ".net.dal." + live + ".7.tmp", ".net.dal.1.0.tmp", "net.dal." + dead + ".0.tmp",
        ".net.dal." + dead + ".tmp", ".net.dal." + dead + ".0.tmp~", ".net.dal.0" + dead + ".0.tmp",
        ".net.dal." + dead + ".00.tmp", ".net.dal." + dead + "x.0.tmp", ".net.dal." + dead + ".0.bak",
        "notes.txt"};
    for (const std::string& name : kept) WriteFileBytes(dir / name, {1, 2, 3});
    // This file's names of a dead process, but held by a save (a process on another machine), or
    // no plain file.
    const std::string held = ".net.dal." + dead + ".3.tmp";
    WriteFileBytes(dir / held, {4});
    const int holder = ::open((dir / held).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const std::string folder = ".net.dal." + dead + ".4.tmp";
    const std::string link = ".net.dal." + dead + ".5.tmp";
    std::filesystem::create_directory(dir / folder);
    std::filesystem::create_symlink(dir / "notes.txt", dir / link);
    // Dead saves' of the two files, attempts far apart.
    const std::string deadSave = ".net.dal." + dead + ".4000000000.tmp";
    WriteFileBytes(dir / deadSave, Pattern(3000, 1));
    const std::string otherDeadSave = ".other.dal." + dead + ".1.tmp";
    WriteFileBytes(dir / otherDeadSave, Pattern(3000, 2));
    // Empty: just made by a save that has yet to lock it (of a process this machine may not see by
    // its pid), so kept; an old one is a dead save's.
    const std::string justMade = ".net.dal." + dead + ".6.tmp";
    const std::string emptyOld = ".net.dal." + dead + ".7.tmp";
    WriteFileBytes(dir / justMade, {});
    WriteFileBytes(dir / emptyOld, {});
    const timespec longAgo[2] = {{::time(nullptr) - 600, 0}, {::time(nullptr) - 600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / emptyOld).c_str(), longAgo, 0), 0);

    std::vector<std::string> all = kept;
    for (const std::string& name : {held, folder, link, stale, otherStale, deadSave, otherDeadSave, justMade,
                                    emptyOld, std::string("net.dal"), std::string("other.dal")})
        all.push_back(name);
    std::sort(all.begin(), all.end());
    // A save of the other file removes only its own killed saves' files.
    WriteNetworkFile(other);
    std::vector<std::string> expected = all;
    std::erase(expected, otherStale);
    std::erase(expected, otherDeadSave);
    EXPECT_EQ(NamesIn(dir.Path()), expected);
    // A save of this file removes its own two.
    WriteNetworkFile(path);
    std::erase(expected, stale);
    std::erase(expected, deadSave);
    std::erase(expected, emptyOld);
    EXPECT_EQ(NamesIn(dir.Path()), expected);
    ::close(holder);
    for (const std::string& name : kept)
        EXPECT_EQ(ReadFileBytes(dir / name), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_NO_THROW(OpenDocfile(path, kRx)->OpenStream("Quorell", kRx));
}

// Saves beside the user's files named like temporary files and beside another file's temporary file
// of a dead process: all of them stay. A dead save's file of the saved file itself goes with the
// first save. Each save is mostly its fsync: two hundred here (a hundred in a sanitizer build),
// QUORELL_STRESS_ROUNDS=1000 for the thousand of a longer run.
TEST(Storage, ManySavesKeepEveryFileThatIsNoTemporaryFileOfTheirOwn) {
    TempDir dir;
    const auto path = dir / "net.dal";
    WriteNetworkFile(path);
    const std::string dead = DeadPid();
    const std::vector<std::string> others = {".budget.2019.12.tmp", ".report.40000.2.tmp",
                                             ".other.dal." + dead + ".1.tmp", ".net." + dead + ".1.tmp"};
    for (const std::string& name : others) WriteFileBytes(dir / name, Pattern(100, 3));
    const std::string own = ".net.dal." + dead + ".1.tmp";
    WriteFileBytes(dir / own, Pattern(100, 4));
    auto root = OpenDocfile(path, kRwx | STGM_TRANSACTED);
    auto stream = root->CreateStream("count", kRwx);
    int removedAt = -1;
    const int saves = platform::testing::StressRounds(200, 100);
    for (int save = 0; save < saves; ++save) {
        const std::uint32_t value = static_cast<std::uint32_t>(save);
        stream->Seek(0, STREAM_SEEK_SET);
        stream->Write(&value, sizeof value);
        ASSERT_EQ(root->TryCommit(), S_OK) << "save " << save;
        if (removedAt < 0 && !std::filesystem::exists(dir / own)) removedAt = save;
        for (const std::string& name : others)
            ASSERT_TRUE(std::filesystem::exists(dir / name)) << name << " at save " << save;
    }
    EXPECT_EQ(removedAt, 0);
    std::vector<std::string> expected = others;
    expected.push_back("net.dal");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(NamesIn(dir.Path()), expected);
    for (const std::string& name : others) EXPECT_EQ(ReadFileBytes(dir / name), Pattern(100, 3));
}

// Of two long names that the temporary names must cut alike, a save cleans up after its own file's
// killed saves alone.
TEST(Storage, ASaveOfALongNameKeepsTheTemporaryFileOfAnotherWithTheSameBeginning) {
    TempDir dir;
    const long limit = ::pathconf(dir.Path().c_str(), _PC_NAME_MAX);
    ASSERT_GT(limit, 40);
    const std::string stem(static_cast<std::size_t>(limit) - 5, 'n');
    const auto first = dir / (stem + "1.dal");
    const auto second = dir / (stem + "2.dal");
    WriteNetworkFile(first);
    WriteNetworkFile(second);
    const std::string stale = KillASaveOf(second);
    ASSERT_FALSE(stale.empty());
    EXPECT_LE(stale.size(), static_cast<std::size_t>(limit));
    WriteNetworkFile(first);
    EXPECT_TRUE(std::filesystem::exists(dir / stale)) << "the other file's";
    WriteNetworkFile(second);
    EXPECT_FALSE(std::filesystem::exists(dir / stale)) << "its own";
}

TEST(Storage, SaveKeepsPermissionsAndSymbolicLinks) {
    TempDir dir;
    const auto target = dir / "net.dal";
    WriteNetworkFile(target);
    ::chmod(target.c_str(), 0640);
    std::filesystem::create_symlink(target, dir / "link.dal");
    {
        auto root = OpenDocfile(dir / "link.dal", kRwx);
        WriteStream(*root, "extra", {7});
        root->Commit();
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.dal"));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_NO_THROW(OpenDocfile(target, kRx)->OpenStream("extra", kRx));
}

TEST(Storage, HandlesOfOneFileWorkFromSeveralThreads) {
    TempDir dir;
    const auto path = dir / "f.dal";
    {
        auto root = CreateDocfile(path, kRwx);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&root, t] {
                auto mine = root->CreateStorage("t" + std::to_string(t), kRwx);
                for (int i = 0; i < 50; ++i) {
                    WriteStream(*mine, std::to_string(i),
                                Pattern(static_cast<std::size_t>(i * 97), t * 100 + i));
                    (void)root->EnumElements();
                }
            });
        }
        for (auto& th : threads) th.join();
        root->Commit();
    }
    auto root = OpenDocfile(path, kRx);
    for (int t = 0; t < 4; ++t) {
        auto mine = root->OpenStorage("t" + std::to_string(t), kRx);
        ASSERT_EQ(mine->EnumElements().size(), 50u);
        EXPECT_EQ(ReadAllOf(*mine->OpenStream("49", kRx)), Pattern(49 * 97, t * 100 + 49));
    }
}

TEST(Storage, MissingWriteAccessRefusesReadWrite) {
    TempDir dir;
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::all);
    // Permissions do not bind root, so the checks run in a child that drops to an ordinary user.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
        int failures = 0;
        auto expect = [&](HRESULT got, HRESULT want) { failures += got == want ? 0 : 1; };
        try {
            const auto sub = dir / "ro";
            std::filesystem::create_directory(sub);
            WriteNetworkFile(sub / "net.dal");
            // The folder cannot take the temporary file of a save.
            ::chmod(sub.c_str(), 0555);
            expect(OpenResult(sub / "net.dal", kRwx), STG_E_ACCESSDENIED);
            expect(OpenResult(sub / "net.dal", kRx), S_OK);
            // The file itself is read-only.
            ::chmod(sub.c_str(), 0755);
            ::chmod((sub / "net.dal").c_str(), 0444);
            expect(OpenResult(sub / "net.dal", kRwx), STG_E_ACCESSDENIED);
            expect(OpenResult(sub / "net.dal", kRx), S_OK);
            std::shared_ptr<Storage> stg;
            expect(StgCreateDocfile(sub / "net.dal", STGM_CREATE | kRwx, stg), STG_E_ACCESSDENIED);
        } catch (...) {
            ::_exit(11);
        }
        ::_exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed checks (10: cannot drop privileges, 11: exception)";
}

}  // namespace storage_api_test
}  // namespace platform
