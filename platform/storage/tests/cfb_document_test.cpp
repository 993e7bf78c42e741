/*
 * Tests the compound-file reader and writer against each other and against the raw bytes. Trees
 * built with AddStream and AddStorage go through Serialize, and Parse must give back an equal
 * tree, which ExpectSameTree checks. Raw finds header fields, FAT entries and directory entries in
 * an image without using the reader, so tests can inspect the layout or damage one chosen field
 * and expect a certain HRESULT. The remaining tests cut images short, overwrite random bytes and
 * nest storages very deeply.
 */
#include "platform/storage/cfb_document.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "platform/storage/tests/test_support.h"

namespace platform::cfb {
namespace cfb_document_test {

using storage_test::Pattern;

// Marks the last sector of a chain in the FAT and the mini FAT, and stands for "no chain" in start
// fields.
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFreeSect = 0xFFFFFFFF;
// The same number as kFreeSect, but used in the left, right and child links of directory entries,
// where it means that there is no entry.
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;

// The name must be new under parent: the returned reference is good only because the parent's map
// takes over the node. It stays valid while the node remains in the tree.
Node& AddStream(Node& parent, const std::u16string& name, std::vector<std::uint8_t> data) {
    auto node = std::make_shared<Node>(name, EntryType::Stream);
    node->data = std::move(data);
    Node& ref = *node;
    parent.children.emplace(name, std::move(node));
    return ref;
}

Node& AddStorage(Node& parent, const std::u16string& name) {
    auto node = std::make_shared<Node>(name, EntryType::Storage);
    Node& ref = *node;
    parent.children.emplace(name, std::move(node));
    return ref;
}

// Walks both child maps in step, so the order of names is compared too. The ASSERT on the sizes
// keeps the second iterator from running past its end. A failed ASSERT leaves only the current
// call, and where shows the path of the difference. It recurses once per level, so it suits
// shallow trees.
void ExpectSameTree(const Node& a, const Node& b, const std::string& where = "/") {
    ASSERT_EQ(a.type == EntryType::Stream, b.type == EntryType::Stream) << where;
    EXPECT_EQ(a.data, b.data) << where;
    EXPECT_EQ(a.clsid, b.clsid) << where;
    EXPECT_EQ(a.stateBits, b.stateBits) << where;
    EXPECT_EQ(a.creationTime, b.creationTime) << where;
    EXPECT_EQ(a.modifiedTime, b.modifiedTime) << where;
    ASSERT_EQ(a.children.size(), b.children.size()) << where;
    auto ib = b.children.begin();
    for (const auto& [name, child] : a.children) {
        ASSERT_EQ(name, ib->first) << where;
        ExpectSameTree(*child, *ib->second, where + Utf16ToUtf8Lossy(name) + "/");
        ++ib;
    }
}

// Reads the raw structures of an image written by Serialize, independently of the reader.
class Raw {
public:
    // Keeps a reference, so changes made through Raw land in the caller's image, which must
    // outlive it. The sector size comes from the shift in the header: 9 gives 512 bytes, 12 gives
    // 4096. img_ is declared before ss_ because U16 already reads it here.
    explicit Raw(std::vector<std::uint8_t>& image) : img_(image), ss_(std::size_t{1} << U16(0x1E)) {}

    std::uint16_t U16(std::size_t off) const {
        return static_cast<std::uint16_t>(img_[off] | (img_[off + 1] << 8));
    }
    // Copies in the host's byte order, as Set16 and Set32 do, so the values match the file's on a
    // little-endian host.
    std::uint32_t U32(std::size_t off) const {
        std::uint32_t v;
        std::memcpy(&v, img_.data() + off, 4);
        return v;
    }
    void Set16(std::size_t off, std::uint16_t v) { std::memcpy(img_.data() + off, &v, 2); }
    void Set32(std::size_t off, std::uint32_t v) { std::memcpy(img_.data() + off, &v, 4); }

    // The header takes the place of one sector in front of sector 0, hence the + 1: with 512-byte
    // sectors, sector 0 starts at 512 and sector 2 at 1536.
    std::size_t SectorOffset(std::uint32_t id) const { return (static_cast<std::size_t>(id) + 1) * ss_; }
    std::size_t SectorSize() const { return ss_; }

    // Computed once per Raw: the damage done by a test comes after its lookups.
    const std::vector<std::uint32_t>& FatSectors() const {
        if (!fatSectors_.empty()) return fatSectors_;
        std::vector<std::uint32_t>& ids = fatSectors_;
        const std::uint32_t count = U32(0x2C);
        // The header itself lists up to 109 FAT sectors, starting at 0x4C.
        for (std::uint32_t i = 0; i < count && i < 109; ++i) ids.push_back(U32(0x4C + 4 * i));
        std::uint32_t difat = U32(0x44);
        while (ids.size() < count) {
            // Further ids stand in DIFAT sectors, whose last four bytes name the next such sector.
            // One of 512 bytes therefore holds 127 ids and a link.
            for (std::size_t i = 0; i + 1 < ss_ / 4 && ids.size() < count; ++i)
                ids.push_back(U32(SectorOffset(difat) + 4 * i));
            difat = U32(SectorOffset(difat) + ss_ - 4);
        }
        return ids;
    }
    const std::vector<std::uint32_t>& DirChain() const {
        // Cached like the FAT sector list, so entries can still be found after a test has damaged
        // the links of the directory chain.
        if (dirChain_.empty()) dirChain_ = Chain(U32(0x30));
        return dirChain_;
    }
    std::size_t FatEntryOffset(std::uint32_t sector) const {
        // Each FAT entry takes four bytes, so a 512-byte sector holds 128. Sector 130 has its
        // entry in the second FAT sector, 8 bytes from its start.
        const std::size_t per = ss_ / 4;
        return SectorOffset(FatSectors()[sector / per]) + 4 * (sector % per);
    }
    std::uint32_t Next(std::uint32_t sector) const { return U32(FatEntryOffset(sector)); }
    // Follows links until the end mark and has no guard against loops, so it must run before a
    // test damages the chain it follows.
    std::vector<std::uint32_t> Chain(std::uint32_t start) const {
        std::vector<std::uint32_t> out;
        for (std::uint32_t s = start; s != kEndOfChain; s = Next(s)) out.push_back(s);
        return out;
    }
    // The mini FAT is an ordinary chain of sectors that starts at the id in 0x3C; within it an
    // entry is found as in the FAT.
    std::size_t MiniFatEntryOffset(std::uint32_t mini) const {
        const std::size_t per = ss_ / 4;
        return SectorOffset(Chain(U32(0x3C))[mini / per]) + 4 * (mini % per);
    }

    // Counts all 128-byte slots of the directory, unused ones included, so callers look at the
    // type byte before they use an entry.
    std::uint32_t EntryCount() const { return static_cast<std::uint32_t>(DirChain().size() * ss_ / 128); }
    std::size_t Entry(std::uint32_t id) const {
        // With 512-byte sectors there are 4 entries in each: entry 6 lies in the second directory
        // sector, 256 bytes in.
        const std::size_t per = ss_ / 128;
        return SectorOffset(DirChain()[id / per]) + 128 * (id % per);
    }
    std::u16string Name(std::uint32_t id) const {
        std::u16string name;
        const std::size_t e = Entry(id);
        // The stored length is in bytes and includes the closing zero character. For "a" it is 4,
        // so the loop takes the character at 0 and stops at 2. Adding 2 to i, rather than
        // subtracting from the length, keeps a length of 0 from wrapping.
        for (std::size_t i = 0; i + 2 < U16(e + 0x40); i += 2) name += static_cast<char16_t>(U16(e + i));
        return name;
    }
    // Skips unused slots and compares exactly, case included. It searches the whole directory
    // rather than one storage, so a name should occur once in the image. A miss fails the test and
    // gives 0, the root entry.
    std::uint32_t Find(const std::u16string& name) const {
        for (std::uint32_t id = 0; id < EntryCount(); ++id) {
            if (img_[Entry(id) + 0x42] != 0 && Name(id) == name) return id;
        }
        ADD_FAILURE() << "no entry " << Utf16ToUtf8Lossy(name);
        return 0;
    }
    // Field offsets of entry id.
    std::size_t NameLength(std::uint32_t id) const { return Entry(id) + 0x40; }
    std::size_t Type(std::uint32_t id) const { return Entry(id) + 0x42; }
    std::size_t Color(std::uint32_t id) const { return Entry(id) + 0x43; }
    std::size_t Left(std::uint32_t id) const { return Entry(id) + 0x44; }
    std::size_t Right(std::uint32_t id) const { return Entry(id) + 0x48; }
    std::size_t Child(std::uint32_t id) const { return Entry(id) + 0x4C; }
    std::size_t Start(std::uint32_t id) const { return Entry(id) + 0x74; }
    std::size_t Size(std::uint32_t id) const { return Entry(id) + 0x78; }

    std::vector<std::uint8_t>& img_;
    std::size_t ss_;
    mutable std::vector<std::uint32_t> fatSectors_;
    mutable std::vector<std::uint32_t> dirChain_;
};

// Checks one sibling tree: in-order names ascending, no red node with a red child, the same
// number of black nodes on every path. Returns that black height.
int CheckSiblingTree(const Raw& raw, std::uint32_t id, std::u16string* last, bool parentRed, bool& ok) {
    // An absent child counts as one black node. A black node without children thus returns 2 and a
    // red one 1, which is what the comparison of both sides builds on.
    if (id == kNoStream) return 1;
    // A colour byte of 0 is red, 1 is black.
    const bool red = raw.img_[raw.Color(id)] == 0;
    if (red && parentRed) ok = false;
    // The left side is visited before this entry's own name, so that last holds the greatest name
    // met so far when the two are compared.
    const int left = CheckSiblingTree(raw, raw.U32(raw.Left(id)), last, red, ok);
    const std::u16string name = raw.Name(id);
    // Equal names fail as well as descending ones. An empty last means that this is the first name
    // of the tree.
    if (!last->empty() && CompareElementNames(*last, name) >= 0) ok = false;
    *last = name;
    const int right = CheckSiblingTree(raw, raw.U32(raw.Right(id)), last, red, ok);
    if (left != right) ok = false;
    return left + (red ? 0 : 1);
}

// The damage cases rely on these names and sizes. Streams under 4096 bytes go to the mini stream:
// a takes 2 mini sectors of 64 bytes, b takes 5 and x takes 1. The 5000 bytes of big fill 10
// ordinary sectors of 512 bytes.
std::shared_ptr<Node> SampleTree() {
    auto root = MakeRoot();
    AddStream(*root, u"a", Pattern(100, 1));
    AddStream(*root, u"b", Pattern(300, 2));
    AddStream(*root, u"big", Pattern(5000, 3));
    Node& s = AddStorage(*root, u"s");
    AddStream(s, u"x", Pattern(10, 4));
    AddStorage(s, u"t");
    return root;
}

TEST(CfbDocument, RoundTripKeepsTreeContentAndAttributes) {
    auto root = SampleTree();
    // The attributes are spread over the root, a stream and a storage, so each kind of entry has
    // to carry some of them through.
    root->clsid[0] = 0x42;
    Node& big = *root->children.at(u"big");
    big.stateBits = 7;
    Node& s = *root->children.at(u"s");
    s.creationTime = 0x01D0000000000001;
    s.modifiedTime = 0x01D0000000000002;
    // Sizes on both sides of every boundary: mini sector, mini cutoff, sector.
    for (std::size_t size : {0, 1, 63, 64, 65, 511, 512, 513, 4095, 4096, 4097, 70000}) {
        AddStream(*root, u"size " + Utf8ToUtf16(std::to_string(size)).value(),
                  Pattern(size, static_cast<std::uint32_t>(size)));
    }
    // Both sector sizes are tried, and the major version read back must match the one used for
    // writing.
    for (unsigned shift : {kSectorShiftV3, kSectorShiftV4}) {
        const std::vector<std::uint8_t> image = Serialize(*root, shift);
        ParseResult parsed = Parse(image);
        ASSERT_EQ(parsed.hr, S_OK) << shift;
        EXPECT_EQ(parsed.majorVersion, shift == kSectorShiftV3 ? 3 : 4);
        ExpectSameTree(*root, *parsed.root);
        // Writing what was read gives the same bytes.
        EXPECT_EQ(Serialize(*parsed.root, shift), image);
    }
}

TEST(CfbDocument, EmptyFileHasHeaderFatAndDirectory) {
    const std::vector<std::uint8_t> image = Serialize(*MakeRoot());
    // Three blocks of 512 bytes: the header, one FAT sector and one directory sector.
    EXPECT_EQ(image.size(), 3u * 512);
    std::vector<std::uint8_t> copy = image;
    // Raw takes a vector it may change, so it gets a copy of the const image.
    Raw raw(copy);
    EXPECT_EQ(raw.U16(0x1A), 3);
    EXPECT_EQ(raw.U16(0x18), 0x3E);
    EXPECT_EQ(raw.U32(0x3C), kEndOfChain);  // no mini FAT
    EXPECT_EQ(raw.U32(0x44), kEndOfChain);  // no DIFAT sectors
    // With no small streams there is no mini stream, whose start the root entry would hold.
    EXPECT_EQ(raw.U32(raw.Start(0)), kEndOfChain);
    EXPECT_EQ(raw.Name(0), u"Root Entry");
    ParseResult parsed = Parse(image);
    ASSERT_EQ(parsed.hr, S_OK);
    EXPECT_TRUE(parsed.root->children.empty());
}

TEST(CfbDocument, SiblingTreesAreValidRedBlackTrees) {
    auto root = MakeRoot();
    // Storages with 1 to 70 children cover tree shapes of many sizes. The numbers i * 7919 % 1000
    // run 0, 919, 838 and so on; they do not repeat for i below 1000, so each storage really gets
    // n children, added out of order.
    for (int n = 1; n <= 70; ++n) {
        Node& storage = AddStorage(*root, u"st" + Utf8ToUtf16(std::to_string(n)).value());
        for (int i = 0; i < n; ++i)
            AddStream(storage, Utf8ToUtf16(std::to_string(i * 7919 % 1000)).value(), {});
    }
    std::vector<std::uint8_t> image = Serialize(*root);
    Raw raw(image);
    for (std::uint32_t id = 0; id < raw.EntryCount(); ++id) {
        const std::uint8_t type = image[raw.Type(id)];
        // Only storages (1) and the root entry (5) have a tree of children; streams and unused
        // slots are passed over.
        if (type != 1 && type != 5) continue;
        bool ok = true;
        std::u16string last;
        CheckSiblingTree(raw, raw.U32(raw.Child(id)), &last, false, ok);
        EXPECT_TRUE(ok) << "storage " << Utf16ToUtf8Lossy(raw.Name(id));
    }
    EXPECT_EQ(image[raw.Color(0)], 1);  // the root entry is black
}

TEST(CfbDocument, FatBeyondHeaderDifatUsesDifatSectors) {
    auto root = MakeRoot();
    // 8 MiB fill 16384 sectors of 512 bytes, and at 128 entries per FAT sector these alone need
    // 128 FAT sectors, more than the 109 that the header can list.
    AddStream(*root, u"large", Pattern(8u << 20, 9));
    const std::vector<std::uint8_t> image = Serialize(*root);
    std::vector<std::uint8_t> copy = image;
    Raw raw(copy);
    EXPECT_GT(raw.U32(0x2C), 109u);
    EXPECT_GE(raw.U32(0x48), 1u);
    ParseResult parsed = Parse(image);
    ASSERT_EQ(parsed.hr, S_OK);
    ExpectSameTree(*root, *parsed.root);

    // A DIFAT sector that names itself as the next one while more FAT sectors are due.
    const std::uint32_t difat = raw.U32(0x44);
    // The raised count makes the reader want at least 328 FAT sectors. After the header's 109 that
    // leaves 219, more than the 127 ids of one DIFAT sector, so it has to follow the link that
    // leads back to the same sector.
    raw.Set32(0x2C, raw.U32(0x2C) + 200);
    raw.Set32(raw.SectorOffset(difat) + raw.SectorSize() - 4, difat);
    EXPECT_EQ(Parse(copy).hr, STG_E_DOCFILECORRUPT);
}

TEST(CfbDocument, HostileStructuresAreRefused) {
    const std::vector<std::uint8_t> base = Serialize(*SampleTree());
    // Each case damages a copy of one sound image. A damage function looks up its chains and
    // entries first, since a lookup may no longer work once the links are broken.
    struct Case {
        const char* what;
        std::function<void(Raw&)> damage;
        HRESULT expected;
    };
    const Case cases[] = {
        {"FAT cycle inside a stream",
         [](Raw& r) {
             // big has 10 sectors; the second now points back to the first, so the chain never
             // ends.
             auto chain = r.Chain(r.U32(r.Start(r.Find(u"big"))));
             r.Set32(r.FatEntryOffset(chain[1]), chain[0]);
         },
         STG_E_DOCFILECORRUPT},
        {"stream chain ends early",
         [](Raw& r) {
             auto chain = r.Chain(r.U32(r.Start(r.Find(u"big"))));
             // Leaves 5 sectors, or 2560 bytes, for a stream whose entry still claims 5000.
             r.Set32(r.FatEntryOffset(chain[4]), kEndOfChain);
         },
         STG_E_DOCFILECORRUPT},
        {"directory chain loops",
         [](Raw& r) {
             auto chain = r.Chain(r.U32(0x30));
             r.Set32(r.FatEntryOffset(chain.back()), chain.front());
         },
         STG_E_DOCFILECORRUPT},
        {"stream size beyond the file", [](Raw& r) { r.Set32(r.Size(r.Find(u"big")), 0x7FFFFFFF); },
         STG_E_DOCFILECORRUPT},
        {"start sector beyond the file", [](Raw& r) { r.Set32(r.Start(r.Find(u"big")), 0x00FFFFFF); },
         STG_E_DOCFILECORRUPT},
        {"start sector is a special value", [](Raw& r) { r.Set32(r.Start(r.Find(u"big")), kFreeSect); },
         STG_E_DOCFILECORRUPT},
        {"stream chained into the directory", [](Raw& r) { r.Set32(r.Start(r.Find(u"big")), r.U32(0x30)); },
         STG_E_DOCFILECORRUPT},
        {"storage is its own child", [](Raw& r) { r.Set32(r.Child(r.Find(u"s")), r.Find(u"s")); },
         STG_E_DOCFILECORRUPT},
        {"sibling points at the root entry", [](Raw& r) { r.Set32(r.Left(r.Find(u"a")), 0); },
         STG_E_DOCFILECORRUPT},
        {"sibling cycle",
         [](Raw& r) {
             // x and t are the two children of s. With both links of x leading to t, a walk from s
             // meets t more than once, whichever of the two the child link of s names.
             const std::uint32_t x = r.Find(u"x");
             const std::uint32_t t = r.Find(u"t");
             r.Set32(r.Left(x), t);
             r.Set32(r.Right(x), t);
         },
         STG_E_DOCFILECORRUPT},
        {"sibling id beyond the directory", [](Raw& r) { r.Set32(r.Left(r.Find(u"a")), 5000); },
         STG_E_DOCFILECORRUPT},
        {"FAT sector count beyond the file", [](Raw& r) { r.Set32(0x2C, 0x7FFFFFFF); }, STG_E_DOCFILECORRUPT},
        {"FAT sectors missing from the DIFAT", [](Raw& r) { r.Set32(0x2C, 110); }, STG_E_DOCFILECORRUPT},
        {"FAT sector listed twice",
         [](Raw& r) {
             // The small image has one FAT sector. The count is raised to 2 and the second slot,
             // at 0x50, repeats the id of the first.
             r.Set32(0x2C, 2);
             r.Set32(0x50, r.U32(0x4C));
         },
         STG_E_DOCFILECORRUPT},
        {"odd name length", [](Raw& r) { r.Set16(r.NameLength(r.Find(u"a")), 5); }, STG_E_DOCFILECORRUPT},
        {"name length beyond the field", [](Raw& r) { r.Set16(r.NameLength(r.Find(u"a")), 66); },
         STG_E_DOCFILECORRUPT},
        {"empty name", [](Raw& r) { r.Set16(r.NameLength(r.Find(u"a")), 2); }, STG_E_DOCFILECORRUPT},
        {"unknown entry type", [](Raw& r) { r.img_[r.Type(r.Find(u"a"))] = 3; }, STG_E_DOCFILECORRUPT},
        {"root entry of another type", [](Raw& r) { r.img_[r.Type(0)] = 1; }, STG_E_DOCFILECORRUPT},
        {"mini stream beyond the file", [](Raw& r) { r.Set32(r.Size(0), 0x7FFFFFFF); }, STG_E_DOCFILECORRUPT},
        {"mini chain cycle",
         [](Raw& r) {
             // Takes first + 1 as the second mini sector of b and links it back to the first.
             const std::uint32_t first = r.U32(r.Start(r.Find(u"b")));  // 5 mini sectors
             r.Set32(r.MiniFatEntryOffset(first + 1), first);
         },
         STG_E_DOCFILECORRUPT},
        {"mini sector beyond the mini stream", [](Raw& r) { r.Set32(r.Start(r.Find(u"a")), 0x10000); },
         STG_E_DOCFILECORRUPT},
        {"mini streams share a sector",
         [](Raw& r) { r.Set32(r.Start(r.Find(u"x")), r.U32(r.Start(r.Find(u"a")))); }, STG_E_DOCFILECORRUPT},
        {"two siblings of one name", [](Raw& r) { r.Set16(r.Entry(r.Find(u"b")), u'A'); },
         STG_E_DOCFILECORRUPT},
        {"stream with a child", [](Raw& r) { r.Set32(r.Child(r.Find(u"a")), r.Find(u"t")); },
         STG_E_DOCFILECORRUPT},
        {"byte order mark", [](Raw& r) { r.Set16(0x1C, 0xFEFF); }, STG_E_INVALIDHEADER},
        {"major version 5", [](Raw& r) { r.Set16(0x1A, 5); }, STG_E_INVALIDHEADER},
        {"version 3 with 4096-byte sectors", [](Raw& r) { r.Set16(0x1E, 12); }, STG_E_INVALIDHEADER},
        {"mini sector shift", [](Raw& r) { r.Set16(0x20, 7); }, STG_E_INVALIDHEADER},
        {"mini stream cutoff", [](Raw& r) { r.Set32(0x38, 0x2000); }, STG_E_INVALIDHEADER},
        {"not a compound file", [](Raw& r) { r.img_[0] = 'P'; }, STG_E_NOTCOMPOUNDFILE},
        {"pre-release signature",
         [](Raw& r) {
             // Replaces the whole eight-byte signature. The reader must tell this one from an
             // unknown signature, which gives STG_E_NOTCOMPOUNDFILE as in the case above.
             const std::uint8_t old[] = {0x0E, 0x11, 0xFC, 0x0D, 0xD0, 0xCF, 0x11, 0x0E};
             std::memcpy(r.img_.data(), old, sizeof old);
         },
         STG_E_OLDFORMAT},
    };
    for (const Case& c : cases) {
        // A fresh copy and a fresh Raw for each case, so neither damage nor cached sector lists
        // carry over to the next.
        std::vector<std::uint8_t> image = base;
        Raw raw(image);
        c.damage(raw);
        EXPECT_EQ(Parse(image).hr, c.expected) << c.what;
    }
}

TEST(CfbDocument, EveryTruncationIsRefused) {
    const std::vector<std::uint8_t> image = Serialize(*SampleTree());
    for (std::size_t len = 0; len < image.size(); ++len) {
        const HRESULT hr = Parse(std::span(image.data(), len)).hr;
        // Below 8 bytes the signature is incomplete, so the file cannot be known as a compound
        // file. From 8 bytes on it is recognised and counts as damaged, even when only the last
        // byte is missing.
        ASSERT_EQ(hr, len < 8 ? STG_E_NOTCOMPOUNDFILE : STG_E_DOCFILECORRUPT) << "length " << len;
    }
}

TEST(CfbDocument, RandomDamageNeverBreaksTheReader) {
    const std::vector<std::uint8_t> base = Serialize(*SampleTree());
    // The fixed seed makes each run repeat the same damage, so a round number in a failure message
    // can be reproduced.
    std::mt19937 rng(20240611);
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::uint8_t> image = base;
        const int flips = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < flips; ++i) {
            // Most damage goes to the header, directory and FAT, where structure lives.
            const std::size_t region = rng() % 4;
            // One draw in four is kept to the 512-byte header; the others may fall anywhere in the
            // image.
            const std::size_t at = region == 0 ? rng() % 512 : rng() % image.size();
            image[at] = static_cast<std::uint8_t>(rng());
        }
        ParseResult parsed = Parse(image);
        // A refusal with any error is a good outcome here. Some damage goes unnoticed, for example
        // a changed byte of stream content, and such an image must then survive being written and
        // read again.
        if (FAILED(parsed.hr)) continue;
        ++accepted;
        // What the reader accepts, the writer can write and the reader read again.
        ParseResult again = Parse(Serialize(*parsed.root));
        ASSERT_EQ(again.hr, S_OK) << "round " << round;
        ExpectSameTree(*parsed.root, *again.root);
    }
    // Without an accepted image the second half of the loop would never have run and the test
    // would prove less than it seems to.
    EXPECT_GT(accepted, 0);
}

TEST(CfbDocument, DeepNestingIsReadAndFreedWithoutRecursion) {
    auto root = MakeRoot();
    Node* cur = root.get();
    // Each new storage becomes the parent of the next. A reader, a writer or a destructor that
    // called itself once per level would need 20000 nested calls here, both for the tree built and
    // for the one read back.
    for (int depth = 0; depth < 20000; ++depth) cur = &AddStorage(*cur, u"d");
    AddStream(*cur, u"leaf", {1, 2, 3});
    const std::vector<std::uint8_t> image = Serialize(*root);
    ParseResult parsed = Parse(image);
    ASSERT_EQ(parsed.hr, S_OK);
    // Walks down in a loop because ExpectSameTree recurses. The plain pointer is good while parsed
    // holds the tree.
    const Node* walk = parsed.root.get();
    int depth = 0;
    while (walk->children.count(u"d")) {
        walk = walk->children.at(u"d").get();
        ++depth;
    }
    EXPECT_EQ(depth, 20000);
    EXPECT_EQ(walk->children.at(u"leaf")->data, (std::vector<std::uint8_t>{1, 2, 3}));
}

}  // namespace cfb_document_test
}  // namespace platform::cfb
