/*
 * Turns one line of words into calls on a simulated line. A setting is split at white space, and
 * its first word together with the number of words picks a branch. The branch checks its arguments
 * before it touches the line, so a rejected setting changes nothing; an empty string means success
 * and other text is the message to show. Settings that name a gear by position are checked against
 * the line's size at that moment, so gear must be described before the settings that refer to
 * them. The file loader sends its lines down the same path and stops at the first error, with the
 * earlier lines already applied.
 */
#include "engines/testing/line_description.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "engines/load_device_eng.h"
#include "engines/testing/ballast_line.h"

namespace {

constexpr long kLastShortAddress = 63;
constexpr long kAddressMask = 0xFFFFFF;
constexpr int kLastEngineType = 7;  // standard gear types with an engine of their own
constexpr long kLongestLate = 60000;

// Takes the whole text as one integer in low..high, both ends included. Base 0 lets strtol choose
// the notation, so "0x1F" is 31 and "010" is octal 8.
std::optional<long> Number(const std::string& text, long low, long high) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 0);
    // Text without digits leaves end at its start and "12x" leaves it at the x, so one test
    // catches both. errno was cleared above because strtol sets it on overflow but does not reset
    // it on success.
    if (*end != '\0' || errno != 0 || v < low || v > high) return std::nullopt;
    return v;
}

std::optional<double> Rate(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The range test is negated so that "nan", which strtod accepts, fails too: comparisons with
    // it are false.
    if (*end != '\0' || !(v >= 0.0 && v <= 1.0)) return std::nullopt;
    return v;
}

// "6,8" or "none".
std::optional<std::vector<uint8_t>> Types(const std::string& text) {
    std::vector<uint8_t> types;
    if (text == "none") return types;
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) {
        const auto v = Number(item, 0, 253);
        if (!v) return std::nullopt;
        types.push_back(static_cast<uint8_t>(*v));
    }
    // An empty list is a valid result only for the word none; text that yields no item is an
    // error.
    if (types.empty()) return std::nullopt;
    return types;
}

}  // namespace

std::string ApplyLineSetting(BallastLine& line, std::string_view setting) {
    std::stringstream in{std::string(setting)};
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    // Blank lines and lines with only a comment end up here and count as applied.
    if (words.empty()) return {};
    const std::string& key = words[0];
    const auto arg = [&](std::size_t i) { return i < words.size() ? words[i] : std::string(); };

    // The word count is part of the match, so a known key with too few or too many words falls
    // through to the unknown setting message.
    if (key == "gear" && (words.size() == 3 || words.size() == 4)) {
        // "-" keeps the no-address value; another word replaces it with the parsed address, or
        // with nullopt, which the check below reports.
        std::optional<long> shortAddress = BallastLine::kNoShortAddress;
        if (arg(1) != "-") shortAddress = Number(arg(1), 0, kLastShortAddress);
        const auto random = Number(arg(2), 0, kAddressMask);
        if (!shortAddress || !random) return "gear: SHORT (0..63 or -) and RANDOM (0..0xFFFFFF) wanted";
        std::optional<std::vector<uint8_t>> types;
        int engineType = BallastLine::kLedType;
        if (words.size() == 4) {
            types = Types(arg(3));
            if (!types) return "gear: TYPES such as 6,8 or none wanted";
            // The engine the program makes of it: the first type it knows, else the first
            // type, else generic gear.
            engineType = types->empty() ? 0 : types->front();
            // For 8,6 the loop passes over 8, which is above 7, and settles on 6. For 8 alone
            // nothing matches and the engine type stays 8.
            for (uint8_t type : *types) {
                if (type <= kLastEngineType) {
                    engineType = type;
                    break;
                }
            }
        }
        const std::size_t index =
            line.Add(static_cast<uint32_t>(*random), static_cast<uint8_t>(*shortAddress), engineType);
        line.WithGear(index,
                      [index](CpLoadDeviceEng& gear) { ConfigureGear(gear, static_cast<int>(index)); });
        if (types) line.SetDeviceTypes(index, *types);
        return {};
    }
    if (key == "unaddressed" && words.size() == 2) {
        const auto n = Number(arg(1), 0, 64);
        if (!n) return "unaddressed: N (0..64) wanted";
        // The size before the call is the index of the first new gear: with 3 gear on the line and
        // N 2, the loop configures 3 and 4 and leaves the earlier ones alone.
        const std::size_t first = line.Size();
        line.AddUnaddressed(static_cast<std::size_t>(*n));
        for (std::size_t g = first; g < line.Size(); ++g)
            line.WithGear(g, [g](CpLoadDeviceEng& gear) { ConfigureGear(gear, static_cast<int>(g)); });
        return {};
    }
    if (key == "lose" && words.size() == 4) {
        const auto shortAddress = Number(arg(1), 0, kLastShortAddress);
        const auto command = Number(arg(2), 0, 255);
        const auto nth = Number(arg(3), 1, 1000000);
        if (!shortAddress || !command || !nth)
            return "lose: SHORT (0..63), COMMAND (0..255) and N (1..) wanted";
        line.LoseAnswer(static_cast<uint8_t>(*shortAddress), static_cast<uint8_t>(*command),
                        static_cast<int>(*nth));
        return {};
    }
    const bool lossKey = key == "loss-rate" || key == "forward-loss" || key == "foreign";
    if (lossKey && (words.size() == 2 || words.size() == 3)) {
        const auto rate = Rate(arg(1));
        // Without a SEED word the seed is the fixed value 1, so it does not vary from run to run.
        const auto seed = words.size() == 3 ? Number(arg(2), 0, 0xFFFFFFFFL) : std::optional<long>(1);
        if (!rate || !seed) return key + ": RATE (0..1) and SEED wanted";
        if (key == "loss-rate") {
            line.SetLossRate(*rate, static_cast<uint32_t>(*seed));
        } else if (key == "forward-loss") {
            line.SetForwardLossRate(*rate, static_cast<uint32_t>(*seed));
        } else {
            line.SetForeignRate(*rate, static_cast<uint32_t>(*seed));
        }
        return {};
    }
    if (key == "late" && (words.size() == 3 || words.size() == 4)) {
        const auto command = Number(arg(1), 0, 0xFFFF);
        const auto ms = Number(arg(2), 1, kLongestLate);
        const auto n = words.size() == 4 ? Number(arg(3), 1, 1000000) : std::optional<long>(1);
        if (!command || !ms || !n)
            return "late: COMMAND (a query's command byte 0..255, or a frame 0x100..0xFFFF), MS (1..60000) "
                   "and N (1..) wanted";
        line.SetLateAnswer(static_cast<uint32_t>(*command), static_cast<int>(*ms), static_cast<int>(*n));
        return {};
    }
    if (key == "randomise-at" && words.size() == 2) {
        const auto frames = Number(arg(1), 0, 0x7FFFFFFFL);
        if (!frames) return "randomise-at: FRAMES wanted";
        line.RandomiseAtFrame(*frames);
        return {};
    }
    if (key == "leave" && words.size() == 3) {
        // On an empty line the range is 1..0, which no number meets, so the setting is refused.
        const auto gear = Number(arg(1), 1, static_cast<long>(line.Size()));
        const auto frames = Number(arg(2), 0, 0x7FFFFFFFL);
        if (!gear || !frames) return "leave: GEAR (1.., a gear given before) and FRAMES wanted";
        line.LeaveAtFrame(static_cast<std::size_t>(*gear - 1), *frames);
        return {};
    }
    if (key == "garble" && (words.size() == 3 || words.size() == 4)) {
        const bool all = arg(1) == "all";
        // For "all" the 1 only passes the check and starts the loop at index 0. An empty line is
        // therefore accepted here, and the loop does nothing.
        const auto gear = all ? std::optional<long>(1) : Number(arg(1), 1, static_cast<long>(line.Size()));
        const auto rate = Rate(arg(2));
        const auto seed = words.size() == 4 ? Number(arg(3), 0, 0xFFFFFFFFL) : std::optional<long>(1);
        if (!gear || !rate || !seed)
            return "garble: GEAR (1.., a gear given before, or all), RATE (0..1) and SEED wanted";
        const auto first = static_cast<std::size_t>(*gear - 1);
        // The end is fixed now, so gear added by later settings are not touched. GEAR 3 covers
        // index 2 alone.
        const std::size_t end = all ? line.Size() : first + 1;
        for (std::size_t g = first; g < end; ++g) line.SetGarbleRate(g, *rate, static_cast<uint32_t>(*seed));
        return {};
    }
    if (key == "equal-answers" && words.size() == 2 && (arg(1) == "one" || arg(1) == "collision")) {
        line.SetEqualAnswersMerge(arg(1) == "one");
        return {};
    }
    return "unknown setting: " + std::string(setting);
}

std::string LoadLineFile(BallastLine& line, const std::string& path) {
    std::ifstream file(path);
    if (!file) return path + ": cannot be read";
    std::string text;
    // Blank and comment lines are counted too, so the number in a message is the line's place in
    // the file.
    for (int number = 1; std::getline(file, text); ++number) {
        const std::size_t comment = text.find('#');
        if (comment != std::string::npos) text.erase(comment);
        const std::string error = ApplyLineSetting(line, text);
        if (!error.empty()) return path + ":" + std::to_string(number) + ": " + error;
    }
    return {};
}
