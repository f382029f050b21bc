// Linear interpolation between two rates for interleaved stereo float frames, for a song of a
// chain whose rate differs from the rate the output was opened at. Exact positions (integer
// arithmetic), so that any cutting of the input gives the same output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorvi::audio {

class LinearResampler {
public:
    LinearResampler(int inRate, int outRate);
    // Appends the output frames that `count` more input frames complete.
    void process(const float* in, size_t count, std::vector<float>& out);
    int inRate() const { return inRate_; }

private:
    int64_t inRate_, outRate_;
    // Position of the next output frame in input frames times outRate, counted from the frame
    // before the current input (previous_).
    int64_t position_;
    float previous_[2] = {0, 0};
};

}  // namespace zorvi::audio
