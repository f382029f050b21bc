// The decoders behind MakeDecoder, one file per library.
#pragma once

#include <memory>

#include "decoders/Decoder.h"

namespace zorvi::audio {

std::unique_ptr<Decoder> MakeMp3Decoder();  // libmpg123
std::unique_ptr<Decoder> MakeAacDecoder();  // libfaad2, ADTS
std::unique_ptr<Decoder> MakeOggDecoder();  // libogg, with the codecs below per logical stream

struct StereoPair {
    int left, right;
};
// Which of `channels` interleaved channels become left and right.
StereoPair StereoChannels(int channels);

}  // namespace zorvi::audio
