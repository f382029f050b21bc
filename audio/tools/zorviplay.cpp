// zorviplay URL [--device 0|-1] [--seconds N] [--volume V]
// Plays a stream through the engine and prints the title whenever it changes.
//
// The engine is opened the way the player opens it, at run time from beside the executable,
// with GnuTLS told to skip the initialisation nothing here uses: the benchmarks count what the
// engine costs in the player.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "bass.h"

namespace {

#define ZORVIPLAY_ENTRIES(X)                                                              \
    X(BASS_Init)                                                                          \
    X(BASS_Free)                                                                          \
    X(BASS_SetConfig) X(BASS_ErrorGetCode) X(BASS_StreamCreateURL) X(BASS_ChannelSetSync) \
        X(BASS_ChannelGetTags) X(BASS_ChannelSetAttribute) X(BASS_ChannelPlay)            \
            X(BASS_ChannelIsActive) X(BASS_ChannelGetLevel)

struct Engine {
#define ZORVIPLAY_DECLARE(name) decltype(&::name) name = nullptr;
    ZORVIPLAY_ENTRIES(ZORVIPLAY_DECLARE)
#undef ZORVIPLAY_DECLARE
} bass;

bool OpenEngine() {
    // libcurl's LDAP and RTMP support brings GnuTLS in, and it initialises itself as it loads
    // unless this is set: 0.7 MB for a library the engine never calls (its TLS is OpenSSL's).
    // Set while this is the only thread, and taken back once the engine is in.
    const bool setHere =
        !std::getenv("GNUTLS_NO_IMPLICIT_INIT") && setenv("GNUTLS_NO_IMPLICIT_INIT", "1", 0) == 0;
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    void* library = nullptr;
    if (length > 0) {
        std::string file(path, static_cast<size_t>(length));
        file = file.substr(0, file.rfind('/') + 1) + "libbass.so";
        library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (setHere) unsetenv("GNUTLS_NO_IMPLICIT_INIT");
    if (!library) {
        std::fprintf(stderr, "cannot load the engine: %s\n", dlerror());
        return false;
    }
    bool complete = true;
#define ZORVIPLAY_RESOLVE(name)                                               \
    bass.name = reinterpret_cast<decltype(bass.name)>(dlsym(library, #name)); \
    complete &= bass.name != nullptr;
    ZORVIPLAY_ENTRIES(ZORVIPLAY_RESOLVE)
#undef ZORVIPLAY_RESOLVE
    if (!complete) std::fprintf(stderr, "the engine lacks an entry point\n");
    return complete;
}

void PrintTitle(HSYNC, DWORD channel, DWORD, void*) {
    const char* meta = bass.BASS_ChannelGetTags(channel, BASS_TAG_META);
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
    if (!OpenEngine()) return 1;
    if (!bass.BASS_Init(device, 44100, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "init failed: error %d\n", bass.BASS_ErrorGetCode());
        return 1;
    }
    bass.BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
    bass.BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 0);
    const auto begin = std::chrono::steady_clock::now();
    const bool timing = std::getenv("ZORVIPLAY_TIMING") != nullptr;
    auto stamp = [&](const char* what) {
        if (timing)
            std::fprintf(
                stderr, "%8.3f s %s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(),
                what);
    };
    HSTREAM stream = bass.BASS_StreamCreateURL(url.c_str(), 0, BASS_STREAM_BLOCK, nullptr, nullptr);
    stamp("created");
    if (!stream) {
        std::fprintf(stderr, "cannot open %s: error %d\n", url.c_str(), bass.BASS_ErrorGetCode());
        bass.BASS_Free();
        return 1;
    }
    bass.BASS_ChannelSetSync(stream, BASS_SYNC_META, 0, PrintTitle, nullptr);
    bass.BASS_ChannelSetAttribute(stream, BASS_ATTRIB_VOL, volume);
    bass.BASS_ChannelPlay(stream, 0);
    stamp("playing");
    bool heard = false;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(seconds));
    while (bass.BASS_ChannelIsActive(stream) != BASS_ACTIVE_STOPPED) {
        const auto now = std::chrono::steady_clock::now();
        if (seconds > 0 && now >= end) break;
        if (!heard && bass.BASS_ChannelGetLevel(stream) != 0 &&
            bass.BASS_ChannelGetLevel(stream) != 0xFFFFFFFFu) {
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
    bass.BASS_Free();
    stamp("freed");
    return 0;
}
