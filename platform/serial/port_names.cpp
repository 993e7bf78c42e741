#include "platform/serial/port_names.h"

#include "platform/registry/reg_key.h"

#include <algorithm>
#include <cctype>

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

}  // namespace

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
    {
        std::lock_guard lock(mutex_);
        lookup = lookup_;
        settingsKey = settingsKey_;
    }
    // The lookup runs without the lock: it may read settings that take locks of their own.
    if (lookup) {
        if (auto path = lookup(name); path && !path->empty()) return path;
    }
    {
        std::lock_guard lock(mutex_);
        if (auto it = table_.find(name); it != table_.end()) return it->second;
    }
    if (auto path = FromSettings(settingsKey, name)) return path;
    for (const auto& port : kDefaultPorts)
        if (!NoCaseLess{}(name, port.name) && !NoCaseLess{}(port.name, name)) return std::string(port.device);
    return std::nullopt;
}

void SerialPortNames::Map(std::string_view name, std::string devicePath) {
    std::lock_guard lock(mutex_);
    table_.insert_or_assign(std::string(name), std::move(devicePath));
}

void SerialPortNames::Unmap(std::string_view name) {
    std::lock_guard lock(mutex_);
    if (auto it = table_.find(name); it != table_.end()) table_.erase(it);
}

void SerialPortNames::ResetToDefaults() {
    std::lock_guard lock(mutex_);
    table_.clear();
    lookup_ = nullptr;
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
