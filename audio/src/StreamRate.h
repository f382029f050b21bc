// How many kilobits one second of a stream takes, learned from its first bytes, so that the
// download buffer holds the same length of audio whatever the format:
//  - MP3, ADTS AAC: the sizes and durations of the frames of the first second;
//  - Ogg Vorbis and Opus: the bytes of the pages that cover the first second by their granule
//    positions (the header pages left out), across the links of a chain. Vorbis's nominal
//    bitrate is no guide: in quality mode the encoder writes one far from what it sends (128
//    kbit/s for 27), and servers pass it on as icy-br.
// Not thread safe: the network thread owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "decoders/Decoder.h"

namespace zorvi::audio {

// The rate the buffer is sized by: the reply's icy-br while it agrees with what the stream
// carries (within kHeaderRateTolerancePercent of the measured rate), else the measured one;
// before a measurement, or without one, the header's, else the assumed rate.
inline constexpr int kHeaderRateTolerancePercent = 10;
int SizingKbps(int headerKbps, std::optional<int> measuredKbps);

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
    // Ogg: the measured logical stream, its rate and the page where measuring began; what was
    // measured in it so far, and in the links of the chain before it.
    std::optional<uint32_t> serial_;
    uint32_t oggRate_ = 0;
    int64_t firstGranule_ = -1;
    double linkBytes_ = 0, linkSeconds_ = 0;
    double earlierBytes_ = 0, earlierSeconds_ = 0;
};

}  // namespace zorvi::audio
