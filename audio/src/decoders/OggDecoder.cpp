// Ogg with libogg. Every logical stream of a chain (one per song on the air) gets a codec of its
// own; a stream in a codec other than Vorbis or Opus is passed over until the next one begins.
#include <ogg/ogg.h>

#include <algorithm>

#include "decoders/Codecs.h"
#include "decoders/OggCodec.h"

namespace zorvi::audio {

namespace {

class OggDecoder final : public Decoder {
public:
    OggDecoder() {
        ogg_sync_init(&sync_);
        ogg_stream_init(&stream_, 0);
    }
    ~OggDecoder() override {
        ogg_stream_clear(&stream_);
        ogg_sync_clear(&sync_);
    }
    OggDecoder(const OggDecoder&) = delete;
    OggDecoder& operator=(const OggDecoder&) = delete;

    void feed(const uint8_t* data, size_t size) override {
        if (size == 0) return;
        char* buffer = ogg_sync_buffer(&sync_, static_cast<long>(size));
        if (!buffer) return;
        std::copy_n(data, size, buffer);
        ogg_sync_wrote(&sync_, static_cast<long>(size));
    }

    Status next(DecodedBlock& block) override {
        for (;;) {
            if (active_) {
                ogg_packet packet;
                const int rc = ogg_stream_packetout(&stream_, &packet);
                if (rc < 0) continue;  // a gap: the packets after it still decode
                if (rc > 0) {
                    // Packets lie one after the other in the page body; the first may have
                    // begun on an earlier page, which is close enough for titles.
                    const uint64_t begin = packetPos_;
                    packetPos_ = std::min(packetPos_ + uint64_t(packet.bytes), pageEnd_);
                    if (decode(packet, block)) {
                        block.inputBegin = begin;
                        block.inputEnd = packetPos_;
                        return Status::Block;
                    }
                    continue;
                }
            }
            ogg_page page;
            const long n = ogg_sync_pageseek(&sync_, &page);
            if (n == 0) return Status::NeedMore;
            if (n < 0) {
                offset_ += uint64_t(-n);  // bytes before a page boundary: skipped
                continue;
            }
            const uint64_t pageStart = offset_;
            offset_ += uint64_t(n);
            const int serial = ogg_page_serialno(&page);
            if (ogg_page_bos(&page) && (!active_ || ended_ || audio_)) {
                // The next song of a chain (or the first stream of all).
                ogg_stream_reset_serialno(&stream_, serial);
                codec_.reset();
                active_ = true;
                ended_ = audio_ = false;
                serial_ = serial;
            }
            if (!active_ || serial != serial_) continue;
            if (ogg_stream_pagein(&stream_, &page) != 0) continue;
            if (ogg_page_eos(&page)) ended_ = true;
            packetPos_ = pageStart + uint64_t(page.header_len);
            pageEnd_ = pageStart + uint64_t(n);
        }
    }

private:
    // True when the packet was audio.
    bool decode(ogg_packet& packet, DecodedBlock& block) {
        if (!codec_) {
            if (IsVorbisHead(packet))
                codec_ = MakeVorbisCodec();
            else if (IsOpusHead(packet))
                codec_ = MakeOpusCodec();
            if (!codec_) {
                active_ = false;  // not ours: wait for the next stream
                return false;
            }
        }
        block.frames.clear();
        switch (codec_->packet(packet, block.frames)) {
            case OggCodec::Result::Header:
                return false;
            case OggCodec::Result::Failed:
                codec_.reset();
                active_ = false;
                return false;
            case OggCodec::Result::Audio:
                audio_ = true;
                block.rate = codec_->rate();
                return true;
        }
        return false;
    }

    ogg_sync_state sync_{};
    ogg_stream_state stream_{};
    std::unique_ptr<OggCodec> codec_;
    bool active_ = false;  // a logical stream is being followed
    bool ended_ = false;   // its last page was seen
    bool audio_ = false;   // its headers are done
    int serial_ = 0;
    uint64_t offset_ = 0;  // input offset of the next byte the page search looks at
    uint64_t packetPos_ = 0, pageEnd_ = 0;
};

}  // namespace

std::unique_ptr<Decoder> MakeOggDecoder() { return std::make_unique<OggDecoder>(); }

}  // namespace zorvi::audio
