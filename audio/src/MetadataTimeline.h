// In-band titles on their way from the download to the listener: queued by the audio byte they
// start at, mapped to the decoded frame that byte becomes, taken once that frame is heard.
// Not thread safe: the stream guards it with one mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace zorvi::audio {

class MetadataTimeline {
public:
    // Of each queue: the downloaded blocks and the decoded ones waiting to be heard. Enough for
    // a minute of titles changing every second.
    static constexpr size_t kDefaultCapacity = 64;

    explicit MetadataTimeline(size_t capacity = kDefaultCapacity);

    // A block downloaded after `bytePosition` audio bytes: the audio from there on is its. On a
    // full queue the block closest to its neighbours goes, so that what stays is spread over the
    // whole buffered audio: dropping the oldest would let no title of a flood through (the
    // decoder never reaches them), dropping the newest would leave seconds without a change.
    void downloaded(uint64_t bytePosition, std::string text);
    // The decoded unit that begins at input byte `bytePosition` becomes the frames from `frame`
    // on: blocks starting at or before that byte take effect there. At most one entry per
    // frame: the newest block wins. On a full queue the oldest entry gives way (the newest
    // ones will be heard in its place).
    void decoded(uint64_t bytePosition, uint64_t frame);
    // No more input: every block still waiting takes effect at `frame`.
    void decodedAll(uint64_t frame);

    // The frame of the earliest entry waiting to be heard.
    std::optional<uint64_t> nextFrame() const;
    // Frames still to be heard, after `heardFrames`, before heard() takes the earliest waiting
    // entry: at least one while its own first frame is not yet heard, 0 once it would be taken.
    std::optional<uint64_t> framesUntilNext(uint64_t heardFrames) const;
    // `heardFrames` frames have been heard: entries whose first frame is among them are taken,
    // and the newest becomes the block in effect. Returns it when that changed the text in
    // effect (one sync call, however many entries were taken).
    std::optional<std::string> heard(uint64_t heardFrames);
    // The block in effect; while nothing has been heard, the first block downloaded, since it
    // names the audio before it too.
    std::optional<std::string> inEffect() const;

    size_t pending() const { return byByte_.size() + byFrame_.size(); }

private:
    void thinDownloaded();

    struct Entry {
        uint64_t position;  // audio byte, then decoded frame
        std::string text;
    };

    size_t capacity_;
    std::deque<Entry> byByte_;
    std::deque<Entry> byFrame_;
    std::optional<std::string> first_;
    std::optional<std::string> effect_;
};

}  // namespace zorvi::audio
