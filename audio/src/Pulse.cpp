#include "Pulse.h"

#include <algorithm>
#include <chrono>

namespace zorvi::audio {

namespace {

pa_proplist* ApplicationProperties() {
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, kApplicationName);
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, kApplicationIcon);
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
    return props;
}

// Now on the wall clock the server stamps its reports with, and on the steady clock the
// stream's own times are kept in. Read back to back, and again if something came between the
// reads: a preempted reader would otherwise date a position late by however long it waited.
struct PairedNow {
    std::chrono::steady_clock::time_point steady;
    int64_t wallUsec;
};
PairedNow ReadClocks() {
    using Steady = std::chrono::steady_clock;
    PairedNow best{};
    auto widest = Steady::duration::max();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto before = Steady::now();
        timeval wall;
        pa_gettimeofday(&wall);
        const auto after = Steady::now();
        if (after - before < widest) {
            widest = after - before;
            best = {before + (after - before) / 2, int64_t(wall.tv_sec) * 1'000'000 + wall.tv_usec};
        }
        if (widest < std::chrono::microseconds(100)) break;
    }
    return best;
}

pa_cvolume StereoVolume(float volume) {
    pa_cvolume cv;
    pa_cvolume_set(&cv, 2, pa_sw_volume_from_linear(std::clamp(volume, 0.0f, 1.0f)));
    return cv;
}

}  // namespace

std::shared_ptr<PulseContext> PulseContext::connect(int timeoutMs) {
    std::shared_ptr<PulseContext> pulse(new PulseContext);
    pulse->loop_ = pa_threaded_mainloop_new();
    if (!pulse->loop_) return nullptr;
    bool connecting;
    {
        PulseLock lock(pulse->loop_);
        connecting = pulse->startContext();
        if (!pulse->context_) return nullptr;
    }
    // Set before the mainloop's thread exists, which reads it (a retry's start) from then on.
    pulse->loopRunning_ = true;
    if (pa_threaded_mainloop_start(pulse->loop_) < 0) {
        pulse->loopRunning_ = false;
        return nullptr;
    }
    alive_.fetch_add(1);
    if (!connecting) {
        PulseLock lock(pulse->loop_);
        pulse->scheduleRetry();
    }
    // A session that starts the sound server beside the program may bring it up a moment
    // later: until the bound, a refused connection is tried again.
    std::unique_lock lock(pulse->firstMutex_);
    pulse->firstDone_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [&] { return pulse->readyOnce_.load(); });
    if (!pulse->ready()) return nullptr;
    return pulse;
}

bool PulseContext::startContext() {
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    pa_proplist* props = ApplicationProperties();
    context_ =
        pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), kApplicationName, props);
    pa_proplist_free(props);
    if (!context_) return false;
    pa_context_set_state_callback(context_, &PulseContext::StateChanged, this);
    // Never start a server of our own: no server means no sound device.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        if (loopRunning_) scheduleRetry();
        return false;
    }
    return true;
}

void PulseContext::scheduleRetry() {
    if (closing_ || retry_) return;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    timeval when;
    pa_gettimeofday(&when);
    pa_timeval_add(&when, static_cast<pa_usec_t>(retryMs_) * 1000);
    retry_ = api->time_new(api, &when, &PulseContext::RetryDue, this);
    // Backing off is for a server lost later; the first connection is waited for at one pace.
    if (readyOnce_) retryMs_ = std::min(retryMs_ * 2, kMaxRetryMs);
}

void PulseContext::StateChanged(pa_context* context, void* self) {
    auto* pulse = static_cast<PulseContext*>(self);
    if (context != pulse->context_) return;
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        pulse->generation_.fetch_add(1);
        pulse->ready_ = true;
        pulse->retryMs_ = kFirstRetryMs;
        if (!pulse->readyOnce_) {
            {
                std::lock_guard lock(pulse->firstMutex_);
                pulse->readyOnce_ = true;
            }
            pulse->firstDone_.notify_all();
        }
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        pulse->ready_ = false;
        pulse->scheduleRetry();
    }
}

void PulseContext::RetryDue(pa_mainloop_api* api, pa_time_event* event, const struct timeval*,
                            void* self) {
    auto* pulse = static_cast<PulseContext*>(self);
    api->time_free(event);
    pulse->retry_ = nullptr;
    if (!pulse->closing_) pulse->startContext();
}

PulseContext::~PulseContext() {
    if (!loop_) return;
    {
        PulseLock lock(loop_);
        closing_ = true;
        if (retry_) {
            pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
            api->time_free(retry_);
            retry_ = nullptr;
        }
        if (context_) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
        }
    }
    if (loopRunning_) pa_threaded_mainloop_stop(loop_);
    if (context_) pa_context_unref(context_);
    pa_threaded_mainloop_free(loop_);
    if (loopRunning_) alive_.fetch_sub(1);
}

std::unique_ptr<OutputSink> PulseContext::openSink(int rate, float volume,
                                                   std::function<void()> wake) {
    return std::make_unique<PulsePlayback>(shared_from_this(), rate, kPulseTargetMs, volume,
                                           std::move(wake));
}

std::shared_ptr<OutputDevice> ConnectDefaultOutput(int timeoutMs) {
    return PulseContext::connect(timeoutMs);
}

int OutputThreadsAlive() { return PulseContext::threadsAlive(); }

PulsePlayback::PulsePlayback(std::shared_ptr<PulseContext> context, int rate, int targetMs,
                             float volume, std::function<void()> wake)
    : DeviceSink(volume),
      context_(std::move(context)),
      rate_(rate),
      wake_(std::move(wake)),
      requestFrames_(static_cast<size_t>(rate) * targetMs * kRequestEighths / 8000),
      stage_(kStagedRequests * requestFrames_),
      clock_(rate) {
    pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(rate), 2};
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    PulseLock lock(context_->loop());
    pa_context* pulse = context_->context();
    if (!pulse || pa_context_get_state(pulse) != PA_CONTEXT_READY) {
        state_ = State::Failed;
        return;
    }
    pa_proplist* props = ApplicationProperties();
    stream_ = pa_stream_new_with_proplist(pulse, kApplicationName, &spec, &map, props);
    pa_proplist_free(props);
    if (!stream_) {
        state_ = State::Failed;
        return;
    }
    pa_stream_set_state_callback(stream_, &PulsePlayback::StateChanged, this);
    pa_stream_set_write_callback(stream_, &PulsePlayback::WriteRequested, this);
    pa_stream_set_underflow_callback(stream_, &PulsePlayback::RanDry, this);
    pa_stream_set_started_callback(stream_, &PulsePlayback::Started, this);
    pa_stream_set_latency_update_callback(stream_, &PulsePlayback::TimingReported, this);
    // The server asks for 3/8 of the target at a time, so it wakes a few times a second instead
    // of a hundred; its clock tells what is heard. Not more: the server gives the sink
    // (target - 2 x request) / 2 of latency, and at half the target a null sink woke 2,000 times
    // a second.
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(targetMs * 1000ull, &spec));
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq =
        static_cast<uint32_t>(pa_usec_to_bytes(targetMs * 1000ull * kRequestEighths / 8, &spec));
    attr.fragsize = static_cast<uint32_t>(-1);
    // No interpolation by libpulse: playedFrames() moves the server's reports on itself.
    auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
    const pa_cvolume cv = StereoVolume(volume);
    if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, &cv, nullptr) < 0) {
        detachCallbacks();
        pa_stream_unref(stream_);
        stream_ = nullptr;
        state_ = State::Failed;
    }
}

PulsePlayback::~PulsePlayback() {
    if (!stream_) return;
    PulseLock lock(context_->loop());
    detachCallbacks();
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
}

void PulsePlayback::detachCallbacks() {
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
    pa_stream_set_started_callback(stream_, nullptr, nullptr);
    pa_stream_set_latency_update_callback(stream_, nullptr, nullptr);
}

void PulsePlayback::StateChanged(pa_stream* stream, void* self) {
    auto* playback = static_cast<PulsePlayback*>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) {
        if (const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream))
            playback->bufferFrames_ = attr->tlength / kFrameBytes;
        playback->state_ = State::Ready;
    } else if (!PA_STREAM_IS_GOOD(state))
        playback->state_ = State::Failed;
    else
        return;
    playback->wake_();
}

void PulsePlayback::WriteRequested(pa_stream*, size_t, void* self) {
    auto* playback = static_cast<PulsePlayback*>(self);
    if (playback->feedServer()) playback->wake_();
}

bool PulsePlayback::feedServer() {
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) return false;
    const size_t writable = pa_stream_writable_size(stream_);
    if (writable == static_cast<size_t>(-1)) return false;
    const size_t wanted = writable / kFrameBytes;
    size_t done = 0;
    while (done < wanted && stage_.available() > 0) {
        // Straight into the server's memory block: no copy of our own.
        void* block = nullptr;
        size_t bytes = (wanted - done) * kFrameBytes;
        if (pa_stream_begin_write(stream_, &block, &bytes) < 0 || !block) break;
        const size_t frames = stage_.pop(static_cast<int16_t*>(block), bytes / kFrameBytes);
        if (frames == 0 || pa_stream_write(stream_, block, frames * kFrameBytes, nullptr, 0,
                                           PA_SEEK_RELATIVE) < 0) {
            pa_stream_cancel_write(stream_);
            break;
        }
        done += frames;
    }
    writtenFrames_ += done;
    owed_ = wanted - done;
    // Requests run a little over their nominal size: the owner refills after two of them, when
    // about one is left.
    return owed_ > 0 || 2 * stage_.available() < 3 * requestFrames_;
}

void PulsePlayback::RanDry(pa_stream* stream, void* self) {
    auto* playback = static_cast<PulsePlayback*>(self);
    {
        std::lock_guard lock(playback->clockMutex_);
        playback->clock_.ranDry(double(playback->writtenFrames_));
    }
    // Where it stands once it plays again comes with the next report; ask for it now.
    if (pa_operation* op = pa_stream_update_timing_info(stream, nullptr, nullptr))
        pa_operation_unref(op);
    playback->wake_();
}

void PulsePlayback::Started(pa_stream* stream, void* self) {
    if (pa_operation* op = pa_stream_update_timing_info(stream, nullptr, nullptr))
        pa_operation_unref(op);
    static_cast<PulsePlayback*>(self)->wake_();
}

size_t PulsePlayback::wanted(Clock::time_point) { return stream_ ? owed_.load() : 0; }

size_t PulsePlayback::ahead() const {
    const size_t ahead = kStagedRequests * requestFrames_;
    const size_t held = stage_.available();
    return stream_ && held < ahead ? ahead - held : 0;
}

void PulsePlayback::write(const float* frames, size_t count) {
    if (!stream_ || count == 0) return;
    size_t done = stage_.push(frames, count);
    if (owed_ == 0 && done == count) return;
    PulseLock lock(context_->loop());
    feedServer();
    // The server may set its buffer larger than asked and so be owed more than the stage holds:
    // what did not fit goes through as the stage empties.
    while (done < count) {
        const size_t n = stage_.push(frames + done * 2, count - done);
        if (n == 0) break;
        done += n;
        feedServer();
    }
}

void PulsePlayback::TimingReported(pa_stream* stream, void* self) {
    auto* playback = static_cast<PulsePlayback*>(self);
    const pa_timing_info* info = pa_stream_get_timing_info(stream);
    if (!info || info->read_index_corrupt) return;
    // Reports are moved on from the server's own stamps, not by libpulse's interpolation,
    // which dates a report from when this process got round to reading it.
    const int64_t stamp = int64_t(info->timestamp.tv_sec) * 1'000'000 + info->timestamp.tv_usec;
    if (stamp == playback->lastStampUsec_ && info->read_index == playback->lastReadIndex_) return;
    playback->lastStampUsec_ = stamp;
    playback->lastReadIndex_ = info->read_index;
    bool moving;
    {
        std::lock_guard lock(playback->clockMutex_);
        playback->clock_.add({stamp,
                              double(std::max<int64_t>(info->read_index, 0)) / kFrameBytes -
                                  double(info->sink_usec) * playback->rate_ / 1e6,
                              info->playing != 0, info->since_underrun});
        moving = playback->clock_.moving();
    }
    // The owner publishes where the listener is from each of its looks, about every other
    // request: a report (a second or more apart once playing, many in the first second, when
    // a late-stamped one may still lead) is taken at once, not up to half a second later.
    if (moving) playback->wake_();
}

std::optional<DeviceSink::Played> PulsePlayback::played() {
    if (!stream_ || state_ != State::Ready) return std::nullopt;
    const PairedNow now = ReadClocks();
    std::lock_guard lock(clockMutex_);
    const auto heard = clock_.heardAt(now.wallUsec);
    if (!heard) return std::nullopt;
    return Played{heard->frames > 0 ? static_cast<uint64_t>(heard->frames) : 0, heard->moving,
                  now.steady};
}

void PulsePlayback::sendVolume(float volume) {
    if (!stream_) return;
    PulseLock lock(context_->loop());
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) return;
    const pa_cvolume cv = StereoVolume(volume);
    if (pa_operation* op = pa_context_set_sink_input_volume(
            pa_stream_get_context(stream_), pa_stream_get_index(stream_), &cv, nullptr, nullptr))
        pa_operation_unref(op);
}

}  // namespace zorvi::audio
