/*
 * Turns the dialog's control values and typed bytes into a bus frame with its warnings, and checks
 * serial numbers against the interface's reply. The functions keep no state; the dialog reads its
 * widgets into plain structs and acts on what comes back.
 */
#include "shell/dialogs/send_command_compose.h"

#include <algorithm>

namespace shell {
namespace {

constexpr std::uint8_t kSelectorBit = 0x01;
constexpr std::uint8_t kReplyLength = 13;
constexpr std::uint8_t kReplyType = 0x88;
constexpr std::size_t kReplyDigits = 12;
constexpr std::size_t kEditDigits = 11;

bool AllDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::uint64_t DecimalOf(std::string_view digits) {
    std::uint64_t n = 0;
    // Has no overflow check; callers pass at most 12 digits, which fit easily in 64 bits.
    for (char c : digits) n = n * 10 + static_cast<std::uint64_t>(c - '0');
    return n;
}

}  // namespace

SendCommandComposition ComposeFrame(const SendCommandControls& c, const SendCommandBoxes& boxes) {
    SendCommandComposition out;
    std::optional<std::uint8_t> address;
    std::optional<std::uint8_t> data;
    // The selector bit marks a command; a direct level and a special command carry their own.
    bool forceSelector = true;
    if (!c.commandSet) {
        // The address control is not consulted in this case, so a frame then needs both boxes
        // filled.
        out.warnings.push_back(SendCommandWarning::CommandNotSet);
    } else if (c.special) {
        address = c.command;
        data = c.specialCommand;
        forceSelector = false;
    } else {
        data = c.directLevel ? c.level : c.command;
        forceSelector = !c.directLevel;
        if (c.addressSet)
            address = c.address;
        else
            out.warnings.push_back(SendCommandWarning::AddressNotSet);
    }
    // A typed byte replaces the control's byte, but warnings already added remain.
    if (boxes.destination) address = boxes.destination;
    if (boxes.command) data = boxes.command;
    // Both bytes typed: sent exactly as typed.
    if (boxes.destination && boxes.command) forceSelector = false;
    if (!address || !data) return out;
    // For example, address 0x06 with command 0x05 becomes 0x07 and the frame 0x0705; with a direct
    // level of 0x05 it stays 0x0605.
    const std::uint8_t a = forceSelector ? static_cast<std::uint8_t>(*address | kSelectorBit) : *address;
    out.frame =
        ComposedFrame{c.commandSet && c.is17Bit ? 17 : 16, static_cast<std::uint16_t>(a << 8 | *data)};
    return out;
}

std::optional<std::uint8_t> EmergencyIdentifyAddress(const SendCommandControls& c,
                                                     const SendCommandBoxes& boxes) {
    if (boxes.destination) return boxes.destination;
    if (c.addressSet) return c.address;
    return std::nullopt;
}

std::optional<std::uint64_t> SerialNumberOfText(std::string_view text) {
    if (text.empty() || text.size() > kEditDigits || !AllDigits(text)) return std::nullopt;
    return DecimalOf(text);
}

bool SerialReplyConfirms(std::span<const std::uint8_t> message, std::string_view editText) {
    // The size is tested first, so the reads of the two leading bytes stay in range.
    if (message.size() != 2 + kReplyDigits || message[0] != kReplyLength || message[1] != kReplyType)
        return false;
    const std::string_view digits(reinterpret_cast<const char*>(message.data()) + 2, kReplyDigits);
    if (!AllDigits(digits)) return false;
    const std::optional<std::uint64_t> wanted = SerialNumberOfText(editText);
    // Compared as numbers, so padding does not matter: "12345" in the edit matches "000000012345"
    // in the reply.
    return wanted && *wanted != 0 && DecimalOf(digits) == *wanted;
}

}  // namespace shell
