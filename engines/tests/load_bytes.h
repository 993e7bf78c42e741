#pragma once

// A load engine's bytes as the load tests read them, and the answers they
// give it as read from gear.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dali/e2_layout.h"
#include "engines/load_device_eng.h"
#include "engines/load_types.h"

namespace load_bytes {

inline uint8_t ImageByte(const CpLoadDeviceEng& engine, int offset) {
    uint8_t v = 0;
    EXPECT_TRUE(engine.GetByte(offset, v)) << offset;
    return v;
}

// The configuration bytes a write programs and a read returns: the levels,
// fade, groups (42-49) and the sixteen scene levels.
inline std::vector<uint8_t> ConfigBytes(const CpLoadDeviceEng& engine) {
    std::vector<uint8_t> bytes;
    for (int offset = LoadImage::kMaxLevel; offset <= LoadImage::kGroupsLow; ++offset)
        bytes.push_back(ImageByte(engine, offset));
    for (int scene = 0; scene < LoadImage::kSceneCount; ++scene)
        bytes.push_back(ImageByte(engine, LoadImage::kScene0 + scene));
    return bytes;
}

// What ApplyConfigAnswers takes: the answers to the queries from 144 on, by
// query command; the ones given, `unset` for every other query.
inline std::array<uint8_t, 128> ConfigAnswers(std::initializer_list<std::pair<int, uint8_t>> byQuery,
                                              uint8_t unset = 0) {
    constexpr int kFirstQuery = 144;
    std::array<uint8_t, 128> answers;
    answers.fill(unset);
    for (const auto& [query, value] : byQuery)
        answers.at(static_cast<std::size_t>(query - kFirstQuery)) = value;
    return answers;
}

}  // namespace load_bytes
