// Splits a SHOUTcast/Icecast body into audio bytes and in-band metadata blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace zorvi::audio {

class IcyDemux {
public:
    // Receives audio bytes; returns false to stop feeding (the transfer is being cancelled).
    using AudioSink = std::function<bool(const uint8_t* data, size_t size)>;
    // Receives a metadata block that differs from the previous one (trailing NULs removed) and
    // the count of audio bytes that came before it.
    using MetaSink = std::function<void(const std::string& block, uint64_t audioPosition)>;

    // metaInt 0: the body is audio only.
    IcyDemux(long metaInt, AudioSink audio, MetaSink meta);

    // Any chunking of the body gives the same result. False when the audio sink refused.
    bool feed(const uint8_t* data, size_t size);
    uint64_t audioBytes() const { return audioBytes_; }

private:
    enum class State { Audio, Length, Block };
    long metaInt_;
    AudioSink audio_;
    MetaSink meta_;
    State state_ = State::Audio;
    long untilMeta_;
    size_t blockLeft_ = 0;
    std::string block_;
    std::string last_;
    uint64_t audioBytes_ = 0;
};

}  // namespace zorvi::audio
