#pragma once
// Files of the settings store: where the hives live, reading one, and saving
// one so that a crash at any moment leaves either the old or the new file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry_detail {

// QUORELL_USER_HIVE, else $XDG_CONFIG_HOME/CorvalaQuorell/user.reg, else
// ~/.config/CorvalaQuorell/user.reg.
std::string UserHivePath();
// QUORELL_MACHINE_HIVE, else <installation prefix>/share/CorvalaQuorell/machine.reg.
std::string MachineHivePath();
// The installation prefix of the machine hive; empty restores the prefix the
// library was built for.
void SetInstallPrefix(std::string prefix);

// The folder of a path ("." for a bare name) and the name in it.
std::string DirectoryOf(const std::string& path);
std::string BaseName(const std::string& path);
// Writes all of data to fd. Returns 0 or an errno value.
int WriteAll(int fd, std::string_view data);
// Makes the folder and those above it that are missing. Returns 0 or an errno value.
int MakeDirectories(const std::string& dir);

// Larger hive files are refused rather than read into memory.
inline constexpr std::size_t kMaxHiveFileSize = 64u << 20;

// Reads the whole file. Returns 0 or an errno value (ENOENT for a missing file,
// EFBIG beyond kMaxHiveFileSize).
int ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& out);

// Which file a path named when it was last looked at. A save renames a new file
// over the hive, so another process's save changes the inode; an edit in place
// changes the size or the times. The store keeps the file it read open, so its
// inode cannot be reused by a later file while it is compared against.
struct FileStamp {
    bool exists = false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = 0;
    long long mtimeNs = 0;
    long long ctimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of path now. Returns 0 (a missing file: exists == false) or an errno value.
int StampOf(const std::string& path, FileStamp& out);

// A hive file as read: its bytes, its stamp and the descriptor it was read
// through (kept open by the caller, -1 when the file is missing).
struct HiveFile {
    std::vector<std::uint8_t> bytes;
    FileStamp stamp;
    int fd = -1;
    // What the path names when it is not a regular file ("a FIFO", "a folder",
    // ...); the read then fails with EINVAL.
    std::string notRegular;
};
// As ReadWholeFile (a missing file returns ENOENT); without readBytes only
// opens the file and takes its stamp. A symlink is followed; the file is
// opened without blocking, so a FIFO or a device at the path is refused at once.
int ReadHiveFile(const std::string& path, HiveFile& out, bool readBytes = true);

// The exclusive lock that every change of the hive at path is made under: an
// flock on path.lock beside it (the hive itself is replaced by each save, so a
// lock on it would not exclude). One attempt, without waiting: returns the
// lock's descriptor, -EWOULDBLOCK while another holds it, or -errno when the
// lock file cannot be used (a read-only folder, a symlink or a file nobody may
// lock in its place; the change then fails, it is never saved unlocked).
// Release removes the lock file again; ReleaseHiveLock(path, -1) does nothing.
int TryHiveLock(const std::string& path);
void ReleaseHiveLock(const std::string& path, int fd);

// Waiting for the lock is fair through a queue of places beside the hive
// (path.wait-<time>-<pid>-<n>, one file each, locked by its waiter while it
// waits): a waiter tries the lock only when no place ahead of its own belongs
// to a waiter that is alive and moves. So a process that lets go of the lock
// and wants it again at once queues behind the others instead of taking it
// straight back. A waiter shows that it moves by touching its place at least
// every kQueueBeatMs; a place not touched for kQueueStandstillMs (its process
// stopped) is passed over, and the place of a process that ended (its lock is
// free) is removed. So nobody's stop blocks a free lock; the lock alone
// excludes, the queue never decides who saves.
struct QueuePlace {
    int fd = -1;
    std::string name;  // the file's name in the hive's folder; orders the places
};
inline constexpr int kQueueBeatMs = 100;
inline constexpr int kQueueStandstillMs = 500;
// Takes a place at the end of the queue. Returns 0 or an errno value (no place:
// the lock is then tried without one).
int JoinLockQueue(const std::string& path, QueuePlace& place);
void LeaveLockQueue(const std::string& path, QueuePlace& place);
// Shows that the place's waiter still moves.
void TouchQueuePlace(const QueuePlace& place);

// What one waiter has seen of the places of others.
class QueueWatch {
public:
    // Whether a waiter with the place mine (none: not queued yet) may try the
    // lock now: no place ahead of it is alive and moving. nowMs: a steady clock.
    bool MayTry(const std::string& path, const QueuePlace* mine, long long nowMs);
    // The places ahead that the last MayTry saw.
    std::vector<std::string> Ahead() const;

private:
    struct Seen {
        long long mtimeNs = 0;
        long long sinceMs = 0;
    };
    std::vector<std::pair<std::string, Seen>> seen_;
};

// Lets a waiter sleep until a file of the hive's folder is removed: a holder
// let go of the lock (its file removed), a place in the queue was left.
// Without a way to watch the folder it sleeps briefly.
class FolderWatch {
public:
    explicit FolderWatch(const std::string& path);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;
    // Returns when a file of the folder was removed since the last call (their
    // names added to removed; "" when they are not known), or after milliseconds.
    void Wait(int milliseconds, std::vector<std::string>& removed);

private:
    int fd_ = -1;
};

// What a waiter sees of the lock's holders: every holder that lets go removes
// the lock file and every save replaces the hive, so while holders come and go
// this changes; a holder that stopped or hung leaves it as it is.
struct LockSight {
    FileStamp lock;
    FileStamp hive;
    bool operator==(const LockSight&) const = default;
};
LockSight LookAtLock(const std::string& path);

// How long a change waits for the lock while no holder lets go of it (a holder
// stopped or hung) before it fails. While holders do let go, the wait goes on:
// its turn is coming.
inline constexpr int kHiveLockWaitMs = 3000;

// Writes a sibling temporary file, flushes it to disk, renames it over path and
// flushes the directory. A path that is a symlink is saved through to the
// file it names (the link stays; the temporary file goes beside the target). The parent directory is created when missing. The
// file keeps the permissions of the file it replaces (0644 when new). Returns 0
// or the errno value of the step that failed (the temporary file is removed).
// After a successful save, the temporary files that earlier saves of path left
// behind (path.tmp-XXXXXX, no longer locked by a save in progress) are removed.
int WriteFileAtomically(const std::string& path, std::string_view data);

}  // namespace platform::registry_detail
