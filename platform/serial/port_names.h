#pragma once
// Which names the program may open as serial ports, and the device behind each.
//
// Port names come from settings and dialogs, so they are never used as paths as they stand: a
// name opens only when it is mapped here or names a serial device the machine has. "COM1" and
// "COM2" map to the first two on-board UARTs; a mapping adds names or overrides those two.
// Mappings are looked up in this order: the lookup, names given to Map, the per-user setting (a
// string value per port name such as "COM3"="/dev/ttyUSB0" under the HKEY_CURRENT_USER key the
// program gives SetSettingsKey; only paths under /dev/ count), then COM1 and COM2, and last a
// name that is itself the path of a serial device present (ListSerialDevices: "/dev/ttyUSB0").

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Where the machine's serial devices are looked for: the device folder, and the kernel's tty
// class folder, whose "<name>/type" tells a ttyS port with a UART (non-zero) from an empty one.
struct SerialDeviceFolders {
    std::string devices = "/dev";
    std::string ttyClass = "/sys/class/tty";
};

// The serial devices present: character devices <devices>/ttyS<n> (with a UART), ttyUSB<n> and
// ttyACM<n>, as paths, by kind and then by number.
std::vector<std::string> ListSerialDevices(const SerialDeviceFolders& folders = {});

class SerialPortNames {
public:
    // Consulted before the table; returns the device path of a name or nothing.
    using Lookup = std::function<std::optional<std::string>(std::string_view name)>;

    static SerialPortNames& Instance();

    // The device path of a port name; nothing when the name is not mapped.
    [[nodiscard]] std::optional<std::string> Resolve(std::string_view name) const;

    // Adds a name or replaces its device (names compare case-insensitively, as on Windows).
    void Map(std::string_view name, std::string devicePath);
    // Removes a name given to Map.
    void Unmap(std::string_view name);
    // Back to COM1, COM2 and the setting, without a lookup or Map's names.
    void ResetToDefaults();
    void SetLookup(Lookup lookup);
    // The per-user key that maps names; empty (the default) reads no setting.
    void SetSettingsKey(std::string key);
    // Where serial devices are looked for (tests give folders of their own).
    void SetDeviceFolders(SerialDeviceFolders folders);

    // The names to offer beside COM1 and COM2: the names mapped by Map and in the setting (as
    // written there), then the serial devices present; each once, COM1 and COM2 left out.
    [[nodiscard]] std::vector<std::string> OfferedNames() const;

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
    std::string settingsKey_;
    SerialDeviceFolders folders_;
};

}  // namespace platform
