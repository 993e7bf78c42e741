#pragma once

// The row order of the channel graph: which channel (a load's short address)
// each row shows, from the top down, and the "Channel Graph" stream of the
// network file that keeps it (a little-endian 16-bit count, then that many
// 16-bit channel numbers). New channels take their place in ascending order;
// a stream read from a file only reorders the channels the graph holds, and
// afterwards every channel is shown exactly once: duplicates move out,
// missing channels are appended, and a damaged stream gives the ascending
// order.
//
// Not thread-safe: the channel graph guards it.

#include <cstdint>
#include <vector>

namespace platform {
class Stream;
}

namespace views {

class CChannelOrder {
public:
    static constexpr uint16_t kEmpty = 0xFFFF;
    static constexpr int kDone = 0;
    static constexpr int kFailed = 2;

    // Capacity channels, none held.
    void Init(int capacity);
    int GetCapacity() const { return static_cast<int>(order_.size()); }
    int GetRowCount() const { return rowCount_; }
    // One past the highest channel held; -1 when none was ever held.
    int GetChannelEnd() const { return channelEnd_; }
    bool Holds(int channel) const;
    // The channel of a row position, kEmpty outside the rows.
    uint16_t ChannelAt(int position) const;
    // The row of a channel, -1 when it has none.
    int FindPosition(int channel) const;

    // A new channel goes to its ascending place; false when it is held
    // already or outside the capacity.
    bool Add(int channel);
    // False when the channel is not held.
    bool Remove(int channel);
    // The entry at from is taken out and put in at to; positions outside the
    // rows do nothing.
    void MoveRow(int from, int to);

    // Every channel held, ascending.
    void RebuildOrder();
    // Duplicates moved out, missing channels appended (or the ascending
    // order when the two do not pair up).
    void ReconcileOrder();
    // Applies an order as the stream holds it (count, then entries).
    void ApplyStreamOrder(const std::vector<uint16_t>& entries);

    // The stream: kDone, or kFailed for a null stream or a stream error; a
    // damaged stream (short, or more entries than the capacity) also gives
    // kFailed and leaves the ascending order.
    int Load(platform::Stream* stream);
    int Save(platform::Stream* stream) const;
    // The rows' channels, top down.
    std::vector<uint16_t> Rows() const;

private:
    bool IsComplete() const;

    std::vector<uint16_t> order_;
    std::vector<bool> held_;
    int rowCount_ = 0;
    int channelEnd_ = -1;
};

}  // namespace views
