// The sound server comes and goes under a playing engine: a private PulseAudio server that the
// test kills and starts again on the same socket. Sound comes back at the new server with no call
// from the program; a stream made while no server is there moves to it once it is back; only a
// server gone longer than the configured wait stops the stream, with error 3; one that starts
// a moment after the program is waited for. And the engine
// counts its own threads, so that nothing unloads it under a callback still blocked after
// BASS_Free.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "EngineTest.h"

using namespace zorvi::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A PulseAudio server of the test's own with a null sink "test", on a fixed socket.
class PrivatePulse {
public:
    PrivatePulse() {
        char pattern[] = "/tmp/zorvi-pulse.XXXXXX";
        dir_ = mkdtemp(pattern);
        std::filesystem::create_directories(dir_ + "/run");
        std::filesystem::create_directories(dir_ + "/home");
        std::filesystem::permissions(dir_ + "/run", std::filesystem::perms::owner_all);
        setenv("PULSE_SERVER", server().c_str(), 1);
    }
    ~PrivatePulse() {
        stop();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::string server() const { return "unix:" + dir_ + "/native"; }

    bool start() {
        pid_ = fork();
        if (pid_ == 0) {
            setenv("HOME", (dir_ + "/home").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", (dir_ + "/run").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (dir_ + "/home").c_str(), 1);
            // Off the session bus: a server there takes the bus name org.PulseAudio1, which
            // another test's private server may hold already, and fails to start without it.
            setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
            const std::string log = "--log-target=file:" + dir_ + "/pulse.log";
            const std::string native =
                "--load=module-native-protocol-unix socket=" + dir_ + "/native auth-anonymous=1";
            execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                   "--system=false", "--realtime=false", "--high-priority=false", log.c_str(),
                   "--load=module-null-sink sink_name=test rate=44100 channels=2", native.c_str(),
                   nullptr);
            _exit(127);
        }
        return WaitFor([] { return std::system("pactl info >/dev/null 2>&1") == 0; }, 10.0);
    }
    // Kills the server as a crash would; its socket file stays behind.
    void kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

private:
    std::string dir_;
    pid_t pid_ = -1;
};

// Seconds from now until the sink plays something audible, recording for `limit`.
double SecondsToSound(double limit) {
    SinkRecorder recorder;
    std::this_thread::sleep_for(std::chrono::duration<double>(limit));
    const std::vector<int16_t> sound = recorder.stop();
    const size_t first = FirstAudibleFrame(sound, 0.1);
    return first == SIZE_MAX ? 1e9 : double(first) / 44100;
}

std::mutex g_mutex;
std::condition_variable g_changed;
bool g_inCallback = false;
bool g_release = false;

void BlockingSync(HSYNC, DWORD, DWORD, void*) {
    std::unique_lock lock(g_mutex);
    g_inCallback = true;
    g_changed.notify_all();
    g_changed.wait(lock, [] { return g_release; });
}

}  // namespace

int main() {
    PrivatePulse pulse;
    // 0. A server that comes up a second after the program (a session starting both at once):
    //    BASS_Init waits for it within its bound instead of failing at once.
    bool started = false;
    std::thread late([&] {
        std::this_thread::sleep_for(1s);
        started = pulse.start();
    });
    const auto initBegan = Clock::now();
    CHECK_MSG(BASS_Init(-1, 44100, 0, nullptr, nullptr), "error %d", BASS_ErrorGetCode());
    const double waited = std::chrono::duration<double>(Clock::now() - initBegan).count();
    late.join();
    CHECK(started);
    std::printf("BASS_Init took %.2f s for a server that came up after 1 s\n", waited);
    CHECK_MSG(waited >= 1.0, "%.2f s: answered before the server was there", waited);
    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 0);
    CHECK(BASS_ZorviThreadsRunning() >= 1);  // the server connection's
    LocalStation station({"--title-interval", "1"});

    // 1. The server restarts under a playing stream.
    HSTREAM h = OpenUrl(station.url("/stream/1"));
    CHECK_MSG(h != 0, "error %d", BASS_ErrorGetCode());
    CHECK(BASS_ChannelPlay(h, 0));
    CHECK(SecondsToSound(1.0) < 1.0);
    pulse.kill();
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(100ms);
        CHECK(BASS_ChannelIsActive(h) == BASS_ACTIVE_PLAYING);
        CHECK(BASS_ErrorGetCode() == BASS_OK);
    }
    CHECK(pulse.start());
    const double back = SecondsToSound(5.0);
    std::printf("sound back %.2f s after the server answered\n", back);
    CHECK_MSG(back <= 5.0, "%.2f s", back);
    CHECK(BASS_ChannelIsActive(h) == BASS_ACTIVE_PLAYING && BASS_ErrorGetCode() == BASS_OK);
    CHECK(BASS_StreamFree(h));

    // 2. A stream made while no server is there plays on the clock, then moves to the server.
    pulse.kill();
    std::this_thread::sleep_for(300ms);
    h = OpenUrl(station.url("/stream/1"));
    CHECK_MSG(h != 0, "error %d", BASS_ErrorGetCode());
    CHECK(BASS_ChannelPlay(h, 0));
    CHECK(WaitFor([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_PLAYING; }));
    CHECK(BASS_ErrorGetCode() == BASS_OK);
    std::this_thread::sleep_for(1s);
    CHECK(pulse.start());
    const double moved = SecondsToSound(5.0);
    std::printf("sound at the new server %.2f s after it answered\n", moved);
    CHECK_MSG(moved <= 5.0, "%.2f s", moved);
    CHECK(BASS_StreamFree(h));

    // 3. A server that stays away longer than the wait stops the stream with error 3; a
    //    stream still waiting reports nothing.
    CHECK(BASS_SetConfig(BASS_CONFIG_ZORVI_SERVER_WAIT, 1500));
    CHECK(BASS_GetConfig(BASS_CONFIG_ZORVI_SERVER_WAIT) == 1500);
    h = OpenUrl(station.url("/stream/1"));
    CHECK(BASS_ChannelPlay(h, 0));
    std::this_thread::sleep_for(500ms);
    pulse.kill();
    std::this_thread::sleep_for(500ms);
    CHECK(BASS_ChannelIsActive(h) == BASS_ACTIVE_PLAYING && BASS_ErrorGetCode() == BASS_OK);
    CHECK(WaitFor([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }, 10.0));
    CHECK(BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED);
    CHECK_MSG(BASS_ErrorGetCode() == BASS_ERROR_DRIVER, "error %d", BASS_ErrorGetCode());
    CHECK(BASS_ChannelGetLevel(h) == 0xFFFFFFFFu);
    // Stopped for good, and not freed: the program frees it after showing the error.
    CHECK(BASS_StreamFree(h));
    CHECK(BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED &&
          BASS_ErrorGetCode() == BASS_ERROR_HANDLE);
    CHECK(pulse.start());

    // 4. A title callback still blocked when BASS_Free returns keeps the engine's threads
    //    counted until it ends.
    h = OpenUrl(station.url("/stream/1"), kPlayerFlags & ~BASS_STREAM_AUTOFREE);
    CHECK(BASS_ChannelSetSync(h, BASS_SYNC_META, 0, BlockingSync, nullptr) != 0);
    CHECK(BASS_ChannelPlay(h, 0));
    {
        std::unique_lock lock(g_mutex);
        CHECK(g_changed.wait_for(lock, 15s, [] { return g_inCallback; }));
    }
    CHECK(BASS_Free());
    CHECK_MSG(BASS_ZorviThreadsRunning() >= 1, "%u", BASS_ZorviThreadsRunning());
    {
        std::lock_guard lock(g_mutex);
        g_release = true;
    }
    g_changed.notify_all();
    CHECK(WaitFor([] { return BASS_ZorviThreadsRunning() == 0; }, 10.0));
    return Finish("engine server");
}
