// The connection to the PulseAudio server (device -1) and one playback stream per channel.
#pragma once

#include <pulse/pulseaudio.h>

#include <cstddef>
#include <memory>

namespace zorvi::audio {

inline constexpr const char* kApplicationName = "Radio Zorvi 96,8 FM";
inline constexpr const char* kApplicationIcon = "pl.zorvi.RadioZorvi";

class PulseContext {
public:
    // Null when no server answers within the bound.
    static std::shared_ptr<PulseContext> connect(int timeoutMs);
    ~PulseContext();
    PulseContext(const PulseContext&) = delete;
    PulseContext& operator=(const PulseContext&) = delete;

    pa_threaded_mainloop* loop() const { return loop_; }
    pa_context* context() const { return context_; }
    bool ready();

private:
    PulseContext() = default;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

// Holds the mainloop lock for one scope.
class PulseLock {
public:
    explicit PulseLock(pa_threaded_mainloop* loop) : loop_(loop) {
        pa_threaded_mainloop_lock(loop_);
    }
    ~PulseLock() { pa_threaded_mainloop_unlock(loop_); }
    PulseLock(const PulseLock&) = delete;
    PulseLock& operator=(const PulseLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

// A float stereo playback stream, written from one thread by polling; no callbacks of ours run
// on PulseAudio's thread.
class PulsePlayback {
public:
    PulsePlayback(std::shared_ptr<PulseContext> context, int rate, int latencyMs);
    ~PulsePlayback();
    PulsePlayback(const PulsePlayback&) = delete;
    PulsePlayback& operator=(const PulsePlayback&) = delete;

    // Waits (bounded) until the server accepted the stream.
    bool waitReady(int timeoutMs);
    bool failed();
    // Frames the server wants now; 0 when none or the stream failed.
    size_t writableFrames();
    void write(const float* frames, size_t count);
    // Frames written but not yet heard, about: the server keeps its buffer at tlength.
    size_t queuedFrames();

private:
    std::shared_ptr<PulseContext> context_;
    pa_stream* stream_ = nullptr;
    int rate_;
    size_t tlengthFrames_ = 0;
};

}  // namespace zorvi::audio
