#include "FadeJoin.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zorvi::audio {

namespace {
// A raised cosine from 0 to 1 over `length` frames, sampled at frame centres.
float Rise(size_t index, size_t length) {
    const double x = (double(index) + 0.5) / double(length);
    return float(0.5 - 0.5 * std::cos(std::numbers::pi * x));
}
}  // namespace

void FadeJoin::add(const float* frames, size_t count, std::vector<float>& out) {
    const size_t first = held_.size();
    held_.insert(held_.end(), frames, frames + count * 2);
    for (size_t i = 0; fadingIn_ > 0 && i < count; ++i, --fadingIn_) {
        const float gain = Rise(fade_ - fadingIn_, fade_);
        held_[first + 2 * i] *= gain;
        held_[first + 2 * i + 1] *= gain;
    }
    const size_t keep = std::min(held(), fade_);
    const size_t give = held() - keep;
    out.insert(out.end(), held_.begin(), held_.begin() + std::ptrdiff_t(give * 2));
    held_.erase(held_.begin(), held_.begin() + std::ptrdiff_t(give * 2));
}

void FadeJoin::join(std::vector<float>& out) {
    // What is held is at most one fade long: all of it fades, to nothing at its last frame.
    const size_t n = held();
    for (size_t i = 0; i < n; ++i) {
        const float gain = Rise(n - 1 - i, n);
        held_[2 * i] *= gain;
        held_[2 * i + 1] *= gain;
    }
    flush(out);
    fadingIn_ = fade_;
}

void FadeJoin::flush(std::vector<float>& out) {
    out.insert(out.end(), held_.begin(), held_.end());
    held_.clear();
}

}  // namespace zorvi::audio
