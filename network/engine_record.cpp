/*
 * Lets an engine's record virtuals fall through to the free-standing DeviceRecord code, passing
 * the engine itself as the object to read or write. An override in a derived engine replaces one
 * step of the stream, and can call the base version here to keep the common part.
 */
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

bool CpDaliDeviceEngine::WriteFirmwareVersion(platform::Stream* stream) {
    return DeviceRecord::WriteFirmwareVersion(*this, stream);
}

bool CpDaliDeviceEngine::ReadFirmwareVersion(platform::Stream* stream) {
    return DeviceRecord::ReadFirmwareVersion(*this, stream);
}

// The two string helpers pass no engine: they depend on the stream and text alone.
bool CpDaliDeviceEngine::WriteStreamString(platform::Stream* stream, const char* text) {
    return DeviceRecord::WriteStreamString(stream, text);
}

int CpDaliDeviceEngine::ReadStreamString(platform::Stream* stream, std::string& text) {
    return DeviceRecord::ReadStreamString(stream, text);
}
