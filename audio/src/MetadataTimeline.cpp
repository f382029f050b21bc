/*
 * Carries titles through two queues: downloaded() files them by audio byte, decoded() moves them
 * to the frame queue, and heard() takes them from there into effect_. Positions are expected to
 * rise in each queue, since only the front is compared.
 */
#include "MetadataTimeline.h"

#include <algorithm>
#include <utility>

namespace zorvi::audio {

MetadataTimeline::MetadataTimeline(size_t capacity) : capacity_(std::max<size_t>(capacity, 1)) {}

void MetadataTimeline::downloaded(uint64_t bytePosition, std::string text) {
    // Copied before the move below, and kept even if thinning later drops the block.
    if (!first_) first_ = text;
    byByte_.push_back({bytePosition, std::move(text)});
    if (byByte_.size() > capacity_) thinDownloaded();
}

void MetadataTimeline::thinDownloaded() {
    // Only a capacity of 1 gets here: two entries have no middle one to drop, so the older goes.
    if (byByte_.size() < 3) {
        byByte_.pop_front();
        return;
    }
    // The block whose loss leaves the shortest stretch of audio without a block of its own.
    size_t drop = 1;
    // The first and last blocks always stay. With blocks at 0, 100, 110 and 400 the gaps are 110
    // and 300, so the one at 100 goes.
    uint64_t shortest = UINT64_MAX;
    for (size_t i = 1; i + 1 < byByte_.size(); ++i) {
        const uint64_t gap = byByte_[i + 1].position - byByte_[i - 1].position;
        if (gap < shortest) {
            shortest = gap;
            drop = i;
        }
    }
    byByte_.erase(byByte_.begin() + std::ptrdiff_t(drop));
}

void MetadataTimeline::decoded(uint64_t bytePosition, uint64_t frame) {
    while (!byByte_.empty() && byByte_.front().position <= bytePosition) {
        if (!byFrame_.empty() && byFrame_.back().position >= frame)
            byFrame_.back().text = std::move(byByte_.front().text);
        else
            byFrame_.push_back({frame, std::move(byByte_.front().text)});
        byByte_.pop_front();
        if (byFrame_.size() > capacity_) byFrame_.pop_front();
    }
}

void MetadataTimeline::decodedAll(uint64_t frame) { decoded(UINT64_MAX, frame); }

std::optional<uint64_t> MetadataTimeline::nextFrame() const {
    if (byFrame_.empty()) return std::nullopt;
    return byFrame_.front().position;
}

// For an entry at frame 100 this gives 1 after 100 heard frames and 0 after 101.
std::optional<uint64_t> MetadataTimeline::framesUntilNext(uint64_t heardFrames) const {
    const auto next = nextFrame();
    if (!next) return std::nullopt;
    // heard() takes an entry once its first frame is among those heard.
    return *next < heardFrames ? 0 : *next + 1 - heardFrames;
}

std::optional<std::string> MetadataTimeline::heard(uint64_t heardFrames) {
    std::optional<std::string> newest;
    while (!byFrame_.empty() && byFrame_.front().position < heardFrames) {
        newest = std::move(byFrame_.front().text);
        byFrame_.pop_front();
    }
    // Entries are used up even when the text ends up unchanged, as when a title changes and
    // returns within one call.
    if (!newest || newest == effect_) return std::nullopt;
    effect_ = std::move(newest);
    return effect_;
}

std::optional<std::string> MetadataTimeline::inEffect() const { return effect_ ? effect_ : first_; }

}  // namespace zorvi::audio
