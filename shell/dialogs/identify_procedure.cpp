#include "shell/dialogs/identify_procedure.h"

#include "dali/dali_helpers.h"
#include "dali/device_catalogue.h"
#include "network/dali_system.h"
#include "shell/services/network_guards.h"

namespace shell {
namespace {

constexpr int kFrameBits = 16;
constexpr int kLastShortAddress = 62;
constexpr uint8_t kTerminateData = 0;

}  // namespace

IdentifyPictures IdentifyPicturesOf(int deviceType) {
    const DeviceCatalogueRow* row = FindDeviceType(deviceType);
    const device_catalogue::IdentifyPictureIds pictures =
        row ? row->identify : device_catalogue::kDefaultPictures;
    return {pictures.first, pictures.second};
}

std::string InitialiseFailedText(int shortAddress) {
    return "The sending of the Dali Initialise command to the Address " + std::to_string(shortAddress + 1) +
           "  was unsuccessful.";
}

void CIdentifyProcedure::SetDeviceType(int deviceType) {
    deviceType_ = deviceType;
    controlGear_ = IsLoadType(deviceType);
}

bool CIdentifyProcedure::Send(uint8_t address, uint8_t command) {
    if (!network_) return false;
    bool sent = false;
    RunAbortable(*network_, kAbortedInCommand, [&] {
        uint16_t answer = 0;
        sent = network_->SendCommand(address, command, kFrameBits, answer);
    });
    return sent;
}

std::optional<std::string> CIdentifyProcedure::Open() {
    valid_ = false;
    if (deviceType_ < 0) return std::string(kInvalidTypeText);
    if (shortAddress_ < 0 || shortAddress_ > kLastShortAddress) return std::string(kInvalidChannelText);
    valid_ = true;
    if (controlGear_) {
        text_ = kLampFlashingText;
        flashing_ = Send(AddressByte(), kStoreActualLevelInDtr) && Send(AddressByte(), kStoreDtrAsScene16);
        buttonText_ = kCancelFlashingText;
    } else if (Send(kInitialise, AddressByte())) {
        text_ = kDeviceFlashingText;
        buttonText_ = kCancelIdentificationText;
    } else {
        text_ = InitialiseFailedText(shortAddress_);
        buttonText_ = kCancelText;
    }
    return std::nullopt;
}

bool CIdentifyProcedure::Tick() {
    bool ok = true;
    if (controlGear_ && flashing_) {
        ok = Send(AddressByte(), phase_ == 1 ? kRecallMinLevel : kRecallMaxLevel);
        if (!ok) flashing_ = false;
    }
    showsFirst_ = phase_ == 1;
    phase_ = phase_ == 1 ? 0 : 1;
    return ok;
}

void CIdentifyProcedure::Finish() {
    if (!valid_) return;
    if (controlGear_) {
        flashing_ = false;
        Send(AddressByte(), kGoToScene16);
    } else {
        Send(kTerminate, kTerminateData);
    }
}

void CIdentifyProcedure::Cancel() {
    if (!valid_) return;
    flashing_ = false;
    Send(kTerminate, kTerminateData);
}

}  // namespace shell
