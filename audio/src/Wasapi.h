// The sound output on Windows: WASAPI in shared mode on the default render endpoint (device -1),
// one event-driven playback stream per channel.
//
// The device keeps a watcher thread that listens for a changed default endpoint and reopens a
// lost one in the background with a growing pause (up to 2 s); streams notice through
// ready()/generation() and open a new sink. Each sink has a render thread that waits on the
// endpoint's event (and its own), feeds the endpoint from a stage the output thread fills, and
// reads the endpoint's clock, so that levels, titles and the heard position follow what is
// heard.
#pragma once

#include <mmdeviceapi.h>
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "OutputDevice.h"
#include "OutputSink.h"
#include "PcmFifo.h"
#include "WasapiCom.h"

namespace zorvi::audio {

// The endpoint's buffer for a stream, asked for at Initialize (shared mode rounds it up to whole
// periods): three of its 10 ms periods, refilled by the render thread on each, which does
// nothing else. Kept small because Wine counts a frame as played once it leaves this buffer,
// whatever PulseAudio still holds: at 100 ms, levels and titles under Wine came 70 ms late (on
// Windows the endpoint's clock is exact at any size). The output thread stages frames ahead
// of it and is woken only when the stage runs low, not on each of the endpoint's periods.
inline constexpr int kWasapiBufferMs = 30;
inline constexpr int kWasapiStageMs = 300;

// An owned Win32 event (manual or auto reset).
class WinEvent {
public:
    explicit WinEvent(bool manualReset = false)
        : handle_(CreateEventW(nullptr, manualReset, FALSE, nullptr)) {}
    ~WinEvent() {
        if (handle_) CloseHandle(handle_);
    }
    WinEvent(const WinEvent&) = delete;
    WinEvent& operator=(const WinEvent&) = delete;
    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void set() const { SetEvent(handle_); }

private:
    HANDLE handle_;
};

class WasapiDevice final : public OutputDevice, public std::enable_shared_from_this<WasapiDevice> {
public:
    // Null when no default render endpoint takes a stream within the bound (one that comes up
    // meanwhile is taken).
    static std::shared_ptr<WasapiDevice> connect(int timeoutMs);
    ~WasapiDevice() override;
    WasapiDevice(const WasapiDevice&) = delete;
    WasapiDevice& operator=(const WasapiDevice&) = delete;

    bool ready() const override { return ready_.load(); }
    uint64_t generation() const override { return generation_.load(); }
    std::unique_ptr<OutputSink> openSink(int rate, float volume,
                                         std::function<void()> wake) override;

    // A sink's thread: the endpoint was invalidated under it; it is opened again in the
    // background.
    void lost();
    // Sinks' threads: failures of opening and playing, each told once.
    FailureLog& sinkLog() { return sinkLog_; }

    // Threads of the output alive in the process: watchers and render threads.
    static int threadsAlive() { return alive_.load(); }
    static void threadStarted() { alive_.fetch_add(1); }
    static void threadJoined() { alive_.fetch_sub(1); }

private:
    WasapiDevice() = default;
    void watchMain();
    // Watcher thread: the default render endpoint takes a shared stream now.
    static bool probe(IMMDeviceEnumerator* enumerator, FailureLog& log);

    WinEvent cancel_{true};
    WinEvent lost_;
    WinEvent changed_;
    std::thread watcher_;
    std::atomic<bool> ready_{false};
    std::atomic<uint64_t> generation_{0};
    std::mutex firstMutex_;
    std::condition_variable firstDone_;
    FailureLog sinkLog_;

    static constexpr int kFirstRetryMs = 100;
    static constexpr int kMaxRetryMs = 2000;
    static inline std::atomic<int> alive_{0};
};

// A float stereo stream at the stream's own rate (the audio engine converts to its mix format),
// fed when the endpoint asks and heard by the endpoint's clock.
//
// The output thread stages frames (up to kWasapiStageMs besides what is owed); the render thread
// moves them into the endpoint's buffer on each of its events, so that the endpoint's period
// costs the output thread nothing. `wake` (render thread) calls the output thread when the
// endpoint had room the stage could not fill, when the stage runs low, when the endpoint's clock
// starts to run, and on state changes.
class WasapiSink final : public DeviceSink {
public:
    WasapiSink(std::shared_ptr<WasapiDevice> device, int rate, float volume,
               std::function<void()> wake);
    ~WasapiSink() override;
    WasapiSink(const WasapiSink&) = delete;
    WasapiSink& operator=(const WasapiSink&) = delete;

    State state() const override { return state_.load(); }
    // Once Ready: the endpoint's buffer, which its first want takes whole.
    size_t bufferFrames() const override { return bufferFrames_.load(); }
    // The endpoint's room that the stage could not fill: due now, silence if nothing else.
    size_t wanted(Clock::time_point) override;
    // What the stage would take besides: what the owner has at hand, not more.
    size_t ahead() const override;
    void write(const float* frames, size_t count) override;

private:
    // The endpoint's clock as the render thread last read it, dated on the steady clock.
    std::optional<Played> played() override;
    // Heard at once: the audio engine applies the session's volume after the buffer.
    void sendVolume(float volume) override;

    class Render;  // the render thread's COM objects and steps (WasapiSink.cpp)
    void renderMain();

    std::shared_ptr<WasapiDevice> device_;
    const int rate_;
    std::function<void()> wake_;
    std::atomic<State> state_{State::Pending};
    std::atomic<size_t> bufferFrames_{0};

    WinEvent cancel_{true};
    WinEvent fed_;     // the output thread staged what was owed
    WinEvent volume_;  // a new volume is to be sent
    std::atomic<float> volumeToSend_;

    // The stage: pushed by the output thread, popped by the render thread; made by the render
    // thread (its size follows the endpoint's buffer) before the sink is Ready. owed_ changes
    // only under stageMutex_, with the pops and pushes that settle it, so that frames staged
    // meanwhile are never owed twice.
    const size_t stageFrames_;
    std::unique_ptr<PcmFifo> stage_;
    mutable std::mutex stageMutex_;
    size_t owed_ = 0;       // stageMutex_
    bool lowTold_ = false;  // stageMutex_: the output thread was woken for a low stage

    // This sink's frames heard at `qpc100ns` (QueryPerformanceCounter, in 100 ns units).
    struct Position {
        uint64_t frames;
        int64_t qpc100ns;
        bool moving;
    };
    std::mutex positionMutex_;
    std::optional<Position> position_;

    std::thread thread_;
};

}  // namespace zorvi::audio
