/*
 * Runs a state machine over the body: metaInt_ audio bytes, one length byte, a block of that
 * length, then audio again. All progress is kept in members, so a chunk may end anywhere and the
 * next feed() resumes there. Audio goes straight to its sink, while a block is gathered in block_
 * until complete.
 */
#include "IcyDemux.h"

#include <algorithm>
#include <utility>

namespace zorvi::audio {

IcyDemux::IcyDemux(long metaInt, AudioSink audio, MetaSink meta)
    : metaInt_(metaInt), audio_(std::move(audio)), meta_(std::move(meta)), untilMeta_(metaInt) {}

bool IcyDemux::feed(const uint8_t* data, size_t size) {
    while (size > 0) {
        switch (state_) {
            case State::Audio: {
                size_t n = metaInt_ > 0 ? std::min<size_t>(size, untilMeta_) : size;
                // On refusal the rest of the chunk is dropped and these bytes are not counted.
                if (!audio_(data, n)) return false;
                audioBytes_ += n;
                data += n;
                size -= n;
                if (metaInt_ > 0) {
                    untilMeta_ -= static_cast<long>(n);
                    if (untilMeta_ == 0) state_ = State::Length;
                }
                break;
            }
            case State::Length: {
                // The length byte counts 16-byte units, so a block never exceeds 4080 bytes.
                blockLeft_ = static_cast<size_t>(*data) * 16;
                ++data;
                --size;
                block_.clear();
                untilMeta_ = metaInt_;
                // A zero length byte carries no block: last_ stays as it was.
                state_ = blockLeft_ > 0 ? State::Block : State::Audio;
                break;
            }
            case State::Block: {
                size_t n = std::min(size, blockLeft_);
                block_.append(reinterpret_cast<const char*>(data), n);
                data += n;
                size -= n;
                blockLeft_ -= n;
                if (blockLeft_ == 0) {
                    size_t end = block_.find('\0');
                    if (end != std::string::npos) block_.resize(end);
                    // last_ starts empty, so an empty first block is not reported.
                    if (block_ != last_) {
                        last_ = block_;
                        meta_(last_, audioBytes_);
                    }
                    state_ = State::Audio;
                }
                break;
            }
        }
    }
    return true;
}

}  // namespace zorvi::audio
