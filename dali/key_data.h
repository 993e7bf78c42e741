#pragma once

// One key's configuration as the program passes it around: the engines' key
// operations, the configuration forms and the key-configuration control. In
// the device it is a six-byte record (engines/key_manager.h); here it is only
// the seven values, in the order the key-configuration control transfers them.

#include <cstdint>

class CKeyData {
public:
    CKeyData() = default;
    CKeyData(int32_t type, uint8_t modeFlags, uint8_t fadeTime, uint8_t destination, uint8_t command,
             uint8_t groups1To8, uint8_t groups9To16)
        : type(type),
          modeFlags(modeFlags),
          fadeTime(fadeTime),
          destination(destination),
          command(command),
          groups1To8(groups1To8),
          groups9To16(groups9To16) {}
    virtual ~CKeyData() = default;
    CKeyData(const CKeyData&) = default;
    CKeyData& operator=(const CKeyData&) = default;

    // Any of the seven values, the type included.
    bool DiffersFrom(const CKeyData& other) const {
        return type != other.type || modeFlags != other.modeFlags || fadeTime != other.fadeTime ||
               destination != other.destination || command != other.command ||
               groups1To8 != other.groups1To8 || groups9To16 != other.groups9To16;
    }

    // Kind of input as the key-configuration control shows it (1 for a
    // push button); not stored in the device.
    int32_t type = 0;
    // Bits 0-2: the action kind (7 = key not used); the other bits are the
    // device family's.
    uint8_t modeFlags = 0;
    // The action's fade-time byte (also the parameter of the maker's pseudo
    // commands).
    uint8_t fadeTime = 0;
    // DALI address byte the action is sent to.
    uint8_t destination = 0;
    uint8_t command = 0;
    // Bit g: the key responds to group g + 1 / g + 9.
    uint8_t groups1To8 = 0;
    uint8_t groups9To16 = 0;
};
