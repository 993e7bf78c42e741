#pragma once

// What the send-command dialog puts on the bus, from what its controls and
// custom boxes hold: pure, so the rules are tested without a window.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace shell {

// The values the command and address controls answer.
struct SendCommandControls {
    bool commandSet = false;
    bool directLevel = false;
    bool special = false;
    bool is17Bit = false;
    std::uint8_t command = 0;         // ordinary: the data byte; special: the address byte
    std::uint8_t level = 0;           // the direct level
    std::uint8_t specialCommand = 0;  // special: the data byte
    bool addressSet = false;
    std::uint8_t address = 0;  // the address byte, selector bit clear
};

// The custom boxes: a byte where the box holds text.
struct SendCommandBoxes {
    std::optional<std::uint8_t> destination;
    std::optional<std::uint8_t> command;
};

enum class SendCommandWarning { CommandNotSet, AddressNotSet };

inline constexpr const char* kCommandNotSetText = "The Command value has not been set!";
inline constexpr const char* kAddressNotSetText = "The Address has not been set!";
inline constexpr const char* kSendCommandCaptionSuffix = " Send Command";

struct ComposedFrame {
    int bits = 16;
    std::uint16_t frame = 0;
    bool operator==(const ComposedFrame&) const = default;
};

struct SendCommandComposition {
    std::vector<SendCommandWarning> warnings;  // shown in order before anything is queued
    std::optional<ComposedFrame> frame;        // none unless both bytes are known
};

[[nodiscard]] SendCommandComposition ComposeFrame(const SendCommandControls& controls,
                                                  const SendCommandBoxes& boxes);

// The address byte Emergency Identify uses; none when nothing names one.
[[nodiscard]] std::optional<std::uint8_t> EmergencyIdentifyAddress(const SendCommandControls& controls,
                                                                   const SendCommandBoxes& boxes);

// The serial-number edit's number: up to 11 digits, else none.
[[nodiscard]] std::optional<std::uint64_t> SerialNumberOfText(std::string_view text);

// Whether the interface's serial-number message {13, 0x88, 12 digits} confirms
// the edit's number (zero never does).
[[nodiscard]] bool SerialReplyConfirms(std::span<const std::uint8_t> message, std::string_view editText);

}  // namespace shell
