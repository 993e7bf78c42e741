/*
 * Keeps entries_ as a working copy of the values stored under one per-user key. Load replaces the
 * copy; Add and Remove load it, edit it and call Store, which writes back just what differs. An
 * index into entries_ holds only until the next Load, since that can bring in another instance's
 * changes. FillMenu loads too, then rebuilds the menu items from the copy.
 */
#include "shell/services/recent_file_list.h"

#include <QAction>
#include <QMenu>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/registry/reg_key.h"
#include "resources/resource_ids.h"
#include "shell/services/command_ui.h"
#include "shell/services/registry_manager.h"

namespace shell {
namespace {

constexpr const char* kPlaceholderText = "Recent File";

// Turns a zero-based index into a one-based name: 0 gives File1 and 3 gives File4.
std::string EntryName(int index) {
    char name[16];
    std::snprintf(name, sizeof name, CRecentFileList::kEntryFormat, index + 1);
    return name;
}

// The error_code overload gives false for a path that cannot be examined, where the other overload
// would throw.
bool IsFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

void CRecentFileList::Load() {
    entries_.clear();
    platform::RegKey key;
    if (key.Open(platform::RegKey(platform::HKEY_CURRENT_USER), kSection) != platform::ERROR_SUCCESS) return;
    for (int i = 0; i < kSize; ++i) {
        std::string path;
        // With File1 and File3 stored but no File2, only File1 is loaded, and a Store that follows
        // deletes the leftover File3.
        if (key.QueryString(EntryName(i), path) != platform::ERROR_SUCCESS || path.empty()) break;
        entries_.push_back(path);
    }
}

bool CRecentFileList::Store() const {
    platform::RegKey key;
    if (key.Create(platform::RegKey(platform::HKEY_CURRENT_USER), kSection) != platform::ERROR_SUCCESS)
        return false;
    bool ok = true;
    for (int i = 0; i < kSize; ++i) {
        std::string stored;
        const bool has = key.QueryString(EntryName(i), stored) == platform::ERROR_SUCCESS;
        if (i < Count()) {
            const std::string& entry = entries_[static_cast<std::size_t>(i)];
            if (has && stored == entry) continue;
            // The write stands before "&& ok", so one failed entry does not keep the later ones
            // from being written.
            ok = key.SetString(EntryName(i), entry) == platform::ERROR_SUCCESS && ok;
        } else if (has) {
            // A value past the end of the list is a leftover. It may vanish between the query and
            // the delete, so not found counts as done.
            const platform::LSTATUS s = key.DeleteValue(EntryName(i));
            ok = (s == platform::ERROR_SUCCESS || s == platform::ERROR_FILE_NOT_FOUND) && ok;
        }
    }
    if (!ok) RetryUnsavedSettingsLater();
    return ok;
}

bool CRecentFileList::Save() {
    Load();
    if (!Store()) return false;
    platform::RegKey key;
    if (key.Open(platform::RegKey(platform::HKEY_CURRENT_USER), kSection) != platform::ERROR_SUCCESS)
        return true;
    return key.Flush() == platform::ERROR_SUCCESS;
}

void CRecentFileList::Add(const std::string& path) {
    if (path.empty() || !IsFile(path)) return;
    Load();  // what other instances added meanwhile
    // From A B C D, adding C gives C A B D, while adding E drops D and gives E A B C.
    const int i = Find(path);
    if (i >= 0) {
        entries_.erase(entries_.begin() + i);
    } else if (Count() == kSize) {
        entries_.pop_back();
    }
    entries_.insert(entries_.begin(), path);
    (void)Store();  // a save that failed is kept by the settings and tried again by the next
}

void CRecentFileList::Remove(int index) {
    if (index < 0 || index >= Count()) return;
    // Copied before Load, which clears entries_ and may put another path at this index.
    const std::string path = entries_[static_cast<std::size_t>(index)];
    Load();
    const int now = Find(path);
    if (now < 0) return;
    entries_.erase(entries_.begin() + now);
    (void)Store();
}

int CRecentFileList::Find(const std::string& path) const {
    const auto it = std::find(entries_.begin(), entries_.end(), path);
    return it == entries_.end() ? -1 : static_cast<int>(it - entries_.begin());
}

std::optional<std::string> CRecentFileList::Get(int index) const {
    if (index < 0 || index >= Count()) return std::nullopt;
    return entries_[static_cast<std::size_t>(index)];
}

void CRecentFileList::FillMenu(QMenu& menu, ICommandTarget* target) {
    QAction* placeholder = nullptr;
    std::vector<QAction*> stale;
    for (QAction* a : menu.actions()) {
        const int id = CommandId(a);
        if (id == res::ID_FILE_MRU_FIRST) {
            placeholder = a;
        } else if (id > res::ID_FILE_MRU_FIRST && id <= res::ID_FILE_MRU_LAST) {
            stale.push_back(a);
        }
    }
    if (!placeholder) return;
    Load();  // what other instances changed meanwhile
    for (QAction* a : stale) {
        menu.removeAction(a);
        a->deleteLater();
    }
    if (entries_.empty()) {
        placeholder->setText(QString::fromLatin1(kPlaceholderText));
        placeholder->setEnabled(false);
        return;
    }
    auto label = [](int i, const std::string& path) {
        QString text = QString::fromStdString(path);
        text.replace(QLatin1Char('&'), QLatin1String("&&"));
        // The number is filled in first, so a "%1" inside the path is not taken for a marker. For
        // i = 1, R&D.net becomes "&2 R&&D.net"; a single & would mark a shortcut key.
        return QStringLiteral("&%1 %2").arg(i + 1).arg(text);
    };
    placeholder->setText(label(0, entries_[0]));
    placeholder->setEnabled(true);
    // The others follow the first, in order.
    const QList<QAction*> all = menu.actions();
    const qsizetype at = all.indexOf(placeholder);
    // Looked up once the stale items are gone, so it cannot be one of them. Null when the
    // placeholder is last, and insertAction then appends.
    QAction* before = at + 1 < all.size() ? all[at + 1] : nullptr;
    for (int i = 1; i < Count(); ++i) {
        QAction* a = MakeCommandAction(res::ID_FILE_MRU_FIRST + i,
                                       label(i, entries_[static_cast<std::size_t>(i)]), &menu, target);
        a->setEnabled(true);
        menu.insertAction(before, a);
    }
}

}  // namespace shell
