// Where a stream's output thread hands its frames: a device's playback stream or, without one,
// the clock. Owned and called by the output thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace zorvi::audio {

class OutputSink {
public:
    using Clock = std::chrono::steady_clock;
    enum class State { Pending, Ready, Failed };
    virtual ~OutputSink() = default;

    // Pending while the device takes the stream; Failed once it is lost, with what it held.
    virtual State state() const { return State::Ready; }
    // Once Ready: what the device's first want takes at once (its whole buffer), which the
    // decoder is given a moment to gather so that playback does not begin with a gap.
    virtual size_t bufferFrames() const { return 0; }
    // The first write is near: the frames handed over before it were not this sink's.
    virtual void begin(uint64_t /*written*/) {}
    // The volume where the stream is heard (0..1), sent when it differs from the last one sent
    // (or `force`); the clock has nowhere to send it.
    virtual void setVolume(float /*volume*/, bool /*force*/) {}
    // Frames to hand over now: silence where the stream has none.
    virtual size_t wanted(Clock::time_point now) = 0;
    // Frames it takes ahead besides the wanted ones, only of what the stream has at hand.
    virtual size_t ahead() const { return 0; }
    virtual void write(const float* frames, size_t count) = 0;
    struct Heard {
        uint64_t frames;       // output frames heard, of all handed over to any sink
        bool moving;           // the count runs on by itself (the device is playing)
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

// What every device's sink shares: its frames counted after those of the sinks before it, and
// the volume sent only when it changed. It wakes the output thread itself.
class DeviceSink : public OutputSink {
public:
    void begin(uint64_t written) final;
    void setVolume(float volume, bool force) final;
    Heard heard(uint64_t written) final;
    bool wakesItself() const final { return true; }

protected:
    explicit DeviceSink(float volume) : sentVolume_(volume) {}
    struct Played {
        uint64_t frames;  // of this sink, heard so far (the device's latency included)
        bool moving;      // the device's clock runs: it plays, not filling or run dry
        Clock::time_point at;
    };
    // By the device's clock; nothing before it first tells.
    virtual std::optional<Played> played() = 0;
    virtual void sendVolume(float volume) = 0;

private:
    float sentVolume_;
    uint64_t base_ = 0;   // output frames handed over before this sink began
    bool begun_ = false;  // base_ is set
};

}  // namespace zorvi::audio
