#pragma once
// One open compound file: its tree in memory, the open and locked file behind it, and the atomic
// save. Internal to platform/storage; callers use storage.h.

#include <sys/types.h>

#include <compare>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/com/hresult.h"
#include "platform/storage/cfb_document.h"

namespace platform::storage_detail {

enum class LockKind { Shared, Exclusive };

struct FileKey {
    dev_t dev = 0;
    ino_t ino = 0;
    auto operator<=>(const FileKey&) const = default;
};

// A descriptor on the file, holding its lock (flock, and this process's table of holders).
class LockedFile {
public:
    LockedFile() = default;
    ~LockedFile() { Close(); }
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;
    LockedFile(LockedFile&& other) noexcept { *this = std::move(other); }
    LockedFile& operator=(LockedFile&& other) noexcept;

    // Opens path and takes the lock; retries when the path was renamed over meanwhile.
    static HRESULT Open(const std::filesystem::path& path, bool write, LockKind kind, LockedFile& out);
    // Takes the lock on a descriptor this object then owns (a file just created).
    static HRESULT Adopt(int fd, LockKind kind, LockedFile& out);

    [[nodiscard]] int Fd() const noexcept { return fd_; }
    [[nodiscard]] LockKind Kind() const noexcept { return kind_; }
    void Close() noexcept;

private:
    int fd_ = -1;
    FileKey key_{};
    LockKind kind_ = LockKind::Shared;
};

struct DocFile {
    ~DocFile();

    // Writes the tree to the file: temporary file, fsync, rename, fsync of the folder. On
    // failure the file on disk is untouched. The caller holds mutex.
    HRESULT Save();

    std::mutex mutex;            // guards every field and the whole tree under root
    std::filesystem::path path;  // resolved (symbolic links followed)
    std::shared_ptr<cfb::Node> root;
    bool writable = false;
    bool transacted = false;
    bool dirty = false;
    LockedFile file;
};

// Checks a mode word: access, sharing and the supported flags.
[[nodiscard]] HRESULT ValidateMode(std::uint32_t mode) noexcept;
[[nodiscard]] bool ModeCanRead(std::uint32_t mode) noexcept;
[[nodiscard]] bool ModeCanWrite(std::uint32_t mode) noexcept;

// Reads nothing beyond the header of a file without the signature, and nothing of one larger than
// maxSize (STG_E_DOCFILETOOLARGE).
HRESULT OpenDocFile(const std::filesystem::path& path, std::uint32_t mode, std::uint64_t maxSize,
                    std::shared_ptr<DocFile>& out);
HRESULT CreateDocFile(const std::filesystem::path& path, std::uint32_t mode, std::shared_ptr<DocFile>& out);
HRESULT IsStorageFile(const std::filesystem::path& path);

}  // namespace platform::storage_detail
