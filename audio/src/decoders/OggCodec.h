// A codec inside one logical Ogg stream: its header packets, then audio packets.
#pragma once

#include <ogg/ogg.h>

#include <memory>
#include <vector>

namespace zorvi::audio {

class OggCodec {
public:
    enum class Result { Header, Audio, Failed };
    virtual ~OggCodec() = default;
    // One packet in stream order; an audio packet appends interleaved stereo frames to `out`.
    virtual Result packet(ogg_packet& packet, std::vector<float>& out) = 0;
    virtual int rate() const = 0;
};

// By the first packet of a logical stream; null for a codec other than Vorbis and Opus.
std::unique_ptr<OggCodec> MakeVorbisCodec();  // libvorbis
std::unique_ptr<OggCodec> MakeOpusCodec();    // libopus
bool IsVorbisHead(const ogg_packet& packet);
bool IsOpusHead(const ogg_packet& packet);

}  // namespace zorvi::audio
