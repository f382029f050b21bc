// The splice of a new connection onto the tail of an old one. Input: one byte choosing the
// format (MP3, AAC, Ogg), two bytes giving the tail's length, one byte choosing how the new
// connection's bytes are cut into pieces, then the tail and the new bytes. Properties: what is
// appended is what the new connection sent from some byte on, whatever the pieces; an MP3 or AAC
// overlap repeats the tail's end byte for byte.
#include "Splice.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzCheck.h"

using zorvi::audio::Format;
using zorvi::audio::Splicer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const Format format = data[0] % 3 == 0   ? Format::Mp3
                          : data[0] % 3 == 1 ? Format::Aac
                                             : Format::Ogg;
    const size_t tailSize = std::min<size_t>(size_t(data[1]) << 8 | data[2], size - 4);
    const size_t cuts = size_t(data[3]) * 97 + 1;
    const uint8_t* tail = data + 4;
    const uint8_t* fresh = tail + tailSize;
    const size_t freshSize = size - 4 - tailSize;

    Splicer splicer(format, std::vector<uint8_t>(tail, tail + tailSize));
    std::vector<uint8_t> out;
    for (size_t at = 0; at < freshSize;) {
        const size_t n = std::min(cuts, freshSize - at);
        splicer.feed(fresh + at, n, out);
        at += n;
    }
    splicer.finish(out);
    FUZZ_CHECK(splicer.outcome() != Splicer::Outcome::Pending);
    FUZZ_CHECK(splicer.dropped() + out.size() == freshSize);
    FUZZ_CHECK(out.empty() || std::memcmp(out.data(), fresh + splicer.dropped(), out.size()) == 0);
    if (format != Format::Ogg && splicer.outcome() == Splicer::Outcome::Overlap && !out.empty()) {
        const size_t k = Splicer::kMinOverlap;
        FUZZ_CHECK(splicer.dropped() >= k && tailSize >= k);
        FUZZ_CHECK(std::memcmp(fresh + splicer.dropped() - k, tail + tailSize - k, k) == 0);
    }
    return 0;
}
