// The stream's decoder thread: reads the ring, decodes with the codec the content type names,
// hands stereo float frames at the stream's own rate to the PCM FIFO and maps metadata byte
// positions to frames. Where a new connection's audio does not continue the old (JoinMarks), the
// two are joined with a short fade, on a decoder of its own when the new audio begins a stream.
#include <algorithm>
#include <optional>

#include "FadeJoin.h"
#include "Log.h"
#include "Resampler.h"
#include "Stream.h"
#include "StreamTuning.h"
#include "decoders/Decoder.h"

namespace zorvi::audio {

// The decoder thread's own state and its steps; nothing here is touched by another thread.
class Stream::DecodeStage {
public:
    explicit DecodeStage(Stream& stream) : s_(stream), input_(kChunk) {}
    void run();

private:
    // Hands frames to the output; before the first play, only the first block goes through and
    // the thread holds until the play. False when the stream stops.
    bool deliver(const std::vector<float>& frames);
    // One decoded unit: titles starting at or before its input take effect at its first frame.
    bool handle(DecodedBlock& b);
    // Decodes everything fed so far; false when the thread must end.
    bool drain();
    // Feeds `n` bytes just read from the ring, split where joins are marked; false when the
    // body is not audio we can play.
    bool feed(long n);
    bool feedPiece(const uint8_t* data, size_t n);
    // The audio from here on does not continue what was decoded: fade out, fade in, and a
    // fresh decoder when the mark asks for one.
    bool join(const JoinMark& mark);

    static constexpr size_t kChunk = 4096;
    Stream& s_;
    Format format_ = Format::Unknown;
    std::vector<uint8_t> input_;
    std::vector<uint8_t> sniffed_;  // an undeclared body until its first bytes tell the format
    std::unique_ptr<Decoder> decoder_;
    std::optional<LinearResampler> resampler_;
    std::vector<float> converted_;
    FadeJoin fade_;
    std::vector<float> faded_;
    DecodedBlock block_;
    uint64_t fed_ = 0;
    uint64_t inputBase_ = 0;  // ring bytes before the current decoder's first one
    bool ready_ = false;      // the first frames are delivered: the stream is open
};

void Stream::decoderMain() { DecodeStage(*this).run(); }

bool Stream::DecodeStage::deliver(const std::vector<float>& frames) {
    size_t done = 0;
    const size_t count = frames.size() / 2;
    while (done < count) {
        if (ready_ && !s_.started_) {
            std::unique_lock lock(s_.playMutex_);
            s_.playChanged_.wait(lock, [&] { return s_.started_ || s_.stopping_; });
        }
        if (s_.stopping_) return false;
        const size_t n = s_.fifo_.push(frames.data() + done * 2, count - done);
        done += n;
        s_.decodedFrames_.fetch_add(n);
        if (done < count) s_.fifo_.waitForRoom();
    }
    return true;
}

bool Stream::DecodeStage::handle(DecodedBlock& b) {
    s_.decodedInput_ = inputBase_ + b.inputEnd;
    if (b.frames.empty() || b.rate <= 0) return true;
    {
        // The block's first frame comes after those held back for a fade.
        std::lock_guard lock(s_.metaMutex_);
        s_.timeline_.decoded(inputBase_ + b.inputBegin, s_.decodedFrames_.load() + fade_.held());
    }
    if (!ready_) {
        s_.pcmRate_ = b.rate;
        fade_.setFadeFrames(size_t(b.rate) * kJoinFadeMs / 1000);
    }
    const std::vector<float>* out = &b.frames;
    if (b.rate != s_.pcmRate_.load()) {
        if (!resampler_ || resampler_->inRate() != b.rate)
            resampler_.emplace(b.rate, s_.pcmRate_.load());
        converted_.clear();
        resampler_->process(b.frames.data(), b.frames.size() / 2, converted_);
        out = &converted_;
    } else {
        resampler_.reset();
    }
    faded_.clear();
    fade_.add(out->data(), out->size() / 2, faded_);
    if (!ready_) {
        if (!deliver(faded_)) return false;
        ready_ = true;
        s_.setOpen(Open::Ready, 0);
        return true;
    }
    return deliver(faded_);
}

bool Stream::DecodeStage::join(const JoinMark& mark) {
    if (mark.restart && decoder_) {
        // The old audio's last whole frames still play; a frame cut off by the drop does not.
        decoder_->finish();
        if (!drain()) return false;
    }
    faded_.clear();
    fade_.join(faded_);
    if (!deliver(faded_)) return false;
    if (mark.restart) {
        decoder_.reset();
        resampler_.reset();
        format_ = mark.format;
        inputBase_ = fed_;
    }
    return true;
}

bool Stream::DecodeStage::drain() {
    for (;;) {
        switch (decoder_->next(block_)) {
            case Decoder::Status::Block:
                if (!handle(block_)) return false;
                continue;
            case Decoder::Status::NeedMore:
                return true;
            case Decoder::Status::Failed:
                return false;
        }
    }
}

bool Stream::DecodeStage::feed(long n) {
    // A mark is made before the first byte after it is written, so one inside what was just
    // read is known by now.
    size_t at = 0;
    while (at < size_t(n)) {
        const std::optional<JoinMark> mark = s_.joins_.first();
        size_t piece = size_t(n) - at;
        if (mark && mark->at <= fed_) {
            s_.joins_.pop();
            if (!join(*mark)) return false;
            continue;
        }
        if (mark && mark->at < fed_ + piece) piece = size_t(mark->at - fed_);
        if (!feedPiece(input_.data() + at, piece)) return false;
        at += piece;
    }
    return true;
}

bool Stream::DecodeStage::feedPiece(const uint8_t* data, size_t n) {
    fed_ += n;
    const uint64_t ownInput = fed_ - inputBase_;
    if (!decoder_) {
        if (format_ == Format::Unknown) {
            sniffed_.insert(sniffed_.end(), data, data + n);
            format_ = SniffFormat(sniffed_.data(), sniffed_.size());
            if (format_ == Format::Unknown) return ownInput <= kMaxInputBeforeFirstFrame;
        }
        decoder_ = MakeDecoder(format_);
        if (!decoder_) return false;
        if (!sniffed_.empty()) {
            decoder_->feed(sniffed_.data(), sniffed_.size());
            sniffed_.clear();
            sniffed_.shrink_to_fit();
        } else {
            decoder_->feed(data, n);
        }
    } else {
        decoder_->feed(data, n);
    }
    if (!drain()) return false;
    // A body that yields no sound within this much is not audio we can play.
    return ready_ || ownInput <= kMaxInputBeforeFirstFrame;
}

void Stream::DecodeStage::run() {
    {
        std::unique_lock lock(s_.openMutex_);
        s_.openChanged_.wait(lock, [&] { return s_.open_ != Open::Connecting || s_.stopping_; });
        if (s_.open_ != Open::Headers || s_.stopping_) return;
        format_ = FormatOfContentType(s_.reply_.contentType());
    }
    bool ended = false;
    for (;;) {
        if (s_.stopping_) break;
        const long n = s_.ring_.read(input_.data(), input_.size());
        if (n <= 0) {
            ended = n == 0;
            break;
        }
        if (!feed(n)) break;
    }
    if (ended && decoder_ && !s_.stopping_) {
        decoder_->finish();
        drain();
        faded_.clear();
        fade_.flush(faded_);
        deliver(faded_);
        if (ready_) {
            std::lock_guard lock(s_.metaMutex_);
            s_.timeline_.decodedAll(s_.decodedFrames_.load());
        }
    }
    if (!ready_) {
        const int code = decoder_ && !s_.stopping_ ? decoder_->failure() : BASS_ERROR_FILEFORM;
        s_.setOpen(Open::Failed, s_.networkError_ ? s_.networkError_.load() : code);
    }
    s_.decoderDone_ = true;
}

}  // namespace zorvi::audio
