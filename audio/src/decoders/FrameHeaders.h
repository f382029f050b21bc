// MPEG audio and ADTS frame headers: their sizes and durations, and where a run of frames
// begins in bytes that may start anywhere (a stream joined mid-frame).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "decoders/Decoder.h"

namespace zorvi::audio {

// The sizes of whole MP3 (MPEG-1/2/2.5, layers I-III) and ADTS frames; 0 when `data` does not
// begin a frame header of that kind. `size` may be short of the frame itself.
size_t Mp3FrameSize(const uint8_t* data, size_t size);
size_t AdtsFrameSize(const uint8_t* data, size_t size);
// Mp3FrameSize or AdtsFrameSize, by `format` (MP3 or AAC).
size_t FrameSize(Format format, const uint8_t* data, size_t size);
// The duration of the MP3 or ADTS frame whose header begins `data` (0 when none does).
struct FrameDuration {
    uint32_t samples = 0;
    uint32_t rate = 0;
};
FrameDuration FrameDurationOf(Format format, const uint8_t* data, size_t size);
// The first offset at which `chained` frames of one stream (version, layer, rate) follow one
// another (fewer when the data ends with whole frames after the first), or nullopt. Only the
// header chain is checked.
std::optional<size_t> FirstFrame(Format format, const uint8_t* data, size_t size, int chained = 3);
// As FirstFrame, but only a chain whose `chained` headers are all within `data`: nullopt while
// the data may still end inside it.
std::optional<size_t> FirstWholeChain(Format format, const uint8_t* data, size_t size,
                                      int chained = 3);

}  // namespace zorvi::audio
