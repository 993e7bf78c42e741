#pragma once

// A simulated line described in words, as the emulator's options and line
// files give it. One setting per option or line ("#" starts a comment):
//
//   gear SHORT RANDOM [TYPES]  a gear at short address SHORT (0..63, "-" for
//                              none) with 24-bit random address RANDOM; TYPES,
//                              such as 6,8, makes it edition-2 gear of those
//                              device types ("none" for none: it answers 254)
//   unaddressed N              N gear without short address, random addresses drawn
//   lose SHORT COMMAND N       the Nth answer to query COMMAND at SHORT is lost
//   loss-rate RATE [SEED]      every answer lost with probability RATE (0..1)
//   forward-loss RATE [SEED]   every gear misses each forward frame with probability RATE
//   foreign RATE [SEED]        another master's query (QUERY STATUS or ACTUAL LEVEL of a
//                              short address) before each frame of the program with
//                              probability RATE
//   late COMMAND MS [N]        the interface's reply to the first N (default 1) queries of
//                              COMMAND comes MS milliseconds late; COMMAND is a query's command
//                              byte (0..255, such as 144) or a whole frame A * 256 + D (such as
//                              0xA900, COMPARE)
//   randomise-at FRAMES        another tool's RANDOMISE once the line has seen FRAMES frames
//   leave GEAR FRAMES          the GEARth gear given so far (from 1) leaves the line once it
//                              has seen FRAMES frames: it hears and answers nothing after
//   garble GEAR|all RATE [SEED]  the GEARth gear given so far (from 1), or every gear given so
//                              far, garbles each of its answers with probability RATE: the
//                              interface hears a frame it cannot decode, as a collision
//   equal-answers one|collision  several gear answering the same byte
//
// Every gear gets levels, fade time, groups and scenes of its own.

#include <string>
#include <string_view>

class BallastLine;

// Applies one setting (its words); an empty string when done, else what is wrong.
std::string ApplyLineSetting(BallastLine& line, std::string_view setting);
// Applies every line of a file; an empty string when done, else the file's
// name, the line number and what is wrong.
std::string LoadLineFile(BallastLine& line, const std::string& path);
