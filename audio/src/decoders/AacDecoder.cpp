// AAC and HE-AAC in ADTS frames with libfaad2. The frames are found here, so that a damaged
// one is skipped by its length and a false sync word is caught by the one that must follow.
#include <algorithm>
#include <cstring>

#include "bass.h"
#include "decoders/Codecs.h"
#include "decoders/FaadLibrary.h"

namespace zorvi::audio {

namespace {

constexpr size_t kHeaderBytes = 7;

struct HandleDeleter {
    void operator()(void* h) const { Faad()->close(static_cast<NeAACDecHandle>(h)); }
};

// Length of the ADTS frame at p (its header only is read), or 0 when p holds no plausible one.
size_t AdtsFrameLength(const uint8_t* p) {
    if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) return 0;  // sync word, layer 00
    if (((p[2] >> 2) & 0x0F) >= 12) return 0;             // sampling frequency index
    const size_t length = (size_t(p[3] & 0x03) << 11) | (size_t(p[4]) << 3) | (p[5] >> 5);
    const size_t header = (p[1] & 0x01) ? kHeaderBytes : kHeaderBytes + 2;  // CRC present
    return length > header ? length : 0;
}

class AacDecoder final : public Decoder {
public:
    AacDecoder() : faad_(Faad()) {
        if (!faad_) return;
        handle_.reset(faad_->open());
        if (!handle_) return;
        NeAACDecConfigurationPtr config = faad_->currentConfiguration(handle());
        config->outputFormat = FAAD_FMT_FLOAT;
        config->downMatrix = 1;  // 5.1 to stereo
        faad_->setConfiguration(handle(), config);
    }

    int failure() const override { return faad_ ? Decoder::failure() : BASS_ERROR_CODEC; }

    void feed(const uint8_t* data, size_t size) override {
        if (start_ > 0 && start_ >= buffer_.size() / 2) {
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(start_));
            base_ += start_;
            start_ = 0;
        }
        buffer_.insert(buffer_.end(), data, data + size);
    }

    void finish() override { finished_ = true; }

    Status next(DecodedBlock& block) override {
        if (!handle_) return Status::Failed;
        for (;;) {
            const size_t left = buffer_.size() - start_;
            if (left < kHeaderBytes) return Status::NeedMore;
            uint8_t* p = buffer_.data() + start_;
            const size_t length = AdtsFrameLength(p);
            if (length == 0) {
                const auto* sync = static_cast<uint8_t*>(std::memchr(p + 1, 0xFF, left - 1));
                start_ = sync ? static_cast<size_t>(sync - buffer_.data()) : buffer_.size();
                continue;
            }
            // The frame and the next header's first two bytes, unless the input has ended.
            if (left < length + 2 && !finished_) return Status::NeedMore;
            if (left >= length + 2 && (p[length] != 0xFF || (p[length + 1] & 0xF6) != 0xF0)) {
                ++start_;  // a false sync word inside damaged data
                continue;
            }
            if (length > left) {
                start_ = buffer_.size();  // a cut-off last frame
                return Status::NeedMore;
            }
            if (!initialised_) {
                unsigned long rate = 0;
                unsigned char channels = 0;
                if (faad_->init(handle(), p, static_cast<unsigned long>(left), &rate, &channels) <
                    0) {
                    ++start_;
                    continue;
                }
                initialised_ = true;
            }
            NeAACDecFrameInfo info{};
            auto* samples = static_cast<float*>(
                faad_->decode(handle(), &info, p, static_cast<unsigned long>(length)));
            block.frames.clear();
            block.inputBegin = base_ + start_;
            block.inputEnd = block.inputBegin + length;
            start_ += length;
            if (info.error || !samples || info.channels == 0 || info.samplerate == 0) {
                block.rate = 0;
                return Status::Block;  // damaged: skipped, nothing decoded
            }
            block.rate = static_cast<int>(info.samplerate);
            ToStereo(samples, info.samples / info.channels, info.channels, block.frames);
            return Status::Block;
        }
    }

private:
    NeAACDecHandle handle() const { return static_cast<NeAACDecHandle>(handle_.get()); }

    const FaadLibrary* faad_;
    std::unique_ptr<void, HandleDeleter> handle_;
    std::vector<uint8_t> buffer_;
    size_t start_ = 0;   // first unused byte of buffer_
    uint64_t base_ = 0;  // input offset of buffer_[0]
    bool initialised_ = false;
    bool finished_ = false;
};

}  // namespace

std::unique_ptr<Decoder> MakeAacDecoder() { return std::make_unique<AacDecoder>(); }

}  // namespace zorvi::audio
