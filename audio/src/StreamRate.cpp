#include "StreamRate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Splice.h"
#include "StreamTuning.h"

namespace zorvi::audio {

int SizingKbps(int headerKbps, std::optional<int> measuredKbps) {
    if (!measuredKbps) return headerKbps > 0 ? headerKbps : int(kAssumedKbps);
    const bool agree = headerKbps > 0 && std::abs(headerKbps - *measuredKbps) * 100 <=
                                             *measuredKbps * kHeaderRateTolerancePercent;
    return agree ? headerKbps : *measuredKbps;
}

bool RateProbe::feed(const uint8_t* data, size_t size) {
    if (done_) return true;
    // Only the first kMaxBytes count, however the stream arrives.
    bytes_.insert(bytes_.end(), data, data + std::min(size, kMaxBytes - bytes_.size()));
    if (format_ == Format::Unknown) format_ = SniffFormat(bytes_.data(), bytes_.size());
    if (format_ == Format::Mp3 || format_ == Format::Aac)
        scanFrames();
    else if (format_ == Format::Ogg)
        scanPages();
    if (!done_ && bytes_.size() >= kMaxBytes) done_ = true;
    if (done_) bytes_ = {};
    return done_;
}

void RateProbe::decide(double bytes, double seconds) {
    done_ = true;
    if (seconds <= 0 || bytes <= 0) return;
    const long kbps = std::lround(bytes * 8 / seconds / 1000);
    if (kbps > 0) kbps_ = static_cast<int>(kbps);
}

void RateProbe::scanFrames() {
    const uint8_t* data = bytes_.data();
    const size_t size = bytes_.size();
    while (!done_) {
        if (!synced_) {
            const auto first = FirstFrame(format_, data + at_, size - at_);
            if (!first) return;
            // A chain that runs past what has come is not proven yet: wait for its frames.
            size_t end = at_ + *first;
            for (int i = 0; i < kSyncFrames; ++i) {
                const size_t frame =
                    end + 7 <= size ? FrameSize(format_, data + end, size - end) : 0;
                if (frame == 0 || end + frame > size) return;
                end += frame;
            }
            at_ += *first;
            synced_ = true;
        }
        if (size - at_ < 7) return;
        const size_t frame = FrameSize(format_, data + at_, size - at_);
        if (frame == 0) {  // lost the chain: find the next run of frames
            synced_ = false;
            ++at_;
            continue;
        }
        if (size - at_ < frame) return;
        const FrameDuration duration = FrameDurationOf(format_, data + at_, size - at_);
        measuredBytes_ += double(frame);
        measuredSeconds_ += double(duration.samples) / duration.rate;
        at_ += frame;
        if (measuredSeconds_ >= kMeasureSeconds) decide(measuredBytes_, measuredSeconds_);
    }
}

void RateProbe::scanPages() {
    const uint8_t* data = bytes_.data();
    const size_t size = bytes_.size();
    while (!done_ && size - at_ >= 27) {
        // A stream of neither kind has no rate to learn here.
        if (!serial_ && at_ > kMaxBeforeHeader) {
            done_ = true;
            break;
        }
        if (std::memcmp(data + at_, "OggS", 4) != 0) {
            ++at_;
            continue;
        }
        const auto page = ParseOggPage(data + at_, size - at_);
        if (!page) {
            // A whole page that fails its checksum is skipped; a partial one waits for more.
            const size_t segments = data[at_ + 26];
            if (size - at_ < 27 + segments) return;
            size_t length = 27 + segments;
            for (size_t i = 0; i < segments; ++i) length += data[at_ + 27 + i];
            if (size - at_ < length) return;
            ++at_;
            continue;
        }
        const uint8_t* body = data + at_ + 27 + data[at_ + 26];
        const size_t bodySize = page->size - 27 - data[at_ + 26];
        uint32_t rate = 0;
        if (page->bos && bodySize >= 16 && std::memcmp(body, "\x01vorbis", 7) == 0)
            rate = Le32(body + 12);
        else if (page->bos && bodySize >= 19 && std::memcmp(body, "OpusHead", 8) == 0)
            rate = 48000;  // Opus granules count 48 kHz samples whatever the input
        if (rate > 0 && (!serial_ || page->serial != *serial_)) {
            // The first logical stream, or the next link of a chain (a server starts one at
            // each song, a looping one at each pass): what the last link measured is kept.
            earlierBytes_ += linkBytes_;
            earlierSeconds_ += linkSeconds_;
            linkBytes_ = linkSeconds_ = 0;
            serial_ = page->serial;
            oggRate_ = rate;
            firstGranule_ = -1;
        } else if (serial_ && page->serial == *serial_ && oggRate_ > 0) {
            // The first page of audio sets the start; the pages after it carry the audio up to
            // the granule position of the last of them (-1: no packet ends on that page).
            if (firstGranule_ < 0) {
                if (page->granule > 0) firstGranule_ = page->granule;
            } else {
                linkBytes_ += double(page->size);
                if (page->granule > firstGranule_)
                    linkSeconds_ = double(page->granule - firstGranule_) / oggRate_;
                if (earlierSeconds_ + linkSeconds_ >= kMeasureSeconds)
                    decide(earlierBytes_ + linkBytes_, earlierSeconds_ + linkSeconds_);
            }
        }
        at_ += page->size;
    }
}

}  // namespace zorvi::audio
