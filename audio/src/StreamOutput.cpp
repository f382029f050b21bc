// The stream's output thread (PulseAudio or the clock) and its event thread (metadata syncs).
#include "Stream.h"

#include <algorithm>
#include <chrono>

#include "Engine.h"
#include "Pulse.h"
#include "StreamTuning.h"

namespace zorvi::audio {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void Stream::outputMain() {
    // Held only while this thread runs, so that BASS_Free closes the server connection even if
    // an event thread of this stream is left behind in a callback.
    const std::shared_ptr<PulseContext> pulseContext = std::move(settings_.pulse);
    // The decoder publishes the stream's rate before the stream opens, so by the first play.
    int rate = settings_.rate;
    size_t resumeFrames = 0;
    std::unique_ptr<PulsePlayback> pulse;
    std::vector<float> buffer;
    Clock::time_point clockStart;
    uint64_t clockFrames = 0;
    uint64_t realWritten = 0;
    bool running = false;

    while (!stopping_) {
        if (!playing_) {
            pulse.reset();
            running = false;
            std::unique_lock lock(playMutex_);
            playChanged_.wait_for(lock, 50ms);
            continue;
        }
        if (!running) {
            running = true;
            if (pcmRate_.load() > 0) rate = pcmRate_.load();
            resumeFrames = static_cast<size_t>(rate) * kResumeMs / 1000;
            clockStart = Clock::now();
            clockFrames = 0;
            if (pulseContext) {
                pulse = std::make_unique<PulsePlayback>(pulseContext, rate, kPulseLatencyMs);
                if (!pulse->waitReady(3000)) pulse.reset();  // carry on by the clock
            }
            // The decoder was held after its first frame; give it a moment to catch up so that
            // playback does not begin with a gap.
            const auto deadline = Clock::now() + 200ms;
            while (!stopping_ && !decoderDone_ && fifo_.available() < resumeFrames &&
                   ring_.size() > 0 && Clock::now() < deadline)
                std::this_thread::sleep_for(2ms);
            clockStart = Clock::now();
        }
        size_t wanted;
        if (pulse && !pulse->failed()) {
            wanted = pulse->writableFrames();
        } else {
            pulse.reset();
            const auto elapsed = Clock::now() - clockStart;
            const uint64_t due =
                std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() * rate /
                1000000;
            wanted = due > clockFrames ? static_cast<size_t>(due - clockFrames) : 0;
            if (wanted > static_cast<size_t>(rate) / 10) {
                // Fell behind (a loaded machine): skip ahead instead of rushing.
                clockFrames = due - rate / 10;
                wanted = static_cast<size_t>(rate) / 10;
            }
            clockFrames += wanted;
        }
        if (wanted > 0) {
            buffer.assign(wanted * 2, 0.0f);
            size_t got = 0;
            if (stalled_ && fifo_.available() >= std::min(resumeFrames, fifo_.capacity() - 1))
                stalled_ = false;
            if (stalled_ && decoderDone_) stalled_ = false;
            if (!stalled_) got = fifo_.pop(buffer.data(), wanted);
            // The last frames still go out; the loop ends after them.
            const bool last = got < wanted && decoderDone_ && fifo_.available() == 0;
            // Stalled means the download ran dry; a decoder merely behind is only a gap.
            if (got < wanted && !last && ring_.size() < kStallBytes) stalled_ = true;
            meter_.feed(buffer.data(), wanted);
            volume_.apply(buffer.data(), wanted);
            if (pulse) {
                pulse->write(buffer.data(), wanted);
                // Heard = handed over minus what still waits in the server.
                realWritten += got;
                const uint64_t queued = pulse->queuedFrames();
                const uint64_t heard = realWritten > queued ? realWritten - queued : 0;
                if (heard > heardFrames_.load()) heardFrames_ = heard;
            } else {
                heardFrames_.fetch_add(got);
            }
            eventWake_.notify_all();
            if (last) {
                ended_ = true;
                playing_ = false;
                meter_.clear();
                break;
            }
        }
        std::unique_lock lock(playMutex_);
        playChanged_.wait_for(lock, kOutputTick, [this] { return stopping_.load() || !playing_; });
    }
    pulse.reset();
    if (ended_ && !stopping_ && (settings_.flags & BASS_STREAM_AUTOFREE)) {
        if (uint32_t h = handle()) Engine::instance().release(h);
    }
}

// ---------------------------------------------------------------------------------------------
// Events

void Stream::eventMain() {
    std::unique_lock lock(metaMutex_);
    for (;;) {
        // Woken by the output as the heard count advances, and by stop(). A wake-up lost to a
        // notification without the lock costs one output step: the count advances again.
        eventWake_.wait(lock, [this] {
            if (stopping_) return true;
            const auto next = timeline_.nextFrame();
            return next && heardFrames_.load() > *next;
        });
        if (stopping_) return;
        // Every title heard since the last wake counts as one change: only the newest fires.
        const uint64_t generation = syncGate_.generation();
        if (!timeline_.heard(heardFrames_.load())) continue;
        lock.unlock();
        fireSyncs(generation);
        lock.lock();
    }
}

void Stream::fireSyncs(uint64_t generation) {
    std::vector<Sync> syncs;
    {
        std::lock_guard lock(syncMutex_);
        syncs = syncs_;
    }
    for (const Sync& sync : syncs) {
        if (!syncGate_.enter(generation)) return;
        sync.proc(sync.handle, handle(), 0, sync.user);
        syncGate_.leave();
    }
}

}  // namespace zorvi::audio
