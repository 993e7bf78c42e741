#pragma once

// The texts of the network trees' items, built from the engines: device
// labels, sub-device texts and scene values.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class IDeviceEngine;  // network/engine_interfaces.h

namespace shell {

inline constexpr int kDeviceTreeInputForm = 3;  // name, command and target
inline constexpr int kGroupTreeInputForm = 2;   // name and target
// The longest input text an item shows (a buffer of 115 with its terminator).
inline constexpr std::size_t kMaxSubDeviceText = 114;

inline constexpr int kLoadSceneImage = 46;     // "Scene"
inline constexpr int kControlSceneImage = 47;  // "CL Scene"
inline constexpr int kNetworkImage = 0;
inline constexpr int kGroupImage = 1;

// "%s @%d [%s]": name, short address + 1, "VIRTUAL" or "PHYSICAL"; empty without engine.
std::string FormatDeviceLabel(int deviceIndex, IDeviceEngine* engine);
std::string FormatDeviceLabel(int deviceIndex, std::string_view name, bool missing);
// The names a fresh engine of a catalogue type shows where its catalogue row
// gives them: a load's type name, a unit name, a prefix with the product's
// digits, a sensor's product name. The families' own defaults ("Button 231",
// "Slider 186") are shorter.
std::vector<std::string> CatalogueDefaultNames();
// The engine's description of the input in that form, at most 114 characters;
// empty when it gives none (the input is not shown).
std::string DescribeSubDevice(IDeviceEngine* engine, int input, int form);
// How many scene values a device shows: 15 for control gear and 13 for the
// others in user modes 0 and 1, 16 for both in the maker's modes.
int SceneItemCount(bool load, uint32_t userMode);
// "Scene #n = 50%", "Scene #n = OFF", "CL Scene #n = SET", "... = IGNORE" (level 255).
std::string FormatSceneValue(bool load, int scene, int level);
inline int SceneItemImage(bool load) { return load ? kLoadSceneImage : kControlSceneImage; }

}  // namespace shell
