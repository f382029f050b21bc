#include "Stream.h"

#include <curl/curl.h>
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "Engine.h"
#include "IcyDemux.h"
#include "Playlist.h"
#include "Pulse.h"
#include "Url.h"

namespace zorvi::audio {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {
constexpr int kPcmFifoMs = 500;
constexpr int kResumeMs = 250;        // PCM needed to leave a stall
constexpr size_t kStallBytes = 2048;  // download left when the PCM runs out: a stall
constexpr int kPulseLatencyMs = 80;
constexpr auto kOutputTick = 20ms;
constexpr size_t kMaxInputBeforeFirstFrame = 256 * 1024;
constexpr uint32_t kAssumedKbps = 128;

size_t RingSize(uint32_t bufferMs, int kbps) {
    const uint64_t bytes = uint64_t(bufferMs) * uint64_t(kbps) / 8;
    return static_cast<size_t>(std::clamp<uint64_t>(bytes, 16 * 1024, 16 * 1024 * 1024));
}
}  // namespace

Stream::Stream(StreamSettings settings)
    : settings_(std::move(settings)),
      ring_(RingSize(settings_.bufferMs, kAssumedKbps)),
      fifo_(static_cast<size_t>(settings_.rate) * kPcmFifoMs / 1000),
      meter_(settings_.rate),
      volume_(settings_.rate) {}

Stream::~Stream() { join(); }

void Stream::start() {
    threadsRunning_ = 4;
    threads_.emplace_back([this] {
        networkMain();
        finishThread();
    });
    threads_.emplace_back([this] {
        decoderMain();
        finishThread();
    });
    threads_.emplace_back([this] {
        outputMain();
        finishThread();
    });
    threads_.emplace_back([this] {
        eventMain();
        finishThread();
    });
}

void Stream::finishThread() { threadsRunning_.fetch_sub(1); }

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

void Stream::abandon() {
    for (auto& t : threads_)
        if (t.joinable()) t.detach();
}

void Stream::stop(int code) {
    {
        std::lock_guard lock(syncMutex_);
        stopping_ = true;
    }
    {
        std::lock_guard lock(openMutex_);
        stopCode_ = code;
    }
    ring_.cancel();
    playing_ = false;
    openChanged_.notify_all();
    { std::lock_guard lock(playMutex_); }
    playChanged_.notify_all();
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
        // Once the headers are in, a server trickling too little to find one frame in time
        // counts as a timeout, not as a reason to wait for ever.
        if (open_ == Open::Headers) {
            if (!formatDeadline)
                formatDeadline = Clock::now() + std::chrono::milliseconds(settings_.timeoutMs);
            else if (Clock::now() > *formatDeadline)
                return BASS_ERROR_TIMEOUT;
        }
        openChanged_.wait_for(lock, 50ms);
    }
}

void Stream::waitPrebuffer(uint32_t percent) {
    if (percent == 0) return;
    const uint64_t wanted = ring_.capacity() * std::min<uint32_t>(percent, 100) / 100;
    const auto deadline = Clock::now() + std::chrono::milliseconds(settings_.timeoutMs);
    while (!stopping_ && connected_ && Clock::now() < deadline) {
        auto buffered = filePosition(BASS_FILEPOS_BUFFER);
        if (buffered && *buffered >= wanted) return;
        std::this_thread::sleep_for(10ms);
    }
}

std::string Stream::headerSeries() const {
    std::lock_guard lock(openMutex_);
    return reply_.series();
}

// ---------------------------------------------------------------------------------------------
// Network

struct Stream::Fetch {
    Stream* stream = nullptr;
    bool allowPlaylist = false;
    ReplyCollector collector;
    enum class Mode { Headers, Audio, Collect } mode = Mode::Headers;
    BodyKind kind = BodyKind::Unknown;
    std::string body;
    int error = 0;
    bool timedOut = false;
    bool published = false;
    std::unique_ptr<IcyDemux> demux;
    Clock::time_point lastActivity = Clock::now();

    bool startAudio(const Reply& reply) {
        auto metaInt = reply.metaInt();
        if (!metaInt) {
            error = BASS_ERROR_FILEFORM;
            return false;
        }
        stream->publishHeaders(reply, *metaInt);
        published = true;
        mode = Mode::Audio;
        demux = std::make_unique<IcyDemux>(
            *metaInt,
            [s = stream](const uint8_t* data, size_t size) { return s->ring_.write(data, size); },
            [s = stream](const std::string& block, uint64_t position) {
                std::lock_guard lock(s->metaMutex_);
                s->metaByByte_.push_back({position, block});
            });
        return true;
    }

    bool feedAudio(const uint8_t* data, size_t size) { return demux->feed(data, size); }
};

namespace {
size_t HeaderCallback(char* data, size_t size, size_t count, void* user) {
    auto* f = static_cast<Stream::Fetch*>(user);
    const size_t bytes = size * count;
    f->lastActivity = Clock::now();
    auto result = f->collector.addLine(std::string_view(data, bytes));
    if (result == ReplyCollector::Result::TooBig) {
        f->error = BASS_ERROR_FILEOPEN;
        return 0;
    }
    if (result == ReplyCollector::Result::More) return bytes;
    const Reply& reply = f->collector.reply();
    const int code = reply.statusCode();
    if (code >= 100 && code < 200) return bytes;
    if (code >= 300 && code < 400 && reply.header("location")) return bytes;  // libcurl follows
    if (code < 200 || code >= 300) {
        f->error = BASS_ERROR_FILEOPEN;
        return 0;
    }
    f->kind = reply.bodyKind();
    switch (f->kind) {
        case BodyKind::Audio:
            return f->startAudio(reply) ? bytes : 0;
        case BodyKind::Playlist:
        case BodyKind::Text:
            if (!f->allowPlaylist) {
                f->error = BASS_ERROR_FILEFORM;
                return 0;
            }
            f->mode = Stream::Fetch::Mode::Collect;
            return bytes;
        case BodyKind::Unknown:
            if (f->allowPlaylist) {
                f->mode = Stream::Fetch::Mode::Collect;
                return bytes;
            }
            return f->startAudio(reply) ? bytes : 0;
    }
    return bytes;
}

size_t WriteCallback(char* data, size_t size, size_t count, void* user) {
    auto* f = static_cast<Stream::Fetch*>(user);
    const size_t bytes = size * count;
    const auto* p = reinterpret_cast<const uint8_t*>(data);
    if (f->mode == Stream::Fetch::Mode::Audio) {
        bool ok = f->feedAudio(p, bytes);
        f->lastActivity = Clock::now();  // time spent waiting for room is not the server's
        return ok ? bytes : 0;
    }
    if (f->mode != Stream::Fetch::Mode::Collect) return 0;
    f->lastActivity = Clock::now();
    f->body.append(data, bytes);
    // Decide early whether an undeclared body is a playlist: audio must not wait for 64 KB.
    if (f->kind != BodyKind::Playlist && f->body.size() >= 512 && !LooksLikePlaylist(f->body)) {
        if (f->kind == BodyKind::Text) {
            f->error = BASS_ERROR_FILEFORM;
            return 0;
        }
        std::string held = std::move(f->body);
        f->body.clear();
        if (!f->startAudio(f->collector.reply())) return 0;
        return f->feedAudio(reinterpret_cast<const uint8_t*>(held.data()), held.size()) ? bytes : 0;
    }
    if (f->body.size() > kMaxPlaylistBytes) {
        f->error = BASS_ERROR_FILEOPEN;
        return 0;
    }
    return bytes;
}

int ProgressCallback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* f = static_cast<Stream::Fetch*>(user);
    if (f->stream->stopping()) return 1;
    if (Clock::now() - f->lastActivity > std::chrono::milliseconds(f->stream->timeoutMs())) {
        f->timedOut = true;
        return 1;
    }
    return 0;
}

int MapCurlError(CURLcode rc, CURL* curl) {
    switch (rc) {
        case CURLE_OK:
            return 0;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return BASS_ERROR_NONET;
        case CURLE_COULDNT_CONNECT: {
            long os = 0;
            curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &os);
            return os == ECONNREFUSED || os == 0 ? BASS_ERROR_FILEOPEN : BASS_ERROR_NONET;
        }
        case CURLE_OPERATION_TIMEDOUT:
            return BASS_ERROR_TIMEOUT;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return BASS_ERROR_PROTOCOL;
        case CURLE_OUT_OF_MEMORY:
            return BASS_ERROR_MEM;
        default:
            return BASS_ERROR_FILEOPEN;
    }
}
}  // namespace

void Stream::publishHeaders(const Reply& reply, long metaInt) {
    const int kbps = reply.bitrateKbps();
    ring_.resize(RingSize(settings_.bufferMs, kbps > 0 ? kbps : kAssumedKbps));
    {
        std::lock_guard lock(openMutex_);
        reply_ = reply;
        metaInt_ = metaInt;
    }
    connected_ = true;
    setOpen(Open::Headers, 0);
}

int Stream::fetch(const std::string& url, bool allowPlaylist, std::vector<std::string>* playlist) {
    CURL* curl = curl_easy_init();
    if (!curl) return BASS_ERROR_MEM;
    Fetch f;
    f.stream = this;
    f.allowPlaylist = allowPlaylist;
    curl_slist* aliases = curl_slist_append(nullptr, "ICY 200 OK");
    curl_slist* headers = curl_slist_append(nullptr, "Icy-MetaData: 1");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_HTTP200ALIASES, aliases);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "ZorviAudio/2.4");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(settings_.timeoutMs));
    // An empty proxy also keeps libcurl from taking one from the environment.
    curl_easy_setopt(curl, CURLOPT_PROXY, settings_.proxy ? settings_.proxy->c_str() : "");
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, HeaderCallback);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &f);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &f);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, ProgressCallback);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &f);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    const CURLcode rc = curl_easy_perform(curl);
    int error = f.error;
    if (!error && f.timedOut) error = BASS_ERROR_TIMEOUT;
    if (!error && rc != CURLE_OK && !stopping()) error = MapCurlError(rc, curl);
    curl_easy_cleanup(curl);
    curl_slist_free_all(aliases);
    curl_slist_free_all(headers);

    if (f.published) {
        networkError_ = error;
        return 0;
    }
    if (stopping()) return BASS_ERROR_UNKNOWN;
    if (error) return error;
    if (f.mode == Fetch::Mode::Collect) {
        if (f.kind == BodyKind::Playlist || LooksLikePlaylist(f.body)) {
            *playlist = ParsePlaylist(f.body);
            return playlist->empty() ? BASS_ERROR_FILEOPEN : -1;
        }
        if (f.kind == BodyKind::Text) return BASS_ERROR_FILEFORM;
        // A short body of unknown type: let the decoder judge it.
        if (!f.startAudio(f.collector.reply())) return f.error;
        f.feedAudio(reinterpret_cast<const uint8_t*>(f.body.data()), f.body.size());
        return 0;
    }
    return f.mode == Fetch::Mode::Headers ? BASS_ERROR_FILEOPEN : 0;
}

void Stream::networkMain() {
    std::vector<std::string> entries;
    int result = fetch(settings_.url, settings_.playlist >= 1, &entries);
    if (result == -1) {
        // A playlist: its entries in order until one opens; no nested playlists.
        result = BASS_ERROR_FILEOPEN;
        for (const std::string& entry : entries) {
            if (stopping()) break;
            std::vector<std::string> ignored;
            result = fetch(entry, false, &ignored);
            if (result == -1) result = BASS_ERROR_FILEFORM;
            if (result == 0) break;
        }
    }
    connected_ = false;
    ring_.close();
    if (result != 0) setOpen(Open::Failed, result);
}

// ---------------------------------------------------------------------------------------------
// Decoder

struct DecoderState {
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;
    int swrRate = 0, swrFormat = -1;
    AVChannelLayout swrLayout{};
    int outChannels = 2;
    std::vector<float> converted;
    std::vector<float> stereo;

    ~DecoderState() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&swr);
        avcodec_free_context(&codec);
        if (format) avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        av_channel_layout_uninit(&swrLayout);
    }
};

int ReadPacket(void* opaque, uint8_t* buffer, int size) {
    auto* s = static_cast<Stream*>(opaque);
    long n = s->ring_.read(buffer, static_cast<size_t>(size));
    if (n > 0) return static_cast<int>(n);
    return n == 0 ? AVERROR_EOF : AVERROR_EXIT;
}

int InterruptCallback(void* opaque) { return static_cast<Stream*>(opaque)->stopping() ? 1 : 0; }

int Stream::decodeSetup(DecoderState& d) {
    const char* demuxer;
    {
        std::lock_guard lock(openMutex_);
        demuxer = reply_.demuxerName();
    }
    constexpr int kIoSize = 4096;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoSize));
    if (!buffer) return BASS_ERROR_MEM;
    d.io = avio_alloc_context(buffer, kIoSize, 0, this, ReadPacket, nullptr, nullptr);
    if (!d.io) {
        av_free(buffer);
        return BASS_ERROR_MEM;
    }
    d.format = avformat_alloc_context();
    if (!d.format) return BASS_ERROR_MEM;
    d.format->pb = d.io;
    d.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    d.format->probesize = 32 * 1024;
    // A live stream is never sought: without this the generic seek index grows by every packet
    // (about 1 KB a second) up to 1 MiB.
    d.format->max_index_size = 1024;
    d.format->interrupt_callback = {InterruptCallback, this};
    const AVInputFormat* input = demuxer ? av_find_input_format(demuxer) : nullptr;
    int orc = avformat_open_input(&d.format, nullptr, input, nullptr);
    if (orc < 0) {
        d.format = nullptr;  // freed by avformat_open_input on failure
        return BASS_ERROR_FILEFORM;
    }
    // The first audio stream; its rate and channels may only be known after the first frame,
    // which av_find_best_stream would hold against it.
    for (unsigned i = 0; i < d.format->nb_streams; ++i) {
        if (d.format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            d.streamIndex = static_cast<int>(i);
            break;
        }
    }
    if (d.streamIndex < 0) return BASS_ERROR_FILEFORM;
    const AVCodec* codec =
        avcodec_find_decoder(d.format->streams[d.streamIndex]->codecpar->codec_id);
    if (!codec) return BASS_ERROR_CODEC;
    d.codec = avcodec_alloc_context3(codec);
    if (!d.codec) return BASS_ERROR_MEM;
    if (avcodec_parameters_to_context(d.codec, d.format->streams[d.streamIndex]->codecpar) < 0 ||
        avcodec_open2(d.codec, codec, nullptr) < 0)
        return BASS_ERROR_CODEC;
    d.packet = av_packet_alloc();
    d.frame = av_frame_alloc();
    if (!d.packet || !d.frame) return BASS_ERROR_MEM;
    return 0;
}

namespace {
// Converts one decoded frame to interleaved stereo float at the output rate. Mono is duplicated
// rather than mixed down by libswresample, which would lower it by 3 dB.
bool Convert(DecoderState& d, int rate) {
    AVFrame* f = d.frame;
    if (!d.swr || d.swrRate != f->sample_rate || d.swrFormat != f->format ||
        av_channel_layout_compare(&d.swrLayout, &f->ch_layout) != 0) {
        swr_free(&d.swr);
        av_channel_layout_uninit(&d.swrLayout);
        if (av_channel_layout_copy(&d.swrLayout, &f->ch_layout) < 0) return false;
        if (d.swrLayout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&d.swrLayout, f->ch_layout.nb_channels);
        d.outChannels = f->ch_layout.nb_channels == 1 ? 1 : 2;
        AVChannelLayout out;
        av_channel_layout_default(&out, d.outChannels);
        if (swr_alloc_set_opts2(&d.swr, &out, AV_SAMPLE_FMT_FLT, rate, &d.swrLayout,
                                static_cast<AVSampleFormat>(f->format), f->sample_rate, 0,
                                nullptr) < 0 ||
            swr_init(d.swr) < 0) {
            swr_free(&d.swr);
            return false;
        }
        d.swrRate = f->sample_rate;
        d.swrFormat = f->format;
    }
    const int room = swr_get_out_samples(d.swr, f->nb_samples);
    if (room <= 0) return false;
    d.converted.resize(static_cast<size_t>(room) * d.outChannels);
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(d.converted.data())};
    const int n =
        swr_convert(d.swr, out, room, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    if (n < 0) return false;
    d.stereo.resize(static_cast<size_t>(n) * 2);
    if (d.outChannels == 1) {
        for (int i = 0; i < n; ++i) d.stereo[2 * i] = d.stereo[2 * i + 1] = d.converted[i];
    } else {
        std::copy_n(d.converted.begin(), static_cast<size_t>(n) * 2, d.stereo.begin());
    }
    return true;
}
}  // namespace

void Stream::decoderMain() {
    {
        std::unique_lock lock(openMutex_);
        while (open_ == Open::Connecting && !stopping_) openChanged_.wait_for(lock, 50ms);
        if (open_ != Open::Headers || stopping_) return;
    }
    DecoderState d;
    int error = decodeSetup(d);
    if (error) {
        setOpen(Open::Failed, networkError_ ? networkError_.load() : error);
        decoderDone_ = true;
        return;
    }
    bool ready = false;
    int failures = 0;

    // Hands converted frames to the output; waits for room (and, before the first play, for
    // the play) in bounded steps.
    auto deliver = [&]() -> bool {
        size_t done = 0;
        const size_t frames = d.stereo.size() / 2;
        while (done < frames) {
            if (stopping_) return false;
            if (ready && !started_) {
                std::unique_lock lock(playMutex_);
                playChanged_.wait_for(lock, 50ms);
                continue;
            }
            size_t n = fifo_.push(d.stereo.data() + done * 2, frames - done);
            done += n;
            decodedFrames_.fetch_add(n);
            if (done < frames) fifo_.waitForRoom(100);
        }
        return true;
    };
    auto drain = [&]() -> bool {
        while (avcodec_receive_frame(d.codec, d.frame) == 0) {
            bool converted = Convert(d, settings_.rate);
            av_frame_unref(d.frame);
            if (!converted || d.stereo.empty()) continue;
            if (!deliver()) return false;
            if (!ready) {
                ready = true;
                setOpen(Open::Ready, 0);
            }
        }
        return true;
    };
    // Metadata whose audio starts at or before this input byte takes effect at the next frame.
    auto mapMeta = [&](int64_t position) {
        std::lock_guard lock(metaMutex_);
        while (!metaByByte_.empty() &&
               (position < 0 || metaByByte_.front().position <= uint64_t(position))) {
            metaByFrame_.push_back({decodedFrames_.load(), std::move(metaByByte_.front().text)});
            metaByByte_.pop_front();
        }
    };

    for (;;) {
        if (stopping_) break;
        // Before the first play only one frame is decoded, so the buffer fills up meanwhile.
        while (ready && !started_ && !stopping_) {
            std::unique_lock lock(playMutex_);
            playChanged_.wait_for(lock, 50ms);
        }
        int rc = av_read_frame(d.format, d.packet);
        if (rc == AVERROR(EAGAIN)) continue;
        if (rc < 0) {
            if (rc == AVERROR_EOF || rc == AVERROR_EXIT || d.io->eof_reached || stopping_ ||
                ++failures > 1000)
                break;
            continue;  // a damaged frame: the demuxer resynchronises
        }
        failures = 0;
        if (d.packet->stream_index != d.streamIndex) {
            av_packet_unref(d.packet);
            continue;
        }
        if (d.packet->pos >= 0) {
            mapMeta(d.packet->pos);
            decodedInput_ = uint64_t(d.packet->pos + d.packet->size);
        }
        rc = avcodec_send_packet(d.codec, d.packet);
        av_packet_unref(d.packet);
        if (rc < 0 && rc != AVERROR(EAGAIN)) {
            if (!ready && d.io->pos > int64_t(kMaxInputBeforeFirstFrame)) break;
            continue;  // corrupt frame: skipped
        }
        if (!drain()) break;
        if (!ready && d.io->pos > int64_t(kMaxInputBeforeFirstFrame)) break;
    }
    if (!stopping_ && ready) {
        avcodec_send_packet(d.codec, nullptr);
        drain();
        mapMeta(-1);
    }
    if (!ready) setOpen(Open::Failed, networkError_ ? networkError_.load() : BASS_ERROR_FILEFORM);
    decoderDone_ = true;
}

// ---------------------------------------------------------------------------------------------
// Output

void Stream::outputMain() {
    // Held only while this thread runs, so that BASS_Free closes the server connection even if
    // an event thread of this stream is left behind in a callback.
    const std::shared_ptr<PulseContext> pulseContext = std::move(settings_.pulse);
    const int rate = settings_.rate;
    const size_t resumeFrames = static_cast<size_t>(rate) * kResumeMs / 1000;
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
    while (!stopping_) {
        {
            std::unique_lock lock(playMutex_);
            eventWake_.wait_for(lock, 25ms);
        }
        const uint64_t heard = heardFrames_.load();
        for (;;) {
            {
                std::lock_guard lock(metaMutex_);
                if (metaByFrame_.empty() || metaByFrame_.front().position > heard) break;
                metaInEffect_ = std::move(metaByFrame_.front().text);
                metaByFrame_.pop_front();
            }
            std::vector<Sync> syncs;
            {
                std::lock_guard lock(syncMutex_);
                syncs = syncs_;
            }
            for (const Sync& sync : syncs) {
                {
                    std::lock_guard lock(syncMutex_);
                    if (stopping_) return;
                }
                sync.proc(sync.handle, handle(), 0, sync.user);
            }
        }
    }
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
    playChanged_.notify_all();
    return true;
}

void Stream::halt() {
    {
        std::lock_guard lock(playMutex_);
        playing_ = false;
        stalled_ = false;
    }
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
            // Bytes downloaded and not yet decoded: the ring plus what FFmpeg holds unread.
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
        return metaInEffect_;
    }
    return std::nullopt;
}

HSYNC Stream::addSync(SYNCPROC* proc, void* user) {
    const HSYNC handle = Engine::instance().nextSyncHandle();
    std::lock_guard lock(syncMutex_);
    syncs_.push_back({handle, proc, user});
    return handle;
}

std::optional<uint32_t> Stream::level() const {
    if (state() == BASS_ACTIVE_STOPPED) return std::nullopt;
    return meter_.level();
}

}  // namespace zorvi::audio
