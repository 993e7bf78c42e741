#include "network/device_record.h"
#include "network/engine.h"

// The record virtuals' base behaviour is the device record stream.

int CpDaliDeviceEngine::ReadRecord(platform::Stream* stream) {
    return DeviceRecord::ReadRecord(*this, stream);
}

int CpDaliDeviceEngine::WriteRecord(platform::Stream* stream) {
    return DeviceRecord::WriteRecord(*this, stream);
}

int CpDaliDeviceEngine::ReadRecordExtra(platform::Stream* stream) {
    return DeviceRecord::ReadRecordExtra(*this, stream);
}

int CpDaliDeviceEngine::WriteRecordExtra(platform::Stream* stream) {
    return DeviceRecord::WriteRecordExtra(*this, stream);
}
