// Opus with libopus: the OpusHead and OpusTags packets, then audio at 48 kHz.
#include <opus/opus_multistream.h>

#include <algorithm>
#include <cstring>

#include "decoders/Codecs.h"
#include "decoders/OggCodec.h"

namespace zorvi::audio {

namespace {

constexpr int kRate = 48000;
constexpr int kMaxPacketFrames = 5760;  // 120 ms

struct DecoderDeleter {
    void operator()(OpusMSDecoder* d) const { opus_multistream_decoder_destroy(d); }
};

// A null decoder_ marks the stream's first packet and tagsSeen_ being false its second; later
// packets are decoded. The object serves one logical stream, as neither state is ever set back.
class OpusCodec final : public OggCodec {
public:
    Result packet(ogg_packet& packet, std::vector<float>& out) override {
        if (!decoder_) return head(packet) ? Result::Header : Result::Failed;
        if (!tagsSeen_) {
            tagsSeen_ = true;  // OpusTags: nothing in it is used
            return Result::Header;
        }
        const int n = opus_multistream_decode_float(decoder_.get(), packet.packet,
                                                    static_cast<opus_int32>(packet.bytes),
                                                    pcm_.data(), kMaxPacketFrames, 0);
        // Audio with nothing appended, not Failed: on Failed the Ogg decoder would drop the codec
        // and ignore the rest of the stream.
        if (n <= 0) return Result::Audio;  // a damaged packet is skipped
        // The skip can span packets: with 1000 frames to drop and packets of 960, the first gives
        // nothing and the second loses 40 and gives 920.
        const int skip = std::min(n, preSkip_);
        preSkip_ -= skip;
        ToStereo(pcm_.data() + size_t(skip) * channels_, size_t(n - skip), channels_, out);
        return Result::Audio;
    }

    int rate() const override { return kRate; }

private:
    bool head(const ogg_packet& p) {
        // 19 bytes reach up to h[18], the last field read for every mapping family.
        if (!IsOpusHead(p) || p.bytes < 19) return false;
        const uint8_t* h = p.packet;
        if ((h[8] >> 4) != 0) return false;  // an incompatible major version
        channels_ = h[9];
        preSkip_ = h[10] | (h[11] << 8);
        // Signed little-endian in 1/256 dB, the unit OPUS_SET_GAIN takes: bytes 00 FF give -256,
        // which is -1 dB.
        const int16_t gain = static_cast<int16_t>(h[16] | (h[17] << 8));
        const int family = h[18];
        // Family 0 carries no mapping table: one stream, coupled for stereo (1) and not for mono
        // (0), channels in order.
        int streams = 1, coupled = channels_ - 1;
        unsigned char mapping[255] = {0, 1};
        if (family == 0) {
            if (channels_ < 1 || channels_ > 2) return false;
        } else {
            if (channels_ < 1 || p.bytes < 21 + channels_) return false;
            streams = h[19];
            coupled = h[20];
            // The channel count comes from one byte, so it never exceeds the 255 entries of
            // mapping.
            std::memcpy(mapping, h + 21, static_cast<size_t>(channels_));
        }
        int error = OPUS_OK;
        decoder_.reset(
            opus_multistream_decoder_create(kRate, channels_, streams, coupled, mapping, &error));
        if (!decoder_ || error != OPUS_OK) {
            decoder_.reset();
            return false;
        }
        opus_multistream_decoder_ctl(decoder_.get(), OPUS_SET_GAIN(gain));
        // Room for the longest packet on every channel, matching the frame limit passed to the
        // decode call.
        pcm_.resize(size_t(kMaxPacketFrames) * channels_);
        return true;
    }

    std::unique_ptr<OpusMSDecoder, DecoderDeleter> decoder_;
    std::vector<float> pcm_;
    int channels_ = 0;
    int preSkip_ = 0;
    bool tagsSeen_ = false;
};

}  // namespace

bool IsOpusHead(const ogg_packet& p) {
    return p.bytes >= 8 && std::memcmp(p.packet, "OpusHead", 8) == 0;
}

std::unique_ptr<OggCodec> MakeOpusCodec() { return std::make_unique<OpusCodec>(); }

}  // namespace zorvi::audio
