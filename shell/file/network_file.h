#pragma once

// The network file (".dal"): a compound file whose root holds
//   "Quorell"        stream, 2 bytes: format major and minor version (2, 0)
//   "Channel Graph"  stream, the channel graph's display order
//   "System"         storage, the network's records (the network object writes them)
// A file without "Quorell" is of the first format, version 1.0.
//
// Writing never costs the previous file: the new content goes to a
// temporary file beside it, which replaces the old one only once everything
// has been written (the storage layer's commit); a failed write leaves the
// old file, or no file, as it was.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/com/hresult.h"

class CDaliSystem;
namespace platform {
class Storage;
}

namespace shell {

class IChannelGraph;

inline constexpr const char* kVersionStreamName = "Quorell";
inline constexpr const char* kChannelGraphStreamName = "Channel Graph";
inline constexpr const char* kSystemStorageName = "System";
inline constexpr uint8_t kFormatMajorVersion = 2;
inline constexpr uint8_t kFormatMinorVersion = 0;
inline constexpr int kVersionByteShift = 8;
// The version word: major << 8 | minor.
inline constexpr uint16_t kFormatVersion = (kFormatMajorVersion << kVersionByteShift) | kFormatMinorVersion;
inline constexpr uint16_t kFirstFormatVersion = 0x0100;

// WriteNetworkFile's results.
inline constexpr int kWriteDone = 0;
inline constexpr int kWriteFailed = 1;

// Writes the network (its records and, when there is a graph, the channel
// order) to path. 0 written; 1 failed: the file on disk is as it was, and the
// network stays marked modified when it was.
int WriteNetworkFile(const std::filesystem::path& path, CDaliSystem& network, IChannelGraph* graph);

// An open network file.
struct OpenedNetworkFile {
    std::shared_ptr<platform::Storage> root;
    bool readOnly = false;  // opened for reading only (the read-write open was refused)
};

// A file that exists and may not be written: no write permission for us, or
// no write permission bit at all (the read-only attribute; root too keeps off it).
bool IsReadOnlyFile(const std::filesystem::path& path);

// Opens the file read-write and exclusive; when the file is read-only, or
// the open is refused for want of access or because another process holds
// the file, opens it for reading only (a shared lock, so another reader does
// not keep it out). The HRESULT of the open that counts.
platform::HRESULT OpenNetworkFile(const std::filesystem::path& path, OpenedNetworkFile& out) noexcept;

// The mode inner storages and streams of an open file are opened with.
uint32_t ElementOpenMode(bool readOnly);

// The format version of an open file: 1.0 without "Quorell"; nothing when
// the stream holds fewer than two bytes or cannot be read (a damaged file).
std::optional<uint16_t> ReadFormatVersion(platform::Storage& root);

}  // namespace shell
