// Process-wide engine state: initialisation, options, the handle registry and the reaper that
// joins the threads of freed streams.
//
// Ownership: the registry holds one shared_ptr per live stream. Freeing a stream removes it from
// the registry and hands it to the reaper, which joins its threads once they have finished (each
// thread's end wakes it); a stream whose callback is still running stays with the reaper, so no
// call ever waits for a callback. Streams still running after BASS_Free are kept, never
// detached, until their threads end, and threadsRunning() counts them, so that the library is
// never unloaded under a thread. Entry points copy the shared_ptr out of the registry and never
// hold the registry lock while calling out.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Options.h"

namespace zorvi::audio {

class Stream;
class OutputDevice;

void SetError(int code);
int LastError();

class Engine {
public:
    static Engine& instance();

    int init(int device, uint32_t rate);  // error code
    int free();                           // error code

    bool initialised() const { return initialised_.load(); }
    int rate() const { return rate_.load(); }
    std::shared_ptr<OutputDevice> output();  // null for the "no sound" device
    Options& options() { return options_; }

    // Creation in progress: BASS_Free cancels it. False when the engine is not initialised.
    bool addPending(const std::shared_ptr<Stream>& stream);
    // False when BASS_Free took it meanwhile.
    bool removePending(const std::shared_ptr<Stream>& stream);
    // 0 when the engine was freed meanwhile.
    uint32_t publish(const std::shared_ptr<Stream>& stream);
    std::shared_ptr<Stream> find(uint32_t handle);
    // Takes the stream out of the registry, stops it and lets the reaper join it. False when the
    // handle is not registered (any more).
    bool release(uint32_t handle);
    // A stream that never got a handle.
    void retire(std::shared_ptr<Stream> stream);

    uint32_t nextSyncHandle() { return nextSync_.fetch_add(1); }

    // A stream thread is about to return (any thread).
    void threadEnded();
    // Engine threads not yet finished, the sound output's included; joins those that
    // have finished.
    size_t threadsRunning();

private:
    Engine() = default;
    void reaperLoop();
    void startReaper();
    // Joins finished streams; returns how many are still running.
    size_t reapFinished();
    // Under mutex_: takes the finished streams out of abandoned_ (and retired_), to be joined
    // once the lock is released.
    std::vector<std::shared_ptr<Stream>> takeFinished(bool withRetired);

    std::mutex lifecycle_;  // serialises init and free
    std::atomic<bool> initialised_{false};
    std::atomic<int> rate_{44100};
    Options options_;

    std::mutex mutex_;  // guards everything below
    std::shared_ptr<OutputDevice> output_;
    std::map<uint32_t, std::shared_ptr<Stream>> streams_;
    std::set<std::shared_ptr<Stream>> pending_;
    std::vector<std::shared_ptr<Stream>> retired_;
    // Streams whose threads outlived BASS_Free (a callback blocked); joined once finished.
    std::vector<std::shared_ptr<Stream>> abandoned_;
    std::condition_variable threadsChanged_;
    std::condition_variable reaperWake_;
    bool reaperStop_ = false;
    uint64_t wakeCount_ = 0;  // bumped by every thread end, retirement and stop
    std::thread reaper_;
    std::atomic<bool> reaperRunning_{false};  // reaper_ itself is only touched under lifecycle_
    uint32_t nextHandle_ = 1;

    std::atomic<uint32_t> nextSync_{1};
};

}  // namespace zorvi::audio
