// The sound output on Linux: the connection to the PulseAudio server (device -1) and one
// playback stream per channel.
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

#include "OutputDevice.h"
#include "OutputSink.h"
#include "PcmFifo.h"
#include "ServerClock.h"

namespace zorvi::audio {

// The server's buffer for a stream: it asks for 3/8 of it at a time (225 ms), and each request
// wakes this process twice, the server's loop and, about every other one, the output thread. At
// 300 ms in quarters the engine woke 46 times a second, mpg123 52-66. The sink's own share stays
// 75 ms ((600 - 2 x 225) / 2), so a volume change is heard as soon as before. Levels, titles and
// volume follow the server's clock, so the length is not heard. (Below the stream's PCM FIFO,
// which the server's first request takes whole.)
inline constexpr int kPulseTargetMs = 600;

class PulseContext final : public OutputDevice, public std::enable_shared_from_this<PulseContext> {
public:
    // Null when no server answers within the bound (one that comes up meanwhile is taken);
    // later losses are repaired in the background.
    static std::shared_ptr<PulseContext> connect(int timeoutMs);
    ~PulseContext() override;
    PulseContext(const PulseContext&) = delete;
    PulseContext& operator=(const PulseContext&) = delete;

    pa_threaded_mainloop* loop() const { return loop_; }
    // Only under the mainloop lock: the context is replaced on reconnection.
    pa_context* context() const { return context_; }
    bool ready() const override { return ready_.load(); }
    uint64_t generation() const override { return generation_.load(); }
    std::unique_ptr<OutputSink> openSink(int rate, float volume,
                                         std::function<void()> wake) override;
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
    std::atomic<uint64_t> generation_{0};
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

// A float stereo playback stream, fed on the server's request and heard by the server's clock.
//
// The owner's thread stages frames ahead (up to three of the server's requests); the server's
// request is answered from the stage on the mainloop thread, so that a request costs the
// mainloop one wake-up and the owner none. `wake` (mainloop thread) calls the owner when the
// stage runs low, when a request found it short, and on state changes.
class PulsePlayback final : public DeviceSink {
public:
    PulsePlayback(std::shared_ptr<PulseContext> context, int rate, int targetMs, float volume,
                  std::function<void()> wake);
    ~PulsePlayback() override;
    PulsePlayback(const PulsePlayback&) = delete;
    PulsePlayback& operator=(const PulsePlayback&) = delete;

    State state() const override { return state_.load(); }
    // Once Ready: the buffer the server keeps for the stream, which its first request asks for
    // whole.
    size_t bufferFrames() const override { return bufferFrames_.load(); }
    // Frames the server asked for and did not get: they are due now, silence if nothing else
    // (0 when none, or the stream failed).
    size_t wanted(Clock::time_point) override;
    // Frames the stage would take besides the owed ones: what the owner has at hand, not more.
    size_t ahead() const override;
    // Stages `count` frames (at most owed + room) and hands the server at once what it is owed.
    void write(const float* frames, size_t count) override;

private:
    // The server's clock, from its timing reports (see ServerClock); nothing before the first.
    std::optional<Played> played() override;
    // The stream's volume at the server (linear amplitude): heard without waiting for the
    // buffer.
    void sendVolume(float volume) override;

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
