/*
 * Turns a compound-file image into a tree of Node objects and lays such a tree out as an image
 * again. Parse drives one Reader through steps that build on each other: the header gives the
 * sector size, the FAT gives the chains, the directory is read along a chain, and its root entry
 * locates the mini stream that small streams are cut from. Claim tables shared by those steps let
 * a sector be used once, and a failed check unwinds as ParseFailure to become an HRESULT.
 * Serialize plans before it writes: it numbers the entries, places the streams and sizes the FAT,
 * then allocates the image and fills it.
 */
#include "platform/storage/cfb_document.h"
#include "platform/storage/little_endian.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace platform::cfb {
namespace {

// Special sector numbers.
constexpr std::uint32_t kMaxRegSect = 0xFFFFFFFA;
// Written into the FAT for the sectors that hold the DIFAT. Like the other marks below it lies
// above kMaxRegSect, so a chain that runs into it fails the check in FollowChain.
constexpr std::uint32_t kDifSect = 0xFFFFFFFC;
constexpr std::uint32_t kFatSect = 0xFFFFFFFD;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
// Also fills the FAT, mini FAT and DIFAT slots that have nothing to describe.
constexpr std::uint32_t kFreeSect = 0xFFFFFFFF;
// Directory entry id meaning "none".
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;

constexpr std::size_t kHeaderSize = 512;
// FAT sector ids kept in the header itself: 0x4C + 109 * 4 = 512, so the list ends exactly where
// the header does.
constexpr std::size_t kHeaderDifatCount = 109;
constexpr std::size_t kDirEntrySize = 128;
constexpr std::size_t kMiniSectorSize = 64;
constexpr unsigned kMiniSectorShift = 6;
constexpr std::size_t kMaxNameBytes = 64;  // 31 code units and the terminator

// Header field offsets.
constexpr std::size_t kHdrMinorVersion = 0x18;
constexpr std::size_t kHdrMajorVersion = 0x1A;
constexpr std::size_t kHdrByteOrder = 0x1C;
constexpr std::size_t kHdrSectorShift = 0x1E;
constexpr std::size_t kHdrMiniSectorShift = 0x20;
constexpr std::size_t kHdrDirSectorCount = 0x28;
constexpr std::size_t kHdrFatSectorCount = 0x2C;
constexpr std::size_t kHdrFirstDirSector = 0x30;
constexpr std::size_t kHdrMiniCutoff = 0x38;
constexpr std::size_t kHdrFirstMiniFatSector = 0x3C;
constexpr std::size_t kHdrMiniFatSectorCount = 0x40;
constexpr std::size_t kHdrFirstDifatSector = 0x44;
constexpr std::size_t kHdrDifatSectorCount = 0x48;
constexpr std::size_t kHdrDifat = 0x4C;

constexpr std::uint16_t kMinorVersion = 0x003E;
constexpr std::uint16_t kByteOrderMark = 0xFFFE;

// Directory entry field offsets.
constexpr std::size_t kDirNameLength = 0x40;
constexpr std::size_t kDirType = 0x42;
constexpr std::size_t kDirColor = 0x43;
constexpr std::size_t kDirLeft = 0x44;
constexpr std::size_t kDirRight = 0x48;
constexpr std::size_t kDirChild = 0x4C;
constexpr std::size_t kDirClsid = 0x50;
constexpr std::size_t kDirStateBits = 0x60;
constexpr std::size_t kDirCreationTime = 0x64;
constexpr std::size_t kDirModifiedTime = 0x6C;
constexpr std::size_t kDirStartSector = 0x74;
constexpr std::size_t kDirStreamSize = 0x78;

constexpr std::uint8_t kColorRed = 0;
constexpr std::uint8_t kColorBlack = 1;

// Signature of the pre-release format, refused as an old format.
constexpr std::array<std::uint8_t, 8> kOldSignature{0x0E, 0x11, 0xFC, 0x0D, 0xD0, 0xCF, 0x11, 0x0E};

const char16_t kRootName[] = u"Root Entry";

using le::Get16;
using le::Get32;
using le::Get64;
using le::Put16;
using le::Put32;
using le::Put64;

// Tests the remainder instead of adding b - 1 first, which could wrap for a near the 64-bit limit.
// CeilDiv(1000, 512) is 1 + 1 = 2, and CeilDiv(0, 512) is 0.
std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// Thrown inside the reader and turned into the parse result.
struct ParseFailure {
    HRESULT hr;
};
[[noreturn]] void Corrupt() { throw ParseFailure{STG_E_DOCFILECORRUPT}; }
// A failed condition unwinds straight to Parse, so the reading methods need no error returns.
void Require(bool condition) {
    if (!condition) Corrupt();
}

// Holds only a view of the image, so the bytes must outlive the reader; the nodes it returns have
// their own copies.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> image) : img_(image) {}

    // Meant for one call per reader: the FAT and directory tables are appended to, not cleared.
    std::shared_ptr<Node> Run() {
        ReadHeader();
        ReadFat();
        ReadDirectory();
        ReadMiniStream();
        return ReadTree();
    }

    std::uint16_t Major() const { return major_; }

private:
    // Sector id -> byte offset; the header occupies the first sector's place.
    std::uint64_t SectorOffset(std::uint32_t id) const {
        // With 512-byte sectors id 0 starts at byte 512 and id 3 at 2048. Widening before the + 1
        // keeps id 0xFFFFFFFF from wrapping round to the header.
        return (static_cast<std::uint64_t>(id) + 1) << shift_;
    }

    // The caller says how many bytes it needs, so a final sector that is cut short is accepted as
    // long as the needed part is there. Testing the offset first keeps the subtraction from
    // wrapping.
    const std::uint8_t* SectorBytes(std::uint32_t id, std::size_t bytes) const {
        const std::uint64_t offset = SectorOffset(id);
        Require(offset <= img_.size() && bytes <= img_.size() - offset);
        return img_.data() + offset;
    }

    // The size test also refuses the special sector numbers, because ReadHeader limits the table
    // to kMaxRegSect + 1 entries.
    void Claim(std::uint32_t id) {
        Require(id < sectorOwned_.size() && !sectorOwned_[id]);
        sectorOwned_[id] = 1;
    }

    // Stands for "no known length": FollowChain then goes on until the end-of-chain mark.
    static constexpr std::uint64_t kUntilEnd = std::numeric_limits<std::uint64_t>::max();

    // Follows a chain through the FAT: `count` sectors, or up to its end. Each sector may be
    // claimed once, which bounds the walk and refuses cycles and cross-linked chains.
    std::vector<std::uint32_t> FollowChain(std::uint32_t start, std::uint64_t count) {
        std::vector<std::uint32_t> chain;
        if (count != kUntilEnd) {
            // A chain can't hold more sectors than the image has, so a false count is refused
            // before the reserve acts on it.
            Require(count <= sectorOwned_.size());
            chain.reserve(static_cast<std::size_t>(count));
        }
        std::uint32_t cur = start;
        // With a count, the walk stops once it has that many sectors and doesn't look at what
        // follows; a count of 0 never looks at start. An end mark that comes too early isn't a
        // normal stop here, but fails the range check below.
        while (count == kUntilEnd || chain.size() < count) {
            if (cur == kEndOfChain && count == kUntilEnd) break;
            Require(cur <= kMaxRegSect && cur < fat_.size());
            Claim(cur);
            chain.push_back(cur);
            cur = fat_[cur];
        }
        return chain;
    }

    // The same walk for 64-byte mini sectors, with its own claim table, since mini sector 5 and
    // sector 5 are different places. The count is known from the stream's size, so an end mark met
    // too early fails as an index out of range.
    std::vector<std::uint32_t> FollowMiniChain(std::uint32_t start, std::uint64_t count) {
        std::vector<std::uint32_t> chain;
        Require(count <= miniOwned_.size());
        chain.reserve(static_cast<std::size_t>(count));
        std::uint32_t cur = start;
        while (chain.size() < count) {
            Require(cur < miniFat_.size() && cur < miniOwned_.size() && !miniOwned_[cur]);
            miniOwned_[cur] = 1;
            chain.push_back(cur);
            cur = miniFat_[cur];
        }
        return chain;
    }

    // Sets the sector size and the claim table that the later steps work with. The signature comes
    // first, so that a file of another kind gets its own result code and isn't reported as
    // corrupt.
    void ReadHeader() {
        if (const HRESULT hr = CheckSignature(img_); FAILED(hr)) throw ParseFailure{hr};
        // The signature test vouches for 8 bytes only; the fixed fields and the 109 ids need all
        // 512.
        Require(img_.size() >= kHeaderSize);
        const std::uint8_t* h = img_.data();
        major_ = Get16(h + kHdrMajorVersion);
        const std::uint16_t sectorShift = Get16(h + kHdrSectorShift);
        // Version and sector size must agree: 3 goes with shift 9, 4 with shift 12. The mini
        // sector size and the cutoff are compared with the constants because the rest of the
        // reader uses those, not the header's values.
        const bool fixedFieldsOk = Get16(h + kHdrByteOrder) == kByteOrderMark &&
                                   ((major_ == 3 && sectorShift == kSectorShiftV3) ||
                                    (major_ == 4 && sectorShift == kSectorShiftV4)) &&
                                   Get16(h + kHdrMiniSectorShift) == kMiniSectorShift &&
                                   Get32(h + kHdrMiniCutoff) == kMiniStreamCutoff;
        if (!fixedFieldsOk) throw ParseFailure{STG_E_INVALIDHEADER};
        shift_ = sectorShift;
        sectorSize_ = std::size_t{1} << shift_;
        Require(img_.size() >= sectorSize_);  // a version 4 header fills a whole 4096-byte sector
        // Sectors that lie at least partly inside the image.
        const std::uint64_t sectors = CeilDiv(img_.size() - sectorSize_, sectorSize_);
        // Sector ids run from 0 to kMaxRegSect, hence the + 1.
        Require(sectors <= static_cast<std::uint64_t>(kMaxRegSect) + 1);
        // A version 3 image of 1300 bytes has 788 after the header, which makes 2 entries; the
        // second sector holds only 276 bytes, and SectorBytes decides whether they are enough.
        sectorOwned_.assign(static_cast<std::size_t>(sectors), 0);
    }

    // Gathers the ids of the FAT sectors first, then loads those sectors. It claims them one by
    // one, since FollowChain needs the table that is being built here.
    void ReadFat() {
        const std::uint8_t* h = img_.data();
        const std::uint32_t fatSectors = Get32(h + kHdrFatSectorCount);
        // Each FAT sector takes up a sector of the image, so a larger count can't be true. This
        // also bounds the reserve below.
        Require(fatSectors <= sectorOwned_.size());
        std::vector<std::uint32_t> fatIds;
        fatIds.reserve(fatSectors);
        for (std::size_t i = 0; i < kHeaderDifatCount && fatIds.size() < fatSectors; ++i) {
            fatIds.push_back(Get32(h + kHdrDifat + 4 * i));
        }
        // The rest of the list lives in DIFAT sectors: entries, then the next DIFAT sector.
        const std::size_t perDifat = sectorSize_ / 4 - 1;
        std::uint32_t difat = Get32(h + kHdrFirstDifatSector);
        // Entered only when the header's 109 ids aren't enough. With 512-byte sectors a DIFAT
        // sector holds 127 ids, so 300 FAT sectors take 109 from the header, 127 from the first
        // DIFAT sector and 64 from the second. Claim ends a list that loops back on itself.
        while (fatIds.size() < fatSectors) {
            Claim(difat);
            const std::uint8_t* p = SectorBytes(difat, sectorSize_);
            for (std::size_t i = 0; i < perDifat && fatIds.size() < fatSectors; ++i) {
                fatIds.push_back(Get32(p + 4 * i));
            }
            difat = Get32(p + 4 * perDifat);
        }
        const std::size_t perSector = sectorSize_ / 4;
        fat_.reserve(fatIds.size() * perSector);
        // The list order matters: the sectors are joined end to end, so that fat_[n] is the
        // successor of sector n.
        for (std::uint32_t id : fatIds) {
            Claim(id);
            const std::uint8_t* p = SectorBytes(id, sectorSize_);
            for (std::size_t i = 0; i < perSector; ++i) fat_.push_back(Get32(p + 4 * i));
        }
    }

    // Joins the directory's sectors into one buffer, so that an entry id becomes a plain index.
    // The chain is followed to its end mark, and its length alone sets the number of entries.
    void ReadDirectory() {
        const std::vector<std::uint32_t> chain =
            FollowChain(Get32(img_.data() + kHdrFirstDirSector), kUntilEnd);
        Require(!chain.empty());
        dir_.reserve(chain.size() * sectorSize_);
        for (std::uint32_t id : chain) {
            const std::uint8_t* p = SectorBytes(id, sectorSize_);
            dir_.insert(dir_.end(), p, p + sectorSize_);
        }
        entryCount_ = dir_.size() / kDirEntrySize;
        Require(EntryAt(0)[kDirType] == static_cast<std::uint8_t>(EntryType::Root));
    }

    // Does no range check: ids taken from the file must be compared with entryCount_ first, as
    // ReadTree does.
    const std::uint8_t* EntryAt(std::size_t id) const { return dir_.data() + id * kDirEntrySize; }

    std::uint64_t StreamSize(const std::uint8_t* e) const {
        // Version 3 files keep 32-bit sizes; old writers left garbage in the upper half.
        const std::uint64_t size = major_ == 3 ? Get32(e + kDirStreamSize) : Get64(e + kDirStreamSize);
        // Limits what the callers allocate for a stream to the size of the image.
        Require(size <= img_.size());
        return size;
    }

    // The chain must hold exactly CeilDiv(size, sectorSize_) ids, or size - done would be wrong
    // for the last one. For 1000 bytes in 512-byte sectors the copies are 512 and 488 bytes, and
    // only those 488 need to be present in the image.
    void CopySectors(const std::vector<std::uint32_t>& chain, std::uint64_t size,
                     std::vector<std::uint8_t>& out) {
        out.resize(static_cast<std::size_t>(size));
        std::uint64_t done = 0;
        for (std::uint32_t id : chain) {
            const std::size_t len =
                static_cast<std::size_t>(std::min<std::uint64_t>(sectorSize_, size - done));
            std::memcpy(out.data() + done, SectorBytes(id, len), len);
            done += len;
        }
    }

    void ReadMiniStream() {
        const std::uint8_t* h = img_.data();
        const std::uint32_t first = Get32(h + kHdrFirstMiniFatSector);
        // Either mark means that there is no mini FAT. The table then stays empty, and a non-empty
        // small stream fails in FollowMiniChain.
        if (first != kEndOfChain && first != kFreeSect) {
            const std::vector<std::uint32_t> chain = FollowChain(first, kUntilEnd);
            miniFat_.reserve(chain.size() * sectorSize_ / 4);
            for (std::uint32_t id : chain) {
                const std::uint8_t* p = SectorBytes(id, sectorSize_);
                for (std::size_t i = 0; i < sectorSize_ / 4; ++i) miniFat_.push_back(Get32(p + 4 * i));
            }
        }
        const std::uint8_t* root = EntryAt(0);
        const std::uint64_t size = StreamSize(root);
        // The root entry's start and size fields describe the mini stream, which itself lies in
        // ordinary sectors.
        CopySectors(FollowChain(Get32(root + kDirStartSector), CeilDiv(size, sectorSize_)), size,
                    miniStream_);
        // A partial last mini sector counts as one; ReadStreamData checks that the bytes wanted
        // from it exist.
        miniOwned_.assign(static_cast<std::size_t>(CeilDiv(size, kMiniSectorSize)), 0);
    }

    void ReadStreamData(const std::uint8_t* e, Node& node) {
        const std::uint64_t size = StreamSize(e);
        const std::uint32_t start = Get32(e + kDirStartSector);
        // The size decides which table start belongs to: 4096 bytes go through the FAT, 4095 bytes
        // through 64 mini sectors. An empty stream takes the second way with a count of 0, so its
        // start is ignored.
        if (size >= kMiniStreamCutoff) {
            CopySectors(FollowChain(start, CeilDiv(size, sectorSize_)), size, node.data);
            return;
        }
        const std::vector<std::uint32_t> chain = FollowMiniChain(start, CeilDiv(size, kMiniSectorSize));
        node.data.resize(static_cast<std::size_t>(size));
        std::size_t done = 0;
        for (std::uint32_t id : chain) {
            const std::size_t len = std::min<std::size_t>(kMiniSectorSize, node.data.size() - done);
            const std::size_t offset = static_cast<std::size_t>(id) * kMiniSectorSize;
            // The mini stream's length need not be a multiple of 64, so a claimed last mini sector
            // can still be too short.
            Require(offset <= miniStream_.size() && len <= miniStream_.size() - offset);
            std::memcpy(node.data.data() + done, miniStream_.data() + offset, len);
            done += len;
        }
    }

    static std::u16string EntryName(const std::uint8_t* e) {
        const std::uint16_t bytes = Get16(e + kDirNameLength);
        // The stored length is in bytes and includes the terminator, so 4 is the least for one
        // code unit. For "AB" it is 6, and the loop reads units 0 and 1.
        Require(bytes >= 4 && bytes <= kMaxNameBytes && bytes % 2 == 0);
        std::u16string name;
        for (std::size_t i = 0; i + 1 < bytes / 2u; ++i) {
            const char16_t c = Get16(e + 2 * i);
            if (c == 0) break;  // a name ends at its first NUL, as readers of C strings see it
            name += c;
        }
        Require(!name.empty());
        return name;
    }

    static void CopyAttributes(const std::uint8_t* e, Node& node) {
        std::memcpy(node.clsid.data(), e + kDirClsid, node.clsid.size());
        node.stateBits = Get32(e + kDirStateBits);
        node.creationTime = Get64(e + kDirCreationTime);
        node.modifiedTime = Get64(e + kDirModifiedTime);
    }

    // Walks each storage's sibling tree without recursion; every entry may be reached once.
    std::shared_ptr<Node> ReadTree() {
        // The root's stored name is not used, and its sibling links are not followed.
        auto root = std::make_shared<Node>(kRootName, EntryType::Root);
        CopyAttributes(EntryAt(0), *root);
        std::vector<std::uint8_t> visited(entryCount_, 0);
        visited[0] = 1;
        struct Pending {
            // A plain pointer is enough: the parent hangs in the tree under root, which lives
            // until the walk returns.
            Node* parent;
            std::uint32_t id;
        };
        std::vector<Pending> pending;
        if (const std::uint32_t child = Get32(EntryAt(0) + kDirChild); child != kNoStream)
            pending.push_back({root.get(), child});
        while (!pending.empty()) {
            const Pending next = pending.back();
            pending.pop_back();
            // An id seen before means a loop or an entry shared by two places. Refusing it also
            // bounds the walk by the number of entries.
            Require(next.id < entryCount_ && !visited[next.id]);
            visited[next.id] = 1;
            const std::uint8_t* e = EntryAt(next.id);
            const std::uint8_t type = e[kDirType];
            Require(type == static_cast<std::uint8_t>(EntryType::Storage) ||
                    type == static_cast<std::uint8_t>(EntryType::Stream));
            auto node = std::make_shared<Node>(EntryName(e), static_cast<EntryType>(type));
            CopyAttributes(e, *node);
            const std::uint32_t child = Get32(e + kDirChild);
            if (node->type == EntryType::Stream) {
                Require(child == kNoStream);
                ReadStreamData(e, *node);
            } else if (child != kNoStream) {
                // A child goes under this node, while the siblings pushed below go under the same
                // parent as this node.
                pending.push_back({node.get(), child});
            }
            // The map puts the children in its own order, so the shape, order and colours of the
            // file's sibling tree have no effect on the result.
            const auto [it, inserted] = next.parent->children.emplace(node->name, node);
            Require(inserted);  // two siblings of the same name
            for (std::size_t field : {kDirLeft, kDirRight}) {
                if (const std::uint32_t sibling = Get32(e + field); sibling != kNoStream) {
                    pending.push_back({next.parent, sibling});
                }
            }
        }
        return root;
    }

    std::span<const std::uint8_t> img_;
    std::uint16_t major_ = 0;
    unsigned shift_ = kSectorShiftV3;
    std::size_t sectorSize_ = 512;
    // One flag for each sector after the header, set once some structure has claimed it.
    std::vector<std::uint8_t> sectorOwned_;
    std::vector<std::uint32_t> fat_;
    std::vector<std::uint8_t> dir_;
    std::size_t entryCount_ = 0;
    std::vector<std::uint32_t> miniFat_;
    std::vector<std::uint8_t> miniOwned_;
    // Joined into one buffer, so that mini sector n starts at byte n * 64.
    std::vector<std::uint8_t> miniStream_;
};

// ---- Writer ----

struct OutEntry {
    // Borrowed from the tree given to Serialize. The position of an OutEntry in its vector is its
    // directory id, which is what left, right and child refer to.
    const Node* node;
    std::uint32_t left = kNoStream;
    std::uint32_t right = kNoStream;
    std::uint32_t child = kNoStream;
    std::uint8_t color = kColorBlack;
    // Counts mini sectors when inMiniStream is set, otherwise sectors. It keeps the end mark for
    // an empty stream.
    std::uint32_t start = kEndOfChain;
    std::uint64_t size = 0;
    bool inMiniStream = false;
};

// Gives the depth of the last level in a balanced tree of n entries: 0 for 1, 2 for 5, 3 for 8.
unsigned FloorLog2(std::size_t n) {
    unsigned r = 0;
    while (n >>= 1) ++r;
    return r;
}

// Links entries [first, first + count) - siblings in the format's order - into a balanced tree and
// returns its top. Middle splits put every leaf on the last two levels; colouring the deepest
// level red (below a black top) gives every path the same number of black nodes and no red node
// a red child.
std::uint32_t LinkSiblings(std::vector<OutEntry>& entries, std::size_t first, std::size_t count) {
    const unsigned deepest = FloorLog2(count);
    struct Range {
        std::size_t lo, hi;  // half-open, relative to first
        unsigned depth;
        std::size_t parent;  // entry index, or SIZE_MAX for the top
        bool isLeft;
    };
    std::uint32_t top = kNoStream;
    std::vector<Range> work{{0, count, 0, SIZE_MAX, false}};
    while (!work.empty()) {
        const Range r = work.back();
        work.pop_back();
        // An empty range leaves the parent's link at kNoStream.
        if (r.lo >= r.hi) continue;
        // Takes the lower middle. For 4 entries the top is 1, with 0 on its left and 2 on its
        // right; 3 hangs to the right of 2 at depth 2, the deepest level, and is the only red one.
        const std::size_t mid = r.lo + (r.hi - r.lo - 1) / 2;
        const auto id = static_cast<std::uint32_t>(first + mid);
        // The second test keeps a lone entry black, since there the deepest level is also the top.
        entries[id].color = (r.depth == deepest && deepest > 0) ? kColorRed : kColorBlack;
        if (r.parent == SIZE_MAX) {
            top = id;
        } else if (r.isLeft) {
            entries[r.parent].left = id;
        } else {
            entries[r.parent].right = id;
        }
        work.push_back({r.lo, mid, r.depth + 1, id, true});
        work.push_back({mid + 1, r.hi, r.depth + 1, id, false});
    }
    return top;
}

[[noreturn]] void TooLarge() { throw ComError(STG_E_DOCFILETOOLARGE); }

}  // namespace

Node::~Node() {
    // Dismantle deep trees iteratively: a nesting as deep as a hostile file may hold must not
    // recurse through the destructors.
    std::vector<std::shared_ptr<Node>> pending;
    for (auto& entry : children) pending.push_back(std::move(entry.second));
    children.clear();
    while (!pending.empty()) {
        std::shared_ptr<Node> node = std::move(pending.back());
        pending.pop_back();
        // A count of 1 means that only this local pointer is left, so the node is about to die and
        // its children can be taken over. A node still held elsewhere keeps its children.
        if (node.use_count() == 1) {
            for (auto& entry : node->children) pending.push_back(std::move(entry.second));
            node->children.clear();
        }
    }
}

bool HasSignature(std::span<const std::uint8_t> image) noexcept {
    return image.size() >= kSignature.size() &&
           std::equal(kSignature.begin(), kSignature.end(), image.begin());
}

HRESULT CheckSignature(std::span<const std::uint8_t> head) noexcept {
    if (HasSignature(head)) return S_OK;
    if (head.size() >= kOldSignature.size() &&
        std::equal(kOldSignature.begin(), kOldSignature.end(), head.begin()))
        return STG_E_OLDFORMAT;
    return STG_E_NOTCOMPOUNDFILE;
}

// Since this is noexcept, an exception type without a handler here would end the process; a new
// one thrown by the reader needs its own catch.
ParseResult Parse(std::span<const std::uint8_t> image) noexcept {
    ParseResult result;
    try {
        Reader reader(image);
        result.root = reader.Run();
        result.majorVersion = reader.Major();
        result.hr = S_OK;
    } catch (const ParseFailure& failure) {
        result.hr = failure.hr;
    } catch (const std::bad_alloc&) {
        // Nodes already built are released while the exception unwinds, so no partial tree is
        // left.
        result.hr = STG_E_INSUFFICIENTMEMORY;
    } catch (const std::length_error&) {
        result.hr = STG_E_INSUFFICIENTMEMORY;
    }
    if (FAILED(result.hr)) result.root.reset();
    return result;
}

std::shared_ptr<Node> MakeRoot() { return std::make_shared<Node>(kRootName, EntryType::Root); }

// The sectors are laid out in this order: big streams, mini stream, mini FAT, directory, FAT,
// DIFAT. Each part is one unbroken run, which is why a start and a count are enough to describe
// it.
std::vector<std::uint8_t> Serialize(const Node& root, unsigned sectorShift) {
    if (sectorShift != kSectorShiftV3 && sectorShift != kSectorShiftV4)
        throw ComError(STG_E_INVALIDPARAMETER);
    const std::size_t sectorSize = std::size_t{1} << sectorShift;
    const std::size_t perFat = sectorSize / 4;
    const std::uint64_t maxStream =
        sectorShift == kSectorShiftV3 ? kMaxStreamSizeV3 : std::numeric_limits<std::uint64_t>::max();

    // Directory: the root, then each storage's children as consecutive entries.
    std::vector<OutEntry> entries{OutEntry{&root}};
    // The vector grows during the loop, so entries are reached by index; a reference would dangle
    // after push_back. The walk goes level by level and needs no recursion.
    for (std::size_t q = 0; q < entries.size(); ++q) {
        const Node* node = entries[q].node;
        if (!node->IsStorage() || node->children.empty()) continue;
        const std::size_t first = entries.size();
        // The map's order is the sibling order that LinkSiblings relies on.
        for (const auto& entry : node->children) entries.push_back(OutEntry{entry.second.get()});
        entries[q].child = LinkSiblings(entries, first, node->children.size());
    }
    if (entries.size() > kMaxRegSect) TooLarge();

    // Stream placement: big streams from sector 0 on, small ones in the mini stream.
    std::uint64_t bigSectors = 0;
    std::uint64_t miniSectors = 0;
    for (OutEntry& e : entries) {
        if (e.node->type != EntryType::Stream) continue;
        const std::uint64_t size = e.node->data.size();
        if (size > maxStream) TooLarge();
        e.size = size;
        // Streams are packed one after another: 5000 bytes take 10 sectors of 512, while 100 bytes
        // take 2 mini sectors. The cutoff must be the same one that ReadStreamData uses.
        if (size >= kMiniStreamCutoff) {
            e.start = static_cast<std::uint32_t>(bigSectors);
            bigSectors += CeilDiv(size, sectorSize);
        } else if (size > 0) {
            e.inMiniStream = true;
            e.start = static_cast<std::uint32_t>(miniSectors);
            miniSectors += CeilDiv(size, kMiniSectorSize);
        }
        // Checked on each round so that the next start still fits its 32-bit field.
        if (bigSectors > kMaxRegSect || miniSectors > kMaxRegSect) TooLarge();
    }
    // Counts whole mini sectors, so the padding after each small stream is part of the size.
    const std::uint64_t miniStreamBytes = miniSectors * kMiniSectorSize;
    const std::uint64_t miniStreamSectors = CeilDiv(miniStreamBytes, sectorSize);
    const std::uint64_t miniFatSectors = CeilDiv(miniSectors * 4, sectorSize);
    const std::uint64_t dirSectors = CeilDiv(entries.size() * kDirEntrySize, sectorSize);
    const std::uint64_t base = bigSectors + miniStreamSectors + miniFatSectors + dirSectors;
    if (base > kMaxRegSect) TooLarge();

    // The FAT must cover every sector, its own and the DIFAT's included.
    std::uint64_t fatSectors = CeilDiv(base, perFat);
    std::uint64_t difatSectors = 0;
    // Adding a FAT sector adds to what the FAT must cover and may call for another DIFAT sector,
    // so both counts are worked out again until they fit. With a base of 128 and 128 entries per
    // sector, one FAT sector is too few for 129 sectors; two give 256 entries for 130. Each one
    // adds far more entries than it uses, so the loop ends.
    for (;;) {
        difatSectors =
            fatSectors > kHeaderDifatCount ? CeilDiv(fatSectors - kHeaderDifatCount, perFat - 1) : 0;
        if (fatSectors * perFat >= base + fatSectors + difatSectors) break;
        ++fatSectors;
    }
    const std::uint64_t total = base + fatSectors + difatSectors;
    if (total > kMaxRegSect) TooLarge();

    // The check on the total makes the narrowing of these starts lossless.
    const auto miniStreamStart = static_cast<std::uint32_t>(bigSectors);
    const auto miniFatStart = static_cast<std::uint32_t>(miniStreamStart + miniStreamSectors);
    const auto dirStart = static_cast<std::uint32_t>(miniFatStart + miniFatSectors);
    const auto fatStart = static_cast<std::uint32_t>(dirStart + dirSectors);
    const auto difatStart = static_cast<std::uint32_t>(fatStart + fatSectors);

    // One sector more than the total, for the header. The zero fill also supplies the name
    // terminators, the padding after streams and the fields that are not written below.
    std::vector<std::uint8_t> out(static_cast<std::size_t>((total + 1) * sectorSize), 0);
    auto sectorAt = [&](std::uint64_t id) { return out.data() + (id + 1) * sectorSize; };

    std::vector<std::uint32_t> fat(static_cast<std::size_t>(fatSectors * perFat), kFreeSect);
    // Links a run of neighbouring sectors: start 5 and count 3 give 5 -> 6, 6 -> 7 and 7 -> end. A
    // count of 0 writes nothing.
    auto chainRun = [](std::vector<std::uint32_t>& table, std::uint64_t start, std::uint64_t count) {
        for (std::uint64_t i = 0; i < count; ++i) {
            table[static_cast<std::size_t>(start + i)] =
                i + 1 < count ? static_cast<std::uint32_t>(start + i + 1) : kEndOfChain;
        }
    };
    std::vector<std::uint32_t> miniFat(static_cast<std::size_t>(miniFatSectors * perFat), kFreeSect);

    for (OutEntry& e : entries) {
        if (e.node->type != EntryType::Stream || e.size == 0) continue;
        const std::vector<std::uint8_t>& data = e.node->data;
        if (e.inMiniStream) {
            chainRun(miniFat, e.start, CeilDiv(e.size, kMiniSectorSize));
            // Works without going through the FAT because the mini stream's sectors lie side by
            // side.
            std::memcpy(sectorAt(miniStreamStart) + static_cast<std::uint64_t>(e.start) * kMiniSectorSize,
                        data.data(), data.size());
        } else {
            chainRun(fat, e.start, CeilDiv(e.size, sectorSize));
            std::memcpy(sectorAt(e.start), data.data(), data.size());
        }
    }
    chainRun(fat, miniStreamStart, miniStreamSectors);
    chainRun(fat, miniFatStart, miniFatSectors);
    chainRun(fat, dirStart, dirSectors);
    // FAT and DIFAT sectors get a mark of their kind instead of a successor; they are found
    // through the header and the DIFAT list.
    for (std::uint64_t i = 0; i < fatSectors; ++i) fat[static_cast<std::size_t>(fatStart + i)] = kFatSect;
    for (std::uint64_t i = 0; i < difatSectors; ++i) fat[static_cast<std::size_t>(difatStart + i)] = kDifSect;

    // Must come before the directory is written, because the root entry carries the mini stream's
    // place and size.
    entries[0].start = miniSectors > 0 ? miniStreamStart : kEndOfChain;
    entries[0].size = miniStreamBytes;

    // Directory entries; the tail of the last sector holds unused entries.
    const std::size_t slots = static_cast<std::size_t>(dirSectors * sectorSize / kDirEntrySize);
    // Five entries in 512-byte sectors need 2 sectors, which have 8 slots, so 3 stay unused.
    for (std::size_t i = 0; i < slots; ++i) {
        std::uint8_t* d = sectorAt(dirStart) + i * kDirEntrySize;
        if (i >= entries.size()) {
            // A zero link would name entry 0, the root, so the links are set even here. The type
            // stays 0, which is EntryType::Unused.
            Put32(d + kDirLeft, kNoStream);
            Put32(d + kDirRight, kNoStream);
            Put32(d + kDirChild, kNoStream);
            continue;
        }
        const OutEntry& e = entries[i];
        const Node& n = *e.node;
        const std::size_t nameLen = std::min(n.name.size(), kMaxElementNameLength);
        for (std::size_t k = 0; k < nameLen; ++k) Put16(d + 2 * k, n.name[k]);
        // Counts the terminator too: a name of 4 units gives (4 + 1) * 2 = 10, the form EntryName
        // expects.
        Put16(d + kDirNameLength, static_cast<std::uint16_t>((nameLen + 1) * 2));
        // The first entry is written as the root whatever type its node has.
        d[kDirType] = static_cast<std::uint8_t>(i == 0 ? EntryType::Root : n.type);
        d[kDirColor] = i == 0 ? kColorBlack : e.color;
        Put32(d + kDirLeft, e.left);
        Put32(d + kDirRight, e.right);
        Put32(d + kDirChild, e.child);
        std::memcpy(d + kDirClsid, n.clsid.data(), n.clsid.size());
        Put32(d + kDirStateBits, n.stateBits);
        Put64(d + kDirCreationTime, n.creationTime);
        Put64(d + kDirModifiedTime, n.modifiedTime);
        const bool stream = i == 0 || n.type == EntryType::Stream;
        // The root is treated like a stream here because its fields describe the mini stream;
        // storages get zeros.
        Put32(d + kDirStartSector, stream ? e.start : 0);
        Put64(d + kDirStreamSize, stream ? e.size : 0);
    }

    for (std::size_t i = 0; i < miniFat.size(); ++i) Put32(sectorAt(miniFatStart) + 4 * i, miniFat[i]);
    for (std::size_t i = 0; i < fat.size(); ++i) Put32(sectorAt(fatStart) + 4 * i, fat[i]);

    // Header and DIFAT.
    std::uint8_t* h = out.data();
    std::copy(kSignature.begin(), kSignature.end(), h);
    Put16(h + kHdrMinorVersion, kMinorVersion);
    Put16(h + kHdrMajorVersion, sectorShift == kSectorShiftV3 ? 3 : 4);
    Put16(h + kHdrByteOrder, kByteOrderMark);
    Put16(h + kHdrSectorShift, static_cast<std::uint16_t>(sectorShift));
    Put16(h + kHdrMiniSectorShift, kMiniSectorShift);
    // Version 3 files get 0 here, version 4 files the real count.
    Put32(h + kHdrDirSectorCount, sectorShift == kSectorShiftV3 ? 0 : static_cast<std::uint32_t>(dirSectors));
    Put32(h + kHdrFatSectorCount, static_cast<std::uint32_t>(fatSectors));
    Put32(h + kHdrFirstDirSector, dirStart);
    Put32(h + kHdrMiniCutoff, kMiniStreamCutoff);
    Put32(h + kHdrFirstMiniFatSector, miniFatSectors > 0 ? miniFatStart : kEndOfChain);
    Put32(h + kHdrMiniFatSectorCount, static_cast<std::uint32_t>(miniFatSectors));
    Put32(h + kHdrFirstDifatSector, difatSectors > 0 ? difatStart : kEndOfChain);
    Put32(h + kHdrDifatSectorCount, static_cast<std::uint32_t>(difatSectors));
    for (std::size_t i = 0; i < kHeaderDifatCount; ++i) {
        Put32(h + kHdrDifat + 4 * i, i < fatSectors ? static_cast<std::uint32_t>(fatStart + i) : kFreeSect);
    }
    const std::size_t perDifat = perFat - 1;
    for (std::uint64_t j = 0; j < difatSectors; ++j) {
        std::uint8_t* p = sectorAt(difatStart + j);
        for (std::size_t k = 0; k < perDifat; ++k) {
            // Continues where the header's list stops: with 512-byte sectors the first DIFAT
            // sector begins at FAT sector 109 and the second at 109 + 127 = 236.
            const std::uint64_t fatIndex = kHeaderDifatCount + j * perDifat + k;
            Put32(p + 4 * k,
                  fatIndex < fatSectors ? static_cast<std::uint32_t>(fatStart + fatIndex) : kFreeSect);
        }
        // The last slot links to the next DIFAT sector, which is where ReadFat looks for it.
        Put32(p + 4 * perDifat,
              j + 1 < difatSectors ? static_cast<std::uint32_t>(difatStart + j + 1) : kEndOfChain);
    }
    return out;
}

}  // namespace platform::cfb
