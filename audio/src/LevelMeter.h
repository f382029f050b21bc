// Peak level of the last 20 ms of the sound that was handed to the output.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zorvi::audio {

// Left level in the low 16 bits, right in the high 16 bits, each 0..32768.
uint32_t PackLevel(float left, float right);

// One producer (the output) feeds frames; any thread reads the level.
class LevelMeter {
public:
    static constexpr size_t kSlices = 8;  // 8 slices of 2.5 ms cover 20 ms

    explicit LevelMeter(int rate);
    // Interleaved stereo float frames, before the volume is applied.
    void feed(const float* frames, size_t count);
    uint32_t level() const;
    // Forgets everything measured (any thread).
    void clear();

private:
    size_t sliceFrames_;
    size_t inSlice_ = 0;
    float peakLeft_ = 0, peakRight_ = 0;
    size_t next_ = 0;
    std::array<std::atomic<uint32_t>, kSlices> slices_{};
};

}  // namespace zorvi::audio
