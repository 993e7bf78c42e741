#pragma once

// The device catalogue: one row per device-type id with the plain facts every
// layer keys its behaviour by. The product codes and the model byte say what a
// device is on the line; the engine class, image size and UI kind what the
// engine factory makes and which face its window shows; the form rule and
// template which property form it gets; the tree image, the identify pictures,
// the Insert command, the matching class and the flags what the shell shows
// and offers. Each layer keeps only its behaviour (a constructor per engine
// class, a face maker per UI kind, a form maker per template) and reads the
// rest here; a new product is one row.
//
// Ids 0-7 are DALI device types of foreign gear, 256-414 the maker's products
// (decoded from the 13-digit product code in E2 bytes 0-6); ids without a row
// are control gear known only by the DALI type they report.

#include <algorithm>
#include <array>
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
    // A unit engine's default name: namePrefix before its product digits, or
    // the fixed unitName (an engine without either takes its family's prefix).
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

namespace device_catalogue {

using enum EngineClass;
using DeviceTypeId::kUnrecognised;

// Ascending ids, one line a row.
// clang-format off
inline constexpr auto kRows = std::to_array<DeviceCatalogueRow>({
    {.id = 0, .name = "Ballast", .listOrder = 0, .treeImage = 9, .identify = kLoadPictures, .insertCommand = 32799},
    {.id = 1, .engineName = "Emergency Lighting", .treeImage = 10, .matchClass = 0},
    {.id = 2, .engineName = "HID Ballast", .treeImage = 11, .matchClass = 0},
    {.id = 3, .engineName = "Low Voltage Halogen Transformer", .treeImage = 12, .matchClass = 0},
    {.id = 4, .name = "Dimmer", .listOrder = 1, .engineName = kAsListed, .treeImage = 13, .identify = kLoadPictures, .loadDefaults = LoadDefaultSet::Dimmer},
    {.id = 5, .name = "Converter", .listOrder = 2, .engineName = "1-10V Converter", .treeImage = 14, .identify = kLoadPictures, .loadDefaults = LoadDefaultSet::Converter},
    {.id = 6, .name = "LED Driver", .listOrder = 4, .engineName = "LED", .treeImage = 58, .insertCommand = 33058},
    {.id = 7, .name = "Relay", .listOrder = 3, .engineName = kAsListed, .treeImage = 15, .insertCommand = 33032, .loadDefaults = LoadDefaultSet::Relay},
    {.id = 256, .codes = {0x2947163001544, 0x2460389747923, 0x2947163011543}, .name = "Rotary 154", .listOrder = 13, .modelByte = 154, .engineClass = EngineClass::Rotary, .uiKind = UIType::Rotary, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .treeImage = 32, .identify = {343, 344}, .insertCommand = 32812},
    {.id = 257, .codes = {0x2947163001865, 0x2460389747930, 0x2947163011864}, .name = "Single Slider 186", .listOrder = 15, .modelByte = 186, .engineClass = EngineClass::Slider, .uiKind = UIType::Slider, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .treeImage = 30, .identify = {320, 321}, .insertCommand = 32810},
    {.id = 258, .codes = {0x2947163001872, 0x2460389747947, 0x2947163011871}, .name = "Dual Slider 187", .listOrder = 16, .modelByte = 187, .engineClass = EngineClass::Slider, .uiKind = UIType::Slider, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .treeImage = 31, .identify = {312, 314}, .insertCommand = 32811},
    {.id = 259, .codes = {0x2947163002312, 0x2460389747954, 0x2947163012311}, .name = "Button 231", .listOrder = 17, .className = "Button 231/241", .modelByte = 231, .engineClass = EngineClass::Button, .uiKind = UIType::Button, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 1, .treeImage = 24, .identify = {322, 323}, .insertCommand = 32823, .panelLayout = 1},
    {.id = 260, .codes = {0x2947163002329, 0x2460389747961, 0x2947163012328}, .name = "Button 232", .listOrder = 18, .className = "Button 232/242", .modelByte = 232, .engineClass = EngineClass::Button, .uiKind = UIType::Button, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 2, .treeImage = 25, .identify = {324, 325}, .insertCommand = 32822, .panelLayout = 1},
    {.id = 261, .codes = {0x2947163002343, 0x2460389747978, 0x2947163012342}, .name = "Button 234", .listOrder = 19, .className = "Button 234/244", .modelByte = 234, .engineClass = EngineClass::Button, .uiKind = UIType::Button, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 3, .treeImage = 26, .identify = {310, 311}, .insertCommand = 32824, .panelLayout = 2},
    {.id = 262, .codes = {0x2947163002350, 0x2460389747985, 0x2947163012359}, .name = "Button 235", .listOrder = 20, .className = "Button 235/245", .modelByte = 235, .engineClass = EngineClass::Button, .uiKind = UIType::Button, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 4, .treeImage = 27, .insertCommand = 32825, .panelLayout = 3},
    {.id = 263, .codes = {0x2947163002367, 0x2460389747992, 0x2947163012366}, .name = "Button 236", .listOrder = 21, .className = "Button 236/246", .modelByte = 236, .engineClass = EngineClass::Button, .uiKind = UIType::Button, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 5, .treeImage = 28, .identify = {330, 331}, .insertCommand = 32826, .flags = kFaceDefault, .panelLayout = 4},
    {.id = 264, .codes = {0x2947163007461}, .engineClass = EngineClass::Multisensor746, .uiKind = UIType::Multisensor, .formRule = FormRule::SensorScene, .formTemplate = FormTemplate::Multisensor, .sceneKey = 3, .treeImage = 33, .identify = {335, 336}, .matchClass = 265},
    {.id = 265, .codes = {0x2947163007478, 0x2460389747879}, .name = "MultiSensor 747", .listOrder = 29, .engineClass = EngineClass::Multisensor746, .uiKind = UIType::Multisensor, .formRule = FormRule::SensorScene, .formTemplate = FormTemplate::Multisensor, .sceneKey = 3, .treeImage = 33, .identify = {335, 336}, .insertCommand = 32803},
    {.id = 266, .codes = {0x2947163001599, 0x2460389748012, 0x2947163011598}, .name = "IR Receiver 159", .listOrder = 14, .modelByte = 159, .engineClass = EngineClass::Rotary, .uiKind = UIType::Rotary, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .treeImage = 29, .identify = {326, 327}, .insertCommand = 32828},
    {.id = 267, .codes = {0x2947163007829}, .name = "Ceiling PIR Detector 782", .listOrder = 97, .engineClass = EngineClass::Multisensor, .imageSize = kLargeImage, .uiKind = UIType::Multisensor, .formRule = FormRule::Sensitivity, .formTemplate = FormTemplate::Multisensor, .sceneKey = 4, .treeImage = 59, .identify = {335, 336}, .insertCommand = 33055, .sensorKind = SensorKind::Detector},
    {.id = 268, .codes = {0x2947163007539}, .name = "MultiSensor 753", .listOrder = 30, .engineClass = EngineClass::Multisensor, .imageSize = kLargeImage, .uiKind = UIType::Multisensor, .formRule = FormRule::SensorScene, .formTemplate = FormTemplate::Multisensor, .sceneKey = 4, .treeImage = 34, .identify = {335, 336}, .insertCommand = 32915, .flags = kGroupSensor, .sensorKind = SensorKind::Multisensor},
    {.id = 269, .codes = {0x2947163008628}, .name = "1-10V Converter (Ballast Style) 862", .listOrder = 5, .engineName = kAsListed, .treeImage = 14, .identify = kLoadPictures, .insertCommand = 32939, .matchClass = 5, .loadDefaults = LoadDefaultSet::Converter, .loadFlags = kConverterOutput},
    {.id = 270, .codes = {0x2947163008161}, .name = "Input Unit 816", .listOrder = 33, .modelByte = 237, .engineClass = EngineClass::InputUnit, .imageSize = kLargeImage, .uiKind = UIType::Button, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::InputUnit, .faceRow = 6, .treeImage = 35, .identify = {782, 783}, .insertCommand = 32925, .unitInputs = 8},
    {.id = 271, .codes = {0x2947163008185, 0x2460389928889}, .name = "Mini Input Unit 818", .listOrder = 35, .className = "Ostrel 818/819", .modelByte = 237, .engineClass = EngineClass::InputUnit, .imageSize = kLargeImage, .uiKind = UIType::Button, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::MiniInputUnit, .faceRow = 7, .treeImage = 36, .insertCommand = 32926, .flags = kNotIdentifiable, .unitInputs = 4},
    {.id = 272, .codes = {0x2947163008642, 0x2460389747916}, .name = "Transistor Dimmer 864", .listOrder = 8, .engineName = kAsListed, .treeImage = 18, .identify = kLoadPictures, .insertCommand = 32940, .matchClass = 4, .loadDefaults = LoadDefaultSet::Dimmer},
    {.id = 273, .codes = {0x2947163008680}, .name = "Trev Converter 868", .listOrder = 36, .engineName = "TRev Channel 868", .treeImage = 22, .identify = kLoadPictures, .insertCommand = 33033, .loadDefaults = LoadDefaultSet::Dimmer, .loadFlags = kStandardLoad | kLargeLoadImage, .legacyFirmwareLast = 0x10003},
    {.id = 274, .codes = {0x2947163008710}, .name = "16A Dimmer 871(s)", .listOrder = 11, .engineName = "16A Dimmer 871", .treeImage = 19, .identify = kLoadPictures, .matchClass = 4, .loadDefaults = LoadDefaultSet::Dimmer871},
    {.id = 275, .codes = {0x2947163008734}, .name = "25A Dimmer 873(s)", .listOrder = 12, .engineName = "25A Dimmer 873", .treeImage = 20, .identify = kLoadPictures, .matchClass = 4, .loadDefaults = LoadDefaultSet::Dimmer871},
    {.id = 276, .codes = {0x2947163008765}, .name = "1-10V Converter (Din Rail) 876", .listOrder = 6, .engineName = kAsListed, .treeImage = 16, .identify = kLoadPictures, .matchClass = 5, .loadDefaults = LoadDefaultSet::Converter, .loadFlags = kConverterOutput},
    {.id = 277, .codes = {0x2947163008673}, .name = "Thyristor Dimmer 867", .listOrder = 10, .engineName = kAsListed, .treeImage = 13, .insertCommand = 32982, .matchClass = 4, .loadDefaults = LoadDefaultSet::Thyristor},
    {.id = 278, .codes = {0x2947163008932, 0x2460389928896}, .name = "Relay Unit 893", .listOrder = 37, .engineName = "Relay Channel 893", .treeImage = 21, .identify = {782, 783}, .insertCommand = 33059, .matchClass = 7, .loadDefaults = LoadDefaultSet::Relay893, .loadFlags = kStandardLoad | kLargeLoadImage, .legacyFirmwareLast = 0x10000},
    {.id = 279, .codes = {0x2947163008659}, .name = "Universal Dimmer 865", .listOrder = 9, .engineName = kAsListed, .treeImage = 23, .identify = kLoadPictures, .insertCommand = 33029, .matchClass = 4, .loadDefaults = LoadDefaultSet::Universal},
    {.id = 280, .codes = {0x2795316049154}, .name = "Ostrel 1x54kq Ballast", .listOrder = 50, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .matchClass = 0, .fixedMinimum = 85},
    {.id = 281, .codes = {0x2795316049208}, .name = "Ostrel 1x49kq Ballast", .listOrder = 51, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .matchClass = 0, .fixedMinimum = 85},
    {.id = 282, .codes = {0x2795316049215}, .name = "Ostrel 1x39kq Ballast", .listOrder = 52, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .matchClass = 0, .fixedMinimum = 85},
    {.id = 283, .codes = {0x2795316049222}, .name = "Ostrel 1x24kq Ballast", .listOrder = 53, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .matchClass = 0, .fixedMinimum = 85},
    {.id = 284, .codes = {0x2795316049239}, .name = "Ostrel 1x80kq Ballast", .listOrder = 54, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .matchClass = 0, .fixedMinimum = 85},
    {.id = 285, .codes = {0x2795316049246}, .name = "Ostrel 2x54kq Ballast", .listOrder = 55, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .matchClass = 0, .fixedMinimum = 85},
    {.id = 286, .codes = {0x2795316049253}, .name = "Ostrel 2x49kq Ballast", .listOrder = 56, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .matchClass = 0, .fixedMinimum = 85},
    {.id = 287, .codes = {0x2795316049260}, .name = "Ostrel 2x39kq Ballast", .listOrder = 57, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .matchClass = 0, .fixedMinimum = 85},
    {.id = 288, .codes = {0x2795316049277}, .name = "Ostrel 2x24kq Ballast", .listOrder = 58, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .matchClass = 0, .fixedMinimum = 85},
    {.id = 289, .codes = {0x2795316049284}, .name = "Ostrel 1x14kq Ballast", .listOrder = 59, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .matchClass = 0, .fixedMinimum = 85},
    {.id = 290, .codes = {0x2795316049291}, .name = "Ostrel 1x21kq Ballast", .listOrder = 60, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .matchClass = 0, .fixedMinimum = 85},
    {.id = 291, .codes = {0x2795316049307}, .name = "Ostrel 1x28kq Ballast", .listOrder = 61, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .matchClass = 0, .fixedMinimum = 85},
    {.id = 292, .codes = {0x2795316049314}, .name = "Ostrel 1x35kq Ballast", .listOrder = 62, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .matchClass = 0, .fixedMinimum = 85},
    {.id = 293, .codes = {0x2795316049321}, .name = "Ostrel 2x14kq Ballast", .listOrder = 63, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .matchClass = 0, .fixedMinimum = 85},
    {.id = 294, .codes = {0x2795316049338}, .name = "Ostrel 2x21kq Ballast", .listOrder = 64, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .matchClass = 0, .fixedMinimum = 85},
    {.id = 295, .codes = {0x2795316049345}, .name = "Ostrel 2x28kq Ballast", .listOrder = 65, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .matchClass = 0, .fixedMinimum = 85},
    {.id = 296, .codes = {0x2795316049352}, .name = "Ostrel 2x35kq Ballast", .listOrder = 66, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .matchClass = 0, .fixedMinimum = 85},
    {.id = 297, .codes = {0x2947163009489}, .name = "Corvala 4 948", .listOrder = 38, .engineName = "Corvala 4 Channel 948", .treeImage = 13, .identify = kLoadPictures, .insertCommand = 33035, .loadDefaults = LoadDefaultSet::Corvala948, .loadFlags = kStandardLoad | kLargeLoadImage},
    {.id = 298, .codes = {0x2947163008895}, .name = "Blinds Controller 889", .listOrder = 39, .engineName = "Blind Controller Channel 889", .treeImage = 21, .identify = {782, 783}, .insertCommand = 33036, .loadDefaults = LoadDefaultSet::Blind, .loadFlags = kStandardLoad | kLargeLoadImage},
    {.id = 299, .codes = {0x2947163008772}, .name = "1-10V Converter dsi (Din Rail) 877", .listOrder = 7, .engineName = "1-10V Converter DSI (Din Rail) 877", .treeImage = 16, .identify = kLoadPictures, .insertCommand = 32927, .matchClass = 5, .loadDefaults = LoadDefaultSet::Dsi877, .loadFlags = kConverterOutput},
    {.id = 300, .codes = {0x2947163009526}, .name = "Input Unit 952", .listOrder = 34, .modelByte = 237, .engineClass = EngineClass::InputUnit852, .imageSize = kLargeImage, .uiKind = UIType::Button, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::MiniInputUnit, .faceRow = 6, .treeImage = 35, .identify = {782, 783}, .insertCommand = 33037, .unitInputs = 8},
    {.id = 301, .codes = {0x2795316042124}, .name = "Ostrel 2x55kq Ballast", .listOrder = 67, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .matchClass = 0, .fixedMinimum = 85},
    {.id = 302, .codes = {0x2795316042131}, .name = "Ostrel 2x36kq Ballast", .listOrder = 68, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .matchClass = 0, .fixedMinimum = 85},
    {.id = 303, .codes = {0x2795316042148}, .name = "Ostrel 1x55kq Ballast", .listOrder = 69, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .matchClass = 0, .fixedMinimum = 85},
    {.id = 304, .codes = {0x2795316042155}, .name = "Ostrel 1x36kq Ballast", .listOrder = 70, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .matchClass = 0, .fixedMinimum = 85},
    {.id = 305, .codes = {0x2795316042209}, .name = "Ostrel 4x14kq Ballast", .listOrder = 71, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .matchClass = 0, .fixedMinimum = 85},
    {.id = 306, .codes = {0x2947163008963}, .name = "8 Channel Relay Unit 896", .listOrder = 40, .engineName = "Relay Channel 896", .treeImage = 21, .identify = {782, 783}, .insertCommand = 33040, .matchClass = 7, .loadDefaults = LoadDefaultSet::RelayChannel, .loadFlags = kStandardLoad | kLargeLoadImage},
    {.id = 307, .codes = {0x2947163008369}, .name = "8 Channel Dimmer 836Dim8", .listOrder = 42, .engineName = "Dimmer Channel 836Dim8", .treeImage = 13, .identify = kLoadPictures, .insertCommand = 33038, .matchClass = 4, .loadDefaults = LoadDefaultSet::Universal, .loadFlags = kStandardLoad | kLargeLoadImage},
    {.id = 308, .codes = {0x2947163048365}, .name = "836 Option4", .listOrder = 44, .engineName = "836 Option4 Channel", .treeImage = 21, .identify = kLoadPictures, .insertCommand = 33041, .matchClass = 5, .loadDefaults = LoadDefaultSet::Dimmer, .loadFlags = kStandardLoad | kLargeLoadImage},
    {.id = 309, .codes = {0x2947163078362}, .name = "Ballast Controller 836/CTR8", .listOrder = 45, .engineName = "Ballast Controller 836/CTR8 Channel", .treeImage = 21, .identify = kLoadPictures, .insertCommand = 33043, .matchClass = 5, .loadDefaults = LoadDefaultSet::Dimmer, .loadFlags = kStandardLoad | kLargeLoadImage},
    {.id = 310, .codes = {0x2947163098360}, .name = "Relay Module 836/SW8", .listOrder = 41, .engineName = "Switching Module 836/SW8 Channel", .treeImage = 21, .identify = {782, 783}, .insertCommand = 33042, .matchClass = 7, .loadDefaults = LoadDefaultSet::RelayChannel, .loadFlags = kStandardLoad | kLargeLoadImage},
    {.id = 311, .codes = {0x2795316043404}, .name = "Ostrel 1x54 eVor Ballast", .listOrder = 72, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .matchClass = 0, .fixedMinimum = 85, .loadFlags = kEmergencyLevel},
    {.id = 312, .codes = {0x2795316043411}, .name = "Ostrel 1x14-35 eVor Ballast", .listOrder = 73, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .matchClass = 0, .fixedMinimum = 85, .loadFlags = kEmergencyLevel},
    {.id = 313, .codes = {0x2795316043428}, .name = "Ostrel 1x49 eVor Ballast", .listOrder = 74, .engineName = "Ostrel 1x49eVor Ballast", .treeImage = 9, .identify = kLoadPictures, .matchClass = 0, .fixedMinimum = 85, .loadFlags = kEmergencyLevel},
    {.id = 314, .codes = {0x2795316043435}, .name = "Ostrel 1x39 eVor Ballast", .listOrder = 75, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .matchClass = 0, .fixedMinimum = 85, .loadFlags = kEmergencyLevel},
    {.id = 315, .codes = {0x2795316043442}, .name = "Ostrel 1x24 eVor Ballast", .listOrder = 76, .engineName = "Ostrel 1x24eVor Ballast", .treeImage = 9, .identify = kLoadPictures, .matchClass = 0, .fixedMinimum = 85, .loadFlags = kEmergencyLevel},
    {.id = 316, .codes = {0x2795316043459}, .name = "Ostrel 2x54 eVor Ballast", .listOrder = 77, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .fixedMinimum = 85, .loadFlags = kEmergencyLevel},
    {.id = 317, .codes = {0x2795316043466}, .name = "Ostrel 1x80 eVor Ballast", .listOrder = 78, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .fixedMinimum = 85, .loadFlags = kEmergencyLevel},
    {.id = 318, .codes = {0x2795316043473}, .name = "Ostrel 2x49 eVor Ballast", .listOrder = 80, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .fixedMinimum = 85, .loadFlags = kEmergencyLevel},
    {.id = 319, .codes = {0x2795316043480}, .name = "Ostrel 1x36 eVor Ballast", .listOrder = 81, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .fixedMinimum = 85, .loadFlags = kEmergencyLevel},
    {.id = 320, .codes = {0x2795316043497}, .name = "Ostrel 1x55 eVor Ballast", .listOrder = 82, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .fixedMinimum = 85, .loadFlags = kEmergencyLevel},
    {.id = 321, .codes = {0x2795316043503}, .name = "Ostrel 2x14-35 eVor Ballast", .listOrder = 83, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .fixedMinimum = 85, .loadFlags = kEmergencyLevel},
    {.id = 322, .codes = {0x2795316043510}, .name = "Ostrel 2x39 eVor Ballast", .listOrder = 84, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .fixedMinimum = 85, .loadFlags = kEmergencyLevel},
    {.id = 323, .codes = {0x2795316043527}, .name = "Ostrel 2x55 eVor Ballast", .listOrder = 85, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .fixedMinimum = 85, .loadFlags = kEmergencyLevel},
    {.id = 324, .codes = {0x2795316043534}, .name = "Ostrel 2x36 eVor Ballast", .listOrder = 86, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .fixedMinimum = 85, .loadFlags = kEmergencyLevel},
    {.id = 325, .codes = {0x2795316043541}, .name = "Ostrel 2x24 eVor Ballast", .listOrder = 87, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .fixedMinimum = 85, .loadFlags = kEmergencyLevel},
    {.id = 326, .codes = {0x2795316043558}, .name = "Ostrel 4x14 eVor Ballast", .listOrder = 89, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .fixedMinimum = 125, .loadFlags = kEmergencyLevel},
    {.id = 327, .codes = {0x2947163008789}, .name = "4 Channel Ballast Controller 878", .listOrder = 46, .engineName = "Ballast Controller 878 Channel", .treeImage = 16, .identify = {782, 783}, .insertCommand = 33044, .matchClass = 5, .loadDefaults = LoadDefaultSet::Dimmer, .loadFlags = kStandardLoad | kLargeLoadImage},
    {.id = 328, .codes = {0x2947163098780}, .name = "4 Channel Relay 878", .listOrder = 47, .engineName = "Relay 878 Channel ", .treeImage = 21, .identify = {782, 783}, .insertCommand = 33045, .matchClass = 7, .loadDefaults = LoadDefaultSet::RelayChannel, .loadFlags = kStandardLoad | kLargeLoadImage},
    {.id = 329, .codes = {0x2947163018368}, .name = "4 Channel Dimmer 836Dim4", .listOrder = 43, .engineName = "Dimmer Channel 836Dim4", .treeImage = 13, .identify = kLoadPictures, .insertCommand = 33039, .matchClass = 4, .loadDefaults = LoadDefaultSet::Universal, .loadFlags = kStandardLoad | kLargeLoadImage},
    {.id = 330, .codes = {0x2947163007584}, .name = "MultiSensor 758", .listOrder = 31, .engineClass = EngineClass::Multisensor, .imageSize = kLargeImage, .uiKind = UIType::Multisensor, .formRule = FormRule::SensorScene, .formTemplate = FormTemplate::Multisensor, .sceneKey = 4, .treeImage = 50, .identify = {792, 793}, .insertCommand = 33046, .matchClass = 268, .sensorKind = SensorKind::Multisensor},
    {.id = 331, .codes = {0x2947163008178}, .name = "Input Unit 817", .listOrder = 32, .engineClass = EngineClass::Multisensor, .imageSize = kLargeImage, .uiKind = UIType::Multisensor, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Multisensor817, .sceneKey = 4, .treeImage = 51, .identify = {782, 783}, .insertCommand = 33047, .matchClass = 267, .sensorKind = SensorKind::DetectorInterface},
    {.id = 332, .codes = {0x2947163002411}, .name = "Button 241", .listOrder = 22, .modelByte = 231, .engineClass = EngineClass::Button, .uiKind = UIType::Button, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 8, .treeImage = 52, .identify = {500, 501}, .insertCommand = 33048, .matchClass = 259, .panelLayout = 1},
    {.id = 333, .codes = {0x2947163002428}, .name = "Button 242", .listOrder = 23, .modelByte = 232, .engineClass = EngineClass::Button, .uiKind = UIType::Button, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 9, .treeImage = 53, .identify = {502, 503}, .insertCommand = 33049, .matchClass = 260, .panelLayout = 1},
    {.id = 334, .codes = {0x2947163002442}, .name = "Button 244", .listOrder = 24, .modelByte = 234, .engineClass = EngineClass::Button, .uiKind = UIType::Button, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 10, .treeImage = 54, .identify = {504, 505}, .insertCommand = 33050, .matchClass = 261, .panelLayout = 2},
    {.id = 335, .codes = {0x2947163002459}, .name = "Button 245", .listOrder = 25, .modelByte = 235, .engineClass = EngineClass::Button, .uiKind = UIType::Button, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 11, .treeImage = 55, .identify = {506, 507}, .insertCommand = 33051, .matchClass = 262, .panelLayout = 3},
    {.id = 336, .codes = {0x2947163002466}, .name = "Button 246", .listOrder = 26, .modelByte = 236, .engineClass = EngineClass::Button, .uiKind = UIType::Button, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 12, .treeImage = 56, .identify = {508, 509}, .insertCommand = 33052, .matchClass = 263, .panelLayout = 4},
    {.id = 337, .codes = {0x2947163002473}, .name = "Button 247", .listOrder = 27, .modelByte = 237, .engineClass = EngineClass::Button, .uiKind = UIType::Button, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 13, .treeImage = 57, .identify = {510, 511}, .insertCommand = 33053, .panelLayout = 5},
    {.id = 338, .codes = {0x2947163002480}, .name = "Button 248", .listOrder = 28, .modelByte = 238, .engineClass = EngineClass::Button, .uiKind = UIType::Button, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 14, .treeImage = 56, .identify = {508, 509}, .panelLayout = 6, .inputMask = true},
    {.id = 339, .codes = {0x2947163008666}, .name = "4 Channel Dimmer 866", .listOrder = 48, .engineName = "Dimmer 866 Channel", .treeImage = 13, .identify = kLoadPictures, .insertCommand = 33054, .matchClass = 4, .loadDefaults = LoadDefaultSet::Dimmer, .loadFlags = kStandardLoad | kLargeLoadImage},
    {.id = 340, .codes = {0x2795316043565}, .name = "Ostrel 3x14 eVor Ballast", .listOrder = 88, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .fixedMinimum = 125, .loadFlags = kEmergencyLevel},
    {.id = 341, .codes = {0x2795316043572}, .name = "Ostrel 2x80 eVor Ballast", .listOrder = 79, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .fixedMinimum = 85, .loadFlags = kEmergencyLevel},
    {.id = 342, .codes = {0x2795316042285}, .name = "Ostrel 1/2x26-42eVor-c", .listOrder = 90, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .fixedMinimum = 125, .loadFlags = kEmergencyLevel},
    {.id = 343, .codes = {0x2795316042292}, .name = "Ostrel 1/2x18eVor-c", .listOrder = 91, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .fixedMinimum = 125, .loadFlags = kEmergencyLevel},
    {.id = 344, .codes = {0x2795316042308}, .name = "Ostrel 1/2x18-24eVor-c", .listOrder = 92, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .fixedMinimum = 125, .loadFlags = kEmergencyLevel},
    {.id = 345, .codes = {0x2795316042315}, .name = "Ostrel 2x26-42eVor-c", .listOrder = 93, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .fixedMinimum = 125, .loadFlags = kEmergencyLevel},
    {.id = 346, .codes = {0x2795316042322}, .name = "Ostrel 1/2x36-38eVor-c", .listOrder = 94, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .fixedMinimum = 125, .loadFlags = kEmergencyLevel},
    {.id = 347, .codes = {0x2795316042353}, .name = "Ostrel 1x14-17eVor-c", .listOrder = 95, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .fixedMinimum = 125, .loadFlags = kEmergencyLevel},
    {.id = 348, .codes = {0x2795316042360}, .name = "Ostrel 2x14-17eVor-c", .listOrder = 96, .engineName = kAsListed, .treeImage = 9, .identify = kLoadPictures, .fixedMinimum = 125, .loadFlags = kEmergencyLevel},
    {.id = 349, .codes = {0x2947163007942}, .name = "Microwave Detector 794", .listOrder = 98, .engineClass = EngineClass::Multisensor, .imageSize = kLargeImage, .uiKind = UIType::Multisensor, .formRule = FormRule::Sensitivity, .formTemplate = FormTemplate::Multisensor, .sceneKey = 4, .treeImage = 60, .identify = {335, 336}, .insertCommand = 33056, .matchClass = 267, .sensorKind = SensorKind::Detector},
    {.id = 350, .codes = {0x2947163007959}, .name = "Tilting Microwave Detector 795", .listOrder = 99, .engineClass = EngineClass::Multisensor, .imageSize = kLargeImage, .uiKind = UIType::Multisensor, .formRule = FormRule::Sensitivity, .formTemplate = FormTemplate::Multisensor, .sceneKey = 4, .treeImage = 61, .identify = {335, 336}, .insertCommand = 33057, .matchClass = 267, .sensorKind = SensorKind::Detector},
    {.id = 351, .codes = {0x2795316055025}, .name = "OSTREL PF 1x30 R DA LED Driver", .listOrder = 100, .engineName = "Ostrel PF30-R-DA", .treeImage = 58, .identify = kLoadPictures, .matchClass = 6, .loadDefaults = LoadDefaultSet::Minimum86, .fixedMinimum = 86, .loadFlags = kEmergencyLevel},
    {.id = 352, .codes = {0x2947163008192}, .name = "Switch Interface 819", .listOrder = 101, .modelByte = 237, .engineClass = EngineClass::InputUnit, .imageSize = kLargeImage, .uiKind = UIType::Button, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::MiniInputUnit, .faceRow = 7, .treeImage = 62, .identify = {326, 327}, .insertCommand = 33060, .matchClass = 271, .unitInputs = 4, .namePrefix = "Switch Interface"},
    {.id = 353, .codes = {0x2947163008918}, .name = "Ostrel 891 Power Relay", .listOrder = 102, .engineName = kAsListed, .treeImage = 15, .insertCommand = 33061, .matchClass = 7, .loadDefaults = LoadDefaultSet::Relay, .loadFlags = kStandardLoad},
    {.id = 354, .codes = {0x2947163008925}, .name = "Ostrel 892 Signal Relay", .listOrder = 103, .engineName = kAsListed, .treeImage = 15, .insertCommand = 33062, .matchClass = 7, .loadDefaults = LoadDefaultSet::Relay, .loadFlags = kStandardLoad},
    {.id = 355, .codes = {0x2947163007270}, .name = "Ostrel 727 High Bay PIR", .listOrder = 104, .engineClass = EngineClass::Multisensor, .imageSize = kLargeImage, .uiKind = UIType::Multisensor, .formRule = FormRule::Sensitivity, .formTemplate = FormTemplate::Multisensor, .sceneKey = 4, .treeImage = 63, .identify = {335, 336}, .insertCommand = 33063, .matchClass = 267, .sensorKind = SensorKind::Detector},
    {.id = 356, .codes = {0x2947163007287}, .name = "Ostrel 728 Wall Mounted PIR", .listOrder = 105, .engineClass = EngineClass::Multisensor, .imageSize = kLargeImage, .uiKind = UIType::Multisensor, .formRule = FormRule::SensorScene, .formTemplate = FormTemplate::Multisensor, .sceneKey = 4, .treeImage = 64, .identify = {360, 361}, .insertCommand = 33064, .sensorKind = SensorKind::WallPir},
    {.id = 357, .codes = {0x2947163018719}, .name = "16A Dimmer 871s", .listOrder = 107, .engineName = kAsListed, .treeImage = 19, .identify = kLoadPictures, .insertCommand = 32935, .matchClass = 4, .loadDefaults = LoadDefaultSet::Dimmer871, .loadFlags = kStandardLoad | kLargeLoadImage},
    {.id = 358, .codes = {0x2947163018733}, .name = "25A Dimmer 873s", .listOrder = 108, .engineName = kAsListed, .treeImage = 20, .identify = kLoadPictures, .insertCommand = 32936, .matchClass = 4, .loadDefaults = LoadDefaultSet::Dimmer871, .loadFlags = kStandardLoad | kLargeLoadImage},
    {.id = 359, .codes = {0x2947163028718}, .name = "Ostrel Relay 871", .listOrder = 109, .engineName = "Relay Channel 871s", .treeImage = 21, .matchClass = 7, .loadDefaults = LoadDefaultSet::RelayChannel, .loadFlags = kStandardLoad | kLargeLoadImage},
    {.id = 360, .codes = {0x2947163028732}, .name = "Ostrel Relay 873", .listOrder = 110, .engineName = "Relay Channel 873s", .treeImage = 21, .matchClass = 7, .loadDefaults = LoadDefaultSet::RelayChannel, .loadFlags = kStandardLoad | kLargeLoadImage},
    {.id = 361, .name = "OSTREL PG 1x70 R DA LED Driver", .listOrder = 111, .genericGear = true, .treeImage = 58, .identify = kLoadPictures, .matchClass = 6, .loadFlags = kEmergencyLevel},
    {.id = 362, .name = "OSTREL PG 2x35 R DA LED Driver", .listOrder = 112, .genericGear = true, .treeImage = 58, .identify = kLoadPictures, .matchClass = 6, .loadFlags = kEmergencyLevel},
    {.id = 363, .name = "OSTREL PG 1x70 R DA LED Driver", .listOrder = 113, .genericGear = true, .treeImage = 58, .identify = kLoadPictures, .matchClass = 6, .loadFlags = kEmergencyLevel},
    {.id = 364, .codes = {0x2947163008352}, .name = "Ostrel 835 EnOcean Gateway", .listOrder = 114, .engineClass = EngineClass::EnOcean, .imageSize = kEnOceanImage, .uiKind = UIType::Button, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::EnOceanGateway, .faceRow = 16, .treeImage = 66, .identify = {533, 532}, .insertCommand = 33065, .enOcean = EnOceanRole::Gateway},
    {.id = 365, .codes = {0x2947163492106}, .name = "Ostrel EnOcean Button", .listOrder = 117, .engineClass = EngineClass::EnOcean, .imageSize = kEnOceanModuleImage, .uiKind = UIType::Button, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::PT2XX, .faceRow = 15, .treeImage = 67, .insertCommand = 33066, .flags = kNotIdentifiable | kAlwaysDeletable, .enOcean = EnOceanRole::ModuleTopIsOff, .unitName = "EnOcean Button Module Top is Off"},
    {.id = 366, .codes = {0x2947163492113}, .name = "Ostrel EnOcean Button", .listOrder = 118, .engineClass = EngineClass::EnOcean, .imageSize = kEnOceanModuleImage, .uiKind = UIType::Button, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::PT2XX, .faceRow = 15, .treeImage = 68, .insertCommand = 33067, .flags = kNotIdentifiable | kAlwaysDeletable, .enOcean = EnOceanRole::ModuleTopIsOn, .unitName = "EnOcean Button Module Top is On"},
    {.id = 367, .codes = {0x2947163068363}, .name = "8 Channel Dimmer 836Uni8", .listOrder = 119, .engineName = "Dimmer Channel 836Uni8", .treeImage = 13, .identify = kLoadPictures, .insertCommand = 33068, .matchClass = 4, .loadDefaults = LoadDefaultSet::Universal, .loadFlags = kStandardLoad | kLargeLoadImage},
    {.id = 368, .codes = {0x2947163058364}, .name = "3 Channel Dimmer 836Dim3", .listOrder = 120, .engineName = "Dimmer Channel 836Dim3", .treeImage = 13, .identify = kLoadPictures, .insertCommand = 33069, .matchClass = 4, .loadDefaults = LoadDefaultSet::Universal, .loadFlags = kStandardLoad | kLargeLoadImage},
    {.id = 369, .codes = {0x2947163008833}, .name = "Ostrel 883 Controller", .listOrder = 121, .engineName = "DALI Controller 883", .treeImage = 16, .identify = kLoadPictures, .insertCommand = 33070, .matchClass = 0, .loadDefaults = LoadDefaultSet::Dimmer, .loadFlags = kStandardLoad | kLargeLoadImage},
    {.id = 370, .codes = {0x2947163008840}, .name = "Ostrel 884 Controller", .listOrder = 122, .engineName = "DALI Controller 884", .treeImage = 16, .identify = kLoadPictures, .insertCommand = 33071, .matchClass = 0, .loadDefaults = LoadDefaultSet::Dimmer, .loadFlags = kStandardLoad | kLargeLoadImage},
    {.id = 371, .codes = {0x2947163005306}, .name = "Ostrel 530 - Custom Button", .listOrder = 123, .engineClass = EngineClass::Button53x, .imageSize = kLargeImage, .uiKind = UIType::Button53x, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 1, .treeImage = 69, .identify = {512, 513}, .insertCommand = 33072, .flags = kFaceDefault, .panelLayout = 1},
    {.id = 372, .codes = {0x2947163005313}, .name = "Ostrel 531 - 2 Button On/Off", .listOrder = 124, .engineClass = EngineClass::Button53x, .imageSize = kLargeImage, .uiKind = UIType::Button53x, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 2, .treeImage = 70, .identify = {514, 515}, .insertCommand = 33073, .panelLayout = 2},
    {.id = 373, .codes = {0x2947163005320}, .name = "Ostrel 532 - 2 Button Up/Down", .listOrder = 125, .engineClass = EngineClass::Button53x, .imageSize = kLargeImage, .uiKind = UIType::Button53x, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 3, .treeImage = 71, .identify = {516, 517}, .insertCommand = 33074, .panelLayout = 3},
    {.id = 374, .codes = {0x2947163005337}, .name = "Ostrel 533 - 4 Button On/Off/Up/Down", .listOrder = 126, .engineClass = EngineClass::Button53x, .imageSize = kLargeImage, .uiKind = UIType::Button53x, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 4, .treeImage = 72, .identify = {518, 519}, .insertCommand = 33075, .panelLayout = 4},
    {.id = 375, .codes = {0x2947163005344}, .name = "Ostrel 534 - 4 Scenes + Off", .listOrder = 127, .engineClass = EngineClass::Button53x, .imageSize = kLargeImage, .uiKind = UIType::Button53x, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 5, .treeImage = 73, .identify = {520, 521}, .insertCommand = 33076, .panelLayout = 5},
    {.id = 376, .codes = {0x2947163005351}, .name = "Ostrel 535 - 4 Scenes, Off & Modifiers", .listOrder = 128, .engineClass = EngineClass::Button53x, .imageSize = kLargeImage, .uiKind = UIType::Button53x, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 6, .treeImage = 74, .identify = {522, 523}, .insertCommand = 33077, .panelLayout = 6},
    {.id = 377, .codes = {0x2947163005368}, .name = "Ostrel 536 - 7 Scenes, Off & Modifiers", .listOrder = 129, .engineClass = EngineClass::Button53x, .imageSize = kLargeImage, .uiKind = UIType::Button53x, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 7, .treeImage = 75, .identify = {524, 525}, .insertCommand = 33078, .panelLayout = 7},
    {.id = 378, .codes = {0x2947163005399}, .name = "Ostrel 539 - 9 Scenes + Off", .listOrder = 130, .engineClass = EngineClass::Button53x, .imageSize = kLargeImage, .uiKind = UIType::Button53x, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 8, .treeImage = 76, .identify = {526, 527}, .insertCommand = 33079, .panelLayout = 8},
    {.id = 379, .codes = {0x2947163018351}, .name = "Ostrel 835/2 EnOcean Gateway", .listOrder = 115, .engineClass = EngineClass::EnOcean, .imageSize = kEnOceanImage, .uiKind = UIType::Button, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::EnOceanGateway, .faceRow = 16, .treeImage = 66, .identify = {533, 532}, .matchClass = 364, .enOcean = EnOceanRole::Gateway, .unitName = "EnOcean Gateway 835/2"},
    {.id = 380, .codes = {0x2947163028350}, .name = "Ostrel 835/3 EnOcean Gateway", .listOrder = 116, .engineClass = EngineClass::EnOcean, .imageSize = kEnOceanImage, .uiKind = UIType::Button, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::EnOceanGateway, .faceRow = 16, .treeImage = 66, .identify = {533, 532}, .matchClass = 364, .enOcean = EnOceanRole::Gateway, .unitName = "EnOcean Gateway 835/3"},
    {.id = 381, .codes = {0x2947163008970}, .name = "8 Channel Relay Unit 897", .listOrder = 131, .engineName = "Relay Channel 897", .treeImage = 21, .identify = {782, 783}, .insertCommand = 33080, .matchClass = 7, .loadDefaults = LoadDefaultSet::RelayChannel, .loadFlags = kStandardLoad | kLargeLoadImage},
    {.id = 382, .codes = {0x2947163026592}, .name = "Pellavine 659", .listOrder = 132, .engineClass = EngineClass::Button92x, .imageSize = kLargeImage, .uiKind = UIType::Button92x, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 1, .treeImage = 76, .panelLayout = 1},
    {.id = 383, .codes = {0x2947163016593}, .name = "Pellavine 659", .listOrder = 133, .engineClass = EngineClass::Button92x, .imageSize = kLargeImage, .uiKind = UIType::Button92x, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 1, .treeImage = 76, .panelLayout = 1},
    {.id = 384, .codes = {0x2947163126438}, .name = "Pellavine 643", .listOrder = 134, .engineClass = EngineClass::Button92x, .imageSize = kLargeImage, .uiKind = UIType::Button92x, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 2, .treeImage = 79, .insertCommand = 33088, .flags = kFaceDefault, .panelLayout = 2},
    {.id = 385, .codes = {0x2947163116439}, .name = "Pellavine 643", .listOrder = 135, .engineClass = EngineClass::Button92x, .imageSize = kLargeImage, .uiKind = UIType::Button92x, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 2, .treeImage = 79, .matchClass = 384, .panelLayout = 2},
    {.id = 386, .codes = {0x2947163226435}, .name = "Pellavine 643", .listOrder = 136, .engineClass = EngineClass::Button92x, .imageSize = kLargeImage, .uiKind = UIType::Button92x, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 2, .treeImage = 79, .matchClass = 384, .panelLayout = 2},
    {.id = 387, .codes = {0x2947163216436}, .name = "Pellavine 643", .listOrder = 137, .engineClass = EngineClass::Button92x, .imageSize = kLargeImage, .uiKind = UIType::Button92x, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 2, .treeImage = 79, .matchClass = 384, .panelLayout = 2},
    {.id = 388, .codes = {0x2947163126421}, .name = "Pellavine 642", .listOrder = 138, .engineClass = EngineClass::Button92x, .imageSize = kLargeImage, .uiKind = UIType::Button92x, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 2, .treeImage = 78, .insertCommand = 33087, .matchClass = 384, .panelLayout = 2},
    {.id = 389, .codes = {0x2947163116422}, .name = "Pellavine 642", .listOrder = 139, .engineClass = EngineClass::Button92x, .imageSize = kLargeImage, .uiKind = UIType::Button92x, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 2, .treeImage = 78, .matchClass = 384, .panelLayout = 2},
    {.id = 390, .codes = {0x2947163226428}, .name = "Pellavine 642", .listOrder = 140, .engineClass = EngineClass::Button92x, .imageSize = kLargeImage, .uiKind = UIType::Button92x, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 2, .treeImage = 78, .matchClass = 384, .panelLayout = 2},
    {.id = 391, .codes = {0x2947163216429}, .name = "Pellavine 642", .listOrder = 141, .engineClass = EngineClass::Button92x, .imageSize = kLargeImage, .uiKind = UIType::Button92x, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 2, .treeImage = 78, .matchClass = 384, .panelLayout = 2},
    {.id = 392, .codes = {0x2947163126414}, .name = "Pellavine 641", .listOrder = 142, .engineClass = EngineClass::Button92x, .imageSize = kLargeImage, .uiKind = UIType::Button92x, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 2, .treeImage = 77, .insertCommand = 33086, .matchClass = 384, .panelLayout = 2},
    {.id = 393, .codes = {0x2947163116415}, .name = "Pellavine 641", .listOrder = 143, .engineClass = EngineClass::Button92x, .imageSize = kLargeImage, .uiKind = UIType::Button92x, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 2, .treeImage = 77, .matchClass = 384, .panelLayout = 2},
    {.id = 394, .codes = {0x2947163226411}, .name = "Pellavine 641", .listOrder = 144, .engineClass = EngineClass::Button92x, .imageSize = kLargeImage, .uiKind = UIType::Button92x, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 2, .treeImage = 77, .matchClass = 384, .panelLayout = 2},
    {.id = 395, .codes = {0x2947163216412}, .name = "Pellavine 641", .listOrder = 145, .engineClass = EngineClass::Button92x, .imageSize = kLargeImage, .uiKind = UIType::Button92x, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 2, .treeImage = 77, .matchClass = 384, .panelLayout = 2},
    {.id = 396, .codes = {0x2947163009243}, .name = "Pellavine 924", .listOrder = 146, .engineClass = EngineClass::Button92x, .imageSize = kLargeImage, .uiKind = UIType::Button92x, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 3, .treeImage = 69, .panelLayout = 3},
    {.id = 397, .codes = {0x2947163007294}, .name = "Ostrel 729 PIR", .listOrder = 106, .engineClass = EngineClass::Multisensor, .imageSize = kLargeImage, .uiKind = UIType::Multisensor, .formRule = FormRule::Sensitivity, .formTemplate = FormTemplate::Multisensor, .sceneKey = 4, .treeImage = 65, .identify = {335, 336}, .insertCommand = 33081, .matchClass = 267, .sensorKind = SensorKind::Detector},
    {.id = 398, .codes = {0x2947163018665}, .name = "4 Channel Dimmer 866", .listOrder = 49, .engineName = "Dimmer 866 Channel", .treeImage = 13, .identify = kLoadPictures, .matchClass = 4, .loadDefaults = LoadDefaultSet::Dimmer, .loadFlags = kStandardLoad | kLargeLoadImage},
    {.id = 399, .codes = {0x2947163126131}, .name = "Pellavine 613", .listOrder = 147, .engineClass = EngineClass::Button92x, .imageSize = kLargeImage, .uiKind = UIType::Button92x, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 4, .treeImage = 77, .panelLayout = 4},
    {.id = 400, .codes = {0x2947163116132}, .name = "Pellavine 613", .listOrder = 148, .engineClass = EngineClass::Button92x, .imageSize = kLargeImage, .uiKind = UIType::Button92x, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 4, .treeImage = 77, .matchClass = 399, .panelLayout = 4},
    {.id = 401, .codes = {0x2947163226138}, .name = "Pellavine 613", .listOrder = 149, .engineClass = EngineClass::Button92x, .imageSize = kLargeImage, .uiKind = UIType::Button92x, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 4, .treeImage = 77, .matchClass = 399, .panelLayout = 4},
    {.id = 402, .codes = {0x2947163216139}, .name = "Pellavine 613", .listOrder = 150, .engineClass = EngineClass::Button92x, .imageSize = kLargeImage, .uiKind = UIType::Button92x, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 4, .treeImage = 77, .matchClass = 399, .panelLayout = 4},
    {.id = 403, .codes = {0x2947163126186}, .name = "Pellavine 618", .listOrder = 151, .engineClass = EngineClass::Button92x, .imageSize = kLargeImage, .uiKind = UIType::Button92x, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 5, .treeImage = 77, .panelLayout = 5},
    {.id = 404, .codes = {0x2947163116187}, .name = "Pellavine 618", .listOrder = 152, .engineClass = EngineClass::Button92x, .imageSize = kLargeImage, .uiKind = UIType::Button92x, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 5, .treeImage = 77, .matchClass = 403, .panelLayout = 5},
    {.id = 405, .codes = {0x2947163226183}, .name = "Pellavine 618", .listOrder = 153, .engineClass = EngineClass::Button92x, .imageSize = kLargeImage, .uiKind = UIType::Button92x, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 5, .treeImage = 77, .matchClass = 403, .panelLayout = 5},
    {.id = 406, .codes = {0x2947163216184}, .name = "Pellavine 618", .listOrder = 154, .engineClass = EngineClass::Button92x, .imageSize = kLargeImage, .uiKind = UIType::Button92x, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 5, .treeImage = 77, .matchClass = 403, .panelLayout = 5},
    {.id = 407, .codes = {0x2947163126247}, .name = "Pellavine 624", .listOrder = 155, .engineClass = EngineClass::Button92x, .imageSize = kLargeImage, .uiKind = UIType::Button92x, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 6, .treeImage = 77, .panelLayout = 6},
    {.id = 408, .codes = {0x2947163116248}, .name = "Pellavine 624", .listOrder = 156, .engineClass = EngineClass::Button92x, .imageSize = kLargeImage, .uiKind = UIType::Button92x, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 6, .treeImage = 77, .matchClass = 407, .panelLayout = 6},
    {.id = 409, .codes = {0x2947163226244}, .name = "Pellavine 624", .listOrder = 157, .engineClass = EngineClass::Button92x, .imageSize = kLargeImage, .uiKind = UIType::Button92x, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 6, .treeImage = 77, .matchClass = 407, .panelLayout = 6},
    {.id = 410, .codes = {0x2947163216245}, .name = "Pellavine 624", .listOrder = 158, .engineClass = EngineClass::Button92x, .imageSize = kLargeImage, .uiKind = UIType::Button92x, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::Common, .faceRow = 6, .treeImage = 77, .matchClass = 407, .panelLayout = 6},
    {.id = 411, .codes = {0x2947163007362}, .name = "PIR Detector 736", .listOrder = 159, .engineClass = EngineClass::Multisensor, .imageSize = kLargeImage, .uiKind = UIType::Multisensor, .formRule = FormRule::SensorScene, .formTemplate = FormTemplate::Multisensor, .sceneKey = 4, .treeImage = 80, .identify = {335, 336}, .insertCommand = 33082, .matchClass = 267, .flags = kGroupSensor, .sensorKind = SensorKind::NoPushDetector},
    {.id = 412, .codes = {0x2947163007379}, .name = "MultiSensor 737", .listOrder = 160, .engineClass = EngineClass::Multisensor, .imageSize = kLargeImage, .uiKind = UIType::Multisensor, .formRule = FormRule::SensorScene, .formTemplate = FormTemplate::Multisensor, .sceneKey = 4, .treeImage = 81, .identify = {335, 336}, .insertCommand = 33083, .matchClass = 268, .flags = kGroupSensor, .sensorKind = SensorKind::NoPushMultisensor},
    {.id = 413, .codes = {0x2947163007638}, .name = "MultiSensor 763", .listOrder = 161, .engineClass = EngineClass::Multisensor, .imageSize = kLargeImage, .uiKind = UIType::Multisensor, .formRule = FormRule::SensorScene, .formTemplate = FormTemplate::Multisensor, .sceneKey = 4, .treeImage = 83, .identify = {335, 336}, .insertCommand = 33084, .matchClass = 268, .flags = kGroupSensor, .sensorKind = SensorKind::NoPushMultisensor},
    {.id = 414, .codes = {0x2947163007386}, .name = "High Bay Sensor 738", .listOrder = 162, .engineClass = EngineClass::Multisensor, .imageSize = kLargeImage, .uiKind = UIType::Multisensor, .formRule = FormRule::SensorScene, .formTemplate = FormTemplate::Multisensor, .sceneKey = 4, .treeImage = 82, .identify = {335, 336}, .insertCommand = 33085, .matchClass = 267, .flags = kGroupSensor, .sensorKind = SensorKind::NoPushDetector},
    {.id = kUnrecognised, .engineName = "Unknown Dali Device", .engineClass = EngineClass::Unrecognised, .imageSize = kLargeImage, .uiKind = UIType::Unrecognised, .formRule = FormRule::Fixed, .formTemplate = FormTemplate::UnknownDevice, .treeImage = 37, .flags = kNotIdentifiable, .loadDefaults = LoadDefaultSet::Unrecognised},
});
// clang-format on

constexpr bool IdsAscending() {
    for (std::size_t i = 1; i < kRows.size(); ++i)
        if (kRows[i - 1].id >= kRows[i].id) return false;
    return true;
}
static_assert(IdsAscending(), "rows are looked up by id");

// The id after the last product: ids from here up are not the maker's.
inline constexpr int kFirstUnknownId = kRows[kRows.size() - 2].id + 1;
static_assert(kRows.back().id == DeviceTypeId::kUnrecognised);

}  // namespace device_catalogue

// The row of an id, or null.
constexpr const DeviceCatalogueRow* FindDeviceType(int id) {
    const auto& rows = device_catalogue::kRows;
    const auto it = std::lower_bound(rows.begin(), rows.end(), id,
                                     [](const DeviceCatalogueRow& r, int v) { return r.id < v; });
    return it != rows.end() && it->id == id ? &*it : nullptr;
}

// The questions most layers ask of an id's row; false for an id without one.
constexpr bool IsEngineClass(int id, EngineClass engineClass) {
    const DeviceCatalogueRow* row = FindDeviceType(id);
    return row != nullptr && row->engineClass == engineClass;
}
constexpr bool DeviceTypeHas(int id, uint8_t flag) {
    const DeviceCatalogueRow* row = FindDeviceType(id);
    return row != nullptr && row->Has(flag);
}
constexpr bool HasLoadFlag(int id, uint8_t flag) {
    const DeviceCatalogueRow* row = FindDeviceType(id);
    return row != nullptr && (row->loadFlags & flag) != 0;
}

// The load engine's own name of an id, or none.
constexpr std::optional<std::string_view> EngineTypeName(const DeviceCatalogueRow& row) {
    if (row.engineName == device_catalogue::kAsListed) return row.name;
    if (row.engineName.empty()) return std::nullopt;
    return row.engineName;
}

// The type a face of the kind is built for before it shows a device.
constexpr int DefaultFaceType(UIType::Kind kind) {
    for (const DeviceCatalogueRow& row : device_catalogue::kRows)
        if (row.uiKind == kind && row.Has(device_catalogue::kFaceDefault)) return row.id;
    return 0;
}

template <class Keep>
constexpr std::size_t CountDeviceTypes(Keep keep) {
    return static_cast<std::size_t>(
        std::count_if(device_catalogue::kRows.begin(), device_catalogue::kRows.end(), keep));
}

// Panels, 53x/92x series, multisensors
// The sensor kind of an id, as an index of a table by SensorKind.
constexpr std::size_t SensorKindIndex(int id) {
    const DeviceCatalogueRow* row = FindDeviceType(id);
    return static_cast<std::size_t>(row != nullptr ? row->sensorKind : SensorKind::None);
}
