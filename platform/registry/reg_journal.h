#pragma once
// The journal of a process's changes to one hive, so that a change it has
// accepted survives the process being killed before the change reached the
// hive. Internal to platform/registry.
//
// Each process that has changes of a hive not yet saved keeps them in its own
// hidden file beside the hive (".<hive's name>.<pid>.<n>.journal"; readers of
// the hive never look at it), one record per change, written before the change
// is reported accepted (and flushed to disk then, or by the writer thread
// moments later for a thread that saves in the background). The process holds an flock on
// its journal for as long as it lives, so that nobody takes the journal of a
// running process; its pid and start time are kept in the file as a second
// sign. Records are counted: once changes are in the hive a mark says up to
// which one, and once nothing is unsaved the journal is emptied (removed when
// the store forgets the hive).
//
// A journal whose process is gone (its flock free and its pid no longer that
// process) is taken over by the next process that loads or saves the hive:
// its changes not yet saved become that process's own unsaved changes (written
// to its own journal first), and the journal is removed. A record cut short by
// the kill is ignored.

#include <string>
#include <vector>

#include "platform/registry/reg_store.h"

namespace platform::registry_detail {

// Appends the change to the hive's journal of this process (made on first
// use): once written it survives the process. With sync it is also flushed to
// disk at once; without, JournalSync does that later (the writer thread, so
// that the GUI thread never waits for the disk). Returns 0 or an errno value.
int JournalAppend(Hive& hive, const Change& change, bool sync);
// Flushes what was appended since to disk.
int JournalSync(Hive& hive);
// The same in two steps, so that the disk is waited for without the store's
// lock: what is to be flushed (taken with the lock held), then the flush.
struct JournalFlush {
    int fd = -1;         // a descriptor of its own, closed by Flush
    std::string folder;  // the journal's folder, when its name is new
};
JournalFlush TakeJournalFlush(Hive& hive);
void Flush(JournalFlush& flush);
// The changes up to seq are in the hive: all when nothing is unsaved (the
// journal is removed then).
void JournalSaved(Hive& hive, unsigned long long seq, bool all);
// Removes the journal: its changes are saved, or given up.
void JournalRemove(Hive& hive);
// In a forked child: the parent's journal is not the child's (closed, left as it is).
void JournalAbandon(Hive& hive);

// A journal of a process that is gone, taken over: held locked until Release.
struct DeadJournal {
    std::string path;
    int fd = -1;
    std::vector<Change> changes;  // those not yet in the hive, in the order they were made
};
// The journals beside the hive at path whose processes are gone (own: this
// process's journal, left alone). Cheap when there are none: one folder scan.
std::vector<DeadJournal> TakeDeadJournals(const std::string& path, const std::string& own);
// Lets go of taken journals; removes them when remove is set (their changes
// are safe elsewhere).
void ReleaseDeadJournals(std::vector<DeadJournal>& journals, bool remove);

// The record form of a change, and back (false: not a whole record).
std::string EncodeChange(const Change& change);
bool DecodeChange(std::string_view bytes, Change& change);

}  // namespace platform::registry_detail
