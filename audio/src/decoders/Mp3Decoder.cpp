// MPEG audio (MP3, also layers I and II) with libmpg123 in feed mode.
#include <mpg123.h>

#include <mutex>
#include <vector>

#include "decoders/Codecs.h"
#include "decoders/FrameHeaders.h"

namespace zorvi::audio {

namespace {

// A start with no chain of frames within this much goes to the library as it is (free-format
// streams, whose headers carry no size, or a long tag before the audio).
constexpr size_t kMaxUnframedStart = 64 * 1024;

struct HandleDeleter {
    void operator()(mpg123_handle* h) const { mpg123_delete(h); }
};

class Mp3Decoder final : public Decoder {
public:
    Mp3Decoder() {
        static std::once_flag once;
        std::call_once(once, [] { mpg123_init(); });  // a no-op in current versions
        int error = MPG123_OK;
        handle_.reset(mpg123_new(nullptr, &error));
        if (!handle_) return;
        mpg123_handle* h = handle_.get();
        // Damaged frames are expected on the air: no messages, resynchronise as far as needed
        // (the input before the first frame is bounded by the caller).
        mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);  // a live stream has no end
        mpg123_param(h, MPG123_RESYNC_LIMIT, -1, 0);
        mpg123_format_none(h);
        const long* rates = nullptr;
        size_t count = 0;
        mpg123_rates(&rates, &count);
        for (size_t i = 0; i < count; ++i)
            mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
        if (mpg123_open_feed(h) != MPG123_OK) handle_.reset();
    }

    void feed(const uint8_t* data, size_t size) override {
        if (!handle_ || size == 0) return;
        if (locked_) {
            mpg123_feed(handle_.get(), data, size);
            return;
        }
        // A stream joined mid-frame: the library would take the first sync word it meets, and
        // one inside a frame's data (a free-format header, say) decodes as loud noise at some
        // other rate. It starts at a chain of frames instead.
        start_.insert(start_.end(), data, data + size);
        const auto first = FirstWholeChain(Format::Mp3, start_.data(), start_.size());
        if (first)
            lock(*first);
        else if (start_.size() > kMaxUnframedStart)
            lock(0);
    }

    void finish() override {
        if (!locked_) lock(FirstFrame(Format::Mp3, start_.data(), start_.size()).value_or(0));
    }

    Status next(DecodedBlock& block) override {
        if (!handle_) return Status::Failed;
        mpg123_handle* h = handle_.get();
        for (int errors = 0; errors < 64;) {
            off_t number = 0;
            unsigned char* audio = nullptr;
            size_t bytes = 0;
            const int rc = mpg123_decode_frame(h, &number, &audio, &bytes);
            if (rc == MPG123_NEW_FORMAT) {
                long rate = 0;
                int encoding = 0;
                mpg123_getformat(h, &rate, &channels_, &encoding);
                rate_ = static_cast<int>(rate);
                continue;
            }
            if (rc == MPG123_NEED_MORE) return Status::NeedMore;
            if (rc != MPG123_OK) {
                ++errors;  // a damaged frame: the next call resynchronises
                continue;
            }
            if (bytes == 0 || channels_ < 1) continue;
            block.frames.clear();
            block.rate = rate_;
            const size_t frames = bytes / sizeof(float) / static_cast<size_t>(channels_);
            ToStereo(reinterpret_cast<const float*>(audio), frames, channels_, block.frames);
            const off_t begin = mpg123_framepos(h);
            mpg123_frameinfo2 info{};
            mpg123_info2(h, &info);
            block.inputBegin = skipped_ + (begin > 0 ? static_cast<uint64_t>(begin) : 0);
            block.inputEnd =
                block.inputBegin + static_cast<uint64_t>(info.framesize);  // header included
            return Status::Block;
        }
        return Status::NeedMore;  // a run of damage: wait for more input before trying again
    }

private:
    // The library gets the input from `offset` of what was held on.
    void lock(size_t offset) {
        locked_ = true;
        skipped_ = offset;
        if (offset < start_.size())
            mpg123_feed(handle_.get(), start_.data() + offset, start_.size() - offset);
        start_.clear();
        start_.shrink_to_fit();
    }

    std::unique_ptr<mpg123_handle, HandleDeleter> handle_;
    std::vector<uint8_t> start_;  // the input until a chain of frames shows where to begin
    bool locked_ = false;
    uint64_t skipped_ = 0;  // input bytes before the first the library got
    int rate_ = 0;
    int channels_ = 0;
};

}  // namespace

std::unique_ptr<Decoder> MakeMp3Decoder() { return std::make_unique<Mp3Decoder>(); }

}  // namespace zorvi::audio
