#include "platform/storage/docfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/log/log.h"
#include "platform/storage/storage.h"

namespace platform::storage_detail {
namespace {

constexpr std::uint32_t kAccessMask = 0x00000003;
constexpr std::uint32_t kShareMask = 0x00000070;
constexpr std::uint32_t kKnownFlags = kAccessMask | kShareMask | STGM_CREATE | STGM_TRANSACTED;
constexpr int kOpenAttempts = 8;
constexpr Logger kLog("storage");

// This process's holders of each file, so that a conflict inside the process is told apart from
// one with another process (flock alone refuses both alike).
class HolderTable {
public:
    static HolderTable& Instance() {
        static HolderTable table;
        return table;
    }

    HRESULT Acquire(int fd, LockKind kind, const FileKey& key) noexcept {
        std::lock_guard lock(mutex_);
        Holders* found;
        try {
            found = &held_[key];
        } catch (const std::bad_alloc&) {
            return STG_E_INSUFFICIENTMEMORY;
        }
        Holders& h = *found;
        const bool conflict = kind == LockKind::Exclusive ? (h.exclusive + h.shared > 0) : h.exclusive > 0;
        if (conflict) {
            EraseIfUnused(key);
            return STG_E_SHAREVIOLATION;
        }
        const int op = (kind == LockKind::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
        while (::flock(fd, op) != 0) {
            if (errno == EINTR) continue;
            if (errno == EWOULDBLOCK) {
                EraseIfUnused(key);
                return STG_E_LOCKVIOLATION;
            }
            // File systems without flock: nothing to share with other processes; the table still
            // guards this one.
            if (errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP) break;
            EraseIfUnused(key);
            return STG_E_LOCKVIOLATION;
        }
        (kind == LockKind::Exclusive ? h.exclusive : h.shared) += 1;
        return S_OK;
    }

    void Release(LockKind kind, const FileKey& key) noexcept {
        std::lock_guard lock(mutex_);
        auto it = held_.find(key);
        if (it == held_.end()) return;
        int& count = kind == LockKind::Exclusive ? it->second.exclusive : it->second.shared;
        if (count > 0) --count;
        EraseIfUnused(key);
    }

private:
    struct Holders {
        int exclusive = 0;
        int shared = 0;
    };

    void EraseIfUnused(const FileKey& key) noexcept {
        auto it = held_.find(key);
        if (it != held_.end() && it->second.exclusive == 0 && it->second.shared == 0) held_.erase(it);
    }

    std::mutex mutex_;
    std::map<FileKey, Holders> held_;
};

bool IsDirectory(const std::filesystem::path& dir) {
    struct stat st {};
    return ::stat(dir.empty() ? "." : dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::filesystem::path ParentOf(const std::filesystem::path& path) {
    std::filesystem::path parent = path.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

HRESULT MapOpenError(int err, const std::filesystem::path& path) {
    switch (err) {
    case ENOENT: return IsDirectory(ParentOf(path)) ? STG_E_FILENOTFOUND : STG_E_PATHNOTFOUND;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG: return STG_E_PATHNOTFOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY: return STG_E_ACCESSDENIED;
    case EISDIR: return STG_E_ISFOLDER;
    case EMFILE:
    case ENFILE: return STG_E_TOOMANYOPENFILES;
    case ENOMEM: return STG_E_INSUFFICIENTMEMORY;
    case EEXIST: return STG_E_FILEALREADYEXISTS;
    case ENOSPC:
    case EDQUOT: return STG_E_MEDIUMFULL;
    default: return STG_E_UNKNOWN;
    }
}

HRESULT MapWriteError(int err) {
    switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return STG_E_MEDIUMFULL;
    case EACCES:
    case EPERM:
    case EROFS: return STG_E_ACCESSDENIED;
    default: return STG_E_WRITEFAULT;
    }
}

HRESULT WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return MapWriteError(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return MapWriteError(errno);
    }
    return S_OK;
}

HRESULT ReadAt(int fd, std::uint8_t* buffer, std::size_t count, off_t offset, std::size_t& got) {
    got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd, buffer + got, count - got, offset + static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return STG_E_READFAULT;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return S_OK;
}

// Reads the whole file, once its first bytes are the signature and its size is at most maxSize:
// nothing more than the header is read of a file that is not a compound file, and nothing at all
// of one too large to hold. A file that grows past maxSize while it is read is refused as well.
HRESULT ReadAll(int fd, std::uint64_t maxSize, std::vector<std::uint8_t>& out) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return STG_E_READFAULT;
    if (static_cast<std::uint64_t>(st.st_size) > maxSize) return STG_E_DOCFILETOOLARGE;
    std::uint8_t head[cfb::kSignature.size()] = {};
    std::size_t got = 0;
    if (HRESULT hr = ReadAt(fd, head, sizeof head, 0, got); FAILED(hr)) return hr;
    if (HRESULT hr = cfb::CheckSignature(std::span(head, got)); FAILED(hr)) return hr;
    try {
        out.clear();
        out.reserve(static_cast<std::size_t>(st.st_size));
        std::uint8_t chunk[65536];
        for (;;) {
            if (HRESULT hr = ReadAt(fd, chunk, sizeof chunk, static_cast<off_t>(out.size()), got); FAILED(hr))
                return hr;
            if (got == 0) break;
            if (got > maxSize - out.size()) return STG_E_DOCFILETOOLARGE;
            out.insert(out.end(), chunk, chunk + got);
        }
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
    return S_OK;
}

// The longest file name the folder takes.
std::size_t NameLimit(const std::filesystem::path& folder) {
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

// The name of a save's temporary file of the file `name`: hidden, beside the file and named after it,
// with the saving process and its attempt to tell it apart, within the folder's name limit, so that
// every name the file itself may have can be saved. A name too long for that is cut (never inside a
// UTF-8 character) and ends in a hash of the whole name instead, so that the temporary file still
// names its own file alone: a later save cleans up only after saves of the same file.
std::string TemporaryName(const std::string& name, std::size_t limit, long long pid,
                          unsigned long long attempt) {
    const std::string tail = "." + std::to_string(pid) + "." + std::to_string(attempt) + ".tmp";
    const std::size_t room = limit > tail.size() + 1 ? limit - tail.size() - 1 : 0;
    if (name.size() <= room) return "." + name + tail;
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a: the same in every process and build
    for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char mark[20];
    std::snprintf(mark, sizeof mark, "~%016llx", static_cast<unsigned long long>(hash));
    const std::size_t markSize = std::strlen(mark);
    std::size_t cut = room > markSize ? room - markSize : 0;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return "." + name.substr(0, cut) + (room >= markSize ? mark : "") + tail;
}

std::filesystem::path TemporaryPath(const std::filesystem::path& folder, const std::string& name,
                                    unsigned attempt) {
    return folder / TemporaryName(name, NameLimit(folder), ::getpid(), attempt);
}

// The number ending `text` before its last dot, taken off it; -1 when there is none of at most ten
// digits.
long long TakeTrailingNumber(std::string_view& text) {
    const std::size_t dot = text.rfind('.');
    if (dot == std::string_view::npos) return -1;
    const std::string_view digits = text.substr(dot + 1);
    if (digits.empty() || digits.size() > 10) return -1;
    long long value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    text = text.substr(0, dot);
    return value;
}

// The process that made `entry` as a temporary file of a save of the file `name` (exactly the name
// TemporaryName gives for its pid and attempt), or 0 when the entry is no such file: whatever else
// lies in the folder is the user's, or another file's, whoever made it.
pid_t TemporaryOwner(std::string_view entry, const std::string& name, std::size_t limit) {
    constexpr std::string_view kTail = ".tmp";
    if (!entry.ends_with(kTail)) return 0;
    std::string_view rest = entry.substr(0, entry.size() - kTail.size());
    const long long attempt = TakeTrailingNumber(rest);
    const long long pid = attempt < 0 ? -1 : TakeTrailingNumber(rest);
    if (pid <= 0 || pid > INT_MAX) return 0;
    if (TemporaryName(name, limit, pid, static_cast<unsigned long long>(attempt)) != entry) return 0;
    return static_cast<pid_t>(pid);
}

// kill with no signal only asks; EPERM is a process of another user, which runs.
bool ProcessRuns(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// How long an empty temporary file is left alone although its process seems gone: a save creates its
// file and locks it in two steps, and a process this machine cannot see by its pid (another pid
// namespace on the same folder) is in between for that moment.
constexpr time_t kUnlockedEmptyGraceSeconds = 60;

// Removes what saves of the file `name` killed before their rename left in the folder: their
// temporary files whose process no longer runs. A process that runs under the same pid keeps the
// file (a pid reused after the save died: it stays, which costs only room). A save under way holds
// the lock on its temporary file, so that of a process this machine cannot see (another machine's,
// on a shared folder) is left alone too, and so is anything that is not a plain file of this user.
void RemoveStaleTemporaries(const std::filesystem::path& folder, const std::string& name) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    const int dirFd = ::dirfd(dir);
    const uid_t user = ::geteuid();
    const std::size_t limit = NameLimit(folder);
    const time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t owner = TemporaryOwner(entry->d_name, name, limit);
        if (owner == 0 || ProcessRuns(owner)) continue;
        const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat st {};
        struct stat named {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == user &&
            (st.st_size > 0 || now - st.st_mtime > kUnlockedEmptyGraceSeconds) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == st.st_dev &&
            named.st_ino == st.st_ino) {
            ::unlinkat(dirFd, entry->d_name, 0);
        }
        ::close(fd);
    }
    ::closedir(dir);
}

// A save needs a temporary file beside the target, so the folder must take new files.
bool FolderWritable(const std::filesystem::path& path) {
    return ::faccessat(AT_FDCWD, ParentOf(path).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

void SyncFolder(const std::filesystem::path& path) {
    const int dirFd = ::open(ParentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return;
    // Some file systems cannot sync a folder; the rename itself has been made either way.
    (void)::fsync(dirFd);
    ::close(dirFd);
}

std::filesystem::path Resolve(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : resolved;
}

bool Exists(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Opens an existing regular file (O_NONBLOCK: opening a FIFO by mistake must not hang; it is
// refused). fd and st are those of the open file; on a failure nothing stays open.
HRESULT OpenRegularFile(const std::filesystem::path& path, int flags, int& fd, struct stat& st) {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return MapOpenError(errno, path);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool folder = S_ISDIR(st.st_mode);
        ::close(fd);
        fd = -1;
        return folder ? STG_E_ISFOLDER : STG_E_ACCESSDENIED;
    }
    return S_OK;
}

void LogSaveFailure(const std::filesystem::path& path, HRESULT hr) noexcept {
    const std::string_view name = HresultName(hr);
    char line[PATH_MAX + 128];  // a longer path is cut, never a failure of the destructor
    std::snprintf(line, sizeof line, "could not save %s on release: error 0x%08X %.*s", path.c_str(),
                  static_cast<unsigned>(hr), static_cast<int>(name.size()), name.data());
    kLog.Error(line);
}

}  // namespace

LockedFile& LockedFile::operator=(LockedFile&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        key_ = other.key_;
        kind_ = other.kind_;
        other.fd_ = -1;
    }
    return *this;
}

void LockedFile::Close() noexcept {
    if (fd_ < 0) return;
    HolderTable::Instance().Release(kind_, key_);
    ::close(fd_);  // drops the flock
    fd_ = -1;
}

HRESULT LockedFile::Adopt(int fd, LockKind kind, LockedFile& out) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return STG_E_READFAULT;
    }
    const FileKey key{st.st_dev, st.st_ino};
    if (HRESULT hr = HolderTable::Instance().Acquire(fd, kind, key); FAILED(hr)) {
        ::close(fd);
        return hr;
    }
    out.Close();
    out.fd_ = fd;
    out.key_ = key;
    out.kind_ = kind;
    return S_OK;
}

HRESULT LockedFile::Open(const std::filesystem::path& path, bool write, LockKind kind, LockedFile& out) {
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        int fd = -1;
        struct stat st {};
        if (HRESULT hr = OpenRegularFile(path, write ? O_RDWR : O_RDONLY, fd, st); FAILED(hr)) return hr;
        LockedFile held;
        if (HRESULT hr = Adopt(fd, kind, held); FAILED(hr)) return hr;
        // Another process's save may have renamed a new file over the path between our open
        // and our lock; the lock must be on the file the path names now.
        struct stat now {};
        if (::stat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
            out = std::move(held);
            return S_OK;
        }
    }
    return STG_E_LOCKVIOLATION;
}

DocFile::~DocFile() {
    if (writable && dirty && !transacted) {
        if (HRESULT hr = Save(); FAILED(hr)) LogSaveFailure(path, hr);
    }
}

HRESULT DocFile::Save() {
    std::filesystem::path temp;
    int fd = -1;
    auto discard = [&](HRESULT hr) {
        if (fd >= 0) ::close(fd);
        if (!temp.empty()) ::unlink(temp.c_str());
        return hr;
    };
    try {
        const std::vector<std::uint8_t> image = cfb::Serialize(*root);

        static std::atomic<unsigned> counter{0};
        const std::filesystem::path folder = ParentOf(path);
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            temp = TemporaryPath(folder, path.filename().string(), counter.fetch_add(1));
            fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            // Held from the start: a save in another process's eyes, whatever the name's pid says.
            if (fd >= 0) (void)::flock(fd, LOCK_EX | LOCK_NB);
            if (fd < 0) {
                const int err = errno;
                const std::filesystem::path tried = std::move(temp);
                temp.clear();
                if (err != EEXIST) return MapOpenError(err, tried);
            }
        }
        if (fd < 0) return STG_E_WRITEFAULT;

        struct stat st {};
        if (file.Fd() >= 0 && ::fstat(file.Fd(), &st) == 0) (void)::fchmod(fd, st.st_mode & 07777);
        if (HRESULT hr = WriteAll(fd, image); FAILED(hr)) return discard(hr);

        // Lock the new file before it takes the old one's place, so no other process can slip in.
        const int keep = ::dup(fd);
        if (keep < 0) return discard(STG_E_TOOMANYOPENFILES);
        LockedFile replacement;
        if (HRESULT hr = LockedFile::Adopt(keep, file.Kind(), replacement); FAILED(hr)) return discard(hr);
        if (::rename(temp.c_str(), path.c_str()) != 0) {
            const HRESULT hr = MapWriteError(errno);
            replacement.Close();
            return discard(hr);
        }
        ::close(fd);
        fd = -1;
        temp.clear();
        file = std::move(replacement);
        dirty = false;
        SyncFolder(path);
        RemoveStaleTemporaries(folder, path.filename().string());
        return S_OK;
    } catch (const ComError& e) {
        return discard(e.Error());
    } catch (const std::bad_alloc&) {
        return discard(STG_E_INSUFFICIENTMEMORY);
    }
}

HRESULT ValidateMode(std::uint32_t mode) noexcept {
    if ((mode & ~kKnownFlags) != 0) return STG_E_INVALIDFLAG;
    if ((mode & kAccessMask) == kAccessMask) return STG_E_INVALIDFLAG;
    if ((mode & kShareMask) > STGM_SHARE_DENY_NONE) return STG_E_INVALIDFLAG;
    return S_OK;
}

bool ModeCanRead(std::uint32_t mode) noexcept { return (mode & kAccessMask) != STGM_WRITE; }
bool ModeCanWrite(std::uint32_t mode) noexcept { return (mode & kAccessMask) != STGM_READ; }

HRESULT OpenDocFile(const std::filesystem::path& path, std::uint32_t mode, std::uint64_t maxSize,
                    std::shared_ptr<DocFile>& out) {
    if (HRESULT hr = ValidateMode(mode); FAILED(hr)) return hr;
    if (path.empty()) return STG_E_INVALIDNAME;
    const bool write = ModeCanWrite(mode);
    const std::uint32_t share = mode & kShareMask;
    // Writers always hold the file alone: a save rewrites all of it.
    const LockKind kind = (write || share == STGM_SHARE_EXCLUSIVE || share == STGM_SHARE_DENY_READ)
                              ? LockKind::Exclusive
                              : LockKind::Shared;
    try {
        auto doc = std::make_shared<DocFile>();
        doc->path = Resolve(path);
        if (HRESULT hr = LockedFile::Open(doc->path, write, kind, doc->file); FAILED(hr)) return hr;
        if (write && !FolderWritable(doc->path)) return STG_E_ACCESSDENIED;
        std::vector<std::uint8_t> image;
        if (HRESULT hr = ReadAll(doc->file.Fd(), maxSize, image); FAILED(hr)) return hr;
        cfb::ParseResult parsed = cfb::Parse(image);
        if (FAILED(parsed.hr)) return parsed.hr;
        doc->root = std::move(parsed.root);
        doc->writable = write;
        doc->transacted = (mode & STGM_TRANSACTED) != 0;
        out = std::move(doc);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
}

HRESULT CreateDocFile(const std::filesystem::path& path, std::uint32_t mode, std::shared_ptr<DocFile>& out) {
    if (HRESULT hr = ValidateMode(mode); FAILED(hr)) return hr;
    if (!ModeCanWrite(mode)) return STG_E_INVALIDFLAG;
    if (path.empty()) return STG_E_INVALIDNAME;
    const bool replace = (mode & STGM_CREATE) != 0;
    try {
        auto doc = std::make_shared<DocFile>();
        doc->path = Resolve(path);
        doc->root = cfb::MakeRoot();
        doc->writable = true;
        doc->transacted = (mode & STGM_TRANSACTED) != 0;
        for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
            if (IsDirectory(doc->path)) return STG_E_ISFOLDER;
            if (Exists(doc->path)) {
                if (!replace) return STG_E_FILEALREADYEXISTS;
                // The old file stays until the first save replaces it in one step.
                if (HRESULT hr = LockedFile::Open(doc->path, true, LockKind::Exclusive, doc->file);
                    FAILED(hr)) {
                    if (hr == STG_E_FILENOTFOUND) continue;  // removed meanwhile: create it
                    return hr;
                }
                if (!FolderWritable(doc->path)) return STG_E_ACCESSDENIED;
                doc->dirty = true;
                out = std::move(doc);
                return S_OK;
            }
            if (!IsDirectory(ParentOf(doc->path))) return STG_E_PATHNOTFOUND;
            if (!FolderWritable(doc->path)) return STG_E_ACCESSDENIED;
            const int fd = ::open(doc->path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                if (errno == EEXIST) continue;  // created meanwhile: decide again
                return MapOpenError(errno, doc->path);
            }
            if (HRESULT hr = LockedFile::Adopt(fd, LockKind::Exclusive, doc->file); FAILED(hr)) return hr;
            // Nothing was there before, so writing in place cannot cost a good file.
            HRESULT hr = WriteAll(doc->file.Fd(), cfb::Serialize(*doc->root));
            if (FAILED(hr)) {
                doc->file.Close();
                ::unlink(doc->path.c_str());
                return hr;
            }
            SyncFolder(doc->path);
            out = std::move(doc);
            return S_OK;
        }
        return STG_E_FILEALREADYEXISTS;  // something keeps taking the name (a dangling link)
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
}

HRESULT IsStorageFile(const std::filesystem::path& path) {
    int fd = -1;
    struct stat st {};
    if (HRESULT hr = OpenRegularFile(path, O_RDONLY, fd, st); FAILED(hr)) return hr;
    std::uint8_t head[cfb::kSignature.size()] = {};
    ssize_t n;
    do {
        n = ::pread(fd, head, sizeof head, 0);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n < 0) return STG_E_READFAULT;
    return cfb::HasSignature(std::span(head, static_cast<std::size_t>(n))) ? S_OK : S_FALSE;
}

}  // namespace platform::storage_detail
