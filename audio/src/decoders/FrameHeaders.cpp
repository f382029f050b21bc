/*
 * Reads MPEG audio and ADTS frame headers to tell how many bytes a frame spans, how long it plays
 * and where in a buffer a believable run of frames starts. The size functions double as validity
 * checks, giving 0 for a header they cannot use, and the duration and search code build on that. A
 * sync pattern can also occur inside other data, so the search follows the computed lengths from
 * header to header and compares each with the first. Nothing is kept between calls.
 */
#include "decoders/FrameHeaders.h"

namespace zorvi::audio {

namespace {

constexpr uint16_t kMp3Kbps[2][3][15] = {
    // MPEG-1: layer I, II, III
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    // MPEG-2 and 2.5
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
};
constexpr uint32_t kMp3Rates[3][3] = {
    {44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

// Bytes of two headers that must agree for frames to follow one another (version, layer,
// sampling rate; for ADTS also the profile and channel layout).
bool SameStream(Format format, const uint8_t* a, const uint8_t* b) {
    if (a[1] != b[1]) return false;
    if (format == Format::Mp3) return (a[2] & 0x0C) == (b[2] & 0x0C);
    // 0xFD leaves out the private bit, which may differ between frames of one stream.
    return (a[2] & 0xFD) == (b[2] & 0xFD) && (a[3] & 0xC0) == (b[3] & 0xC0);
}

}  // namespace

size_t FrameSize(Format format, const uint8_t* data, size_t size) {
    return format == Format::Mp3 ? Mp3FrameSize(data, size) : AdtsFrameSize(data, size);
}

size_t Mp3FrameSize(const uint8_t* d, size_t size) {
    if (size < 4 || d[0] != 0xFF || (d[1] & 0xE0) != 0xE0) return 0;
    const int version = (d[1] >> 3) & 3;  // 0: 2.5, 1: reserved, 2: 2, 3: 1
    const int layer = (d[1] >> 1) & 3;    // 1: III, 2: II, 3: I
    const int bitrate = d[2] >> 4;
    const int rate = (d[2] >> 2) & 3;
    // Keeps the table indexes below in range; a free-format header (bitrate 0) names no rate to
    // compute a length from.
    if (version == 1 || layer == 0 || bitrate == 0 || bitrate == 15 || rate == 3) return 0;
    if ((d[3] & 3) == 2) return 0;  // reserved emphasis
    const uint32_t kbps = kMp3Kbps[version == 3 ? 0 : 1][3 - layer][bitrate];
    const uint32_t hz = kMp3Rates[version == 3 ? 0 : version == 2 ? 1 : 2][rate];
    const uint32_t pad = (d[2] >> 1) & 1;
    if (layer == 3) return (12 * kbps * 1000 / hz + pad) * 4;
    if (layer == 1 && version != 3) return 72 * kbps * 1000 / hz + pad;
    // 128 kbps at 44100 Hz: 18432000 / 44100 gives 417, or 418 with the padding byte.
    return 144 * kbps * 1000 / hz + pad;
}

size_t AdtsFrameSize(const uint8_t* d, size_t size) {
    if (size < 7 || d[0] != 0xFF || (d[1] & 0xF6) != 0xF0) return 0;
    if (((d[2] >> 2) & 0xF) > 12) return 0;
    // 13 bits over three bytes, header included: 0x00, 0x2E, 0x60 give 46 * 8 + 3 = 371.
    const size_t length = size_t(d[3] & 3) << 11 | size_t(d[4]) << 3 | size_t(d[5]) >> 5;
    const size_t header = (d[1] & 1) ? 7 : 9;
    return length > header ? length : 0;
}

FrameDuration FrameDurationOf(Format format, const uint8_t* d, size_t size) {
    static constexpr uint32_t kAdtsRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                22050, 16000, 12000, 11025, 8000,  7350};
    if (format == Format::Mp3) {
        if (Mp3FrameSize(d, size) == 0) return {};
        const int version = (d[1] >> 3) & 3;
        const int layer = (d[1] >> 1) & 3;
        const uint32_t hz = kMp3Rates[version == 3 ? 0 : version == 2 ? 1 : 2][(d[2] >> 2) & 3];
        const uint32_t samples = layer == 3 ? 384 : (layer == 1 && version != 3) ? 576 : 1152;
        return {samples, hz};
    }
    if (format == Format::Aac) {
        if (AdtsFrameSize(d, size) == 0) return {};
        // Each raw data block holds 1024 samples at the core rate the header names.
        return {1024u * ((d[6] & 3u) + 1), kAdtsRates[(d[2] >> 2) & 0xF]};
    }
    return {};
}

std::optional<size_t> FirstFrame(Format format, const uint8_t* data, size_t size, int chained) {
    if (format != Format::Mp3 && format != Format::Aac) return std::nullopt;
    // Moves on by one byte even after a broken chain: the length came from a sync that may be
    // false.
    for (size_t at = 0; at + 4 <= size; ++at) {
        size_t n = FrameSize(format, data + at, size - at);
        if (n == 0) continue;
        size_t pos = at + n;
        int found = 1;
        bool chain = true;
        while (found < chained && pos < size) {
            if (size - pos < 7 && format == Format::Aac) break;
            if (size - pos < 4) break;
            const size_t next = FrameSize(format, data + pos, size - pos);
            if (next == 0 || !SameStream(format, data + at, data + pos)) {
                chain = false;
                break;
            }
            pos += next;
            ++found;
        }
        // Frames that run to the end of the data count as far as they go.
        if (chain && (found >= chained || pos + 7 > size)) return at;
    }
    return std::nullopt;
}

// Stricter than FirstFrame: the last header of the chain must lie in the data too, though its
// frame may be cut off. With 417-byte MP3 frames and chained = 3 the headers are at 0, 417 and
// 834, so 838 bytes are needed; given 800, FirstFrame returns 0 and this returns nullopt.
std::optional<size_t> FirstWholeChain(Format format, const uint8_t* data, size_t size,
                                      int chained) {
    const auto at = FirstFrame(format, data, size, chained);
    if (!at) return std::nullopt;
    // FirstFrame checked every header of the chain that the data holds whole.
    const size_t header = format == Format::Aac ? 7 : 4;
    size_t pos = *at;
    for (int i = 1; i < chained; ++i) {
        if (pos + header > size) return std::nullopt;
        pos += FrameSize(format, data + pos, size - pos);
    }
    if (pos + header > size) return std::nullopt;
    return at;
}

}  // namespace zorvi::audio
