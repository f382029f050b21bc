// Fixtures shared by the tests: the local station, a recorder of the test
// sink and tone measurements on recorded sound.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zorvi::test {

std::string SourceDir();  // the repository root (compile definition)

// A port on loopback with nothing listening (bound once, then closed).
int ClosedPort();

// Standard output of a shell command; empty when it cannot run.
std::string RunCommand(const std::string& command);

// True when the environment names a sound server (PULSE_SERVER, as set by
// scripts/with-test-services.sh); otherwise says so on stdout. The process then plays into a null
// sink of its own (UsePrivateSink), so that tests running side by side do not hear each other.
bool HaveSoundServer();

// Loads a null sink for this process alone into the sound server of PULSE_SERVER (44100 Hz,
// stereo) and makes it the default of this process and its children (PULSE_SINK); it is unloaded
// at exit. Call it before the engine connects. False when the server refused.
bool UsePrivateSink();

// The monitor of the sink this process plays into: PULSE_SINK's, else the shared "test" sink's.
std::string SinkMonitor();

// Starts tools/station.py on a free port with extra arguments, waits (bounded, 10 s) for its
// "Serving on" line; throws std::runtime_error on failure. The destructor stops it (SIGTERM, then
// SIGKILL).
class LocalStation {
public:
    explicit LocalStation(std::vector<std::string> extraArgs = {});
    ~LocalStation();
    LocalStation(const LocalStation&) = delete;
    LocalStation& operator=(const LocalStation&) = delete;

    int port() const;
    std::string hostPort() const;                    // "127.0.0.1:PORT"
    std::string url(const std::string& path) const;  // "http://127.0.0.1:PORT" + path
    std::string get(
        const std::string& path) const;  // blocking HTTP GET on loopback, body or throws
    void setTitle(int sid, const std::string& utf8Title) const;  // /control/title

private:
    pid_t pid_ = -1;
    int port_ = 0;
    int stdin_ = -1;
};

// Records the PulseAudio null sink's monitor with `parec` (s16le, 2 ch, 44100 Hz) from
// construction until stop(). Uses the PULSE_SERVER of the environment. The recording also ends
// when the thread that constructed the recorder ends, so construct and stop it on one thread.
class SinkRecorder {
public:
    explicit SinkRecorder(std::string source = SinkMonitor());
    ~SinkRecorder();
    SinkRecorder(const SinkRecorder&) = delete;
    SinkRecorder& operator=(const SinkRecorder&) = delete;

    std::vector<int16_t> stop();  // interleaved L,R samples

private:
    pid_t pid_ = -1;
    std::string path_;
};

// Amplitude (0..1 of full scale) of a sine of `frequency` in one channel (0 left, 1 right) of
// interleaved stereo, by the Goertzel algorithm over the given frame range (whole buffer by
// default).
double ToneAmplitude(const std::vector<int16_t>& interleaved, int channel, double frequency,
                     int rate = 44100, size_t firstFrame = 0, size_t frameCount = SIZE_MAX);
double PeakAmplitude(const std::vector<int16_t>& interleaved, int channel, size_t firstFrame = 0,
                     size_t frameCount = SIZE_MAX);
// First frame whose absolute value in either channel exceeds `threshold` (0..1), or SIZE_MAX.
size_t FirstAudibleFrame(const std::vector<int16_t>& interleaved, double threshold = 0.01);

}  // namespace zorvi::test
