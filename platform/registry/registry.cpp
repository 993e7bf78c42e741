#include "platform/registry/registry.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <thread>
#include <utility>

#include "platform/log/log.h"
#include "platform/registry/reg_io.h"
#include "platform/registry/reg_journal.h"
#include "platform/registry/reg_store.h"
#include "platform/registry/reg_unicode.h"

namespace platform {
namespace registry_detail {
namespace {

constexpr Logger kLog("registry");

const char* HiveName(const Hive& hive) { return hive.kind == HiveKind::User ? "user" : "machine"; }

std::shared_ptr<KeyNode> NewRoot(Hive& hive) {
    auto root = std::make_shared<KeyNode>();
    root->hive = &hive;
    return root;
}

LSTATUS SaveErrorCode(int err) {
    switch (err) {
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    default: return ERROR_REGISTRY_IO_FAILED;
    }
}

}  // namespace

Store& Store::Get() {
    static Store* store = [] {
        auto* s = new Store();  // deliberately never destroyed
        // A fork never copies the store in the middle of a change (the writer's
        // or another thread's): the child would inherit a held lock, or a
        // locked mutex that no thread of its own lets go of.
        pthread_atfork([] { Get().mutex_.lock(); }, [] { Get().mutex_.unlock(); },
                       [] {
                           Store& c = Get();
                           // Waiters of the parent's threads are not in the child.
                           new (&c.wake_) std::condition_variable();
                           new (&c.idle_) std::condition_variable();
                           new (&c.read_) std::condition_variable();
                           c.writerBusy_ = false;
                           for (Hive* hive : {&c.user_, &c.machine_}) {
                               // The parent's journal and save in progress are not the child's.
                               JournalAbandon(*hive);
                               new (&hive->saveMutex) std::mutex();
                               hive->saving = false;
                               hive->shadow.reset();
                           }
                           c.mutex_.unlock();
                       });
        return s;
    }();
    return *store;
}

Store::Lock::~Lock() {
    if (store_.pending_.empty() && store_.notices_.empty()) return;
    std::vector<std::string> reports;
    reports.swap(store_.pending_);
    std::vector<SaveNotice> notices;
    notices.swap(store_.notices_);
    const std::function<void(const SaveNotice&)> listener = notices.empty() ? nullptr : store_.listener_;
    lock_.unlock();
    for (const std::string& r : reports) kLog.Warning(r);
    if (listener) {
        for (const SaveNotice& n : notices) listener(n);
    }
}

namespace {

long long WallNs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

long long SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

namespace {

// Where a hive of that kind is, from the environment and the installation prefix as they are now.
std::string PathOf(HiveKind kind) { return kind == HiveKind::User ? UserHivePath() : MachineHivePath(); }

// The key at path below root, and how many names of path are keys there.
const KeyNode* Find(const KeyNode& root, const std::vector<std::string>& path, std::size_t& depth) {
    const KeyNode* node = &root;
    depth = 0;
    for (const std::string& p : path) {
        node = node->FindChild(FoldName(p)).get();
        if (node == nullptr) return nullptr;
        ++depth;
    }
    return node;
}

void AppendCounted(std::string& out, std::string_view bytes) {
    out += std::to_string(bytes.size());
    out += ':';
    out += bytes;
}

}  // namespace

std::vector<std::string> PathOf(const KeyNode& node) {
    std::vector<std::string> path;
    for (const KeyNode* n = &node; n->parent != nullptr; n = n->parent) path.push_back(n->name);
    std::reverse(path.begin(), path.end());
    return path;
}

std::string Contents(const KeyNode& node) {
    std::vector<const NamedValue*> values;
    values.reserve(node.values.size());
    for (const NamedValue& v : node.values) values.push_back(&v);
    std::sort(values.begin(), values.end(),
              [](const NamedValue* a, const NamedValue* b) { return a->folded < b->folded; });
    std::string out;
    for (const NamedValue* v : values) {
        out += 'v';
        AppendCounted(out, v->folded);
        out += std::to_string(v->value.type);
        AppendCounted(
            out, std::string_view(reinterpret_cast<const char*>(v->value.data.data()), v->value.data.size()));
    }
    for (const auto& child : node.children) {
        out += 'k';
        AppendCounted(out, child->folded);
        AppendCounted(out, Contents(*child));
    }
    return out;
}

Change Describe(Change::Kind kind, const KeyNode& root, std::vector<std::string> path, std::string name,
                RegValue value) {
    Change c;
    c.kind = kind;
    std::size_t depth = 0;
    const KeyNode* node = Find(root, path, depth);
    c.existingDepth = depth;
    if (node != nullptr && (kind == Change::Kind::SetValue || kind == Change::Kind::DeleteValue)) {
        if (const NamedValue* v = node->FindValue(FoldName(name))) c.before = v->value;
    }
    if (node != nullptr && (kind == Change::Kind::DeleteKey || kind == Change::Kind::ClearKey))
        c.beforeContents = Contents(*node);
    c.path = std::move(path);
    c.name = std::move(name);
    c.value = std::move(value);
    c.madeNs = WallNs();
    return c;
}

namespace {

// Makes mine what theirs is (theirs is used up: it is left with what mine
// held, to be freed without the store's lock), keeping the nodes of keys that
// are in both so that open handles stay on them; keys only in mine are deleted.
void Follow(KeyNode& mine, KeyNode& theirs) {
    mine.SwapValues(theirs);
    std::vector<std::shared_ptr<KeyNode>> children;
    children.reserve(theirs.children.size());
    std::size_t i = 0;
    for (std::shared_ptr<KeyNode>& t : theirs.children) {
        while (i < mine.children.size() && mine.children[i]->folded < t->folded)
            mine.children[i++]->MarkDeleted();
        if (i < mine.children.size() && mine.children[i]->folded == t->folded) {
            std::shared_ptr<KeyNode> m = mine.children[i++];
            m->name = t->name;
            Follow(*m, *t);
            children.push_back(std::move(m));
        } else {
            t->parent = &mine;
            children.push_back(std::move(t));
        }
    }
    while (i < mine.children.size()) mine.children[i++]->MarkDeleted();
    mine.children = std::move(children);
}

// A change made this long after the file was saved is newer than all of it (file
// times may lag the clock by a tick).
constexpr long long kFileTimeSlackNs = 50'000'000;

// Whether root (the file saved at fileNs; 0: unknown) still holds what the
// change replaced when it was made, or the change is newer than all of it.
bool StillHolds(const Change& change, const KeyNode& root, long long fileNs) {
    using Kind = Change::Kind;
    // Made on a tree that had not yet followed the file (the writer reads it for a
    // thread that must stay responsive): a file saved before the change is older.
    if (fileNs > 0 && change.madeNs > fileNs + kFileTimeSlackNs) return true;
    std::size_t depth = 0;
    const KeyNode* node = Find(root, change.path, depth);
    if (depth < change.existingDepth) return false;  // a key it changed was deleted since
    switch (change.kind) {
    case Kind::SetValue:
    case Kind::DeleteValue: {
        const NamedValue* now = node ? node->FindValue(FoldName(change.name)) : nullptr;
        const bool same = now == nullptr || !change.before ? now == nullptr && !change.before
                                                           : now->value == *change.before;
        if (same) return true;
        if (change.kind == Kind::SetValue && now != nullptr && now->value == change.value) return true;
        // Another process saved a value since this change was made: a change of
        // its own saved as it was made is newer; one made earlier and saved late
        // (its time kept with it) is older, and this one wins.
        return change.kind == Kind::SetValue && now != nullptr && now->changedNs > 0 &&
               now->changedNs < change.madeNs;
    }
    case Kind::CreateKey: return true;
    case Kind::DeleteKey:
    case Kind::ClearKey: return node != nullptr && Contents(*node) == change.beforeContents;
    }
    return false;
}

// Makes the change; a value it sets carries changedNs (see NamedValue).
void Apply(const Change& change, KeyNode& root, long long changedNs) {
    using Kind = Change::Kind;
    const bool creates = change.kind == Kind::SetValue || change.kind == Kind::CreateKey;
    KeyNode* node = &root;
    for (const std::string& p : change.path) {
        node = creates ? node->AddChild(p).get() : node->FindChild(FoldName(p)).get();
        if (node == nullptr) return;
    }
    switch (change.kind) {
    case Kind::SetValue: node->SetValue(change.name, change.value, changedNs); break;
    case Kind::DeleteValue: node->RemoveValue(FoldName(change.name)); break;
    case Kind::CreateKey: break;
    case Kind::DeleteKey:
        if (node->parent != nullptr) node->parent->RemoveChild(node);
        break;
    case Kind::ClearKey:
        while (!node->children.empty()) node->RemoveChild(node->children.back().get());
        node->ClearValues();
        break;
    }
}

}  // namespace

// A change by what it changes: its key path and, for a value, the value's name after a '\'.
std::string ChangeName(const Change& c) {
    std::string what;
    for (const std::string& p : c.path) what += (what.empty() ? "" : "\\") + p;
    if (c.kind == Change::Kind::SetValue || c.kind == Change::Kind::DeleteValue) what += "\\" + c.name;
    return what;
}

namespace {

void CloseFile(Hive& hive) {
    if (hive.fileFd >= 0) close(hive.fileFd);
    hive.fileFd = -1;
}

}  // namespace

namespace {

// Marks the value a change set with the change's time.
void StampValue(KeyNode& root, const Change& change) {
    if (change.kind != Change::Kind::SetValue) return;
    std::size_t depth = 0;
    KeyNode* node = const_cast<KeyNode*>(Find(root, change.path, depth));
    if (node == nullptr) return;
    const NamedValue* v = node->FindValue(FoldName(change.name));
    if (v != nullptr && v->value == change.value) node->SetValue(change.name, change.value, change.madeNs);
}

}  // namespace

bool Store::FileMoved(const Hive& hive) const {
    FileStamp now;
    // A file that cannot even be looked at now is left as last read.
    return StampOf(hive.path, now) == 0 && !(now == hive.stamp);
}

LSTATUS Store::Ensure(Hive& hive, bool forChange) {
    switch (hive.state) {
    case Hive::State::Unloaded: return Load(hive);
    case Hive::State::Broken:
    case Hive::State::Ready: break;
    }
    const LSTATUS current = hive.state == Hive::State::Ready ? ERROR_SUCCESS : hive.error;
    // While this process's save is written the tree is ahead of the file.
    if (hive.saving || (!hive.reread && !FileMoved(hive))) return current;
    if (t_background) {
        // A thread that must stay responsive never reads the file: the writer does.
        if (!hive.refreshAsked) {
            hive.refreshAsked = true;
            writeAsked_ = true;
            if (writerPid_ != getpid()) StartWriter();
            wake_.notify_one();
        }
        if (forChange) return current;
        Lock* const lock = holder_;
        read_.wait_for(lock->lock_, std::chrono::milliseconds(kWriterReadWaitMs),
                       [&] { return !hive.refreshAsked; });
        holder_ = lock;
        return hive.state == Hive::State::Ready ? ERROR_SUCCESS : hive.error;
    }
    return ReRead(hive);
}

LSTATUS Store::Load(Hive& hive) {
    if (hive.path.empty()) hive.path = PathOf(hive.kind);
    hive.unsaved.clear();
    hive.lastSave = ERROR_SUCCESS;
    return ReRead(hive);
}

namespace {

// Parses a file read into a new tree; problem says why it cannot be used.
std::shared_ptr<KeyNode> ParseFile(Hive& hive, HiveFile& file, int err, std::string& problem, LSTATUS& code) {
    auto fresh = NewRoot(hive);
    if (err == ENOENT) {
        // no file (yet, or any more): an empty hive
    } else if (!file.notRegular.empty()) {
        code = ERROR_REGISTRY_IO_FAILED;
        problem = "it is " + file.notRegular + ", not a regular file";
    } else if (err != 0) {
        code = ERROR_REGISTRY_IO_FAILED;
        problem = std::string("it cannot be read: ") + std::strerror(err);
    } else if (!file.bytes.empty()) {
        ParseError pe;
        if (!ParseHiveText(file.bytes, hive.kind, *fresh, pe)) {
            code = ERROR_REGISTRY_CORRUPT;
            problem = (pe.line > 0 ? "line " + std::to_string(pe.line) + ": " : std::string()) + pe.message;
        }
    }
    file.bytes = {};
    return fresh;
}

}  // namespace

namespace {

// A deep copy of a tree (no handles point into it).
std::shared_ptr<KeyNode> Copy(const KeyNode& from, KeyNode* parent, Hive* hive) {
    auto node = std::make_shared<KeyNode>();
    node->name = from.name;
    node->folded = from.folded;
    node->parent = parent;
    node->hive = hive;
    node->values = from.values;
    node->valueIndex = from.valueIndex;
    node->children.reserve(from.children.size());
    for (const auto& child : from.children) node->children.push_back(Copy(*child, node.get(), hive));
    return node;
}

}  // namespace

LSTATUS Store::ReRead(Hive& hive) {
    const std::string path = hive.path;
    const unsigned generation = hive.generation;
    const bool first = hive.state == Hive::State::Unloaded;
    hive.reread = false;
    Lock* const lock = holder_;
    std::vector<std::shared_ptr<KeyNode>> spent = std::exchange(hive.spent, {});
    lock->Release();
    spent.clear();  // trees the store let go of, freed without its lock
    HiveFile file;
    const int err = ReadHiveFile(path, file);
    std::string problem;
    LSTATUS code = ERROR_SUCCESS;
    std::shared_ptr<KeyNode> fresh = ParseFile(hive, file, err, problem, code);
    // A process that loads the hive takes over the journals of those gone.
    std::vector<DeadJournal> dead;
    if (first && problem.empty()) dead = TakeDeadJournals(path, std::string());
    lock->Retake();
    FileStamp now;
    // A newer file than the one read replaced it meanwhile: the next access reads that one.
    const bool movedOn = !first && StampOf(path, now) == 0 && !(now == file.stamp);
    // Or another thread took this file in, or the hive was forgotten meanwhile.
    const bool stale = generation != hive.generation || hive.path != path || hive.saving ||
                       first != (hive.state == Hive::State::Unloaded) ||
                       (!first && file.stamp == hive.stamp && !hive.reread);
    if (movedOn || stale) {
        if (file.fd >= 0) close(file.fd);
        hive.spent.push_back(std::move(fresh));
        ReleaseDeadJournals(dead, false);
        if (hive.state == Hive::State::Unloaded) return Ensure(hive);  // forgotten: loaded anew
        return hive.state == Hive::State::Ready ? ERROR_SUCCESS : hive.error;
    }
    if (!problem.empty()) hive.error = code;
    const LSTATUS rc = TakeIn(hive, std::move(fresh), file, problem);
    if (rc == ERROR_SUCCESS && !dead.empty()) {
        Adopt(hive, dead);
        SaveInBackground(hive);
    }
    ReleaseDeadJournals(dead, false);
    return rc;
}

LSTATUS Store::ReadForSave(Hive& hive) {
    if (hive.state != Hive::State::Ready) return hive.error;
    FileStamp now;
    const bool looked = StampOf(hive.path, now) == 0;
    if (looked && !hive.reread && now == hive.stamp && hive.shadow && hive.shadowStamp == now)
        return ERROR_SUCCESS;
    const std::string path = hive.path;
    const unsigned generation = hive.generation;
    Lock* const lock = holder_;
    std::vector<std::shared_ptr<KeyNode>> spent = std::exchange(hive.spent, {});
    spent.push_back(std::move(hive.shadow));
    lock->Release();
    spent.clear();
    HiveFile file;
    const int err = ReadHiveFile(path, file);
    std::string problem;
    LSTATUS code = ERROR_SUCCESS;
    std::shared_ptr<KeyNode> fresh = ParseFile(hive, file, err, problem, code);
    // The file as it stands, for the save: the tree taken in is the store's.
    std::shared_ptr<KeyNode> shadow = problem.empty() ? Copy(*fresh, nullptr, &hive) : nullptr;
    lock->Retake();
    if (generation != hive.generation || hive.state != Hive::State::Ready) {
        if (file.fd >= 0) close(file.fd);
        hive.spent.push_back(std::move(fresh));
        hive.spent.push_back(std::move(shadow));
        return hive.state == Hive::State::Ready ? ERROR_SUCCESS : hive.error;
    }
    hive.spent.push_back(std::move(hive.shadow));
    if (!problem.empty()) {
        hive.error = code;
        return TakeIn(hive, std::move(fresh), file, problem);
    }
    const FileStamp read = file.stamp;
    if (hive.reread || !(read == hive.stamp)) {
        hive.reread = false;
        (void)TakeIn(hive, std::move(fresh), file, problem);
    } else {
        if (file.fd >= 0) close(file.fd);
        hive.spent.push_back(std::move(fresh));
    }
    hive.shadow = std::move(shadow);
    hive.shadowStamp = read;
    return ERROR_SUCCESS;
}

LSTATUS Store::TakeIn(Hive& hive, std::shared_ptr<KeyNode> fresh, HiveFile& file,
                      const std::string& problem) {
    const bool wasBroken = hive.state == Hive::State::Broken;
    if (!problem.empty()) {
        if (file.fd >= 0) close(file.fd);
        hive.spent.push_back(std::move(fresh));
        if (!hive.root) Forget(hive);
        // The tree and the unsaved changes stay: they are saved once the file can be used
        // again, which it is read for whenever it changes.
        CloseFile(hive);
        hive.stamp = file.stamp;
        hive.state = Hive::State::Broken;
        hive.message = problem;
        Report(std::string("the ") + HiveName(hive) + " hive \"" + hive.path + "\" is not used: " + problem +
               ". The file is left as it is; settings kept in it are unavailable until it is repaired.");
        return hive.error;
    }
    // Unsaved changes go on top only where the file still holds what they
    // replaced, or an older change: what another process saved since is newer
    // and stays. They are made on the tree read, so that the keys they create
    // are in it and the handles open on them stay valid.
    std::vector<Change> kept;
    SaveNotice dropped;
    dropped.kind = SaveNotice::Kind::Dropped;
    dropped.root = hive.kind == HiveKind::User ? RootKey::CurrentUser : RootKey::LocalMachine;
    for (Change& c : hive.unsaved) {
        if (!StillHolds(c, *fresh, file.stamp.mtimeNs)) {
            std::string what = ChangeName(c);
            Report(std::string("the ") + HiveName(hive) + " hive: an unsaved change of " + what +
                   " is dropped: another process saved a newer change of it since.");
            if (std::find(dropped.what.begin(), dropped.what.end(), what) == dropped.what.end())
                dropped.what.push_back(std::move(what));
            continue;
        }
        Apply(c, *fresh, c.madeNs);
        kept.push_back(std::move(c));
    }
    hive.unsaved = std::move(kept);
    if (hive.unsaved.empty()) {
        hive.unsavedSinceMs = 0;
        JournalRemove(hive);
    }
    if (!dropped.what.empty()) Notify(std::move(dropped));
    if (hive.root) {
        Follow(*hive.root, *fresh);
        hive.spent.push_back(std::move(fresh));
    } else {
        hive.root = std::move(fresh);
    }
    CloseFile(hive);
    hive.fileFd = file.fd;
    hive.stamp = file.stamp;
    hive.error = ERROR_SUCCESS;
    hive.message.clear();
    hive.state = Hive::State::Ready;
    if (wasBroken && !hive.unsaved.empty()) SaveInBackground(hive);  // usable again: saved now
    return ERROR_SUCCESS;
}

void Store::Adopt(Hive& hive, std::vector<DeadJournal>& journals) {
    bool safe = true;
    for (DeadJournal& j : journals) {
        for (Change& c : j.changes) {
            if (!StillHolds(c, *hive.root, 0)) {
                Report(std::string("the ") + HiveName(hive) + " hive: a change of " + ChangeName(c) +
                       " left by a process that ended is dropped: a newer change of it was saved since.");
                continue;
            }
            Apply(c, *hive.root, c.madeNs);
            safe = Keep(hive, std::move(c)) == ERROR_SUCCESS && safe;
        }
    }
    // Removed once their changes are in this process's journal.
    ReleaseDeadJournals(journals, safe);
}

LSTATUS Store::Keep(Hive& hive, Change change) {
    change.seq = hive.nextSeq++;
    // A thread that must stay responsive leaves flushing it to disk to the writer.
    const int err = JournalAppend(hive, change, !t_background);
    hive.unsaved.push_back(std::move(change));
    if (hive.unsavedSinceMs == 0) hive.unsavedSinceMs = SteadyMs();
    if (err == 0) return ERROR_SUCCESS;
    Report(std::string("the ") + HiveName(hive) +
           " hive: a change could not be written to its journal beside \"" + hive.path +
           "\": " + std::strerror(err) + ". It is kept in memory until it is saved.");
    return SaveErrorCode(err);
}

void Store::Forget(Hive& hive) {
    ++hive.generation;
    if (hive.root) hive.root->MarkDeleted();
    hive.root.reset();
    hive.unsaved.clear();
    hive.unsavedSinceMs = 0;
    JournalRemove(hive);
    CloseFile(hive);
    hive.stamp = FileStamp();
}

// How long a change on this thread waits for a stalled lock (see Registry::SetThreadLockWait).
thread_local int t_lockWaitMs = kHiveLockWaitMs;
// Whether this thread's changes are saved by the writer thread (Registry::SetThreadSavesInBackground).
thread_local bool t_background = false;

namespace {

std::string Seconds(long long ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
}

// A change's wait for the file's lock, done without the store's lock: the
// waiter sleeps until the hive's folder changes (a holder let go, a save was
// renamed in, a place in the queue was left) or its next look is due.
class LockWait {
public:
    LockWait(std::string path, int waitMs) : path_(std::move(path)), waitMs_(waitMs), watch_(path_) {
        startMs_ = sightAtMs_ = SteadyMs();
        const std::size_t slash = path_.rfind('/');
        lockName_ = (slash == std::string::npos ? path_ : path_.substr(slash + 1)) + ".lock";
    }
    ~LockWait() { LeaveLockQueue(path_, place_); }
    LockWait(const LockWait&) = delete;
    LockWait& operator=(const LockWait&) = delete;

    // One attempt: the lock's descriptor, -EWOULDBLOCK while it is held (in
    // this process: saveMutex), or -errno when it cannot be used. The save
    // mutex is held with a lock returned.
    int Try(std::mutex& saveMutex) {
        const long long nowMs = SteadyMs();
        // Looked at again when the lock or the last place ahead is let go, else now and then
        // (a waiter ahead may have stopped).
        if (!look_ && nowMs - lookedMs_ < kLookAgainMs) return -EWOULDBLOCK;
        look_ = false;
        lookedMs_ = nowMs;
        const bool mayTry = noQueue_ || queue_.MayTry(path_, place_.fd >= 0 ? &place_ : nullptr, nowMs);
        ahead_ = noQueue_ ? std::vector<std::string>() : queue_.Ahead();
        if (!mayTry || !saveMutex.try_lock()) return -EWOULDBLOCK;
        const int fd = TryHiveLock(path_);
        if (fd < 0) saveMutex.unlock();
        return fd;
    }
    // Whether the wait is over: no holder let go for the thread's wait.
    bool GaveUp(std::string& problem) {
        const long long nowMs = SteadyMs();
        if (place_.fd < 0 && !noQueue_) {
            noQueue_ = JoinLockQueue(path_, place_) != 0;
            touchedMs_ = nowMs;
            look_ = true;  // its place may be the first
        } else if (place_.fd >= 0 && nowMs - touchedMs_ >= kQueueBeatMs / 2) {
            TouchQueuePlace(place_);
            touchedMs_ = nowMs;
        }
        // A holder that lets go lets the wait go on: its turn is coming. Only a
        // holder that stands still for the wait ends it.
        const LockSight seen = LookAtLock(path_);
        if (!looked_ || !(seen == sight_)) {
            sightAtMs_ = nowMs;
            sight_ = seen;
            looked_ = true;
        }
        if (nowMs - sightAtMs_ < waitMs_) return false;
        problem = "another process has held its lock \"" + path_ + ".lock\" for " +
                  Seconds(nowMs - sightAtMs_) + " without letting go";
        if (sightAtMs_ - startMs_ >= 100) problem += " (the change waited " + Seconds(nowMs - startMs_) + ")";
        return true;
    }
    void Sleep() {
        // Woken by a removal in the folder; otherwise its place is touched and the others looked at again.
        const long long leftMs = sightAtMs_ + waitMs_ - SteadyMs();
        std::vector<std::string> removed;
        watch_.Wait(static_cast<int>(std::clamp(leftMs, 1LL, static_cast<long long>(kQueueBeatMs / 2))),
                    removed);
        for (const std::string& name : removed) {
            const auto it = std::find(ahead_.begin(), ahead_.end(), name);
            if (it != ahead_.end()) {
                ahead_.erase(it);
                look_ = look_ || ahead_.empty();
            } else {
                look_ = look_ || name.empty() || (ahead_.empty() && name == lockName_);
            }
        }
    }

private:
    std::string path_;
    int waitMs_;
    FolderWatch watch_;
    QueuePlace place_;
    bool noQueue_ = false;  // no place can be taken: the lock is tried without one
    QueueWatch queue_;
    long long startMs_ = 0;
    long long sightAtMs_ = 0;  // when the holders were last seen to move
    long long touchedMs_ = 0;
    LockSight sight_;
    bool looked_ = false;
    std::string lockName_;            // the lock file's name in the folder
    std::vector<std::string> ahead_;  // the places ahead at the last look
    bool look_ = true;                // something the wait waits for went
    long long lookedMs_ = 0;
    static constexpr long long kLookAgainMs = 200;
};

}  // namespace

Store::Edit::Edit(Lock& lock, Hive& hive) : store_(lock.store_), lock_(lock), hive_(hive) {
    status_ = store_.Ensure(hive);
    if (status_ != ERROR_SUCCESS) return;
    std::optional<LockWait> wait;
    for (;;) {
        const std::string path = hive.path;
        const unsigned generation = hive.generation;
        if (!wait) wait.emplace(path, std::min(t_lockWaitMs, kHiveLockWaitMs));
        // The process's reads and changes in memory go on meanwhile.
        lock.Release();
        const int fd = wait->Try(hive.saveMutex);
        const bool gaveUp = fd == -EWOULDBLOCK && wait->GaveUp(lockProblem_);
        if (fd == -EWOULDBLOCK && !gaveUp) wait->Sleep();
        lock.Retake();
        if (fd >= 0) {
            lockFd_ = fd;
            lockedPath_ = path;
            break;
        }
        if (fd != -EWOULDBLOCK) {
            lockError_ = SaveErrorCode(-fd);
            lockProblem_ = "its lock file \"" + path + ".lock\" cannot be used (" + std::strerror(-fd) + ")";
            break;
        }
        if (gaveUp) {
            lockError_ = ERROR_LOCK_VIOLATION;
            break;
        }
        // The writer, waiting its turn, still reads for the threads that leave it to it.
        if (!t_background) store_.ReadAsked(hive);
        // Reloaded or unusable meanwhile: the wait starts again on what the hive is now.
        if (hive.generation != generation || hive.path != path) wait.reset();
        if (hive.state != Hive::State::Ready) {
            status_ = store_.Ensure(hive);
            if (status_ != ERROR_SUCCESS) return;
        }
    }
    // What another process saved before the lock was ours, read also on a thread
    // that otherwise leaves reading to the writer: nothing is saved over a file not read.
    if (status_ == ERROR_SUCCESS && lockFd_ >= 0) status_ = store_.ReadForSave(hive);
}

Store::Edit::~Edit() {
    if (lockFd_ < 0) return;
    ReleaseHiveLock(lockedPath_, lockFd_);
    hive_.saveMutex.unlock();
}

LSTATUS Store::Edit::Commit(std::optional<Change> change) {
    Hive& hive = hive_;
    if (status_ != ERROR_SUCCESS) return status_;
    if (hive.state != Hive::State::Ready) return hive.error;
    if (lockError_ != ERROR_SUCCESS) {
        // Never saved without the lock: another process's save could be lost.
        if (change) {
            // Saved later than made, if at all: the value carries the change's time.
            StampValue(*hive.root, *change);
            (void)store_.Keep(hive, std::move(*change));
        }
        if (hive.unsaved.empty()) return ERROR_SUCCESS;
        if (hive.lastSave == ERROR_SUCCESS) {
            store_.Report(std::string("the ") + HiveName(hive) + " hive \"" + hive.path +
                          "\" could not be saved: " + lockProblem_ +
                          ". Changes are kept for this run only until a save succeeds.");
        }
        hive.lastSave = lockError_;
        return lockError_;
    }
    const std::string path = hive.path;
    const unsigned generation = hive.generation;
    lock_.Release();
    std::vector<DeadJournal> dead = TakeDeadJournals(path, hive.journalPath);
    lock_.Retake();
    if (hive.generation != generation || hive.state != Hive::State::Ready) {
        ReleaseDeadJournals(dead, false);
        return hive.state == Hive::State::Ready ? ERROR_SUCCESS : hive.error;
    }
    if (!dead.empty()) store_.Adopt(hive, dead);
    unsigned long long mineSeq = 0;
    if (change) {
        change->seq = mineSeq = hive.nextSeq++;
        hive.unsaved.push_back(std::move(*change));
        if (hive.unsavedSinceMs == 0) hive.unsavedSinceMs = SteadyMs();
    }
    if (hive.unsaved.empty()) return ERROR_SUCCESS;
    const std::vector<Change> pending = hive.unsaved;
    const std::size_t written = pending.size();
    const unsigned long long lastSeq = pending.back().seq;
    // The file as it stands (read for the save), changed and formatted without the
    // store's lock; without it (it could not be copied) the tree is formatted here.
    std::shared_ptr<KeyNode> base;
    if (hive.shadow && hive.shadowStamp == hive.stamp) base = std::move(hive.shadow);
    hive.shadow.reset();
    std::string text;
    if (!base) text = FormatHiveText(*hive.root, hive.kind);
    hive.saving = true;
    std::vector<std::shared_ptr<KeyNode>> spent = std::exchange(hive.spent, {});
    lock_.Release();
    spent.clear();
    if (base) {
        // As in the tree: only a change saved as it is made carries no time of its own.
        for (const Change& c : pending) Apply(c, *base, c.seq == mineSeq ? 0 : c.madeNs);
        text = FormatHiveText(*base, hive.kind);
    }
    // Written with the store's lock let go, so that other threads' reads and
    // changes in memory (the GUI thread's) never wait for the disk; the file's
    // lock keeps other processes out meanwhile. Only the changes in the text
    // written count as saved.
    const int err = WriteFileAtomically(path, text);
    HiveFile file;
    const bool stamped = err == 0 && ReadHiveFile(path, file, false) == 0;
    lock_.Retake();
    hive.saving = false;
    if (hive.generation != generation || hive.state != Hive::State::Ready) {
        // Forgotten meanwhile (Reload): nothing of the save is kept here.
        if (file.fd >= 0) close(file.fd);
        return err == 0 ? ERROR_SUCCESS : SaveErrorCode(err);
    }
    const LSTATUS rc = err == 0 ? ERROR_SUCCESS : SaveErrorCode(err);
    const bool firstFailure = hive.lastSave == ERROR_SUCCESS;
    hive.lastSave = rc;
    if (rc != ERROR_SUCCESS) {
        for (const Change& c : hive.unsaved) {
            if (c.seq == lastSeq) StampValue(*hive.root, c);
            // This call's change stays unsaved: it now has to survive the process.
            if (mineSeq != 0 && c.seq == mineSeq) (void)JournalAppend(hive, c, true);
        }
        if (firstFailure) {
            store_.Report(std::string("the ") + HiveName(hive) + " hive \"" + hive.path +
                          "\" could not be saved: " + std::strerror(err) +
                          ". Changes are kept for this run only until a save succeeds.");
        }
        lockProblem_ = std::strerror(err);
        return rc;
    }
    hive.unsaved.erase(hive.unsaved.begin(), hive.unsaved.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                        written, hive.unsaved.size())));
    if (hive.unsaved.empty()) hive.unsavedSinceMs = 0;
    JournalSaved(hive, lastSeq, hive.unsaved.empty());
    hive.toldUnsaved = false;
    // The file just written is the one the tree stands for (with the changes
    // made since, still unsaved); no other save can have come between while
    // the lock is held.
    if (stamped) {
        CloseFile(hive);
        hive.fileFd = file.fd;
        hive.stamp = file.stamp;
        hive.shadow = std::move(base);
        hive.shadowStamp = file.stamp;
    } else if (file.fd >= 0) {
        close(file.fd);
    }
    return rc;
}

LSTATUS Store::Defer(Hive& hive, Change change) {
    StampValue(*hive.root, change);
    const LSTATUS rc = Keep(hive, std::move(change));
    SaveInBackground(hive);
    return rc;
}

void Store::SaveInBackground(Hive& hive) {
    if (hive.unsaved.empty()) return;
    hive.background = true;
    hive.retryAtMs = 0;
    writeAsked_ = true;
    if (writerPid_ != getpid()) StartWriter();
    wake_.notify_one();
}

void Store::StartWriter() {
    writerPid_ = getpid();
    writerBusy_ = false;
    std::thread([this] { RunWriter(); }).detach();  // ends once it has nothing left to save
}

void Store::TellUnsaved(Hive& hive, LSTATUS code, std::string reason, bool fileUnusable) {
    hive.toldUnsaved = true;
    SaveNotice notice;
    notice.kind = SaveNotice::Kind::Unsaved;
    notice.root = hive.kind == HiveKind::User ? RootKey::CurrentUser : RootKey::LocalMachine;
    for (const Change& c : hive.unsaved) {
        std::string what = ChangeName(c);
        if (std::find(notice.what.begin(), notice.what.end(), what) == notice.what.end())
            notice.what.push_back(std::move(what));
    }
    notice.code = code;
    notice.reason = std::move(reason);
    notice.fileUnusable = fileUnusable;
    Notify(std::move(notice));
}

void Store::ReadAsked(Hive& hive) {
    if (!hive.refreshAsked) return;
    (void)Ensure(hive);  // read here, for the threads that leave it to the writer
    hive.refreshAsked = false;
    read_.notify_all();
}

void Store::WriteFor(Lock& lock, Hive& hive, long long nowMs, long long& nextMs) {
    const auto due = [&](long long atMs) { nextMs = nextMs < 0 ? atMs : std::min(nextMs, atMs); };
    ReadAsked(hive);
    if (JournalFlush flush = TakeJournalFlush(hive); flush.fd >= 0) {
        // The changes written to the journal on the GUI thread reach the disk here.
        lock.Release();
        Flush(flush);
        lock.Retake();
    }
    if (!hive.background) return;
    if (hive.state == Hive::State::Broken && hive.root && !hive.unsaved.empty()) {
        // Kept until the file can be used again; it is looked at for that now and then.
        (void)Ensure(hive);
        if (hive.state == Hive::State::Broken) {
            if (!hive.toldUnsaved)
                TellUnsaved(hive, hive.error, "\"" + hive.path + "\" cannot be used: " + hive.message, true);
            due(nowMs + kBackgroundRetryMs);
            return;
        }
    }
    if (hive.state != Hive::State::Ready || hive.unsaved.empty()) {
        hive.background = false;
        return;
    }
    if (nowMs < hive.retryAtMs) {
        due(hive.retryAtMs);
        return;
    }
    writerBusy_ = true;
    LSTATUS rc;
    std::string problem;
    {
        Edit edit(lock, hive);
        rc = edit.Status() != ERROR_SUCCESS ? edit.Status() : edit.Commit(std::nullopt);
        problem = edit.Problem();
    }
    writerBusy_ = false;
    if (rc == ERROR_SUCCESS || hive.unsaved.empty() ||
        (hive.state != Hive::State::Ready && !(hive.state == Hive::State::Broken && hive.root))) {
        hive.background = !hive.unsaved.empty() && hive.state != Hive::State::Unloaded;
        if (hive.background) due(0);  // changed again meanwhile
        return;
    }
    if (hive.state == Hive::State::Broken) {
        due(0);  // told above on the next round
        return;
    }
    const long long afterMs = SteadyMs();
    hive.retryAtMs = afterMs + kBackgroundRetryMs;
    due(hive.retryAtMs);
    // A held file frees itself: told only once the wait is past what a user accepts.
    const bool tell = rc != ERROR_LOCK_VIOLATION ||
                      (hive.unsavedSinceMs > 0 && afterMs - hive.unsavedSinceMs >= kBackgroundSaveBoundMs);
    if (tell && !hive.toldUnsaved) TellUnsaved(hive, rc, problem);
}

void Store::RunWriter() {
    // The writer waits its turn as any process does: for as long as holders let go.
    t_lockWaitMs = kHiveLockWaitMs;
    t_background = false;
    for (;;) {
        Lock lock(*this);
        const long long nowMs = SteadyMs();
        long long nextMs = -1;  // when a hive is due again; -1: nothing to do
        for (Hive* hive : {&user_, &machine_}) WriteFor(lock, *hive, nowMs, nextMs);
        idle_.notify_all();
        // Reports and notices go out as the lock is let go, not after the wait.
        if (nextMs == 0 || !pending_.empty() || !notices_.empty()) continue;
        if (user_.refreshAsked || machine_.refreshAsked) continue;
        writeAsked_ = false;
        if (nextMs < 0) {
            // Nothing left: the thread ends (a later change starts another), so
            // that no thread of the store outlives the work it was given.
            writerPid_ = 0;
            return;
        } else {
            wake_.wait_for(lock.lock_, std::chrono::milliseconds(std::max(1LL, nextMs - SteadyMs())),
                           [this] { return writeAsked_; });
            holder_ = &lock;
        }
    }
}

bool Store::WaitForWriter(Lock& lock, std::chrono::steady_clock::time_point deadline) {
    const auto done = [this] { return !writerBusy_ && !user_.background && !machine_.background; };
    const bool idle = idle_.wait_until(lock.lock_, deadline, done);
    holder_ = &lock;
    return idle;
}

void Store::Reload() {
    for (Hive* hive : {&user_, &machine_}) {
        Forget(*hive);
        hive->background = false;
        hive->toldUnsaved = false;
        hive->state = Hive::State::Unloaded;
        hive->error = ERROR_SUCCESS;
        hive->message.clear();
        hive->lastSave = ERROR_SUCCESS;
        hive->path = PathOf(hive->kind);
    }
}

void Store::PrefixChanged() {
    for (Hive* hive : {&user_, &machine_})
        if (hive->state == Hive::State::Unloaded) hive->path.clear();
}

}  // namespace registry_detail

using registry_detail::Store;

Registry& Registry::Instance() {
    static Registry* registry = new Registry();  // deliberately never destroyed, as the store
    return *registry;
}

void Registry::SetInstallPrefix(const std::string& prefix) {
    registry_detail::SetInstallPrefix(prefix);
    Store& s = Store::Get();
    Store::Lock lock(s);
    s.PrefixChanged();
}

void Registry::SetInstallationMode(bool enabled) {
    Store& s = Store::Get();
    Store::Lock lock(s);
    s.SetInstallation(enabled);
}

bool Registry::InstallationMode() const {
    Store& s = Store::Get();
    Store::Lock lock(s);
    return s.Installation();
}

HiveStatus Registry::Status(RootKey root) const {
    Store& s = Store::Get();
    Store::Lock lock(s);
    registry_detail::Hive& hive = s.HiveOf(root);
    HiveStatus status;
    status.code = s.Ensure(hive);
    status.path = hive.path;
    status.message = hive.message;
    status.writable = status.code == ERROR_SUCCESS && s.Writable(hive);
    status.lastSave = hive.lastSave;
    return status;
}

LSTATUS Registry::Flush(RootKey root) {
    Store& s = Store::Get();
    Store::Lock lock(s);
    registry_detail::Hive& hive = s.HiveOf(root);
    if (const LSTATUS rc = s.Ensure(hive); rc != ERROR_SUCCESS) return rc;
    if (hive.unsaved.empty()) return ERROR_SUCCESS;
    Store::Edit edit(lock, hive);
    return edit.Commit(std::nullopt);
}

std::vector<std::string> Registry::Unsaved(RootKey root) const {
    Store& s = Store::Get();
    Store::Lock lock(s);
    std::vector<std::string> out;
    for (const registry_detail::Change& c : s.HiveOf(root).unsaved) {
        std::string what = registry_detail::ChangeName(c);
        if (std::find(out.begin(), out.end(), what) == out.end()) out.push_back(std::move(what));
    }
    return out;
}

int Registry::SetThreadLockWait(int milliseconds) {
    const int before = registry_detail::t_lockWaitMs;
    registry_detail::t_lockWaitMs = std::clamp(milliseconds, 0, registry_detail::kHiveLockWaitMs);
    return before;
}

bool Registry::SetThreadSavesInBackground(bool on) {
    return std::exchange(registry_detail::t_background, on);
}

void Registry::SetSaveListener(std::function<void(const SaveNotice&)> listener) {
    Store& s = Store::Get();
    Store::Lock lock(s);
    s.SetListener(std::move(listener));
}

void Registry::SaveInBackground(RootKey root) {
    Store& s = Store::Get();
    Store::Lock lock(s);
    s.SaveInBackground(s.HiveOf(root));
}

void Registry::DiscardUnsaved(RootKey root) {
    Store& s = Store::Get();
    Store::Lock lock(s);
    registry_detail::Hive& hive = s.HiveOf(root);
    hive.unsaved.clear();
    hive.unsavedSinceMs = 0;
    hive.background = false;
    registry_detail::JournalRemove(hive);  // not kept, as the user was told
    hive.reread = true;                    // the tree goes back to the file
}

bool Registry::WaitForBackgroundSaves(int milliseconds) {
    Store& s = Store::Get();
    Store::Lock lock(s);
    return s.WaitForWriter(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds));
}

void Registry::Reload() {
    Store& s = Store::Get();
    Store::Lock lock(s);
    s.Reload();
}

}  // namespace platform
