// Writes small valid compound files into a folder, as the fuzzer's starting corpus.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/storage/cfb_document.h"

using platform::cfb::EntryType;
using platform::cfb::Node;

namespace {

// Content depends on seed and size alone, so each run gives the same bytes: with seed 9 and size
// 2, 279 and 286 are cut to 23 and 30.
std::vector<std::uint8_t> Bytes(std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed * 31 + i * 7);
    return out;
}

// The returned reference stays good only while parent holds the node, so names under one parent
// must differ. size counts for streams alone.
Node& Add(Node& parent, const std::string& name, EntryType type, std::size_t size = 0) {
    auto node = std::make_shared<Node>(platform::Utf8ToUtf16(name).value(), type);
    if (type == EntryType::Stream) node->data = Bytes(size, static_cast<unsigned>(name.size() + size));
    Node& ref = *node;
    parent.children.emplace(node->name, std::move(node));
    return ref;
}

void Write(const std::string& folder, const std::string& name, const Node& root, unsigned shift) {
    const std::vector<std::uint8_t> image = platform::cfb::Serialize(root, shift);
    std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
}

}  // namespace

int main(int argc, char** argv) {
    // The folder must already exist: ofstream creates files, not folders.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    using platform::cfb::kSectorShiftV3;
    using platform::cfb::kSectorShiftV4;

    auto empty = platform::cfb::MakeRoot();
    Write(folder, "empty.cfb", *empty, kSectorShiftV3);

    auto network = platform::cfb::MakeRoot();
    Add(*network, "Quorell", EntryType::Stream, 2);
    Add(*network, "Channel Graph", EntryType::Stream, 30);
    Node& system = Add(*network, "System", EntryType::Storage);
    Add(Add(system, "Dali System", EntryType::Storage), "Dali System", EntryType::Stream, 150);
    Node& devices = Add(system, "Devices", EntryType::Storage);
    // The format puts shorter names first, so 10 to 12 sort after 9, not after 1.
    for (int slot = 1; slot <= 12; ++slot) Add(devices, std::to_string(slot), EntryType::Stream, 265);
    Write(folder, "network.cfb", *network, kSectorShiftV3);

    auto sizes = platform::cfb::MakeRoot();
    // Compound files keep streams under 4096 bytes in 64-byte mini sectors: 64 fills one, 65 needs
    // two, 4095 is the last size stored that way and 4096 the first in regular sectors.
    for (std::size_t size : {0, 1, 64, 65, 4095, 4096, 5000})
        Add(*sizes, "s" + std::to_string(size), EntryType::Stream, size);
    Node& nested = Add(*sizes, "a", EntryType::Storage);
    Add(Add(nested, "b", EntryType::Storage), "c", EntryType::Stream, 10);
    Write(folder, "sizes.cfb", *sizes, kSectorShiftV3);
    // The same tree in 4096-byte sectors: the 5000-byte stream takes two here, but ten of version
    // 3's 512-byte sectors.
    Write(folder, "sizes-v4.cfb", *sizes, kSectorShiftV4);
    return 0;
}
