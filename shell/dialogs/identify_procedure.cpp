/*
 * Carries out the identification of one device on the bus as a small state machine driven from
 * outside. Open checks the type and address and saves what flashing will overwrite, Tick
 * alternates the levels, and Finish or Cancel ends it. Writes to scene 16 are confirmed by reading
 * back and repeated up to kTries times, while an aborted frame ends the step at once. Anything
 * that could not be restored is left as a message for the caller.
 */
#include "shell/dialogs/identify_procedure.h"

#include <chrono>
#include <thread>

#include "dali/bus_answer.h"
#include "dali/dali_helpers.h"
#include "dali/device_catalogue.h"
#include "network/dali_system.h"
#include "shell/services/network_guards.h"

namespace shell {
namespace {

constexpr int kFrameBits = 16;
// Addresses 0 to 62 are accepted. The messages show them one higher, so 62 reads as 63.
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

std::string SceneNotReadText(int shortAddress) {
    return "The Scene 16 level of the Lamp Interface at the Address " + std::to_string(shortAddress + 1) +
           " could not be read, so it could not be restored after the Identification.\nIt now holds the "
           "level the Lamp Interface had when the Identification began.";
}

std::string SceneNotRestoredText(int shortAddress) {
    return "The Scene 16 level of the Lamp Interface at the Address " + std::to_string(shortAddress + 1) +
           " could not be restored after the Identification.\nIt may still hold the level the Lamp "
           "Interface had when the Identification began.";
}

std::string LevelNotRestoredText(int shortAddress) {
    return "The Lamp Interface at the Address " + std::to_string(shortAddress + 1) +
           " may not be back at the level it had when the Identification began.";
}

// The load flag is derived here, and Open, Tick, Finish and Cancel branch on it, so the type must
// not change during an identification.
void CIdentifyProcedure::SetDeviceType(int deviceType) {
    deviceType_ = deviceType;
    controlGear_ = IsLoadType(deviceType);
}

// The answer is preset to no reply and sent to false, so a frame that is aborted midway reads as
// unsent and unanswered. For special commands such as kDtr the first byte is the command and the
// second its data. AddressByte gives (4 << 1) | 1 = 9 for short address 4.
bool CIdentifyProcedure::Send(uint8_t address, uint8_t command, uint16_t* answer) {
    if (answer) *answer = kAnswerNoReply;
    if (!network_) return false;
    bool sent = false;
    RunAbortable(*network_, kAbortedInCommand, [&] {
        uint16_t reply = kAnswerNoReply;
        sent = network_->SendCommand(address, command, kFrameBits, reply);
        if (answer) *answer = reply;
    });
    return sent;
}

std::optional<uint8_t> CIdentifyProcedure::Ask(uint8_t query) {
    for (int attempt = 0; attempt < kTries; ++attempt) {
        uint16_t answer = kAnswerNoReply;
        if (!Send(AddressByte(), query, &answer)) return std::nullopt;
        if (answer < kAnswerNoReply) return static_cast<uint8_t>(answer);
    }
    return std::nullopt;
}

void CIdentifyProcedure::RestoreScene16() {
    if (!sceneToRestore_) return;
    // Cleared at once, so that a second Finish or Cancel does not write the scene again.
    sceneToRestore_ = false;
    if (!keptScene_) {
        sceneProblem_ = SceneNotReadText(shortAddress_);
        return;
    }
    // A store the gear missed shows in the read-back: it is sent again.
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (!Send(kDtr, *keptScene_) || !Send(AddressByte(), kStoreDtrAsScene16)) break;
        // keptScene_ holds a value here, so a read-back without an answer never matches and simply
        // uses up a try.
        if (ReadScene16() == keptScene_) return;
    }
    sceneProblem_ = SceneNotRestoredText(shortAddress_);
}

// False means only that a frame was aborted, and then no flashing starts. When the tries run out
// without a match the result is still true: the lamp flashes, and levelStored_ stays false.
bool CIdentifyProcedure::StoreLevel() {
    // A gear that missed either frame (or one copy of the store) holds
    // another scene 16, and the button would take the lamp there.
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (!Send(AddressByte(), kStoreActualLevelInDtr) || !Send(AddressByte(), kStoreDtrAsScene16))
            return false;
        // Without the level there is nothing to compare with: the store stays unchecked.
        if (!keptLevel_) return true;
        const std::optional<uint8_t> stored = ReadScene16();
        if (stored == keptLevel_) {
            levelStored_ = true;
            return true;
        }
    }
    return true;
}

bool CIdentifyProcedure::LevelIsBack() {
    if (!keptLevel_) return false;
    std::optional<uint8_t> level = Ask(kQueryActualLevel);
    if (level == keptLevel_) return true;
    // Gear still fading shows a level on its way: wait for the end (a lost
    // status is taken as no fade), then look again.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFadeWaitMs);
    bool faded = false;
    for (;;) {
        const std::optional<uint8_t> status = Ask(kQueryStatus);
        if (!status || !(*status & kStatusFadeRunning)) break;
        faded = true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kFadePollMs));
    }
    // With no fade seen, the level read above is final and differs, so a second query would tell
    // nothing new.
    if (!faded) return false;
    level = Ask(kQueryActualLevel);
    return level == keptLevel_;
}

bool CIdentifyProcedure::RecallLevel() {
    if (!keptLevel_) {
        // Nothing to judge the lamp by: one recall, and the lamp is named.
        Send(AddressByte(), kGoToScene16);
        return false;
    }
    // Each try may wait out a fade of up to 16 seconds, so three can block the thread for about 48
    // seconds plus the bus time.
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (!Send(AddressByte(), kGoToScene16)) return false;
        if (LevelIsBack()) return true;
    }
    return false;
}

std::optional<std::string> CIdentifyProcedure::Open() {
    valid_ = false;
    if (deviceType_ < 0) return std::string(kInvalidTypeText);
    if (shortAddress_ < 0 || shortAddress_ > kLastShortAddress) return std::string(kInvalidChannelText);
    valid_ = true;
    if (controlGear_) {
        text_ = kLampFlashingText;
        sceneProblem_.reset();
        // Scene 16 has to be read before StoreLevel overwrites it, and the level before the first
        // tick changes it.
        keptScene_ = ReadScene16();
        keptLevel_ = Ask(kQueryActualLevel);
        levelStored_ = false;
        flashing_ = StoreLevel();
        // Once the store may have gone out, scene 16 is put back at the end.
        sceneToRestore_ = true;
        buttonText_ = kCancelFlashingText;
    } else if (Send(kInitialise, AddressByte())) {
        text_ = kDeviceFlashingText;
        buttonText_ = kCancelIdentificationText;
    } else {
        // valid_ stays true although INITIALISE failed, so closing the dialog still sends
        // TERMINATE.
        text_ = InitialiseFailedText(shortAddress_);
        buttonText_ = kCancelText;
    }
    return std::nullopt;
}

// Phase 1 pairs the minimum level with the first picture, phase 0 the maximum with the second. The
// phase starts at 1, so the first tick dims the lamp and keeps the first picture.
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
        // The recall must come before the restore: until then scene 16 holds the lamp's level,
        // afterwards the gear's own value.
        const bool levelBack = RecallLevel();
        RestoreScene16();
        // Scene 16 not put back is the lasting harm, and named before the level.
        if (!levelBack && !sceneProblem_) sceneProblem_ = LevelNotRestoredText(shortAddress_);
    } else {
        Send(kTerminate, kTerminateData);
    }
}

void CIdentifyProcedure::Cancel() {
    if (!valid_) return;
    flashing_ = false;
    Send(kTerminate, kTerminateData);
    if (controlGear_) RestoreScene16();
}

}  // namespace shell
