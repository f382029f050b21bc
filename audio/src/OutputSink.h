// Where a stream's output thread hands its frames: the sound server or, without one, the clock.
// Owned and called by the output thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "Pulse.h"

namespace zorvi::audio {

class OutputSink {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~OutputSink() = default;

    // Frames to hand over now: silence where the stream has none.
    virtual size_t wanted(Clock::time_point now) = 0;
    // Frames it takes ahead besides the wanted ones, only of what the stream has at hand.
    virtual size_t ahead() const { return 0; }
    virtual void write(const float* frames, size_t count) = 0;
    struct Heard {
        uint64_t frames;       // output frames heard, of all handed over to any sink
        bool moving;           // the count runs on by itself (the server is playing)
        Clock::time_point at;  // when the count held
    };
    // `written`: output frames handed over in all, this sink's and earlier ones'.
    virtual Heard heard(uint64_t written) = 0;
    // The sink wakes the output thread when it wants data; else the thread wakes on a tick.
    virtual bool wakesItself() const = 0;
};

// Paced by the steady clock from its creation; sends nothing anywhere.
class ClockSink final : public OutputSink {
public:
    ClockSink(int rate, Clock::time_point start) : rate_(rate), start_(start) {}
    size_t wanted(Clock::time_point now) override;
    void write(const float*, size_t) override {}
    Heard heard(uint64_t written) override { return {written, false, Clock::now()}; }
    bool wakesItself() const override { return false; }

private:
    int rate_;
    Clock::time_point start_;
    uint64_t frames_ = 0;  // handed over since start_
};

// A PulseAudio playback stream, heard by the server's clock.
class PulseSink final : public OutputSink {
public:
    PulseSink(std::shared_ptr<PulseContext> context, int rate, int targetMs, float volume,
              std::function<void()> wake);
    PulsePlayback::State state() const { return playback_.state(); }
    size_t bufferFrames() const { return playback_.bufferFrames(); }
    // The first write is near: the frames handed over before it were not this sink's.
    void begin(uint64_t written);
    // The volume at the server, sent when it differs from the last one sent (or `force`).
    void setVolume(float volume, bool force);

    size_t wanted(Clock::time_point) override { return playback_.owedFrames(); }
    size_t ahead() const override { return playback_.stageRoom(); }
    void write(const float* frames, size_t count) override { playback_.write(frames, count); }
    Heard heard(uint64_t written) override;
    bool wakesItself() const override { return true; }

private:
    PulsePlayback playback_;
    float sentVolume_;
    uint64_t base_ = 0;   // output frames handed over before this sink began
    bool begun_ = false;  // base_ is set
};

}  // namespace zorvi::audio
