#pragma once
// The messages between the program and the DALI interface, the state of the one exchange in
// progress, and the interface signal codes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

// Type bytes of InterfaceMessage, both directions.
enum class InterfaceMessageType : std::uint8_t {
    Frame8 = 0x4D,   // {2, 0x4D | priority, D}; priority bit 1 only (0x4D or 0x4F)
    Frame16 = 0x50,  // {3, type, A, D}
    Query16 = 0x54,
    Frame17 = 0x58,
    Query17 = 0x5C,
    Acknowledge = 0x64,    // {1, 0x64} or {3, 0x64, sub-code, value}
    BackwardFrame = 0x66,  // {2, 0x66, D}: an 8-bit backward frame seen on the line
    NoReply = 0x6B,
    MultipleReplies = 0x6C,
    SingleReply = 0x6D,  // {2, 0x6D, value}
    TransmitFailed = 0x70,
    IllegalFrame = 0x71,
    UnknownCommand = 0x73,
    AlreadySending = 0x74,
    LineHeldLow = 0x75,
    Version = 0x82,  // to the interface {2, 0x82, 4 | 3}; from it {3, 0x82, major, minor}
    InterfaceRequest = 0x87,
    SerialNumber = 0x88,  // {13, 0x88, twelve ASCII digits}
    KeepAlive = 0x8A,
    EndOfSequence = 0x8C,  // {1, 0x8C}
};

// Bits of a DALI frame message's type byte.
inline constexpr std::uint8_t kFrameTypeBase = 0x50;
inline constexpr std::uint8_t kFrameQueryBit = 0x04;  // a backward frame is expected
inline constexpr std::uint8_t kFrame17BitBit = 0x08;  // the maker's 17-bit frame
inline constexpr std::uint8_t kFrameTwiceBit = 0x80;  // the interface sends the frame twice
inline constexpr std::uint8_t kFramePriorityMask = 0x03;

// Data byte of a version message from the program.
inline constexpr std::uint8_t kVersionRequest = 4;
inline constexpr std::uint8_t kInterfaceRequestReply = 3;

inline constexpr std::uint8_t ToByte(InterfaceMessageType t) { return static_cast<std::uint8_t>(t); }

// {n, type, data...}: n bytes follow the length byte, 1..31.
struct InterfaceMessage {
    static constexpr std::size_t kMaxSize = 32;
    static constexpr std::uint8_t kMaxLength = kMaxSize - 1;

    std::array<std::uint8_t, kMaxSize> bytes{};

    InterfaceMessage() = default;
    // The type and data bytes; the length byte is counted. More than 31 bytes are cut.
    InterfaceMessage(std::initializer_list<std::uint8_t> typeAndData) { Assign(typeAndData); }
    explicit InterfaceMessage(std::span<const std::uint8_t> typeAndData) { Assign(typeAndData); }

    [[nodiscard]] std::uint8_t Length() const { return bytes[0]; }
    [[nodiscard]] std::uint8_t Type() const { return bytes[1]; }
    [[nodiscard]] std::size_t Size() const { return std::size_t{bytes[0]} + 1; }
    [[nodiscard]] std::span<const std::uint8_t> Wire() const { return {bytes.data(), Size()}; }

private:
    template <class Range>
    void Assign(const Range& r) {
        std::size_t n = 0;
        for (auto b : r) {
            if (n == kMaxLength) break;
            bytes[1 + n++] = b;
        }
        bytes[0] = static_cast<std::uint8_t>(n);
    }
};

// The state of the one exchange in progress.
enum class CommWaitState : int {
    Idle = 0,
    FrameSent = 1,       // waiting for the acknowledgement of a frame
    QuerySent = 2,       // waiting for the answer of a query
    ControlSent = 3,     // waiting for the reply to a version, serial-number or end-of-sequence message
    NoAcknowledge = 4,   // nothing arrived within the acknowledgement time
    Interrupted = 5,     // another frame was seen on the line meanwhile, or the wait failed
    TransmitFailed = 6,  // the interface could not transmit
};

// Interface signal codes: the type bytes of the interface's messages (100..138) and the
// driver's failure codes (256..258).
enum InterfaceSignal : int {
    kSignalNone = 0,
    kSignalAcknowledgement = 100,
    kSignalNoReply = 107,
    kSignalMultiReply = 108,
    kSignalSingleReply = 109,
    kSignalTransmitFailed = 112,
    kSignalIllegalFrame = 113,
    kSignalUnknownCommand = 115,
    kSignalAlreadySending = 116,
    kSignalLineHeldLow = 117,
    kSignalNotResponding = 138,
    kSignalNoAcknowledgement = 256,
    kSignalTransactionInterrupted = 257,
    kSignalMessageHeldPending = 258,
};
