/*
 * Makes a device at a short address show itself while a dialog swaps two pictures, and supplies
 * the dialog's texts. SetDeviceType picks one of two paths. Control gear has its level saved in
 * scene 16, is flashed by Tick between minimum and maximum, and gets the saved level back in
 * Finish; other devices are put in the initialise state by Open and released by Terminate.
 * SetDeviceType must come before Open, whose valid_ flag decides whether Finish and Cancel send
 * anything.
 */
#include "shell/frame/identify_procedure.h"

#include <span>

#include "dali/dali_helpers.h"
#include "network/dali_system.h"
#include "shell/frame/network_guards.h"

namespace shell {
namespace {

// A DALI forward frame: one address byte and one command or data byte.
constexpr int kFrameBits = 16;
constexpr int kLastShortAddress = 62;
constexpr uint8_t kTerminateData = 0;

// Device types lo..hi show the two pictures.
struct PictureRange {
    int lo;
    int hi;
    IdentifyPictures pictures;
};

constexpr IdentifyPictures kLoadPictures{332, 333};
constexpr IdentifyPictures kDefaultPictures{318, 319};

// The ranges don't overlap, so row order doesn't matter, and gaps are intended: type 303 lies in
// 301..305 and gets 332/333, type 300 has its own row with 782/783, and type 262 has none and gets
// 318/319.
constexpr std::array kPictureRanges{
    PictureRange{0, 0, kLoadPictures},     PictureRange{4, 5, kLoadPictures},
    PictureRange{269, 269, kLoadPictures}, PictureRange{272, 276, kLoadPictures},
    PictureRange{279, 297, kLoadPictures}, PictureRange{299, 299, kLoadPictures},
    PictureRange{301, 305, kLoadPictures}, PictureRange{307, 309, kLoadPictures},
    PictureRange{311, 326, kLoadPictures}, PictureRange{329, 329, kLoadPictures},
    PictureRange{339, 348, kLoadPictures}, PictureRange{351, 351, kLoadPictures},
    PictureRange{357, 358, kLoadPictures}, PictureRange{361, 363, kLoadPictures},
    PictureRange{367, 370, kLoadPictures}, PictureRange{398, 398, kLoadPictures},
    PictureRange{256, 256, {343, 344}},    PictureRange{257, 257, {320, 321}},
    PictureRange{258, 258, {312, 314}},    PictureRange{259, 259, {322, 323}},
    PictureRange{260, 260, {324, 325}},    PictureRange{261, 261, {310, 311}},
    PictureRange{263, 263, {330, 331}},    PictureRange{264, 265, {335, 336}},
    PictureRange{267, 268, {335, 336}},    PictureRange{349, 350, {335, 336}},
    PictureRange{355, 355, {335, 336}},    PictureRange{397, 397, {335, 336}},
    PictureRange{411, 414, {335, 336}},    PictureRange{266, 266, {326, 327}},
    PictureRange{352, 352, {326, 327}},    PictureRange{270, 270, {782, 783}},
    PictureRange{278, 278, {782, 783}},    PictureRange{298, 298, {782, 783}},
    PictureRange{300, 300, {782, 783}},    PictureRange{306, 306, {782, 783}},
    PictureRange{310, 310, {782, 783}},    PictureRange{327, 328, {782, 783}},
    PictureRange{331, 331, {782, 783}},    PictureRange{381, 381, {782, 783}},
    PictureRange{330, 330, {792, 793}},    PictureRange{332, 332, {500, 501}},
    PictureRange{333, 333, {502, 503}},    PictureRange{334, 334, {504, 505}},
    PictureRange{335, 335, {506, 507}},    PictureRange{336, 336, {508, 509}},
    PictureRange{338, 338, {508, 509}},    PictureRange{337, 337, {510, 511}},
    PictureRange{356, 356, {360, 361}},    PictureRange{364, 364, {533, 532}},
    PictureRange{379, 380, {533, 532}},    PictureRange{371, 371, {512, 513}},
    PictureRange{372, 372, {514, 515}},    PictureRange{373, 373, {516, 517}},
    PictureRange{374, 374, {518, 519}},    PictureRange{375, 375, {520, 521}},
    PictureRange{376, 376, {522, 523}},    PictureRange{377, 377, {524, 525}},
    PictureRange{378, 378, {526, 527}},
};

}  // namespace

IdentifyPictures IdentifyPicturesOf(int deviceType) {
    for (const PictureRange& r : kPictureRanges) {
        if (deviceType >= r.lo && deviceType <= r.hi) return r.pictures;
    }
    return kDefaultPictures;
}

// The address is shown one-based: short address 0 reads as 1.
std::string InitialiseFailedText(int shortAddress) {
    return "The sending of the Dali Initialise command to the Address " + std::to_string(shortAddress + 1) +
           "  was unsuccessful.";
}

void CIdentifyProcedure::SetDeviceType(int deviceType) {
    deviceType_ = deviceType;
    controlGear_ = IsLoadType(deviceType);
}

// False without a network, or when the run is aborted before SendCommand has returned. The
// device's answer is dropped.
bool CIdentifyProcedure::Send(uint8_t address, uint8_t command) {
    if (!network_) return false;
    bool sent = false;
    RunAbortable(*network_, kAbortedInCommand, [&] {
        uint16_t answer = 0;
        sent = network_->SendCommand(address, command, kFrameBits, answer);
    });
    return sent;
}

// Returns the refusal text, or nullopt once type and address pass, even if the commands then fail;
// text_ reports a failed Initialise instead.
std::optional<std::string> CIdentifyProcedure::Open() {
    valid_ = false;
    if (deviceType_ < 0) return std::string(kInvalidTypeText);
    if (shortAddress_ < 0 || shortAddress_ > kLastShortAddress) return std::string(kInvalidChannelText);
    valid_ = true;
    if (controlGear_) {
        text_ = kLampFlashingText;
        // Order matters: scene 16 is filled from the DTR, so && skips the second command when the
        // level never got there. If either fails, Tick sends no levels.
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

// Phase 1 sends the minimum level and shows the first picture, phase 0 the maximum and the second.
// A failed send returns false once; later ticks return true and just swap pictures.
bool CIdentifyProcedure::Tick() {
    bool ok = true;
    if (controlGear_ && flashing_) {
        ok = Send(AddressByte(), phase_ == 1 ? kRecallMinLevel : kRecallMaxLevel);
        if (!ok) flashing_ = false;
    }
    // Set before phase_ flips, so the picture matches the level just sent.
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
        // Special commands such as Terminate travel in the address byte, so the second byte is
        // plain data.
        Send(kTerminate, kTerminateData);
    }
}

void CIdentifyProcedure::Cancel() {
    if (!valid_) return;
    flashing_ = false;
    Send(kTerminate, kTerminateData);
}

}  // namespace shell
