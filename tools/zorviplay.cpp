// zorviplay URL [--device 0|-1] [--seconds N] [--volume V]
// Plays a stream through the engine and prints the title whenever it changes.
//
// The engine is opened through the player's own binding, GnuTLS's unused initialisation
// skipped as there: the benchmarks count what the engine costs in the player.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "binding/Bass.h"

namespace {

void PrintTitle(Bass::HSYNC, Bass::DWORD channel, Bass::DWORD, void*) {
    const char* meta = Bass::ChannelGetTags(channel, Bass::BASS_TAG_META);
    if (meta) std::printf("meta: %s\n", meta);
    std::fflush(stdout);
}

int Usage() {
    std::fprintf(stderr, "usage: zorviplay URL [--device 0|-1] [--seconds N] [--volume 0..1]\n");
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    std::string url = argv[1];
    int device = -1;
    double seconds = 0;
    float volume = 1.0f;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--device") && i + 1 < argc)
            device = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--volume") && i + 1 < argc)
            volume = static_cast<float>(std::atof(argv[++i]));
        else
            return Usage();
    }
    Bass::SkipUnusedTlsInit();
    if (!Bass::Load()) {
        std::fprintf(stderr, "cannot load the engine: %s\n", Bass::LoadError());
        return 1;
    }
    if (!Bass::Init(device, 44100, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "init failed: error %d\n", Bass::ErrorGetCode());
        return 1;
    }
    Bass::SetConfig(Bass::BASS_CONFIG_NET_PLAYLIST, 1);
    Bass::SetConfig(Bass::BASS_CONFIG_NET_PREBUF, 0);
    const auto begin = std::chrono::steady_clock::now();
    const bool timing = std::getenv("ZORVIPLAY_TIMING") != nullptr;
    auto stamp = [&](const char* what) {
        if (timing)
            std::fprintf(
                stderr, "%8.3f s %s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(),
                what);
    };
    Bass::HSTREAM stream =
        Bass::StreamCreateURL(url.c_str(), 0, Bass::BASS_STREAM_BLOCK, nullptr, nullptr);
    stamp("created");
    if (!stream) {
        std::fprintf(stderr, "cannot open %s: error %d\n", url.c_str(), Bass::ErrorGetCode());
        Bass::Free();
        return 1;
    }
    Bass::ChannelSetSync(stream, Bass::BASS_SYNC_META, 0, PrintTitle, nullptr);
    Bass::ChannelSetAttribute(stream, Bass::BASS_ATTRIB_VOL, volume);
    Bass::ChannelPlay(stream, 0);
    stamp("playing");
    bool heard = false;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(seconds));
    while (Bass::ChannelIsActive(stream) != Bass::BASS_ACTIVE_STOPPED) {
        const auto now = std::chrono::steady_clock::now();
        if (seconds > 0 && now >= end) break;
        if (!heard && Bass::ChannelGetLevel(stream) != 0 &&
            Bass::ChannelGetLevel(stream) != 0xFFFFFFFFu) {
            heard = true;
            stamp("first level");
        }
        // Until the first level, a fine pace times it; then the engine offers no end event
        // to wait for, and looking once a second costs the process nothing measurable.
        auto next = now + std::chrono::milliseconds(heard ? 1000 : 2);
        if (seconds > 0) next = std::min(next, end);
        std::this_thread::sleep_until(next);
    }
    stamp("freeing");
    Bass::Free();
    stamp("freed");
    return 0;
}
