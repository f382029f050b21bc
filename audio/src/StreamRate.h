// How many kilobits one second of a stream takes, learned from its first bytes, so that the
// download buffer holds the same length of audio whatever the format:
//  - MP3, ADTS AAC: the sizes and durations of the frames of the first second;
//  - Ogg Vorbis and Opus: the bytes of the pages that cover the first second by their granule
//    positions (the header pages left out). Vorbis's nominal bitrate is no guide: in quality
//    mode the encoder writes one far from what it sends (128 kbit/s for 27).
// Not thread safe: the network thread owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "decoders/Decoder.h"

namespace zorvi::audio {

class RateProbe {
public:
    // `format` from the reply's content type; Unknown sniffs the first bytes.
    explicit RateProbe(Format format) : format_(format) {}

    // The download's next audio bytes. True once the probe is done: with a rate, or giving up
    // (a format it cannot measure, or nothing measurable within kMaxBytes).
    bool feed(const uint8_t* data, size_t size);
    bool done() const { return done_; }
    std::optional<int> kbps() const { return kbps_; }

    // Audio measured before deciding, and the bytes read at most.
    static constexpr double kMeasureSeconds = 1.0;
    static constexpr size_t kMaxBytes = 256 * 1024;

private:
    static constexpr int kSyncFrames = 3;                  // whole frames that prove a sync
    static constexpr size_t kMaxBeforeHeader = 64 * 1024;  // Ogg: bytes read for the first page

    void scanFrames();
    void scanPages();
    void decide(double bytes, double seconds);

    Format format_;
    std::vector<uint8_t> bytes_;
    size_t at_ = 0;  // the next unread offset of bytes_
    bool synced_ = false;
    bool done_ = false;
    std::optional<int> kbps_;
    double measuredBytes_ = 0, measuredSeconds_ = 0;  // MP3, AAC
    // Ogg: the measured logical stream, its rate and the page where measuring began.
    std::optional<uint32_t> serial_;
    uint32_t oggRate_ = 0;
    int64_t firstGranule_ = -1;
    double pageBytes_ = 0;
};

}  // namespace zorvi::audio
