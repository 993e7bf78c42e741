#pragma once
// Whether this process may open a device node (a serial port, the hidraw node of a USB interface),
// and when not for lack of permission, who may: the owner and the group of the node, so that a
// failure to connect can name the remedy (joining the group, a udev rule).

#include <optional>
#include <string>

namespace platform {

struct DeviceAccessDenial {
    std::string path;
    std::string user;           // this process's user, by name (its number when it has none)
    std::string owner;          // the node's owner, by name (or number)
    std::string group;          // the node's group, by name (or number)
    bool groupMayOpen = false;  // the group may read and write it: joining the group gives access
};

// Nothing when the node may be opened for reading and writing or does not exist; the denial when
// it exists and the permissions refuse this process (root is refused nothing). Opens nothing.
[[nodiscard]] std::optional<DeviceAccessDenial> CheckDeviceAccess(const std::string& path);

}  // namespace platform
