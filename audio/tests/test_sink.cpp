// What reaches a real PulseAudio null sink: the station's 440 Hz left / 660 Hz right tones,
// half the amplitude at volume 0.5, silence at 0; the stream's name and icon; no server → 3.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "EngineTest.h"

using namespace zorvi::test;
using namespace std::chrono_literals;

namespace {

// Plays one stream from a local station and records the sink at full, half and zero volume,
// reducing each recording to the amplitudes held here. The half-volume figures are judged as
// ratios to the full ones, so both recordings must come from the same handle, full volume first.
// Before that, initialisation has to fail on a dead socket and then succeed in the same process
// once the environment points at the real server.
struct Tones {
    double left440, right660, left660, right440, peak;
};

Tones Record(double seconds) {
    SinkRecorder recorder;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    std::vector<int16_t> sound = recorder.stop();
    // The first 0.2 s may hold what was queued before the recording started.
    const size_t skip = 44100 / 5;
    Tones t{ToneAmplitude(sound, 0, 440, 44100, skip), ToneAmplitude(sound, 1, 660, 44100, skip),
            ToneAmplitude(sound, 0, 660, 44100, skip), ToneAmplitude(sound, 1, 440, 44100, skip),
            std::max(PeakAmplitude(sound, 0, skip), PeakAmplitude(sound, 1, skip))};
    std::printf("sink: %zu frames, L440 %.3f R660 %.3f L660 %.3f R440 %.3f peak %.3f\n",
                sound.size() / 2, t.left440, t.right660, t.left660, t.right440, t.peak);
    // Samples are interleaved in pairs, so 2 s must give more than 44100 frames of the nominal
    // 88200. Without this, an empty recording could pass for silence.
    CHECK(sound.size() / 2 > 44100 * seconds / 2);
    return t;
}

}  // namespace

int main() {
    if (!HaveSoundServer()) return 77;
    // Copied before setenv replaces the variable, as the pointer from getenv may not outlive that.
    const std::string realServer = std::getenv("PULSE_SERVER");
    setenv("PULSE_SERVER", "unix:/nonexistent/zorvi-no-server", 1);
    CHECK(!BASS_Init(-1, 44100, 0, nullptr, nullptr));
    CHECK(BASS_ErrorGetCode() == BASS_ERROR_DRIVER);
    setenv("PULSE_SERVER", realServer.c_str(), 1);
    CHECK(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 0);

    LocalStation station;
    HSTREAM h = OpenUrl(station.url("/listen.pls?sid=1"));
    CHECK_MSG(h != 0, "error %d", BASS_ErrorGetCode());
    if (!h) return Finish("engine sink");
    CHECK(BASS_ChannelPlay(h, 0));
    CHECK(WaitFor([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_PLAYING; }));
    std::this_thread::sleep_for(500ms);

    const std::string inputs = RunCommand("pactl list sink-inputs 2>/dev/null");
    CHECK(inputs.find("application.name = \"Radio Zorvi 96,8 FM\"") != std::string::npos);
    CHECK(inputs.find("application.icon_name = \"pl.zorvi.RadioZorvi\"") != std::string::npos);

    Tones full = Record(2.0);
    CHECK(full.left440 > 0.4 && full.left440 < 0.6);
    CHECK(full.right660 > 0.4 && full.right660 < 0.6);
    // Each channel is searched for the other's tone, which shows up swapped or mixed channels.
    CHECK(full.left660 < 0.02 && full.right440 < 0.02);

    CHECK(BASS_ChannelSetAttribute(h, BASS_ATTRIB_VOL, 0.5f));
    std::this_thread::sleep_for(300ms);
    Tones half = Record(2.0);
    // With 0.50 at full volume, 0.225 to 0.275 passes.
    CHECK_MSG(std::abs(half.left440 / full.left440 - 0.5) < 0.05, "%.3f", half.left440);
    CHECK_MSG(std::abs(half.right660 / full.right660 - 0.5) < 0.05, "%.3f", half.right660);
    // Levels stay those of the stream itself.
    DWORD level = SteadyLevel(h);
    // Left is the low half, right the high. An amplitude of 0.5 reads about 16384; were the volume
    // applied, 8192 would fail.
    CHECK_MSG((level & 0xFFFF) > 14000 && (level >> 16) > 14000, "%u/%u", level & 0xFFFF,
              level >> 16);

    CHECK(BASS_ChannelSetAttribute(h, BASS_ATTRIB_VOL, 0.0f));
    std::this_thread::sleep_for(300ms);
    Tones silent = Record(1.5);
    // The peak catches sound at any frequency, not just the two tones.
    CHECK_MSG(silent.peak < 0.002, "%.4f", silent.peak);

    CHECK(BASS_ChannelStop(h));
    CHECK(BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED);
    // The list covers all clients of the server, so another program playing there would fail this.
    CHECK(WaitFor([] { return RunCommand("pactl list short sink-inputs 2>/dev/null").empty(); }));
    CHECK(BASS_Free());
    return Finish("engine sink");
}
