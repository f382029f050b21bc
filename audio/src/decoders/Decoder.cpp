#include "decoders/Decoder.h"

#include "bass.h"
#include "decoders/Codecs.h"

namespace zorvi::audio {

Format FormatOfContentType(std::string_view type) {
    if (type == "audio/mpeg" || type == "audio/mp3" || type == "audio/mpeg3") return Format::Mp3;
    if (type == "audio/aac" || type == "audio/aacp" || type == "audio/x-aac") return Format::Aac;
    if (type == "application/ogg" || type == "audio/ogg" || type == "audio/opus" ||
        type == "audio/vorbis")
        return Format::Ogg;
    return Format::Unknown;
}

Format SniffFormat(const uint8_t* p, size_t size) {
    if (size >= 4 && p[0] == 'O' && p[1] == 'g' && p[2] == 'g' && p[3] == 'S') return Format::Ogg;
    if (size >= 3 && p[0] == 'I' && p[1] == 'D' && p[2] == '3') return Format::Mp3;
    // The first frame sync decides; ADTS has layer bits 00, MPEG audio never does.
    for (size_t i = 0; i + 1 < size; ++i) {
        if (p[i] != 0xFF || (p[i + 1] & 0xE0) != 0xE0) continue;
        if ((p[i + 1] & 0xF6) == 0xF0) return Format::Aac;
        if ((p[i + 1] & 0x06) != 0) return Format::Mp3;
    }
    return Format::Unknown;
}

int Decoder::failure() const { return BASS_ERROR_FILEFORM; }

std::unique_ptr<Decoder> MakeDecoder(Format format) {
    switch (format) {
        case Format::Mp3:
            return MakeMp3Decoder();
        case Format::Aac:
            return MakeAacDecoder();
        case Format::Ogg:
            return MakeOggDecoder();
        case Format::Unknown:
            break;
    }
    return nullptr;
}

StereoPair StereoChannels(int channels) {
    // Beyond two channels: front left and right in the Vorbis order (L C R ... from three up,
    // except the quadraphonic FL FR RL RR).
    if (channels <= 1) return {0, 0};
    if (channels == 2 || channels == 4) return {0, 1};
    return {0, 2};
}

void ToStereo(const float* in, size_t count, int channels, std::vector<float>& out) {
    const StereoPair pair = StereoChannels(channels);
    const size_t base = out.size();
    out.resize(base + count * 2);
    for (size_t i = 0; i < count; ++i) {
        out[base + 2 * i] = in[i * channels + pair.left];
        out[base + 2 * i + 1] = in[i * channels + pair.right];
    }
}

}  // namespace zorvi::audio
