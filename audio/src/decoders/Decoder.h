// One small interface over the codec libraries: bytes in, interleaved stereo float frames out.
// A decoder is used by one thread at a time; none of them throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace zorvi::audio {

enum class Format { Unknown, Mp3, Aac, Ogg };

// The format a content type names; Unknown when it names none of ours.
Format FormatOfContentType(std::string_view contentType);
// The format the first bytes of a body look like; Unknown when they are none of ours or too
// few to tell.
Format SniffFormat(const uint8_t* data, size_t size);

// One decoded unit (a codec frame or an Ogg packet).
struct DecodedBlock {
    std::vector<float> frames;  // interleaved stereo; mono is duplicated to both channels
    int rate = 0;               // of these frames
    uint64_t inputBegin = 0;    // offset of the unit's first input byte, counted from the first
                                // byte ever fed
    uint64_t inputEnd = 0;      // offset just past the unit's input
};

class Decoder {
public:
    enum class Status {
        Block,     // `block` holds a decoded unit (it may be empty: a header, a skipped frame)
        NeedMore,  // everything fed so far is used up
        Failed,    // the stream cannot be decoded (an unsupported codec inside a container)
    };

    virtual ~Decoder() = default;
    // Appends input; the decoder keeps what it has not used yet.
    virtual void feed(const uint8_t* data, size_t size) = 0;
    // Decodes the next unit from what was fed. Damaged units are skipped, not reported.
    virtual Status next(DecodedBlock& block) = 0;
    // No more input will come: a unit held back waiting for its successor is decoded next.
    virtual void finish() {}
    // The error code a Failed status stands for.
    virtual int failure() const;
};

// Null when the format is Unknown.
std::unique_ptr<Decoder> MakeDecoder(Format format);

// Copies `count` frames of `channels` interleaved samples to stereo: mono is duplicated, more
// than two channels keep the first two.
void ToStereo(const float* in, size_t count, int channels, std::vector<float>& out);

}  // namespace zorvi::audio
