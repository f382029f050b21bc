// The connection to the PulseAudio server (device -1) and one playback stream per channel.
//
// The connection lives on PulseAudio's own mainloop thread. When the server goes away (restarted,
// replaced by PipeWire), the connection is made again in the background with a growing pause
// (up to 2 s); streams notice through ready()/generation() and open a new playback stream.
#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "PcmFifo.h"
#include "ServerClock.h"

namespace zorvi::audio {

inline constexpr const char* kApplicationName = "Radio Zorvi 96,8 FM";
inline constexpr const char* kApplicationIcon = "pl.zorvi.RadioZorvi";

class PulseContext {
public:
    // Null when no server answers within the bound (one that comes up meanwhile is taken);
    // later losses are repaired in the background.
    static std::shared_ptr<PulseContext> connect(int timeoutMs);
    ~PulseContext();
    PulseContext(const PulseContext&) = delete;
    PulseContext& operator=(const PulseContext&) = delete;

    pa_threaded_mainloop* loop() const { return loop_; }
    // Only under the mainloop lock: the context is replaced on reconnection.
    pa_context* context() const { return context_; }
    bool ready() const { return ready_.load(); }
    // Mainloop threads alive in the process (they run engine code until stopped).
    static int threadsAlive() { return alive_.load(); }

private:
    PulseContext() = default;
    // Mainloop thread (or before the loop runs): a fresh context, connecting.
    bool startContext();
    void scheduleRetry();
    static void StateChanged(pa_context* context, void* self);
    static void RetryDue(pa_mainloop_api* api, pa_time_event* event, const struct timeval*,
                         void* self);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_time_event* retry_ = nullptr;
    int retryMs_ = kFirstRetryMs;
    bool closing_ = false;  // mainloop lock
    bool loopRunning_ = false;
    std::atomic<bool> ready_{false};
    std::atomic<bool> readyOnce_{false};  // the first connection is made
    std::mutex firstMutex_;
    std::condition_variable firstDone_;

    static constexpr int kFirstRetryMs = 100;
    static constexpr int kMaxRetryMs = 2000;
    static inline std::atomic<int> alive_{0};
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

// A float stereo playback stream, fed on the server's request.
//
// The owner's thread stages frames ahead (up to three of the server's requests); the server's
// request is answered from the stage on the mainloop thread, so that a request costs the
// mainloop one wake-up and the owner none. `wake` (mainloop thread) calls the owner when the
// stage runs low, when a request found it short, and on state changes.
class PulsePlayback {
public:
    enum class State { Pending, Ready, Failed };

    PulsePlayback(std::shared_ptr<PulseContext> context, int rate, int targetMs, float volume,
                  std::function<void()> wake);
    ~PulsePlayback();
    PulsePlayback(const PulsePlayback&) = delete;
    PulsePlayback& operator=(const PulsePlayback&) = delete;

    State state() const { return state_.load(); }
    // Once Ready: the buffer the server keeps for the stream, which its first request asks for
    // whole.
    size_t bufferFrames() const { return bufferFrames_.load(); }
    // Owner's thread. Frames the server asked for and did not get: they are due now, silence if
    // nothing else (0 when none, or the stream failed).
    size_t owedFrames() const;
    // Owner's thread. Frames the stage would take besides the owed ones: what the owner has at
    // hand, not more.
    size_t stageRoom() const;
    // Owner's thread: stages `count` frames (at most owed + room) and hands the server at once
    // what it is owed.
    void write(const float* frames, size_t count);
    struct Played {
        uint64_t frames;  // of this stream, heard so far (sink latency included)
        bool moving;      // the server's last report found it playing, not prebuffering
        std::chrono::steady_clock::time_point at;  // when `frames` were heard
    };
    // The server's clock, from its timing reports (see ServerClock); nothing before the first.
    std::optional<Played> playedFrames();
    // The stream's volume at the server (0..1, linear amplitude): heard without waiting for
    // the buffer.
    void setVolume(float volume);

private:
    static void StateChanged(pa_stream* stream, void* self);
    static void WriteRequested(pa_stream* stream, size_t bytes, void* self);
    static void RanDry(pa_stream* stream, void* self);
    static void Started(pa_stream* stream, void* self);
    static void TimingReported(pa_stream* stream, void* self);
    void detachCallbacks();
    // Mainloop lock: hands the server what it wants from the stage; true when the owner should
    // be woken (the stage ran short or low).
    bool feedServer();

    std::shared_ptr<PulseContext> context_;
    pa_stream* stream_ = nullptr;
    int rate_;
    std::atomic<State> state_{State::Pending};
    std::function<void()> wake_;
    // The stage: pushed by the owner's thread, popped under the mainloop lock.
    size_t requestFrames_;  // the server's request size
    // Three requests ahead. Owed more at once (the first request takes the server's whole
    // buffer), write() hands it over in turns as the stage empties.
    PcmFifo stage_;
    std::atomic<size_t> owed_{0};
    static constexpr size_t kFrameBytes = 2 * sizeof(int16_t);  // as the stage keeps them
    static constexpr size_t kStagedRequests = 3;
    static constexpr size_t kRequestEighths = 3;  // of the target
    std::atomic<size_t> bufferFrames_{0};
    // Mainloop lock: handed to the server in all; the last report taken.
    uint64_t writtenFrames_ = 0;
    int64_t lastStampUsec_ = -1;
    int64_t lastReadIndex_ = -1;
    // Written on the mainloop thread as reports come, read by the owner: a lock of its own, so
    // that the owner's look at the clock never waits for the mainloop's turn.
    std::mutex clockMutex_;
    ServerClock clock_;
};

}  // namespace zorvi::audio
