// zorviplay URL [--device 0|-1] [--seconds N] [--volume V]
// Plays a stream through the engine and prints the title whenever it changes. Ends when the
// stream ends, when N seconds have passed, or on SIGINT or SIGTERM (Ctrl+C), freeing the engine
// first; exit code 0 then, 1 when the engine or the stream could not be opened.
//
// The engine is opened through the player's own binding, GnuTLS's unused initialisation
// skipped as there: the benchmarks count what the engine costs in the player.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "WakeEvent.h"
#include "binding/Bass.h"
#include "binding/Engine.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace engine = zorvi::engine;

void PrintTitle(engine::StreamHandle stream, void*) {
    const char* meta = engine::TagsOf(stream, engine::Tags::Meta);
    if (meta) std::printf("meta: %s\n", meta);
    std::fflush(stdout);
}

// The end sync, on the engine's event thread: wakes the main thread through the event given
// with it.
void OnEnd(engine::StreamHandle, void* user) { static_cast<WakeEvent*>(user)->raise(); }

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
    // The stop requests are taken as events while the process has one thread, so that no
    // engine thread is interrupted by them.
    const bool catching = WakeEvent::CatchStopRequests();
    WakeEvent opened, ended;
    if (!catching || !opened.valid() || !ended.valid()) {
        std::fprintf(stderr, "zorviplay: cannot wait for events\n");
        return 1;
    }
    Bass::SkipUnusedTlsInit();
    if (!Bass::Load()) {
        std::fprintf(stderr, "cannot load the engine: %s\n", Bass::LoadError());
        return 1;
    }
    if (!engine::Init(device, nullptr)) {
        std::fprintf(stderr, "init failed: error %d\n", engine::LastError());
        return 1;
    }
    engine::SetOption(engine::Option::Playlists, 1);
    engine::SetOption(engine::Option::Prebuffer, 0);
    const auto begin = Clock::now();
    const bool timing = std::getenv("ZORVIPLAY_TIMING") != nullptr;
    auto stamp = [&](const char* what) {
        if (timing)
            std::fprintf(stderr, "%8.3f s %s\n",
                         std::chrono::duration<double>(Clock::now() - begin).count(), what);
    };
    // Opening blocks until the stream's format is known, so it runs beside this thread, which
    // waits for it or for a stop signal; freeing the engine then ends the opening.
    stamp("opening");
    engine::StreamHandle stream = engine::StreamHandle::None;
    int openError = 0;
    std::thread opener([&] {
        stream = engine::OpenUrl(url.c_str());
        openError = engine::LastError();  // the error code is the opening thread's
        opened.raise();
    });
    const bool stopped = opened.wait(nullptr) == WakeEvent::Woken::Stop;
    if (stopped) engine::Free();
    opener.join();
    if (stopped) return 0;
    stamp("created");
    if (stream == engine::StreamHandle::None) {
        std::fprintf(stderr, "cannot open %s: error %d\n", url.c_str(), openError);
        engine::Free();
        return 1;
    }
    engine::OnTitleChange<&PrintTitle>(stream, nullptr);
    // Set before the start, so that no end can pass unseen.
    engine::OnEnd<&OnEnd>(stream, &ended);
    engine::SetVolume(stream, volume);
    const bool started = engine::Play(stream);
    stamp("playing");
    if (started) {
        const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(seconds));
        ended.wait(seconds > 0 ? &deadline : nullptr);
    }
    stamp("freeing");
    engine::Free();
    stamp("freed");
    return 0;
}
