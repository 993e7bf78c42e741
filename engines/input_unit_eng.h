#pragma once

// The input units (the 816 with eight inputs, the 818 with four, the
// four-input switch interface 819) and the input unit 952, on the shared firmware
// core. Each input is a button input (a momentary contact, acting as a panel
// key) or an edge input (a latching contact whose closing and opening edges
// each send their own key). Sixteen key records at E2 32: key k is the press
// or closing edge of input k, key 8 + k the opening edge of input k.
//
// CpInputUnitPicWrapper is the firmware (edges, input modes, factory modes,
// the factory key tables); CpInputUnit852PicWrapper the same firmware for
// the 952. The engine layer CpInputUnitEngine (CpInputUnitDeviceEng,
// CpInputUnit852DeviceEng) adds the unit description, the sub-devices that
// trees, forms and the device window show, names, key records through a
// CKeyManagerInputUnit and the IButtonUI face.
//
// Sub-devices: counted over the inputs in order, a button input takes one
// index, an edge input two (closing edge, then opening edge). Without any
// edge input an eight-input unit with infrared shows 15 (indices 8-14 are its
// infrared keys 8-14).
//
// Threads: the firmware's as the core's. The input states and the mode copy
// have a small lock of their own; the unit description is set by Initialise.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "engines/pic_wrapper_core.h"

// Where a unit keeps its input modes.
enum class InputModeStore : uint8_t {
    Plain,       // one byte, bit i = input i is an edge input (E2 24)
    Nibble,      // E2 21 = modes & 0x0F, E2 20 = modes | 0xF0 (the four-input units)
    Complement,  // E2 20 = modes, 21 = ~modes, 22 = 23 = 0 (the 952)
};

// The unit description of an input count (the catalogue's unitInputs).
struct InputUnitRow {
    int inputs;
    uint16_t imageSize;
    int keyCount;  // total key count: the sub-device indices in use at most
    bool infrared;
};

// The row of a type, or null.
const InputUnitRow* FindInputUnitRow(int deviceType);

class CpInputUnitPicWrapper : public CpPicWrapperCore, public IInputUnitEngine {
public:
    static constexpr int kConstructedImage = 255;
    static constexpr int kKeyRecords = 16;
    static constexpr int kMaxInputs = 8;
    static constexpr int kKeyResetByte = 24;          // written with the factory keys
    static constexpr uint8_t kMode3EdgeInputs = 207;  // inputs 0-3, 6, 7

    CpInputUnitPicWrapper(int deviceType, uint8_t shortAddress);
    ~CpInputUnitPicWrapper() override;

    static const FirmwareProfile& Profile();

    // ---- face (GUI thread); input 0 .. input count - 1, others are ignored ----
    // An edge input toggles and its edge waits for the bus; a button input is
    // a panel key.
    void KeyUp(int input, bool wasHeld) override;
    void KeyHold(int input) override;
    // 2 button input, 0 edge input open, 1 closed (2 outside the inputs).
    int GetInputState(int input) const override;
    // Bits 0-11 of the LED word, bit 12 moved to 15, bits 13-15 to 12-14.
    uint32_t GetFaceLedState() const override;

    // ---- input and factory modes (GUI thread) ----
    // Stores the modes in the unit's mode bytes (working image), with write
    // also on the device; refreshes the window. Inputs that stay edge inputs
    // keep their state, new ones start open, the others become button inputs.
    void SetInputModes(uint8_t modes, bool write) override;
    // The mode byte, also into the mode copy.
    uint8_t GetInputModes() override;
    // True outside 0..7, else when the input's mode bit is clear.
    bool IsButtonInput(int input) override;
    // 235, 236 or 237: the unit behaves as that push-button panel. Writes the
    // model byte to the device, sends RESET to the unit's short address when
    // online (never to a unit without one: that would reset the whole line),
    // re-initialises and keeps the new records as the device's. False (nothing
    // done) for another byte.
    bool SetFactoryMode(uint8_t modelByte) override;
    EngineInterfaces GetInterfaces() override { return {.inputUnit = this}; }
    // The RESET frame of a short address, or -1 when it has none (0..63).
    static int32_t FactoryResetFrame(uint8_t shortAddress);

    // The unit description in use (null: the image is no input unit's).
    const InputUnitRow* GetUnitRow() const { return row_.load(); }
    int GetUnitInputCount() const;
    // E2 offset of the first mode byte.
    int GetModeOffset() const;
    // The mode copy, masked to the unit's inputs.
    uint8_t GetEdgeMask() const;

protected:
    void GetDefaultKey(int record, uint8_t& mode, uint8_t& command) const override;
    bool GetFactoryKey(int record, uint8_t& mode, uint8_t& fade, uint8_t& command) const override;
    void OnFactoryKeysWritten() override;
    void PushLedState(IQuorellUI& face, uint32_t leds) override;

    // Set by the engine layer's Initialise.
    void SetUnit(const InputUnitRow* row, InputModeStore store);
    // Edge inputs of the mode copy open, the others button inputs.
    void UpdateInputStates();

private:
    std::atomic<const InputUnitRow*> row_;
    std::atomic<InputModeStore> store_{InputModeStore::Plain};
    mutable std::mutex inputLock_;  // guards inputState_ and modes_
    std::array<int, kMaxInputs> inputState_{};
    uint8_t modes_ = 0;
};

class CpInputUnit852PicWrapper : public CpInputUnitPicWrapper {
public:
    using CpInputUnitPicWrapper::CpInputUnitPicWrapper;
    ~CpInputUnit852PicWrapper() override;
};

// The engine layer over either firmware class.
template <class Firmware, bool Is852>
class CpInputUnitEngine : public Firmware {
public:
    static constexpr const char* kStatusSiteProgID = "Ruskavel.DaliButtonStatusSite.1";
    static constexpr int kNameSlots = 16;
    // A sub-device: kind 0 closing edge, 1 opening edge, 2 button input.
    struct SubDevice {
        int kind = -1;
        int input = 0;
        int key = 0;
        int nameSlot = 0;
    };

    CpInputUnitEngine(int deviceType, uint8_t shortAddress);
    ~CpInputUnitEngine() override;

    // Unit description, key manager, factory keys; every input a button input
    // until the image is read.
    void Initialise() override;
    // The base write; E2 11, the mode bytes or a key's first byte changing
    // refreshes the window.
    bool SetBytes(int start, int count, const uint8_t* bytes) override;
    void RefreshWindow() override;
    bool AttachWindow(IQuorellUI* window) override;
    // The base read, then the mode copy and the input states (edges open).
    int ReadE2(int start, int count = -1, bool readVersion = false, uint8_t spare = 0,
               int dtrBase = 0) override;
    int ReadRecord(platform::Stream* stream) override;
    bool Disconnect() override { return false; }
    const char* GetStatusSiteProgID() const override { return kStatusSiteProgID; }

    // ---- sub-devices ----
    int GetInputCount() const override;
    int GetInputType(int index) const override;
    void DescribeInput(int index, int flags, std::string& text) override;
    std::optional<std::string> GetSubDeviceName(int index) const override;
    void SetSubDeviceName(int index, const char* text) override;
    // False for an index not in use.
    bool LocateSubDevice(int index, SubDevice& sub) const;
    // The sub-device of a key 0..15 (0 for another key; the sub-device count
    // when no sub-device uses it).
    int MapKeyToInput(int key) const override;
    // A working-image byte; E2 11, the mode byte (852: 23) or a mode byte of
    // keys 0-7 refreshes the window.
    void SetByteAndRefresh(int offset, uint8_t value);

    // ---- key records of sub-devices ----
    int GetKeyGroup(int index) const override;
    // Group 1..16 or 0 (broadcast); other groups are ignored.
    void SetKeyGroup(int index, int group) override;
    void GetKeyData(int index, CKeyData& data) override;
    void SetKeyData(int index, const CKeyData& data) override;
    void GetKeyRecord(int index, std::array<uint8_t, 6>& record) override;
    void SetKeyRecord(int index, const std::array<uint8_t, 6>& record) override;
    int WriteKey(int index) override;

protected:
    std::string DefaultName() const override;

private:
    int SubDeviceKeyOffset(int index) const;  // kNoRecord when none
    bool DescribeSubDevice(const SubDevice& sub, int flags, std::string& text) const;
};

extern template class CpInputUnitEngine<CpInputUnitPicWrapper, false>;
extern template class CpInputUnitEngine<CpInputUnit852PicWrapper, true>;

// The units 816 and 818 and the switch interface 819.
class CpInputUnitDeviceEng final : public CpInputUnitEngine<CpInputUnitPicWrapper, false> {
public:
    using CpInputUnitEngine::CpInputUnitEngine;
    ~CpInputUnitDeviceEng() override;
};

// The input unit 952.
class CpInputUnit852DeviceEng final : public CpInputUnitEngine<CpInputUnit852PicWrapper, true> {
public:
    using CpInputUnitEngine::CpInputUnitEngine;
    ~CpInputUnit852DeviceEng() override;
};
