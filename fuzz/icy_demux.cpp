// The ICY de-interleaver against a whole-buffer reading of the same body, fed in one piece and in
// pieces cut by the input itself. Input: two bytes of metadata interval, one byte choosing the
// cuts, then the body as the server sends it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "FuzzCheck.h"
#include "IcyDemux.h"

using zorvi::audio::IcyDemux;

namespace {

struct Split {
    std::string audio;
    std::vector<std::pair<std::string, uint64_t>> meta;
    bool operator==(const Split&) const = default;
};

// The body read as a whole: metaInt audio bytes, a length byte, length * 16 bytes of block.
Split Reference(long metaInt, const uint8_t* data, size_t size) {
    Split out;
    std::string last;
    size_t at = 0;
    while (at < size) {
        size_t n = metaInt > 0 ? std::min<size_t>(metaInt, size - at) : size - at;
        out.audio.append(reinterpret_cast<const char*>(data + at), n);
        at += n;
        if (at >= size) break;
        size_t length = size_t{data[at++]} * 16;
        if (length == 0) continue;
        if (size - at < length) break;  // a block cut short by the end is never delivered
        std::string block(reinterpret_cast<const char*>(data + at), length);
        at += length;
        block.resize(block.find('\0') == std::string::npos ? block.size() : block.find('\0'));
        if (block != last) {
            last = block;
            out.meta.emplace_back(block, out.audio.size());
        }
    }
    return out;
}

Split Feed(long metaInt, const uint8_t* data, size_t size, unsigned cutSeed) {
    Split out;
    IcyDemux demux(
        metaInt,
        [&](const uint8_t* d, size_t n) {
            FUZZ_CHECK(n > 0);
            out.audio.append(reinterpret_cast<const char*>(d), n);
            return true;
        },
        [&](const std::string& block, uint64_t position) {
            out.meta.emplace_back(block, position);
        });
    size_t at = 0;
    for (unsigned i = 0; at < size; ++i) {
        size_t n = cutSeed == 0 ? size - at : 1 + (cutSeed * (i + 1) * 2654435761u >> 7) % 37;
        n = std::min(n, size - at);
        FUZZ_CHECK(demux.feed(data + at, n));
        at += n;
    }
    FUZZ_CHECK(demux.audioBytes() == out.audio.size());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    // Intervals up to 4096 bytes reach the length and block states often enough.
    const long metaInt = (data[0] | data[1] << 8) % 4097;
    const unsigned cutSeed = data[2];
    data += 3;
    size -= 3;

    const Split expected = Reference(metaInt, data, size);
    for (const auto& [block, position] : expected.meta) {
        FUZZ_CHECK(block.size() <= 255 * 16 && block.find('\0') == std::string::npos);
        FUZZ_CHECK(metaInt > 0 && position % metaInt == 0);
    }
    FUZZ_CHECK(Feed(metaInt, data, size, 0) == expected);
    FUZZ_CHECK(Feed(metaInt, data, size, cutSeed | 1) == expected);

    // An audio sink that refuses part-way stops the feed and is not called again.
    size_t calls = 0;
    IcyDemux refusing(
        metaInt, [&](const uint8_t*, size_t) { return ++calls < 2; },
        [](const std::string&, uint64_t) {});
    if (!refusing.feed(data, size)) FUZZ_CHECK(calls == 2);
    return 0;
}
