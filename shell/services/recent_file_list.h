#pragma once

// The recent-file list of the File menu: four network files, the newest
// first, kept in the per-user settings ("Recent File List", "File1".."File4").
// Every instance of the program shares it: each change is made to the list as
// stored (read again, changed, the entries that differ written), as a setting
// is, and the menu shows the stored list each time it opens. GUI thread.

#include <optional>
#include <string>
#include <vector>

class QMenu;

namespace shell {

class ICommandTarget;

class CRecentFileList {
public:
    static constexpr int kSize = 4;
    static constexpr const char* kSection = "Software\\Ostrel\\Quorell\\Recent File List";
    static constexpr const char* kEntryFormat = "File%d";

    // Reads the stored entries (a missing or empty one ends the list).
    void Load();
    // Makes sure the stored list is saved (a save that failed is tried again);
    // false when the settings could not be written. Writes nothing of its own,
    // so that another instance's entries stay.
    bool Save();

    // Moves path to the top of the stored list, or adds it there and lets the
    // oldest drop out. Nothing for an empty path or one that names no file.
    // Exact comparison.
    void Add(const std::string& path);
    // Removes the entry shown at index (by its path: the stored list may have
    // changed since).
    void Remove(int index);
    // The entry's index, -1 when absent.
    int Find(const std::string& path) const;
    // The entry at index, or nothing.
    std::optional<std::string> Get(int index) const;
    int Count() const { return static_cast<int>(entries_.size()); }
    const std::vector<std::string>& Entries() const { return entries_; }

    // Shows the entries in the menu in place of its "Recent File" item
    // (command ids 57616..57619, "&1 path"), or that item disabled when the
    // list is empty.
    // The list is read again first.
    void FillMenu(QMenu& menu, ICommandTarget* target);

private:
    // Writes the entries that differ from the stored ones.
    bool Store() const;

    std::vector<std::string> entries_;
};

}  // namespace shell
