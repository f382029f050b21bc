// Streams at their own rates reach a real PulseAudio null sink (44.1 kHz) at the right pitch:
// the output is opened at the stream's rate and the server converts. A stream played at another
// rate than its own would move the tones away from 440 and 660 Hz.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "EngineTest.h"

using namespace zorvi::test;
using namespace std::chrono_literals;

int main() {
    if (!HaveSoundServer()) return 77;
    CHECK(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 0);
    const std::string fixtures = SourceDir() + "/tools/fixtures/";
    struct Case {
        const char* name;
        std::string file;
    } cases[] = {
        {"mp3 44.1 kHz", fixtures + "stereo-440l-660r.mp3"},
        {"aac 48 kHz", fixtures + "stereo-440l-660r.aac"},
        {"vorbis 44.1 kHz", fixtures + "stereo-440l-660r.ogg"},
    };
    for (const Case& c : cases) {
        LocalStation station({"--audio", "1=" + c.file});
        HSTREAM h = OpenUrl(station.url("/listen.pls?sid=1"));
        CHECK_MSG(h != 0, "%s: error %d", c.name, BASS_ErrorGetCode());
        if (!h) continue;
        CHECK(BASS_ChannelPlay(h, 0));
        CHECK(WaitFor([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_PLAYING; }));
        std::this_thread::sleep_for(500ms);
        SinkRecorder recorder;
        std::this_thread::sleep_for(1500ms);
        std::vector<int16_t> sound = recorder.stop();
        const size_t skip = 44100 / 5;
        const double left = ToneAmplitude(sound, 0, 440, 44100, skip);
        const double right = ToneAmplitude(sound, 1, 660, 44100, skip);
        std::printf("sink %-16s L440 %.3f R660 %.3f\n", c.name, left, right);
        CHECK_MSG(left > 0.4 && left < 0.6 && right > 0.4 && right < 0.6, "%s: %.3f %.3f", c.name,
                  left, right);
        CHECK(BASS_StreamFree(h));
    }
    CHECK(BASS_Free());
    return Finish("engine sink rates");
}
