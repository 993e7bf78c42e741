/*
 * Reads and writes the program's settings, opening the key anew for each call and caching no
 * values. A write that fails is handed to the store's background writer, whose notices arrive
 * through OnSaveNotice, wait in g_notices under a mutex and are shown as boxes by
 * ShowSettingsNotices on the application's thread. BeginBackgroundSettings starts this and
 * EndBackgroundSettings stops it; SaveSettingsBeforeExit makes the last attempt and names what is
 * lost. The window placement travels as one line of ten numbers, checked against the work area
 * before it is used.
 */
#include "shell/services/registry_manager.h"

#include <algorithm>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <atomic>
#include <mutex>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>

#include "network/settings_keys.h"
#include "platform/registry/reg_io.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/registry.h"
#include "platform/text/utf.h"
#include "shell/services/message_box.h"

namespace shell {
namespace {

using platform::ERROR_SUCCESS;
using platform::RegKey;

// ReportMissingValue shows its box only for indexes from this one to kLastRequiredIndex, both
// included, so the order of the table's indexes matters.
constexpr int kFirstRequiredIndex = kProductFieldsLoads;
constexpr int kLastRequiredIndex = kProductName;
// Two unsigned fields (flags, showCmd), then eight signed ones: the minimised and maximised
// positions and the four edges of the normal rectangle.
constexpr int kPlacementFieldCount = 10;

// Characters as the Windows API counts them (UTF-16 units); malformed text
// counts as too long.
std::optional<std::size_t> CharacterCount(const std::string& text) {
    const auto wide = platform::Utf8ToUtf16(text);
    if (!wide) return std::nullopt;
    // An accented letter of two UTF-8 bytes counts as one, an emoji of four bytes as two.
    return wide->size();
}

// Open, unlike the Create in OpenForWrite, does not make a missing key, and read access is enough
// for it.
bool OpenForRead(RegKey& key, platform::RootKey root) {
    return key.Open(RegKey(root), kQuorellSettingsKey, platform::KEY_READ) == ERROR_SUCCESS;
}

// A string value of the program's settings key; none without the key or the value.
std::optional<std::string> ReadString(platform::RootKey root, std::string_view name) {
    RegKey key;
    std::string text;
    if (!OpenForRead(key, root) || key.QueryString(name, text) != ERROR_SUCCESS) return std::nullopt;
    return text;
}

// The same for a DWORD value.
std::optional<uint32_t> ReadDword(platform::RootKey root, std::string_view name) {
    RegKey key;
    uint32_t value = 0;
    if (!OpenForRead(key, root) || key.QueryDword(name, value) != ERROR_SUCCESS) return std::nullopt;
    return value;
}

bool OpenForWrite(RegKey& key, platform::RootKey root) {
    return key.Create(RegKey(root), kQuorellSettingsKey,
                      platform::KEY_READ | platform::KEY_SET_VALUE | platform::KEY_CREATE_SUB_KEY) ==
           ERROR_SUCCESS;
}

// A save that failed leaves its change in memory: have it tried again.
bool Saved(platform::LSTATUS rc) {
    if (rc != ERROR_SUCCESS) RetryUnsavedSettingsLater();
    return rc == ERROR_SUCCESS;
}

// What the store told and the user has not yet been shown; the caption of the boxes.
std::mutex g_noticesMutex;
std::vector<platform::SaveNotice> g_notices;  // guarded by g_noticesMutex
std::string g_caption;                        // guarded by g_noticesMutex
bool g_listening = false;                     // guarded by g_noticesMutex

// The program's own settings by their names, anything else by its path.
// A key made for values that are named is not named itself.
std::vector<std::string> SettingNames(const std::vector<std::string>& what) {
    std::string prefix(kQuorellSettingsKey);
    prefix += '\\';
    std::vector<std::string> names;
    for (const std::string& w : what) {
        // With A\B and A\B\C both listed, A\B is left out. The test for the backslash keeps A\B
        // when the other path is merely A\Bee.
        const bool keyOfNamed = std::any_of(what.begin(), what.end(), [&](const std::string& other) {
            return other.size() > w.size() && other.compare(0, w.size(), w) == 0 && other[w.size()] == '\\';
        });
        if (keyOfNamed) continue;
        names.push_back(w.rfind(prefix, 0) == 0 ? w.substr(prefix.size()) : w);
    }
    return names;
}

std::string OneALine(const std::vector<std::string>& names) {
    std::string lines;
    for (const std::string& name : names) lines += (lines.empty() ? "" : "\n") + name;
    return lines;
}

void OnSaveNotice(const platform::SaveNotice& notice) {
    if (notice.root != platform::HKEY_CURRENT_USER) return;
    {
        std::lock_guard lock(g_noticesMutex);
        // A notice that arrives after EndBackgroundSettings is dropped here, so nothing is queued
        // for a box that nobody will show.
        if (!g_listening) return;
        g_notices.push_back(notice);
    }
    // The queued call runs later in the application's event loop, whichever thread reported the
    // notice. Without an application the notice stays in the list for the next
    // ShowSettingsNotices. When several calls are queued, the first takes the whole list and the
    // later ones find it empty.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] { ShowSettingsNotices(); }, Qt::QueuedConnection);
}

PlacementRect ToPlacementRect(const QRect& r) {
    // Right and bottom lie one past the last pixel: x 10 and width 100 give right 110, where
    // QRect::right() would give 109. ToQRect relies on this to get the same width back.
    return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

QRect ToQRect(const PlacementRect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

PlacementRect WorkArea() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? ToPlacementRect(screen->availableGeometry()) : PlacementRect{};
}

}  // namespace

bool BeginBackgroundSettings(const std::string& caption) {
    {
        std::lock_guard lock(g_noticesMutex);
        g_caption = caption;
        // Set before the listener is registered; otherwise an early notice would be dropped by
        // OnSaveNotice.
        g_listening = true;
    }
    platform::Registry::Instance().SetSaveListener(OnSaveNotice);
    // The caller keeps this result and gives it to EndBackgroundSettings, which passes it to the
    // same setter.
    return platform::Registry::SetThreadSavesInBackground(true);
}

void EndBackgroundSettings(bool before) {
    platform::Registry::SetThreadSavesInBackground(before);
    platform::Registry::Instance().SetSaveListener(nullptr);
    std::lock_guard lock(g_noticesMutex);
    // Clearing the flag under the mutex also stops a listener call already under way on another
    // thread from adding to the list after it is emptied.
    g_listening = false;
    g_notices.clear();
}

void RetryUnsavedSettingsLater() {
    platform::Registry::Instance().SaveInBackground(platform::HKEY_CURRENT_USER);
}

void ShowSettingsNotices() {
    std::vector<platform::SaveNotice> notices;
    std::string caption;
    {
        std::lock_guard lock(g_noticesMutex);
        // Taken out under the lock, which is released before a box opens. A box waits for the
        // user, and OnSaveNotice or a nested call of this function needs the same mutex meanwhile.
        notices.swap(g_notices);
        caption = g_caption;
    }
    // At most one box about unsaved settings is shown per call, however many such notices are
    // waiting; each dropped change still gets its own.
    bool toldUnsaved = false;
    for (const platform::SaveNotice& n : notices) {
        if (n.kind == platform::SaveNotice::Kind::Dropped) {
            std::string text(kSettingsDroppedText);
            // The text must contain "%s": when find fails, replace throws std::out_of_range. The
            // same holds for "%d" below and for the text in SaveSettingsBeforeExit.
            text.replace(text.find("%s"), 2, OneALine(SettingNames(n.what)));
            ShowUnownedMessage(text, caption, PromptIcon::Warning);
        } else if (!toldUnsaved &&
                   !platform::Registry::Instance().Unsaved(platform::HKEY_CURRENT_USER).empty()) {
            // Saved since it was told: nothing to say any more.
            toldUnsaved = true;
            // Only the text about time has a "%d", filled with whole seconds, so a bound of 5000
            // ms would read as 5.
            std::string text(n.fileUnusable ? kSettingsFileUnusableText : kSettingsNotSavedInTimeText);
            if (!n.fileUnusable)
                text.replace(text.find("%d"), 2, std::to_string(platform::kBackgroundSaveBoundMs / 1000));
            ShowUnownedMessage(text, caption, PromptIcon::Warning);
        }
    }
}

bool UnsavedSettingsAreKept() {
    // Judged by the store's status alone; it does not look at whether anything is unsaved.
    return platform::Registry::Instance().Status(platform::HKEY_CURRENT_USER).code == ERROR_SUCCESS;
}

std::vector<std::string> SaveSettingsBeforeExit(const std::string& caption) {
    auto& registry = platform::Registry::Instance();
    if (!registry.Unsaved(platform::HKEY_CURRENT_USER).empty()) {
        // Whatever the writer has in hand first, then one more attempt here.
        (void)registry.WaitForBackgroundSaves(platform::registry_detail::kHiveLockWaitMs);
        // The long wait for the lock applies to this thread and just to the Flush below; the
        // earlier value is put back afterwards.
        const int wait = platform::Registry::SetThreadLockWait(INT32_MAX);
        (void)registry.Flush(platform::HKEY_CURRENT_USER);
        platform::Registry::SetThreadLockWait(wait);
    }
    // Dropped changes not yet named; the waits of the background are over.
    {
        std::lock_guard lock(g_noticesMutex);
        // Notices of unsaved changes are outdated after the attempt above, and what is still
        // unsaved is named in one box below. The dropped ones stay and are shown next.
        std::erase_if(g_notices, [](const platform::SaveNotice& n) {
            return n.kind == platform::SaveNotice::Kind::Unsaved;
        });
    }
    ShowSettingsNotices();
    // Collected before DiscardUnsaved empties the store's list, so the caller gets the same names
    // the user saw.
    std::vector<std::string> lost = SettingNames(registry.Unsaved(platform::HKEY_CURRENT_USER));
    if (lost.empty()) return lost;
    std::string text(kSettingsNotKeptText);
    text.replace(text.find("%s"), 2, OneALine(lost));
    ShowUnownedMessage(text, caption, PromptIcon::Warning);
    // Not kept, as the user was told: the writer does not save them after all.
    registry.DiscardUnsaved(platform::HKEY_CURRENT_USER);
    return lost;
}

std::string FormatPlacement(const WindowPlacement& p) {
    char text[kRegistryStringBuffer];
    // The order must match the field numbers in ParsePlacement. An example is
    // 0,1,-1,-1,-1,-1,10,20,810,620. The longest text has 117 characters: two fields of 10, eight
    // of 11 and nine commas, plus the terminator.
    std::snprintf(text, sizeof text, "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d", p.flags, p.showCmd, p.minX, p.minY,
                  p.maxX, p.maxY, p.normal.left, p.normal.top, p.normal.right, p.normal.bottom);
    return text;
}

std::optional<WindowPlacement> ParsePlacement(std::string_view text) {
    // Wider than the target fields, so that both the unsigned and the signed 32-bit limits can be
    // checked after parsing.
    std::array<long long, kPlacementFieldCount> fields{};
    const char* pos = text.data();
    const char* const end = text.data() + text.size();
    for (int i = 0; i < kPlacementFieldCount; ++i) {
        if (i > 0) {
            if (pos == end || *pos != ',') return std::nullopt;
            ++pos;
        }
        // from_chars skips no spaces and takes no plus sign, so "1, 2" is refused at the second
        // field. A number too big for long long gives an error as well.
        auto [next, ec] = std::from_chars(pos, end, fields[i]);
        if (ec != std::errc()) return std::nullopt;
        pos = next;
    }
    // Text after the tenth number, such as an eleventh field, makes the whole placement invalid.
    if (pos != end) return std::nullopt;
    const auto unsignedField = [](long long v) -> std::optional<uint32_t> {
        if (v < 0 || v > static_cast<long long>(UINT32_MAX)) return std::nullopt;
        return static_cast<uint32_t>(v);
    };
    // 3000000000 is refused as a coordinate here, though it would pass as flags or showCmd.
    for (int i = 2; i < kPlacementFieldCount; ++i) {
        if (fields[i] < INT32_MIN || fields[i] > INT32_MAX) return std::nullopt;
    }
    const auto flags = unsignedField(fields[0]);
    const auto show = unsignedField(fields[1]);
    if (!flags || !show) return std::nullopt;
    WindowPlacement p;
    p.flags = *flags;
    p.showCmd = *show;
    p.minX = static_cast<int>(fields[2]);
    p.minY = static_cast<int>(fields[3]);
    p.maxX = static_cast<int>(fields[4]);
    p.maxY = static_cast<int>(fields[5]);
    p.normal = {static_cast<int>(fields[6]), static_cast<int>(fields[7]), static_cast<int>(fields[8]),
                static_cast<int>(fields[9])};
    return p;
}

WindowPlacement PlacementToRestore(std::optional<WindowPlacement> stored, const PlacementRect& work) {
    WindowPlacement p = stored.value_or(WindowPlacement{});
    const PlacementRect& n = p.normal;
    // Edges may touch: a window that fills the work area exactly counts as inside. On an area of 0
    // to 1920, a window from 1800 to 2000 is outside and gets the default rectangle, even though
    // part of it would show.
    const bool inside =
        n.left >= work.left && n.top >= work.top && n.right <= work.right && n.bottom <= work.bottom;
    // The test for no stored placement is needed because the default WindowPlacement could itself
    // happen to lie inside the area.
    if (!stored || !inside) {
        p.normal = {work.left + kWorkAreaMargin, work.top + kWorkAreaMargin, work.right - kWorkAreaMargin,
                    work.bottom - kWorkAreaMargin};
    }
    // Replaces the stored showCmd in every case, so a placement saved as maximised comes back with
    // its normal rectangle.
    p.showCmd = kShowRestore;
    return p;
}

CRegistryManager::CRegistryManager() = default;
CRegistryManager::~CRegistryManager() = default;

// Gives null for an index out of range and also for a table row without a name, so callers need
// just one test. The pointer leads into kRegistryTable and is not to be freed.
const RegistryEntry* CRegistryManager::Entry(int index) {
    if (index < 0 || index >= kRegistryValueCount) return nullptr;
    const RegistryEntry& e = kRegistryTable[static_cast<std::size_t>(index)];
    return e.name.empty() ? nullptr : &e;
}

// On failure out keeps its value, so a caller may preset a default. A missing required value also
// brings up a box through ReportMissingValue.
bool CRegistryManager::GetDword(uint32_t& out, int index) {
    const RegistryEntry* e = Entry(index);
    if (!e) return false;
    if (const std::optional<uint32_t> value = ReadDword(e->root, e->name)) {
        out = *value;
        return true;
    }
    ReportMissingValue(index);
    return false;
}

bool CRegistryManager::SetDword(uint32_t value, int index) {
    const RegistryEntry* e = Entry(index);
    RegKey key;
    // The entry is tested first because its root is needed to open the key. When opening fails no
    // value has been changed, so there is nothing to retry.
    if (!e || !OpenForWrite(key, e->root)) return false;
    // Callers that the user did not ask stay silent on a failure.
    return Saved(key.SetDword(e->name, value)) && Saved(key.Flush());
}

bool CRegistryManager::GetString(std::string& out, int index) {
    const RegistryEntry* e = Entry(index);
    if (!e) return false;
    if (std::optional<std::string> value = ReadString(e->root, e->name)) {
        const auto count = CharacterCount(*value);
        // A text of exactly kRegistryStringBuffer units is already too long. Text that is too long
        // or malformed is treated like a missing value, report included.
        if (count && *count < kRegistryStringBuffer) {
            out = std::move(*value);
            return true;
        }
    }
    ReportMissingValue(index);
    return false;
}

bool CRegistryManager::SetString(std::string_view text, int index) {
    const RegistryEntry* e = Entry(index);
    RegKey key;
    if (!e || !OpenForWrite(key, e->root)) return false;
    // The flush is tried only when the value was set; whichever step fails asks for the background
    // retry.
    return Saved(key.SetString(e->name, text)) && Saved(key.Flush());
}

uint32_t CRegistryManager::GetUserMode() {
    // Read directly rather than through GetDword, so a missing mode quietly becomes
    // kUserModeSimple. A stored number is returned as it is.
    return ReadDword(platform::HKEY_CURRENT_USER, kUserModeValue).value_or(kUserModeSimple);
}

bool CRegistryManager::SetUserMode(uint32_t mode) {
    RegKey key;
    if (!OpenForWrite(key, platform::HKEY_CURRENT_USER)) return false;
    return Saved(key.SetDword(kUserModeValue, mode)) && Saved(key.Flush());
}

std::string CRegistryManager::GetServiceAccessCode() {
    const std::string code = ReadString(platform::HKEY_LOCAL_MACHINE, kServiceAccessCodeValue).value_or("");
    // Only capitals and digits pass: AB12 is kept, ab12 gives an empty result. The caller cannot
    // tell a refused code from a missing one.
    const bool typeable = std::all_of(
        code.begin(), code.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
    if (!typeable || code.size() > kServiceAccessCodeMaxLength) return {};
    return code;
}

std::string CRegistryManager::GetLastFileFolder() {
    return ReadString(platform::HKEY_CURRENT_USER, kLastFileFolderValue).value_or("");
}

void CRegistryManager::SetLastFileFolder(std::string_view folder) {
    RegKey key;
    if (!OpenForWrite(key, platform::HKEY_CURRENT_USER)) return;
    (void)Saved(key.SetString(kLastFileFolderValue, folder));  // failed writes are silent by design
    (void)Saved(key.Flush());
}

bool CRegistryManager::DeleteUserValue(std::string_view name) {
    RegKey key;
    if (!OpenForWrite(key, platform::HKEY_CURRENT_USER)) return false;
    const platform::LSTATUS rc = key.DeleteValue(name);
    // A value that was not there counts as deleted and needs no retry; other failures go through
    // Saved.
    return rc == platform::ERROR_FILE_NOT_FOUND || Saved(rc);
}

void CRegistryManager::SaveWindowPlacement(QWidget* frame) {
    RegKey key;
    if (!OpenForWrite(key, platform::HKEY_CURRENT_USER)) return;
    // A minimised window leaves the placement stored earlier as it was.
    if (!frame || frame->isMinimized()) return;
    WindowPlacement p;
    p.showCmd = frame->isMaximized() ? kShowMaximized : kShowNormal;
    // Placeholders that keep the ten fields complete; RestoreWindowPlacement uses only the normal
    // rectangle.
    p.minX = p.minY = p.maxX = p.maxY = -1;
    // For a maximised window this is the rectangle it returns to, not the full screen. The current
    // geometry stands in when Qt has no valid one.
    p.normal =
        ToPlacementRect(frame->normalGeometry().isValid() ? frame->normalGeometry() : frame->geometry());
    (void)Saved(key.SetString(kRegistryTable[kMainFramePlacement].name, FormatPlacement(p)));
    (void)Saved(key.Flush());
}

void CRegistryManager::RestoreWindowPlacement(QWidget* frame) {
    RegKey key;
    if (!OpenForWrite(key, platform::HKEY_CURRENT_USER) || !frame) return;
    std::optional<WindowPlacement> stored;
    std::string text;
    // A missing, empty, overlong or unreadable text leaves stored unset, and PlacementToRestore
    // then gives the default rectangle.
    if (key.QueryString(kRegistryTable[kMainFramePlacement].name, text) == ERROR_SUCCESS && !text.empty() &&
        text.size() <= kPlacementTextLimit) {
        stored = ParsePlacement(text);
    }
    const WindowPlacement p = PlacementToRestore(stored, WorkArea());
    // Where the platform allows no positioning (Wayland) only the size takes effect.
    frame->setGeometry(ToQRect(p.normal));
}

void CRegistryManager::ReportMissingValue(int index) {
    const RegistryEntry* e = Entry(index);
    // Only a machine-wide value within the required range leads to the box; other missing values
    // are left to the caller's false result.
    if (!e || e->root != platform::HKEY_LOCAL_MACHINE || index < kFirstRequiredIndex ||
        index > kLastRequiredIndex) {
        return;
    }
    ShowUnownedMessage(kNotInstalledText, kNotInstalledCaption, PromptIcon::Error);
}

}  // namespace shell
