#pragma once

// The kind of device window an engine asks for (CpDaliDeviceEngine::GetUIType):
// the face its window shows. Unscoped inside the namespace so that a kind
// passes where an int is expected, while no bare number becomes a kind. Kept
// in the DALI vocabulary so that the device catalogue can name a type's kind.
namespace UIType {
enum Kind : int {
    None = 0,          // no device window (the engine base)
    Load = 1,          // control gear: CLoadUI
    Button = 2,        // push-button panels, input units, switch interface, EnOcean: CButtonUI
    Button53x = 3,     // CPanelSeriesUI
    Button92x = 4,     // CPanelSeriesUI
    Slider = 5,        // CSliderUI
    Rotary = 6,        // CRotaryUI
    Multisensor = 7,   // CMultisensorUI
    History = 8,       // the bus history: its own window, no face
    Unrecognised = 9,  // CUnrecDevUI
};
inline constexpr int kCount = Unrecognised + 1;  // the kinds are 0..kCount - 1
}  // namespace UIType
