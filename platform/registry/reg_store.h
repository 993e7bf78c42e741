#pragma once
// The process-wide state behind Registry and RegKey: the two hives, their
// files, the installation switch and the one lock that guards all of it
// (every KeyNode included). Internal to platform/registry.
//
// Several processes share a hive file, so the tree is a copy of the file that
// follows it: before any access the file is looked at and read again when
// another process has saved it since (keys it deleted are deleted here too),
// and every change is made under the hive's file lock against the file as it
// is then, and saved at once. A process thus saves only its own changes on
// top of everyone else's.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/reg_file.h"
#include "platform/registry/reg_io.h"
#include "platform/registry/reg_tree.h"
#include "platform/registry/reg_types.h"
#include "platform/registry/registry.h"

namespace platform::registry_detail {

// One change of a hive, kept while it is not yet saved so that it can be made
// again on top of the file when another process's save is read in. It is made
// again where the file still holds what it replaced, or (a value set) where
// the value another process saved meanwhile comes from an older change that
// was saved late: the newer change wins. A change another process made and
// saved after this one was made is newer and stays; this one is dropped and
// named (Registry's save listener).
struct Change {
    enum class Kind { SetValue, DeleteValue, CreateKey, DeleteKey, ClearKey };
    Kind kind = Kind::SetValue;
    std::vector<std::string> path;  // key names below the hive's root
    std::string name;               // of the value
    RegValue value;
    // What it replaced: how many names of path were keys then, the value
    // (SetValue, DeleteValue; none: there was none) and the key's contents
    // (DeleteKey, ClearKey; see Contents).
    std::size_t existingDepth = 0;
    std::optional<RegValue> before;
    std::string beforeContents;
    long long madeNs = 0;        // when it was made, ns since the epoch
    unsigned long long seq = 0;  // its place in the process's journal of the hive
};

// A change by what it changes: its key path below the root and, for a value,
// the value's name after a '\'.
std::string ChangeName(const Change& change);

// How long a read on a thread that saves in the background waits for the
// writer to read a file another process saved; after it, the tree as it stood.
inline constexpr int kWriterReadWaitMs = 250;

// How soon the writer thread tries again after a save failed.
inline constexpr int kBackgroundRetryMs = 500;

// Whether the calling thread's changes are saved by the writer thread.
extern thread_local bool t_background;

// The change as made to root now, with what it replaces there (made before
// root is changed).
Change Describe(Change::Kind kind, const KeyNode& root, std::vector<std::string> path, std::string name = {},
                RegValue value = {});

// A key's subkeys and values, in a form that compares equal exactly when they are.
std::string Contents(const KeyNode& node);

// The path of node below its hive's root.
std::vector<std::string> PathOf(const KeyNode& node);

struct Hive {
    enum class State { Unloaded, Ready, Broken };

    explicit Hive(HiveKind k) : kind(k) {}

    const HiveKind kind;
    State state = State::Unloaded;
    std::string path;               // fixed when the hive is loaded, or by Reload for the next load
    LSTATUS error = ERROR_SUCCESS;  // why a Broken hive is not used
    std::string message;
    std::shared_ptr<KeyNode> root;  // set while Ready
    std::vector<Change> unsaved;    // changes a failed save left in memory only
    LSTATUS lastSave = ERROR_SUCCESS;
    // The writer thread has changes of this hive to save (see Registry::SetThreadSavesInBackground).
    bool background = false;
    long long unsavedSinceMs = 0;  // steady ms the oldest unsaved change waits since; 0: none
    long long retryAtMs = 0;       // the writer's next attempt after one failed
    bool toldUnsaved = false;      // the listener heard that the changes could not be saved
    bool reread = false;           // the next access reads the file again, changed or not
    // A save of this process is being written (the store's lock let go meanwhile):
    // the file is not read again until it is done, the tree is ahead of it.
    bool saving = false;
    unsigned generation = 0;  // counts the times the hive was forgotten
    FileStamp stamp;          // of the file the tree was last brought up to (or found unusable)
    int fileFd = -1;          // that file, held open (see FileStamp)
    // A thread that saves in the background found the file changed: the writer reads it.
    bool refreshAsked = false;
    // The process's journal of the hive (reg_journal.h) and the number of its next change.
    int journalFd = -1;
    std::string journalPath;
    long long journalHeader = 0;   // its length without records
    bool journalUnsynced = false;  // written since it was last flushed to disk
    bool journalNew = false;       // its name is not yet flushed into the folder
    unsigned long long nextSeq = 1;
    // Held by the change being saved, together with the file's lock (which another
    // thread of the process cannot be told apart by). Taken only with try_lock
    // while the store's lock is held.
    std::mutex saveMutex;
    // The file as it stands (at shadowStamp), which a save changes and formats
    // without the store's lock: used only under saveMutex.
    std::shared_ptr<KeyNode> shadow;
    FileStamp shadowStamp;
    // Trees (or what is left of them) no longer used, freed once the store's lock is let go anyway.
    std::vector<std::shared_ptr<KeyNode>> spent;
};

struct DeadJournal;

class Store {
public:
    // Never destroyed, so keys held by static objects stay safe at exit.
    static Store& Get();

    class Edit;

    // Holds the lock; reports queued meanwhile go to the log after it is
    // released, so a log sink may use the registry.
    class Lock {
    public:
        explicit Lock(Store& s) : store_(s), lock_(s.mutex_) { s.holder_ = this; }
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        // Lets go of the store's lock for work that needs none of its state, and takes it back.
        void Release() { lock_.unlock(); }
        void Retake() {
            lock_.lock();
            store_.holder_ = this;
        }

    private:
        friend class Store;        // the writer thread waits on it
        friend class Store::Edit;  // lets go of the lock while it waits for another process's
        Store& store_;
        std::unique_lock<std::mutex> lock_;
    };

    // The rest: callers hold the Lock.
    Hive& HiveOf(RootKey root) { return root == RootKey::CurrentUser ? user_ : machine_; }
    bool Writable(const Hive& hive) const { return hive.kind == HiveKind::User || installation_; }
    // Loads the hive on first use and reads it again when its file changed
    // since. ERROR_SUCCESS when it is Ready, else its error. On a thread that
    // saves in the background the writer reads it: a read waits for that a
    // little while (kWriterReadWaitMs), a change (forChange) goes on at once
    // with the tree as it stands (what it replaced is checked when it is saved).
    LSTATUS Ensure(Hive& hive, bool forChange = false);

    // A change in progress: holds the hive's file lock and has brought the tree
    // up to the file. The change is made to the tree and then committed.
    //
    // While another process holds the file lock, the store's lock is let go
    // (so that the process's reads go on) and the file lock is tried again by
    // the waiter at the gate (TryHiveGate), for as long as holders let go of
    // it; once none has for the thread's wait (kHiveLockWaitMs unless
    // Registry::SetThreadLockWait asked for less), or the wait reached ten
    // times that (kHiveLockWaitLimitMs at most), the change gives up. A file
    // lock that cannot be had then (or at all) fails the change as a failed
    // save does: it is made in memory, kept
    // and saved with the next save that gets the lock, and Commit returns
    // ERROR_LOCK_VIOLATION (or why the lock file cannot be used). The caller
    // resolves its keys again after the Edit is made: they may have changed
    // while the store's lock was let go.
    class Edit {
    public:
        Edit(Lock& lock, Hive& hive);
        ~Edit();
        Edit(const Edit&) = delete;
        Edit& operator=(const Edit&) = delete;
        // ERROR_SUCCESS when the hive is Ready for the change.
        LSTATUS Status() const { return status_; }
        // Saves the hive with the change made (none: only what earlier failed
        // saves left). ERROR_SUCCESS, or why the file could not be written (the
        // change stays in memory and the next save tries again).
        LSTATUS Commit(std::optional<Change> change);
        // Why the last Commit failed, for the user.
        const std::string& Problem() const { return lockProblem_; }

    private:
        Store& store_;
        Lock& lock_;
        Hive& hive_;
        std::string lockedPath_;
        int lockFd_ = -1;
        LSTATUS status_ = ERROR_SUCCESS;
        LSTATUS lockError_ = ERROR_SUCCESS;  // why the file lock is not held
        std::string lockProblem_;            // the same for the report
    };

    // The hives are read afresh on their next use, from the paths the environment and the
    // installation prefix give now: resolved here, on the caller's thread, so that a load on
    // the writer thread never reads the environment while a caller may be changing it.
    void Reload();
    // The installation prefix changed: a hive not yet loaded resolves its path when it loads.
    void PrefixChanged();
    void SetInstallation(bool on) { installation_ = on; }
    bool Installation() const { return installation_; }
    void Report(std::string message) { pending_.push_back(std::move(message)); }
    // A notice for the save listener, given once the lock is let go.
    void Notify(SaveNotice notice) { notices_.push_back(std::move(notice)); }
    void SetListener(std::function<void(const SaveNotice&)> listener) { listener_ = std::move(listener); }

    // The change was made in memory on a thread that saves in the background:
    // it is kept (in the journal: ERROR_SUCCESS, else why it could not be
    // written there) and the writer thread saves it.
    LSTATUS Defer(Hive& hive, Change change);
    // Has the writer save what is unsaved in the hive.
    void SaveInBackground(Hive& hive);
    // Waits until the writer has nothing left to save, at most until deadline.
    bool WaitForWriter(Lock& lock, std::chrono::steady_clock::time_point deadline);

private:
    void StartWriter();
    void RunWriter();
    Store() = default;
    LSTATUS Load(Hive& hive);
    // Whether the file is no longer the one the tree was brought up to (or found unusable).
    bool FileMoved(const Hive& hive) const;
    // Reads and parses the file with the store's lock let go, then takes it in
    // unless the file moved on meanwhile (the next access reads that one).
    LSTATUS ReRead(Hive& hive);
    // For a save, with the hive's file lock held: brings the tree up to the file
    // and keeps a copy of the file as it stands (Hive::shadow), reading and
    // copying with the store's lock let go.
    LSTATUS ReadForSave(Hive& hive);
    // Takes in a file read: the tree follows it, then the unsaved changes are made again.
    // A file that cannot be used leaves the hive Broken, its tree and unsaved changes kept.
    LSTATUS TakeIn(Hive& hive, std::shared_ptr<KeyNode> fresh, HiveFile& file, const std::string& problem);
    // Makes the changes of journals whose processes are gone this process's own (unsaved, journaled).
    void Adopt(Hive& hive, std::vector<DeadJournal>& journals);
    void Forget(Hive& hive);
    // Records a change kept unsaved: numbered, in the journal, then in the list. Returns why the
    // journal could not keep it (ERROR_SUCCESS: it survives the process).
    LSTATUS Keep(Hive& hive, Change change);
    // Tells the save listener (once until a save succeeds) that the unsaved changes wait.
    void TellUnsaved(Hive& hive, LSTATUS code, std::string reason, bool fileUnusable = false);
    // Reads the file for the threads that asked the writer to (see Ensure).
    void ReadAsked(Hive& hive);
    // The writer's part for a hive: saves what it was given, or reads the file when asked.
    void WriteFor(Lock& lock, Hive& hive, long long nowMs, long long& nextMs);

    std::mutex mutex_;
    Lock* holder_ = nullptr;  // the Lock that holds mutex_ (valid while held)
    Hive user_{HiveKind::User};
    Hive machine_{HiveKind::Machine};
    bool installation_ = false;
    std::vector<std::string> pending_;
    std::vector<SaveNotice> notices_;
    std::function<void(const SaveNotice&)> listener_;
    std::condition_variable wake_;  // the writer has work
    std::condition_variable idle_;  // the writer has saved what it could
    std::condition_variable read_;  // the writer has read a file it was asked to
    bool writeAsked_ = false;
    bool writerBusy_ = false;
    int writerPid_ = 0;  // the process the writer thread runs in (a fork has none)
};

}  // namespace platform::registry_detail
