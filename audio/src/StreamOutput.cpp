// The stream's output thread (PulseAudio or the clock) and its event thread (metadata syncs).
#include <algorithm>
#include <chrono>
#include <deque>

#include "Engine.h"
#include "Pulse.h"
#include "Stream.h"
#include "StreamTuning.h"

namespace zorvi::audio {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void Stream::wakeOutput() {
    outputEvent_ = true;
    { std::lock_guard lock(playMutex_); }
    playChanged_.notify_all();
}

void Stream::dropTitleDue() {
    std::lock_guard lock(metaMutex_);
    titleDue_.reset();
}

namespace {

// Output frames handed over (silence for gaps included) against stream frames among them, so
// that a heard output position becomes a heard stream position.
class HeardMap {
public:
    void wrote(uint64_t frames, uint64_t real) {
        out_ += frames;
        real_ += real;
        blocks_.push_back({out_, real_});
    }
    uint64_t written() const { return out_; }
    // Stream frames that follow `heard` output frames without silence between them: up to
    // this count the heard stream frames run on at the output's pace. After realAt(heard).
    uint64_t gaplessUntil(uint64_t heard) const {
        uint64_t outBegin = baseOut_, realBegin = baseReal_;
        for (const Block& b : blocks_) {
            // Silence after the block's stream frames, if any, begins here.
            if (outBegin + (b.realEnd - realBegin) < b.outEnd && b.outEnd > heard) return b.realEnd;
            outBegin = b.outEnd;
            realBegin = b.realEnd;
        }
        return real_;
    }
    // Stream frames heard once `heard` output frames are; real frames lead each block.
    uint64_t realAt(uint64_t heard) {
        while (!blocks_.empty() && blocks_.front().outEnd <= heard) {
            baseOut_ = blocks_.front().outEnd;
            baseReal_ = blocks_.front().realEnd;
            blocks_.pop_front();
        }
        if (blocks_.empty()) return baseReal_;
        const uint64_t inBlock = blocks_.front().realEnd - baseReal_;
        return baseReal_ + std::min(heard - baseOut_, inBlock);
    }

private:
    struct Block {
        uint64_t outEnd, realEnd;
    };
    std::deque<Block> blocks_;
    uint64_t out_ = 0, real_ = 0, baseOut_ = 0, baseReal_ = 0;
};

int64_t Ns(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

void Stream::outputMain() {
    // Held only while this thread runs, so that BASS_Free closes the server connection even if
    // an event thread of this stream is left behind in a callback.
    const std::shared_ptr<PulseContext> pulseContext = std::move(settings_.pulse);
    const auto serverWait = std::chrono::milliseconds(settings_.serverWaitMs);
    const auto wake = [this] { wakeOutput(); };
    int rate = 0;
    size_t resumeFrames = 0;
    std::unique_ptr<PulsePlayback> pulse;
    float sentVolume = -1;    // the volume the server has for `pulse`
    uint64_t pulseBase = 0;   // output frames handed over before `pulse` began
    bool pulseBegun = false;  // pulseBase is set: `pulse` has been written to
    std::vector<float> buffer;
    HeardMap heard;
    uint64_t heardOut = 0;
    Clock::time_point clockStart;
    uint64_t clockFrames = 0;
    bool onClock = false;
    bool lost = false;  // the stream is on the clock for want of a server, since lostSince
    Clock::time_point lostSince{};
    Clock::time_point nextAttempt{};
    std::optional<Clock::time_point> drainUntil;  // the decoder ended: let the server play out
    bool running = false;

    auto openPulse = [&] {
        sentVolume = volume_.get();
        pulse =
            std::make_unique<PulsePlayback>(pulseContext, rate, kPulseTargetMs, sentVolume, wake);
        pulseBegun = false;
        nextAttempt = Clock::now() + kPulseRetry;
    };
    // Waits for the stream's own events only: stop, play state, the server, the volume.
    auto waitEvent = [&](std::optional<Clock::time_point> deadline) {
        std::unique_lock lock(playMutex_);
        auto woken = [&] {
            return stopping_.load() || !playing_.load() || outputEvent_.load() ||
                   volumeChanged_.load();
        };
        if (deadline)
            playChanged_.wait_until(lock, *deadline, woken);
        else
            playChanged_.wait(lock, woken);
        outputEvent_ = false;
    };

    while (!stopping_) {
        if (!playing_) {
            dropTitleDue();
            pulse.reset();
            running = false;
            onClock = false;
            anchorMoving_ = false;
            std::unique_lock lock(playMutex_);
            playChanged_.wait(lock, [this] { return stopping_.load() || playing_.load(); });
            continue;
        }
        if (!running) {
            running = true;
            if (rate == 0) {
                // The decoder publishes its rate before the stream can be played.
                rate = pcmRate_.load() > 0 ? pcmRate_.load() : settings_.rate;
                resumeFrames = static_cast<size_t>(rate) * kResumeMs / 1000;
                meter_.setRate(rate);
                outputRate_ = rate;
            }
            if (pulseContext && pulseContext->ready()) {
                openPulse();
                const auto deadline = Clock::now() + kPulseOpenWait;
                while (!stopping_ && playing_ && pulse->state() == PulsePlayback::State::Pending &&
                       Clock::now() < deadline)
                    waitEvent(deadline);
            }
            if (stopping_ || !playing_) continue;
            // The decoder was held after its first frame; give it a moment to catch up so that
            // playback does not begin with a gap.
            if (!decoderDone_ && ring_.size() > 0)
                fifo_.waitForData(resumeFrames, Clock::now() + kCatchUpWait);
        }
        const auto now = Clock::now();
        if (pulse && pulse->state() == PulsePlayback::State::Failed) {
            // What the server held is lost with it: it counts as heard.
            pulse.reset();
            heardOut = heard.written();
        }
        if (!pulse && pulseContext && pulseContext->ready() && now >= nextAttempt) openPulse();
        const bool onPulse = pulse && pulse->state() == PulsePlayback::State::Ready;
        if (pulseContext) {
            if (onPulse) {
                lost = false;
            } else if (!lost) {
                lost = true;
                lostSince = now;
            } else if (now - lostSince >= serverWait) {
                driverLost_ = true;
                playing_ = false;
                dropTitleDue();
                meter_.clear();
                break;
            }
        }

        size_t wanted = 0;
        if (onPulse) {
            onClock = false;
            if (!pulseBegun) {
                // The clock may have run on while the server accepted the stream.
                pulseBase = heard.written();
                pulseBegun = true;
            }
            if (volumeChanged_.exchange(false) || sentVolume != volume_.get()) {
                sentVolume = volume_.get();
                pulse->setVolume(sentVolume);
            }
            if (!drainUntil) wanted = pulse->writableFrames();
        } else if (!drainUntil) {
            volumeChanged_ = false;
            if (!onClock) {
                onClock = true;
                clockStart = now;
                clockFrames = 0;
            }
            const uint64_t due =
                std::chrono::duration_cast<std::chrono::microseconds>(now - clockStart).count() *
                rate / 1000000;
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
            // The last frames still go out; the stream ends once they are heard.
            const bool last = got < wanted && decoderDone_ && fifo_.available() == 0;
            // Stalled means the download ran dry; a decoder merely behind is only a gap.
            if (got < wanted && !last && ring_.size() < kStallBytes) stalled_ = true;
            if (last) {
                wanted = got;  // no silence after the end
                const double buffered = double(heard.written() + wanted - heardOut) / rate;
                drainUntil = now + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(buffered) + kDrainSlack);
            }
            meter_.feed(buffer.data(), wanted);
            // The volume is the server's (heard at once); the clock sends nothing.
            if (onPulse) pulse->write(buffer.data(), wanted);
            heard.wrote(wanted, got);
        }

        // What is heard now: the server's clock on PulseAudio, everything handed over on the
        // clock.
        uint64_t position = heard.written();
        bool serverMoving = false;
        if (onPulse) {
            const auto played = pulse->playedFrames();
            position = std::min(heard.written(), pulseBase + (played ? played->frames : 0));
            serverMoving = played && played->moving;
        }
        const auto measured = Clock::now();
        heardOut = std::max(heardOut, position);
        anchorFrames_ = heardOut;
        anchorNs_ = Ns(measured);
        // Before the server starts, and while it fills its buffer again after running dry, the
        // heard position stands: moved on meanwhile, levels ran ahead and then fell back.
        anchorMoving_ = serverMoving && heardOut < heard.written();
        const uint64_t heardReal = heard.realAt(heardOut);
        const uint64_t gapless = heard.gaplessUntil(heardOut);
        const bool heardMore = heardReal > heardFrames_.load();
        if (heardMore) heardFrames_ = heardReal;
        // Under the event thread's mutex after the store above, so a notification below
        // cannot fall between its look at the heard count and its wait.
        std::optional<uint64_t> framesToTitle;
        bool wakeEvents = false;
        bool foreseen = false;
        {
            std::lock_guard lock(metaMutex_);
            framesToTitle = timeline_.framesUntilNext(heardReal);
            // When the next title is heard, on the server's clock: the event thread waits for
            // that moment itself, so a late turn of this thread does not delay the sync. Only
            // over stream frames played without a gap, which the clock cannot foresee.
            std::optional<TitleDue> due;
            if (anchorMoving_ && playing_ && framesToTitle && *framesToTitle > 0 &&
                heardReal + *framesToTitle <= gapless) {
                due =
                    TitleDue{measured + std::chrono::microseconds(*framesToTitle * 1000000 / rate),
                             heardReal + *framesToTitle};
            }
            // The event thread only needs to hear of a title heard, or of one due sooner than it
            // waits for; a later moment merely costs it one more look.
            wakeEvents = (heardMore && framesToTitle == 0) ||
                         (due && (!titleDue_ || due->at + kTitleDueSlack < titleDue_->at));
            titleDue_ = due;
            foreseen = due.has_value();
        }
        // Not on every step: that cost the event thread a dozen empty wake-ups a second.
        if (wakeEvents) eventWake_.notify_all();

        if (drainUntil && (heardOut >= heard.written() || now >= *drainUntil)) {
            ended_ = true;
            playing_ = false;
            dropTitleDue();
            meter_.clear();
            break;
        }
        // Next wake-up: the server asking for data (or the clock's next tick), and, for a
        // title the event thread cannot foresee, the moment it is heard.
        std::optional<Clock::time_point> deadline;
        if (!onPulse) deadline = now + kOutputTick;
        if (onPulse && drainUntil) deadline = now + kOutputTick;
        if (onPulse && !foreseen) {
            // Woken exactly at the title's first frame, that frame is not yet heard: the wake
            // is for the moment it is.
            if (framesToTitle && *framesToTitle > 0) {
                const auto ahead = std::chrono::microseconds(*framesToTitle * 1000000 / rate);
                const auto at = now + std::max<Clock::duration>(ahead, kMetaResolution);
                deadline = deadline ? std::min(*deadline, at) : at;
            }
        }
        waitEvent(deadline);
    }
    pulse.reset();
    anchorMoving_ = false;
    if (ended_ && !stopping_ && (settings_.flags & BASS_STREAM_AUTOFREE)) {
        if (uint32_t h = handle()) Engine::instance().release(h);
    }
}

// ---------------------------------------------------------------------------------------------
// Events

void Stream::eventMain() {
    std::unique_lock lock(metaMutex_);
    for (;;) {
        // Woken by stop(), by the output once the heard count passes a title, and by the moment
        // the output foresaw for the next one.
        uint64_t heardNow = 0;
        for (;;) {
            if (stopping_) return;
            heardNow = heardFrames_.load();
            if (titleDue_ && Clock::now() >= titleDue_->at) {
                heardNow = std::max(heardNow, titleDue_->frames);
                titleDue_.reset();
                break;
            }
            const auto next = timeline_.nextFrame();
            if (next && heardNow > *next) break;
            if (titleDue_)
                eventWake_.wait_until(lock, titleDue_->at);
            else
                eventWake_.wait(lock);
        }
        // Every title heard since the last wake counts as one change: only the newest fires.
        const uint64_t generation = syncGate_.generation();
        if (!timeline_.heard(heardNow)) continue;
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
