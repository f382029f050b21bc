// Where in the encoded stream a new connection's audio begins that does not continue the audio
// before it. The network thread marks the ring position before it writes the first of those
// bytes; the decoder, having read up to it, joins the two there (a fresh decoder where the new
// audio begins a stream of its own, and a short fade either way). Thread safe.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "decoders/Decoder.h"

namespace zorvi::audio {

struct JoinMark {
    uint64_t at = 0;                  // ring bytes written before the new audio's first one
    Format format = Format::Unknown;  // of the new audio (Unknown: sniffed from its bytes)
    bool restart = false;             // the new audio needs a decoder of its own
};

class JoinMarks {
public:
    void add(const JoinMark& mark) {
        std::lock_guard lock(mutex_);
        marks_.push_back(mark);
    }
    std::optional<JoinMark> first() const {
        std::lock_guard lock(mutex_);
        if (marks_.empty()) return std::nullopt;
        return marks_.front();
    }
    void pop() {
        std::lock_guard lock(mutex_);
        if (!marks_.empty()) marks_.pop_front();
    }

private:
    mutable std::mutex mutex_;
    std::deque<JoinMark> marks_;
};

}  // namespace zorvi::audio
