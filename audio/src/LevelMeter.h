// Peak levels of the sound handed to the output, kept per slice of 2.5 ms with the slice's
// position, so that the level can be answered for the position being heard, which trails what
// was handed over by the sound server's buffer.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zorvi::audio {

// Left level in the low 16 bits, right in the high 16 bits, each 0..32768.
uint32_t PackLevel(float left, float right);

// One producer (the output) feeds frames; any thread reads a level.
class LevelMeter {
public:
    static constexpr int kWindowMs = 20;
    static constexpr size_t kSlices = 1024;  // about 2.5 s of history, more than any buffer

    explicit LevelMeter(int rate);
    // Producer, before the first frame is fed: the rate of the frames to come.
    void setRate(int rate);
    // Interleaved stereo float frames, before the volume is applied; they follow the frames fed
    // before them.
    void feed(const float* frames, size_t count);
    // Frames fed so far (the position after the last one).
    uint64_t fed() const { return fed_.load(std::memory_order_acquire); }
    // The peak of the kWindowMs before `position` (a frame count from the first frame fed).
    uint32_t levelAt(uint64_t position) const;
    // The peak of the kWindowMs before the last frame fed.
    uint32_t level() const { return levelAt(fed()); }
    // Forgets everything fed so far (any thread).
    void clear();

private:
    std::atomic<size_t> sliceFrames_;
    std::atomic<size_t> windowSlices_;
    size_t inSlice_ = 0;
    float peakLeft_ = 0, peakRight_ = 0;
    uint64_t sliceIndex_ = 0;  // producer only
    std::atomic<uint64_t> fed_{0};
    std::atomic<uint64_t> clearedBelow_{0};  // slices before this one read as silence
    // Slice index in the high 32 bits, packed level in the low 32 bits.
    std::array<std::atomic<uint64_t>, kSlices> slices_{};
};

}  // namespace zorvi::audio
