// The stream's decoder thread: reads the ring, decodes, hands stereo float frames to the PCM
// FIFO and maps metadata byte positions to frames.
#include "Stream.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <chrono>

#include "Engine.h"
#include "StreamTuning.h"

namespace zorvi::audio {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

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
                pcmRate_ = settings_.rate;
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

}  // namespace zorvi::audio
