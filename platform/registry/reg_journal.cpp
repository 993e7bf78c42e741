#include "platform/registry/reg_journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/registry/reg_io.h"

namespace platform::registry_detail {
namespace {

constexpr std::string_view kMagic = "QUORELL JOURNAL 1\n";
constexpr std::string_view kSuffix = ".journal";
constexpr std::uint8_t kSavedMark = 0x80;  // a record kind: changes up to its seq are in the hive

// The start time of a process (clock ticks since boot), which with its pid names it
// for good; 0 when it is not running.
unsigned long long StartTimeOf(long pid) {
    const int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[1024];
    const ssize_t n = read(fd, buf, sizeof buf - 1);  // the process may end meanwhile: then nothing
    close(fd);
    if (n <= 0) return 0;
    const std::string stat(buf, static_cast<std::size_t>(n));
    const std::size_t close = stat.rfind(')');  // the command name may hold anything
    if (close == std::string::npos) return 0;
    std::size_t at = close + 2;
    // Field 22 is the start time; the state is field 3, the first after the name.
    for (int field = 3; field < 22 && at != std::string::npos; ++field) {
        at = stat.find(' ', at);
        if (at != std::string::npos) ++at;
    }
    return at == std::string::npos ? 0 : std::strtoull(stat.c_str() + at, nullptr, 10);
}

// Numbers are stored little-endian, in their own width.
template <class T>
void PutLittleEndian(std::string& out, T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void Put32(std::string& out, std::uint32_t v) { PutLittleEndian(out, v); }

void Put64(std::string& out, std::uint64_t v) { PutLittleEndian(out, v); }

void PutBytes(std::string& out, std::string_view bytes) {
    Put32(out, static_cast<std::uint32_t>(bytes.size()));
    out += bytes;
}

std::string_view AsText(const std::vector<std::uint8_t>& data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}
    bool U64(std::uint64_t& v) { return LittleEndian(v); }
    bool U32(std::uint32_t& v) { return LittleEndian(v); }
    bool U8(std::uint8_t& v) {
        if (in_.empty()) return false;
        v = static_cast<std::uint8_t>(in_[0]);
        in_.remove_prefix(1);
        return true;
    }
    bool Bytes(std::string& out) {
        std::uint32_t n = 0;
        if (!U32(n) || in_.size() < n) return false;
        out.assign(in_.substr(0, n));
        in_.remove_prefix(n);
        return true;
    }
    bool Value(RegValue& v) {
        std::string data;
        if (!U32(v.type) || !Bytes(data)) return false;
        v.data.assign(data.begin(), data.end());
        return true;
    }
    bool Done() const { return in_.empty(); }

private:
    template <class T>
    bool LittleEndian(T& v) {
        if (in_.size() < sizeof(T)) return false;
        v = 0;
        for (std::size_t i = sizeof(T); i-- > 0;) v = (v << 8) | static_cast<std::uint8_t>(in_[i]);
        in_.remove_prefix(sizeof(T));
        return true;
    }

    std::string_view in_;
};

std::uint32_t Checksum(std::string_view bytes) {
    std::uint32_t h = 2166136261u;  // FNV-1a
    for (char c : bytes) h = (h ^ static_cast<std::uint8_t>(c)) * 16777619u;
    return h;
}

std::string Record(std::string_view payload) {
    std::string out;
    Put32(out, static_cast<std::uint32_t>(payload.size()));
    Put32(out, Checksum(payload));
    out += payload;
    return out;
}

void SyncFolder(const std::string& dir) {
    if (const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
}

// Makes this process's journal: written and locked under a name nobody reads, then
// given its own name, which no other journal has.
int OpenJournal(Hive& hive) {
    const std::string dir = DirectoryOf(hive.path);
    // A first change of a new user comes before the first save has made the folder.
    if (const int rc = MakeDirectories(dir); rc != 0) return rc;
    std::string made = dir + "/." + BaseName(hive.path) + ".journal~XXXXXX";
    const int fd = mkostemp(made.data(), O_CLOEXEC | O_APPEND);
    if (fd < 0) return errno;
    flock(fd, LOCK_EX);  // a new file nobody else has: never waits
    const long pid = static_cast<long>(getpid());
    std::string header(kMagic);
    header += "pid " + std::to_string(pid) + " start " + std::to_string(StartTimeOf(pid)) + "\n";
    int rc = WriteAll(fd, header);
    static std::atomic<unsigned> serial{0};
    std::string named;
    while (rc == 0) {
        named = dir + "/." + BaseName(hive.path) + "." + std::to_string(pid) + "." +
                std::to_string(++serial) + std::string(kSuffix);
        if (renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, named.c_str(), RENAME_NOREPLACE) == 0) break;
        if (errno != EEXIST) rc = errno;
    }
    if (rc != 0) {
        unlink(made.c_str());
        close(fd);
        return rc;
    }
    hive.journalFd = fd;
    hive.journalPath = named;
    hive.journalHeader = static_cast<long long>(header.size());
    hive.journalNew = true;
    return 0;
}

// Reads the changes of a journal not yet in the hive; stops at a record cut short.
void ReadJournal(int fd, std::vector<Change>& changes, long& pid, unsigned long long& start) {
    std::string bytes;
    char buf[65536];
    ssize_t n;
    while ((n = pread(fd, buf, sizeof buf, static_cast<off_t>(bytes.size()))) > 0)
        bytes.append(buf, static_cast<std::size_t>(n));
    std::string_view in = bytes;
    if (!in.starts_with(kMagic)) return;
    in.remove_prefix(kMagic.size());
    const std::size_t eol = in.find('\n');
    if (eol == std::string_view::npos) return;
    std::sscanf(std::string(in.substr(0, eol)).c_str(), "pid %ld start %llu", &pid, &start);
    in.remove_prefix(eol + 1);
    std::uint64_t savedThrough = 0;
    while (in.size() >= 8) {
        Reader head(in.substr(0, 8));
        std::uint32_t length = 0, sum = 0;
        head.U32(length);
        head.U32(sum);
        if (in.size() - 8 < length) break;
        const std::string_view payload = in.substr(8, length);
        if (Checksum(payload) != sum) break;
        in.remove_prefix(8 + length);
        if (!payload.empty() && static_cast<std::uint8_t>(payload[0]) == kSavedMark) {
            Reader mark(payload.substr(1));
            std::uint64_t seq = 0;
            if (mark.U64(seq)) savedThrough = std::max(savedThrough, seq);
            continue;
        }
        Change c;
        if (DecodeChange(payload, c)) changes.push_back(std::move(c));
    }
    std::erase_if(changes, [&](const Change& c) { return c.seq <= savedThrough; });
}

// Whether the journal's owner is gone: its lock is free (taken now, and held) and its pid
// names no process of that start.
bool TakeIfOwnerGone(int fd, long pid, unsigned long long start) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
    if (pid > 0 && start != 0 && StartTimeOf(pid) == start) {
        flock(fd, LOCK_UN);  // a file system without locks: the process runs
        return false;
    }
    return true;
}

}  // namespace

std::string EncodeChange(const Change& c) {
    std::string out;
    out += static_cast<char>(c.kind);
    Put64(out, c.seq);
    Put64(out, static_cast<std::uint64_t>(c.madeNs));
    Put64(out, c.existingDepth);
    Put32(out, static_cast<std::uint32_t>(c.path.size()));
    for (const std::string& p : c.path) PutBytes(out, p);
    PutBytes(out, c.name);
    Put32(out, c.value.type);
    PutBytes(out, AsText(c.value.data));
    out += static_cast<char>(c.before ? 1 : 0);
    if (c.before) {
        Put32(out, c.before->type);
        PutBytes(out, AsText(c.before->data));
    }
    PutBytes(out, c.beforeContents);
    return out;
}

bool DecodeChange(std::string_view bytes, Change& c) {
    if (bytes.empty() ||
        static_cast<std::uint8_t>(bytes[0]) > static_cast<std::uint8_t>(Change::Kind::ClearKey))
        return false;
    c = Change();
    c.kind = static_cast<Change::Kind>(bytes[0]);
    Reader in(bytes.substr(1));
    std::uint64_t made = 0, depth = 0;
    std::uint32_t parts = 0;
    std::uint64_t seq = 0;
    if (!in.U64(seq) || !in.U64(made) || !in.U64(depth) || !in.U32(parts)) return false;
    c.seq = seq;
    c.madeNs = static_cast<long long>(made);
    c.existingDepth = static_cast<std::size_t>(depth);
    for (std::uint32_t i = 0; i < parts; ++i) {
        std::string p;
        if (!in.Bytes(p)) return false;
        c.path.push_back(std::move(p));
    }
    std::uint8_t hasBefore = 0;
    if (!in.Bytes(c.name) || !in.Value(c.value) || !in.U8(hasBefore)) return false;
    if (hasBefore != 0) {
        RegValue before;
        if (!in.Value(before)) return false;
        c.before = std::move(before);
    }
    return in.Bytes(c.beforeContents) && in.Done();
}

int JournalAppend(Hive& hive, const Change& change, bool sync) {
    if (hive.journalFd < 0) {
        if (const int rc = OpenJournal(hive); rc != 0) return rc;
    }
    if (const int rc = WriteAll(hive.journalFd, Record(EncodeChange(change))); rc != 0) return rc;
    hive.journalUnsynced = true;
    return sync ? JournalSync(hive) : 0;
}

JournalFlush TakeJournalFlush(Hive& hive) {
    JournalFlush flush;
    if (hive.journalFd < 0 || !hive.journalUnsynced) return flush;
    flush.fd = dup(hive.journalFd);
    if (hive.journalNew) flush.folder = DirectoryOf(hive.journalPath);
    hive.journalUnsynced = false;
    hive.journalNew = false;
    return flush;
}

void Flush(JournalFlush& flush) {
    if (flush.fd < 0) return;
    fdatasync(flush.fd);
    close(flush.fd);
    flush.fd = -1;
    if (!flush.folder.empty()) SyncFolder(flush.folder);
}

int JournalSync(Hive& hive) {
    if (hive.journalFd < 0 || !hive.journalUnsynced) return 0;
    hive.journalUnsynced = false;
    if (fdatasync(hive.journalFd) != 0) return errno;
    if (hive.journalNew) SyncFolder(DirectoryOf(hive.journalPath));
    hive.journalNew = false;
    return 0;
}

void JournalSaved(Hive& hive, unsigned long long seq, bool all) {
    if (hive.journalFd < 0) return;
    if (all) {
        // Kept for the next change, empty: a new journal would have to be flushed into the folder.
        if (ftruncate(hive.journalFd, hive.journalHeader) != 0) JournalRemove(hive);
        return;
    }
    std::string mark(1, static_cast<char>(kSavedMark));
    Put64(mark, seq);
    // Not flushed: a mark lost with the machine only has saved changes made again, as they are.
    (void)WriteAll(hive.journalFd, Record(mark));
}

void JournalRemove(Hive& hive) {
    if (hive.journalFd < 0) return;
    unlink(hive.journalPath.c_str());
    JournalAbandon(hive);  // closes the descriptor, once: a second close may hit another thread's file
}

void JournalAbandon(Hive& hive) {
    if (hive.journalFd >= 0) close(hive.journalFd);
    hive.journalFd = -1;
    hive.journalPath.clear();
}

std::vector<DeadJournal> TakeDeadJournals(const std::string& path, const std::string& own) {
    std::vector<DeadJournal> out;
    const std::string dir = DirectoryOf(path);
    const std::string prefix = "." + BaseName(path) + ".";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return out;
    const int dirFd = dirfd(d);
    while (const dirent* e = readdir(d)) {
        const std::string_view name = e->d_name;
        if (!name.starts_with(prefix) || !name.ends_with(kSuffix)) continue;
        const std::string full = dir + "/" + std::string(name);
        if (full == own) continue;
        const int fd = openat(dirFd, e->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) continue;
        DeadJournal j;
        j.path = full;
        j.fd = fd;
        long pid = 0;
        unsigned long long start = 0;
        ReadJournal(fd, j.changes, pid, start);
        struct stat held {};
        struct stat named {};
        // Taken over only while it still has its name: another process may have taken it first.
        const bool taken = TakeIfOwnerGone(fd, pid, start) && fstat(fd, &held) == 0 &&
                           fstatat(dirFd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                           held.st_ino == named.st_ino && held.st_dev == named.st_dev;
        if (!taken) {
            close(fd);
            continue;
        }
        // Read again now that it is held: what it holds can no longer change.
        j.changes.clear();
        ReadJournal(fd, j.changes, pid, start);
        out.push_back(std::move(j));
    }
    closedir(d);
    return out;
}

void ReleaseDeadJournals(std::vector<DeadJournal>& journals, bool remove) {
    for (DeadJournal& j : journals) {
        if (remove) unlink(j.path.c_str());
        if (j.fd >= 0) close(j.fd);
    }
    if (remove && !journals.empty()) SyncFolder(DirectoryOf(journals.front().path));
    journals.clear();
}

}  // namespace platform::registry_detail
