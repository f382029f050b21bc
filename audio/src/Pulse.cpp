#include "Pulse.h"

#include <chrono>
#include <thread>

namespace zorvi::audio {

namespace {
using Clock = std::chrono::steady_clock;

pa_proplist* ApplicationProperties() {
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, kApplicationName);
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, kApplicationIcon);
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
    return props;
}
}  // namespace

std::shared_ptr<PulseContext> PulseContext::connect(int timeoutMs) {
    std::shared_ptr<PulseContext> pulse(new PulseContext);
    pulse->loop_ = pa_threaded_mainloop_new();
    if (!pulse->loop_) return nullptr;
    pa_proplist* props = ApplicationProperties();
    pulse->context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(pulse->loop_),
                                                   kApplicationName, props);
    pa_proplist_free(props);
    if (!pulse->context_) return nullptr;
    // Never start a server of our own: no server means no sound device.
    if (pa_context_connect(pulse->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return nullptr;
    if (pa_threaded_mainloop_start(pulse->loop_) < 0) return nullptr;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        pa_context_state_t state;
        {
            PulseLock lock(pulse->loop_);
            state = pa_context_get_state(pulse->context_);
        }
        if (state == PA_CONTEXT_READY) return pulse;
        if (!PA_CONTEXT_IS_GOOD(state)) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return nullptr;
}

PulseContext::~PulseContext() {
    if (loop_) {
        if (context_) {
            {
                PulseLock lock(loop_);
                pa_context_disconnect(context_);
            }
            pa_threaded_mainloop_stop(loop_);
            pa_context_unref(context_);
        } else {
            pa_threaded_mainloop_stop(loop_);
        }
        pa_threaded_mainloop_free(loop_);
    }
}

bool PulseContext::ready() {
    PulseLock lock(loop_);
    return pa_context_get_state(context_) == PA_CONTEXT_READY;
}

PulsePlayback::PulsePlayback(std::shared_ptr<PulseContext> context, int rate, int latencyMs)
    : context_(std::move(context)), rate_(rate) {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(rate), 2};
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    PulseLock lock(context_->loop());
    if (pa_context_get_state(context_->context()) != PA_CONTEXT_READY) return;
    pa_proplist* props = ApplicationProperties();
    stream_ =
        pa_stream_new_with_proplist(context_->context(), kApplicationName, &spec, &map, props);
    pa_proplist_free(props);
    if (!stream_) return;
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(latencyMs * 1000ull, &spec));
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(pa_usec_to_bytes(10000, &spec));
    attr.fragsize = static_cast<uint32_t>(-1);
    auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
    if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) {
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
}

PulsePlayback::~PulsePlayback() {
    if (!stream_) return;
    PulseLock lock(context_->loop());
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
}

bool PulsePlayback::waitReady(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        if (!stream_) return false;
        pa_stream_state_t state;
        {
            PulseLock lock(context_->loop());
            state = pa_stream_get_state(stream_);
        }
        if (state == PA_STREAM_READY) return true;
        if (!PA_STREAM_IS_GOOD(state)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

bool PulsePlayback::failed() {
    if (!stream_) return true;
    PulseLock lock(context_->loop());
    return pa_stream_get_state(stream_) != PA_STREAM_READY;
}

size_t PulsePlayback::writableFrames() {
    if (!stream_) return 0;
    PulseLock lock(context_->loop());
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) return 0;
    size_t bytes = pa_stream_writable_size(stream_);
    if (bytes == static_cast<size_t>(-1)) return 0;
    return bytes / (2 * sizeof(float));
}

void PulsePlayback::write(const float* frames, size_t count) {
    if (!stream_ || count == 0) return;
    PulseLock lock(context_->loop());
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) return;
    pa_stream_write(stream_, frames, count * 2 * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
}

size_t PulsePlayback::queuedFrames() {
    if (!stream_) return 0;
    PulseLock lock(context_->loop());
    const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream_);
    return attr ? attr->tlength / (2 * sizeof(float)) : tlengthFrames_;
}

}  // namespace zorvi::audio
