#pragma once

// The kind of one input of a device (CpDaliDeviceEngine::GetInputType, and the
// type field of its key configuration): what the trees and faces show for it
// and which key configurations may be copied between inputs
// (IsKindCompatible). Unscoped inside the namespace so that a kind passes where
// an int travels.

namespace InputKind {
enum Kind : int {
    None = 0,               // no input at that index
    Key = 1,                // a panel's push button
    Level = 2,              // a slider or a 92x horseshoe
    Knob = 3,               // the rotary's knob
    Presence = 4,           // a multisensor's presence (or absence) event
    ConstantLight = 5,      // a multisensor's constant-light output, scene mode
    PresenceWithLight = 6,  // the presence-off event that also sets constant light, scene mode
    ButtonInput = 7,        // a button input of an input unit, a multisensor's touch switch, an EnOcean key
    ClosingEdge = 8,        // an input unit's switch input, closing
    OpeningEdge = 9,        // the same input, opening
    Infrared = 10,          // an infrared command received
};
inline constexpr int kCount = Infrared + 1;  // the kinds are 0..kCount - 1
}  // namespace InputKind
