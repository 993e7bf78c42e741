#pragma once

// What a picture of the program shows: a glyph (the drawing), its variant (a
// count of keys, a label, a mark) and the colour of its family. Free of Qt, so
// that the command and product tables can name the pictures of their rows;
// resources/art.cpp draws them.

namespace res {

enum class Glyph {
    // devices and the trees' items
    Network,
    Group,
    Ungrouped,
    Folder,
    Ballast,
    Emergency,
    Lamp,
    Dimmer,
    Converter,
    Relay,
    LedDriver,
    Blind,
    Controller,
    Buttons,
    Slider,
    Rotary,
    IrReceiver,
    Multisensor,
    Pir,
    Microwave,
    InputUnit,
    SwitchInterface,
    Gateway,
    Rocker,
    Pellavine,
    Unknown,
    Input,
    SceneValue,
    Removable,
    // commands
    New,
    Open,
    Save,
    Delete,
    Cut,
    Copy,
    Paste,
    Refresh,
    History,
    CheckLoads,
    // the status strip
    OnlinePlug,
    OfflinePlug,
    Blank,
};

// The colours of the families.
enum class Hue {
    kLoadBlue,
    kDimmerOrange,
    kRelayGreen,
    kPanelGrey,
    kSensorPurple,
    kInputBrown,
    kRadioTeal,
    kFolderYellow,
    kAlertRed,
    kNeutral,
};

struct Picture {
    Glyph glyph;
    int variant;
    Hue hue;
};

}  // namespace res
