/*
 * Turns engine and catalogue data into the strings the network trees show. The functions keep
 * nothing between calls; those taking an engine follow it at once, so it must be null or alive. A
 * null engine gives an empty text.
 */
#include "shell/trees/tree_texts.h"

#include <cstdio>

#include "dali/dali_helpers.h"
#include "dali/device_catalogue.h"
#include "network/engine_interfaces.h"

namespace shell {
namespace {

constexpr const char* kVirtualText = "VIRTUAL";
constexpr const char* kPhysicalText = "PHYSICAL";
constexpr const char* kLoadScenePrefix = "Scene";
constexpr const char* kControlScenePrefix = "CL Scene";
constexpr int kIgnoredLevel = 255;
constexpr uint32_t kLastCustomerMode = 1;
constexpr int kLoadScenesShown = 15;
constexpr int kControlScenesShown = 13;
constexpr int kAllScenes = 16;

}  // namespace

std::string FormatDeviceLabel(int deviceIndex, IDeviceEngine* engine) {
    if (engine == nullptr) return {};
    const char* name = engine->GetName();
    return FormatDeviceLabel(deviceIndex, name != nullptr ? name : "", engine->IsMissing() == 1);
}

std::string FormatDeviceLabel(int deviceIndex, std::string_view name, bool missing) {
    std::string text(name);
    // Addresses are shown from 1: index 2 with the name "Lamp" gives "Lamp @3 [PHYSICAL]".
    text += " @" + std::to_string(deviceIndex + 1) + " [";
    text += missing ? kVirtualText : kPhysicalText;
    text += "]";
    return text;
}

std::vector<std::string> CatalogueDefaultNames() {
    const DeviceCatalogueRow* ballast = FindDeviceType(DeviceTypeId::kBallast);
    std::vector<std::string> names;
    for (const DeviceCatalogueRow& row : DeviceCatalogueRows()) {
        // This block and the one below are independent, so a control gear row can add two names:
        // its type name, or the ballast's where it has none, and then its unit or prefix name.
        if (row.engineClass == EngineClass::ControlGear) {
            const auto typeName = EngineTypeName(row);
            if (typeName) {
                names.emplace_back(*typeName);
            } else if (ballast != nullptr) {
                names.emplace_back(ballast->name);
            }
        }
        if (!row.unitName.empty()) {
            names.emplace_back(row.unitName);
        } else if (!row.namePrefix.empty()) {
            // The product's digits as a fresh engine's default code gives them.
            char digits[16];
            // Drops the lowest hex digit and keeps the next four, without leading zeros: 0x2310
            // gives " 231".
            std::snprintf(digits, sizeof digits, " %X", static_cast<unsigned>((row.codes[0] >> 4) & 0xFFFF));
            names.push_back(std::string(row.namePrefix) + digits);
        } else if (row.engineClass == EngineClass::Multisensor) {
            names.emplace_back(row.name);  // a sensor is named as its product
        }
    }
    return names;
}

std::string DescribeSubDevice(IDeviceEngine* engine, int input, int form) {
    if (engine == nullptr) return {};
    std::string text;
    engine->DescribeInput(input, form, text);
    // Cuts by bytes, not by characters.
    if (text.size() > kMaxSubDeviceText) text.resize(kMaxSubDeviceText);
    return text;
}

int SceneItemCount(bool load, uint32_t userMode) {
    if (userMode > kLastCustomerMode) return kAllScenes;
    return load ? kLoadScenesShown : kControlScenesShown;
}

std::string FormatSceneValue(bool load, int scene, int level) {
    std::string text = load ? kLoadScenePrefix : kControlScenePrefix;
    text += " #" + std::to_string(scene + 1) + " = ";
    // Tested before the load check, so a control scene at level 255 reads IGNORE too: scene 0
    // gives "CL Scene #1 = IGNORE".
    if (level == kIgnoredLevel) return text + "IGNORE";
    if (!load) return text + "SET";
    const auto arc = static_cast<int16_t>(level);
    return text + FormatPercent(static_cast<uint16_t>(level), ArcLevelToPercent(arc));
}

}  // namespace shell
