#include "Resampler.h"

namespace zorvi::audio {

LinearResampler::LinearResampler(int inRate, int outRate)
    : inRate_(inRate > 0 ? inRate : 1), outRate_(outRate > 0 ? outRate : 1), position_(outRate_) {}

void LinearResampler::process(const float* in, size_t count, std::vector<float>& out) {
    if (count == 0) return;
    // Input frame k of this call is index k + 1; index 0 is previous_ (never read on the first
    // call, which starts at index 1).
    auto at = [&](int64_t index, int channel) {
        return index == 0 ? previous_[channel] : in[size_t(index - 1) * 2 + size_t(channel)];
    };
    const int64_t last = static_cast<int64_t>(count);  // highest index available
    while (position_ / outRate_ + 1 <= last) {
        const int64_t index = position_ / outRate_;
        const float fraction = float(position_ % outRate_) / float(outRate_);
        for (int c = 0; c < 2; ++c) {
            const float a = at(index, c), b = at(index + 1, c);
            out.push_back(a + (b - a) * fraction);
        }
        position_ += inRate_;
    }
    position_ -= last * outRate_;
    previous_[0] = in[(count - 1) * 2];
    previous_[1] = in[(count - 1) * 2 + 1];
}

}  // namespace zorvi::audio
