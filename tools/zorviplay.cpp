// zorviplay URL [--device 0|-1] [--seconds N] [--volume V]
// Plays a stream through the engine and prints the title whenever it changes. Ends when the
// stream ends, when N seconds have passed, or on SIGINT or SIGTERM, freeing the engine first;
// exit code 0 then, 1 when the engine or the stream could not be opened.
//
// The engine is opened through the player's own binding, GnuTLS's unused initialisation
// skipped as there: the benchmarks count what the engine costs in the player.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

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

void Notify(int eventFd) {
    const std::uint64_t one = 1;
    while (write(eventFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// The end sync, on the engine's event thread: wakes the main thread through the eventfd
// given with it.
void OnEnd(engine::StreamHandle, void* user) {
    Notify(static_cast<int>(reinterpret_cast<std::intptr_t>(user)));
}

int Usage() {
    std::fprintf(stderr, "usage: zorviplay URL [--device 0|-1] [--seconds N] [--volume 0..1]\n");
    return 2;
}

enum class Woken { Event, Signal, Deadline };

// Until `event` is readable, a stop signal arrives (`signals` readable) or `deadline` passes.
Woken Wait(int event, int signals, const Clock::time_point* deadline) {
    pollfd fds[] = {{event, POLLIN, 0}, {signals, POLLIN, 0}};
    for (;;) {
        int timeoutMs = -1;
        if (deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0) return Woken::Deadline;
            timeoutMs = static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30));
        }
        const int ready = poll(fds, 2, timeoutMs);
        if (ready > 0) return (fds[1].revents & POLLIN) ? Woken::Signal : Woken::Event;
        if (ready < 0 && errno != EINTR) return Woken::Event;
    }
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
    // The stop signals are taken as events, while the process has one thread, so that every
    // engine thread inherits the mask and only the signal descriptor receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    const int opened = eventfd(0, EFD_CLOEXEC);
    const int ended = eventfd(0, EFD_CLOEXEC);
    if (signals < 0 || opened < 0 || ended < 0) {
        std::perror("zorviplay");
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
        Notify(opened);
    });
    const bool stopped = Wait(opened, signals, nullptr) == Woken::Signal;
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
    engine::OnEnd<&OnEnd>(stream, reinterpret_cast<void*>(static_cast<std::intptr_t>(ended)));
    engine::SetVolume(stream, volume);
    const bool started = engine::Play(stream);
    stamp("playing");
    if (started) {
        const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(seconds));
        Wait(ended, signals, seconds > 0 ? &deadline : nullptr);
    }
    stamp("freeing");
    engine::Free();
    stamp("freed");
    return 0;
}
