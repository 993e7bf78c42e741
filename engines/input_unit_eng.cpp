/*
 * Simulates an input unit and offers its inputs to the rest of the program as a numbered list of
 * sub-devices. One mode bit per input, kept in the memory image, makes the input a button with one
 * key record or an edge input with two, one for closing and one for opening. GetInputModes copies
 * the mode byte from the image into modes_, and UpdateInputStates derives inputState_ from that,
 * so they run in this order. Initialise must first choose the unit row and the store, because
 * input counts and the mode byte's offset follow from them. The methods that take an index go
 * through LocateSubDevice, so one change of mode renumbers the list for all of them.
 */
#include "engines/input_unit_eng.h"

#include <bit>
#include <cstdio>
#include <memory>
#include <span>
#include <string_view>

#include "dali/dali_helpers.h"
#include "dali/dali_texts.h"
#include "dali/device_catalogue.h"
#include "dali/e2_layout.h"
#include "dali/input_kind.h"
#include "engines/history_device_eng.h"
#include "network/app_services.h"
#include "network/dali_subnet.h"
#include "network/ui_interfaces.h"

namespace {

constexpr FirmwareProfile MakeInputUnitProfile() {
    FirmwareProfile profile{
        CpInputUnitPicWrapper::kConstructedImage,
        0x10009,  // firmware 1.9
        1,
        9,
        true,
        true,
        false,
    };
    profile.keyEventsMarkIndicator = true;
    return profile;
}
// Built at compile time with static lifetime, so the reference Profile() returns stays valid and
// does not depend on start-up order.
constexpr FirmwareProfile kInputUnitProfile = MakeInputUnitProfile();

constexpr int kRecordStart = CpDaliDeviceEngine::kDefaultFirstKeyRecord;
constexpr int kButtonKeys = 8;  // keys 0-7: the 17-bit disable commands' "buttons"
constexpr KeyLayout kInputUnitLayout{CpInputUnitPicWrapper::kKeyRecords, kRecordStart, kButtonKeys};

// FindInputUnitRow takes the first row whose input count equals the catalogue's, so the counts
// must stay distinct.
constexpr std::array kUnitRows{
    InputUnitRow{8, 256, 16, true},
    InputUnitRow{4, 128, 8, false},
};
constexpr int kFourInputs = 4;
constexpr const char* kPlainPrefix = "Input Unit";

// Mode bytes.
constexpr int kPlainModeByte = 24;
constexpr int kNibbleModeByte = 21;
// The four-input store: modes 0x05 become 0xF5 in byte 20 and 0x05 in byte 21. The mode is read
// back from byte 21.
constexpr int kNibbleForcedByte = 20;
constexpr uint8_t kLowNibble = 0x0F;
constexpr uint8_t kHighNibble = 0xF0;
constexpr int kComplementModeByte = 20;
constexpr int kComplementCount = 4;  // 20 modes, 21 complement, 22 and 23 zero
// The last byte of the complement block, so a caller that sets the four bytes one by one in
// ascending order repaints the window once, when the block is complete.
constexpr int k852WatchedByte = 23;

constexpr int kInfraredByte = 14;
constexpr uint8_t kInfraredPresent = 0x01;
// The eight buttons plus the seven entries of kInfraredNames; the three must change together.
constexpr int kPlainInputsWithInfrared = 15;
constexpr int kFaceKeys = 8;

// Factory key records 0-15 (DALI commands: 0 OFF, 1 UP, 2 DOWN, 5 RECALL MAX
// LEVEL, 16 + n GO TO SCENE n; 129 = scene key with the fade time first).
constexpr std::array<uint8_t, 16> kDefaultModes{129, 129, 129, 129, 5, 5, 0, 0,
                                                129, 129, 129, 129, 3, 5, 5, 5};
// Parallel to kDefaultModes by record number: record 0 is mode 129 with command 16, GO TO SCENE 0.
// Entries 0-7 stand only when no model row applies, entries 8-15 serve every model.
constexpr std::array<uint8_t, 16> kDefaultCommands{16, 17, 18, 19, 1, 2, 5, 0, 16, 17, 18, 19, 31, 1, 2, 2};
// Keys 0-7 by model byte 231 + row; the four-input units always use row 7.
struct ModelRow {
    std::array<uint8_t, 8> modes;
    std::array<uint8_t, 8> commands;
};
constexpr ModelRow kSceneRow{{129, 129, 129, 129, 5, 5, 0, 0}, {16, 17, 18, 19, 1, 2, 5, 0}};
// The position in the table is the meaning: model byte 232 selects the second row, where key 0 has
// mode 5 and command 1. Inserting a row would shift the models after it and move the row the
// four-input units use.
constexpr std::array kModelRows{
    ModelRow{{6, 129, 129, 6, 5, 5, 0, 0}, {5, 17, 18, 0, 1, 2, 5, 0}},
    ModelRow{{5, 129, 129, 5, 5, 5, 0, 0}, {1, 17, 18, 2, 1, 2, 5, 0}},
    ModelRow{{0, 129, 129, 0, 5, 5, 0, 0}, {5, 17, 18, 0, 1, 2, 5, 0}},
    kSceneRow,
    kSceneRow,
    ModelRow{{129, 129, 129, 129, 129, 129, 129, 0}, {16, 17, 18, 19, 20, 21, 22, 0}},
    kSceneRow,
    ModelRow{{129, 129, 129, 2, 5, 5, 0, 0}, {16, 17, 18, 31, 1, 2, 5, 0}},
};
constexpr uint8_t kFirstModelByte = 231;
constexpr int kFourInputRow = 7;
// Compared after masking when a key is described, so the higher bits of a mode byte do not matter
// there: 129 & 7 is 1, a key in use.
constexpr uint8_t kModeNotUsed = 7;
constexpr uint8_t kModeMask = 0x07;
constexpr uint8_t kModeOnOff = 6;
constexpr uint8_t kDimUpFade = 1;
constexpr uint8_t kDimDownFade = 2;

// RESET (32) to short address S: ((S & 0x7F) << 9) | 0x120, the frame 2S+1, 32.
constexpr int kMaxShortAddress = 63;
constexpr int32_t kResetFrameBase = 0x120;
constexpr int kResetAddressShift = 9;
constexpr int kFrameBits = 16;

// Face LED word: bits 13-15 move to 12-14 and bit 12 to 15.
constexpr uint32_t kLowBits = 0x0FFF;
constexpr uint32_t kBits13To15 = 0xE000;
constexpr uint32_t kBit12 = 0x1000;
constexpr uint32_t kLedWordMask = 0xFFFF;

constexpr std::array<const char*, 7> kInfraredNames{
    "IR Selection 1", "IR Selection 2", "IR Selection 3", "IR Selection 4", "IR On/Off", "IR Up", "IR Down"};

constexpr uint8_t kFirstGroupAddress = 0x80;
// Keeps the top three bits, so 0x80 to 0x9F count as group addresses, with or without the selector
// bit.
constexpr uint8_t kGroupAddressMask = 0xE0;
constexpr uint8_t kGroupBitsMask = 0x1E;
constexpr uint8_t kBroadcastEven = 0xFE;
constexpr uint8_t kSelectorBit = 0x01;
constexpr int kGroups = 16;
constexpr uint8_t kExtendedAction = 8;

// A type missing from the catalogue counts as having no inputs, and FindInputUnitRow then finds no
// row for it.
int UnitInputs(int type) {
    const DeviceCatalogueRow* row = FindDeviceType(type);
    return row != nullptr ? row->unitInputs : 0;
}
bool IsFourInputType(int type) { return UnitInputs(type) == kFourInputs; }

}  // namespace

// The result points into a constant table, so it may be stored and shared without ownership. Null
// marks a type that is no input unit here, and callers must check for it.
const InputUnitRow* FindInputUnitRow(int deviceType) {
    const int inputs = UnitInputs(deviceType);
    for (const InputUnitRow& row : kUnitRows) {
        if (inputs != 0 && row.inputs == inputs) return &row;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Firmware

const FirmwareProfile& CpInputUnitPicWrapper::Profile() { return kInputUnitProfile; }

// All inputs start as buttons until a mode byte has been read. The engine layer chooses row and
// store again in Initialise, which can also select the complement store.
CpInputUnitPicWrapper::CpInputUnitPicWrapper(int deviceType, uint8_t shortAddress)
    : CpPicWrapperCore(deviceType, shortAddress, kInputUnitProfile, kInputUnitLayout),
      row_(FindInputUnitRow(deviceType)) {
    inputState_.fill(InputUnitE2::kButtonInput);
    if (IsFourInputType(deviceType)) store_ = InputModeStore::Nibble;
}

// Each destructor in the hierarchy makes this call before its own part of the object goes, because
// afterwards virtual calls no longer reach that class's overrides. It therefore runs several times
// for one engine and has to tolerate that.
CpInputUnitPicWrapper::~CpInputUnitPicWrapper() { ShutDownFirmware(); }

CpInputUnit852PicWrapper::~CpInputUnit852PicWrapper() { ShutDownFirmware(); }

void CpInputUnitPicWrapper::SetUnit(const InputUnitRow* row, InputModeStore store) {
    row_ = row;
    store_ = store;
}

// Without a row the count is 0, which makes KeyUp and KeyHold ignore every input and leaves
// GetEdgeMask empty.
int CpInputUnitPicWrapper::GetUnitInputCount() const {
    const InputUnitRow* row = row_.load();
    return row ? row->inputs : 0;
}

int CpInputUnitPicWrapper::GetModeOffset() const {
    switch (store_.load()) {
    case InputModeStore::Nibble: return kNibbleModeByte;
    case InputModeStore::Complement: return kComplementModeByte;
    case InputModeStore::Plain: break;
    }
    return kPlainModeByte;
}

// Cuts the cached modes down to the inputs the unit has: with four inputs the mask is (1 << 4) - 1
// = 0x0F, so higher bits cannot create edge inputs. It reads modes_, not the image, so
// GetInputModes has to run after the image changes.
uint8_t CpInputUnitPicWrapper::GetEdgeMask() const {
    const auto mask = static_cast<uint8_t>((1u << GetUnitInputCount()) - 1);
    std::lock_guard lock(inputLock_);
    return modes_ & mask;
}

void CpInputUnitPicWrapper::GetDefaultKey(int record, uint8_t& mode, uint8_t& command) const {
    uint8_t fade = 0;
    GetFactoryKey(record, mode, fade, command);
}

// Starts from the general defaults and replaces them by model. Records 0-7 come from the model
// row, if the model byte selects one; records 8-15 keep their command but become unused in factory
// mode 3. For a record outside the range the result is false and the outputs are untouched.
bool CpInputUnitPicWrapper::GetFactoryKey(int record, uint8_t& mode, uint8_t& fade, uint8_t& command) const {
    if (record < 0 || record >= kKeyRecords) return false;
    const auto k = static_cast<std::size_t>(record);
    mode = kDefaultModes[k];
    command = kDefaultCommands[k];
    // A model byte of 0 gives row 0 - 231 = -231, which fails the range test below, so the general
    // defaults remain.
    uint8_t model = 0;
    CpE2Map::GetByte(kModelByte, model);
    if (record < kFaceKeys) {
        const InputUnitRow* unit = row_.load();
        const int row = unit && unit->inputs == kFourInputs ? kFourInputRow : model - kFirstModelByte;
        if (row >= 0 && row < static_cast<int>(kModelRows.size())) {
            mode = kModelRows[static_cast<std::size_t>(row)].modes[k];
            command = kModelRows[static_cast<std::size_t>(row)].commands[k];
        }
    } else if (model == InputUnitE2::kFactoryMode3) {
        mode = kModeNotUsed;
    }
    fade = 0;
    // An on/off key carries its dimming direction in the fade field: with model byte 231, key 0
    // (command 5) gets 1 and key 3 (command 0) gets 2. Other modes get 0.
    if (mode == kModeOnOff) fade = command == 0 ? kDimDownFade : kDimUpFade;
    return true;
}

void CpInputUnitPicWrapper::OnFactoryKeysWritten() {
    uint8_t model = 0;
    CpE2Map::GetByte(kModelByte, model);
    // The qualified calls go straight to the memory map and bypass overrides in derived classes.
    CpE2Map::SetByte(kKeyResetByte, model == InputUnitE2::kFactoryMode3 ? kMode3EdgeInputs : 0, false);
}

// A face that is not an IButtonUI is passed over. The narrowing loses nothing from
// GetFaceLedState, whose result fits in 16 bits.
void CpInputUnitPicWrapper::PushLedState(IQuorellUI& face, uint32_t leds) {
    if (IButtonUI* typed = FaceAs<IButtonUI>(face)) typed->SetLedState(static_cast<uint16_t>(leds));
}

// Rearranges the firmware's word into the order the face expects. For 0x9001 the low part stays
// 0x0001, bit 15 moves to 0x4000 and bit 12 to 0x8000, giving 0xC001.
uint32_t CpInputUnitPicWrapper::GetFaceLedState() const {
    const uint32_t leds = GetLedWord() & kLedWordMask;
    return (leds & kLowBits) | ((leds & kBits13To15) >> 1) | ((leds & kBit12) << 3);
}

// For an edge input each release toggles the simulated contact: the first release of input 2
// closes it and presses key 2, the next opens it and presses key 2 + kOpeningKeyOffset. Button
// inputs go to the core unchanged. The key is only chosen under inputLock_; the core is called
// after the lock is released, so code reached from there can take it again.
void CpInputUnitPicWrapper::KeyUp(int input, bool wasHeld) {
    if (input < 0 || input >= GetUnitInputCount()) return;
    int edgeKey = -1;
    {
        std::lock_guard lock(inputLock_);
        int& state = inputState_[static_cast<std::size_t>(input)];
        if (state == InputUnitE2::kEdgeOpen) {
            state = InputUnitE2::kEdgeClosed;
            edgeKey = input;
        } else if (state == InputUnitE2::kEdgeClosed) {
            state = InputUnitE2::kEdgeOpen;
            edgeKey = input + InputUnitE2::kOpeningKeyOffset;
        }
    }
    if (edgeKey < 0) {
        CpPicWrapperCore::KeyUp(input, wasHeld);
        return;
    }
    if (wasHeld) CpPicWrapperCore::KeyUp(input, true);  // ends a repetition
    DeferKeyPress(edgeKey);
}

void CpInputUnitPicWrapper::KeyHold(int input) {
    if (input < 0 || input >= GetUnitInputCount()) return;
    CpPicWrapperCore::KeyHold(input);
}

int CpInputUnitPicWrapper::GetInputState(int input) const {
    // Bounded by the size of the state array, not by the unit's input count; an index outside it
    // reads as a button.
    if (input < 0 || input >= kMaxInputs) return InputUnitE2::kButtonInput;
    std::lock_guard lock(inputLock_);
    return inputState_[static_cast<std::size_t>(input)];
}

// Puts every edge input back to open, even one that was closed, and everything else to button.
// SetInputModes has its own loop because it must keep a closed contact closed.
void CpInputUnitPicWrapper::UpdateInputStates() {
    const int inputs = GetUnitInputCount();
    std::lock_guard lock(inputLock_);
    for (int i = 0; i < kMaxInputs; ++i) {
        const bool edge = i < inputs && ((modes_ >> i) & 1);
        inputState_[static_cast<std::size_t>(i)] = edge ? InputUnitE2::kEdgeOpen : InputUnitE2::kButtonInput;
    }
}

// Reading also refreshes the modes_ copy that GetEdgeMask and UpdateInputStates rely on. The image
// is read before inputLock_ is taken: here that lock covers only modes_ and inputState_ and is not
// held across calls to the image, the core or a face. Keep it so, to avoid lock-order problems.
uint8_t CpInputUnitPicWrapper::GetInputModes() {
    const uint8_t modes = ReadImageByte(GetModeOffset());
    std::lock_guard lock(inputLock_);
    modes_ = modes;
    return modes;
}

// Asks the image, not the cached copy, and so brings modes_ up to date as a side effect. An input
// out of range counts as a button.
bool CpInputUnitPicWrapper::IsButtonInput(int input) {
    if (input < 0 || input >= kMaxInputs) return true;
    return ((GetInputModes() >> input) & 1) == 0;
}

// Stores the modes in the unit's own form, then brings face, cache and contact states into line.
// With write false only the image changes and no WriteE2 is issued.
void CpInputUnitPicWrapper::SetInputModes(uint8_t modes, bool write) {
    uint8_t copy = modes;
    switch (store_.load()) {
    case InputModeStore::Plain:
        SetByte(kPlainModeByte, modes, false);
        if (write) WriteE2(kPlainModeByte, 1);
        break;
    case InputModeStore::Nibble:
        // The cache must hold what GetInputModes would read back from byte 21, hence the masked
        // copy. The single two-byte write from byte 20 covers both forms.
        copy = modes & kLowNibble;
        SetByte(kNibbleModeByte, copy, false);
        SetByte(kNibbleForcedByte, static_cast<uint8_t>(modes | kHighNibble), false);
        if (write) WriteE2(kNibbleForcedByte, 2);
        break;
    case InputModeStore::Complement:
        SetByte(kComplementModeByte, modes, false);
        // The second byte is the inverse of the first: modes 0x05 are stored as 0x05, 0xFA, 0, 0.
        SetByte(kComplementModeByte + 1, static_cast<uint8_t>(~modes), false);
        SetByte(kComplementModeByte + 2, 0, false);
        SetByte(kComplementModeByte + 3, 0, false);
        if (write) WriteE2(kComplementModeByte, kComplementCount);
        break;
    }
    // Takes the mode byte from the image, so it can run before modes_ is updated. The Redraw at
    // the end has to wait until the contact states are new.
    RefreshWindow();
    const int inputs = GetUnitInputCount();
    {
        std::lock_guard lock(inputLock_);
        modes_ = copy;
        for (int i = 0; i < inputs && i < kMaxInputs; ++i) {
            int& state = inputState_[static_cast<std::size_t>(i)];
            if (!((copy >> i) & 1)) {
                // An input that was already an edge input keeps its open or closed state; only one
                // that has just changed from button starts as open.
                state = InputUnitE2::kButtonInput;
            } else if (state == InputUnitE2::kButtonInput) {
                state = InputUnitE2::kEdgeOpen;
            }
        }
    }
    WithFaceAs<IButtonUI>([](IButtonUI& face) { face.Redraw(); });
}

// Short address 5 gives (5 << 9) | 0x120 = 0x0B20: address byte 0x0B, command 0x20. Anything above
// 63 gives -1, which the caller takes as no frame to send.
int32_t CpInputUnitPicWrapper::FactoryResetFrame(uint8_t shortAddress) {
    if (shortAddress > kMaxShortAddress) return -1;
    return static_cast<int32_t>((shortAddress & 0x7F) << kResetAddressShift) | kResetFrameBase;
}

// Changes the model byte, rebuilds the simulated unit from it and then has the physical unit reset
// itself. False means only that the model byte is out of range; whether a RESET was queued is not
// reported.
bool CpInputUnitPicWrapper::SetFactoryMode(uint8_t modelByte) {
    if (modelByte < InputUnitE2::kFactoryMode1 || modelByte > InputUnitE2::kFactoryMode3) return false;
    SetByte(kModelByte, modelByte, false);
    WriteE2(kModelByte, 1, true);
    // Rebuilt before the RESET is queued: the marshaller delivers that frame to
    // this engine too, and must not meet an image being resized or copied.
    Initialise();
    {
        auto lock = LockFirmware();
        // The firmware lock is held for the commit alone and released before SetInputModes calls
        // the window.
        CommitImage();
    }
    // Passes the image's own mode byte back through the setter, which rewrites the bytes stored
    // beside it and the contact states without a WriteE2.
    SetInputModes(GetInputModes(), false);
    // The physical unit rebuilds its own records on RESET. A unit without a
    // short address gets none: the frame would reach every device on the line.
    const int32_t reset = FactoryResetFrame(GetShortAddress());
    IAppServices& app = GetApp();
    if (reset >= 0 && !IsMissing() && app.IsOnline()) {
        if (CDaliSubnet* network = app.GetNetwork()) {
            if (CpHistoryDeviceEng* history = network->GetHistoryEngine()) {
                history->QueueFrame(kFrameBits, reset);
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Engine layer

template <class Firmware, bool Is852>
CpInputUnitEngine<Firmware, Is852>::CpInputUnitEngine(int deviceType, uint8_t shortAddress)
    : Firmware(deviceType, shortAddress) {
    // The qualifier spells out what the language does anyway: during construction a virtual call
    // does not reach a more derived override. The Firmware base is complete by now, so Initialise
    // may use it.
    CpInputUnitEngine::Initialise();
}

template <class Firmware, bool Is852>
CpInputUnitEngine<Firmware, Is852>::~CpInputUnitEngine() {
    this->ShutDownFirmware();
}

CpInputUnitDeviceEng::~CpInputUnitDeviceEng() { ShutDownFirmware(); }
CpInputUnit852DeviceEng::~CpInputUnit852DeviceEng() { ShutDownFirmware(); }

// Can run again on a live engine, also after its type has changed. A type without a row ends up
// with no key manager and no inputs, so the sub-device methods report nothing for it.
template <class Firmware, bool Is852>
void CpInputUnitEngine<Firmware, Is852>::Initialise() {
    const int type = this->DecodeDeviceType();
    this->SetDeviceType(type);
    // Drops the old manager first, so that none made for the previous type survives if the new
    // type has no row.
    this->SetKeyManager(nullptr);
    // Always 16: a unit re-initialised as another type indexes up to 15.
    this->AllocateSubDeviceNames(kNameSlots);
    const InputUnitRow* row = FindInputUnitRow(type);
    InputModeStore store = InputModeStore::Plain;
    if (Is852) {
        // The 852 variant takes the complement store whatever its input count, so this test comes
        // before the one for four inputs.
        store = InputModeStore::Complement;
    } else if (row && row->inputs == kFourInputs) {
        store = InputModeStore::Nibble;
    }
    // Must precede the steps below: SetInputModes and UpdateInputStates depend on the row and the
    // store.
    this->SetUnit(row, store);
    if (row) {
        this->SetTotalInputCount(row->keyCount);
        if (this->GetSize() != row->imageSize) this->ResizeImage(row->imageSize);
        this->SetKeyManager(std::make_unique<CKeyManagerInputUnit>(*this, type, kRecordStart));
    }
    Firmware::Initialise();
    if (row && IsEngineClass(type, EngineClass::InputUnit852)) this->WriteE2(this->kModelByte, 1);
    // Four-input units come up with all inputs as buttons, whatever the image held; only the image
    // is changed.
    if (row && row->inputs == kFourInputs) this->SetInputModes(0, false);
    this->UpdateInputStates();
}

template <class Firmware, bool Is852>
std::string CpInputUnitEngine<Firmware, Is852>::DefaultName() const {
    const DeviceCatalogueRow* row = this->GetUnitRow() ? FindDeviceType(this->GetDeviceType()) : nullptr;
    const std::string_view prefix =
        row && !Is852 && !row->namePrefix.empty() ? row->namePrefix : kPlainPrefix;
    // The temporary string supplies the terminating zero that a string_view does not promise, and
    // it lives until the call returns.
    return this->ProductDigitsName(std::string(prefix).c_str(), 0xFFFF);
}

// Decides about the repaint before writing, since the old mode byte is gone afterwards, and
// repaints only if the write succeeded. With the mode at 24, a write of 6 bytes from 20 covers it
// and bytes[4] is compared; a byte that cannot be read counts as changed. The 852 goes by the
// start offset, 20 to 23, without comparing.
template <class Firmware, bool Is852>
bool CpInputUnitEngine<Firmware, Is852>::SetBytes(int start, int count, const uint8_t* bytes) {
    bool refresh = false;
    if (bytes && count > 0) {
        if (Is852) {
            refresh = start >= kComplementModeByte && start <= k852WatchedByte;
        } else {
            const int offset = this->GetModeOffset();
            if (offset >= start && offset < start + count) {
                uint8_t old = 0;
                refresh = !this->GetByte(offset, old) || old != bytes[offset - start];
            }
        }
    }
    const bool result = Firmware::SetBytes(start, count, bytes);
    if (refresh && result) RefreshWindow();
    return result;
}

// Repaints only for bytes the window depends on: the watched mode byte, the press time and the
// first byte of each of the first eight key records. If RefreshWindow comes to show more, extend
// this test as well.
template <class Firmware, bool Is852>
void CpInputUnitEngine<Firmware, Is852>::SetByteAndRefresh(int offset, uint8_t value) {
    this->SetByte(offset, value, false);
    const int watched = Is852 ? k852WatchedByte : this->GetModeOffset();
    bool refresh = offset == watched || offset == this->kPressTimeByte;
    for (int i = 0; i < kFaceKeys && !refresh; ++i) {
        refresh = offset == kRecordStart + CKeyManager::kRecordSize * i;
    }
    if (refresh) RefreshWindow();
}

// Collects all values from the image first and then hands them to the face together. Without a
// suitable face the reading has no effect.
template <class Firmware, bool Is852>
void CpInputUnitEngine<Firmware, Is852>::RefreshWindow() {
    std::array<uint16_t, kFaceKeys> modes{};
    for (int i = 0; i < kFaceKeys; ++i) {
        modes[static_cast<std::size_t>(i)] = this->ReadImageByte(kRecordStart + CKeyManager::kRecordSize * i);
    }
    const uint8_t modeByte = this->ReadImageByte(this->GetModeOffset());
    const int longSeconds = this->ReadImageByte(this->kPressTimeByte);
    // The template keyword is required because WithFaceAs is a member template of a base that
    // depends on Firmware.
    this->template WithFaceAs<IButtonUI>([&](IButtonUI& button) {
        button.SetPressTimes(longSeconds, 1);
        button.SetButtonModes(std::span<const uint16_t, kFaceKeys>(modes), modeByte);
    });
}

template <class Firmware, bool Is852>
bool CpInputUnitEngine<Firmware, Is852>::AttachWindow(IQuorellUI* window) {
    return this->template AttachTypedFace<IButtonUI>(window, this->GetDeviceType());
}

// The last two arguments are not used; the base gets 0 for both. The image may have changed, so
// the mode cache is refreshed first and the contact states are rebuilt from it, whatever the
// result.
template <class Firmware, bool Is852>
int CpInputUnitEngine<Firmware, Is852>::ReadE2(int start, int count, bool readVersion, uint8_t /*spare*/,
                                               int /*dtrBase*/) {
    const int result = Firmware::ReadE2(start, count, readVersion, 0, 0);
    this->GetInputModes();
    this->UpdateInputStates();
    return result;
}

// Loading a record replaces image contents too, so cache and states are renewed in the same order
// as after ReadE2.
template <class Firmware, bool Is852>
int CpInputUnitEngine<Firmware, Is852>::ReadRecord(platform::Stream* stream) {
    const int result = Firmware::ReadRecord(stream);
    this->GetInputModes();
    this->UpdateInputStates();
    return result;
}

// ---- sub-devices ----

template <class Firmware, bool Is852>
int CpInputUnitEngine<Firmware, Is852>::GetInputCount() const {
    // An edge input counts twice: eight inputs with edge mask 0x05 give 8 + 2 = 10. Infrared
    // entries appear only while no input is an edge input; the first edge input removes them from
    // the list.
    const InputUnitRow* row = this->GetUnitRow();
    if (!row) return 0;
    const uint8_t edges = this->GetEdgeMask();
    if (edges != 0) return row->inputs + std::popcount(edges);
    if (!row->infrared) return row->inputs;
    const bool infrared = (this->ReadImageByte(kInfraredByte) & kInfraredPresent) != 0;
    return infrared ? kPlainInputsWithInfrared : row->inputs;
}

// Turns a list index into kind (0 closing edge, 1 opening edge, 2 button), input, key record and
// name slot. With four inputs and edge mask 0x05 the list is: closing 0, opening 0, button 1,
// closing 2, opening 2, button 3. False for an index outside the list.
template <class Firmware, bool Is852>
bool CpInputUnitEngine<Firmware, Is852>::LocateSubDevice(int index, SubDevice& sub) const {
    if (index < 0 || index >= GetInputCount()) return false;
    const uint8_t edges = this->GetEdgeMask();
    const int inputs = this->GetUnitInputCount();
    // The loop below stops as soon as the kind is not negative, so a value left from the caller's
    // previous use has to be cleared.
    sub = SubDevice{};
    if (edges == 0) {
        sub = SubDevice{2, index, index, index};
        return true;
    }
    int i = 0;
    for (int n = 0; n < inputs; ++n) {
        if ((edges >> n) & 1) {
            if (index == i) sub = SubDevice{0, n, n, n};
            if (index == i + 1) sub = SubDevice{1, n, n + InputUnitE2::kOpeningKeyOffset, n + inputs};
            i += 2;
        } else {
            if (index == i) sub = SubDevice{2, n, n, n};
            ++i;
        }
        if (sub.kind >= 0) return true;
    }
    return false;
}

// The reverse of LocateSubDevice: in the four-input example with mask 0x05, key 2 gives index 3. A
// key no sub-device uses gives the count, an index LocateSubDevice refuses; a key out of range, or
// one past the list when there are no edge inputs, gives 0.
template <class Firmware, bool Is852>
int CpInputUnitEngine<Firmware, Is852>::MapKeyToInput(int key) const {
    if (key < 0 || key >= this->kKeyRecords) return 0;
    const int count = GetInputCount();
    if (this->GetEdgeMask() == 0) return key < count ? key : 0;
    SubDevice sub;
    for (int i = 0; i < count; ++i) {
        if (LocateSubDevice(i, sub) && sub.key == key) return i;
    }
    return count;
}

template <class Firmware, bool Is852>
int CpInputUnitEngine<Firmware, Is852>::GetInputType(int index) const {
    SubDevice sub;
    if (!LocateSubDevice(index, sub)) return InputKind::None;
    const InputUnitRow* row = this->GetUnitRow();
    if (sub.kind == 0) return InputKind::ClosingEdge;
    if (sub.kind == 1) return InputKind::OpeningEdge;
    // Indexes from 8 up mean infrared only while the list is unshifted by edge inputs.
    if (row && row->infrared && this->GetEdgeMask() == 0 && index >= kFaceKeys) return InputKind::Infrared;
    return InputKind::ButtonInput;
}

// Names belong to slots, not indexes. When input 0 becomes an edge input, input 3 moves from index
// 3 to 4 but keeps slot 3 and so its name.
template <class Firmware, bool Is852>
std::optional<std::string> CpInputUnitEngine<Firmware, Is852>::GetSubDeviceName(int index) const {
    SubDevice sub;
    if (!LocateSubDevice(index, sub)) return std::nullopt;
    return CpDaliDeviceEngine::GetSubDeviceName(sub.nameSlot);
}

template <class Firmware, bool Is852>
void CpInputUnitEngine<Firmware, Is852>::SetSubDeviceName(int index, const char* text) {
    SubDevice sub;
    if (!LocateSubDevice(index, sub)) return;
    CpDaliDeviceEngine::SetSubDeviceName(sub.nameSlot, text);
    // The face is given the name slot, not the list index.
    if (text) this->WithFace([&](IQuorellUI& face) { face.UpdateToolTips(sub.nameSlot); });
}

template <class Firmware, bool Is852>
void CpInputUnitEngine<Firmware, Is852>::DescribeInput(int index, int flags, std::string& text) {
    text.clear();
    SubDevice sub;
    if (LocateSubDevice(index, sub)) DescribeSubDevice(sub, flags, text);
}

// Builds the label and, when flags is not 0 and the key has a record, adds what the key does. An
// unused key ends with Not Used and its other fields are not read.
template <class Firmware, bool Is852>
bool CpInputUnitEngine<Firmware, Is852>::DescribeSubDevice(const SubDevice& sub, int flags,
                                                           std::string& text) const {
    char label[32];
    const int number = sub.input + 1;
    if (sub.kind == 0) {
        std::snprintf(label, sizeof label, "Closing Edge %d", number);
    } else if (sub.kind == 1) {
        // Input 8 maps to the first infrared name and input 14 to the last. The 852 has no such
        // names and falls through to the numbered label.
        std::snprintf(label, sizeof label, "Opening Edge %d", number);
    } else if (!Is852 && sub.input >= kFaceKeys &&
               sub.input < kFaceKeys + static_cast<int>(kInfraredNames.size())) {
        std::snprintf(label, sizeof label, "%s",
                      kInfraredNames[static_cast<std::size_t>(sub.input - kFaceKeys)]);
    } else {
        std::snprintf(label, sizeof label, "Input %d", number);
    }
    text = label;
    CKeyManager* keys = this->GetKeyManager();
    if (flags == 0 || !keys || !keys->HasRecord(sub.key)) return true;
    const uint8_t mode = keys->GetModeFlags(sub.key);
    if ((mode & kModeMask) == kModeNotUsed) {
        text += " Not Used";
        return true;
    }
    const uint8_t fade = keys->GetFadeTime(sub.key);
    const uint8_t destination = keys->GetDestination(sub.key);
    const uint8_t command = keys->GetCommand(sub.key);
    std::string addressText;
    std::string commandText;
    if (!Is852) {
        this->DescribeCommand(addressText, commandText, true, mode, command, destination, fade);
    } else if (IsExtendedGroupAddress(destination) && mode == kExtendedAction) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "Command %d", command);
        commandText = buffer;
        std::snprintf(buffer, sizeof buffer, "Extended Groups %d, ", ((destination >> 1) & 15) + 1);
        addressText = buffer;
    } else {
        addressText = AddressByteText(destination);
        commandText = IsPseudoCommandAction(mode) ? PseudoCommandText(mode, command, fade)
                                                  : DaliCommandText(command, destination, false);
    }
    CpDaliDeviceEngine::AppendActionText(flags, destination, text, commandText, addressText);
    return true;
}

// ---- key records ----

template <class Firmware, bool Is852>
int CpInputUnitEngine<Firmware, Is852>::SubDeviceKeyOffset(int index) const {
    // The common gate for the key-record methods below. Any result but kNoRecord proves that a key
    // manager exists, the index is valid and the key has a record, which is why callers then use
    // LocateSubDevice and GetKeyManager unchecked.
    SubDevice sub;
    CKeyManager* keys = this->GetKeyManager();
    if (!keys || !LocateSubDevice(index, sub) || sub.key >= this->kKeyRecords || !keys->HasRecord(sub.key)) {
        return CKeyManager::kNoRecord;
    }
    return keys->GetKeyOffset(sub.key);
}

// Destination 0x84 or 0x85 gives ((0x84 >> 1) & 15) + 1 = group 3. The result is 0 when there is
// no record or the destination is not a group address.
template <class Firmware, bool Is852>
int CpInputUnitEngine<Firmware, Is852>::GetKeyGroup(int index) const {
    if (SubDeviceKeyOffset(index) == CKeyManager::kNoRecord) return 0;
    SubDevice sub;
    LocateSubDevice(index, sub);
    const uint8_t destination = this->GetKeyManager()->GetDestination(sub.key);
    if ((destination & kGroupAddressMask) != kFirstGroupAddress) return 0;
    return ((destination >> 1) & 15) + 1;
}

// Moves a key to another group, or to broadcast for group 0, in both its destination and the
// groups it responds to. From group 3 to 10 with destination 0x85: bit 2 of the low byte is
// cleared, bit 1 of the high byte set, and the destination becomes 0x80 + 18 with the selector bit
// kept, 0x93. Bits of other groups stay.
template <class Firmware, bool Is852>
void CpInputUnitEngine<Firmware, Is852>::SetKeyGroup(int index, int group) {
    // Groups above 16 would make the key's destination a special command.
    if (group < 0 || group > kGroups) return;
    const int offset = SubDeviceKeyOffset(index);
    if (offset == CKeyManager::kNoRecord) return;
    SubDevice sub;
    LocateSubDevice(index, sub);
    CKeyManager& keys = *this->GetKeyManager();
    const uint8_t old = keys.GetDestination(sub.key);
    const int oldGroup =
        (old & kGroupAddressMask) == kFirstGroupAddress ? ((old & kGroupBitsMask) >> 1) + 1 : 0;
    uint8_t low = keys.GetRespondsToGroups1To8(sub.key);
    uint8_t high = keys.GetRespondsToGroups9To16(sub.key);
    // Group 0 has no bit of its own.
    if (oldGroup >= 1 && oldGroup <= 8) low &= static_cast<uint8_t>(~(1u << (oldGroup - 1)));
    if (oldGroup >= 9) high &= static_cast<uint8_t>(~(1u << (oldGroup - 9)));
    if (group >= 1 && group <= 8) low |= static_cast<uint8_t>(1u << (group - 1));
    if (group >= 9) high |= static_cast<uint8_t>(1u << (group - 9));
    const auto base =
        group == 0 ? kBroadcastEven : static_cast<uint8_t>(kFirstGroupAddress + 2 * (group - 1));
    const auto destination = static_cast<uint8_t>(base | (old & kSelectorBit));
    auto store = [&](int key) {
        keys.SetRespondsToGroups9To16(key, high);
        keys.SetRespondsToGroups1To8(key, low);
        keys.SetDestination(key, destination);
        // WriteE2 receives an offset and a count but no data, so the setters must have changed the
        // record first.
        this->WriteE2(keys.GetKeyOffset(key) + CKeyManager::kDestinationByte, 4);
    };
    store(sub.key);
    // The 852 keeps a button input's second record alike.
    const int twin = sub.key + InputUnitE2::kOpeningKeyOffset;
    // Only for buttons: an edge input's second record is its opening edge, which has settings of
    // its own.
    if (Is852 && sub.kind == 2 && twin < this->kKeyRecords && keys.HasRecord(twin)) store(twin);
}

// Leaves data as it was when the index has no key record, so the caller should initialise it.
template <class Firmware, bool Is852>
void CpInputUnitEngine<Firmware, Is852>::GetKeyData(int index, CKeyData& data) {
    if (SubDeviceKeyOffset(index) == CKeyManager::kNoRecord) return;
    SubDevice sub;
    LocateSubDevice(index, sub);
    this->GetKeyManager()->GetKey(sub.key, data);
}

template <class Firmware, bool Is852>
void CpInputUnitEngine<Firmware, Is852>::SetKeyData(int index, const CKeyData& data) {
    if (SubDeviceKeyOffset(index) == CKeyManager::kNoRecord) return;
    SubDevice sub;
    LocateSubDevice(index, sub);
    this->GetKeyManager()->SetKey(sub.key, data);
}

template <class Firmware, bool Is852>
void CpInputUnitEngine<Firmware, Is852>::GetKeyRecord(int index, std::array<uint8_t, 6>& record) {
    const int offset = SubDeviceKeyOffset(index);
    if (offset == CKeyManager::kNoRecord) return;
    // GetBytes takes the last offset, inclusive, where SetBytes takes a count; hence the - 1.
    this->GetBytes(offset, offset + CKeyManager::kRecordSize - 1, record.data());
}

template <class Firmware, bool Is852>
void CpInputUnitEngine<Firmware, Is852>::SetKeyRecord(int index, const std::array<uint8_t, 6>& record) {
    const int offset = SubDeviceKeyOffset(index);
    if (offset == CKeyManager::kNoRecord) return;
    // Uses this class's SetBytes, so the window is repainted if the record touches the mode byte.
    // The image must be changed before WriteE2.
    SetBytes(offset, CKeyManager::kRecordSize, record.data());
    this->WriteE2(offset, CKeyManager::kRecordSize);
}

// 1 when the index has no key record; otherwise the result of WriteE2.
template <class Firmware, bool Is852>
int CpInputUnitEngine<Firmware, Is852>::WriteKey(int index) {
    const int offset = SubDeviceKeyOffset(index);
    if (offset == CKeyManager::kNoRecord) return 1;
    return this->WriteE2(offset, CKeyManager::kRecordSize);
}

// The template's members are defined in this source file, so other files can link only against the
// variants instantiated here. A new firmware variant needs its own line.
template class CpInputUnitEngine<CpInputUnitPicWrapper, false>;
template class CpInputUnitEngine<CpInputUnit852PicWrapper, true>;
