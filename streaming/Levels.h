#pragma once

#include <cstdint>

namespace zorvi::streaming {

// Display value of one 16-bit level half: 0..84 (32768 div 390); a half above
// 32768 (a failed query answers all ones) counts as 32768.
inline unsigned LevelToDisplay(std::uint32_t half) {
    constexpr std::uint32_t kFullScale = 32768;
    constexpr std::uint32_t kStep = 390;
    return (half > kFullScale ? kFullScale : half) / kStep;
}

struct LevelPair {
    unsigned left = 0;
    unsigned right = 0;
    bool operator==(const LevelPair&) const = default;
};

// The display values of a level word: left in the low word, right in the high.
inline LevelPair SplitLevels(std::uint32_t word) {
    return {LevelToDisplay(word & 0xFFFFu), LevelToDisplay(word >> 16)};
}

}  // namespace zorvi::streaming
