/*
 * Scales stereo frames by a gain that moves one step per frame towards an atomically stored
 * target.
 */
#include "VolumeRamp.h"

#include <algorithm>
#include <cmath>

namespace zorvi::audio {

// At 48000 Hz and 10 ms the step is 1/480; a ramp shorter than one frame becomes a single jump.
VolumeRamp::VolumeRamp(int rate, double rampMs)
    : step_(static_cast<float>(1.0 / std::max(1.0, rampMs * rate / 1000.0))) {}

void VolumeRamp::setTarget(float volume) {
    if (std::isnan(volume)) volume = 0;
    target_.store(std::clamp(volume, 0.0f, 1.0f), std::memory_order_relaxed);
}

void VolumeRamp::apply(float* frames, size_t count) {
    const float target = target_.load(std::memory_order_relaxed);
    size_t i = 0;
    for (; i < count && current_ != target; ++i) {
        // min and max land exactly on the target, which lets the loop end.
        current_ = current_ < target ? std::min(target, current_ + step_)
                                     : std::max(target, current_ - step_);
        frames[2 * i] *= current_;
        frames[2 * i + 1] *= current_;
    }
    if (current_ == 1.0f) return;
    for (; i < count; ++i) {
        frames[2 * i] *= current_;
        frames[2 * i + 1] *= current_;
    }
}

}  // namespace zorvi::audio
