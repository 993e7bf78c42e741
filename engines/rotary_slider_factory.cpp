/*
 * Turns a device-type id into a new engine: two ids share each class, so the id goes on to the
 * constructor with the short address, and an unlisted id yields null.
 */
#include "engines/rotary_slider_factory.h"

#include <memory>

#include "engines/rotary_device_eng.h"
#include "engines/slider_device_eng.h"

EnginePtr CreateRotarySliderEngine(int deviceType, uint8_t shortAddress) {
    switch (deviceType) {
        case CpRotaryPicWrapper::kRotaryType:
        case CpRotaryPicWrapper::kReceiverType:
            return std::make_unique<CpRotaryDeviceEng>(deviceType, shortAddress);
        case CpSliderPicWrapper::kSingleType:
        case CpSliderPicWrapper::kDoubleType:
            return std::make_unique<CpSliderDeviceEng>(deviceType, shortAddress);
        default:
            return nullptr;
    }
}
