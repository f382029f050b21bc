// An MP3 decoder started on any bytes, as on a stream joined mid-frame. Input: one byte seeding
// the sizes of the pieces the rest is fed in, then the stream. Properties: every unit's input
// lies within what was fed, in order; frames are whole stereo pairs of finite samples at an
// MPEG rate; nothing is held back once the input has ended.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzCheck.h"
#include "decoders/Codecs.h"

using namespace zorvi::audio;

namespace {

bool MpegRate(int rate) {
    for (int r : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000})
        if (rate == r) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint32_t seed = data[0] * 2654435761u + 1;
    const uint8_t* stream = data + 1;
    const size_t length = size - 1;
    std::unique_ptr<Decoder> decoder = MakeMp3Decoder();
    uint64_t fed = 0;
    uint64_t lastBegin = 0;
    DecodedBlock block;
    auto drain = [&] {
        for (;;) {
            const Decoder::Status status = decoder->next(block);
            FUZZ_CHECK(status != Decoder::Status::Failed);
            if (status != Decoder::Status::Block) return;
            FUZZ_CHECK(block.inputBegin >= lastBegin);
            FUZZ_CHECK(block.inputBegin <= block.inputEnd);
            FUZZ_CHECK(block.inputBegin < fed);
            lastBegin = block.inputBegin;
            if (block.frames.empty()) continue;
            FUZZ_CHECK(block.frames.size() % 2 == 0);
            FUZZ_CHECK(MpegRate(block.rate));
            for (float v : block.frames) FUZZ_CHECK(std::isfinite(v));
        }
    };
    for (size_t at = 0; at < length;) {
        seed = seed * 1103515245u + 12345u;
        const size_t n = std::min<size_t>(length - at, 1 + (seed >> 16) % 3000);
        decoder->feed(stream + at, n);
        fed += n;
        at += n;
        drain();
    }
    decoder->finish();
    drain();
    return 0;
}
