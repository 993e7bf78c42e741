#pragma once

// The UI side the two multisensor families share on top of either family's
// firmware wrapper: the same key record layout, group links and raw record
// access, the DIP switches of scene mode and infrared, the input kinds and
// texts around the scene input, and the scenes the sensor holds. In scene
// mode the constant-light input owns three records (its own and the two scene
// records after it).
//
// The wrapper names its scene input (kSceneInput: the scenes go to its group,
// the constant-light input follows it) and its scene bytes (kSceneLevelsByte).

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "dali/dali_helpers.h"
#include "dali/input_kind.h"
#include "dali/key_data.h"
#include "dali/system_event.h"
#include "engines/key_manager.h"
#include "engines/scene_learning.h"
#include "network/engine_interfaces.h"
#include "network/engine_owner.h"
#include "network/errors.h"

template <class Wrapper>
class CpSensorKeyRecords : public Wrapper {
public:
    static constexpr int kGroups = 16;
    static constexpr int kConstantLightInput = 3;
    static constexpr int kRecordBytesMax = 3 * CKeyManager::kRecordSize;

    using Wrapper::Wrapper;

    // The group of an input's key; the keys and records linked to it follow.
    void SetKeyGroup(int input, int group) override {
        if (group < 0 || group > kGroups || RecordOffsetInUse(input) == CKeyManager::kNoRecord) return;
        Wrapper::SetKeyGroup(input, group);
        CKeyManager* keys = this->GetKeyManager();
        const uint8_t destination = keys->GetDestination(input);
        const uint8_t low = keys->GetRespondsToGroups1To8(input);
        const uint8_t high = keys->GetRespondsToGroups9To16(input);
        keys->LinkFollowingRecords(input, destination, low, high);
        keys->LinkSiblingKeys(input, destination, low, high);
        this->WriteE2(Wrapper::kDipSwitchByte, 1, true);
    }

    // The type field is the caller's.
    void GetKeyData(int input, CKeyData& data) override {
        if (RecordOffsetInUse(input) == CKeyManager::kNoRecord) return;
        this->GetKeyManager()->GetKey(input, data);
    }

    void SetKeyData(int input, const CKeyData& data) override {
        if (RecordOffsetInUse(input) == CKeyManager::kNoRecord) return;
        this->GetKeyManager()->SetKeyWithLinks(input, data);
    }

    // 18 bytes (records 3-5) for the constant-light input in scene mode, else
    // 6; 0 for an input without records.
    int KeyRecordLength(int input) const {
        if (RecordOffsetInUse(input) == CKeyManager::kNoRecord) return 0;
        return (input == kConstantLightInput && this->HasScenes()) ? kRecordBytesMax
                                                                   : CKeyManager::kRecordSize;
    }

    // Copies at most out.size() of the input's record bytes; returns the count copied.
    int GetKeyRecordBytes(int input, std::span<uint8_t> out) const {
        const int offset = RecordOffsetInUse(input);
        const int count = std::min(KeyRecordLength(input), static_cast<int>(out.size()));
        if (count <= 0 || offset + count > this->GetSize()) return 0;
        for (int i = 0; i < count; ++i) out[static_cast<std::size_t>(i)] = this->ReadImageByte(offset + i);
        return count;
    }

    // Stores and writes to the device exactly the bytes given (at most the
    // input's record bytes); returns the count stored.
    int SetKeyRecordBytes(int input, std::span<const uint8_t> bytes) {
        const int offset = RecordOffsetInUse(input);
        const int count = std::min(KeyRecordLength(input), static_cast<int>(bytes.size()));
        if (count <= 0 || offset + count > this->GetSize()) return 0;
        this->SetBytes(offset, count, bytes.data());
        this->WriteE2(offset, count);
        return count;
    }

    int GetKeyRecordData(int input, std::span<uint8_t> out) override { return GetKeyRecordBytes(input, out); }
    int SetKeyRecordData(int input, std::span<const uint8_t> bytes) override {
        return SetKeyRecordBytes(input, bytes);
    }

    // ---- DIP switches (E2 38) ----
    bool HasScenes() const override {
        return !(this->ReadImageByte(Wrapper::kDipSwitchByte) & Wrapper::kDipNotSceneMode);
    }
    bool IsIRDisabled() const override {
        return (this->ReadImageByte(Wrapper::kDipSwitchByte) & Wrapper::kDipInfraredOff) ||
               Wrapper::IsIRDisabled();
    }

    // ---- scenes ----
    // In scene mode the scene input's group, when the input after it has a
    // group of its own; else 0.
    int GetSceneGroup() const override {
        if (!HasScenes()) return 0;
        const int group = this->GetKeyGroup(Wrapper::kSceneInput);
        const int next = this->GetKeyGroup(Wrapper::kSceneInput + 1);
        return (group != 0 && next != 0 && group != next) ? group : 0;
    }
    int GetSceneCount() const override { return HasScenes() ? kScenes : 0; }
    // Online: GO TO SCENE to the scene group (nothing without one).
    void GoToScene(int scene) override {
        IEngineOwner* owner = this->GetSystem();
        if (!owner || !owner->IsOnline() || this->IsMissing() || scene < 0 || scene >= kScenes) return;
        const int group = GetSceneGroup();
        if (group == 0) return;
        this->IssueCommand(GroupCommandAddress(group), DaliCmd::kGoToScene + scene, kBits16);
    }
    // Online: the loads of the scene input's group store their level as the
    // scene, and the sensor's scene byte is read back.
    void StoreLevelAsScene(int scene) override {
        IEngineOwner* owner = this->GetSystem();
        if (!owner || !owner->IsOnline() || this->IsMissing() || scene < 0 || scene >= kScenes) return;
        const int group = this->GetKeyGroup(Wrapper::kSceneInput);
        if (group == 0) return;  // no group: nothing to store (group 0 would be short address 63)
        try {
            this->IssueCommand(GroupCommandAddress(group), DaliCmd::kStoreActualLevelInDtr, kBits16);
            this->IssueCommand(GroupCommandAddress(group), DaliCmd::kStoreDtrAsScene + scene, kBits16);
            this->ReadE2(Wrapper::kSceneLevelsByte + scene, 1);
        } catch (const TransactionAborted&) {
            ReportAborted(*owner);
        }
    }

protected:
    static constexpr int kScenes = 16;

    // A fresh image's factory bytes in the working image (not the device
    // copy), in the firmware's order: the company prefix of the families'
    // product codes (E2 0-3), the family's identity bytes, no scene levels,
    // then its sensor settings.
    void WriteFactoryBytes(int identityByte, std::span<const uint8_t> identity, int settingsByte,
                           std::span<const uint8_t> settings) {
        static constexpr uint8_t kCodePrefix[] = {0x29, 0x47, 0x16, 0x30};
        SetFactoryBytes(0, kCodePrefix);
        SetFactoryBytes(identityByte, identity);
        for (int s = 0; s < kScenes; ++s) this->SetByte(Wrapper::kSceneLevelsByte + s, 0xFF, false);
        SetFactoryBytes(settingsByte, settings);
    }

    // The offset of an input's first record, or CKeyManager::kNoRecord for an
    // input the device does not use.
    virtual int RecordOffsetInUse(int input) const { return this->KeyRecordOffset(input); }
    // A scene store the transaction's abort broke off, told to the user.
    virtual void ReportAborted(IEngineOwner& owner) { owner.OnEvent(SystemEvent::Aborted, 0); }

    // The kind of a used input: the infrared ones last (`infrared` of them),
    // the button first, presence inputs up to the scene input, which in scene
    // mode is presence with light and is followed by the constant-light input.
    int SensorInputType(int input, int infrared) const {
        if (input >= this->GetInputCount() - infrared) return InputKind::Infrared;
        const bool sceneMode = HasScenes();
        if (input == 0) return InputKind::ButtonInput;
        if (input > 0 && input < Wrapper::kSceneInput) return InputKind::Presence;
        if (input == Wrapper::kSceneInput)
            return sceneMode ? InputKind::PresenceWithLight : InputKind::Presence;
        if (input == Wrapper::kSceneInput + 1 && sceneMode) return InputKind::ConstantLight;
        return Wrapper::GetInputType(input);
    }
    // An input's text after its name: in scene mode the scene input is marked
    // as the constant-light input's and that input has no action; then the
    // key's action.
    void AppendInputActionText(int input, int flags, std::string& text) const {
        if (HasScenes()) {
            if (input == Wrapper::kSceneInput) text += kConstantLightSuffix;
            if (input == Wrapper::kSceneInput + 1) return;
        }
        this->AppendKeyActionText(input, flags, text);
    }

private:
    void SetFactoryBytes(int offset, std::span<const uint8_t> bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            this->SetByte(offset + static_cast<int>(i), bytes[i], false);
    }

    static constexpr const char* kConstantLightSuffix = "\\CL (IN)";
    static constexpr int kBits16 = 16;
};

// The engine of either family: the multisensor interface of the views and
// the status site they share.
template <class Wrapper>
class CpMultisensorFamilyEng : public CpSensorKeyRecords<Wrapper>, public IMultisensorEngine {
public:
    static constexpr const char* kStatusSiteProgID = "Ombravel.DaliMsensorStatusSite.1";

    using CpSensorKeyRecords<Wrapper>::CpSensorKeyRecords;

    const char* GetStatusSiteProgID() const override { return kStatusSiteProgID; }
    EngineInterfaces GetInterfaces() override { return {.multisensor = this}; }
};
