#pragma once

// The network file (".dal") on disk: creating, replacing and opening the
// compound file. Its content (names, version, records) is the core's
// network-file codec (network/network_file_codec.h); the frame's channel
// graph keeps the channel order in it.
//
// Writing never costs the previous file: the new content goes to a
// temporary file beside it, which replaces the old one only once everything
// has been written (the storage layer's commit); a failed write leaves the
// old file, or no file, as it was.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "network/network_file_codec.h"
#include "platform/com/hresult.h"

class CDaliSystem;
namespace platform {
class Storage;
}

namespace shell {

class IChannelGraph;

// The channel graph's display order as the file's extra stream (none without
// a graph).
class CChannelOrderStream final : public NetworkFile::IStreamContent {
public:
    explicit CChannelOrderStream(IChannelGraph* graph) : graph_(graph) {}
    NetworkFile::ExtraStreams Streams() { return {graph_ ? this : nullptr}; }
    bool SaveTo(platform::Stream& stream) override;
    bool LoadFrom(platform::Stream& stream) override;

private:
    IChannelGraph* graph_;
};

// WriteNetworkFile's results.
inline constexpr int kWriteDone = 0;
inline constexpr int kWriteFailed = 1;

// Writes the network (its records and, when there is a graph, the channel
// order) to path. 0 written; 1 failed: the file on disk is as it was, and the
// network stays marked modified when it was.
int WriteNetworkFile(const std::filesystem::path& path, CDaliSystem& network, IChannelGraph* graph);

// The largest file opened as a network file. A network of 63 devices is about
// 20 kB on disk, and none comes near a megabyte; a file far larger is not a
// network file, and reading it whole (the storage layer holds a file in
// memory) would cost time and memory in proportion, up to the program being
// killed. 32 MiB leaves more than a thousand times a full network's size.
inline constexpr std::uint64_t kMaxNetworkFileSize = std::uint64_t{32} << 20;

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
// not keep it out). The HRESULT of the open that counts; a file larger than
// kMaxNetworkFileSize gives STG_E_DOCFILETOOLARGE without being read.
platform::HRESULT OpenNetworkFile(const std::filesystem::path& path, OpenedNetworkFile& out) noexcept;

}  // namespace shell
