#include "shell/trees/tree_texts.h"

#include <cstdio>

#include "dali/dali_helpers.h"
#include "network/engine.h"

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

std::string FormatDeviceLabel(int deviceIndex, CpDaliDeviceEngine* engine) {
    if (engine == nullptr) return {};
    const char* name = engine->GetName();
    std::string text = name != nullptr ? name : "";
    text += " @" + std::to_string(deviceIndex + 1) + " [";
    text += engine->IsMissing() == 1 ? kVirtualText : kPhysicalText;
    text += "]";
    return text;
}

std::string DescribeSubDevice(CpDaliDeviceEngine* engine, int input, int form) {
    if (engine == nullptr) return {};
    std::string text;
    engine->DescribeInput(input, form, text);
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
    if (level == kIgnoredLevel) return text + "IGNORE";
    if (!load) return text + "SET";
    const auto arc = static_cast<int16_t>(level);
    return text + FormatPercent(static_cast<uint16_t>(level), ArcLevelToPercent(arc));
}

}  // namespace shell
