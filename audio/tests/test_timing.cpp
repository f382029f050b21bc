// The engine against the clock of a real PulseAudio null sink: levels, titles and volume follow
// what the server plays, not what was handed to it. The station plays 0.5 s of tone and 0.5 s of
// silence, a title change on every loop start (a tone edge); the sink's monitor is recorded with
// parec, each sample placed in time by when it arrived and where the server's own clock says it
// was played.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "EngineTest.h"

using namespace zorvi::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRate = 44100;         // the sink's rate
constexpr double kThreshold = 0.25;  // tone peaks at 0.5, silence at 0

double Seconds(Clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// Records the monitor with a short fragment size and notes when each piece arrived. The sample
// that arrived last in a read was played no later than then, so the earliest (arrival - samples
// before it) over all reads places sample 0 in time; the null sink hands a block to its monitor
// when it renders it, a block ahead of playing it, so the sink's configured latency is added.
class TimedRecorder {
public:
    TimedRecorder() {
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string monitor = SinkMonitor();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            execlp("parec", "parec", "-d", monitor.c_str(), "--raw", "--format=s16le",
                   "--channels=2", "--rate=44100", "--latency-msec=5", nullptr);
            _exit(127);
        }
        close(fds[1]);
        fd_ = fds[0];
        reader_ = std::thread([this] {
            std::vector<char> buffer(8192);
            size_t carry = 0;
            char partial[4];
            for (;;) {
                ssize_t n = read(fd_, buffer.data(), buffer.size());
                if (n <= 0) break;
                const double at = Seconds(Clock::now());
                std::lock_guard lock(mutex_);
                for (ssize_t i = 0; i < n; ++i) {
                    partial[carry++] = buffer[i];
                    if (carry == 4) {
                        int16_t l, r;
                        std::memcpy(&l, partial, 2);
                        std::memcpy(&r, partial + 2, 2);
                        left_.push_back(l);
                        right_.push_back(r);
                        carry = 0;
                    }
                }
                reads_.push_back({at, left_.size()});
            }
        });
    }
    ~TimedRecorder() { stop(); }

    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

    // Trailing 20 ms peak of either channel, per millisecond, from the first sample on.
    std::vector<double> envelope(int windowMs = 20) const {
        std::lock_guard lock(mutex_);
        const size_t step = kRate / 1000;
        std::vector<double> peaks;
        for (size_t at = 0; at + step <= left_.size(); at += step) {
            int16_t p = 0;
            for (size_t i = at; i < at + step; ++i)
                p = std::max<int16_t>(p,
                                      std::max<int16_t>(std::abs(left_[i]), std::abs(right_[i])));
            peaks.push_back(p / 32768.0);
        }
        std::vector<double> out(peaks.size());
        for (size_t i = 0; i < peaks.size(); ++i) {
            double p = 0;
            for (size_t j = i >= size_t(windowMs) ? i + 1 - windowMs : 0; j <= i; ++j)
                p = std::max(p, peaks[j]);
            out[i] = p;
        }
        return out;
    }
    // When sample i arrived, at the earliest: the tightest (arrival - samples before it) of the
    // reads around it. Local, since a rewind of the sink (a volume change) may repeat a few
    // milliseconds in the monitor.
    double arrival(size_t i) const {
        std::lock_guard lock(mutex_);
        double best = 1e300;
        for (const Read& r : reads_) {
            if (r.frames + kRate < i || r.frames > i + kRate || r.frames < size_t(kRate) / 2)
                continue;
            best = std::min(best, r.at - double(r.frames) / kRate);
        }
        return best + double(i) / kRate;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::vector<int16_t> left_, right_;
    struct Read {
        double at;
        size_t frames;  // recorded once this read arrived
    };
    std::vector<Read> reads_;
};

// The configured latency in seconds of the sink this test plays into ("Latency: X usec,
// configured Y usec" in its section of the list).
double SinkLatency() {
    const std::string sinks = RunCommand("pactl list sinks 2>/dev/null");
    const std::string monitor = SinkMonitor();
    const std::string name = "Name: " + monitor.substr(0, monitor.rfind(".monitor")) + "\n";
    const size_t section = sinks.find(name);
    if (section == std::string::npos) return 0;
    const size_t at = sinks.find("configured ", section);
    if (at == std::string::npos) return 0;
    return std::atof(sinks.c_str() + at + 11) / 1e6;
}

struct Edge {
    double time;
    bool rising;
    size_t index;  // of the first sample past the threshold
};

// Times where a series crosses the threshold; `sampleTime(i)` places sample i.
template <typename F>
std::vector<Edge> Edges(const std::vector<double>& values, F sampleTime) {
    std::vector<Edge> edges;
    for (size_t i = 1; i < values.size(); ++i) {
        const bool was = values[i - 1] > kThreshold, is = values[i] > kThreshold;
        if (was != is) edges.push_back({sampleTime(i), is, i});
    }
    return edges;
}

// Signed distance from t to the nearest edge of the given direction.
double Nearest(const std::vector<Edge>& edges, double t, bool rising) {
    double best = 1e9;
    for (const Edge& e : edges)
        if (e.rising == rising && std::abs(t - e.time) < std::abs(best)) best = t - e.time;
    return best;
}

struct TitleEvent {
    double time;
    std::string title;
};
std::mutex g_titlesMutex;
std::vector<TitleEvent> g_titles;

void OnTitle(HSYNC, DWORD channel, DWORD, void*) {
    const double at = Seconds(Clock::now());
    const char* meta = BASS_ChannelGetTags(channel, BASS_TAG_META);
    std::lock_guard lock(g_titlesMutex);
    g_titles.push_back({at, meta ? meta : ""});
}

}  // namespace

int main() {
    if (!HaveSoundServer()) return 1;
    CHECK(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 0);
    LocalStation station({"--audio",
                          "1=" + SourceDir() + "/tools/fixtures/bursts-440l-660r-48k.mp3",
                          "--align-loops", "--metaint", "48000", "--title-interval", "1.4",
                          "--titles", "1=Pierwszy|Drugi|Trzeci"});

    TimedRecorder recorder;
    HSTREAM h = OpenUrl(station.url("/stream/1"));
    CHECK_MSG(h != 0, "error %d", BASS_ErrorGetCode());
    if (!h) return Finish("engine timing");
    CHECK(BASS_ChannelSetSync(h, BASS_SYNC_META, 0, OnTitle, nullptr) != 0);
    CHECK(BASS_ChannelPlay(h, 0));

    // Levels every 5 ms; volume 0 and back in the middle of two tones, by the level's edges.
    // Each reading is dated by the moments before and after it: on a loaded machine this thread
    // may lose its turn for tens of milliseconds between two readings, or inside one.
    struct LevelSample {
        double before, time, peak;
    };
    std::vector<LevelSample> levels;
    std::vector<std::pair<double, float>> volumeCalls;
    const auto begin = Clock::now();
    double lastRise = 0;
    int rises = 0;
    double previous = 0;
    while (Clock::now() - begin < 14500ms) {
        const double before = Seconds(Clock::now());
        const DWORD level = BASS_ChannelGetLevel(h);
        const double now = Seconds(Clock::now());
        const double peak =
            level == 0xFFFFFFFFu ? 0 : std::max(level & 0xFFFF, level >> 16) / 32768.0;
        levels.push_back({before, now, peak});
        if (peak > kThreshold && previous <= kThreshold) {
            lastRise = now;
            ++rises;
        }
        previous = peak;
        // A quarter second into a tone, by the level: the tone is heard on both sides of it.
        // Clear of the title changes, which come with the tones at 3, 6, 9 and 12 s.
        if ((rises == 7 || rises == 8) && lastRise > 0 && now - lastRise > 0.25) {
            const float volume = rises == 7 ? 0.0f : 1.0f;
            const double at = Seconds(Clock::now());
            CHECK(BASS_ChannelSetAttribute(h, BASS_ATTRIB_VOL, volume));
            volumeCalls.push_back({at, volume});
            lastRise = 0;
        }
        std::this_thread::sleep_for(5ms);
    }
    const double latency = SinkLatency();
    recorder.stop();
    CHECK(BASS_ChannelStop(h));
    CHECK(BASS_Free());

    const auto sinkTime = [&](size_t ms) {
        return recorder.arrival((ms + 1) * (kRate / 1000)) + latency;
    };
    const auto sinkEdges = Edges(recorder.envelope(), sinkTime);
    // Without the trailing window, for the moment a volume change is heard.
    const auto sharpEdges = Edges(recorder.envelope(2), sinkTime);
    std::printf("sink latency %.1f ms, %zu sink edges\n", latency * 1000, sinkEdges.size());
    CHECK(sinkEdges.size() >= 10);

    // Level edges against the sink's, after the first second (the start may hold a gap). The
    // volume does not move the level, so the muted tone still counts.
    std::vector<double> peaks;
    for (const auto& s : levels) peaks.push_back(s.peak);
    const auto levelEdges = Edges(peaks, [&](size_t i) { return levels[i].time; });
    // The level crossed between the reading before the edge began and the one that saw it
    // ended: how far the sink's edge lies outside that span is the meter's error.
    std::vector<double> offsets;
    for (const Edge& e : levelEdges) {
        if (e.time < Seconds(begin) + 1.5) continue;
        const double d = Nearest(sinkEdges, e.time, e.rising);
        if (std::abs(d) > 0.15) continue;  // the muted tone is missing at the sink
        const double sink = e.time - d;
        const double earliest = levels[e.index - 1].before;
        // Level minus sink: below 0 the level moved early, above 0 late.
        const double error = sink > e.time ? e.time - sink : sink < earliest ? earliest - sink : 0;
        offsets.push_back(error);
        std::printf(
            "level %s edge at %.2f s: %+.1f ms from the sink's (read %.1f ms apart), "
            "error %+.1f ms\n",
            e.rising ? "rising " : "falling", e.time - Seconds(begin), d * 1000,
            (e.time - earliest) * 1000, error * 1000);
    }
    CHECK_MSG(offsets.size() >= 8, "%zu level edges matched", offsets.size());
    // Every edge: the first tone after the server starts used to read one output wake-up late.
    for (double d : offsets)
        CHECK_MSG(std::abs(d) <= 0.030, "a level edge %+.1f ms from the sink's", d * 1000);

    // Each title change is heard with the tone that begins a loop.
    std::vector<TitleEvent> titles;
    {
        std::lock_guard lock(g_titlesMutex);
        titles = g_titles;
    }
    int changes = 0;
    for (size_t i = 1; i < titles.size(); ++i) {
        if (titles[i].title == titles[i - 1].title) continue;
        ++changes;
        const double d = Nearest(sinkEdges, titles[i].time, true);
        std::printf("title \"%s\" at %.2f s: %+.1f ms from the tone edge\n",
                    titles[i].title.c_str(), titles[i].time - Seconds(begin), d * 1000);
        // A wake-up that landed exactly on the title's first frame used to wait for the next
        // request of the server: one change in ten or so came 15-60 ms late.
        CHECK_MSG(std::abs(d) <= 0.050, "title change %+.1f ms from its audio", d * 1000);
    }
    CHECK_MSG(changes >= 2, "%d title changes", changes);

    // Volume: heard within 50 ms of the call: silence begins (or the tone returns) by then.
    CHECK(volumeCalls.size() == 2);
    for (const auto& [at, volume] : volumeCalls) {
        const double d = Nearest(sharpEdges, at, volume > 0);
        std::printf("volume %.0f heard %+.1f ms after the call\n", volume, -d * 1000);
        CHECK_MSG(d <= 0 && d >= -0.050, "volume %.0f heard %.1f ms after the call", volume,
                  -d * 1000);
    }
    return Finish("engine timing");
}
