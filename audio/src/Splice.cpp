#include "Splice.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

namespace zorvi::audio {

namespace {

// A start that shows no frame or page within this much is appended as it is.
constexpr size_t kMaxUnframed = 64 * 1024;

const std::array<uint32_t, 256>& OggCrcTable() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    return table;
}

}  // namespace

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t OggChecksum(const uint8_t* d, size_t size) {
    const auto& table = OggCrcTable();
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t byte = (i >= 22 && i < 26) ? 0 : d[i];
        crc = (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xFF];
    }
    return crc;
}

std::optional<OggPageInfo> ParseOggPage(const uint8_t* d, size_t size) {
    if (size < 27 || std::memcmp(d, "OggS", 4) != 0 || d[4] != 0) return std::nullopt;
    const size_t segments = d[26];
    const size_t header = 27 + segments;
    if (size < header) return std::nullopt;
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += d[27 + i];
    if (size < header + body) return std::nullopt;
    if (OggChecksum(d, header + body) != Le32(d + 22)) return std::nullopt;
    int64_t granule = 0;
    for (int i = 7; i >= 0; --i) granule = (granule << 8) | d[6 + i];
    return OggPageInfo{header + body, Le32(d + 14), Le32(d + 18), granule, (d[5] & 2) != 0};
}

std::optional<OggPageInfo> LastOggPage(const uint8_t* data, size_t size) {
    std::optional<OggPageInfo> last;
    size_t at = 0;
    while (at + 27 <= size) {
        if (auto page = ParseOggPage(data + at, size - at)) {
            last = page;
            at += page->size;
        } else {
            ++at;
        }
    }
    return last;
}

Splicer::Splicer(Format format, std::vector<uint8_t> tail) : format_(format) {
    if (format_ != Format::Ogg) {
        tail_ = std::move(tail);
        return;
    }
    for (size_t at = 0; at + 27 <= tail.size();) {
        const auto page = ParseOggPage(tail.data() + at, tail.size() - at);
        if (!page) {
            ++at;
            continue;
        }
        delivered_[page->serial] = page->sequence;
        lastPage_ = page;
        at += page->size;
    }
}

void Splicer::appendFrom(size_t offset, Outcome outcome, std::vector<uint8_t>& out, bool restarts) {
    outcome_ = outcome;
    restarts_ = restarts;
    dropped_ = offset;
    if (offset < held_.size()) {
        out.insert(out.end(), held_.begin() + static_cast<std::ptrdiff_t>(offset), held_.end());
    } else {
        skipLeft_ = offset - held_.size();
    }
    held_.clear();
    held_.shrink_to_fit();
}

void Splicer::feed(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    if (outcome_ != Outcome::Pending) {
        const size_t skip = static_cast<size_t>(std::min<uint64_t>(skipLeft_, size));
        skipLeft_ -= skip;
        out.insert(out.end(), data + skip, data + size);
        return;
    }
    held_.insert(held_.end(), data, data + size);
    // Each look reads all that is held: one for every few bytes a server sends made the work
    // grow with the square of what it sent (a fuzzed input fed in one-byte pieces took 17 s).
    if (held_.size() < nextLook_) return;
    nextLook_ = held_.size() + std::max(kLookStep, held_.size() / 4);
    if (format_ == Format::Ogg)
        decideOgg(false, out);
    else
        decideFrames(false, out);
}

void Splicer::finish(std::vector<uint8_t>& out) {
    if (outcome_ != Outcome::Pending) return;
    if (format_ == Format::Ogg)
        decideOgg(true, out);
    else
        decideFrames(true, out);
    if (outcome_ == Outcome::Pending)
        appendFrom(0, Outcome::Gap, out, format_ == Format::Mp3 || format_ == Format::Aac);
}

void Splicer::settle(std::vector<uint8_t>& out) {
    if (outcome_ != Outcome::Pending) return;
    settled_ = true;
    if (format_ == Format::Ogg)
        decideOgg(true, out);
    else
        decideFrames(true, out);
}

void Splicer::decideFrames(bool final, std::vector<uint8_t>& out) {
    if (format_ != Format::Mp3 && format_ != Format::Aac) {
        appendFrom(0, Outcome::Gap, out);  // no frames to align on
        return;
    }
    // Enough for a chain of the largest frames and the probe after them.
    if (!final && held_.size() < kDecideBytes) return;
    const auto start = FirstFrame(format_, held_.data(), held_.size());
    if (!start) {
        if (final || held_.size() > kMaxUnframed) appendFrom(0, Outcome::Gap, out, true);
        return;
    }
    const size_t s = *start;
    const size_t available = held_.size() - s;
    if (available < kProbeBytes && !final) return;
    const size_t probe = std::min(kProbeBytes, available);
    const size_t tail = tail_.size();
    if (probe >= kMinOverlap && tail >= kMinOverlap) {
        // Where in the tail the new data's first frame was delivered: every place the probe
        // occurs (a station looping a recording sends the same bytes once per loop; silence
        // encodes to the same frames over and over), and places so close to the tail's end
        // that the probe runs past it.
        const uint8_t* first = held_.data() + s;
        const std::boyer_moore_horspool_searcher searcher(first, first + probe);
        std::vector<size_t> candidates;
        for (auto from = tail_.begin();;) {
            auto hit = std::search(from, tail_.end(), searcher);
            if (hit == tail_.end()) break;
            candidates.push_back(static_cast<size_t>(hit - tail_.begin()));
            from = hit + 1;
        }
        for (size_t t = tail > probe ? tail - probe + 1 : 0; t + kMinOverlap <= tail; ++t)
            if (std::memcmp(tail_.data() + t, first, tail - t) == 0) candidates.push_back(t);
        // The one whose whole overlap the new data repeats; of several, the longest overlap is
        // the most evidence (a run of silent frames matches at every frame, its true start
        // only from the sound before it on). Without one, one that the data so far agrees with
        // but does not yet cover may still turn out to be it.
        std::optional<size_t> confirmed;
        bool open = false;
        for (const size_t t : candidates) {
            const size_t overlap = tail - t;
            const size_t have = std::min(overlap, available);
            if (std::memcmp(tail_.data() + t, first, have) != 0) continue;
            if (have == overlap)
                confirmed = std::min(confirmed.value_or(t), t);
            else
                open = true;
        }
        if (confirmed) {
            appendFrom(s + (tail - *confirmed), Outcome::Overlap, out);
            return;
        }
        if (open && !final) return;
        if (open && !settled_) {
            // The connection ended inside the overlap: nothing it sent was new.
            appendFrom(held_.size(), Outcome::Overlap, out);
            return;
        }
    }
    // All of it, on a decoder of its own, which finds the first whole frame; the old one's
    // last frame, cut off by the drop, is not played.
    appendFrom(0, Outcome::Gap, out, true);
}

void Splicer::decideOgg(bool final, std::vector<uint8_t>& out) {
    size_t at = 0;
    while (at + 27 <= held_.size()) {
        const auto page = ParseOggPage(held_.data() + at, held_.size() - at);
        if (!page) {
            // A page not yet whole waits for the rest; anything else is skipped bytewise.
            if (!final && std::memcmp(held_.data() + at, "OggS", 4) == 0 &&
                held_.size() - at < 65307)
                return;
            ++at;
            continue;
        }
        // Delivered already: of the stream last delivered, or of one before it that the server
        // starts a listener with (Icecast sends a stream's header pages, then its burst, which
        // may reach back into the stream before).
        const auto seen = delivered_.find(page->serial);
        if (seen != delivered_.end() && page->sequence <= seen->second) {
            at += page->size;
            continue;
        }
        const bool next = lastPage_ && page->serial == lastPage_->serial &&
                          page->sequence == lastPage_->sequence + 1;
        appendFrom(at, next ? Outcome::Overlap : Outcome::Gap, out, !next && page->bos);
        return;
    }
    if (!final && held_.size() <= kMaxUnframed) return;
    if (final && lastPage_ && at >= held_.size()) {
        // Everything was delivered already.
        appendFrom(held_.size(), Outcome::Overlap, out);
        return;
    }
    if (final || held_.size() > kMaxUnframed) appendFrom(at, Outcome::Gap, out);
}

}  // namespace zorvi::audio
