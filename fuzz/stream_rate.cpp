// The stream's rate learned from its first bytes. Input: one byte choosing the format the reply
// named (none, MP3, AAC, Ogg), one byte choosing how the stream is cut into pieces, then the
// stream. Properties: the pieces do not change the outcome; a rate found is within what the
// bytes read could carry in the audio measured; the probe gives up by its byte bound.
#include "StreamRate.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"

using zorvi::audio::Format;
using zorvi::audio::RateProbe;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static constexpr Format kFormats[] = {Format::Unknown, Format::Mp3, Format::Aac, Format::Ogg};
    const Format format = kFormats[data[0] % 4];
    const size_t piece = size_t(data[1]) * 31 + 1;
    const uint8_t* stream = data + 2;
    const size_t length = size - 2;

    RateProbe whole(format);
    whole.feed(stream, length);
    RateProbe pieces(format);
    for (size_t at = 0; at < length && !pieces.done(); at += piece)
        pieces.feed(stream + at, std::min(piece, length - at));

    FUZZ_CHECK(whole.done() == pieces.done());
    FUZZ_CHECK(whole.kbps() == pieces.kbps());
    if (length >= RateProbe::kMaxBytes) FUZZ_CHECK(whole.done());
    if (whole.kbps()) {
        const double most = double(std::min(length, RateProbe::kMaxBytes)) * 8 / 1000 /
                            RateProbe::kMeasureSeconds;
        FUZZ_CHECK(*whole.kbps() >= 1 && *whole.kbps() <= most + 1);
    }
    return 0;
}
