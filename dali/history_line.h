#pragma once

// Turns one bus-history record into the texts of the history columns: the
// running number, the addressee, the decoded command, the decoded reply, the
// kind, the time and the frame in hexadecimal. Used by the history window for
// its rows and by the bus-history engine for its clipboard and file export.
// Pure text: no state, safe on any thread, never fails.

#include <cstdint>
#include <string>

// Record kinds of the bus history; only DALI frames are recorded today.
namespace HistoryKind {
inline constexpr int Command = 1;  // a DALI frame
inline constexpr int PrevComm = 2;
inline constexpr int ProcComm = 3;
inline constexpr int ProcServ = 4;
inline constexpr int ReqData = 5;
inline constexpr int ReqServ = 6;
inline constexpr int Driver = 7;  // an interface signal code in the answer field
}  // namespace HistoryKind

// The column texts of one line.
struct HistoryLineTexts {
    std::string number;
    std::string destination;
    std::string command;
    std::string reply;
    std::string kind;
    std::string time;
    std::string hex;
};

class CHistoryLineProcessing {
public:
    // Time texts are shown without their trailing blank.
    static constexpr std::size_t kShownTimeLength = 19;

    CHistoryLineProcessing() = default;
    // Formats at once (the window's form).
    CHistoryLineProcessing(int kind, int bits, int32_t number, uint32_t frame, int repeat, int answer,
                           bool sentByPC, const char* timeText, uint8_t flag, HistoryLineTexts& out);
    virtual ~CHistoryLineProcessing() = default;

    // All outputs are replaced. A repeat count above 0 appends "(x n)" (n =
    // repeat + 1) to the destination of a DALI frame. timeText may be null.
    void FormatLine(int kind, int bits, int32_t number, uint32_t frame, int repeat, int answer, bool sentByPC,
                    const char* timeText, uint8_t flag, HistoryLineTexts& out) const;

    // The DALI frame part of FormatLine: destination, command, reply (only
    // for frames the program sent) and the twelve-character hex text of the
    // frame word (empty for a reply seen on the line).
    void FormatFrame(int bits, uint32_t frame, int answer, bool sentByPC, std::string& destination,
                     std::string& command, std::string& reply, std::string& hex) const;

    // "Command", "PrevComm", ... "Driver" for kinds 1..7; empty otherwise.
    static std::string KindText(int kind);
};
