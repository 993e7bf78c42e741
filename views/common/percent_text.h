#pragma once

// The texts of percentages the views share, so that one level the gear hold reads alike wherever
// it is shown: in the forms' fields, the channel graph and the load's device window.

#include <cstdint>
#include <string>

namespace views {

// A value with one decimal when it has a fraction, whole otherwise ("89.7", "90", "0.5"); the
// forms show their fields so.
std::string FormatDecimal(double value);

// The percentage an arc level gives, as the graph and the device window show the level: "OFF" for
// level 0, otherwise the percentage (at most 100) as the forms show it, with "%" ("89.7%").
std::string FormatLevelPercent(uint16_t level, double percent);

}  // namespace views
