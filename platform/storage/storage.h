#pragma once
// Structured storage on compound files: storages (folders) and streams (files) inside one file.
//
// A file is read whole when it is opened and written whole, atomically, when it is saved: into a
// temporary file beside it, flushed to disk, then renamed over the old one, so a save that fails
// half-way leaves the previous file as it was. A file opened for writing is saved by Commit() on
// its root storage, and otherwise when its last storage or stream handle is released (direct
// mode; with STGM_TRANSACTED only Commit saves). Failures of a release-time save cannot be
// reported to anyone: callers that need to know call Commit() on the root first.
//
// Names are UTF-16 at this interface (with UTF-8 overloads) and compare without regard to case,
// as the format orders them. Every operation that can fail comes in two forms: one that throws
// ComError carrying the HRESULT, and a Try... form that returns the HRESULT.
//
// Sharing: the file stays open and locked (flock) while any handle on it lives. A writer (whatever
// its share flags: a save rewrites the whole file) and a reader with STGM_SHARE_EXCLUSIVE or
// STGM_SHARE_DENY_READ hold an exclusive lock, other readers a shared one. A conflicting open
// gives STG_E_SHAREVIOLATION when this process holds the file and STG_E_LOCKVIOLATION when
// another process does. Share flags of elements inside a file are accepted and not enforced.
// Handles are safe to use from several threads; each file has one lock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/hresult.h"

namespace platform {

namespace cfb {
struct Node;
}
namespace storage_detail {
struct DocFile;
}

// Access, sharing and creation flags; the values are those of structured storage.
inline constexpr std::uint32_t STGM_READ = 0x00000000;
inline constexpr std::uint32_t STGM_WRITE = 0x00000001;
inline constexpr std::uint32_t STGM_READWRITE = 0x00000002;
inline constexpr std::uint32_t STGM_SHARE_EXCLUSIVE = 0x00000010;
inline constexpr std::uint32_t STGM_SHARE_DENY_WRITE = 0x00000020;
inline constexpr std::uint32_t STGM_SHARE_DENY_READ = 0x00000030;
inline constexpr std::uint32_t STGM_SHARE_DENY_NONE = 0x00000040;
inline constexpr std::uint32_t STGM_FAILIFTHERE = 0x00000000;
inline constexpr std::uint32_t STGM_CREATE = 0x00001000;
inline constexpr std::uint32_t STGM_DIRECT = 0x00000000;
inline constexpr std::uint32_t STGM_TRANSACTED = 0x00010000;

// Element types reported by Stat.
inline constexpr std::uint32_t STGTY_STORAGE = 1;
inline constexpr std::uint32_t STGTY_STREAM = 2;

enum class SeekOrigin : std::uint32_t { Set = 0, Current = 1, End = 2 };
inline constexpr SeekOrigin STREAM_SEEK_SET = SeekOrigin::Set;
inline constexpr SeekOrigin STREAM_SEEK_CUR = SeekOrigin::Current;
inline constexpr SeekOrigin STREAM_SEEK_END = SeekOrigin::End;

struct StatStg {
    std::u16string name;     // the element's name; for a file's root storage, the file name
    std::uint32_t type = 0;  // STGTY_STORAGE or STGTY_STREAM
    std::uint64_t size = 0;  // streams: bytes; storages: 0
    std::uint32_t mode = 0;  // the mode the handle was opened with; 0 for enumerated elements
    std::array<std::uint8_t, 16> clsid{};
    std::uint32_t stateBits = 0;
    std::uint64_t creationTime = 0;  // FILETIME, 0 when the file holds none
    std::uint64_t modifiedTime = 0;

    [[nodiscard]] std::string NameUtf8() const;
};

class Stream {
public:
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Reads up to `count` bytes at the seek pointer and returns how many were read: fewer than
    // asked (0 at the end) when the stream ends first.
    std::size_t Read(void* buffer, std::size_t count);
    // Writes all `count` bytes at the seek pointer, growing the stream (with zeros when the
    // pointer lies beyond its end).
    void Write(const void* buffer, std::size_t count);
    // Moves the seek pointer and returns its new place; a place before the start gives
    // STG_E_INVALIDFUNCTION.
    std::uint64_t Seek(std::int64_t offset, SeekOrigin origin);
    void SetSize(std::uint64_t size);
    [[nodiscard]] StatStg Stat() const;
    // Streams are part of their file's image at once; their Commit only checks the handle.
    void Commit();

    HRESULT TryRead(void* buffer, std::size_t count, std::size_t* read) noexcept;
    HRESULT TryWrite(const void* buffer, std::size_t count, std::size_t* written) noexcept;
    HRESULT TrySeek(std::int64_t offset, SeekOrigin origin, std::uint64_t* position) noexcept;
    HRESULT TrySetSize(std::uint64_t size) noexcept;

private:
    friend class Storage;
    Stream(std::shared_ptr<storage_detail::DocFile> file, std::shared_ptr<cfb::Node> node,
           std::uint32_t mode);
    void Check(HRESULT hr) const;

    std::shared_ptr<storage_detail::DocFile> file_;
    std::shared_ptr<cfb::Node> node_;
    std::uint32_t mode_;
    std::uint64_t position_ = 0;
};

class Storage {
public:
    ~Storage();
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    // Creates a stream or storage. Without STGM_CREATE in mode an existing element of that name
    // gives STG_E_FILEALREADYEXISTS; with it the existing element is destroyed first.
    std::shared_ptr<Stream> CreateStream(std::u16string_view name, std::uint32_t mode);
    std::shared_ptr<Storage> CreateStorage(std::u16string_view name, std::uint32_t mode);
    // Opens an element; STG_E_FILENOTFOUND when there is none of that name and kind.
    std::shared_ptr<Stream> OpenStream(std::u16string_view name, std::uint32_t mode);
    std::shared_ptr<Storage> OpenStorage(std::u16string_view name, std::uint32_t mode);
    // Removes an element (a storage with everything in it); open handles on it are reverted.
    void DestroyElement(std::u16string_view name);
    void RenameElement(std::u16string_view oldName, std::u16string_view newName);
    // The elements in the format's order of names.
    [[nodiscard]] std::vector<StatStg> EnumElements() const;
    [[nodiscard]] StatStg Stat() const;
    // On a file's root storage: saves the file now. Elsewhere: only checks the handle.
    void Commit();

    // UTF-8 names; a name that is not valid UTF-8 gives STG_E_INVALIDNAME.
    std::shared_ptr<Stream> CreateStream(std::string_view name, std::uint32_t mode);
    std::shared_ptr<Storage> CreateStorage(std::string_view name, std::uint32_t mode);
    std::shared_ptr<Stream> OpenStream(std::string_view name, std::uint32_t mode);
    std::shared_ptr<Storage> OpenStorage(std::string_view name, std::uint32_t mode);
    void DestroyElement(std::string_view name);

    HRESULT TryCreateStream(std::u16string_view name, std::uint32_t mode,
                            std::shared_ptr<Stream>& out) noexcept;
    HRESULT TryCreateStorage(std::u16string_view name, std::uint32_t mode,
                             std::shared_ptr<Storage>& out) noexcept;
    HRESULT TryOpenStream(std::u16string_view name, std::uint32_t mode,
                          std::shared_ptr<Stream>& out) noexcept;
    HRESULT TryOpenStorage(std::u16string_view name, std::uint32_t mode,
                           std::shared_ptr<Storage>& out) noexcept;
    HRESULT TryDestroyElement(std::u16string_view name) noexcept;
    HRESULT TryCommit() noexcept;

private:
    friend HRESULT StgCreateDocfile(const std::filesystem::path&, std::uint32_t,
                                    std::shared_ptr<Storage>&) noexcept;
    friend HRESULT StgOpenStorage(const std::filesystem::path&, std::uint32_t, std::uint64_t,
                                  std::shared_ptr<Storage>&) noexcept;
    Storage(std::shared_ptr<storage_detail::DocFile> file, std::shared_ptr<cfb::Node> node,
            std::uint32_t mode, bool isRoot);

    template <class Handle>
    HRESULT CreateElement(std::u16string_view name, std::uint32_t mode, bool storage,
                          std::shared_ptr<Handle>& out);
    template <class Handle>
    HRESULT OpenElement(std::u16string_view name, std::uint32_t mode, bool storage,
                        std::shared_ptr<Handle>& out);

    std::shared_ptr<storage_detail::DocFile> file_;
    std::shared_ptr<cfb::Node> node_;
    std::uint32_t mode_;
    bool isRoot_;
};

// Creates a compound file. mode must allow writing; with STGM_CREATE an existing file is
// replaced (atomically, when the new content is first saved), without it an existing file gives
// STG_E_FILEALREADYEXISTS; a folder of that name gives STG_E_ISFOLDER. A new file exists on disk,
// empty, when this returns.
HRESULT StgCreateDocfile(const std::filesystem::path& path, std::uint32_t mode,
                         std::shared_ptr<Storage>& out) noexcept;

// The largest file StgOpenStorage reads unless told otherwise. A file is held in memory whole (and
// its streams once more beside it), so a file of any size picked by mistake must not be read: this
// is far above any file this program writes, and small enough to hold on any machine it runs on.
inline constexpr std::uint64_t kMaxDocfileSize = std::uint64_t{256} << 20;

// Opens a compound file. Before anything of it is read beyond its first bytes, its size and its
// signature are checked. Distinct results for the usual failures:
//   STG_E_FILENOTFOUND       no such file         STG_E_PATHNOTFOUND   no such folder
//   STG_E_NOTCOMPOUNDFILE    the file is empty or not a compound file
//   STG_E_DOCFILETOOLARGE    the file is larger than maxSize (nothing of it is read)
//   STG_E_ISFOLDER           the name is that of a folder
//   STG_E_INVALIDHEADER      a compound-file signature with an invalid header
//   STG_E_DOCFILECORRUPT     truncated or damaged
//   STG_E_ACCESSDENIED       no permission for the access asked (also: a folder that cannot take
//                            the temporary file of a save, when writing)
//   STG_E_SHAREVIOLATION / STG_E_LOCKVIOLATION   held by this / another process
HRESULT StgOpenStorage(const std::filesystem::path& path, std::uint32_t mode,
                       std::shared_ptr<Storage>& out) noexcept;
HRESULT StgOpenStorage(const std::filesystem::path& path, std::uint32_t mode, std::uint64_t maxSize,
                       std::shared_ptr<Storage>& out) noexcept;

// S_OK for a compound file, S_FALSE for another file (an empty one too), or the error of opening
// it (STG_E_ISFOLDER for a folder).
HRESULT StgIsStorageFile(const std::filesystem::path& path) noexcept;

// Throwing forms of the two above.
std::shared_ptr<Storage> CreateDocfile(const std::filesystem::path& path, std::uint32_t mode);
std::shared_ptr<Storage> OpenDocfile(const std::filesystem::path& path, std::uint32_t mode);

}  // namespace platform
