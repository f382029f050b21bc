// Volume applied to outgoing frames, moving to a new value over a short ramp so that a change
// makes no click.
#pragma once

#include <atomic>
#include <cstddef>

namespace zorvi::audio {

class VolumeRamp {
public:
    // rampMs: time to go from silence to full volume.
    explicit VolumeRamp(int rate, double rampMs = 10.0);
    void setTarget(float volume);  // any thread; clamped to 0..1
    float target() const { return target_.load(std::memory_order_relaxed); }
    // One thread: scales interleaved stereo frames in place.
    void apply(float* frames, size_t count);
    float current() const { return current_; }

private:
    std::atomic<float> target_{1.0f};
    float current_ = 1.0f;
    float step_;
};

}  // namespace zorvi::audio
