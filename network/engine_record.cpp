#include "network/engine.h"

// The device record of a network file (type, missing flag, name, image,
// version, input names). The stream layout is implemented with the network
// file's records; until then an engine reports every given stream as failed.

int CpDaliDeviceEngine::ReadRecord(platform::Stream* stream) { return stream ? 1 : 2; }

int CpDaliDeviceEngine::WriteRecord(platform::Stream* stream) { return stream ? 1 : 2; }

int CpDaliDeviceEngine::ReadRecordExtra(platform::Stream* stream) { return stream ? 1 : 2; }

int CpDaliDeviceEngine::WriteRecordExtra(platform::Stream* stream) { return stream ? 1 : 2; }
