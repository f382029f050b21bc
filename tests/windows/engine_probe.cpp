// The engine driven from the command line for the Windows tests, which run it under Wine and
// check what reaches the sound server themselves:
//
//   engine_probe URL [--device N] [--seconds S] [--levels] [--volume-at S:V]... [--mute-tone N]
//                    [--reconnect 0|1] [--prebuffer PERCENT] [--timeout MS] [--server-wait MS]
//
// One line per event on standard output, each starting with the probe's steady clock in
// seconds, so that the caller can place every event on its own clock: "open error N" or
// "open handle H", "play", "meta TEXT", "level L R" (every 5 ms with --levels), "volume V",
// "state N E" (on each change of BASS_ChannelIsActive, with the error code it left), "end",
// "free threads N". --mute-tone N sets the volume to 0 a quarter second into the Nth tone by
// the level (the Nth time it rises past half of its 0.5 peak) and back to 1 a quarter second
// into the next. Exit code 0 when the
// stream opened and played to the end of the run, 1 otherwise.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bass.h"

namespace {

using Clock = std::chrono::steady_clock;
std::mutex outputMutex;
std::atomic<bool> ended{false};

double Now() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

template <typename... Args>
void Event(const char* format, Args... args) {
    std::lock_guard lock(outputMutex);
    std::printf("%.6f ", Now());
    std::printf(format, args...);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void OnMeta(HSYNC, DWORD channel, DWORD, void*) {
    const char* meta = BASS_ChannelGetTags(channel, BASS_TAG_META);
    Event("meta %s", meta ? meta : "");
}

void OnEnd(HSYNC, DWORD, DWORD, void*) {
    ended = true;
    Event("end");
}

int Usage() {
    std::fprintf(stderr,
                 "usage: engine_probe URL [--device N] [--seconds S] [--levels] "
                 "[--volume-at S:V]... [--reconnect 0|1] [--prebuffer P] [--timeout MS] "
                 "[--server-wait MS]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string url = argv[1];
    int device = -1;
    double seconds = 5;
    bool levels = false;
    int muteTone = 0;
    std::vector<std::pair<double, float>> volumes;
    std::vector<std::pair<DWORD, DWORD>> config;
    for (int i = 2; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--device") && hasValue) {
            device = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--seconds") && hasValue) {
            seconds = std::atof(argv[++i]);
        } else if (!std::strcmp(argv[i], "--levels")) {
            levels = true;
        } else if (!std::strcmp(argv[i], "--volume-at") && hasValue) {
            const char* spec = argv[++i];
            const char* colon = std::strchr(spec, ':');
            if (!colon) return Usage();
            volumes.push_back({std::atof(spec), static_cast<float>(std::atof(colon + 1))});
        } else if (!std::strcmp(argv[i], "--mute-tone") && hasValue) {
            muteTone = std::atoi(argv[++i]);
            levels = true;
        } else if (!std::strcmp(argv[i], "--reconnect") && hasValue) {
            config.push_back({BASS_CONFIG_ZORVI_RECONNECT, std::strtoul(argv[++i], nullptr, 10)});
        } else if (!std::strcmp(argv[i], "--prebuffer") && hasValue) {
            config.push_back({BASS_CONFIG_NET_PREBUF, std::strtoul(argv[++i], nullptr, 10)});
        } else if (!std::strcmp(argv[i], "--timeout") && hasValue) {
            config.push_back({BASS_CONFIG_NET_TIMEOUT, std::strtoul(argv[++i], nullptr, 10)});
        } else if (!std::strcmp(argv[i], "--server-wait") && hasValue) {
            config.push_back({BASS_CONFIG_ZORVI_SERVER_WAIT, std::strtoul(argv[++i], nullptr, 10)});
        } else {
            return Usage();
        }
    }
    if (!BASS_Init(device, 44100, 0, nullptr, nullptr)) {
        Event("init error %d", BASS_ErrorGetCode());
        return 1;
    }
    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
    for (const auto& [option, value] : config) BASS_SetConfig(option, value);

    // The player's flags: a UTF-16 URL, blocks, freed when it ends.
    const std::u16string wide(url.begin(), url.end());
    Event("opening");
    const HSTREAM stream = BASS_StreamCreateURL(
        wide.c_str(), 0, BASS_UNICODE | BASS_STREAM_BLOCK | BASS_STREAM_AUTOFREE, nullptr, nullptr);
    if (!stream) {
        Event("open error %d", BASS_ErrorGetCode());
        BASS_Free();
        Event("free threads %lu", static_cast<unsigned long>(BASS_ZorviThreadsRunning()));
        return 1;
    }
    Event("open handle %lu", static_cast<unsigned long>(stream));
    BASS_ChannelSetSync(stream, BASS_SYNC_META, 0, OnMeta, nullptr);
    BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, OnEnd, nullptr);
    const bool played = BASS_ChannelPlay(stream, 0);
    Event(played ? "play" : "play error %d", BASS_ErrorGetCode());

    const auto begin = Clock::now();
    const auto deadline = begin + std::chrono::duration<double>(seconds);
    DWORD lastState = ~DWORD{0};
    size_t nextVolume = 0;
    int rises = 0;
    bool loud = false;
    auto lastRise = Clock::time_point{};
    // The readings are the measurement: a steady pace, as a window's meters read them.
    while (played && Clock::now() < deadline && !ended) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
        while (nextVolume < volumes.size() && volumes[nextVolume].first <= elapsed) {
            const float volume = volumes[nextVolume++].second;
            Event("volume %.3f", static_cast<double>(volume));
            BASS_ChannelSetAttribute(stream, BASS_ATTRIB_VOL, volume);
        }
        const DWORD state = BASS_ChannelIsActive(stream);
        if (state != lastState) {
            Event("state %lu %d", static_cast<unsigned long>(state), BASS_ErrorGetCode());
            lastState = state;
        }
        if (levels) {
            const DWORD level = BASS_ChannelGetLevel(stream);
            if (level != ~DWORD{0}) {
                Event("level %lu %lu", static_cast<unsigned long>(level & 0xFFFF),
                      static_cast<unsigned long>(level >> 16));
                const bool nowLoud = std::max(level & 0xFFFF, level >> 16) > 32768 / 4;
                if (nowLoud && !loud) {
                    ++rises;
                    lastRise = Clock::now();
                }
                loud = nowLoud;
                const bool muting = rises == muteTone, unmuting = rises == muteTone + 1;
                if (muteTone > 0 && (muting || unmuting) && lastRise != Clock::time_point{} &&
                    Clock::now() - lastRise > std::chrono::milliseconds(250)) {
                    const float volume = muting ? 0.0f : 1.0f;
                    Event("volume %.3f", static_cast<double>(volume));
                    BASS_ChannelSetAttribute(stream, BASS_ATTRIB_VOL, volume);
                    lastRise = Clock::time_point{};
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The state the end left (stopped for want of a sound server, say), before the loop saw it.
    if (played) {
        const DWORD state = BASS_ChannelIsActive(stream);
        if (state != lastState)
            Event("state %lu %d", static_cast<unsigned long>(state), BASS_ErrorGetCode());
    }
    BASS_Free();
    Event("free threads %lu", static_cast<unsigned long>(BASS_ZorviThreadsRunning()));
    return played ? 0 : 1;
}
