#pragma once
// The settings store of the process: HKEY_CURRENT_USER in the per-user hive,
// HKEY_LOCAL_MACHINE (and HKEY_CLASSES_ROOT, its Software\Classes) in the
// machine hive. Keys and values are reached through RegKey (reg_key.h); this
// class holds what concerns the store as a whole.
//
// Files: each hive is a ".reg" text file (reg_file.h), read on first use.
//   user hive:    $QUORELL_USER_HIVE, else $XDG_CONFIG_HOME/CorvalaQuorell/user.reg
//                 (XDG_CONFIG_HOME defaults to ~/.config)
//   machine hive: $QUORELL_MACHINE_HIVE, else <prefix>/share/CorvalaQuorell/machine.reg
// A missing file is an empty hive. A symlink is followed, and a save writes
// through it to its target (the link stays). A path that names no regular
// file (a FIFO, a folder, a device) is refused at once, never waited on. A
// file that cannot be read or parsed (when first read, or when read again
// after a change) leaves its hive unusable until the file changes again
// (every operation on it returns ERROR_REGISTRY_CORRUPT or
// ERROR_REGISTRY_IO_FAILED, new changes are refused), is reported and is never
// written, so nothing in it is lost; the other hive works as usual. Changes
// that were waiting to be saved are kept: they are saved once the file can be
// used again, or named at exit (Unsaved) as not saved.
//
// Shared: other processes (another instance, the emulator, the installation
// step) use the same files, and the store behaves as one store for all of
// them. Every access first looks whether the file changed since it was last
// read and reads it again if so (what another process deleted is gone here
// too; open keys it deleted report ERROR_KEY_DELETED). Every change is made
// under the hive's exclusive file lock (NAME.lock beside it, removed again)
// against the file as it is at that moment, so a process saves its own
// change on top of everyone else's and never writes back what it did not
// change. Waiters take their turns (a process that saves again and again does
// not take the lock straight back); a change waits while the holders let go of
// the lock, and fails with ERROR_LOCK_VIOLATION once one has held it a few
// seconds without letting go (its process's reads go on meanwhile);
// a waiter that stops or ends never holds back the others: its place in the
// queue is passed over;
// a lock file that cannot be used (a symlink or another user's file in its
// place) fails it too. Either failure is a failed save (below): no change is
// ever saved without the lock.
//
// Saving: every change is saved at once (write-through), atomically: a
// temporary file beside the hive is written, flushed to disk and renamed over
// it, so a crash leaves the old or the new file, never a mix. An operation whose
// save fails returns the reason (ERROR_DISK_FULL, ERROR_ACCESS_DENIED,
// ERROR_REGISTRY_IO_FAILED); its change stays in memory for the run and is
// saved by the next successful save (a later change or Flush), made again on
// top of whatever other processes saved meanwhile, where the file still holds
// what it replaced or (a value set) holds an older change saved late; a change
// another process made and saved since is newer, and the unsaved one is
// dropped and named to the save listener.
//
// A thread that must stay responsive (the GUI thread) saves in the
// background: its changes are made in memory at once, and the store's writer
// thread saves them in order, waiting its turn like any other process and
// trying again while the file is held. Such a thread never reads the file
// either: when another process saved, the writer reads it (without the lock
// the thread's calls take), and the thread sees it from then on.
//
// Kills: a change accepted (its call returned ERROR_SUCCESS, or it was kept
// unsaved) is first written to a journal of the process beside the hive
// (reg_journal.h); a process that is gone leaves its journal to the next
// process that loads or saves the hive, which saves those changes as its own.
// So a kill of the process at any moment loses no accepted change.
//
// The machine hive is read-only to the program: opening its keys for writing
// and every change give ERROR_ACCESS_DENIED, until the installation step turns
// on SetInstallationMode.
//
// One store per process, shared by the program and its modules through the
// platform library; all operations are thread-safe.

#include <functional>
#include <string>
#include <vector>

#include "platform/registry/reg_types.h"

namespace platform {

// What the save listener hears (on whichever thread, with no lock of the store held).
struct SaveNotice {
    enum class Kind {
        // Changes saved in the background still could not be saved: at once
        // for a file that may not be written, after kBackgroundSaveBoundMs
        // while another process holds it. Told once until a save succeeds.
        Unsaved,
        // Unsaved changes dropped: another process saved a newer change of them.
        Dropped,
    };
    Kind kind = Kind::Unsaved;
    RootKey root = RootKey::CurrentUser;
    std::vector<std::string> what;  // as Registry::Unsaved names them
    LSTATUS code = ERROR_SUCCESS;   // why (Unsaved)
    std::string reason;             // the same for the user
    // Unsaved: the file itself cannot be used (damaged, or replaced by what is no
    // hive); the changes are kept and saved once it can be used again.
    bool fileUnusable = false;
};

// How long changes saved in the background may wait for a held file before
// the listener is told that they could not be saved.
inline constexpr int kBackgroundSaveBoundMs = 10000;

struct HiveStatus {
    std::string path;                  // the file of the hive
    LSTATUS code = ERROR_SUCCESS;      // ERROR_SUCCESS when the hive is usable
    std::string message;               // what is wrong with the file, for the user
    bool writable = false;             // the program may change it
    LSTATUS lastSave = ERROR_SUCCESS;  // result of the last save (ERROR_SUCCESS if none failed)
};

class Registry {
public:
    static Registry& Instance();

    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // The installation the machine hive belongs to: <prefix>/share/CorvalaQuorell/
    // machine.reg unless QUORELL_MACHINE_HIVE names another file. A program that
    // is installed away from the prefix the library was built for (a staged
    // installation) names its own prefix, found from its executable, before the
    // first access; an empty prefix restores the built-in one. A hive already
    // read stays until Reload.
    void SetInstallPrefix(const std::string& prefix);

    // Lets the program (the installation step) change the machine hive.
    void SetInstallationMode(bool enabled);
    bool InstallationMode() const;

    // State of the hive behind root (HKEY_CLASSES_ROOT: the machine hive); loads
    // it if it was not yet.
    HiveStatus Status(RootKey root) const;

    // Saves the hive if it holds changes that a failed save left unsaved.
    [[nodiscard]] LSTATUS Flush(RootKey root);

    // What the changes a failed save left unsaved change: for each, its key
    // path below the root and, for a value, the value's name after a '\'
    // ("" when nothing is unsaved). In the order they were made, one entry per
    // value or key.
    std::vector<std::string> Unsaved(RootKey root) const;

    // How long a change made on the calling thread waits for a lock that
    // another process holds without letting go (at most the store's own
    // bound); returns the wait it replaces. A thread that must stay responsive
    // (the GUI thread) waits briefly: its change then fails as a failed save
    // does, stays in memory and is saved later (Flush, or the next change).
    static int SetThreadLockWait(int milliseconds);

    // Whether changes made on the calling thread are saved in the background
    // (see above): each is made in memory and returns at once (ERROR_SUCCESS
    // once made; a hive that cannot be used or a right missing fail at once as
    // usual), and what then cannot be saved reaches the save listener. Returns
    // the setting it replaces.
    static bool SetThreadSavesInBackground(bool on);
    // The one listener of the process (none: an empty function).
    void SetSaveListener(std::function<void(const SaveNotice&)> listener);
    // Has the writer thread save the hive's unsaved changes (trying again
    // while the file is held).
    void SaveInBackground(RootKey root);
    // Gives up the hive's unsaved changes (at exit, once the user was told
    // they are not kept): nothing saves them any more, and the next access
    // reads the file as it is.
    void DiscardUnsaved(RootKey root);
    // Waits until the writer has saved everything it was given (true) or the
    // time is up (false).
    bool WaitForBackgroundSaves(int milliseconds);

    // Forgets both hives: the next access reads the files again, from the paths
    // the environment names then. Unsaved changes are dropped and keys open
    // before report ERROR_KEY_DELETED. For tests and tools.
    void Reload();

    // Problems with the hive files are logged (platform/log, module
    // "registry"), one line each.

private:
    Registry() = default;
};

}  // namespace platform
