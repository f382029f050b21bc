// Joins decoded audio onto audio it does not continue (a new connection whose start overlaps
// nothing received: the server or its source restarted, a relay failed over) without a click:
// the last frames before the join fade out and the first after it fade in, over a few
// milliseconds each. To fade out what was decoded before the join became known, the newest
// frames are always held back that long; nothing else is delayed or changed.
// Not thread safe: the decoder thread owns it.
#pragma once

#include <cstddef>
#include <vector>

namespace zorvi::audio {

class FadeJoin {
public:
    // The length of each fade, in frames; 0 passes everything through at once.
    void setFadeFrames(size_t frames) { fade_ = frames; }
    size_t fadeFrames() const { return fade_; }

    // Decoded interleaved stereo frames: what is no longer held back is appended to `out`.
    void add(const float* frames, size_t count, std::vector<float>& out);
    // The frames added next do not continue those added so far: what is held fades out into
    // `out`, and the next fadeFrames() frames will fade in.
    void join(std::vector<float>& out);
    // No more frames will come: everything held goes to `out`.
    void flush(std::vector<float>& out);

    size_t held() const { return held_.size() / 2; }

private:
    size_t fade_ = 0;
    std::vector<float> held_;
    size_t fadingIn_ = 0;  // frames of a fade-in still to come
};

}  // namespace zorvi::audio
