// The stream's decoder thread: reads the ring, decodes with the codec the content type names,
// hands stereo float frames at the stream's own rate to the PCM FIFO and maps metadata byte
// positions to frames.
#include <algorithm>
#include <optional>

#include "Resampler.h"
#include "Stream.h"
#include "StreamTuning.h"
#include "decoders/Decoder.h"

namespace zorvi::audio {

void Stream::decoderMain() {
    Format format;
    {
        std::unique_lock lock(openMutex_);
        openChanged_.wait(lock, [&] { return open_ != Open::Connecting || stopping_; });
        if (open_ != Open::Headers || stopping_) return;
        format = FormatOfContentType(reply_.contentType());
    }
    constexpr size_t kChunk = 4096;
    std::vector<uint8_t> input(kChunk);
    std::vector<uint8_t> sniffed;  // an undeclared body until its first bytes tell the format
    std::unique_ptr<Decoder> decoder;
    std::optional<LinearResampler> resampler;
    std::vector<float> converted;
    DecodedBlock block;
    uint64_t fed = 0;
    bool ready = false;
    bool ended = false;

    // Hands frames to the output; before the first play, only the first block goes through and
    // the thread holds until the play.
    auto deliver = [&](const std::vector<float>& frames) -> bool {
        size_t done = 0;
        const size_t count = frames.size() / 2;
        while (done < count) {
            if (ready && !started_) {
                std::unique_lock lock(playMutex_);
                playChanged_.wait(lock, [&] { return started_ || stopping_; });
            }
            if (stopping_) return false;
            const size_t n = fifo_.push(frames.data() + done * 2, count - done);
            done += n;
            decodedFrames_.fetch_add(n);
            if (done < count) fifo_.waitForRoom(100);
        }
        return true;
    };
    // One decoded unit: titles starting at or before its input take effect at its first frame.
    auto handle = [&](DecodedBlock& b) -> bool {
        decodedInput_ = b.inputEnd;
        if (b.frames.empty() || b.rate <= 0) return true;
        {
            std::lock_guard lock(metaMutex_);
            timeline_.decoded(b.inputBegin, decodedFrames_.load());
        }
        if (!ready) pcmRate_ = b.rate;
        const std::vector<float>* out = &b.frames;
        if (b.rate != pcmRate_.load()) {
            if (!resampler || resampler->inRate() != b.rate)
                resampler.emplace(b.rate, pcmRate_.load());
            converted.clear();
            resampler->process(b.frames.data(), b.frames.size() / 2, converted);
            out = &converted;
        } else {
            resampler.reset();
        }
        if (!ready) {
            if (!deliver(*out)) return false;
            ready = true;
            setOpen(Open::Ready, 0);
            return true;
        }
        return deliver(*out);
    };
    // Decodes everything fed so far; false when the thread must end.
    auto drain = [&]() -> bool {
        for (;;) {
            switch (decoder->next(block)) {
                case Decoder::Status::Block:
                    if (!handle(block)) return false;
                    continue;
                case Decoder::Status::NeedMore:
                    return true;
                case Decoder::Status::Failed:
                    return false;
            }
        }
    };

    for (;;) {
        if (stopping_) break;
        const long n = ring_.read(input.data(), input.size());
        if (n <= 0) {
            ended = n == 0;
            break;
        }
        fed += static_cast<uint64_t>(n);
        if (!decoder) {
            if (format == Format::Unknown) {
                sniffed.insert(sniffed.end(), input.begin(), input.begin() + n);
                format = SniffFormat(sniffed.data(), sniffed.size());
                if (format == Format::Unknown) {
                    if (fed > kMaxInputBeforeFirstFrame) break;
                    continue;
                }
            }
            decoder = MakeDecoder(format);
            if (!decoder) break;
            if (!sniffed.empty()) {
                decoder->feed(sniffed.data(), sniffed.size());
                sniffed.clear();
                sniffed.shrink_to_fit();
            } else {
                decoder->feed(input.data(), static_cast<size_t>(n));
            }
        } else {
            decoder->feed(input.data(), static_cast<size_t>(n));
        }
        if (!drain()) break;
        // A body that yields no sound within this much is not audio we can play.
        if (!ready && fed > kMaxInputBeforeFirstFrame) break;
    }
    if (ended && decoder && !stopping_) {
        decoder->finish();
        drain();
        if (ready) {
            std::lock_guard lock(metaMutex_);
            timeline_.decodedAll(decodedFrames_.load());
        }
    }
    if (!ready) {
        const int code = decoder && !stopping_ ? decoder->failure() : BASS_ERROR_FILEFORM;
        setOpen(Open::Failed, networkError_ ? networkError_.load() : code);
    }
    decoderDone_ = true;
}

}  // namespace zorvi::audio
