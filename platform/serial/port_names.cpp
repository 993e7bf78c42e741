/*
 * Turns a port name such as COM1 into the path of a device node, and lists the serial devices
 * present and the names worth offering to a user. Resolve asks its sources in a fixed order and
 * the first answer wins: the installed lookup, the table filled by Map, the per-user settings, the
 * built-in defaults, and last the name itself when it is a device path. OfferedNames gathers names
 * from the table, the settings and the device scan, but not from the lookup. The singleton's state
 * is guarded by one mutex, and methods that go on to the registry or the device folders copy what
 * they need under it first.
 */
#include "platform/serial/port_names.h"

#include "platform/registry/reg_key.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <tuple>

namespace platform {
namespace {

constexpr struct {
    const char* name;
    const char* device;
} kDefaultPorts[] = {
    {"COM1", "/dev/ttyS0"},
    {"COM2", "/dev/ttyS1"},
};

constexpr std::string_view kDevicePrefix = "/dev/";

// The device the per-user setting gives a port name, if any.
std::optional<std::string> FromSettings(const std::string& settingsKey, std::string_view name) {
    // An empty settings key means no settings are in use, so the registry is not touched.
    if (name.empty() || settingsKey.empty()) return std::nullopt;
    RegKey key;
    std::string path;
    if (key.Open(HKEY_CURRENT_USER, settingsKey, KEY_READ) != ERROR_SUCCESS ||
        key.QueryString(name, path) != ERROR_SUCCESS)
        return std::nullopt;
    // A setting names a device node, never an arbitrary file.
    if (path.size() <= kDevicePrefix.size() || path.compare(0, kDevicePrefix.size(), kDevicePrefix) != 0 ||
        path.find("/..") != std::string::npos)
        return std::nullopt;
    return path;
}

// The kinds of serial device, in the order they are offered.
constexpr std::string_view kDeviceKinds[] = {"ttyS", "ttyUSB", "ttyACM"};
constexpr std::string_view kOnBoardKind = "ttyS";

// Compares case-insensitively by the same toupper folding as NoCaseLess, so equality here and
// ordering there agree.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The cast matters: toupper on a negative char is undefined, and bytes above 0x7F
               // may be negative.
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

// The kind's index and the number of a device name such as "ttyUSB0"; nothing for other names.
std::optional<std::pair<std::size_t, unsigned>> DeviceKind(std::string_view base) {
    for (std::size_t k = 0; k < std::size(kDeviceKinds); ++k) {
        const std::string_view kind = kDeviceKinds[k];
        // A bare "ttyS" has no number and is passed over. "ttyUSB0" fails against "ttyS" at its
        // fourth letter, then matches "ttyUSB" and gives index 1, number 0.
        if (base.size() <= kind.size() || base.substr(0, kind.size()) != kind) continue;
        const std::string_view digits = base.substr(kind.size());
        // Giving up here rather than trying the next kind is right only while no kind is a prefix
        // of another.
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        unsigned number = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        // A number too large for unsigned makes from_chars report an error, and the name then
        // counts as no serial device.
        if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
        return std::make_pair(k, number);
    }
    return std::nullopt;
}

// Whether <folder>/<base> is a character device and, for an on-board port, has a UART.
bool IsPresentDevice(const SerialDeviceFolders& folders, std::string_view base, std::size_t kind) {
    struct stat st {};
    const std::string path = folders.devices + "/" + std::string(base);
    // stat follows symbolic links, so a link to a character device passes too.
    if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    if (kDeviceKinds[kind] != kOnBoardKind) return true;
    // Every possible on-board port has a node; only one with a UART reports a non-zero type.
    std::ifstream type(folders.ttyClass + "/" + std::string(base) + "/type");
    int uart = 0;
    // A missing or unreadable type file fails the extraction and counts as no UART.
    return static_cast<bool>(type >> uart) && uart != 0;
}

// The device a name that is itself a device path names, when it is one present.
std::optional<std::string> AsDevicePath(const SerialDeviceFolders& folders, std::string_view name) {
    const std::string_view folder = folders.devices;
    // The length test comes first so that the index of the slash is in range and at least one
    // character follows it.
    if (name.size() <= folder.size() + 1 || name.substr(0, folder.size()) != folder ||
        name[folder.size()] != '/')
        return std::nullopt;
    const std::string_view base = name.substr(folder.size() + 1);
    // DeviceKind wants a kind followed by digits alone, so a base with a further slash, as in
    // "/dev/serial/ttyS0", is refused.
    const auto kind = DeviceKind(base);
    if (!kind || !IsPresentDevice(folders, base, kind->first)) return std::nullopt;
    return std::string(name);
}

}  // namespace

std::vector<std::string> ListSerialDevices(const SerialDeviceFolders& folders) {
    std::vector<std::tuple<std::size_t, unsigned, std::string>> found;
    if (DIR* dir = ::opendir(folders.devices.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view base = entry->d_name;
            const auto kind = DeviceKind(base);
            if (kind && IsPresentDevice(folders, base, kind->first))
                found.emplace_back(kind->first, kind->second, folders.devices + "/" + std::string(base));
        }
        ::closedir(dir);
    }
    // Tuples order by kind, then by number, so ttyUSB2 comes before ttyUSB10, which sorting by
    // path would reverse.
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    paths.reserve(found.size());
    for (auto& [kind, number, path] : found) paths.push_back(std::move(path));
    return paths;
}

bool SerialPortNames::NoCaseLess::operator()(std::string_view a, std::string_view b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) < std::toupper(static_cast<unsigned char>(y));
    });
}

SerialPortNames& SerialPortNames::Instance() {
    static SerialPortNames instance;
    return instance;
}

SerialPortNames::SerialPortNames() { ResetToDefaults(); }

std::optional<std::string> SerialPortNames::Resolve(std::string_view name) const {
    Lookup lookup;
    std::string settingsKey;
    SerialDeviceFolders folders;
    {
        std::lock_guard lock(mutex_);
        lookup = lookup_;
        settingsKey = settingsKey_;
        folders = folders_;
    }
    // The lookup runs without the lock: it may read settings that take locks of their own.
    if (lookup) {
        // An empty path from the lookup counts as no answer, and the search goes on.
        if (auto path = lookup(name); path && !path->empty()) return path;
    }
    {
        // The table is read only now, so a mapping made while the lookup ran is seen. Its entry is
        // returned as it stands, with no check that the device exists.
        std::lock_guard lock(mutex_);
        if (auto it = table_.find(name); it != table_.end()) return it->second;
    }
    if (auto path = FromSettings(settingsKey, name)) return path;
    for (const auto& port : kDefaultPorts)
        if (SameName(name, port.name)) return std::string(port.device);
    return AsDevicePath(folders, name);
}

std::vector<std::string> SerialPortNames::OfferedNames() const {
    std::string settingsKey;
    SerialDeviceFolders folders;
    std::vector<std::string> names;
    {
        std::lock_guard lock(mutex_);
        settingsKey = settingsKey_;
        folders = folders_;
        for (const auto& [name, device] : table_) names.push_back(name);
    }
    if (!settingsKey.empty()) {
        RegKey key;
        if (key.Open(HKEY_CURRENT_USER, settingsKey, KEY_READ) == ERROR_SUCCESS) {
            std::vector<std::string> mapped;
            std::string name;
            for (std::uint32_t i = 0; key.EnumValue(i, name) == ERROR_SUCCESS; ++i) {
                // Only a mapping that opens is offered.
                if (FromSettings(settingsKey, name)) mapped.push_back(name);
            }
            // Sorted apart from the table's names, which stay ahead of them.
            std::sort(mapped.begin(), mapped.end(), NoCaseLess{});
            names.insert(names.end(), mapped.begin(), mapped.end());
        }
    }
    for (std::string& device : ListSerialDevices(folders)) names.push_back(std::move(device));

    std::vector<std::string> offered;
    for (std::string& name : names) {
        // Drops names equal to a default port, in whatever case, and repeats of one already taken.
        // The first spelling met stays: with "Gps" in the table and "GPS" in the settings, "Gps"
        // is offered.
        const bool known = std::any_of(std::begin(kDefaultPorts), std::end(kDefaultPorts),
                                       [&](const auto& port) { return SameName(name, port.name); }) ||
                           std::any_of(offered.begin(), offered.end(),
                                       [&](const std::string& o) { return SameName(name, o); });
        if (!known && !name.empty()) offered.push_back(std::move(name));
    }
    return offered;
}

void SerialPortNames::Map(std::string_view name, std::string devicePath) {
    std::lock_guard lock(mutex_);
    table_.insert_or_assign(std::string(name), std::move(devicePath));
}

void SerialPortNames::Unmap(std::string_view name) {
    std::lock_guard lock(mutex_);
    if (auto it = table_.find(name); it != table_.end()) table_.erase(it);
}

// Clears the table, the lookup and the folders but leaves the settings key, so names from the
// settings still resolve afterwards.
void SerialPortNames::ResetToDefaults() {
    std::lock_guard lock(mutex_);
    table_.clear();
    lookup_ = nullptr;
    folders_ = SerialDeviceFolders{};
}

void SerialPortNames::SetDeviceFolders(SerialDeviceFolders folders) {
    std::lock_guard lock(mutex_);
    folders_ = std::move(folders);
}

void SerialPortNames::SetSettingsKey(std::string key) {
    std::lock_guard lock(mutex_);
    settingsKey_ = std::move(key);
}

void SerialPortNames::SetLookup(Lookup lookup) {
    std::lock_guard lock(mutex_);
    lookup_ = std::move(lookup);
}

}  // namespace platform
