// Going online and Refresh on a line commissioned before: gear at unique
// short addresses keep them whatever their random addresses hold, only gear
// sharing a short address move and every move is told, and a gear that
// leaves the line mid-procedure is named while the others are addressed and
// read. Judged by what the gear hold.

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engines/load_device_eng.h"
#include "engines/testing/ballast_line.h"
#include "engines/testing/line_judge.h"
#include "engines/testing/network_fixture.h"
#include "engines/testing/second_visit.h"
#include "dali/dali_helpers.h"
#include "network/dali_procedures.h"
#include "network/transaction_addressing.h"
#include "platform/testing/stress_rounds.h"

namespace commissioned_line_test {

constexpr uint8_t kConnect = 1;
constexpr uint8_t kNone = BallastLine::kNoShortAddress;
constexpr uint32_t kUnset = 0xFFFFFF;
constexpr uint32_t kFactory = 0xFFFFF0;

class CommissionedLineTest : public NetworkFixture<> {
protected:
    void SetUp() override { OpenOn(line); }

    std::size_t AddGear(uint8_t shortAddress, uint32_t randomAddress) {
        const std::size_t g = line.Add(randomAddress, shortAddress);
        line.WithGear(g, [g](CpLoadDeviceEng& gear) { ConfigureGear(gear, static_cast<int>(g) + 5); });
        return g;
    }
    LineVerdict GoOnline(Told& told) {
        const std::vector<uint8_t> before = line.ShortAddresses();
        told = GoOnlineTold(*net, kConnect, "SIM");
        return JudgeLine(line, *net, before, told);
    }
    LineVerdict Refresh(Told& told) {
        const std::vector<uint8_t> before = line.ShortAddresses();
        told = RefreshTold(*net);
        return JudgeLine(line, *net, before, told);
    }
    static void Expect(const LineVerdict& v, const std::string& step) {
        for (const std::string& n : v.notes) ADD_FAILURE() << step << ": " << n;
        EXPECT_EQ(v.wrong + v.silent + v.falseSuccess, 0) << step;
    }

    BallastLine line{31};
};

struct CommissionedCase {
    const char* name;
    std::vector<std::pair<uint8_t, uint32_t>> gear;  // short address, random address
};

void PrintTo(const CommissionedCase& c, std::ostream* out) { *out << c.name; }

class CommissionedLines : public CommissionedLineTest,
                          public ::testing::WithParamInterface<CommissionedCase> {};

// Gear addressed one at a time without RANDOMISE (still at the unset or the
// factory random address), and twins sharing one random address at short
// addresses of their own: going online keeps every short address, moves
// nothing, and gives every gear a random address of its own.
// Then another tool sets every random address back to 0xFFFFFF: Refresh
// keeps every gear where it is too.
TEST_P(CommissionedLines, KeepEveryUniqueShortAddress) {
    for (const auto& [shortAddress, random] : GetParam().gear) AddGear(shortAddress, random);
    AddGear(kNone, 0x345678);
    const std::vector<uint8_t> before = line.ShortAddresses();
    Told told;
    Expect(GoOnline(told), "online");
    ASSERT_EQ(told.result, GoOnlineResult::kDone) << "detail " << told.detail;
    EXPECT_TRUE(told.moves.empty());
    for (std::size_t g = 0; g + 1 < line.Size(); ++g) {
        EXPECT_EQ(line.ShortAddress(g), before[g]) << "gear " << g;
        EXPECT_NE(line.RandomAddress(g), kUnset) << "gear " << g;
        EXPECT_NE(line.RandomAddress(g), kFactory) << "gear " << g;
        for (std::size_t other = 0; other < g; ++other)
            EXPECT_NE(line.RandomAddress(g), line.RandomAddress(other)) << g << " and " << other;
    }
    EXPECT_EQ(CheckDiscovered(line, *net), "");

    const std::vector<uint8_t> online = line.ShortAddresses();
    for (std::size_t g = 0; g < line.Size(); ++g) line.SetRandomAddress(g, kUnset);
    Expect(Refresh(told), "refresh");
    EXPECT_EQ(line.ShortAddresses(), online);
    EXPECT_EQ(CheckDiscovered(line, *net), "");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommissionedLines,
    ::testing::Values(CommissionedCase{"UnsetAndFactory", {{40, kUnset}, {12, kFactory}}},
                      CommissionedCase{"OneUnset", {{9, kUnset}, {2, 0x111111}}},
                      CommissionedCase{"Twins", {{3, 0x424242}, {9, 0x424242}}},
                      CommissionedCase{"UnsetTwins", {{5, kUnset}, {6, kUnset}, {7, kFactory}}}),
    [](const ::testing::TestParamInfo<CommissionedCase>& info) { return std::string(info.param.name); });

// Every gear misses one copy of the search's first INITIALISE: the search
// meets nobody, and is sent again before going online gives it up.
class MissedInitialise : public CommissionedLineTest,
                         public ::testing::WithParamInterface<std::vector<uint8_t>> {};

TEST_P(MissedInitialise, IsSentAgain) {
    const std::vector<uint8_t>& addresses = GetParam();
    for (std::size_t i = 0; i < addresses.size(); ++i)
        AddGear(addresses[i], 0x200000u + static_cast<uint32_t>(i) * 0x10101u);
    line.MissCopy(0xA500, 1);
    Told told;
    Expect(GoOnline(told), "online");
    EXPECT_EQ(told.result, GoOnlineResult::kDone) << "detail " << told.detail;
    EXPECT_TRUE(told.moves.empty());
    EXPECT_EQ(CheckDiscovered(line, *net), "");
}

INSTANTIATE_TEST_SUITE_P(Lines, MissedInitialise,
                         ::testing::Values(std::vector<uint8_t>{7}, std::vector<uint8_t>{7, 9},
                                           std::vector<uint8_t>{kNone}, std::vector<uint8_t>{3, kNone}));

// Two gear share short address 12 and one of them is moved; a gear without
// an address refuses PROGRAM SHORT ADDRESS, so going online fails: the move
// made before is still told.
TEST_F(CommissionedLineTest, AMoveIsToldWhenGoingOnlineFails) {
    AddGear(12, 0x100000);
    AddGear(12, 0x200000);
    const std::size_t stubborn = AddGear(kNone, 0x300000);
    line.SetIgnoresProgram(stubborn, true);
    line.SetRandomiseDraws(false);
    Told told;
    const LineVerdict v = GoOnline(told);
    EXPECT_EQ(told.result, GoOnlineResult::kFailed);
    EXPECT_EQ(told.detail, MakeLongAddressCode(0x300000, GoOnlineResult::kNotProgrammed));
    EXPECT_EQ(told.moves, (std::vector<std::pair<int, int>>{{12, 0}}));
    EXPECT_EQ(v.silent, 0);
    EXPECT_EQ(v.wrong, 0);
}

// A gear without an address leaves the line after the search found it: it
// is named (not programmed, its long address), and every other gear is
// addressed and read.
TEST_F(CommissionedLineTest, AGearThatLeavesIsNamedAndTheOthersAreAddressed) {
    for (int i = 0; i < 6; ++i) AddGear(i < 2 ? static_cast<uint8_t>(i) : kNone, 0x120000u + i * 0x20001u);
    // A trial run on a copy of the line finds the frame of the first
    // PROGRAM SHORT ADDRESS: the leaving gear goes just before it.
    int64_t firstProgram = 0;
    uint32_t leavingLong = 0;  // drawn by the randomise before the search
    {
        BallastLine trial(31);
        for (int i = 0; i < 6; ++i)
            trial.Add(0x120000u + i * 0x20001u, i < 2 ? static_cast<uint8_t>(i) : kNone);
        OpenOn(trial);
        int detail = 0;
        ASSERT_EQ(net->GoOnline(kConnect, "SIM", GoOnlineMode::kAddressOnly, detail), GoOnlineResult::kDone);
        for (const BallastLine::Logged& f : trial.Log()) {
            if ((f.frame >> 8) == DaliSpecial::kProgramShortAddress) break;
            firstProgram += f.sentTwice ? 2 : 1;
        }
        leavingLong = trial.RandomAddress(trial.Size() - 1);
        OpenOn(line);
    }
    const std::size_t leaving = line.Size() - 1;
    line.LeaveAtFrame(leaving, firstProgram);
    Told told;
    const LineVerdict v = GoOnline(told);
    EXPECT_EQ(line.Size(), 5u) << "the gear left";
    EXPECT_EQ(told.result, GoOnlineResult::kFailed);
    EXPECT_EQ(told.detail, MakeLongAddressCode(leavingLong, GoOnlineResult::kNotProgrammed));
    EXPECT_EQ(v.wrong, 0);
    EXPECT_EQ(v.silent, 0);
    EXPECT_EQ(CheckDiscovered(line, *net), "");
}

// Every gear still initialised when a Refresh starts (it missed the TERMINATE
// of the procedure before): the Refresh's RANDOMISE of the unaddressed does
// not draw them anew, and it leaves none initialised.
TEST_F(CommissionedLineTest, GearLeftInitialisedKeepTheirRandomAddresses) {
    for (int i = 0; i < 4; ++i)
        AddGear(static_cast<uint8_t>(i * 7), 0x150000u + static_cast<uint32_t>(i) * 0x20304u);
    AddGear(kNone, 0x600000);
    Told told;
    Expect(GoOnline(told), "online");
    std::vector<uint32_t> random;
    for (std::size_t g = 0; g < line.Size(); ++g) random.push_back(line.RandomAddress(g));
    line.Send(16, uint32_t{DaliSpecial::kInitialise} << 8, true);
    Expect(Refresh(told), "refresh");
    for (std::size_t g = 0; g < line.Size(); ++g) {
        EXPECT_EQ(line.RandomAddress(g), random[g]) << "gear " << g;
        EXPECT_FALSE(line.Gear(g).GetModelState().initialised) << "gear " << g;
    }
    EXPECT_TRUE(told.entries.empty());
}

// A gear that leaves the line is named: switched off after going online, by
// the next Refresh; gone after going online gave it an address and before it
// was read, by going online.
TEST_F(CommissionedLineTest, AGearThatLeavesIsNamedByRefreshAndByGoingOnline) {
    for (int i = 0; i < 3; ++i)
        AddGear(static_cast<uint8_t>(i + 1), 0x120000u + static_cast<uint32_t>(i) * 0x20001u);
    Told told;
    Expect(GoOnline(told), "online");
    line.Remove(1);
    Expect(Refresh(told), "refresh");
    EXPECT_EQ(told.entries, std::vector<int32_t>{MakeLongAddressCode(2, RefreshCode::kDeviceGone)});
    EXPECT_TRUE(net->GetMainSet().GetAt(2)->IsMissing());
    EXPECT_TRUE(RefreshTold(*net).entries.empty()) << "named once";

    // A new gear leaves after its address was verified, before its reading.
    const std::size_t leaving = AddGear(kNone, 0x345678);
    int64_t reading = 0;
    {
        BallastLine trial(31);
        for (std::size_t g = 0; g < line.Size(); ++g) trial.Add(line.RandomAddress(g), line.ShortAddress(g));
        OpenOn(trial);
        ASSERT_EQ(GoOnlineTold(*net, kConnect, "SIM").result, GoOnlineResult::kDone);
        const uint8_t given = trial.ShortAddress(trial.Size() - 1);
        bool programmed = false;
        for (const BallastLine::Logged& f : trial.Log()) {
            programmed = programmed || (f.frame >> 8) == DaliSpecial::kProgramShortAddress;
            if (programmed && (f.frame >> 8) == CTransaction::CommandAddress(given)) break;
            reading += f.sentTwice ? 2 : 1;
        }
        OpenOn(line);
    }
    line.ResetFrameCount();
    line.LeaveAtFrame(leaving, reading);
    const std::vector<uint8_t> before = line.ShortAddresses();
    told = GoOnlineTold(*net, kConnect, "SIM");
    EXPECT_EQ(line.Size(), 2u) << "the gear left";
    EXPECT_EQ(told.result, GoOnlineResult::kDone) << "detail " << told.detail;
    EXPECT_EQ(net->GetOnlineGone(), std::vector<int>{0});
    EXPECT_EQ(JudgeLine(line, *net, before, told).wrong, 0);
}

// Twins at one short address whose equal answers the interface hears as one
// pass for one gear; the settings they hold apart collide, and Refresh says
// that two devices may share the address.
TEST_F(CommissionedLineTest, TwinsHeardAsOneAreNamedAsPerhapsSharingTheirAddress) {
    AddGear(4, 0x4A4A4A);
    AddGear(4, 0x4A4A4A);
    AddGear(8, 0x888888);
    line.SetEqualAnswersMerge(true);
    Told told;
    GoOnline(told);
    told = RefreshTold(*net);
    EXPECT_EQ(told.entries, std::vector<int32_t>{MakeLongAddressCode(4, RefreshCode::kNotReadShared)});
}

// The site of 30 gear visited again on a line whose gear miss 1 % of the
// forward frames: 20 addressed (two pairs sharing an address, a DALI-2
// driver among them) and 10 new. Going online and five Refreshes change no
// commissioned gear's random address, never give an address another gear
// holds, and tell no long address changed that did not.
class RevisitedSite : public CommissionedLineTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(RevisitedSite, FiveRefreshesChangeNothingTheInstallerDid) {
    constexpr int kRefreshes = 5;
    for (int i = 0; i < 16; ++i)
        AddGear(static_cast<uint8_t>(i * 3), 0x100000u + static_cast<uint32_t>(i) * 0x0B0A09u);
    for (const uint8_t shared : {10, 31}) {
        AddGear(shared, 0x700000u + shared * 0x10101u);
        AddGear(shared, 0x780000u + shared * 0x10101u);
    }
    line.SetDeviceTypes(4, {6, 8});
    for (int i = 0; i < 10; ++i) AddGear(kNone, 0xA00000u + static_cast<uint32_t>(i) * 0x31337u);
    line.SetForwardLossRate(0.01, GetParam());
    SecondVisit visit(line);
    int falseChanges = 0, randomChanged = 0, shared = 0, toldChanges = 0;
    for (int step = 0; step <= kRefreshes; ++step) {
        visit.Before(*net);
        Told told;
        const LineVerdict v = step == 0 ? GoOnline(told) : Refresh(told);
        const std::string name = step == 0 ? "online" : "refresh " + std::to_string(step);
        Expect(v, name);
        for (const std::string& n : visit.Judge(*net, told)) {
            ADD_FAILURE() << name << ": " << n;
            falseChanges += n.find("told the long address") != std::string::npos ? 1 : 0;
            randomChanged += n.find("drew a new random") != std::string::npos ? 1 : 0;
            shared += n.find("gear held short address") != std::string::npos ? 1 : 0;
        }
        for (const int32_t e : told.entries)
            toldChanges += (static_cast<uint32_t>(e) & 0xFF) == RefreshCode::kLongAddressChanged ? 1 : 0;
        if (step == 0) {
            EXPECT_EQ(told.result, GoOnlineResult::kDone) << "detail " << told.detail;
        }
    }
    std::printf(
        "seed %u: %lld frames missed; false changes %d (changes told %d), random addresses changed %d, "
        "addresses held twice %d\n",
        GetParam(), static_cast<long long>(line.MissedCount()), falseChanges, toldChanges, randomChanged,
        shared);
    EXPECT_EQ(CheckDiscovered(line, *net), "");
}

// The three seeds for the figures; a sanitizer build, which looks for bad accesses and races
// rather than figures, the first.
INSTANTIATE_TEST_SUITE_P(Seeds, RevisitedSite,
                         ::testing::ValuesIn(platform::testing::kSanitizedBuild
                                                 ? std::vector<uint32_t>{11u}
                                                 : std::vector<uint32_t>{11u, 23u, 37u}));

// Twins (one random address) each sharing its short address with another
// gear, with and without new gear, on a clean line: going online separates
// them where they are, resolves each sharing as a named move, and ends with
// every gear at an address of its own.
struct TwinsCase {
    const char* name;
    uint32_t twin;
    int newGear;
};

void PrintTo(const TwinsCase& c, std::ostream* out) { *out << c.name; }

class TwinsAtSharedAddresses : public CommissionedLineTest,
                               public ::testing::WithParamInterface<TwinsCase> {};

TEST_P(TwinsAtSharedAddresses, AreSeparatedAndEveryMoveIsNamed) {
    AddGear(2, 0x222222);
    AddGear(2, GetParam().twin);
    AddGear(16, GetParam().twin);
    AddGear(16, 0x161616);
    AddGear(7, 0x777777);
    for (int i = 0; i < GetParam().newGear; ++i)
        AddGear(kNone, 0x300000u + static_cast<uint32_t>(i) * 0x10203u);
    Told told;
    const LineVerdict v = GoOnline(told);
    Expect(v, "online");
    EXPECT_EQ(told.result, GoOnlineResult::kDone) << "detail " << told.detail;
    EXPECT_EQ(told.moves.size(), 2u) << "one holder of each shared address moved";
    EXPECT_EQ(CheckDiscovered(line, *net), "");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TwinsAtSharedAddresses,
    ::testing::Values(TwinsCase{"Twins", 0x5A5A5A, 0}, TwinsCase{"TwinsAndNewGear", 0x5A5A5A, 6},
                      TwinsCase{"UnsetTwins", 0xFFFFFF, 0}, TwinsCase{"UnsetTwinsAndNewGear", 0xFFFFFF, 6}),
    [](const ::testing::TestParamInfo<TwinsCase>& info) { return std::string(info.param.name); });

}  // namespace commissioned_line_test
