/*
 * Two structures describe the same channels: held_ marks which ones exist, and the first rowCount_
 * entries of order_ give their rows, with kEmpty behind them. Add and Remove change both together,
 * while MoveRow only permutes order_. Load decodes a stream for ApplyStreamOrder, and
 * ReconcileOrder then repairs the rows against held_. RebuildOrder derives the rows from held_
 * alone, so the channels must be added before an order is loaded.
 */
#include "views/windows/channel_order.h"

#include <algorithm>
#include <array>

#include "platform/com/hresult.h"
#include "platform/storage/storage.h"

namespace views {
namespace {

constexpr std::size_t kEntryBytes = 2;
constexpr int kByteBits = 8;
constexpr unsigned kByteMask = 0xFF;

// The low byte comes first whatever the host's byte order: 0x34, 0x12 reads as 0x1234.
uint16_t ReadLe16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | (static_cast<unsigned>(bytes[1]) << kByteBits));
}

std::array<uint8_t, kEntryBytes> Le16(uint16_t value) {
    return {static_cast<uint8_t>(value & kByteMask), static_cast<uint8_t>(value >> kByteBits)};
}

}  // namespace

void CChannelOrder::Init(int capacity) {
    const auto size = static_cast<std::size_t>(std::max(0, capacity));
    order_.assign(size, kEmpty);
    held_.assign(size, false);
    rowCount_ = 0;
    channelEnd_ = -1;
}

// The range test precedes the lookup, so raw stream entries and kEmpty can be passed in without
// indexing past held_.
bool CChannelOrder::Holds(int channel) const {
    return channel >= 0 && channel < GetCapacity() && held_[static_cast<std::size_t>(channel)];
}

uint16_t CChannelOrder::ChannelAt(int position) const {
    if (position < 0 || position >= rowCount_) return kEmpty;
    return order_[static_cast<std::size_t>(position)];
}

int CChannelOrder::FindPosition(int channel) const {
    for (int p = 0; p < rowCount_; ++p) {
        if (order_[static_cast<std::size_t>(p)] == channel) return p;
    }
    return -1;
}

void CChannelOrder::MoveRow(int from, int to) {
    if (from == to || from < 0 || to < 0 || from >= GetCapacity() || to >= GetCapacity()) return;
    const auto begin = order_.begin();
    // Rotating just the span between the two positions shifts the rows in between by one: with
    // rows 5,6,7,8, moving 0 to 2 gives 6,7,5,8, and moving 3 to 1 gives 5,8,6,7.
    if (from < to) {
        std::rotate(begin + from, begin + from + 1, begin + to + 1);
    } else {
        std::rotate(begin + to, begin + from, begin + from + 1);
    }
}

bool CChannelOrder::Add(int channel) {
    if (channel < 0 || channel >= GetCapacity() || Holds(channel) || rowCount_ >= GetCapacity()) return false;
    held_[static_cast<std::size_t>(channel)] = true;
    channelEnd_ = std::max(channelEnd_, channel + 1);
    order_[static_cast<std::size_t>(rowCount_)] = static_cast<uint16_t>(channel);
    ++rowCount_;
    // The channel was appended last and now moves before the first row with a higher number, so
    // rows already reordered keep their sequence: adding 4 to 3,9,5 gives 3,4,9,5.
    for (int p = 0; p < rowCount_ - 1; ++p) {
        if (order_[static_cast<std::size_t>(p)] > channel) {
            MoveRow(rowCount_ - 1, p);
            break;
        }
    }
    return true;
}

bool CChannelOrder::Remove(int channel) {
    if (!Holds(channel)) return false;
    held_[static_cast<std::size_t>(channel)] = false;
    const int position = FindPosition(channel);
    if (position >= 0) {
        // Moving the row to the end first closes its gap, so the rows stay contiguous.
        MoveRow(position, rowCount_ - 1);
        order_[static_cast<std::size_t>(rowCount_ - 1)] = kEmpty;
        --rowCount_;
    }
    // The channel removed may have been the highest, so the end is searched anew: with 2 and 7
    // held, removing 7 gives 3.
    channelEnd_ = -1;
    for (int c = GetCapacity() - 1; c >= 0; --c) {
        if (held_[static_cast<std::size_t>(c)]) {
            channelEnd_ = c + 1;
            break;
        }
    }
    return true;
}

void CChannelOrder::RebuildOrder() {
    std::fill(order_.begin(), order_.end(), kEmpty);
    int p = 0;
    for (int c = 0; c < GetCapacity(); ++c) {
        if (held_[static_cast<std::size_t>(c)])
            order_[static_cast<std::size_t>(p++)] = static_cast<uint16_t>(c);
    }
    rowCount_ = p;
}

// Tests that the rows are held and distinct; that none is missing then follows, because rowCount_
// equals the number of channels held.
bool CChannelOrder::IsComplete() const {
    std::vector<bool> seen(order_.size(), false);
    for (int p = 0; p < rowCount_; ++p) {
        const uint16_t c = order_[static_cast<std::size_t>(p)];
        if (!Holds(c) || seen[c]) return false;
        seen[c] = true;
    }
    return true;
}

void CChannelOrder::ReconcileOrder() {
    std::vector<int> duplicates;
    // Scanning upwards from the bottom keeps a channel's topmost row and lists the positions in
    // descending order, which the removal below depends on.
    for (int p = rowCount_ - 1; p > 0; --p) {
        const auto first = order_.begin();
        if (std::find(first, first + p, order_[static_cast<std::size_t>(p)]) != first + p)
            duplicates.push_back(p);
    }
    std::vector<int> missing;
    for (int c = 0; c < std::max(0, channelEnd_); ++c) {
        if (Holds(c) && FindPosition(c) < 0) missing.push_back(c);
    }
    if (duplicates.size() != missing.size()) {
        RebuildOrder();
        return;
    }
    // A move shifts only the rows below p, so the smaller positions still to come stay valid and
    // the blanks gather at the end. With 1 to 4 held, rows 2,2,1,1 have duplicates at 3 and 1,
    // become 2,1 and two blanks, and end as 2,1,3,4.
    for (int p : duplicates) {
        MoveRow(p, rowCount_ - 1);
        order_[static_cast<std::size_t>(rowCount_ - 1)] = kEmpty;
    }
    const int first = rowCount_ - static_cast<int>(missing.size());
    for (std::size_t i = 0; i < missing.size(); ++i) {
        order_[static_cast<std::size_t>(first) + i] = static_cast<uint16_t>(missing[i]);
    }
    // Whatever the stream held, every channel shows exactly once.
    if (!IsComplete()) RebuildOrder();
}

void CChannelOrder::ApplyStreamOrder(const std::vector<uint16_t>& entries) {
    const std::size_t count = std::min(entries.size(), order_.size());
    bool known = true;
    // A stream shorter than the rows leaves the remaining rows in place for ReconcileOrder to
    // settle: the single entry 3 over rows 1,2,3 gives 3,2,3 and then 3,2,1.
    for (std::size_t i = 0; i < count; ++i) {
        order_[i] = entries[i];
        known = known && Holds(entries[i]);
    }
    // Entries beyond the rows would be taken for rows later.
    for (std::size_t i = static_cast<std::size_t>(rowCount_); i < order_.size(); ++i) order_[i] = kEmpty;
    if (!known) RebuildOrder();
    ReconcileOrder();
}

// Nothing is applied before the whole stream is read, so a ComError leaves the rows as they were,
// while a short read or an excessive count resets them to ascending.
int CChannelOrder::Load(platform::Stream* stream) {
    if (!stream) return kFailed;
    try {
        std::array<uint8_t, kEntryBytes> head{};
        if (stream->Read(head.data(), head.size()) != head.size()) {
            RebuildOrder();
            return kFailed;
        }
        const uint16_t count = ReadLe16(head.data());
        // More rows than the graph can hold is no order this program wrote.
        if (count > GetCapacity()) {
            RebuildOrder();
            return kFailed;
        }
        std::vector<uint8_t> bytes(std::size_t{count} * kEntryBytes);
        if (!bytes.empty() && stream->Read(bytes.data(), bytes.size()) != bytes.size()) {
            RebuildOrder();
            return kFailed;
        }
        std::vector<uint16_t> entries(count);
        for (std::size_t i = 0; i < entries.size(); ++i) entries[i] = ReadLe16(&bytes[i * kEntryBytes]);
        ApplyStreamOrder(entries);
        return kDone;
    } catch (const platform::ComError&) {
        return kFailed;
    }
}

// The count and the entries go out in a single Write: rows 5,3 give the bytes 2,0,5,0,3,0.
int CChannelOrder::Save(platform::Stream* stream) const {
    if (!stream) return kFailed;
    try {
        std::vector<uint8_t> bytes;
        bytes.reserve(kEntryBytes * (static_cast<std::size_t>(rowCount_) + 1));
        const auto head = Le16(static_cast<uint16_t>(rowCount_));
        bytes.insert(bytes.end(), head.begin(), head.end());
        for (int p = 0; p < rowCount_; ++p) {
            const auto entry = Le16(order_[static_cast<std::size_t>(p)]);
            bytes.insert(bytes.end(), entry.begin(), entry.end());
        }
        stream->Write(bytes.data(), bytes.size());
        return kDone;
    } catch (const platform::ComError&) {
        return kFailed;
    }
}

std::vector<uint16_t> CChannelOrder::Rows() const {
    return std::vector<uint16_t>(order_.begin(), order_.begin() + rowCount_);
}

}  // namespace views
