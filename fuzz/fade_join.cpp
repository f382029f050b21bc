// The fade where a new connection's audio does not continue the old. Input: one byte giving the
// fade's length (a rate's 10 ms, from 8 to 96 kHz, or none), then operations: a byte's low bits
// choose adding a run of frames (their count and level from the next bytes), a join, or the
// end. Properties: every frame added comes out once, in order, and no louder; a frame outside a
// fade comes out unchanged; at a join the audio falls to nothing and rises from it, so no step
// larger than the fade's own slope is made there.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FadeJoin.h"
#include "FuzzCheck.h"

using zorvi::audio::FadeJoin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static constexpr size_t kFades[] = {0, 1, 80, 110, 220, 441, 480, 960};
    const size_t fade = kFades[data[0] % 8];
    FadeJoin join;
    join.setFadeFrames(fade);
    std::vector<float> in, out;
    std::vector<size_t> joins;  // frames added before each join
    for (size_t at = 1; at < size;) {
        const uint8_t op = data[at++];
        if ((op & 3) == 3) {
            joins.push_back(in.size() / 2);
            join.join(out);
            continue;
        }
        const size_t count = size_t(op >> 2) * 37 + (at < size ? data[at] : 0);
        const float level = at < size ? float(data[at]) / 255.0f : 1.0f;
        if (at < size) ++at;
        std::vector<float> frames(count * 2);
        for (size_t i = 0; i < count; ++i) {
            // A full-scale square wave: the largest step there is between two frames.
            const float v = ((in.size() / 2 + i) % 2 ? level : -level);
            frames[2 * i] = v;
            frames[2 * i + 1] = -v;
        }
        in.insert(in.end(), frames.begin(), frames.end());
        join.add(frames.data(), count, out);
        FUZZ_CHECK(join.held() <= fade);
        FUZZ_CHECK(out.size() + join.held() * 2 == in.size());
    }
    join.flush(out);
    FUZZ_CHECK(out.size() == in.size());
    // Each frame's gain: 1 outside fades, within [0, 1] inside them.
    std::vector<bool> faded(in.size() / 2, false);
    for (const size_t j : joins) {
        for (size_t k = 1; k <= fade && k <= j; ++k) faded[j - k] = true;
        for (size_t k = 0; k < fade && j + k < faded.size(); ++k) faded[j + k] = true;
    }
    for (size_t i = 0; i < in.size(); ++i) {
        FUZZ_CHECK(std::isfinite(out[i]));
        FUZZ_CHECK(std::fabs(out[i]) <= std::fabs(in[i]) + 1e-6f);
        if (!faded[i / 2]) FUZZ_CHECK(out[i] == in[i]);
        if (in[i] != 0) FUZZ_CHECK(out[i] / in[i] >= -1e-6f);
    }
    // Right at a join the sound is at a small fraction of its level on both sides, once a
    // whole fade's frames were there to fade (a join soon after another fades what there is).
    if (fade >= 80) {
        const float bound = 2.0f * float(M_PI * M_PI) / float(fade * fade) + 1e-6f;
        size_t previous = 0;
        for (const size_t j : joins) {
            if (j >= previous + fade && j > 0)
                FUZZ_CHECK(std::fabs(out[2 * (j - 1)]) <= std::fabs(in[2 * (j - 1)]) * bound);
            if (j < in.size() / 2)
                FUZZ_CHECK(std::fabs(out[2 * j]) <= std::fabs(in[2 * j]) * bound);
            previous = j;
        }
    }
    return 0;
}
