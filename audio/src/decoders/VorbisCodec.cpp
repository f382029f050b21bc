// Vorbis with libvorbis: three header packets, then audio.
#include <vorbis/codec.h>

#include <cstring>

#include "decoders/Codecs.h"
#include "decoders/OggCodec.h"

namespace zorvi::audio {

namespace {

// The libvorbis states, cleared in the reverse order of their set-up.
class VorbisCodec final : public OggCodec {
public:
    VorbisCodec() {
        vorbis_info_init(&info_);
        vorbis_comment_init(&comment_);
    }
    ~VorbisCodec() override {
        // synthesis_ is set only after both dsp_ and block_ were initialised, so a codec dropped
        // during the headers clears just the comment and the info. block_ goes before the dsp_ it
        // was set up on.
        if (synthesis_) {
            vorbis_block_clear(&block_);
            vorbis_dsp_clear(&dsp_);
        }
        vorbis_comment_clear(&comment_);
        vorbis_info_clear(&info_);
    }
    // dsp_ points at info_ and block_ at dsp_, and the structs own heap memory, so a copy would
    // free it twice.
    VorbisCodec(const VorbisCodec&) = delete;
    VorbisCodec& operator=(const VorbisCodec&) = delete;

    Result packet(ogg_packet& packet, std::vector<float>& out) override {
        if (headers_ < 3) {
            if (vorbis_synthesis_headerin(&info_, &comment_, &packet) != 0) return Result::Failed;
            // Counts accepted headers only: the first two return here, the third goes on to set up
            // synthesis.
            if (++headers_ < 3) return Result::Header;
            if (info_.channels < 1 || info_.rate <= 0) return Result::Failed;
            if (vorbis_synthesis_init(&dsp_, &info_) != 0) return Result::Failed;
            if (vorbis_block_init(&dsp_, &block_) != 0) {
                // synthesis_ is still false, so the destructor would not clear dsp_.
                vorbis_dsp_clear(&dsp_);
                return Result::Failed;
            }
            synthesis_ = true;
            return Result::Header;
        }
        // A damaged packet is skipped: the stream goes on with the next one.
        if (vorbis_synthesis(&block_, &packet) == 0) vorbis_synthesis_blockin(&dsp_, &block_);
        float** pcm = nullptr;
        const StereoPair pair = StereoChannels(info_.channels);
        // Runs until no samples are pending; without the read of n below, the same ones would come
        // back forever. The first audio packet only primes the overlap and adds nothing to out.
        for (int n; (n = vorbis_synthesis_pcmout(&dsp_, &pcm)) > 0;) {
            const size_t base = out.size();
            // Appends interleaved stereo: with 4 floats present and n = 3, out grows to 10 and
            // frame 2 lands at 8 and 9.
            out.resize(base + static_cast<size_t>(n) * 2);
            for (int i = 0; i < n; ++i) {
                out[base + 2 * size_t(i)] = pcm[pair.left][i];
                out[base + 2 * size_t(i) + 1] = pcm[pair.right][i];
            }
            vorbis_synthesis_read(&dsp_, n);
        }
        return Result::Audio;
    }

    int rate() const override { return static_cast<int>(info_.rate); }

private:
    vorbis_info info_{};
    vorbis_comment comment_{};
    vorbis_dsp_state dsp_{};
    vorbis_block block_{};
    bool synthesis_ = false;
    int headers_ = 0;
};

}  // namespace

bool IsVorbisHead(const ogg_packet& p) {
    // The length is tested first, so the seven bytes compared are there to read.
    return p.bytes >= 7 && p.packet[0] == 0x01 && std::memcmp(p.packet + 1, "vorbis", 6) == 0;
}

std::unique_ptr<OggCodec> MakeVorbisCodec() { return std::make_unique<VorbisCodec>(); }

}  // namespace zorvi::audio
