#include "network/search_loss_rules.h"

#include <algorithm>

namespace {

using Kind = SearchMove::Kind;

constexpr int32_t kTop = SearchPosition::kTopAddress;

SearchMove Ask(Kind kind, int32_t address, int32_t step, bool resendAll = false) {
    return SearchMove{kind, SearchPosition{address, step}, resendAll, 0};
}

}  // namespace

SearchMove SearchLossRules::BeginDevice() {
    silence_.address = -1;
    device_ = Device{};
    return Ask(Kind::kCompare, kTop, SearchPosition::kFirstStep);
}

SearchMove SearchLossRules::Next(SearchAnswer answer, SearchPosition at) {
    if (answer.to == SearchAnswer::To::kQueryShortAddress) return AfterQuery(answer.code, at);
    // A collision is a yes too: some device is at or below the search address.
    const bool yes = answer.Heard();
    switch (device_.asking) {
    case Asking::kRecheck: return AfterRecheck(yes);
    case Asking::kLastNo:
    case Asking::kLastYes: return AfterProbe(yes, at);
    case Asking::kOnward: break;
    }
    return AfterCompare(yes, at);
}

SearchMove SearchLossRules::AfterCompare(bool yes, SearchPosition at) {
    const int32_t half = at.step >> 1;
    if (at.address == kTop) {
        if (!yes) return AfterTopNo(at);
        if (device_.topCompares > 0) {
            line_.lossSeen = device_.loss = true;
            ++line_.yesLosses;
        }
    }
    if (!yes) return AfterNo(at, half);
    ++device_.yesRun;
    if (NoProbeDue(half)) {
        // The last no asked again before the search goes on down from here.
        device_.asking = Asking::kLastNo;
        device_.probedFrom = at.address;
        return Ask(Kind::kCompare, device_.noes.back().address, half);
    }
    return AfterYes(at.address, half);
}

SearchMove SearchLossRules::AfterTopNo(SearchPosition at) {
    // "Nobody left" ends the search: a lost yes would leave devices unfound,
    // and so would a gear that missed a search-address frame.
    const int tries = line_.yesLosses > 1 ? kTopCompareTriesLossy : kTopCompareTries;
    if (++device_.topCompares < tries) return Ask(Kind::kCompare, kTop, at.step, true);
    return Ask(Kind::kNobodyLeft, kTop, at.step);
}

SearchMove SearchLossRules::AfterNo(SearchPosition at, int32_t half) {
    // A no the search may have to ask again: a lost yes looks the same.
    device_.noes.push_back({at.address, at.step});
    device_.yesRun = 0;
    ++device_.noRun;
    if (half != 0 && YesProbeDue(half)) {
        // The gear that answered may still hold a byte it missed.
        device_.asking = Asking::kLastYes;
        device_.probedFrom = at.address;
        return Ask(Kind::kCompare, device_.lastYes.address, half, true);
    }
    if (half != 0) return Ask(Kind::kCompare, at.address + half, half);
    // The lowest random address is one above.
    return Query(at.address + 1);
}

SearchMove SearchLossRules::AfterYes(int32_t address, int32_t step) {
    if (step != 0 && device_.lastYes.address != address) device_.lastYes = {address, step, false};
    device_.noRun = 0;
    if (step == 0) return Query(address);
    return Ask(Kind::kCompare, address - step, step);
}

SearchMove SearchLossRules::Query(int32_t address) const {
    // A gear that missed a search-address byte holds another search address
    // than the one sent and answers COMPARE for it: every byte is sent
    // again, so that only a gear whose random address this is answers.
    return Ask(Kind::kQuery, address, 0, true);
}

SearchMove SearchLossRules::LostYes() {
    // The lowest random address is at or below the no, and above the one
    // before; the binary search goes on from that no as after a yes there.
    ++line_.yesLosses;
    device_.yesRun = 0;
    const No no = device_.noes.back();
    device_.noes.pop_back();
    return AfterYes(no.address, no.step >> 1);
}

SearchMove SearchLossRules::AfterRecheck(bool yes) {
    device_.asking = Asking::kOnward;
    if (yes) return LostYes();
    // The no stands: the gear at the address found did not answer. Back
    // there, and asked once more.
    device_.requeried = true;
    return Ask(Kind::kQuery, device_.noes.back().address + 1, 0);
}

SearchMove SearchLossRules::AfterProbe(bool yes, SearchPosition at) {
    const Asking probe = device_.asking;
    device_.asking = Asking::kOnward;
    if (probe == Asking::kLastNo && yes) {
        line_.lossSeen = device_.loss = true;
        return LostYes();
    }
    if (probe == Asking::kLastNo) {
        // The no stands: on down from where the search stood.
        device_.noes.back().probed = true;
        return AfterYes(device_.probedFrom, at.step);
    }
    if (yes) {
        // The yes stands: on up from where the search stood.
        device_.lastYes.probed = true;
        return Ask(Kind::kCompare, device_.probedFrom + at.step, at.step);
    }
    // Nobody is at or below the yes: the search goes on from there as after a no.
    line_.lossSeen = device_.loss = line_.phantomSeen = true;
    const Yes phantom = device_.lastYes;
    device_.noes.push_back({phantom.address, phantom.step << 1});
    device_.lastYes = Yes{};
    device_.noRun = 1;
    return Ask(Kind::kCompare, phantom.address + phantom.step, phantom.step);
}

SearchMove SearchLossRules::AfterQuery(uint16_t code, SearchPosition at) {
    if (device_.collided.collisions > 0 || code == kAnswerMultipleReply) return AfterCollision(code, at);
    if (code != kAnswerNoReply) return Record(code, at);
    return AfterSilentQuery(at);
}

SearchMove SearchLossRules::AfterCollision(uint16_t code, SearchPosition at) {
    Collisions& c = device_.collided;
    if (c.collisions > 0) ++c.asks;
    if (code == kAnswerMultipleReply) {
        ++c.collisions;
    } else if (code != kAnswerNoReply) {
        auto it =
            std::find_if(c.bytes.begin(), c.bytes.end(), [&](const auto& b) { return b.first == code; });
        if (it == c.bytes.end()) it = c.bytes.insert(c.bytes.end(), {code, 0});
        ++it->second;
    }
    // The byte answered most often.
    const auto best = std::max_element(c.bytes.begin(), c.bytes.end(),
                                       [](const auto& x, const auto& y) { return x.second < y.second; });
    const int most = best == c.bytes.end() ? 0 : best->second;
    // Whichever reached its count first; with neither, the more frequent.
    const bool last = c.asks >= kMaxCollisionQueries;
    if (most >= kSameAnswersForOne || (last && most > c.collisions)) {
        ++line_.garbled;
        return Record(best->first, at);
    }
    if (c.collisions >= kCollisionsForTwins || last) {
        ++line_.twins;
        return Record(kAnswerMultipleReply, at);
    }
    return Ask(Kind::kQuery, at.address, 0);
}

SearchMove SearchLossRules::Record(uint16_t shortAddress, SearchPosition at) {
    silence_.restarts = 0;
    silence_.tries = 0;
    device_.collided = Collisions{};
    return SearchMove{Kind::kRecord, at, false, shortAddress};
}

SearchMove SearchLossRules::AfterSilentQuery(SearchPosition at) {
    // Nobody at the address found: its answer was lost, or a lost yes to a
    // COMPARE (or a missed search-address frame) led the search astray.
    line_.lossSeen = device_.loss = true;
    if (device_.requeried) return AfterSilentGear(at);
    if (!device_.noes.empty() && device_.noes.back().address + 1 == at.address) {
        // The last no is asked again: a yes there was lost, and the search
        // resumes below it.
        device_.asking = Asking::kRecheck;
        return Ask(Kind::kCompare, device_.noes.back().address, 0);
    }
    // The answer itself was lost: asked once more.
    device_.requeried = true;
    return Ask(Kind::kQuery, at.address, 0);
}

SearchMove SearchLossRules::AfterSilentGear(SearchPosition at) {
    // The same address found again and again is a gear that does not
    // answer; an address that changes is a line that loses answers, and
    // the device's search goes on.
    if (at.address != silence_.address) {
        silence_.address = at.address;
        silence_.tries = 0;
    }
    line_.phantomSeen = true;
    if (silence_.tries >= kMaxQueryRepeats || silence_.restarts >= kMaxDeviceRestarts)
        return Ask(Kind::kFail, at.address, 0);
    ++silence_.tries;
    ++silence_.restarts;
    return RepeatDevice();
}

SearchMove SearchLossRules::RepeatDevice() {
    device_ = Device{};
    device_.loss = true;
    // A gear may have missed a search-address frame: it gets all three again.
    return Ask(Kind::kCompare, kTop, SearchPosition::kFirstStep, true);
}

bool SearchLossRules::NoProbeDue(int32_t half) const {
    return line_.yesLosses > 0 && device_.yesRun >= kYesesBeforeProbe && half >= kSmallestProbedStep &&
           !device_.noes.empty() && !device_.noes.back().probed;
}

bool SearchLossRules::YesProbeDue(int32_t half) const {
    // The yes at the top address is never in doubt: every gear is at or below it.
    const Yes& yes = device_.lastYes;
    return line_.phantomSeen && device_.noRun >= kNoesBeforeProbe && half >= kSmallestProbedStep &&
           yes.address >= 0 && yes.address != kTop && !yes.probed;
}
