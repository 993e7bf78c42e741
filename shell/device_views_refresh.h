#pragma once

// The device windows and the channel graph follow the network's engines:
// every address's window entry learns whether a device is there and of which
// type, and the graph holds a row for every load and none for other
// addresses. No bus traffic. (The trees' rebuild does the same as it walks
// the network; this serves the views until then.)

class CDaliSubnet;

namespace shell {

class IChannelGraph;
class IDeviceWindowManager;

void RefreshDeviceViews(CDaliSubnet* network, IDeviceWindowManager* windows, IChannelGraph* graph, int addressCount);

}  // namespace shell
