#pragma once
// The compound-file binary format: a whole file image parsed into a tree of storages and streams,
// and a tree serialised into a file image.
//
// The reader checks every count, length, sector number and chain against the image it was given:
// each sector may belong to one structure only (which also stops cycles), and no allocation is
// larger than the image itself. The writer produces version 3 files (512-byte sectors); it can
// write version 4 (4096-byte sectors) for tests of the reader.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/storage/cfb_name.h"

namespace platform::cfb {

enum class EntryType : std::uint8_t { Unused = 0, Storage = 1, Stream = 2, Root = 5 };

using Clsid = std::array<std::uint8_t, 16>;

// One element of the tree. Nodes are shared: the storage and stream handles of the API keep the
// node they stand for, so a handle on an element destroyed meanwhile finds it marked reverted.
struct Node {
    Node(std::u16string nodeName, EntryType nodeType) : name(std::move(nodeName)), type(nodeType) {}
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    [[nodiscard]] bool IsStorage() const noexcept {
        return type == EntryType::Storage || type == EntryType::Root;
    }

    std::u16string name;
    EntryType type;
    Clsid clsid{};
    std::uint32_t stateBits = 0;
    std::uint64_t creationTime = 0;  // FILETIME: 100 ns units since 1601-01-01 UTC; 0 when not set
    std::uint64_t modifiedTime = 0;
    std::vector<std::uint8_t> data;                                             // a stream's bytes
    std::map<std::u16string, std::shared_ptr<Node>, ElementNameLess> children;  // a storage's elements
    bool reverted = false;  // destroyed or replaced: handles on it fail with STG_E_REVERTED
};

// Sector size exponents.
inline constexpr unsigned kSectorShiftV3 = 9;   // 512 bytes
inline constexpr unsigned kSectorShiftV4 = 12;  // 4096 bytes
// Streams shorter than this live in the mini stream.
inline constexpr std::uint32_t kMiniStreamCutoff = 4096;
// Largest stream a version 3 file can hold.
inline constexpr std::uint64_t kMaxStreamSizeV3 = 0x80000000u;

inline constexpr std::array<std::uint8_t, 8> kSignature{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// True when the image begins with the compound-file signature.
[[nodiscard]] bool HasSignature(std::span<const std::uint8_t> image) noexcept;

// What the first bytes of a file say: S_OK for the compound-file signature, STG_E_OLDFORMAT for
// that of the pre-release format, STG_E_NOTCOMPOUNDFILE for anything else (fewer than 8 bytes too).
[[nodiscard]] HRESULT CheckSignature(std::span<const std::uint8_t> head) noexcept;

struct ParseResult {
    HRESULT hr = E_FAIL;
    std::shared_ptr<Node> root;  // set when hr is S_OK
    std::uint16_t majorVersion = 0;
};

// Parses a whole file image. Results:
//   S_OK                     the tree is in root
//   STG_E_NOTCOMPOUNDFILE    the image is not a compound file (empty, or no signature)
//   STG_E_OLDFORMAT          the signature of the pre-release format
//   STG_E_INVALIDHEADER      the signature is right, the header's fixed fields are not
//   STG_E_DOCFILECORRUPT     truncated or damaged structures
//   STG_E_INSUFFICIENTMEMORY allocation failed
[[nodiscard]] ParseResult Parse(std::span<const std::uint8_t> image) noexcept;

// Serialises the tree under root (a Root node). Throws ComError(STG_E_DOCFILETOOLARGE) when the
// content exceeds the format's limits, std::bad_alloc when memory runs out.
[[nodiscard]] std::vector<std::uint8_t> Serialize(const Node& root, unsigned sectorShift = kSectorShiftV3);

// A new, empty root.
[[nodiscard]] std::shared_ptr<Node> MakeRoot();

}  // namespace platform::cfb
