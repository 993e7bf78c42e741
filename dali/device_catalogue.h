#pragma once

// The device catalogue: one row per device-type id with the plain facts every
// layer keys its behaviour by. The product codes and the model byte say what a
// device is on the line; the engine class, image size and UI kind what the
// engine factory makes and which face its window shows; the form rule and
// template which property form it gets; the tree image, the identify pictures,
// the Insert command, the matching class and the flags what the shell shows
// and offers. Each layer keeps only its behaviour (a constructor per engine
// class, a face maker per UI kind, a form maker per template) and reads the
// rest here; a new product is one row (dali/device_catalogue_rows.h).
//
// This header is the vocabulary and the lookups; the rows have a header of
// their own, read only where a table is built from them at compile time, so
// that editing a row rebuilds those files and not every reader of an id.
//
// Ids 0-7 are DALI device types of foreign gear, 256-414 the maker's products
// (decoded from the 13-digit product code in E2 bytes 0-6); ids without a row
// are control gear known only by the DALI type they report.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "dali/ui_kind.h"

// The named device-type ids.
namespace DeviceTypeId {
inline constexpr int kBallast = 0;
inline constexpr int kFirstProduct = 256;  // ids below it are DALI device types
inline constexpr int kRotary = 256;
inline constexpr int kSingleSlider = 257;
inline constexpr int kDoubleSlider = 258;
inline constexpr int kMultisensor746First = 264;  // the 746 multisensors: 264 and 265
inline constexpr int kIrReceiver = 266;
// Loads with a rule of their own.
inline constexpr int kDaliConverter = 5;   // the DALI 1-10V converter: its output may be configurable
inline constexpr int kDaliRelay = 7;       // the DALI relay: stores the power-on level as standard
inline constexpr int kConverter862 = 269;  // 1-10V converter (ballast style) 862: no lamp failure on output 0
inline constexpr int kBlindChannel = 298;  // blind controller channel 889: its own bytes and form box
inline constexpr int kUnrecognised = 0xFFFE;  // a device whose product code is not recognised
inline constexpr int kNoType = 0xFFFF;        // no device: the network's own engine, an empty address
}  // namespace DeviceTypeId

// Which engine class models a type: engines/engine_factory.cpp binds one
// constructor to each.
enum class EngineClass : uint8_t {
    ControlGear,
    Rotary,
    Slider,
    Button,
    Multisensor746,
    Multisensor,
    InputUnit,
    InputUnit852,
    EnOcean,
    Button53x,
    Button92x,
    Unrecognised,
    None,  // 0xFFFF: no engine can be made
};

// Template ids of the property forms (their dialog resource ids).
namespace FormTemplate {
inline constexpr int None = -1;
inline constexpr int InputUnit = 101;
inline constexpr int EnOceanGateway = 799;
inline constexpr int PT2XX = 801;
inline constexpr int SubDevice = 1049;
inline constexpr int Common = 1050;
inline constexpr int Multisensor = 1051;
inline constexpr int Load = 1052;
inline constexpr int UnknownDevice = 1053;
inline constexpr int Scene = 1054;
inline constexpr int MiniInputUnit = 1055;
inline constexpr int NoProperties = 1056;
inline constexpr int Multisensor817 = 1057;
}  // namespace FormTemplate

// How the device itself (not one of its keys) chooses its form.
enum class FormRule : uint8_t {
    ControlGear,  // the load form, or the scene form for a scene item
    Fixed,        // always the row's template
    SensorScene,  // the row's template, "No Properties" for a scene item
    Sensitivity,  // as SensorScene with the sensitivity setting, else the 817 form
};

namespace device_catalogue {

inline constexpr uint16_t kSmallImage = 128;
inline constexpr uint16_t kLargeImage = 255;
inline constexpr uint16_t kEnOceanModuleImage = 64;
inline constexpr uint16_t kEnOceanImage = 32;

// The two pictures the identify dialog alternates (their bitmap ids).
struct IdentifyPictureIds {
    int first;
    int second;
};
inline constexpr IdentifyPictureIds kLoadPictures{332, 333};
inline constexpr IdentifyPictureIds kDefaultPictures{318, 319};

// engineName of a row whose load engine shows the matching list's name.
inline constexpr std::string_view kAsListed{"\x01"};
// matchClass of a type that is a class of its own.
inline constexpr int kOwnClass = -1;

// Flags.
inline constexpr uint8_t kNotIdentifiable = 1;  // Identify is not offered
inline constexpr uint8_t kGroupSensor = 2;      // key 4 holds the sensor's own group
inline constexpr uint8_t kFaceDefault = 4;      // its UI kind's face is built for it first
inline constexpr uint8_t kAlwaysDeletable = 8;  // Delete is offered online too

}  // namespace device_catalogue

// Panels, 53x/92x series, multisensors
// The kinds of the maker's multisensors: sensors of one kind have the same
// settings, inputs, face and form; the multisensor engine, face and form key
// their tables by it.
enum class SensorKind : uint8_t {
    None,               // not one of the multisensors
    Detector,           // an occupancy detector with the sensitivity setting
    Multisensor,        // light-sensor body and a push button
    DetectorInterface,  // the 817: a detector's inputs on an input unit
    WallPir,            // a push button of its own
    NoPushDetector,     // no push button; no remote box
    NoPushMultisensor,  // no push button; light-sensor body, no constant-light box
};
// The rows of a table by SensorKind.
inline constexpr std::size_t kSensorKinds = static_cast<std::size_t>(SensorKind::NoPushMultisensor) + 1;

// Loads, input units, EnOcean
// Which factory defaults a load engine writes: engines/load_types keeps the
// levels and bytes of each set.
enum class LoadDefaultSet : uint8_t {
    Common,        // minimum 85
    Dimmer,        // minimum 1
    Converter,     // minimum 136
    Relay,         // minimum 254
    Minimum86,     // the PF LED driver's minimum
    RelayChannel,  // minimum 255, no infrared
    Dimmer871,
    Thyristor,
    Universal,
    Relay893,
    Corvala948,
    Blind,
    Dsi877,
    Unrecognised,  // levels kept, no scenes
};
// What an EnOcean type is: the gateway and the button modules it brings onto
// the line (whose top rocker is Off or On).
enum class EnOceanRole : uint8_t { None, Gateway, ModuleTopIsOff, ModuleTopIsOn };

namespace device_catalogue {
// loadFlags.
inline constexpr uint8_t kStandardLoad = 1;  // configured by standard DALI commands (random address at 34-36)
inline constexpr uint8_t kLargeLoadImage = 2;   // a standard load holding a 255-byte image
inline constexpr uint8_t kEmergencyLevel = 4;   // an emergency unit with a light level of its own
inline constexpr uint8_t kConverterOutput = 8;  // a converter whose output is sink or source
}  // namespace device_catalogue

struct DeviceCatalogueRow {
    int id = 0;
    // codes[0] is the default code a fresh engine writes, further codes
    // follow; unused slots are 0. 13 decimal digits held as BCD, first digit
    // highest: 0x2947163001544 is the GTIN 2947163001544.
    std::array<uint64_t, 3> codes{};
    // The two names: the matching list names the product a user picks, so a
    // multi-channel unit is named as the unit ("8 Channel Relay Unit 896"),
    // where a load engine is one channel and named as the channel ("Relay
    // Channel 896"); the DALI types 1-3, 5 and 6 are named by the gear they
    // stand for; a few are spelt otherwise in the two lists (both are the
    // program's texts and stay as they are). name "": not in the list.
    std::string_view name{};
    int listOrder = -1;             // place in the matching list's class box
    std::string_view engineName{};  // kAsListed, or "": the default load type name
    std::string_view className{};   // the class box's name where it is not `name`
    uint8_t modelByte = 0;          // E2 16 of a fresh engine; 0: not written
    EngineClass engineClass = EngineClass::ControlGear;
    uint16_t imageSize = device_catalogue::kSmallImage;
    bool genericGear = false;  // control gear made as DALI type 0
    UIType::Kind uiKind = UIType::Load;
    FormRule formRule = FormRule::ControlGear;
    int formTemplate = FormTemplate::None;
    uint8_t sceneKey = 0;  // a sensor's key whose form is "No Properties" in scene mode
    uint8_t faceRow = 0;   // 1-based row of the UI kind's face table; 0 none
    int treeImage = 0;     // index in the device image strip
    device_catalogue::IdentifyPictureIds identify = device_catalogue::kDefaultPictures;
    int insertCommand = 0;  // the Insert menu's command; 0 none
    int matchClass = device_catalogue::kOwnClass;
    uint8_t flags = 0;
    // Loads, input units, EnOcean
    LoadDefaultSet loadDefaults = LoadDefaultSet::Common;
    uint8_t fixedMinimum = 0;  // the physical minimum the gear reports whatever E2 53 holds; 0 none
    uint8_t loadFlags = 0;
    // Firmware up to this version (major << 16 | minor) cannot switch "Power
    // On Last Level" back on once it is off; 0 none.
    int legacyFirmwareLast = 0;
    uint8_t unitInputs = 0;  // an input unit's inputs (its firmware keeps their modes)
    EnOceanRole enOcean = EnOceanRole::None;
    // The device name a fresh engine shows (in the trees and its window):
    // namePrefix before its product digits, or the fixed unitName. Without
    // either an input unit or EnOcean engine takes its family's prefix and a
    // multisensor its row's `name`.
    std::string_view namePrefix{};
    std::string_view unitName{};

    // Panels, 53x/92x series, multisensors
    // A panel's key layout: the row of its engine's panel table (inputs, key
    // records, factory keys); types of one layout share a row, as the 24x
    // panels do the 23x ones. 1-based; 0 none.
    uint8_t panelLayout = 0;
    // E2 17 holds which of inputs 0-7 the device has (bit i: input i), and
    // its buttons map to the key records one to one.
    bool inputMask = false;
    SensorKind sensorKind = SensorKind::None;

    constexpr bool Has(uint8_t flag) const { return (flags & flag) != 0; }
    constexpr int MatchClass() const { return matchClass == device_catalogue::kOwnClass ? id : matchClass; }
};

// The rows, in ascending id order.
std::span<const DeviceCatalogueRow> DeviceCatalogueRows();

// The row of an id, or null.
const DeviceCatalogueRow* FindDeviceType(int id);

// The questions most layers ask of an id's row; false for an id without one.
bool IsEngineClass(int id, EngineClass engineClass);
bool DeviceTypeHas(int id, uint8_t flag);
bool HasLoadFlag(int id, uint8_t flag);

// The load engine's own name of an id, or none.
constexpr std::optional<std::string_view> EngineTypeName(const DeviceCatalogueRow& row) {
    if (row.engineName == device_catalogue::kAsListed) return row.name;
    if (row.engineName.empty()) return std::nullopt;
    return row.engineName;
}

// The type a face of the kind is built for before it shows a device; 0 none.
int DefaultFaceType(UIType::Kind kind);

// Panels, 53x/92x series, multisensors
// The sensor kind of an id, as an index of a table by SensorKind.
std::size_t SensorKindIndex(int id);
