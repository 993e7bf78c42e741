#pragma once

// The texts people read for DALI frames, key actions, answers and interface
// signals: the history columns (destination, command, reply, hex), the key
// descriptions of device windows and forms, and the byte texts of the forms.
// Stateless; every function returns a fresh string.
//
// Answers are ints: 0..255 a backward frame, kAnswerNoReply (256) and
// kAnswerMultipleReply (257).

#include <array>
#include <cstdint>
#include <string>

#include "dali/dali_helpers.h"

// ---------------------------------------------------------------------------
// Byte and digit texts

// '0'-'9', 'A'-'F' for 0..15; a blank for any other value.
char HexDigitChar(int value);
// Two upper-case hex digits.
std::string ByteToHexText(uint8_t byte);
// The four bytes of a 32-bit value, most significant first.
std::array<uint8_t, 4> SplitToBytes(uint32_t value);
// Each byte as two upper-case hex digits and a blank: twelve characters, the
// last a blank. Callers that build a longer line append the result.
std::string BytesToHexText(const std::array<uint8_t, 4>& bytes);
// Eight '0'/'1' digits, most significant first; "String Calc Error" for a
// value outside 0..255.
std::string ByteToBitText(int value);
// Nine decimal digits with leading zeros (random address or serial number).
std::string FormatLongAddress(uint32_t value);

// ---------------------------------------------------------------------------
// Frame texts

// Destination of a frame ("Address 1 ", "Group 16 ", "Broadcast ", ...);
// every text ends with one blank.
std::string AddressByteText(uint8_t a);
// Name of a command, or of a direct level, of a frame with address byte A;
// `extended` for a 17-bit frame.
std::string DaliCommandText(uint8_t d, uint8_t a, bool extended);
// Name of a special command (address bytes 161..223).
std::string SpecialCommandText(uint8_t a, uint8_t d, bool extended);
// Name of one of the maker's pseudo commands; "Unrecognised Pseudo Command"
// for any combination without one.
std::string PseudoCommandText(uint8_t action, uint8_t command, uint8_t parameter);

// ---------------------------------------------------------------------------
// Answer texts

// "No Reply", "Multiple Reply", eight binary digits for the status and group
// queries, otherwise "%d (%02Xh)".
std::string AnswerText(uint8_t command, int answer);
// "Yes (255)" for 255, otherwise AnswerText.
std::string YesAnswerText(uint8_t command, int answer);
// The answer to query D in a frame of bitCount bits; empty when D is no query.
std::string QueryAnswerText(int bitCount, uint8_t command, int answer);
// The answer to COMPARE, VERIFY SHORT ADDRESS and QUERY SHORT ADDRESS; empty
// for every other special command (which has no answer to show).
std::string SpecialAnswerText(int bitCount, uint8_t a, int answer);

// "Interface Signal %d (%02Xh)", with ": " and the meaning for known codes
// (the interface's message types and the driver's failure codes).
std::string InterfaceSignalText(int code);
