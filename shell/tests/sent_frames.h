#pragma once

// What the program put on the line, read from its network's history.

#include <cstddef>
#include <vector>

#include "engines/history_device_eng.h"
#include "network/dali_subnet.h"

namespace shell::testing {

// The forward frames the program sent since the last call, as (A << 8) | D.
class SentFrames {
public:
    std::vector<int> operator()(CDaliSubnet& net) {
        std::vector<int> frames;
        const std::vector<CHistoryRecord> records = net.GetHistoryEngine()->GetRecords();
        for (std::size_t i = seen_; i < records.size(); ++i) {
            if (records[i].sentByPC == 1 && records[i].kind == 1) frames.push_back(records[i].frame & 0xFFFF);
        }
        seen_ = records.size();
        return frames;
    }

private:
    std::size_t seen_ = 0;
};

}  // namespace shell::testing
