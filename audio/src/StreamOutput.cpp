// The stream's output thread (the system's sound output or the clock) and its event thread
// (metadata and end syncs).
#include <algorithm>
#include <array>
#include <chrono>
#include <deque>

#include "Engine.h"
#include "Log.h"
#include "OutputDevice.h"
#include "OutputSink.h"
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

// The output thread's own state and its steps; nothing here is touched by another thread.
class Stream::OutputStage {
public:
    explicit OutputStage(Stream& stream)
        : s_(stream),
          // Held only while this thread runs, so that BASS_Free closes the sound output
          // even if an event thread of this stream is left behind in a callback.
          output_(std::move(stream.settings_.output)),
          serverWait_(stream.settings_.serverWaitMs) {}

    void run();

private:
    // The stream was played (first, or again after a halt): the rate is known, the device's
    // sink is opened and the decoder given a moment. False when stopped meanwhile.
    bool begin();
    void openDevice();
    // Waits for the stream's own events only: stop, play state, the device, the volume.
    void waitEvent(std::optional<Clock::time_point> deadline);
    // The sink to write to now (the device's once it takes the stream, else the clock).
    // Null when the sound output stayed away past the bound: the stream then stops.
    OutputSink* chooseSink(Clock::time_point now);
    // Hands the sink what it wants from the FIFO, silence for a gap, and notices the end.
    void fill(OutputSink& sink, Clock::time_point now);
    // The first `frames` of the chunk to the meter and the sink. The volume is the device's
    // (heard at once); the clock sends nothing.
    void handOver(OutputSink& sink, size_t frames) {
        s_.meter_.feed(chunk_.data(), frames);
        sink.write(chunk_.data(), frames);
    }
    // Where the listener is, by the sink; what a title's sync needs; the next wake-up.
    std::optional<Clock::time_point> followHeard(OutputSink& sink, Clock::time_point now);
    void finish();

    Stream& s_;
    const std::shared_ptr<OutputDevice> output_;
    const std::chrono::milliseconds serverWait_;
    int rate_ = 0;
    size_t resumeFrames_ = 0;
    bool running_ = false;

    // Sinks: the device's while there is one, the clock meanwhile.
    std::unique_ptr<OutputSink> device_;
    uint64_t deviceGeneration_ = 0;  // the output's connection it was opened under
    std::unique_ptr<ClockSink> clock_;
    Clock::time_point nextAttempt_{};  // of a new device sink
    // The stream is on the clock for want of a device, since lostSince_.
    bool lost_ = false;
    bool everOnDevice_ = false;
    Clock::time_point lostSince_{};
    Clock::time_point stalledSince_{};

    // Frames on their way from the FIFO to the sink, or silence.
    static constexpr size_t kChunkFrames = 2048;
    std::array<float, kChunkFrames * 2> chunk_{};
    HeardMap heard_;
    uint64_t heardOut_ = 0;                        // output frames heard
    std::optional<Clock::time_point> drainUntil_;  // the decoder ended: let the device play out
};

void Stream::outputMain() { OutputStage(*this).run(); }

void Stream::OutputStage::openDevice() {
    deviceGeneration_ = output_->generation();
    device_ = output_->openSink(rate_, s_.volume_.get(), [this] { s_.wakeOutput(); });
    nextAttempt_ = Clock::now() + kSinkRetry;
}

void Stream::OutputStage::waitEvent(std::optional<Clock::time_point> deadline) {
    std::unique_lock lock(s_.playMutex_);
    auto woken = [&] {
        return s_.stopping_.load() || !s_.playing_.load() || s_.outputEvent_.load() ||
               s_.volumeChanged_.load();
    };
    if (deadline)
        s_.playChanged_.wait_until(lock, *deadline, woken);
    else
        s_.playChanged_.wait(lock, woken);
    s_.outputEvent_ = false;
}

bool Stream::OutputStage::begin() {
    running_ = true;
    if (rate_ == 0) {
        // The decoder publishes its rate before the stream can be played.
        rate_ = s_.pcmRate_.load() > 0 ? s_.pcmRate_.load() : s_.settings_.rate;
        resumeFrames_ = static_cast<size_t>(rate_) * kResumeMs / 1000;
        s_.meter_.setRate(rate_);
        s_.outputRate_ = rate_;
    }
    if (output_ && output_->ready()) {
        openDevice();
        const auto deadline = Clock::now() + kSinkOpenWait;
        while (!s_.stopping_ && s_.playing_ && device_->state() == OutputSink::State::Pending &&
               Clock::now() < deadline)
            waitEvent(deadline);
    }
    if (s_.stopping_ || !s_.playing_) return false;
    // The decoder was held after its first frame; give it a moment to catch up so that
    // playback does not begin with a gap: the device's first want takes its whole buffer.
    if (!s_.decoderDone_ && s_.ring_.size() > 0) {
        const size_t first = std::max(resumeFrames_, device_ ? device_->bufferFrames() : 0);
        s_.fifo_.waitForData(std::min(first, s_.fifo_.capacity() - 1), Clock::now() + kCatchUpWait);
    }
    return true;
}

OutputSink* Stream::OutputStage::chooseSink(Clock::time_point now) {
    if (device_ && (device_->state() == OutputSink::State::Failed ||
                    deviceGeneration_ != output_->generation())) {
        // What the device held is lost with it (or with the connection it was opened under):
        // it counts as heard.
        if (!lost_)
            LogLine("stream %u: sound output lost: the stream goes on by the clock", s_.handle());
        device_.reset();
        heardOut_ = heard_.written();
    }
    if (!device_ && output_ && output_->ready() && now >= nextAttempt_) openDevice();
    const bool onDevice = device_ && device_->state() == OutputSink::State::Ready;
    if (output_) {
        if (onDevice) {
            if (lost_ && everOnDevice_)
                LogLine("stream %u: sound output back after %.1f s: playing on it again",
                        s_.handle(), std::chrono::duration<double>(now - lostSince_).count());
            lost_ = false;
            everOnDevice_ = true;
        } else if (!lost_) {
            lost_ = true;
            lostSince_ = now;
        } else if (now - lostSince_ >= serverWait_) {
            return nullptr;
        }
    }
    if (onDevice) {
        clock_.reset();
        device_->begin(heard_.written());
        device_->setVolume(s_.volume_.get(), s_.volumeChanged_.exchange(false));
        return device_.get();
    }
    // The clock hands nothing to a device: the volume has nowhere to go.
    s_.volumeChanged_ = false;
    if (!clock_) clock_ = std::make_unique<ClockSink>(rate_, now);
    return clock_.get();
}

void Stream::OutputStage::fill(OutputSink& sink, Clock::time_point now) {
    size_t wanted = drainUntil_ ? 0 : sink.wanted(now);
    // What is owed counts toward the frames taken ahead: the first want alone takes the
    // device's whole buffer, and the stage fills up on the next turn.
    const size_t room = drainUntil_ ? 0 : sink.ahead();
    const size_t ahead = room > wanted ? room - wanted : 0;
    if (wanted == 0 && ahead == 0) return;
    std::atomic<bool>& stalled = s_.stalled_;
    // Left once the buffer is refilled, not at the first quarter second, which a link slower
    // than the stream delivers again and again.
    const bool refilled =
        s_.ring_.closed() || s_.ring_.size() >= s_.ring_.capacity() * kStallRefillPercent / 100;
    if (stalled && refilled &&
        s_.fifo_.available() >= std::min(resumeFrames_, s_.fifo_.capacity() - 1)) {
        stalled = false;
        LogLine("stream %u: buffered again after %.1f s (%d%% of the buffer): playing", s_.handle(),
                std::chrono::duration<double>(now - stalledSince_).count(), kStallRefillPercent);
    }
    if (stalled && s_.decoderDone_) stalled = false;
    // What the FIFO has goes out first, a chunk at a time: the first turn alone moves more
    // than a second of sound, which a buffer of that size would keep for good.
    size_t got = 0;
    while (!stalled && got < wanted + ahead) {
        const size_t n = s_.fifo_.pop(chunk_.data(), std::min(kChunkFrames, wanted + ahead - got));
        if (n == 0) break;
        handOver(sink, n);
        got += n;
    }
    if (got == 0 && wanted == 0) return;
    // Frames taken ahead are only what the FIFO had: nothing below is a gap.
    if (got >= wanted) wanted = got;
    // The last frames still go out; the stream ends once they are heard.
    const bool last = got < wanted && s_.decoderDone_ && s_.fifo_.available() == 0;
    // Stalled means the download ran dry; a decoder merely behind is only a gap, and so is
    // one still decoding the rest of a download that has ended (the stream is ending).
    if (got < wanted && !last && s_.ring_.size() < kStallBytes && !s_.ring_.closed()) {
        // Already stalled (a link slower than the stream), the listener hears the buffering
        // either way: a connection made again may still refill it.
        if (s_.resuming_ && !stalled) {
            // The buffer lasted less than the way back to the server: the stream ends as the
            // download's end would have ended it.
            if (!s_.runDry_.exchange(true)) {
                { std::lock_guard lock(s_.playMutex_); }
                s_.playChanged_.notify_all();
            }
        } else if (!stalled) {
            stalled = true;
            stalledSince_ = now;
            LogLine("stream %u: the download fell behind the stream: buffering", s_.handle());
        }
    }
    if (last) {
        wanted = got;  // no silence after the end
        const double buffered = double(heard_.written() + wanted - heardOut_) / rate_;
        drainUntil_ = now + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(buffered) + kDrainSlack);
    }
    // Silence for what is owed and the FIFO did not have.
    if (got < wanted) std::fill(chunk_.begin(), chunk_.end(), 0.0f);
    for (size_t silent = got; silent < wanted;) {
        const size_t n = std::min(kChunkFrames, wanted - silent);
        handOver(sink, n);
        silent += n;
    }
    heard_.wrote(wanted, got);
}

std::optional<Clock::time_point> Stream::OutputStage::followHeard(OutputSink& sink,
                                                                  Clock::time_point now) {
    // What is heard now: the device's clock, or everything handed over on the clock.
    const OutputSink::Heard position = sink.heard(heard_.written());
    // When the position held, not when this thread got round to it: a turn lost in between
    // would put levels and titles behind for as long as the anchor stands.
    const auto measured = position.at;
    heardOut_ = std::max(heardOut_, position.frames);
    const bool moving = position.moving && heardOut_ < heard_.written();
    // Before the device starts, and while it fills its buffer again after running dry, the
    // heard position stands: moved on meanwhile, levels ran ahead and then fell back.
    s_.anchor_.set(heardOut_, Ns(measured), moving);
    const uint64_t heardReal = heard_.realAt(heardOut_);
    const uint64_t gapless = heard_.gaplessUntil(heardOut_);
    const bool heardMore = heardReal > s_.heardFrames_.load();
    if (heardMore) s_.heardFrames_ = heardReal;
    // Under the event thread's mutex after the store above, so a notification below
    // cannot fall between its look at the heard count and its wait.
    std::optional<uint64_t> framesToTitle;
    bool wakeEvents = false;
    bool foreseen = false;
    {
        std::lock_guard lock(s_.metaMutex_);
        framesToTitle = s_.timeline_.framesUntilNext(heardReal);
        // When the next title is heard, on the device's clock: the event thread waits for
        // that moment itself, so a late turn of this thread does not delay the sync. Only
        // over stream frames played without a gap, which the clock cannot foresee.
        std::optional<TitleDue> due;
        if (moving && s_.playing_ && framesToTitle && *framesToTitle > 0 &&
            heardReal + *framesToTitle <= gapless) {
            due = TitleDue{measured + std::chrono::microseconds(*framesToTitle * 1000000 / rate_),
                           heardReal + *framesToTitle};
        }
        // The event thread only needs to hear of a title heard, or of one due sooner than it
        // waits for; a later moment merely costs it one more look.
        wakeEvents = (heardMore && framesToTitle == 0) ||
                     (due && (!s_.titleDue_ || due->at + kTitleDueSlack < s_.titleDue_->at));
        s_.titleDue_ = due;
        foreseen = due.has_value();
    }
    // Not on every step: that cost the event thread a dozen empty wake-ups a second.
    if (wakeEvents) s_.eventWake_.notify_all();

    // Next wake-up: the sink asking for data (or the clock's next tick), and, for a title the
    // event thread cannot foresee, the moment it is heard.
    std::optional<Clock::time_point> deadline;
    if (!sink.wakesItself() || drainUntil_) deadline = now + kOutputTick;
    if (sink.wakesItself() && !foreseen && framesToTitle && *framesToTitle > 0) {
        // Woken exactly at the title's first frame, that frame is not yet heard: the wake is
        // for the moment it is.
        const auto ahead = std::chrono::microseconds(*framesToTitle * 1000000 / rate_);
        const auto at = now + std::max<Clock::duration>(ahead, kMetaResolution);
        deadline = deadline ? std::min(*deadline, at) : at;
    }
    return deadline;
}

void Stream::OutputStage::finish() {
    s_.playing_ = false;
    s_.dropTitleDue();
    s_.meter_.clear();
}

void Stream::OutputStage::run() {
    while (!s_.stopping_) {
        if (!s_.playing_) {
            s_.dropTitleDue();
            device_.reset();
            clock_.reset();
            running_ = false;
            s_.anchor_.halt();
            std::unique_lock lock(s_.playMutex_);
            s_.playChanged_.wait(lock,
                                 [this] { return s_.stopping_.load() || s_.playing_.load(); });
            continue;
        }
        if (!running_ && !begin()) continue;
        const auto now = Clock::now();
        OutputSink* sink = chooseSink(now);
        if (!sink) {
            s_.driverLost_ = true;
            finish();
            break;
        }
        fill(*sink, now);
        const auto deadline = followHeard(*sink, now);
        if (drainUntil_ && (heardOut_ >= heard_.written() || now >= *drainUntil_)) {
            s_.ended_ = true;
            finish();
            break;
        }
        waitEvent(deadline);
    }
    device_.reset();
    s_.anchor_.halt();
    if ((s_.ended_ || s_.driverLost_) && !s_.stopping_) {
        {
            std::lock_guard lock(s_.metaMutex_);
            s_.endDue_ = true;
        }
        s_.eventWake_.notify_all();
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
            if (endDue_) break;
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
        if (endDue_) {
            endDue_ = false;
            lock.unlock();
            reachEnd(generation);
            lock.lock();
            continue;
        }
        if (!timeline_.heard(heardNow)) continue;
        lock.unlock();
        fireSyncs(generation, BASS_SYNC_META);
        lock.lock();
    }
}

void Stream::reachEnd(uint64_t generation) {
    fireSyncs(generation, BASS_SYNC_END);
    // Only a stream whose sound ended frees itself; one that lost its sound output stays, to
    // tell why it stopped.
    if (ended_ && !stopping_ && (settings_.flags & BASS_STREAM_AUTOFREE)) {
        if (uint32_t h = handle()) Engine::instance().release(h);
    }
}

void Stream::fireSyncs(uint64_t generation, DWORD type) {
    std::vector<Sync> syncs;
    {
        std::lock_guard lock(syncMutex_);
        syncs = syncs_;
    }
    for (const Sync& sync : syncs) {
        if (sync.type != type) continue;
        if (!syncGate_.enter(generation)) return;
        sync.proc(sync.handle, handle(), 0, sync.user);
        syncGate_.leave();
    }
}

}  // namespace zorvi::audio
