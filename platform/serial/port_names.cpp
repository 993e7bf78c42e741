#include "platform/serial/port_names.h"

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
    {
        std::lock_guard lock(mutex_);
        lookup = lookup_;
    }
    // The lookup runs without the lock: it may read settings that take locks of their own.
    if (lookup) {
        if (auto path = lookup(name); path && !path->empty()) return path;
    }
    std::lock_guard lock(mutex_);
    auto it = table_.find(name);
    if (it == table_.end()) return std::nullopt;
    return it->second;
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
    for (const auto& port : kDefaultPorts) table_.emplace(port.name, port.device);
    lookup_ = nullptr;
}

void SerialPortNames::SetLookup(Lookup lookup) {
    std::lock_guard lock(mutex_);
    lookup_ = std::move(lookup);
}

}  // namespace platform
