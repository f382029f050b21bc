// The engine against the local station over loopback, with the clock device (no sound server):
// headers and tags, file positions, metadata syncs, levels, formats, faults and their codes,
// stalls and the end of a stream; the buffer's size on a real server that keeps no backlog.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/wait.h>

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EngineTest.h"
#include "Splice.h"

using namespace zorvi::test;
using namespace std::chrono_literals;

namespace {

struct StatusCalls {
    std::mutex mutex;
    std::vector<std::vector<std::string>> series;  // the header calls
    std::vector<std::thread::id> headerThreads;
    uint64_t blocks = 0, bytes = 0;  // audio blocks reported
    std::vector<std::thread::id> blockThreads;
    int ends = 0;
    bool afterEnd = false;  // a block or a second end came after the end
};

void OnStatus(const void* buffer, DWORD length, void* user) {
    auto* calls = static_cast<StatusCalls*>(user);
    std::lock_guard lock(calls->mutex);
    // The headers' call comes from the creating thread and may follow a download that ended
    // while the stream was being created.
    if (!buffer || length > 0) calls->afterEnd |= calls->ends > 0;
    if (!buffer) {
        ++calls->ends;
    } else if (length == 0) {
        calls->series.push_back(Series(static_cast<const char*>(buffer)));
        calls->headerThreads.push_back(std::this_thread::get_id());
    } else {
        ++calls->blocks;
        calls->bytes += length;
        calls->blockThreads.push_back(std::this_thread::get_id());
    }
}

std::string PlaylistPath(int sid = 1) { return "/listen.pls?sid=" + std::to_string(sid); }

// Headers reach the callback before create returns, on the creating thread, exactly as sent;
// tags 3 and 4 split by the status line.
void TestHeaders() {
    const std::vector<std::string> standard = {
        "icy-notice1:<BR>This stream requires a media player<BR>",
        "icy-notice2:Zorvi Station<BR>",
        "icy-name:Zorvi 96,8 FM",
        "icy-genre:Pop",
        "icy-url:http://127.0.0.1/",
        "content-type:audio/mpeg",
        "icy-pub:1",
        "icy-metaint:16000",
        "icy-br:128"};
    struct Case {
        std::vector<std::string> args;
        std::string status;
        DWORD kind, otherKind;
        std::string nameHeader, brHeader;
    } cases[] = {
        {{}, "ICY 200 OK", BASS_TAG_ICY, BASS_TAG_HTTP, "icy-name:Zorvi 96,8 FM", "icy-br:128"},
        {{"--status-line", "http"},
         "HTTP/1.0 200 OK",
         BASS_TAG_HTTP,
         BASS_TAG_ICY,
         "icy-name:Zorvi 96,8 FM",
         "icy-br:128"},
        {{"--space-after-colon"},
         "ICY 200 OK",
         BASS_TAG_ICY,
         BASS_TAG_HTTP,
         "icy-name: Zorvi 96,8 FM",
         "icy-br: 128"},
        {{"--capital-headers"},
         "ICY 200 OK",
         BASS_TAG_ICY,
         BASS_TAG_HTTP,
         "ICY-NAME:Zorvi 96,8 FM",
         "ICY-BR:128"},
        {{"--redirect"},
         "ICY 200 OK",
         BASS_TAG_ICY,
         BASS_TAG_HTTP,
         "icy-name:Zorvi 96,8 FM",
         "icy-br:128"},
    };
    for (const Case& c : cases) {
        LocalStation station(c.args);
        StatusCalls calls;
        HSTREAM h = OpenUrl(station.url(PlaylistPath()), kPlayerFlags, OnStatus, &calls);
        CHECK_MSG(h != 0, "error %d", BASS_ErrorGetCode());
        if (!h) continue;
        {
            std::lock_guard lock(calls.mutex);
            CHECK(calls.series.size() == 1);
            CHECK(calls.headerThreads.size() == 1 &&
                  calls.headerThreads[0] == std::this_thread::get_id());
        }
        std::vector<std::string> tags = Series(BASS_ChannelGetTags(h, c.kind));
        CHECK(!tags.empty() && tags[0] == c.status);
        CHECK(calls.series.size() == 1 && calls.series[0] == tags);
        CHECK(BASS_ChannelGetTags(h, c.otherKind) == nullptr);
        CHECK(std::count(tags.begin(), tags.end(), c.nameHeader) == 1);
        CHECK(std::count(tags.begin(), tags.end(), c.brHeader) == 1);
        if (c.args.empty()) {
            std::vector<std::string> expected = {c.status};
            expected.insert(expected.end(), standard.begin(), standard.end());
            CHECK(tags == expected);
        }
        // Nothing heard yet: no title, or the first one downloaded (it names the audio before it).
        const std::string meta = Meta(h);
        CHECK_MSG(meta.empty() || meta.rfind("StreamTitle='", 0) == 0, "%s", meta.c_str());
        CHECK(BASS_ChannelGetTags(h, 99) == nullptr && BASS_ErrorGetCode() == BASS_ERROR_NOTAVAIL);
        CHECK(BASS_StreamFree(h));
        CHECK(BASS_StreamFree(h) == 0 && BASS_ErrorGetCode() == BASS_ERROR_HANDLE);
    }
}

// Audio blocks reach the download procedure from the network thread as they are buffered, and
// the download's end once, last; a freed stream reports nothing more. (A close ends the download
// only when the stream is not to resume it.)
void TestDownloadReports() {
    const DWORD resume = BASS_GetConfig(BASS_CONFIG_ZORVI_RECONNECT);
    BASS_SetConfig(BASS_CONFIG_ZORVI_RECONNECT, 0);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool closes;  // the server ends the download
    } cases[] = {{"closed", {"--close-after-bytes", "60000", "--title-interval", "1"}, true},
                 {"freed", {"--title-interval", "1"}, false}};
    for (const Case& c : cases) {
        LocalStation station(c.args);
        StatusCalls calls;
        // Not a block stream: its end position is what was downloaded.
        HSTREAM h = OpenUrl(station.url(PlaylistPath()), BASS_UNICODE | BASS_STREAM_STATUS,
                            OnStatus, &calls);
        CHECK_MSG(h != 0, "%s: error %d", c.name, BASS_ErrorGetCode());
        if (!h) continue;
        auto locked = [&](auto look) {
            std::lock_guard lock(calls.mutex);
            return look();
        };
        CHECK_MSG(WaitFor([&] { return locked([&] { return calls.bytes >= 16000; }); }), "%s",
                  c.name);
        if (c.closes) {
            CHECK_MSG(WaitFor([&] { return locked([&] { return calls.ends == 1; }); }), "%s",
                      c.name);
            CHECK(BASS_StreamGetFilePosition(h, BASS_FILEPOS_CONNECTED) == 0);
            // Every audio byte buffered was reported, the titles taken out.
            const QWORD downloaded = BASS_StreamGetFilePosition(h, BASS_FILEPOS_END);
            CHECK_MSG(locked([&] { return calls.bytes; }) == downloaded, "%s: %llu of %llu", c.name,
                      static_cast<unsigned long long>(calls.bytes),
                      static_cast<unsigned long long>(downloaded));
            CHECK(downloaded > 50000 && downloaded < 60000);
        }
        CHECK(BASS_StreamFree(h));
        // A call begun before the free may still be finishing; none may begin after it.
        std::this_thread::sleep_for(50ms);
        const uint64_t blocksAtFree = locked([&] { return calls.blocks; });
        std::this_thread::sleep_for(300ms);  // the station goes on sending to a live stream
        std::lock_guard lock(calls.mutex);
        CHECK_MSG(calls.blocks == blocksAtFree, "%s", c.name);
        CHECK_MSG(calls.ends == (c.closes ? 1 : 0) && !calls.afterEnd, "%s", c.name);
        CHECK(calls.series.size() == 1 && calls.headerThreads[0] == std::this_thread::get_id());
        CHECK(calls.blocks > 1);
        CHECK(std::none_of(calls.blockThreads.begin(), calls.blockThreads.end(),
                           [](std::thread::id id) { return id == std::this_thread::get_id(); }));
    }
    BASS_SetConfig(BASS_CONFIG_ZORVI_RECONNECT, resume);
}

// Option 15: create returns once that share of the buffer is filled.
void TestPrebuffer() {
    LocalStation station;
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 60);
    HSTREAM h = OpenUrl(station.url(PlaylistPath()));
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 0);
    CHECK(h != 0);
    if (!h) return;
    const QWORD size = BASS_StreamGetFilePosition(h, BASS_FILEPOS_END);
    const QWORD buffered = BASS_StreamGetFilePosition(h, BASS_FILEPOS_BUFFER);
    CHECK_MSG(buffered * 100 / size >= 60, "%llu of %llu", (unsigned long long)buffered,
              (unsigned long long)size);
    CHECK(BASS_StreamFree(h));
}

// The buffering loop of the player: 5 s of the stream's audio, by icy-br where it agrees with
// what the stream carries, else by the rate measured from it; buffered bytes rising past 75 %.
void TestFilePositions() {
    const std::string fixtures = SourceDir() + "/tools/fixtures/";
    struct Case {
        std::vector<std::string> args;
        QWORD size;
        double tolerance;  // of the size: a rate measured from a second that starts anywhere
    } cases[] = {
        {{}, 80000, 0},                      // 128 kbit/s as announced
        {{"--bitrate", "1=120"}, 75000, 0},  // announced within a tenth of the frames' rate
        {{"--bitrate", "1=64"}, 80000, 0},   // half the frames' rate: the frames count
        {{"--no-icy-br"}, 80000, 0},         // the frames' 128 kbit/s
        // icy-br 128 for a Vorbis stream of 27 kbit/s, an AAC one of 93
        {{"--audio", "1=" + fixtures + "stereo-440l-660r.ogg"}, 16800, 0.15},
        {{"--audio", "1=" + fixtures + "stereo-440l-660r.aac"}, 58100, 0.1},
    };
    for (const Case& c : cases) {
        LocalStation station(c.args);
        HSTREAM h = OpenUrl(station.url(PlaylistPath()));
        CHECK_MSG(h != 0, "error %d", BASS_ErrorGetCode());
        if (!h) continue;
        // Learned from the station's burst before the stream opens.
        const QWORD end = BASS_StreamGetFilePosition(h, BASS_FILEPOS_END);
        CHECK_MSG(std::fabs(double(end) - double(c.size)) <= double(c.size) * c.tolerance,
                  "%s: %llu bytes, expected %llu", c.args.empty() ? "" : c.args[1].c_str(),
                  (unsigned long long)end, (unsigned long long)c.size);
        CHECK(BASS_StreamGetFilePosition(h, BASS_FILEPOS_CONNECTED) == 1);
        QWORD last = 0, maxSeen = 0;
        bool monotonic = true;
        CHECK(WaitFor([&] {
            QWORD b = BASS_StreamGetFilePosition(h, BASS_FILEPOS_BUFFER);
            monotonic &= b >= last;  // nothing drains the buffer before Play
            last = b;
            maxSeen = std::max(maxSeen, b);
            return b * 100 / end > 75;
        }));
        CHECK(monotonic);
        CHECK(maxSeen <= end);
        CHECK(BASS_StreamGetFilePosition(h, 3) == ~QWORD{0} &&
              BASS_ErrorGetCode() == BASS_ERROR_ILLPARAM);
        CHECK(BASS_StreamFree(h));
    }
}

struct SyncLog {
    std::mutex mutex;
    std::vector<std::string> metas;
    std::vector<DWORD> channels;
};

void OnMeta(HSYNC, DWORD channel, DWORD, void* user) {
    auto* log = static_cast<SyncLog*>(user);
    std::string meta = Meta(channel);
    std::lock_guard lock(log->mutex);
    log->metas.push_back(meta);
    log->channels.push_back(channel);
}

size_t Count(SyncLog& log) {
    std::lock_guard lock(log.mutex);
    return log.metas.size();
}

// End syncs: how many came, and what the engine said of the stream inside the last one.
struct EndLog {
    std::mutex mutex;
    int calls = 0;
    DWORD channel = 0;
    DWORD active = ~DWORD{0};
    int code = -2;  // the error code of that same look
    std::thread::id thread;
};

void OnEnd(HSYNC, DWORD channel, DWORD, void* user) {
    auto* log = static_cast<EndLog*>(user);
    const DWORD active = BASS_ChannelIsActive(channel);
    const int code = BASS_ErrorGetCode();
    std::lock_guard lock(log->mutex);
    ++log->calls;
    log->channel = channel;
    log->active = active;
    log->code = code;
    log->thread = std::this_thread::get_id();
}

int Calls(EndLog& log) {
    std::lock_guard lock(log.mutex);
    return log.calls;
}

// Syncs fire in order with the station's titles, once per change, only once heard.
void TestSyncs() {
    LocalStation station({"--title-interval", "0"});
    const std::string tail = "';StreamUrl='" + station.url("/") + "';";
    station.setTitle(1, "Eins");
    HSTREAM h = OpenUrl(station.url(PlaylistPath()));
    CHECK(h != 0);
    if (!h) return;
    SyncLog log;
    CHECK(BASS_ChannelSetSync(h, BASS_SYNC_META, 0, OnMeta, &log) != 0);
    EndLog ends;  // a Stop is no end
    CHECK(BASS_ChannelSetSync(h, BASS_SYNC_END, 0, OnEnd, &ends) != 0);
    // The first block is the title from the start, before anything is heard; its sync fires only
    // once it is heard.
    CHECK(WaitFor([&] { return Meta(h) == "StreamTitle='Eins" + tail; }));
    std::this_thread::sleep_for(1500ms);
    CHECK(Count(log) == 0);
    CHECK(Meta(h) == "StreamTitle='Eins" + tail);
    CHECK(BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED);
    CHECK(BASS_ChannelPlay(h, 0));
    CHECK(BASS_ChannelIsActive(h) != BASS_ACTIVE_STOPPED);
    CHECK(WaitFor([&] { return Count(log) >= 1; }));
    for (const char* title : {"Zwei", "Drei"}) {
        station.setTitle(1, title);
        const size_t before = Count(log);
        CHECK(WaitFor([&] { return Count(log) > before; }));
    }
    station.setTitle(1, "Drei");  // a repeat is no change
    std::this_thread::sleep_for(3000ms);
    {
        std::lock_guard lock(log.mutex);
        std::vector<std::string> expected = {"StreamTitle='Eins" + tail, "StreamTitle='Zwei" + tail,
                                             "StreamTitle='Drei" + tail};
        CHECK(log.metas == expected);
        for (size_t i = 0; i < log.metas.size(); ++i)
            CHECK_MSG(log.metas[i] == (i < expected.size() ? expected[i] : ""), "%s",
                      log.metas[i].c_str());
        CHECK(
            std::all_of(log.channels.begin(), log.channels.end(), [&](DWORD c) { return c == h; }));
    }
    CHECK(Meta(h) == "StreamTitle='Drei" + tail);
    CHECK(BASS_ChannelStop(h));  // AUTOFREE: stopping frees
    CHECK(BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED);
    CHECK(BASS_ChannelPlay(h, 0) == 0 && BASS_ErrorGetCode() == BASS_ERROR_HANDLE);
    const size_t after = Count(log);
    std::this_thread::sleep_for(1500ms);
    CHECK(Count(log) == after);
    CHECK(Calls(ends) == 0);
}

// No Opus file among the fixtures: one is made here (a 440 Hz sine, mono); empty when the
// ffmpeg program is missing.
std::string gOpusFixture;  // made on first use
std::string OpusFixture() {
    std::string& path = gOpusFixture;
    if (!path.empty()) return path;
    char dir[] = "/tmp/zorvi-opus.XXXXXX";
    if (!mkdtemp(dir)) return "";
    const std::string file = std::string(dir) + "/sine.opus";
    const std::string command =
        "ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:duration=6:sample_rate=48000 "
        "-c:a libopus -b:a 64k " +
        file + " </dev/null >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0) path = file;
    return path;
}

// Levels of known tones, before the volume; formats by content type.
void TestLevelsAndFormats() {
    const std::string fixtures = SourceDir() + "/tools/fixtures/";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int sid;
        int low, high;  // expected halves; -1: equal halves above 1000
    } cases[] = {
        {"left only mp3", {"--audio", "1=" + fixtures + "left-440-right-silent.mp3"}, 1, 16384, 0},
        {"stereo mp3", {}, 1, 16384, 16384},
        {"mono mp3", {}, 2, -1, -1},
        {"stereo aac", {}, 3, 16384, 16384},
        {"stereo ogg", {"--audio", "1=" + fixtures + "stereo-440l-660r.ogg"}, 1, 16384, 16384},
        {"silence", {"--audio", "1=" + fixtures + "silence.mp3"}, 1, 0, 0},
        {"mono opus", {"--audio", "1=" + OpusFixture()}, 1, 4096, 4096},  // lavfi sine: 1/8
    };
    for (const Case& c : cases) {
        if (c.args.size() == 2 && c.args[1] == "1=") {
            std::printf("levels %-14s skipped: no ffmpeg to make the file\n", c.name);
            continue;
        }
        LocalStation station(c.args);
        using SteadyClock = std::chrono::steady_clock;
        const auto opening = SteadyClock::now();
        HSTREAM h = OpenUrl(station.url(PlaylistPath(c.sid)));
        const auto opened = SteadyClock::now();
        CHECK_MSG(h != 0, "%s: error %d", c.name, BASS_ErrorGetCode());
        if (!h) continue;
        CHECK(BASS_ChannelGetLevel(h) == 0xFFFFFFFFu && BASS_ErrorGetCode() == BASS_ERROR_NOPLAY);
        CHECK(BASS_ChannelPlay(h, 0));
        // Figures only: how long opening took and how soon after Play the sound is measured.
        if (c.low != 0) {
            const auto played = SteadyClock::now();
            WaitFor([&] {
                const DWORD l = BASS_ChannelGetLevel(h);
                return l != 0xFFFFFFFFu && ((l & 0xFFFF) > 1000 || (l >> 16) > 1000);
            });
            std::printf(
                "first sound %-14s open %4.0f ms, play to level %4.0f ms\n", c.name,
                std::chrono::duration<double, std::milli>(opened - opening).count(),
                std::chrono::duration<double, std::milli>(SteadyClock::now() - played).count());
        }
        CHECK(BASS_ChannelSetAttribute(h, BASS_ATTRIB_VOL, 0.1f));  // levels ignore the volume
        std::this_thread::sleep_for(300ms);
        DWORD level = SteadyLevel(h);
        int low = level & 0xFFFF, high = level >> 16;
        auto near = [](int got, int want) {
            return want == 0 ? got < 200 : std::abs(got - want) < want / 8;
        };
        if (c.low < 0)
            CHECK_MSG(low > 1000 && std::abs(low - high) < low / 20, "%s: %d/%d", c.name, low,
                      high);
        else
            CHECK_MSG(near(low, c.low) && near(high, c.high), "%s: %d/%d", c.name, low, high);
        std::printf("levels %-14s low %5d high %5d\n", c.name, low, high);
        float volume = 0;
        CHECK(BASS_ChannelGetAttribute(h, BASS_ATTRIB_VOL, &volume) && volume == 0.1f);
        CHECK(BASS_StreamFree(h));
    }
}

// Each fault gives its error code, within the timeout.
void TestFaults() {
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 1500);
    RawServer silent([](int, const std::string&, const std::atomic<bool>& stop) {
        while (!stop) std::this_thread::sleep_for(20ms);
    });
    RawServer endless([](int fd, const std::string&, const std::atomic<bool>& stop) {
        SendAll(fd, "HTTP/1.0 200 OK\r\n");
        while (!stop && SendAll(fd, "X-Filler: " + std::string(200, 'a') + "\r\n")) {
        }
    });
    RawServer garbage([](int fd, const std::string&, const std::atomic<bool>&) {
        SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
        for (int i = 0; i < 100 && SendAll(fd, std::string(4096, 'g')); ++i) {
        }
    });
    RawServer ftpRedirect([](int fd, const std::string&, const std::atomic<bool>&) {
        SendAll(fd, "HTTP/1.0 302 Found\r\nLocation: ftp://127.0.0.1/x\r\n\r\n");
    });
    RawServer noCodec([](int fd, const std::string&, const std::atomic<bool>&) {
        SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nnot a playlist at all\n");
    });
    RawServer hugePlaylist([](int fd, const std::string&, const std::atomic<bool>&) {
        std::string body = "[playlist]\n";
        while (body.size() < 200 * 1024) body += "Title1=" + std::string(100, 'x') + "\n";
        SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Type: audio/x-scpls\r\n\r\n" + body);
    });
    const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
    struct Case {
        const char* name;
        std::vector<std::string> args;  // station switches; empty url: the station's playlist
        std::string url;
        int code;
    } cases[] = {
        {"refused", {}, refused, BASS_ERROR_FILEOPEN},
        {"closed at once", {"--close-after-accept"}, "", BASS_ERROR_FILEOPEN},
        {"playlist 404", {"--playlist-404"}, "", BASS_ERROR_FILEOPEN},
        {"playlist empty", {"--playlist-empty"}, "", BASS_ERROR_FILEOPEN},
        {"playlist ftp only", {"--playlist-entries", "other-scheme"}, "", BASS_ERROR_FILEOPEN},
        {"playlist file only", {"--playlist-entries", "file"}, "", BASS_ERROR_FILEOPEN},
        {"playlist dead first", {"--playlist-entries", "dead-first"}, "", 0},
        {"redirect loop", {"--redirect-loop"}, "", BASS_ERROR_FILEOPEN},
        {"html", {"--html"}, "", BASS_ERROR_FILEFORM},
        {"huge metaint", {"--metaint", "5000000"}, "", BASS_ERROR_FILEFORM},
        {"metaint 0", {"--metaint", "0"}, "", 0},
        {"trickle", {"--trickle"}, "", BASS_ERROR_TIMEOUT},
        {"silent server", {}, silent.url(), BASS_ERROR_TIMEOUT},
        {"endless headers", {}, endless.url(), BASS_ERROR_FILEOPEN},
        {"garbage audio", {}, garbage.url(), BASS_ERROR_FILEFORM},
        {"redirect to ftp", {}, ftpRedirect.url(), BASS_ERROR_PROTOCOL},
        {"text body", {}, noCodec.url(), BASS_ERROR_FILEFORM},
        {"oversized playlist", {}, hugePlaylist.url(), BASS_ERROR_FILEOPEN},
    };
    for (const Case& c : cases) {
        std::unique_ptr<LocalStation> station;
        std::string url = c.url;
        if (url.empty()) {
            station = std::make_unique<LocalStation>(c.args);
            url = station->url(PlaylistPath());
        }
        HSTREAM h = OpenUrl(url);
        const int code = h ? 0 : BASS_ErrorGetCode();
        CHECK_MSG(code == c.code, "%s: error %d, wanted %d", c.name, code, c.code);
        std::printf("fault %-20s -> %d\n", c.name, code);
        if (h) CHECK(BASS_StreamFree(h));
    }
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 5000);
}

// A stream paced at half its bitrate runs dry (stalled) and resumes by itself.
void TestStallAndResume() {
    LocalStation station({"--bitrate", "1=64"});
    HSTREAM h = OpenUrl(station.url(PlaylistPath()));
    CHECK(h != 0);
    if (!h) return;
    CHECK(BASS_ChannelPlay(h, 0));
    CHECK(WaitFor([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STALLED; }, 30));
    CHECK(BASS_StreamGetFilePosition(h, BASS_FILEPOS_CONNECTED) == 1);
    CHECK(WaitFor([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_PLAYING; }, 30));
    CHECK(BASS_StreamFree(h));
}

// The server closes: the buffered audio plays out, then the stream frees itself. A server that
// stops sending but keeps the socket: stalled, then the read timeout closes it. (With the
// download not to be resumed; test_resume.cpp covers resuming.)
void TestEnd() {
    const DWORD resume = BASS_GetConfig(BASS_CONFIG_ZORVI_RECONNECT);
    BASS_SetConfig(BASS_CONFIG_ZORVI_RECONNECT, 0);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        DWORD timeoutMs;  // longer than the buffered audio for the stall to show
    } cases[] = {{"closed", {"--close-after-bytes", "60000"}, 2000},
                 {"stalled", {"--stall-after-bytes", "60000"}, 7000}};
    for (const Case& c : cases) {
        BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, c.timeoutMs);
        LocalStation station(c.args);
        HSTREAM h = OpenUrl(station.url(PlaylistPath()));
        CHECK_MSG(h != 0, "%s", c.name);
        if (!h) continue;
        EndLog ends;
        CHECK(BASS_ChannelSetSync(h, BASS_SYNC_END, 0, OnEnd, &ends) != 0);
        CHECK(BASS_ChannelPlay(h, 0));
        bool sawStall = false;
        // A stalled stream has nothing left to play when its connection closes, so it may end
        // and free itself between two looks: a handle gone counts as closed too.
        CHECK_MSG(WaitFor([&] {
                      sawStall |= BASS_ChannelIsActive(h) == BASS_ACTIVE_STALLED;
                      const QWORD connected = BASS_StreamGetFilePosition(h, BASS_FILEPOS_CONNECTED);
                      return connected == 0 ||
                             (connected == ~QWORD{0} && BASS_ErrorGetCode() == BASS_ERROR_HANDLE);
                  }),
                  "%s", c.name);
        if (std::string(c.name) == "closed") {
            // About 3.7 s of audio were buffered when the server closed.
            CHECK(BASS_ChannelIsActive(h) == BASS_ACTIVE_PLAYING);
        } else {
            CHECK_MSG(sawStall, "%s", c.name);
        }
        CHECK(WaitFor([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }));
        // The end sync comes on the event thread after the stream reads stopped; a Free before
        // it would cancel it, so the test frees only once it came (or the wait ran out).
        WaitFor([&] {
            std::lock_guard lock(ends.mutex);
            return ends.calls > 0;
        });
        CHECK(WaitFor(
            [&] { return BASS_StreamFree(h) == 0 && BASS_ErrorGetCode() == BASS_ERROR_HANDLE; }));
        // Once, on an engine thread, while the stream that ended was still there to ask.
        std::lock_guard lock(ends.mutex);
        CHECK_MSG(ends.calls == 1, "%s: %d end syncs", c.name, ends.calls);
        CHECK_MSG(ends.channel == h && ends.active == BASS_ACTIVE_STOPPED && ends.code == BASS_OK,
                  "%s: channel %u, active %u, code %d", c.name, ends.channel, ends.active,
                  ends.code);
        CHECK(ends.thread != std::this_thread::get_id());
    }
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 5000);
    BASS_SetConfig(BASS_CONFIG_ZORVI_RECONNECT, resume);
}

// Option 17 sends requests through the proxy given; null goes direct again.
void TestProxy() {
    std::mutex mutex;
    std::vector<std::string> requests;
    RawServer proxy([&](int fd, const std::string& request, const std::atomic<bool>&) {
        {
            std::lock_guard lock(mutex);
            requests.push_back(request.substr(0, request.find("\r\n")));
        }
        SendAll(fd, "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    });
    LocalStation station;
    const std::string url = station.url(PlaylistPath());
    const std::string hostPort = proxy.url("").substr(7);  // "127.0.0.1:PORT"
    CHECK(BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, hostPort.c_str()));
    CHECK(OpenUrl(url) == 0 && BASS_ErrorGetCode() == BASS_ERROR_FILEOPEN);
    {
        std::lock_guard lock(mutex);
        CHECK(requests.size() == 1 && requests[0] == "GET " + url + " HTTP/1.1");
    }
    CHECK(BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, nullptr));
    HSTREAM h = OpenUrl(url);
    CHECK(h != 0);
    if (h) CHECK(BASS_StreamFree(h));
    std::lock_guard lock(mutex);
    CHECK(requests.size() == 1);
}

// Damaged frames are skipped; metadata of the largest size arrives whole.
void TestDamagedInput() {
    {
        LocalStation station({"--corrupt-frames"});
        HSTREAM h = OpenUrl(station.url(PlaylistPath()));
        CHECK(h != 0);
        if (h) {
            CHECK(BASS_ChannelPlay(h, 0));
            std::this_thread::sleep_for(2000ms);
            CHECK(BASS_ChannelIsActive(h) == BASS_ACTIVE_PLAYING);
            DWORD level = SteadyLevel(h);
            CHECK(level != 0xFFFFFFFFu && (level & 0xFFFF) > 8000);
            CHECK(BASS_StreamFree(h));
        }
    }
    {
        LocalStation station({"--meta", "oversized"});
        HSTREAM h = OpenUrl(station.url(PlaylistPath()));
        CHECK(h != 0);
        if (h) {
            CHECK(BASS_ChannelPlay(h, 0));
            CHECK(WaitFor([&] { return !Meta(h).empty(); }));
            const std::string meta = Meta(h);
            CHECK_MSG(meta.size() > 4000 && meta.size() <= 4080, "%zu", meta.size());
            CHECK(meta.rfind("StreamTitle='", 0) == 0 && meta.substr(meta.size() - 2) == "';");
            CHECK(BASS_StreamFree(h));
        }
    }
}

// Two songs as two logical Ogg streams at two rates: both play, each at its own level (the
// second converted to the rate of the first).
void TestChainedOgg() {
    const std::string file = SourceDir() + "/tools/fixtures/chained-44k-stereo-48k-mono.ogg";
    LocalStation station({"--audio", "1=" + file});
    HSTREAM h = OpenUrl(station.url(PlaylistPath()));
    CHECK_MSG(h != 0, "error %d", BASS_ErrorGetCode());
    if (!h) return;
    CHECK(BASS_ChannelPlay(h, 0));
    auto near = [](int got, int want) { return std::abs(got - want) < want / 8; };
    int songs[2] = {0, 0};
    int rounds = 0;
    bool firstAgain = false;  // the first song once more after the second: the chain goes on
    CHECK(WaitFor(
        [&] {
            const DWORD level = SteadyLevel(h, 5);
            const int low = level & 0xFFFF, high = level >> 16;
            ++rounds;
            if (near(low, 16384) && near(high, 16384)) {
                ++songs[0];
                firstAgain |= songs[1] > 0;
            }
            if (near(low, 8192) && near(high, 8192)) ++songs[1];
            return firstAgain && BASS_ChannelIsActive(h) == BASS_ACTIVE_PLAYING;
        },
        30));
    std::printf("chained ogg: %d readings, first song %d, second song %d\n", rounds, songs[0],
                songs[1]);
    CHECK(BASS_StreamFree(h));
}

// Header lines trickled one every 2 s keep the connection alive but not the opening: the overall
// deadline ends it with a timeout.
void TestOpenDeadline() {
    CHECK(BASS_GetConfig(BASS_CONFIG_NET_OPEN_DEADLINE) == 15000);
    CHECK(BASS_SetConfig(BASS_CONFIG_NET_OPEN_DEADLINE, 3000));
    CHECK(BASS_GetConfig(BASS_CONFIG_NET_OPEN_DEADLINE) == 3000);
    LocalStation station({"--trickle-headers", "2"});  // 10 lines: 20 s
    const auto start = std::chrono::steady_clock::now();
    HSTREAM h = OpenUrl(station.url(PlaylistPath()));
    const int code = h ? 0 : BASS_ErrorGetCode();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    CHECK_MSG(h == 0 && code == BASS_ERROR_TIMEOUT, "handle %u, error %d", h, code);
    std::printf("open deadline 3 s: error %d after %.2f s\n", code, seconds);
    if (h) BASS_StreamFree(h);
    CHECK(BASS_SetConfig(BASS_CONFIG_NET_OPEN_DEADLINE, 15000));
}

long RssKiB() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
    std::fclose(f);
    return kib;
}

// A server sending a new title in every block, every 16 bytes: the queue stays bounded and the
// syncs follow what is heard, one call per change, not one per block, and not seconds apart. The
// titles repeat only after a second of audio, so that none can alias into the one before.
void TestTitleFlood() {
    std::string titles = "1=";
    for (int i = 0; i < 1000; ++i) titles += (i ? "|" : "") + std::to_string(i);
    LocalStation station({"--metaint", "16", "--title-every-block", "--titles", titles});
    HSTREAM h = OpenUrl(station.url(PlaylistPath()));
    CHECK_MSG(h != 0, "error %d", BASS_ErrorGetCode());
    if (!h) return;
    SyncLog log;
    CHECK(BASS_ChannelSetSync(h, BASS_SYNC_META, 0, OnMeta, &log) != 0);
    std::this_thread::sleep_for(1000ms);  // the buffer fills with thousands of blocks
    CHECK(Meta(h).rfind("StreamTitle='", 0) == 0);
    CHECK(BASS_ChannelPlay(h, 0));
    std::this_thread::sleep_for(2000ms);
    const long rssStart = RssKiB();
    const size_t callsStart = Count(log);
    std::this_thread::sleep_for(8000ms);
    const long rssEnd = RssKiB();
    CHECK(BASS_ChannelIsActive(h) == BASS_ACTIVE_PLAYING);
    CHECK(BASS_StreamFree(h));
    std::lock_guard lock(log.mutex);
    const size_t calls = log.metas.size() - callsStart;
    // 8 s at 128 kbit/s are 8000 blocks; a call per block or per queued entry is a flood, fewer
    // than one a second a title held back.
    std::printf("title flood: %zu sync calls in 8 s, RSS %ld -> %ld KiB\n", calls, rssStart,
                rssEnd);
    CHECK_MSG(calls >= 8 && calls < 800, "%zu", calls);
    size_t repeats = 0;
    for (size_t i = 1; i < log.metas.size(); ++i) repeats += log.metas[i] == log.metas[i - 1];
    CHECK_MSG(repeats == 0, "%zu calls repeated the title before them", repeats);
    CHECK_MSG(rssEnd - rssStart < 4096, "%ld KiB", rssEnd - rssStart);
}

// A sync held at the boundary: stop returns while it is blocked, and no call begins after.
struct Boundary {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, release = false, stopReturned = false;
    int heldCalls = 0, otherCalls = 0, begunAfterStop = 0;
};

void HeldSync(HSYNC, DWORD, DWORD, void* user) {
    auto* b = static_cast<Boundary*>(user);
    std::unique_lock lock(b->mutex);
    if (b->stopReturned) ++b->begunAfterStop;
    if (b->heldCalls++ > 0) return;
    b->entered = true;
    b->changed.notify_all();
    b->changed.wait(lock, [&] { return b->release; });
}

void OtherSync(HSYNC, DWORD, DWORD, void* user) {
    auto* b = static_cast<Boundary*>(user);
    std::lock_guard lock(b->mutex);
    if (b->stopReturned) ++b->begunAfterStop;
    ++b->otherCalls;
}

void TestSyncBoundary() {
    for (bool free : {false, true}) {
        LocalStation station({"--metaint", "2000", "--title-every-block"});
        HSTREAM h = OpenUrl(station.url(PlaylistPath()), kPlayerFlags & ~BASS_STREAM_AUTOFREE);
        CHECK(h != 0);
        if (!h) continue;
        Boundary b;
        CHECK(BASS_ChannelSetSync(h, BASS_SYNC_META, 0, HeldSync, &b) != 0);
        CHECK(BASS_ChannelSetSync(h, BASS_SYNC_META, 0, OtherSync, &b) != 0);
        CHECK(BASS_ChannelPlay(h, 0));
        {
            std::unique_lock lock(b.mutex);
            CHECK(b.changed.wait_for(lock, 20s, [&] { return b.entered; }));
        }
        // Stopped from another thread while the callback is held; the callback's own thread
        // would go on to the second sync and to later titles if nothing kept it from them.
        std::thread stopper([&] { CHECK(free ? BASS_StreamFree(h) : BASS_ChannelStop(h)); });
        stopper.join();
        {
            std::lock_guard lock(b.mutex);
            b.stopReturned = true;
            b.release = true;
        }
        b.changed.notify_all();
        if (!free) CHECK(BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED);
        std::this_thread::sleep_for(1500ms);  // titles keep arriving meanwhile
        std::lock_guard lock(b.mutex);
        CHECK_MSG(b.begunAfterStop == 0, "%s: %d calls began after it returned",
                  free ? "free" : "stop", b.begunAfterStop);
        CHECK(b.heldCalls == 1 && b.otherCalls == 0);
        if (!free) BASS_StreamFree(h);
    }
}

// Inside a network namespace of the test's own, with no interface up, name resolution and
// routing fail: code 32 for both. Runs in a child forked before any thread exists.
int NoNetworkChild() {
    if (unshare(CLONE_NEWNET) != 0) return 77;
    if (!BASS_Init(0, 44100, 0, nullptr, nullptr)) return 3;
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 3000);
    for (const char* url : {"http://zorvi-station.invalid/listen.pls", "http://10.255.255.1/"}) {
        HSTREAM h = OpenUrl(url);
        CHECK_MSG(h == 0 && BASS_ErrorGetCode() == BASS_ERROR_NONET, "%s: error %d", url,
                  BASS_ErrorGetCode());
        std::printf("fault %-40s -> %d\n", url, BASS_ErrorGetCode());
    }
    BASS_Free();
    return g_failures ? 1 : 0;
}

void TestNoNetwork() {
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) _exit(NoNetworkChild());
    int status = 0;
    CHECK(pid > 0 && waitpid(pid, &status, 0) == pid);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
        std::printf("no network namespace allowed here: name resolution case skipped\n");
        return;
    }
    CHECK_MSG(WIFEXITED(status) && WEXITSTATUS(status) == 0, "status %d", status);
}

// Debian's mpd on loopback (tools/mpd_server.py): a real server that keeps no backlog, its
// HTTP outputs sending MP3, Vorbis by quality and Opus as they are encoded.
class MpdServer {
public:
    explicit MpdServer(const char* vorbisQuality) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        const std::string script = SourceDir() + "/tools/mpd_server.py";
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            execlp("python3", "python3", script.c_str(), "--vorbis-quality", vorbisQuality,
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        // "Serving mp3=PORT vorbis=PORT opus=PORT pid PID", or the end of the output.
        FILE* lines = fdopen(out[0], "r");
        char line[256] = {};
        if (lines && fgets(line, sizeof line, lines)) {
            std::istringstream words(line);
            std::string word;
            while (words >> word) {
                const size_t equals = word.find('=');
                if (equals != std::string::npos)
                    ports_[word.substr(0, equals)] = std::atoi(word.c_str() + equals + 1);
            }
        }
        if (lines) fclose(lines);
    }
    ~MpdServer() {
        if (stdin_ >= 0) close(stdin_);  // the server stops when its input closes
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    bool live() const { return ports_.size() == 3; }
    int port(const std::string& output) const {
        auto found = ports_.find(output);
        return found == ports_.end() ? 0 : found->second;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    std::map<std::string, int> ports_;
};

// What a plain listener of `port` receives in `seconds`.
std::vector<uint8_t> Download(int port, double seconds) {
    std::vector<uint8_t> data;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        !SendAll(fd, "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n")) {
        if (fd >= 0) close(fd);
        return data;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
        uint8_t buffer[16384];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        data.insert(data.end(), buffer, buffer + n);
    }
    close(fd);
    return data;
}

// The audio's own rate in an Ogg download: the bytes of each logical stream's pages after its
// first page of audio, over the time their granule positions cover (Vorbis at 44.1 kHz, Opus
// counting 48 kHz). 0 when nothing was covered.
double OggKbps(const std::vector<uint8_t>& data, double rate) {
    double bytes = 0, seconds = 0;
    std::optional<uint32_t> serial;
    int64_t first = -1, last = -1;
    double linkBytes = 0;
    for (size_t at = 0; at + 27 <= data.size();) {
        const auto page = zorvi::audio::ParseOggPage(data.data() + at, data.size() - at);
        if (!page) {
            ++at;
            continue;
        }
        if (!serial || page->serial != *serial) {
            if (last > first && first >= 0) {
                bytes += linkBytes;
                seconds += double(last - first) / rate;
            }
            serial = page->serial;
            first = last = -1;
            linkBytes = 0;
        } else if (page->granule > 0) {
            if (first < 0) {
                first = page->granule;
            } else {
                linkBytes += double(page->size);
                last = page->granule;
            }
        }
        at += page->size;
    }
    if (last > first && first >= 0) {
        bytes += linkBytes;
        seconds += double(last - first) / rate;
    }
    return seconds > 0 ? bytes * 8 / seconds / 1000 : 0;
}

// A real server that keeps no backlog and names no bitrate, its Vorbis encoded by quality at a
// rate far below any nominal one (about 12 kbit/s on the fixture's tone at quality -1): each
// output's buffer holds its length (5 s) of what that output sends, and creation returns with
// three quarters of it buffered, as for MP3 from the same server, not at its deadline with less.
void TestMpd() {
    MpdServer mpd("-1");
    CHECK_MSG(mpd.live(), "mpd did not start (scripts/install-deps.sh installs it)");
    if (!mpd.live()) return;
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 75);
    struct Case {
        const char* output;
        double rate;  // of its granule positions; 0: MP3, sized by its frames (128 kbit/s)
    } cases[] = {{"mp3", 0}, {"vorbis", 44100}, {"opus", 48000}};
    for (const Case& c : cases) {
        const std::string url = "http://127.0.0.1:" + std::to_string(mpd.port(c.output)) + "/";
        // The test's own listener beside the engine's, for the rate the output really sends.
        std::vector<uint8_t> heard;
        std::thread listener([&] { heard = Download(mpd.port(c.output), 6.0); });
        HSTREAM h = OpenUrl(url);
        const QWORD size = BASS_StreamGetFilePosition(h, BASS_FILEPOS_END);
        const QWORD buffered = BASS_StreamGetFilePosition(h, BASS_FILEPOS_BUFFER);
        listener.join();
        CHECK_MSG(h != 0, "%s: error %d", c.output, BASS_ErrorGetCode());
        if (!h) continue;
        const double kbps = c.rate > 0 ? OggKbps(heard, c.rate) : 128;
        const double expected = kbps * 5000 / 8;
        std::printf("mpd %s: %.1f kbit/s sent, buffer %llu bytes (%.0f expected), %llu buffered\n",
                    c.output, kbps, (unsigned long long)size, expected,
                    (unsigned long long)buffered);
        CHECK_MSG(kbps > 0 && std::fabs(double(size) - expected) <= expected * 0.15,
                  "%s: a buffer of %llu bytes for %.1f kbit/s", c.output, (unsigned long long)size,
                  kbps);
        CHECK_MSG(buffered * 100 >= size * 75, "%s: %llu of %llu buffered at creation", c.output,
                  (unsigned long long)buffered, (unsigned long long)size);
        CHECK(BASS_StreamFree(h));
    }
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 0);
}

}  // namespace

// The groups run as separate processes (one test each), so that they can run side by side; with
// no argument, all of them in turn.
int main(int argc, char** argv) {
    struct Group {
        const char* name;
        void (*run)();
    };
    const Group groups[] = {
        {"headers",
         [] {
             TestHeaders();
             TestDownloadReports();
             TestFilePositions();
         }},
        {"syncs",
         [] {
             TestPrebuffer();
             TestSyncs();
             TestSyncBoundary();
         }},
        {"levels", TestLevelsAndFormats},
        {"faults",
         [] {
             TestFaults();
             TestDamagedInput();
             TestOpenDeadline();
         }},
        {"stalls",
         [] {
             TestStallAndResume();
             TestEnd();
         }},
        {"proxy", TestProxy},
        {"ogg", TestChainedOgg},
        {"titles", TestTitleFlood},
        {"mpd", TestMpd},
    };
    const std::string only = argc > 1 ? argv[1] : "";
    bool known = only.empty() || only == "no-network";
    for (const Group& group : groups) known |= only == group.name;
    if (!known) {
        std::fprintf(stderr, "unknown group %s\n", only.c_str());
        return 2;
    }
    if (only.empty() || only == "no-network") TestNoNetwork();
    if (only != "no-network") {
        CHECK(BASS_Init(0, 44100, 0, nullptr, nullptr));
        BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
        BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 0);
        BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, nullptr);
        for (const Group& group : groups) {
            if (!only.empty() && only != group.name) continue;
            const auto begin = std::chrono::steady_clock::now();
            group.run();
            std::printf(
                "group %s: %.1f s\n", group.name,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        }
        CHECK(BASS_Free());
    }
    if (!gOpusFixture.empty())
        std::filesystem::remove_all(std::filesystem::path(gOpusFixture).parent_path());
    return Finish("engine station");
}
