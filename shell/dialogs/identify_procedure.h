#pragma once

// What the identify dialog does on the bus, without its window. Control gear
// is flashed: its level is kept in scene 16 (DALI scene 15), each tick recalls
// the minimum or the maximum level, and the button brings the kept level back.
// Scene 16 is the gear's own, so the procedure reads it first and puts it back
// at the end, whichever way the identification ends, until a read-back shows
// the gear holds it; a scene that could not be read or put back is named in
// GetSceneProblem. The store of the level is read back, and after the button
// the lamp's level is asked (once a fade has ended) and scene 16 recalled
// again while it differs; a lamp left at another level is named there too. A
// control device is put into the initialise state (it
// flashes its LEDs by itself) and TERMINATE ends it. The picture table says
// which two pictures alternate.
//
// GUI thread (or any one thread without a window); each frame blocks until the
// marshaller has sent it. An aborted frame posts network event (8, 0).

#include <array>
#include <cstdint>
#include <optional>
#include <string>

class CDaliSystem;

namespace shell {

struct IdentifyPictures {
    int first;
    int second;
    friend bool operator==(const IdentifyPictures&, const IdentifyPictures&) = default;
};

// The two pictures (bitmap ids) shown for a device type.
IdentifyPictures IdentifyPicturesOf(int deviceType);

inline constexpr const char* kInvalidTypeText =
    "An invalid Device Type has been supplied for Channel identification\n";
inline constexpr const char* kInvalidChannelText =
    "An invalid Channel has been supplied for Channel identification\n";
inline constexpr const char* kLampFlashingText =
    "\nThe Lamp Interface at the selected address will flash until the Identification has been cancelled.";
inline constexpr const char* kDeviceFlashingText =
    "The Device at the selected address will flash its Led's until the Identification has been cancelled.";
inline constexpr const char* kCancelFlashingText = "Cancel Flashing";
inline constexpr const char* kCancelIdentificationText = "Cancel Identification";
inline constexpr const char* kCancelText = "Cancel";
// The text after an INITIALISE that could not be sent (short address a + 1).
std::string InitialiseFailedText(int shortAddress);
// The texts for a scene 16 that could not be read before the flashing, or not
// be put back after it (short address a + 1).
std::string SceneNotReadText(int shortAddress);
std::string SceneNotRestoredText(int shortAddress);
// The text for a lamp that could not be seen back at its kept level after the
// button (short address a + 1).
std::string LevelNotRestoredText(int shortAddress);

class CIdentifyProcedure {
public:
    static constexpr uint8_t kStoreActualLevelInDtr = 33;
    static constexpr uint8_t kStoreDtrAsScene16 = 79;
    static constexpr uint8_t kGoToScene16 = 31;
    static constexpr uint8_t kRecallMinLevel = 6;
    static constexpr uint8_t kRecallMaxLevel = 5;
    static constexpr uint8_t kInitialise = 0xA5;
    static constexpr uint8_t kTerminate = 0xA1;
    static constexpr uint8_t kDtr = 0xA3;
    static constexpr uint8_t kQueryScene16Level = 191;
    static constexpr uint8_t kQueryStatus = 144;
    static constexpr uint8_t kQueryActualLevel = 160;
    static constexpr uint8_t kStatusFadeRunning = 0x10;
    // Tries for a query whose answer is lost, for storing and putting back
    // scene 16 and for recalling it.
    static constexpr int kTries = 3;
    // How long a running fade is waited for before the level is judged, and
    // the pause between two looks at the status.
    static constexpr int kFadeWaitMs = 16000;
    static constexpr int kFadePollMs = 50;

    // The network is not owned; null sends nothing.
    explicit CIdentifyProcedure(CDaliSystem* network) : network_(network) {}

    void SetDeviceType(int deviceType);
    void SetShortAddress(int shortAddress) { shortAddress_ = shortAddress; }

    // Starts the identification. An invalid type or address gives its message
    // (and nothing is sent, now or later).
    std::optional<std::string> Open();
    // One tick: the level for control gear, then the picture flips. False
    // when the tick's frame was aborted (the timer stops).
    bool Tick();
    // The button: the kept level back and scene 16 put back (control gear),
    // or TERMINATE.
    void Finish();
    // Esc or the close box: TERMINATE for every device; control gear keeps
    // the level of the last tick and gets its scene 16 back.
    void Cancel();
    // After Finish or Cancel: the message naming the gear whose scene 16 could
    // not be read or put back, or (after Finish, scene 16 being back) whose
    // lamp was not seen back at its kept level; none when all is well.
    const std::optional<std::string>& GetSceneProblem() const { return sceneProblem_; }
    // The scene 16 level read from the gear at Open (none: not read).
    std::optional<uint8_t> GetKeptScene() const { return keptScene_; }
    // The lamp's level read at Open, the one the button brings back (none:
    // not read).
    std::optional<uint8_t> GetKeptLevel() const { return keptLevel_; }
    // Whether scene 16 was read back holding the kept level before flashing.
    bool IsLevelStored() const { return levelStored_; }

    const std::string& GetText() const { return text_; }
    const std::string& GetButtonText() const { return buttonText_; }
    IdentifyPictures GetPictures() const { return IdentifyPicturesOf(deviceType_); }
    // The picture to show: the first or the second.
    bool ShowsFirstPicture() const { return showsFirst_; }
    bool IsFlashing() const { return flashing_; }
    bool IsControlGear() const { return controlGear_; }

private:
    uint8_t AddressByte() const { return static_cast<uint8_t>((shortAddress_ << 1) | 1); }
    // One frame (the answer, when asked for, 256 none); false when it was aborted or could not be made.
    bool Send(uint8_t address, uint8_t command, uint16_t* answer = nullptr);
    // Scene 16 of the gear, asked again while its answer is lost; none when
    // it stayed unanswered or the frame was aborted.
    std::optional<uint8_t> ReadScene16() { return Ask(kQueryScene16Level); }
    // A query to the gear, asked again while its answer is lost.
    std::optional<uint8_t> Ask(uint8_t query);
    // The actual level in scene 16, checked by reading it back.
    bool StoreLevel();
    // GO TO SCENE 16, checked by the level it leaves the lamp at.
    bool RecallLevel();
    // Whether the lamp is at the kept level, a running fade waited for.
    bool LevelIsBack();
    // The kept scene 16 back into the gear, checked by reading it back.
    void RestoreScene16();

    CDaliSystem* network_;
    int deviceType_ = -1;
    int shortAddress_ = -1;
    uint8_t phase_ = 1;
    bool controlGear_ = false;
    bool flashing_ = false;
    bool valid_ = false;
    bool showsFirst_ = true;
    bool sceneToRestore_ = false;
    bool levelStored_ = false;
    std::optional<uint8_t> keptScene_;
    std::optional<uint8_t> keptLevel_;
    std::optional<std::string> sceneProblem_;
    std::string text_;
    std::string buttonText_ = kCancelText;
};

}  // namespace shell
