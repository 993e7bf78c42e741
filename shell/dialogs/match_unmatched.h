#pragma once
// The device-matching dialog as the merge and restore run drives it.
class IDeviceEngine;
class CDaliSubnet;
namespace shell {
class IMatchUnmatchedDlg {
public:
    virtual ~IMatchUnmatchedDlg() = default;
    virtual void SetNetwork(CDaliSubnet* network) = 0;
    // project: the engine comes from the file (merge set), else from the network.
    virtual void AddUnmatched(IDeviceEngine* engine, bool project) = 0;
    virtual bool HasUnmatched() const = 0;
    // Modal; true for Finish (OK), false for Cancel.
    virtual bool RunModal() = 0;
};
}  // namespace shell
