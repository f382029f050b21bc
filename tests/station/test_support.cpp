// Checks the shared test fixtures against known input: measurements on synthesised sound, the
// station launcher against the real station, and the sink recorder against the real null sink.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.h"

using namespace zorvi::test;

namespace {

int failures = 0;

// Only counts and reports; the caller carries on, so code that depends on the condition must test
// it again itself.
void Check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "FAIL: %s\n", what.c_str());
        ++failures;
    }
}

void Near(double value, double expected, double tolerance, const std::string& what) {
    // The bound is inclusive, so a tolerance of 0.0 asks for an exact match. A NaN fails, because
    // its comparison is false.
    Check(std::fabs(value - expected) <= tolerance,
          what + ": " + std::to_string(value) + ", expected " + std::to_string(expected));
}

// Builds interleaved stereo at 44100 Hz, left sample first, with amplitudes as a share of full
// scale: 0.5 peaks near 16384. The first silentLead frames stay zero, and the phase is counted
// from frame 0, not from the end of the lead.
std::vector<int16_t> Tones(double leftHz, double leftAmp, double rightHz, double rightAmp,
                           size_t frames, size_t silentLead = 0) {
    std::vector<int16_t> out(frames * 2, 0);
    for (size_t i = silentLead; i < frames; ++i) {
        const double t = static_cast<double>(i) / 44100.0;
        out[i * 2] = static_cast<int16_t>(
            std::lround(32767.0 * leftAmp * std::sin(2 * std::numbers::pi * leftHz * t)));
        out[i * 2 + 1] = static_cast<int16_t>(
            std::lround(32767.0 * rightAmp * std::sin(2 * std::numbers::pi * rightHz * t)));
    }
    return out;
}

void Measurements() {
    // The third case holds about 299.4 periods of 440 Hz, so it ends within a period, while 2205
    // frames hold exactly 22 periods of 440 Hz and 33 of 660 Hz.
    struct Case {
        double leftHz, leftAmp, rightHz, rightAmp;
        size_t frames;
    };
    // Whole seconds, fractions of a period at the edges, and a short window of 50 ms.
    const Case cases[] = {
        {440, 0.5, 660, 0.5, 44100},
        {440, 0.5, 660, 0.0, 44100},
        {440, 0.25, 660, 0.1, 30011},
        {660, 0.5, 440, 0.5, 2205},
    };
    for (const auto& c : cases) {
        const auto buf = Tones(c.leftHz, c.leftAmp, c.rightHz, c.rightAmp, c.frames);
        const std::string name = std::to_string(c.leftHz) + "/" + std::to_string(c.rightHz) +
                                 " over " + std::to_string(c.frames);
        Near(ToneAmplitude(buf, 0, c.leftHz), c.leftAmp, 0.01, "left tone " + name);
        Near(ToneAmplitude(buf, 1, c.rightHz), c.rightAmp, 0.01, "right tone " + name);
        // Looking for each channel's tone in the other one catches swapped or mixed channels.
        Near(ToneAmplitude(buf, 0, c.rightHz), 0.0, 0.01, "left at the other tone " + name);
        Near(ToneAmplitude(buf, 1, c.leftHz), 0.0, 0.01, "right at the other tone " + name);
        // The peak can be held to a tighter bound: even 660 Hz has about 67 samples in a period,
        // so one always falls close to the crest.
        Near(PeakAmplitude(buf, 0), c.leftAmp, 0.002, "left peak " + name);
        Near(PeakAmplitude(buf, 1), c.rightAmp, 0.002, "right peak " + name);
    }
    // Ranges: a tone that starts half-way is found only in the second half.
    const auto late = Tones(440, 0.5, 660, 0.0, 44100, 22050);
    Near(ToneAmplitude(late, 0, 440, 44100, 0, 22050), 0.0, 0.001, "silent first half");
    Near(ToneAmplitude(late, 0, 440, 44100, 22050), 0.5, 0.01, "tone in second half");
    Near(PeakAmplitude(late, 0, 0, 22050), 0.0, 0.0, "peak of silent half");
    // Frame 22050 is 220 whole periods of 440 Hz, where the sine is zero, so the first audible
    // frame must come just after it. Frame 22051 is already at about 0.031 of full scale.
    Check(FirstAudibleFrame(late) > 22050 && FirstAudibleFrame(late) < 22060,
          "first audible frame " + std::to_string(FirstAudibleFrame(late)));
    Check(FirstAudibleFrame(std::vector<int16_t>(1000, 0)) == SIZE_MAX, "silence is never audible");
    // The 400 is the fourth sample, which is the right side of frame 1, and about 0.012 of full
    // scale, just above the threshold of 0.01.
    Check(FirstAudibleFrame({0, 0, 0, 400, 0, 0}, 0.01) == 1, "right channel counts");
    // The buffer has 44100 frames, so a start at 50000 must give 0 and not read beyond the end.
    Near(ToneAmplitude(late, 0, 440, 44100, 50000, 100), 0.0, 0.0, "range past the end is empty");
    Near(ToneAmplitude({}, 0, 440), 0.0, 0.0, "empty buffer");
}

// True only when loopback answers with a refusal; any other outcome, including a different error,
// gives false. The result is worked out before close, which may change errno.
bool Refused(int port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool refused =
        connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno == ECONNREFUSED;
    close(s);
    return refused;
}

void Station() {
    // Kept outside the block so that the port can be tried again after the station's destructor
    // has run.
    int port = 0;
    {
        LocalStation first;
        port = first.port();
        Check(!Refused(port), "the station accepts connections");
    }
    Check(Refused(port), "the station is gone once destroyed");

    LocalStation station({"--title-interval", "0"});
    Check(station.port() > 0, "port");
    Check(station.hostPort() == "127.0.0.1:" + std::to_string(station.port()), "hostPort");
    Check(station.url("/stats?sid=1") == "http://" + station.hostPort() + "/stats?sid=1", "url");
    const std::string pls = station.get("/listen.pls?sid=2");
    // The sid in the request selects the stream path that the playlist names.
    Check(pls.find("File1=" + station.url("/stream/2")) != std::string::npos, "playlist: " + pls);
    // The title mixes non-ASCII letters with characters that are special in URLs or XML. It must
    // come back with only the ampersand escaped, so nothing was lost or escaped twice on the way.
    station.setTitle(1, "Łódź & 50% 'x'?");
    const std::string stats = station.get("/stats?sid=1");
    Check(stats.find("<SONGTITLE>Łódź &amp; 50% 'x'?</SONGTITLE>") != std::string::npos,
          "title set: " + stats);
    bool threw = false;
    try {
        station.get("/listen.pls?sid=9");
    } catch (const std::runtime_error&) {
        threw = true;
    }
    Check(threw, "an error status throws");

    // Reset, or the exception caught above would make the next check pass by itself.
    threw = false;
    try {
        // The exception has to come from the constructor, so no station object exists afterwards
        // and no destructor runs for it.
        LocalStation broken({"--no-such-switch"});
    } catch (const std::runtime_error&) {
        threw = true;
    }
    Check(threw, "a station that cannot start throws");
}

// A closed port refuses a connection; a command's output comes back whole.
void PortAndCommand() {
    const int port = ClosedPort();
    Check(port > 0, "a closed port is a port");
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int connected = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // Saved before close, which may overwrite errno.
    const int error = errno;
    close(s);
    Check(connected != 0 && error == ECONNREFUSED,
          "nothing listens on the closed port " + std::to_string(port));

    std::string many;
    // Makes 30000 characters, enough to show up a reader that stops after a first small buffer.
    for (int i = 0; i < 3000; ++i) many += "0123456789";
    Check(RunCommand("printf '%s' " + many) == many, "a long output is read whole");
    Check(RunCommand("printf 'a b'") == "a b", "output with a space");
    // A non-zero exit status with nothing printed gives an empty string.
    Check(RunCommand("exit 3").empty(), "a command without output");
}

// Plays a known tone into the null sink and finds it in the recording.
void Recorder() {
    // Without a sound server the case is skipped and does not count as a failure.
    if (!std::getenv("PULSE_SERVER")) {
        std::fprintf(stderr, "SKIP recorder: no PULSE_SERVER\n");
        return;
    }
    // Comes before both the recorder and the player are started, so that the sink is in place for
    // them.
    Check(UsePrivateSink(), "a null sink of this test's own");
    // A writable array, because mkdtemp replaces the X characters in place; the path is valid only
    // after that call.
    char dir[] = "/tmp/zorvi-support.XXXXXX";
    Check(mkdtemp(dir) != nullptr, "mkdtemp");
    const std::string raw = std::string(dir) + "/tone.raw";
    const auto tone = Tones(440, 0.5, 660, 0.0, 44100 * 2);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before pacat opens it.
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(tone.data()),
               static_cast<std::streamsize>(tone.size() * sizeof(int16_t)));

    // Recording starts before playback so that the beginning of the tone is not missed. The
    // silence this puts in front is skipped later by searching for the first audible frame.
    SinkRecorder recorder;
    const std::string play =
        "pacat --playback --raw --format=s16le --rate=44100 "
        "--channels=2 " +
        raw;
    const int status = std::system(play.c_str());
    // The exit code means something only if the process ended normally, hence the WIFEXITED test
    // first.
    Check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "pacat played the tone");
    const auto recorded = recorder.stop();
    // The file goes first, since rmdir removes only an empty directory.
    unlink(raw.c_str());
    rmdir(dir);

    const size_t first = FirstAudibleFrame(recorded);
    Check(first != SIZE_MAX, "the tone reached the recording");
    // Check does not leave the function, and adding 22050 to SIZE_MAX would wrap round to a small,
    // wrong start.
    if (first == SIZE_MAX) return;
    // One second from inside the tone, clear of its edges.
    const size_t from = first + 22050;
    // The measured second ends 66150 frames after the tone begins, of the 88200 played, so half a
    // second of tone remains on either side.
    Check(recorded.size() / 2 >= from + 44100,
          "recorded " + std::to_string(recorded.size() / 2) + " frames");
    const double left = ToneAmplitude(recorded, 0, 440, 44100, from, 44100);
    // The peak is used here, not a tone measurement, so that sound of any frequency in the right
    // channel is noticed.
    const double right = PeakAmplitude(recorded, 1, from, 44100);
    std::printf("recorded %zu frames, tone from frame %zu: left 440 Hz %.3f, right peak %.4f\n",
                recorded.size() / 2, first, left, right);
    Near(left, 0.5, 0.02, "recorded left tone");
    Near(right, 0.0, 0.001, "recorded right channel stays silent");
}

}  // namespace

int main() {
    Measurements();
    PortAndCommand();
    // An exception from the station or the recorder counts as one failure, and one thrown by
    // Station means that Recorder does not run.
    try {
        Station();
        Recorder();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "FAIL: %s\n", e.what());
        ++failures;
    }
    std::printf("%d failure(s)\n", failures);
    return failures == 0 ? 0 : 1;
}
