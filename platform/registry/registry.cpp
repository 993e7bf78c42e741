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
                           c.writerBusy_ = false;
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

// Makes mine what theirs is (theirs is used up), keeping the nodes of keys
// that are in both so that open handles stay on them; keys only in mine are
// deleted.
void Follow(KeyNode& mine, KeyNode& theirs) {
    mine.TakeValuesFrom(theirs);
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
    theirs.children.clear();
}

// Whether root still holds what the change replaced when it was made.
bool StillHolds(const Change& change, const KeyNode& root) {
    using Kind = Change::Kind;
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

void Apply(const Change& change, KeyNode& root) {
    using Kind = Change::Kind;
    const bool creates = change.kind == Kind::SetValue || change.kind == Kind::CreateKey;
    KeyNode* node = &root;
    for (const std::string& p : change.path) {
        node = creates ? node->AddChild(p).get() : node->FindChild(FoldName(p)).get();
        if (node == nullptr) return;
    }
    switch (change.kind) {
    case Kind::SetValue: node->SetValue(change.name, change.value, change.madeNs); break;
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

LSTATUS Store::Ensure(Hive& hive) {
    switch (hive.state) {
    case Hive::State::Ready: return Refresh(hive);
    case Hive::State::Broken: return hive.error;
    case Hive::State::Unloaded: return Load(hive);
    }
    return hive.error;
}

LSTATUS Store::Load(Hive& hive) {
    hive.path = hive.kind == HiveKind::User ? UserHivePath() : MachineHivePath();
    hive.unsaved.clear();
    hive.lastSave = ERROR_SUCCESS;
    HiveFile file;
    const int err = ReadHiveFile(hive.path, file);
    return TakeIn(hive, file, err);
}

LSTATUS Store::Refresh(Hive& hive) {
    FileStamp now;
    // A file that cannot even be looked at now is left as last read.
    if (hive.saving) return ERROR_SUCCESS;
    if (!hive.reread && (StampOf(hive.path, now) != 0 || now == hive.stamp)) return ERROR_SUCCESS;
    hive.reread = false;
    HiveFile file;
    const int err = ReadHiveFile(hive.path, file);
    return TakeIn(hive, file, err);
}

LSTATUS Store::TakeIn(Hive& hive, HiveFile& file, int err) {
    auto fresh = NewRoot(hive);
    std::string problem;
    if (err == ENOENT) {
        // no file (yet, or any more): an empty hive
    } else if (!file.notRegular.empty()) {
        hive.error = ERROR_REGISTRY_IO_FAILED;
        problem = "it is " + file.notRegular + ", not a regular file";
    } else if (err != 0) {
        hive.error = ERROR_REGISTRY_IO_FAILED;
        problem = std::string("it cannot be read: ") + std::strerror(err);
    } else if (!file.bytes.empty()) {
        ParseError pe;
        if (!ParseHiveText(file.bytes, hive.kind, *fresh, pe)) {
            hive.error = ERROR_REGISTRY_CORRUPT;
            problem = (pe.line > 0 ? "line " + std::to_string(pe.line) + ": " : std::string()) + pe.message;
        }
    }
    if (!problem.empty()) {
        if (file.fd >= 0) close(file.fd);
        fresh->MarkDeleted();
        Forget(hive);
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
        if (!StillHolds(c, *fresh)) {
            std::string what = ChangeName(c);
            Report(std::string("the ") + HiveName(hive) + " hive: an unsaved change of " + what +
                   " is dropped: another process saved a newer change of it since.");
            if (std::find(dropped.what.begin(), dropped.what.end(), what) == dropped.what.end())
                dropped.what.push_back(std::move(what));
            continue;
        }
        Apply(c, *fresh);
        kept.push_back(std::move(c));
    }
    hive.unsaved = std::move(kept);
    if (hive.unsaved.empty()) hive.unsavedSinceMs = 0;
    if (!dropped.what.empty()) Notify(std::move(dropped));
    if (hive.root) {
        Follow(*hive.root, *fresh);
    } else {
        hive.root = std::move(fresh);
    }
    CloseFile(hive);
    hive.fileFd = file.fd;
    hive.stamp = file.stamp;
    hive.error = ERROR_SUCCESS;
    hive.message.clear();
    hive.state = Hive::State::Ready;
    return ERROR_SUCCESS;
}

void Store::Forget(Hive& hive) {
    ++hive.generation;
    if (hive.root) hive.root->MarkDeleted();
    hive.root.reset();
    hive.unsaved.clear();
    hive.unsavedSinceMs = 0;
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

}  // namespace

Store::Edit::Edit(Lock& lock, Hive& hive) : store_(lock.store_), lock_(lock), hive_(hive) {
    const int waitMs = std::min(t_lockWaitMs, kHiveLockWaitMs);
    const long long startMs = SteadyMs();
    long long sightAtMs = startMs;  // when the holders were last seen to move
    std::chrono::microseconds pause(200);
    QueuePlace place;
    std::string placePath;
    bool noQueue = false;  // no place can be taken: the lock is tried without one
    long long touchedMs = 0;
    QueueWatch watch;
    LockSight sight;
    bool looked = false;
    const auto leaveQueue = [&] { LeaveLockQueue(placePath, place); };
    for (;;) {
        // Also after each wait: another thread may have reloaded or changed the hive meanwhile.
        status_ = store_.Ensure(hive);
        if (status_ != ERROR_SUCCESS) {
            leaveQueue();
            return;
        }
        if (place.fd >= 0 && placePath != hive.path) leaveQueue();
        long long nowMs = SteadyMs();
        if (noQueue || watch.MayTry(hive.path, place.fd >= 0 ? &place : nullptr, nowMs)) {
            const int fd = TryHiveLock(hive.path);
            if (fd >= 0) {
                leaveQueue();
                lockFd_ = fd;
                lockedPath_ = hive.path;
                break;
            }
            const int err = -fd;
            if (err != EWOULDBLOCK) {
                leaveQueue();
                lockError_ = SaveErrorCode(err);
                lockProblem_ =
                    "its lock file \"" + hive.path + ".lock\" cannot be used (" + std::strerror(err) + ")";
                return;
            }
        }
        nowMs = SteadyMs();
        if (place.fd < 0 && !noQueue) {
            noQueue = JoinLockQueue(hive.path, place) != 0;
            placePath = hive.path;
            touchedMs = nowMs;
        } else if (place.fd >= 0 && nowMs - touchedMs >= kQueueBeatMs / 2) {
            TouchQueuePlace(place);
            touchedMs = nowMs;
        }
        // A holder that lets go lets the wait go on: its turn is coming. Only a
        // holder that stands still for the wait ends it.
        const LockSight seen = LookAtLock(hive.path);
        if (!looked || !(seen == sight)) {
            sightAtMs = nowMs;
            sight = seen;
            looked = true;
        }
        if (nowMs - sightAtMs >= waitMs) {
            leaveQueue();
            lockError_ = ERROR_LOCK_VIOLATION;
            lockProblem_ = "another process has held its lock \"" + hive.path + ".lock\" for " +
                           Seconds(nowMs - sightAtMs) + " without letting go";
            if (sightAtMs - startMs >= 100)
                lockProblem_ += " (the change waited " + Seconds(nowMs - startMs) + ")";
            return;
        }
        // The other process may take a while: this one's reads go on meanwhile.
        lock.lock_.unlock();
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(2000));
        lock.lock_.lock();
    }
    status_ = store_.Ensure(hive);  // what another process saved before the lock was ours
}

Store::Edit::~Edit() { ReleaseHiveLock(lockedPath_, lockFd_); }

LSTATUS Store::Edit::Commit(std::optional<Change> change) {
    Hive& hive = hive_;
    if (status_ != ERROR_SUCCESS) return status_;
    if (hive.state != Hive::State::Ready) return hive.error;
    if (change) {
        // Saved later than made, if at all: the value carries the change's time.
        if (lockError_ != ERROR_SUCCESS) StampValue(*hive.root, *change);
        hive.unsaved.push_back(std::move(*change));
    }
    if (hive.unsaved.empty()) return ERROR_SUCCESS;
    if (hive.unsavedSinceMs == 0) hive.unsavedSinceMs = SteadyMs();
    if (lockError_ != ERROR_SUCCESS) {
        // Never saved without the lock: another process's save could be lost.
        if (hive.lastSave == ERROR_SUCCESS) {
            store_.Report(std::string("the ") + HiveName(hive) + " hive \"" + hive.path +
                          "\" could not be saved: " + lockProblem_ +
                          ". Changes are kept for this run only until a save succeeds.");
        }
        hive.lastSave = lockError_;
        return lockError_;
    }
    // Written with the store's lock let go, so that other threads' reads and
    // changes in memory (the GUI thread's) never wait for the disk; the file's
    // lock keeps other processes out meanwhile. Only the changes in the text
    // written count as saved.
    const std::size_t written = hive.unsaved.size();
    const std::string path = hive.path;
    const unsigned generation = hive.generation;
    const std::string text = FormatHiveText(*hive.root, hive.kind);
    hive.saving = true;
    lock_.lock_.unlock();
    const int err = WriteFileAtomically(path, text);
    HiveFile file;
    const bool stamped = err == 0 && ReadHiveFile(path, file, false) == 0;
    lock_.lock_.lock();
    hive.saving = false;
    if (hive.generation != generation || hive.state != Hive::State::Ready) {
        // Forgotten meanwhile (Reload): nothing of the save is kept here.
        if (file.fd >= 0) close(file.fd);
        return err == 0 ? ERROR_SUCCESS : SaveErrorCode(err);
    }
    const LSTATUS rc = err == 0 ? ERROR_SUCCESS : SaveErrorCode(err);
    if (rc != ERROR_SUCCESS && change && written > 0 && written <= hive.unsaved.size())
        StampValue(*hive.root, hive.unsaved[written - 1]);
    if (rc != ERROR_SUCCESS && hive.lastSave == ERROR_SUCCESS) {
        store_.Report(std::string("the ") + HiveName(hive) + " hive \"" + hive.path +
                      "\" could not be saved: " + std::strerror(err) +
                      ". Changes are kept for this run only until a save succeeds.");
    }
    hive.lastSave = rc;
    if (rc != ERROR_SUCCESS) lockProblem_ = std::strerror(err);
    if (rc == ERROR_SUCCESS) {
        hive.unsaved.erase(hive.unsaved.begin(), hive.unsaved.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                            written, hive.unsaved.size())));
        if (hive.unsaved.empty()) hive.unsavedSinceMs = 0;
        hive.toldUnsaved = false;
        // The file just written is the one the tree stands for (with the changes
        // made since, still unsaved); no other save can have come between while
        // the lock is held.
        if (stamped) {
            CloseFile(hive);
            hive.fileFd = file.fd;
            hive.stamp = file.stamp;
        }
    } else if (file.fd >= 0) {
        close(file.fd);
    }
    return rc;
}

void Store::Defer(Hive& hive, Change change) {
    StampValue(*hive.root, change);
    hive.unsaved.push_back(std::move(change));
    if (hive.unsavedSinceMs == 0) hive.unsavedSinceMs = SteadyMs();
    SaveInBackground(hive);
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

void Store::RunWriter() {
    // The writer waits its turn as any process does: for as long as holders let go.
    t_lockWaitMs = kHiveLockWaitMs;
    t_background = false;
    for (;;) {
        Lock lock(*this);
        const long long nowMs = SteadyMs();
        long long nextMs = -1;  // when a hive is due again; -1: nothing to do
        for (Hive* hive : {&user_, &machine_}) {
            if (!hive->background) continue;
            if (hive->state != Hive::State::Ready || hive->unsaved.empty()) {
                hive->background = false;
                continue;
            }
            if (nowMs < hive->retryAtMs) {
                nextMs = nextMs < 0 ? hive->retryAtMs : std::min(nextMs, hive->retryAtMs);
                continue;
            }
            writerBusy_ = true;
            LSTATUS rc;
            std::string problem;
            {
                Edit edit(lock, *hive);
                rc = edit.Status() != ERROR_SUCCESS ? edit.Status() : edit.Commit(std::nullopt);
                problem = edit.Problem();
            }
            writerBusy_ = false;
            if (rc == ERROR_SUCCESS || hive->state != Hive::State::Ready || hive->unsaved.empty()) {
                hive->background = !hive->unsaved.empty() && hive->state == Hive::State::Ready;
                if (hive->background) nextMs = 0;  // changed again meanwhile
                continue;
            }
            const long long afterMs = SteadyMs();
            hive->retryAtMs = afterMs + kBackgroundRetryMs;
            nextMs = nextMs < 0 ? hive->retryAtMs : std::min(nextMs, hive->retryAtMs);
            // A held file frees itself: told only once the wait is past what a user accepts.
            const bool tell =
                rc != ERROR_LOCK_VIOLATION ||
                (hive->unsavedSinceMs > 0 && afterMs - hive->unsavedSinceMs >= kBackgroundSaveBoundMs);
            if (tell && !hive->toldUnsaved) {
                hive->toldUnsaved = true;
                SaveNotice notice;
                notice.kind = SaveNotice::Kind::Unsaved;
                notice.root = hive->kind == HiveKind::User ? RootKey::CurrentUser : RootKey::LocalMachine;
                for (const Change& c : hive->unsaved) {
                    std::string what = ChangeName(c);
                    if (std::find(notice.what.begin(), notice.what.end(), what) == notice.what.end())
                        notice.what.push_back(std::move(what));
                }
                notice.code = rc;
                notice.reason = problem;
                Notify(std::move(notice));
            }
        }
        idle_.notify_all();
        // Reports and notices go out as the lock is let go, not after the wait.
        if (nextMs == 0 || !pending_.empty() || !notices_.empty()) continue;
        writeAsked_ = false;
        if (nextMs < 0) {
            // Nothing left: the thread ends (a later change starts another), so
            // that no thread of the store outlives the work it was given.
            writerPid_ = 0;
            return;
        } else {
            wake_.wait_for(lock.lock_, std::chrono::milliseconds(std::max(1LL, nextMs - SteadyMs())),
                           [this] { return writeAsked_; });
        }
    }
}

bool Store::WaitForWriter(Lock& lock, std::chrono::steady_clock::time_point deadline) {
    const auto done = [this] { return !writerBusy_ && !user_.background && !machine_.background; };
    return idle_.wait_until(lock.lock_, deadline, done);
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
    }
}

}  // namespace registry_detail

using registry_detail::Store;

Registry& Registry::Instance() {
    static Registry* registry = new Registry();  // deliberately never destroyed, as the store
    return *registry;
}

void Registry::SetInstallPrefix(const std::string& prefix) { registry_detail::SetInstallPrefix(prefix); }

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
    hive.reread = true;  // the tree goes back to the file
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
