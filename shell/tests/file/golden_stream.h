#pragma once

#include <cstddef>
#include <cstdint>

// One saved stream: its path in the file (after the network's first kind),
// its size and its FNV-1a hash.
struct GoldenStream {
    const char* path;
    std::size_t size;
    uint64_t hash;
};
