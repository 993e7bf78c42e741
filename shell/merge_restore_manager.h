#pragma once

// Brings the records of a network file (its "System" storage) into the open
// network. The previous devices are kept aside for the whole run, so that a
// damaged file puts the network back as it was.

#include <cstdint>

class CDaliSubnet;
namespace platform {
class Storage;
}

namespace shell {

class CMergeRestoreManager {
public:
    // The file's format version (major << 8 | minor; 1.0 for a file without
    // one) and whether its storages are opened for reading only.
    CMergeRestoreManager(uint16_t formatVersion, bool readOnly);
    virtual ~CMergeRestoreManager();
    CMergeRestoreManager(const CMergeRestoreManager&) = delete;
    CMergeRestoreManager& operator=(const CMergeRestoreManager&) = delete;

    // True when the file was taken in; false when cancelled or damaged (the previous network back).
    bool Run(platform::Storage& system, CDaliSubnet& network, bool merge, bool online);

private:
    bool ReadDevices(platform::Storage& system, CDaliSubnet& network);
    // False when the network record is there but damaged.
    bool ReadSystemData(platform::Storage& system, CDaliSubnet& network);
    void ReportCorruptFile();

    uint16_t formatVersion_;
    bool readOnly_;
};

}  // namespace shell
