#pragma once
// Which names the program may open as serial ports, and the device behind each.
//
// Port names come from settings and dialogs, so they are never used as paths: a name opens
// only when it is mapped here. "COM1" and "COM2" map to the first two on-board UARTs; a mapping
// (from a per-user setting, or a test's pseudo-terminal) adds names or overrides those two.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class SerialPortNames {
public:
    // Consulted before the table; returns the device path of a name or nothing.
    using Lookup = std::function<std::optional<std::string>(std::string_view name)>;

    static SerialPortNames& Instance();

    // The device path of a port name; nothing when the name is not mapped.
    [[nodiscard]] std::optional<std::string> Resolve(std::string_view name) const;

    // Adds a name or replaces its device (names compare case-insensitively, as on Windows).
    void Map(std::string_view name, std::string devicePath);
    void Unmap(std::string_view name);
    // Back to COM1 and COM2 only, without a lookup.
    void ResetToDefaults();
    void SetLookup(Lookup lookup);

    SerialPortNames();
    SerialPortNames(const SerialPortNames&) = delete;
    SerialPortNames& operator=(const SerialPortNames&) = delete;

private:
    struct NoCaseLess {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };

    mutable std::mutex mutex_;
    std::map<std::string, std::string, NoCaseLess> table_;
    Lookup lookup_;
};

}  // namespace platform
