#pragma once
// An emulated DALI interface on a pseudo-terminal: it speaks the serial side of the interface
// protocol (19200 8N1; length-prefixed messages, a bare three-byte form for observed frames)
// and answers as an interface does:
//   {2, 0x82, 4}                 -> {3, 0x82, major, minor}
//   frame {2|3, 0x4D/0x50/0x58.., ...} -> {1, 0x64} (or {1, 0x70} when transmitting fails)
//   query {3..5, 0x54/0x5C.., A, D[, prediction]} -> {2, 0x6D, v}, {1, 0x6B} or {1, 0x6C}
//                                   (or {3, 0x64, 0x6D|0x6B|0x6C, v} when so set)
//   {1, 0x8C}                    -> {1, 0x8C}
//   {13, 0x88, digits}           -> the same message
//   {2, 0x82, 3}                 -> nothing (the program's answer to 0x87)
//   anything else                -> {1, 0x73}
// Another master may take the line before a frame of the program's (SetForeignMaster): the
// interface reports that master's frame {3, 0x50|0x54|0x58|0x5C, A, D} (and {2, 0x66, D}, the
// answer to its query) instead of replying, and the program's frame does not go out.
// The line decides what devices answer; a test can also inject frames observed on the line,
// keep-alives and the interface's 0x87 request, or make the interface fall silent. Keep-alives
// can come on a timer or at chosen moments of an exchange (SetKeepAliveMoments): the moment a
// message arrives, ahead of its reply, or just after the reply.
//
//   dali_emulator::EmulatedInterface emu;
//   emu.Start();
//   platform::SerialPortNames::Instance().Map("COM9", emu.SlavePath());
//   emu.SetLine([](const LineFrame& f) { return LineAnswer::Byte(0x12); });
//   CpDaliDriver driver;  driver.Open("COM9");

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <termios.h>
#include <thread>
#include <vector>

namespace dali_emulator {

// What the devices on the line answer to a query, and how late the interface's reply to it
// leaves (on top of the reply delay): a late reply holds back every message after it, as a
// busy host or a USB hub does.
struct LineAnswer {
    enum class Kind { Byte, NoReply, Collision };
    Kind kind = Kind::NoReply;
    std::uint8_t value = 0;
    std::chrono::milliseconds late{0};

    static LineAnswer Byte(std::uint8_t v) { return {Kind::Byte, v, {}}; }
    static LineAnswer None() { return {}; }
    static LineAnswer Collision() { return {Kind::Collision, 0, {}}; }
    // A simulated line's answer code: below 256 a byte, 256 none, above it several.
    static LineAnswer FromCode(std::uint16_t code) {
        if (code < 256) return Byte(static_cast<std::uint8_t>(code));
        return code == 256 ? None() : Collision();
    }
    LineAnswer Late(std::chrono::milliseconds by) const {
        LineAnswer answer = *this;
        answer.late = by;
        return answer;
    }
};

// A forward frame that the program asked the interface to put on the line.
struct LineFrame {
    int bits = 16;            // 8, 16 or 17
    std::uint32_t frame = 0;  // A * 256 + D
    bool query = false;
    bool twice = false;
    int priority = 0;                        // 0..3
    std::optional<std::uint16_t> predicted;  // queries: 0..255, 256 none, 257 several
};

// Another master's frame on the line, and the backward frame its query got.
struct ForeignFrame {
    int bits = 16;
    std::uint32_t frame = 0;  // A * 256 + D
    bool query = false;
    std::optional<std::uint8_t> answer;
};

class EmulatedInterface {
public:
    using Message = std::vector<std::uint8_t>;
    // Asked on the emulator's thread before each of the program's frames goes on the line: a
    // frame given is another master's, which took the line first. The interface reports it
    // (and its backward frame) and drops the program's frame: the program's exchange is broken
    // off and it sends the frame again.
    using ForeignMaster = std::function<std::optional<ForeignFrame>(const LineFrame&)>;
    // Called on the emulator's thread for every frame put on the line (twice for a frame sent
    // twice); the answer counts for queries only.
    using Line = std::function<LineAnswer(const LineFrame&)>;
    // Called on the emulator's thread before the interface reacts to a message from the
    // program; return true when the hook has reacted itself (through the Send/Inject calls).
    using MessageHook = std::function<bool(const Message&)>;

    EmulatedInterface();
    ~EmulatedInterface();
    EmulatedInterface(const EmulatedInterface&) = delete;
    EmulatedInterface& operator=(const EmulatedInterface&) = delete;

    // Opens the pseudo-terminal and starts answering.
    bool Start();
    void Stop();
    // The terminal the program opens.
    [[nodiscard]] const std::string& SlavePath() const { return slavePath_; }
    // The terminal's current settings, as the program left them.
    bool SlaveSettings(termios& settings) const;

    void SetVersion(std::uint8_t major, std::uint8_t minor);
    void SetLine(Line line);
    // false: every message from the program goes unanswered.
    void SetAnswering(bool answering);
    void SetTransmitFailure(bool failing);
    // Answers queries with {3, 0x64, sub-code, value}.
    void SetAnswerInAcknowledge(bool inAcknowledge);
    // Each reply leaves this long after its message arrived.
    void SetReplyDelay(std::chrono::milliseconds delay);
    // {1, 0x8A} at this interval; 0 for none.
    void SetKeepAliveInterval(std::chrono::milliseconds interval);
    // The moments of an exchange at which the interface sends {1, 0x8A} of its own accord (a set
    // of KeepAliveMoment bits). "Before" keep-alives leave at once, ahead of the reply delay; an
    // "after" keep-alive follows the reply without a pause.
    enum KeepAliveMoment : unsigned {
        kBeforeFrameReply = 1u << 0,    // a frame, before its 0x64 (or 0x70)
        kBeforeQueryReply = 1u << 1,    // a query, before its answer
        kBeforeControlReply = 1u << 2,  // version, end of sequence, serial number
        kAfterReply = 1u << 3,          // after every reply
    };
    void SetKeepAliveMoments(unsigned moments);
    void SetMessageHook(MessageHook hook);
    void SetForeignMaster(ForeignMaster master);

    // A message {n, type, ...} or raw bytes to the program.
    void SendMessage(std::initializer_list<std::uint8_t> message);
    void SendBytes(std::span<const std::uint8_t> bytes);
    // A frame another bus master put on the line; bare: without the length byte.
    void InjectObservedFrame(int bits, std::uint32_t frame, bool query, bool bare = false);
    void InjectBackwardFrame(std::uint8_t d);
    void SendKeepAlive();
    void SendInterfaceRequest();

    // Every message received from the program, in order.
    [[nodiscard]] std::vector<Message> ReceivedMessages() const;
    [[nodiscard]] std::vector<LineFrame> LineFrames() const;
    // Waits until at least count messages have arrived.
    bool WaitForMessages(std::size_t count, std::chrono::milliseconds timeout) const;
    void ClearRecords();

private:
    void Run();
    void PutByte(std::uint8_t b);
    void HandleMessage(const Message& m);
    void HandleFrame(const Message& m);
    LineAnswer AskLine(const LineFrame& frame);
    // Whether another master took the line before this frame (reported, the frame dropped).
    bool TakeLineFirst(const LineFrame& frame);
    // Sends the reply after the reply delay (and `late` more), with the keep-alives of the
    // moments set; `before` is the moment bit that precedes this kind of reply.
    void Reply(std::initializer_list<std::uint8_t> message, unsigned before,
               std::chrono::milliseconds late = std::chrono::milliseconds(0));
    void Reply(std::span<const std::uint8_t> message, unsigned before,
               std::chrono::milliseconds late = std::chrono::milliseconds(0));

    int master_ = -1;
    int slave_ = -1;  // held, so the terminal outlives the program's closing it
    int wake_ = -1;
    std::string slavePath_;
    std::thread thread_;

    mutable std::mutex mutex_;  // settings and records
    mutable std::condition_variable received_;
    bool stop_ = false;
    std::uint8_t major_ = 2, minor_ = 0;
    Line line_;
    MessageHook hook_;
    ForeignMaster foreign_;
    bool answering_ = true;
    bool transmitFailure_ = false;
    bool inAcknowledge_ = false;
    std::chrono::milliseconds delay_{0};
    std::chrono::milliseconds keepAlive_{0};
    unsigned keepAliveMoments_ = 0;
    std::vector<Message> messages_;
    std::vector<LineFrame> frames_;

    std::mutex writeMutex_;

    // Framing of the program's bytes (emulator thread only).
    Message rx_;
    std::size_t expected_ = 0;
};

}  // namespace dali_emulator
