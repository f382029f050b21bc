#include "LevelMeter.h"

#include <algorithm>
#include <cmath>

namespace zorvi::audio {

uint32_t PackLevel(float left, float right) {
    auto scale = [](float peak) -> uint32_t {
        if (!(peak > 0)) return 0;  // also NaN
        return static_cast<uint32_t>(std::lround(std::min(peak, 1.0f) * 32768.0f));
    };
    return scale(left) | (scale(right) << 16);
}

LevelMeter::LevelMeter(int rate) : sliceFrames_(std::max(1, rate / 400)) {}

void LevelMeter::feed(const float* frames, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        peakLeft_ = std::max(peakLeft_, std::fabs(frames[2 * i]));
        peakRight_ = std::max(peakRight_, std::fabs(frames[2 * i + 1]));
        if (++inSlice_ == sliceFrames_) {
            slices_[next_].store(PackLevel(peakLeft_, peakRight_), std::memory_order_relaxed);
            next_ = (next_ + 1) % kSlices;
            inSlice_ = 0;
            peakLeft_ = peakRight_ = 0;
        }
    }
}

uint32_t LevelMeter::level() const {
    uint32_t left = 0, right = 0;
    for (const auto& slice : slices_) {
        uint32_t v = slice.load(std::memory_order_relaxed);
        left = std::max(left, v & 0xFFFF);
        right = std::max(right, v >> 16);
    }
    return left | (right << 16);
}

void LevelMeter::clear() {
    for (auto& slice : slices_) slice.store(0, std::memory_order_relaxed);
}

}  // namespace zorvi::audio
