/*
 * Folds stereo frames into one peak per slice and keeps the finished slices in a ring. The
 * producer runs feed(), while readers call levelAt(), which takes the highest peak of the slices
 * in the window before a position. No lock is needed: each ring entry is a single atomic word
 * holding both the level and the slice index it belongs to.
 */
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

LevelMeter::LevelMeter(int rate) { setRate(rate); }

void LevelMeter::setRate(int rate) {
    const size_t slice = static_cast<size_t>(std::max(1, rate / 400));
    sliceFrames_.store(slice);
    // At 44100 a slice is 110 frames and the window 882 frames, which gives 8 whole slices.
    windowSlices_.store(
        std::max<size_t>(1, static_cast<size_t>(std::max(rate, 1)) * kWindowMs / 1000 / slice));
}

void LevelMeter::feed(const float* frames, size_t count) {
    const size_t sliceFrames = sliceFrames_.load(std::memory_order_relaxed);
    for (size_t i = 0; i < count; ++i) {
        peakLeft_ = std::max(peakLeft_, std::fabs(frames[2 * i]));
        peakRight_ = std::max(peakRight_, std::fabs(frames[2 * i + 1]));
        if (++inSlice_ == sliceFrames) {
            const uint64_t tagged =
                ((sliceIndex_ & 0xFFFFFFFFu) << 32) | PackLevel(peakLeft_, peakRight_);
            slices_[sliceIndex_ % kSlices].store(tagged, std::memory_order_relaxed);
            ++sliceIndex_;
            inSlice_ = 0;
            peakLeft_ = peakRight_ = 0;
        }
    }
    fed_.fetch_add(count, std::memory_order_release);
}

uint32_t LevelMeter::levelAt(uint64_t position) const {
    // Complete slices ending at or before the position; the one in progress is not kept yet.
    const size_t window = windowSlices_.load(std::memory_order_relaxed);
    // The acquire in fed() pairs with the release that ends feed(), so the slices below end have
    // been stored by now.
    const uint64_t end = std::min(position, fed()) / sliceFrames_.load(std::memory_order_relaxed);
    const uint64_t begin = std::max<uint64_t>(end > window ? end - window : 0,
                                              clearedBelow_.load(std::memory_order_acquire));
    uint32_t left = 0, right = 0;
    for (uint64_t k = begin; k < end; ++k) {
        const uint64_t tagged = slices_[k % kSlices].load(std::memory_order_relaxed);
        if ((tagged >> 32) != (k & 0xFFFFFFFFu)) continue;  // overwritten, or never written
        const auto v = static_cast<uint32_t>(tagged);
        left = std::max(left, v & 0xFFFF);
        right = std::max(right, v >> 16);
    }
    return left | (right << 16);
}

void LevelMeter::clear() {
    // The extra one also hides the slice in progress, whose peak may date from before the call:
    // with 250 frames fed and slices of 110, slices 0 to 2 are silenced.
    clearedBelow_.store(fed() / sliceFrames_ + 1, std::memory_order_release);
}

}  // namespace zorvi::audio
