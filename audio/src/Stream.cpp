#include "Stream.h"

#include <algorithm>
#include <chrono>

#include "Engine.h"
#include "StreamTuning.h"
#include "System.h"

namespace zorvi::audio {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

Stream::Stream(StreamSettings settings)
    : settings_(std::move(settings)),
      ring_(RingSize(settings_.bufferMs, kAssumedKbps)),
      fifo_(static_cast<size_t>(settings_.rate) * kPcmFifoMs / 1000),
      meter_(settings_.rate) {
    openDeadline_ = Clock::now() + std::chrono::milliseconds(settings_.openDeadlineMs);
}

Stream::~Stream() { join(); }

void Stream::start() {
    threadsRunning_ = 4;
    threads_.emplace_back([this] {
        NameThisThread("zorvi-network");
        networkMain();
        finishThread();
    });
    threads_.emplace_back([this] {
        NameThisThread("zorvi-decoder");
        decoderMain();
        finishThread();
    });
    threads_.emplace_back([this] {
        NameThisThread("zorvi-output");
        outputMain();
        finishThread();
    });
    threads_.emplace_back([this] {
        NameThisThread("zorvi-events");
        eventMain();
        finishThread();
    });
}

void Stream::finishThread() {
    threadsRunning_.fetch_sub(1);
    Engine::instance().threadEnded();
}

bool Stream::threadsFinished() const { return threadsRunning_.load() == 0; }

void Stream::join() {
    for (auto& t : threads_) {
        if (!t.joinable()) continue;
        if (t.get_id() == std::this_thread::get_id())
            t.detach();  // the last reference went away on this very thread
        else
            t.join();
    }
}

void Stream::stop(int code) {
    syncGate_.close();
    downloadGate_.close();
    {
        std::lock_guard lock(syncMutex_);
        stopping_ = true;
    }
    {
        std::lock_guard lock(openMutex_);
        stopCode_ = code;
    }
    ring_.cancel();
    fifo_.interrupt();
    playing_ = false;
    openChanged_.notify_all();
    { std::lock_guard lock(playMutex_); }
    playChanged_.notify_all();
    { std::lock_guard lock(metaMutex_); }
    eventWake_.notify_all();
}

void Stream::setOpen(Open state, int code) {
    {
        std::lock_guard lock(openMutex_);
        if (open_ == Open::Failed || open_ == Open::Ready) return;
        open_ = state;
        openError_ = code;
    }
    openChanged_.notify_all();
}

int Stream::waitOpen() {
    std::unique_lock lock(openMutex_);
    std::optional<Clock::time_point> formatDeadline;
    for (;;) {
        if (stopping_) return stopCode_;
        if (open_ == Open::Ready) return 0;
        if (open_ == Open::Failed) return openError_;
        Clock::time_point until = openDeadline_;
        if (open_ == Open::Headers) {
            // Once the headers are in, a server trickling too little to find one frame in time
            // counts as a timeout, not as a reason to wait for ever.
            if (!formatDeadline)
                formatDeadline = Clock::now() + std::chrono::milliseconds(settings_.timeoutMs);
            until = *formatDeadline;
        }
        if (Clock::now() >= until) return BASS_ERROR_TIMEOUT;
        openChanged_.wait_until(lock, until);
    }
}

void Stream::waitPrebuffer(uint32_t percent) {
    if (percent == 0) return;
    const auto deadline = Clock::now() + std::chrono::milliseconds(settings_.timeoutMs);
    // Only the download adds to the buffer, so each write is the moment to look again; Stop
    // cancels the ring and the connection's end closes it, both of which end the wait.
    while (!stopping_ && connected_) {
        const uint64_t seen = ring_.totalWritten();
        // Read each time: the buffer's size follows the stream's rate once it is learned.
        const uint64_t wanted = ring_.capacity() * std::min<uint32_t>(percent, 100) / 100;
        auto buffered = filePosition(BASS_FILEPOS_BUFFER);
        if (buffered && *buffered >= wanted) return;
        if (!ring_.waitForMore(seen, deadline)) return;
    }
}

std::string Stream::headerSeries() const {
    std::lock_guard lock(openMutex_);
    return reply_.series();
}

// ---------------------------------------------------------------------------------------------
// Operations

bool Stream::play() {
    if (stopping_ || ended_) return false;
    {
        std::lock_guard lock(playMutex_);
        started_ = true;
        playing_ = true;
    }
    syncGate_.resume();
    playChanged_.notify_all();
    return true;
}

void Stream::halt() {
    syncGate_.halt();
    {
        std::lock_guard lock(playMutex_);
        playing_ = false;
        stalled_ = false;
    }
    dropTitleDue();  // after playing_: the output foresees none once it sees that
    meter_.clear();
    playChanged_.notify_all();
}

DWORD Stream::state() const {
    if (stopping_ || ended_ || !playing_) return BASS_ACTIVE_STOPPED;
    return stalled_ ? BASS_ACTIVE_STALLED : BASS_ACTIVE_PLAYING;
}

std::optional<uint64_t> Stream::filePosition(DWORD mode) const {
    switch (mode) {
        case BASS_FILEPOS_END:
            return (settings_.flags & BASS_STREAM_BLOCK) ? ring_.capacity() : ring_.totalWritten();
        case BASS_FILEPOS_BUFFER: {
            // Bytes downloaded and not yet decoded: the ring plus what the codec holds unread.
            const uint64_t written = ring_.totalWritten();
            const uint64_t decoded = std::min(written, decodedInput_.load());
            return std::min<uint64_t>(written - decoded, ring_.capacity());
        }
        case BASS_FILEPOS_CONNECTED:
            return connected_ ? 1 : 0;
        default:
            return std::nullopt;
    }
}

std::optional<std::string> Stream::tags(DWORD kind) const {
    if (kind == BASS_TAG_HTTP || kind == BASS_TAG_ICY) {
        std::lock_guard lock(openMutex_);
        if (reply_.statusLine.empty()) return std::nullopt;
        if (reply_.isIcy() != (kind == BASS_TAG_ICY)) return std::nullopt;
        return reply_.series();
    }
    if (kind == BASS_TAG_META) {
        std::lock_guard lock(metaMutex_);
        return timeline_.inEffect();
    }
    return std::nullopt;
}

HSYNC Stream::addSync(DWORD type, SYNCPROC* proc, void* user) {
    const HSYNC handle = Engine::instance().nextSyncHandle();
    std::lock_guard lock(syncMutex_);
    syncs_.push_back({handle, type, proc, user});
    return handle;
}

std::optional<uint32_t> Stream::level() const {
    if (state() == BASS_ACTIVE_STOPPED) return std::nullopt;
    // The position the server plays now: its last report moved on by the time since.
    const int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count();
    return meter_.levelAt(anchor_.at(now, outputRate_.load()));
}

}  // namespace zorvi::audio
