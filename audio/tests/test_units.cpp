// The engine's pure parts, without network or sound: URL checks, reply headers and their routing,
// playlists, the ICY de-interleaver, the metadata timeline, the sync gate, level measurement, the
// volume, the server clock, the two buffers, the resampler, and the decoders on the fixture files.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ByteRing.h"
#include "Check.h"
#include "FadeJoin.h"
#include "HeardAnchor.h"
#include "IcyDemux.h"
#include "LevelMeter.h"
#include "MetadataTimeline.h"
#include "Options.h"
#include "PcmFifo.h"
#include "Playlist.h"
#include "Reply.h"
#include "Resampler.h"
#include "ServerClock.h"
#include "Splice.h"
#include "StreamRate.h"
#include "StreamTuning.h"
#include "StreamVolume.h"
#include "SyncGate.h"
#include "TestSupport.h"
#include "Url.h"
#include "bass.h"
#include "decoders/Decoder.h"

using namespace zorvi::audio;

namespace {

void TestUrls() {
    struct Case {
        const char* url;
        bool http;
    } cases[] = {
        {"http://127.0.0.1:1/x", true},
        {"HTTPS://host/", true},
        {"ftp://host/", false},
        {"file:///etc/passwd", false},
        {"httpx://host", false},
        {"http:/host", false},
        {"", false},
        {"mms://host/", false},
    };
    for (const Case& c : cases) CHECK_MSG(IsHttpUrl(c.url) == c.http, "%s", c.url);
    CHECK(HasControlBytes("http://a/b\r\nHost: x"));
    CHECK(HasControlBytes("http://a/b c"));
    CHECK(!HasControlBytes("http://a/b?c=%20"));

    auto utf8 = Utf16ToUtf8(u"http://ż.pl/\U0001F600");
    CHECK(utf8 && *utf8 == "http://\xC5\xBC.pl/\xF0\x9F\x98\x80");
    const char16_t lone[] = {u'h', 0xD800, u'x', 0};
    CHECK(!Utf16ToUtf8(lone));
    const char16_t lowFirst[] = {0xDC00, 0};
    CHECK(!Utf16ToUtf8(lowFirst));
    CHECK(!Utf16ToUtf8(nullptr));
    std::u16string endless(kMaxUrlLength + 10, u'a');  // terminator beyond the bound
    CHECK(!Utf16ToUtf8(endless.c_str()));
}

Reply Collect(const std::vector<std::string>& lines) {
    ReplyCollector collector;
    for (const std::string& line : lines) collector.addLine(line + "\r\n");
    return collector.reply();
}

void TestReplies() {
    // Redirect replies are replaced by the final one; lines are kept exactly as sent.
    ReplyCollector collector;
    CHECK(collector.addLine("HTTP/1.1 302 Found\r\n") == ReplyCollector::Result::More);
    CHECK(collector.addLine("Location: /x\r\n") == ReplyCollector::Result::More);
    CHECK(collector.addLine("\r\n") == ReplyCollector::Result::Complete);
    CHECK(collector.reply().statusCode() == 302);
    const char* raw[] = {"ICY 200 OK\r\n", "icy-name:Zorvi 96,8 FM\r\n", "ICY-BR: 128\r\n",
                         "content-type: audio/mpeg; charset=x\r\n", "icy-metaint:16000\r\n"};
    for (const char* line : raw) CHECK(collector.addLine(line) == ReplyCollector::Result::More);
    CHECK(collector.addLine("\r\n") == ReplyCollector::Result::Complete);
    const Reply& r = collector.reply();
    CHECK(r.isIcy());
    CHECK(r.statusCode() == 200);
    CHECK(r.headers.size() == 4 && r.headers[0] == "icy-name:Zorvi 96,8 FM");
    CHECK(r.header("icy-name") == std::string("Zorvi 96,8 FM"));
    CHECK(r.bitrateKbps() == 128);
    CHECK(r.metaInt() == 16000L);
    CHECK(FormatOfContentType(r.contentType()) == Format::Mp3);
    const std::string series = r.series();
    std::string expected;
    for (const char* text : {"ICY 200 OK", "icy-name:Zorvi 96,8 FM", "ICY-BR: 128",
                             "content-type: audio/mpeg; charset=x", "icy-metaint:16000", ""}) {
        expected += text;
        expected += '\0';
    }
    CHECK(series == expected);

    struct KindCase {
        const char* type;
        BodyKind kind;
        Format format;
    } kinds[] = {
        {"audio/mpeg", BodyKind::Audio, Format::Mp3},
        {"Audio/MPEG; charset=x", BodyKind::Audio, Format::Mp3},
        {"audio/aacp", BodyKind::Audio, Format::Aac},
        {"audio/aac", BodyKind::Audio, Format::Aac},
        {"application/ogg", BodyKind::Audio, Format::Ogg},
        {"audio/ogg", BodyKind::Audio, Format::Ogg},
        {"audio/opus", BodyKind::Audio, Format::Ogg},
        {"audio/flac", BodyKind::Audio, Format::Unknown},
        {"audio/x-scpls", BodyKind::Playlist, Format::Unknown},
        {"audio/x-mpegurl", BodyKind::Playlist, Format::Unknown},
        {"text/html; charset=utf-8", BodyKind::Text, Format::Unknown},
        {"application/octet-stream", BodyKind::Unknown, Format::Unknown},
    };
    for (const KindCase& k : kinds) {
        Reply reply = Collect({"HTTP/1.0 200 OK", std::string("Content-Type: ") + k.type});
        CHECK_MSG(reply.bodyKind() == k.kind, "%s", k.type);
        CHECK_MSG(FormatOfContentType(reply.contentType()) == k.format, "%s", k.type);
        CHECK(!reply.isIcy());
    }
    CHECK(Collect({"HTTP/1.0 200 OK"}).bodyKind() == BodyKind::Unknown);

    struct IntCase {
        const char* value;
        std::optional<long> metaInt;
    } ints[] = {{"0", 0L},
                {"8192", 8192L},
                {" 16000 ", 16000L},
                {"-5", std::nullopt},
                {"abc", std::nullopt},
                {"99999999999", std::nullopt},
                {"2000000", std::nullopt}};
    for (const IntCase& c : ints)
        CHECK_MSG(
            Collect({"ICY 200 OK", std::string("icy-metaint:") + c.value}).metaInt() == c.metaInt,
            "%s", c.value);
    CHECK(Collect({"ICY 200 OK"}).metaInt() == 0L);
    CHECK(Collect({"ICY 200 OK", "icy-br:128,128"}).bitrateKbps() == 128);
    CHECK(Collect({"ICY 200 OK", "icy-br:lots"}).bitrateKbps() == 0);
    // Exactly three digits after the first space; a sign is no status code.
    struct StatusCase {
        const char* line;
        int code;
    } statuses[] = {{"HTTP/1.1 404 Not Found", 404},
                    {"ICY 200", 200},
                    {"garbage", 0},
                    {"HTTP/1.1 20", 0},
                    {"HTTP/1.1 2x0 OK", 0},
                    {"ICY -200 OK", 0},
                    {"HTTP/1.1 -99 x", 0},
                    {"HTTP/1.1 +20 x", 0}};
    for (const StatusCase& c : statuses)
        CHECK_MSG(Collect({c.line}).statusCode() == c.code, "%s", c.line);

    // Endless or oversized headers are refused, not collected.
    ReplyCollector endless;
    endless.addLine("HTTP/1.0 200 OK\r\n");
    ReplyCollector::Result result = ReplyCollector::Result::More;
    for (int i = 0; i < 10000 && result == ReplyCollector::Result::More; ++i)
        result = endless.addLine("x-filler: " + std::string(100, 'a') + "\r\n");
    CHECK(result == ReplyCollector::Result::TooBig);
    ReplyCollector longLine;
    longLine.addLine("HTTP/1.0 200 OK\r\n");
    CHECK(longLine.addLine("x: " + std::string(kMaxHeaderLine, 'b')) ==
          ReplyCollector::Result::TooBig);
}

// What each complete reply leads to.
void TestReplyRoutes() {
    using R = ReplyRoute;
    struct Case {
        std::vector<std::string> lines;
        bool allowPlaylist;
        RouteDecision decision;
    } cases[] = {
        {{"HTTP/1.1 100 Continue"}, true, {R::Wait}},
        {{"HTTP/1.1 302 Found", "Location: /x"}, false, {R::Wait}},
        {{"HTTP/1.1 302 Found"}, false, {R::Refuse, BASS_ERROR_FILEOPEN}},
        {{"HTTP/1.1 404 Not Found", "Content-Type: audio/mpeg"},
         true,
         {R::Refuse, BASS_ERROR_FILEOPEN}},
        {{"garbage"}, true, {R::Refuse, BASS_ERROR_FILEOPEN}},
        {{"ICY 200 OK", "content-type:audio/mpeg", "icy-metaint:16000"}, true, {R::Audio}},
        {{"ICY 200 OK", "content-type:audio/mpeg", "icy-metaint:-1"},
         true,
         {R::Refuse, BASS_ERROR_FILEFORM}},
        {{"HTTP/1.0 200 OK", "Content-Type: audio/x-scpls"}, true, {R::Collect}},
        {{"HTTP/1.0 200 OK", "Content-Type: audio/x-scpls"},
         false,
         {R::Refuse, BASS_ERROR_FILEFORM}},
        {{"HTTP/1.0 200 OK", "Content-Type: text/html"}, true, {R::Collect}},
        {{"HTTP/1.0 200 OK", "Content-Type: text/html"}, false, {R::Refuse, BASS_ERROR_FILEFORM}},
        {{"HTTP/1.0 200 OK"}, true, {R::Collect}},
        {{"HTTP/1.0 200 OK"}, false, {R::Audio}},
        {{"HTTP/1.0 200 OK", "icy-metaint:x"}, false, {R::Refuse, BASS_ERROR_FILEFORM}},
    };
    for (const Case& c : cases) {
        const RouteDecision got = RouteReply(Collect(c.lines), c.allowPlaylist);
        CHECK_MSG(got == c.decision, "%s (%zu lines, playlist %d): route %d error %d",
                  c.lines[0].c_str(), c.lines.size(), c.allowPlaylist, int(got.route), got.error);
    }
}

void TestPlaylists() {
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> entries;
    } cases[] = {
        {"pls in index order",
         "[playlist]\r\nFile2=http://b/2\r\nTitle1=x\r\nFile1=http://a/1\r\nNumberOfEntries=2\r\n",
         {"http://a/1", "http://b/2"}},
        {"pls other schemes dropped",
         "\xEF\xBB\xBF[Playlist]\nfile1=ftp://x/\nFile2=file:///etc/passwd\nFile3= HTTPS://c/3 \n",
         {"HTTPS://c/3"}},
        {"m3u",
         "#EXTM3U\n#EXTINF:-1,Zorvi\nhttp://a/1\n\nmms://x\nhttp://b/2\n",
         {"http://a/1", "http://b/2"}},
        {"bare url list", "http://a/1\r\n", {"http://a/1"}},
        {"empty pls", "[playlist]\nNumberOfEntries=0\n", {}},
        {"control bytes", "[playlist]\nFile1=http://a/\x01x\n", {}},
    };
    for (const Case& c : cases) {
        CHECK_MSG(LooksLikePlaylist(c.body), "%s", c.name);
        CHECK_MSG(ParsePlaylist(c.body) == c.entries, "%s", c.name);
    }
    CHECK(!LooksLikePlaylist("<html><body>hi</body></html>"));
    CHECK(!LooksLikePlaylist("\xFF\xFB\x90\x00 binary"));
    std::string many = "[playlist]\n";
    for (int i = 1; i <= 500; ++i)
        many += "File" + std::to_string(i) + "=http://h/" + std::to_string(i) + "\n";
    auto entries = ParsePlaylist(many);
    CHECK(entries.size() == kMaxPlaylistEntries && entries.front() == "http://h/1");
}

// The de-interleaver must give the same audio and blocks however the body is cut.
void TestIcyDemux() {
    const long metaInt = 100;
    std::string body, audio;
    std::vector<std::pair<std::string, uint64_t>> expectedMeta;
    auto block = [](const std::string& text) {
        std::string b(1, static_cast<char>((text.size() + 15) / 16));
        b += text;
        b.append((16 - text.size() % 16) % 16, '\0');
        return b;
    };
    const char* titles[] = {"StreamTitle='A';", "StreamTitle='A';", "", "StreamTitle='B';",
                            "StreamTitle='A';"};
    for (int i = 0; i < 5; ++i) {
        std::string chunk(metaInt, static_cast<char>('a' + i));
        audio += chunk;
        body += chunk;
        body += titles[i][0] ? block(titles[i]) : std::string(1, '\0');
    }
    body += std::string(30, 'z');
    audio += std::string(30, 'z');
    // A repeat and an empty block are no change; a return to A is.
    expectedMeta = {
        {"StreamTitle='A';", 100}, {"StreamTitle='B';", 400}, {"StreamTitle='A';", 500}};

    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        std::string gotAudio;
        std::vector<std::pair<std::string, uint64_t>> gotMeta;
        IcyDemux demux(
            metaInt,
            [&](const uint8_t* d, size_t n) {
                gotAudio.append(reinterpret_cast<const char*>(d), n);
                return true;
            },
            [&](const std::string& b, uint64_t pos) { gotMeta.emplace_back(b, pos); });
        size_t at = 0;
        while (at < body.size()) {
            size_t n = std::min<size_t>(body.size() - at, 1 + random() % (round < 10 ? 3 : 300));
            CHECK(demux.feed(reinterpret_cast<const uint8_t*>(body.data()) + at, n));
            at += n;
        }
        CHECK(gotAudio == audio);
        CHECK(gotMeta == expectedMeta);
        CHECK(demux.audioBytes() == audio.size());
    }
    // metaint 0: everything is audio; a refusing sink stops the feed.
    std::string plain;
    IcyDemux none(
        0,
        [&](const uint8_t* d, size_t n) {
            plain.append(reinterpret_cast<const char*>(d), n);
            return true;
        },
        [&](const std::string&, uint64_t) { CHECK(false); });
    none.feed(reinterpret_cast<const uint8_t*>(body.data()), body.size());
    CHECK(plain == body);
    IcyDemux refusing(
        0, [](const uint8_t*, size_t) { return false; }, [](const std::string&, uint64_t) {});
    CHECK(!refusing.feed(reinterpret_cast<const uint8_t*>("x"), 1));
    // The largest block (255 * 16 bytes) arrives whole.
    std::string big = "StreamTitle='" + std::string(4080 - 15, 'x') + "';";
    std::string bigBody = std::string(10, 'a') + block(big) + "b";
    std::string gotBig;
    IcyDemux bigDemux(
        10, [](const uint8_t*, size_t) { return true; },
        [&](const std::string& b, uint64_t) { gotBig = b; });
    bigDemux.feed(reinterpret_cast<const uint8_t*>(bigBody.data()), bigBody.size());
    CHECK(gotBig == big);
}

std::vector<float> Tone(double leftAmp, double rightAmp, double freq, int rate, size_t frames) {
    std::vector<float> out(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        float v = static_cast<float>(std::sin(2 * M_PI * freq * i / rate));
        out[2 * i] = static_cast<float>(leftAmp) * v;
        out[2 * i + 1] = static_cast<float>(rightAmp) * v;
    }
    return out;
}

void TestLevels() {
    const int rate = 44100;
    struct Case {
        double left, right;
        uint32_t low, high;  // expected halves, within 1 %
    } cases[] = {
        {0.5, 0.0, 16384, 0}, {0.5, 0.5, 16384, 16384}, {1.0, 0.25, 32768, 8192}, {0.0, 0.0, 0, 0}};
    for (const Case& c : cases) {
        LevelMeter meter(rate);
        auto tone = Tone(c.left, c.right, 440, rate, rate / 10);
        meter.feed(tone.data(), tone.size() / 2);
        uint32_t level = meter.level();
        auto near = [](uint32_t got, uint32_t want) {
            return std::abs(int(got) - int(want)) <= 330;
        };
        CHECK_MSG(near(level & 0xFFFF, c.low) && near(level >> 16, c.high), "%.2f/%.2f -> %u/%u",
                  c.left, c.right, level & 0xFFFF, level >> 16);
    }
    // Only the last 20 ms count: a loud burst followed by 25 ms of silence is gone.
    LevelMeter meter(rate);
    auto loud = Tone(1, 1, 440, rate, rate / 50);
    meter.feed(loud.data(), loud.size() / 2);
    CHECK(meter.level() > 0);
    std::vector<float> silence(rate / 40 * 2, 0.0f);
    meter.feed(silence.data(), silence.size() / 2);
    CHECK(meter.level() == 0);
    // Out-of-range samples are clipped to full scale, never past it.
    std::vector<float> hot = {3.0f, -2.0f};
    for (int i = 0; i < 200; ++i) meter.feed(hot.data(), 1);
    CHECK(meter.level() == (32768u | (32768u << 16)));
    meter.clear();
    CHECK(meter.level() == 0);
    CHECK(PackLevel(NAN, 0.5f) == (16384u << 16));

    // Asked for a position behind what was fed (what the server plays now), the level is that
    // of the 20 ms before it: tone 0-100 ms, silence 100-200 ms, tone 200-300 ms.
    LevelMeter history(rate);
    auto tone = Tone(0.5, 0.5, 440, rate, rate / 10);
    std::vector<float> quiet(rate / 10 * 2, 0.0f);
    history.feed(tone.data(), tone.size() / 2);
    history.feed(quiet.data(), quiet.size() / 2);
    history.feed(tone.data(), tone.size() / 2);
    CHECK(history.fed() == uint64_t(rate / 10 * 3));
    struct At {
        int ms;
        bool loud;
    } positions[] = {{50, true},  {100, true}, {110, true}, {125, false}, {190, false},
                     {210, true}, {300, true}, {900, true}, {0, false}};
    for (const At& at : positions) {
        const uint32_t level = history.levelAt(uint64_t(rate) * at.ms / 1000);
        CHECK_MSG(at.loud ? (level & 0xFFFF) > 15000 : level == 0, "%d ms -> %u", at.ms,
                  level & 0xFFFF);
    }
    // A rate given before feeding sets the slices; the window stays 20 ms.
    LevelMeter other(44100);
    other.setRate(48000);
    auto high = Tone(0.5, 0.5, 440, 48000, 4800);
    std::vector<float> gap(48000 / 40 * 2, 0.0f);  // 25 ms
    other.feed(high.data(), high.size() / 2);
    CHECK((other.level() & 0xFFFF) > 15000);
    other.feed(gap.data(), gap.size() / 2);
    CHECK(other.level() == 0);
    history.clear();
    CHECK(history.levelAt(uint64_t(rate) * 250 / 1000) == 0);
}

void TestStreamVolume() {
    // What the program sets is kept within 0..1; NaN is silence.
    StreamVolume volume;
    CHECK(volume.get() == 1.0f);
    const struct {
        float set, kept;
    } cases[] = {{0.5f, 0.5f}, {7.0f, 1.0f}, {-1.0f, 0.0f}, {NAN, 0.0f}, {0.0f, 0.0f}};
    for (const auto& c : cases) {
        volume.set(c.set);
        CHECK_MSG(volume.get() == c.kept, "set %f, kept %f", c.set, volume.get());
    }
}

void TestServerClock() {
    // At 1000 frames a second a frame is a millisecond: the stream below is heard at t - 500.
    // A report is {stamp in ms, played frames, playing, bytes since the last underrun}.
    struct R {
        int64_t stampMs;
        double played;
        bool playing;
        int64_t since;
    };
    const struct Case {
        const char* what;
        std::vector<R> reports;
        int64_t nowMs;
        double heard;
        bool moving;
    } cases[] = {
        {"one report, moved on", {{1000, 500, true, 100}}, 1100, 600, true},
        {"a stamp 70 ms late does not pull it back",
         {{1000, 500, true, 100}, {1500, 930, true, 200}},
         1600,
         1100,
         true},
        {"a late first report gives way to a good one",
         {{1000, 430, true, 100}, {1500, 1000, true, 200}},
         1600,
         1100,
         true},
        {"after running dry a new run starts behind",
         {{1000, 500, true, 2000}, {1500, 800, true, 100}},
         1600,
         900,
         true},
        {"a stream not playing stands",
         {{1000, 500, true, 100}, {1500, 700, false, 50}},
         2000,
         700,
         false},
        {"a new run after standing",
         {{1000, 500, false, 0}, {1500, 520, true, 10}},
         1600,
         620,
         true},
        {"far behind is a new timeline",
         {{1000, 500, true, 100}, {1500, 600, true, 200}},
         1600,
         700,
         true},
        {"old reports are forgotten",
         {{1000, 550, true, 100}, {5500, 5000, true, 200}},
         6000,
         5500,
         true},
        {"a stamp after now is not moved back", {{1000, 500, true, 100}}, 900, 500, true},
        {"the first frames still in the sink", {{1000, -5, true, 10}}, 1002, -3, true},
    };
    for (const Case& c : cases) {
        ServerClock clock(1000);
        CHECK_MSG(!clock.heardAt(c.nowMs * 1000), "%s: heard before any report", c.what);
        for (const R& r : c.reports) clock.add({r.stampMs * 1000, r.played, r.playing, r.since});
        const auto heard = clock.heardAt(c.nowMs * 1000);
        CHECK_MSG(heard && std::abs(heard->frames - c.heard) < 1e-6 && heard->moving == c.moving,
                  "%s: heard %.1f (%d), expected %.1f (%d)", c.what, heard ? heard->frames : -1.0,
                  heard ? heard->moving : -1, c.heard, c.moving);
    }
}

void TestBuffers() {
    {
        // A paused writer ends a wait for more, also one that begins after the pause (a hang
        // here ends at the test's time-out); its next write ends the pause.
        ByteRing paused(100);
        const auto never = std::chrono::steady_clock::now() + std::chrono::hours(1);
        const uint8_t byte = 7;
        CHECK(paused.write(&byte, 1));
        paused.pause();
        CHECK(!paused.waitForMore(1, never));
        CHECK(paused.write(&byte, 1));
        std::thread later([&] { CHECK(paused.write(&byte, 1)); });
        CHECK(paused.waitForMore(2, never));
        later.join();
        CHECK(paused.totalWritten() == 3);
    }
    // The ring keeps order across wrap-around and across changes of its size as the reader
    // goes (a shrink below what it holds keeps it all), never holds more than its largest
    // size, and ends cleanly.
    ByteRing ring(1000);
    std::thread writer([&] {
        std::vector<uint8_t> chunk(333);
        for (int i = 0; i < 100; ++i) {
            for (size_t j = 0; j < chunk.size(); ++j)
                chunk[j] = static_cast<uint8_t>((i * 333 + j) % 251);
            CHECK(ring.write(chunk.data(), chunk.size()));
            CHECK(ring.size() <= 2000);
        }
        ring.close();
    });
    std::vector<uint8_t> got;
    uint8_t buffer[97];
    for (;;) {
        long n = ring.read(buffer, sizeof buffer);
        if (n <= 0) {
            CHECK(n == 0);
            break;
        }
        const size_t before = got.size();
        got.insert(got.end(), buffer, buffer + n);
        if (before < 10000 && got.size() >= 10000) ring.resize(300);
        if (before < 20000 && got.size() >= 20000) {
            ring.resize(2000);
            CHECK(ring.capacity() == 2000);
        }
    }
    writer.join();
    CHECK(got.size() == 33300);
    bool ordered = true;
    for (size_t i = 0; i < got.size(); ++i) ordered &= got[i] == i % 251;
    CHECK(ordered);
    CHECK(ring.totalWritten() == 33300);

    ByteRing blocked(10);
    std::thread stuck([&] {
        uint8_t data[20] = {};
        CHECK(!blocked.write(data, sizeof data));  // full, then cancelled
    });
    CHECK(zorvi::test::WaitFor([&] { return blocked.size() == 10; }));
    blocked.cancel();
    stuck.join();
    CHECK(blocked.read(buffer, 1) == -1);

    // Samples are kept in 16 bits: values on that grid come back exactly.
    PcmFifo fifo(100);
    std::vector<float> in(300), out(300);
    for (size_t i = 0; i < in.size(); ++i) in[i] = float(int(i) - 150) / 0x7FFF;
    CHECK(fifo.push(in.data(), 150) == 100);
    CHECK(fifo.available() == 100);
    CHECK(fifo.pop(out.data(), 60) == 60);
    CHECK(fifo.push(in.data() + 200, 50) == 50);  // wraps
    CHECK(fifo.pop(out.data() + 120, 90) == 90);
    CHECK(out == in);  // 60 + 40 frames of the first push, then the 50 of the second
    CHECK(fifo.available() == 0 && fifo.pop(out.data(), 1) == 0);
    // As the sound server makes 16 bits of float: rounded to the nearest step, clipped at full
    // scale; the server is handed those samples as they are.
    {
        const float loud[] = {1.5f, -2.0f, 0.5f, -0.25f, 1.0f / 0x7FFF * 0.6f, -1.0f};
        const int16_t expected[] = {0x7FFF, -0x7FFF, 16384, -8192, 1, -0x7FFF};
        CHECK(fifo.push(loud, 3) == 3);
        int16_t samples[6] = {};
        CHECK(fifo.pop(samples, 3) == 3);
        CHECK(std::equal(samples, samples + 6, expected));
        float back[2] = {};
        CHECK(fifo.push(loud, 1) == 1 && fifo.pop(back, 1) == 1);
        CHECK(back[0] == 1.0f && back[1] == -1.0f);
    }

    // The consumer waits for data without polling: woken by the push that brings enough, or by
    // an interrupt, which also ends later waits at once.
    PcmFifo waited(100);
    std::thread producer([&] {
        for (int i = 0; i < 8; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            waited.push(in.data(), 10);
        }
    });
    const auto far = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    CHECK(waited.waitForData(50, far));
    CHECK(waited.available() >= 50);
    producer.join();
    CHECK(!waited.waitForData(100, std::chrono::steady_clock::now()));
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        waited.interrupt();
    });
    CHECK(!waited.waitForData(100, far));
    stopper.join();
    CHECK(!waited.waitForData(100, far));

    // The producer waiting for room is woken by the pop that frees half, however closely the
    // two meet: a wake-up lost between its look and its wait would cost it the whole timeout.
    PcmFifo racing(64);
    std::atomic<int> round{0};
    std::atomic<bool> waiting{false};
    const int rounds = 3000;
    int slowWakes = 0;
    std::thread consumer([&] {
        std::vector<float> sink(128);
        for (int r = 1; r <= rounds; ++r) {
            while (round.load() != r) std::this_thread::yield();
            while (!waiting.load()) std::this_thread::yield();
            racing.pop(sink.data(), 64);
        }
    });
    for (int r = 1; r <= rounds; ++r) {
        racing.push(in.data(), 64);
        round = r;
        waiting = true;
        const auto before = std::chrono::steady_clock::now();
        racing.waitForRoom(std::chrono::milliseconds(1000));
        if (std::chrono::steady_clock::now() - before > std::chrono::milliseconds(500)) ++slowWakes;
        waiting = false;
        while (racing.available() > 0) std::this_thread::yield();
    }
    consumer.join();
    CHECK_MSG(slowWakes == 0, "%d of %d waits for room ran to their timeout", slowWakes, rounds);
}

// Each case is a script of operations on one timeline.
void TestMetadataTimeline() {
    struct Op {
        char kind;  // D downloaded(a, text), M decoded(a, b), A decodedAll(a), H heard(a) -> text
                    // (nullptr: no sync), E inEffect -> text, N nextFrame -> a (0: none),
                    // P pending -> a, U framesUntilNext(a) -> b (text "none": nothing waits)
        uint64_t a = 0, b = 0;
        const char* text = nullptr;
    };
    struct Case {
        const char* name;
        size_t capacity;
        std::vector<Op> ops;
    } cases[] = {
        {"the first block is in effect before anything is heard",
         MetadataTimeline::kDefaultCapacity,
         {{'E'},
          {'D', 100, 0, "A"},
          {'E', 0, 0, "A"},
          {'M', 50, 0},
          {'H', 10},
          {'E', 0, 0, "A"},
          {'M', 120, 1152},
          {'N', 1152},
          {'U', 1000, 153},
          {'U', 1152, 1},  // its first frame is not heard yet: one more to go
          {'H', 1152},
          {'H', 1153, 0, "A"},  // its first frame heard: the sync fires
          {'E', 0, 0, "A"},
          {'N', 0},
          {'U', 2000, 0, "none"}}},
        {"later blocks take effect when heard",
         MetadataTimeline::kDefaultCapacity,
         {{'D', 100, 0, "A"},
          {'D', 200, 0, "B"},
          {'M', 150, 1000},
          {'E', 0, 0, "A"},
          {'M', 250, 2000},
          {'H', 1500, 0, "A"},
          {'E', 0, 0, "A"},
          {'H', 1999},
          {'E', 0, 0, "A"},
          {'H', 2001, 0, "B"},
          {'E', 0, 0, "B"}}},
        {"one entry per decoded position, the newest",
         MetadataTimeline::kDefaultCapacity,
         {{'D', 10, 0, "A"},
          {'D', 20, 0, "B"},
          {'D', 30, 0, "C"},
          {'M', 40, 500},
          {'P', 1},
          {'H', 501, 0, "C"}}},
        {"titles heard together fire once, the newest",
         MetadataTimeline::kDefaultCapacity,
         {{'D', 10, 0, "A"},
          {'D', 100, 0, "B"},
          {'D', 200, 0, "C"},
          {'M', 10, 100},
          {'M', 100, 200},
          {'M', 200, 300},
          {'P', 3},
          {'H', 1000, 0, "C"},
          {'P', 0}}},
        {"a title changed and back within one wake is no change",
         MetadataTimeline::kDefaultCapacity,
         {{'D', 10, 0, "A"},
          {'M', 10, 100},
          {'H', 101, 0, "A"},
          {'D', 20, 0, "B"},
          {'D', 30, 0, "A"},
          {'M', 20, 200},
          {'M', 30, 300},
          {'H', 1000},
          {'E', 0, 0, "A"}}},
        {"a full download queue drops the block closest to its neighbours",
         3,
         {{'D', 0, 0, "A"},
          {'D', 100, 0, "B"},
          {'D', 110, 0, "C"},
          {'D', 200, 0, "D"},  // without C the longest stretch is 100 bytes, without B 110
          {'P', 3},
          {'E', 0, 0, "A"},
          {'M', 0, 40},
          {'M', 150, 50},
          {'M', 250, 60},
          {'P', 3},
          {'H', 45, 0, "A"},
          {'H', 55, 0, "B"},
          {'H', 61, 0, "D"}}},
        {"a full heard queue drops its oldest",
         2,
         {{'D', 1, 0, "A"},
          {'M', 1, 10},
          {'D', 2, 0, "B"},
          {'M', 2, 20},
          {'D', 3, 0, "C"},
          {'M', 3, 30},  // A is gone
          {'P', 2},
          {'N', 20},
          {'U', 30, 0},  // heard already, not yet taken
          {'H', 25, 0, "B"},
          {'H', 35, 0, "C"}}},
        {"the end of the input maps the rest",
         MetadataTimeline::kDefaultCapacity,
         {{'D', 1000, 0, "A"}, {'M', 10, 5}, {'N', 0}, {'A', 777}, {'N', 777}, {'H', 778, 0, "A"}}},
    };
    for (const Case& c : cases) {
        MetadataTimeline t(c.capacity);
        int step = 0;
        for (const Op& op : c.ops) {
            ++step;
            auto same = [&](const std::optional<std::string>& got) {
                return op.text ? got == std::string(op.text) : !got;
            };
            switch (op.kind) {
                case 'D':
                    t.downloaded(op.a, op.text);
                    break;
                case 'M':
                    t.decoded(op.a, op.b);
                    break;
                case 'A':
                    t.decodedAll(op.a);
                    break;
                case 'H': {
                    auto got = t.heard(op.a);
                    CHECK_MSG(same(got), "%s, step %d: heard gave %s", c.name, step,
                              got ? got->c_str() : "nothing");
                    break;
                }
                case 'E': {
                    auto got = t.inEffect();
                    CHECK_MSG(same(got), "%s, step %d: in effect %s", c.name, step,
                              got ? got->c_str() : "nothing");
                    break;
                }
                case 'N':
                    CHECK_MSG(
                        t.nextFrame() == (op.a ? std::optional<uint64_t>(op.a) : std::nullopt),
                        "%s, step %d", c.name, step);
                    break;
                case 'U': {
                    const auto got = t.framesUntilNext(op.a);
                    const bool none = op.text && std::string(op.text) == "none";
                    CHECK_MSG(none ? !got : got == op.b, "%s, step %d: %s frames to go", c.name,
                              step, got ? std::to_string(*got).c_str() : "no");
                    break;
                }
                case 'P':
                    CHECK_MSG(t.pending() == op.a, "%s, step %d: %zu pending", c.name, step,
                              t.pending());
                    break;
            }
        }
    }
    // A hostile server: a new title every 16 bytes, far more than the queues hold, with the
    // decoder 5 s (80 KB) behind the download. The queues stay bounded, and the titles that get
    // through are spread over the audio: the listener never goes a second without a change.
    // The titles repeat only after a second of audio, so that no spacing of the kept blocks can
    // alias them into one title.
    MetadataTimeline hostile;
    size_t changes = 0;
    uint64_t frames = 0, lastChange = 0, longestWithout = 0;
    for (uint64_t i = 0; i < 100000; ++i) {
        hostile.downloaded(i * 16, "StreamTitle='" + std::to_string(i % 1000) + "';");
        if (i * 16 >= 80000 && i % 26 == 0) {  // a frame of 418 bytes decoded, then heard
            hostile.decoded(i * 16 - 80000, frames);
            frames += 1152;
            if (hostile.heard(frames)) {
                ++changes;
                longestWithout = std::max(longestWithout, frames - lastChange);
                lastChange = frames;
            }
        }
        CHECK(hostile.pending() <= 2 * MetadataTimeline::kDefaultCapacity);
    }
    CHECK(hostile.inEffect().value_or("").rfind("StreamTitle='", 0) == 0);
    CHECK_MSG(changes > 0 && longestWithout < 44100, "%zu changes, %.2f s without one", changes,
              double(longestWithout) / 44100);
}

// A callback held inside the gate does not hold up stopping; none enters after it returns.
void TestSyncGate() {
    for (bool close : {false, true}) {
        SyncGate gate;
        std::promise<void> entered, release;
        std::atomic<bool> enteredAfterStop{true};
        std::thread callback([&] {
            CHECK(gate.enter(gate.generation()));
            entered.set_value();
            release.get_future().wait();  // the callback blocks, as on the main window
            gate.leave();
            enteredAfterStop = gate.enter(0);  // the next sync of the same wake
        });
        entered.get_future().wait();
        const uint64_t decided = gate.generation();  // a later title, decided before the stop
        CHECK(gate.inFlight() == 1);
        CHECK((close ? gate.close() : gate.halt()) == 1);  // returns with the callback inside
        CHECK(!gate.enter(gate.generation()));
        release.set_value();
        callback.join();
        CHECK(!enteredAfterStop);
        CHECK(gate.inFlight() == 0);
        gate.resume();  // played again: titles decided from now on fire, older ones do not
        CHECK(!gate.enter(decided));
        CHECK(gate.enter(gate.generation()) == !close);
    }
}

// Linear interpolation reproduces a ramp exactly, in any cutting of the input.
void TestResampler() {
    struct Case {
        int in, out;
        size_t chunk;
    } cases[] = {{44100, 48000, 1},    {44100, 48000, 4096}, {48000, 44100, 7},
                 {22050, 44100, 1000}, {32000, 44100, 333},  {48000, 48000, 50}};
    const size_t n = 10000;
    std::vector<float> ramp(n * 2);
    for (size_t i = 0; i < n; ++i) {
        ramp[2 * i] = float(i);
        ramp[2 * i + 1] = -float(i);
    }
    for (const Case& c : cases) {
        LinearResampler r(c.in, c.out);
        std::vector<float> out;
        for (size_t at = 0; at < n; at += c.chunk)
            r.process(ramp.data() + at * 2, std::min(c.chunk, n - at), out);
        const size_t frames = out.size() / 2;
        // Every output frame whose two neighbours have arrived: ceil((n - 1) * out / in).
        const size_t expected = size_t((uint64_t(n - 1) * c.out + c.in - 1) / c.in);
        CHECK_MSG(frames == expected, "%d->%d by %zu: %zu frames, wanted %zu", c.in, c.out, c.chunk,
                  frames, expected);
        double worst = 0;
        for (size_t k = 0; k < frames; ++k) {
            const double want = double(k) * c.in / c.out;
            worst =
                std::max({worst, std::fabs(out[2 * k] - want), std::fabs(out[2 * k + 1] + want)});
        }
        CHECK_MSG(worst < 0.01, "%d->%d by %zu: off by %f", c.in, c.out, c.chunk, worst);
    }
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

struct Decoded {
    std::vector<float> frames;
    std::vector<int> rates;  // each rate change in order
    std::vector<size_t> rateStarts;
    uint64_t lastEnd = 0;
    bool ordered = true;  // input positions never go back
};

Decoded DecodeInChunks(Format format, const std::vector<uint8_t>& data, unsigned seed) {
    Decoded d;
    auto decoder = MakeDecoder(format);
    CHECK(decoder != nullptr);
    if (!decoder) return d;
    std::mt19937 random(seed);
    DecodedBlock block;
    uint64_t lastBegin = 0;
    auto drain = [&] {
        while (decoder->next(block) == Decoder::Status::Block) {
            d.ordered &= block.inputBegin >= lastBegin && block.inputEnd >= block.inputBegin;
            lastBegin = block.inputBegin;
            d.lastEnd = std::max(d.lastEnd, block.inputEnd);
            if (block.frames.empty()) continue;
            if (d.rates.empty() || d.rates.back() != block.rate) {
                d.rates.push_back(block.rate);
                d.rateStarts.push_back(d.frames.size() / 2);
            }
            d.frames.insert(d.frames.end(), block.frames.begin(), block.frames.end());
        }
    };
    for (size_t at = 0; at < data.size();) {
        const size_t n = std::min<size_t>(data.size() - at, 1 + random() % 5000);
        decoder->feed(data.data() + at, n);
        at += n;
        drain();
    }
    decoder->finish();
    drain();
    return d;
}

// Peak of each channel over [first, first + count) frames.
std::pair<float, float> Peaks(const std::vector<float>& frames, size_t first, size_t count) {
    float l = 0, r = 0;
    for (size_t i = first; i < first + count && 2 * i + 1 < frames.size(); ++i) {
        l = std::max(l, std::fabs(frames[2 * i]));
        r = std::max(r, std::fabs(frames[2 * i + 1]));
    }
    return {l, r};
}

// Every decoder on the station's files, fed in random pieces: rate, length, levels (mono on both
// channels at full level), input positions for the buffer accounting; garbage gives nothing.
void TestDecoders() {
    const std::string dir = zorvi::test::SourceDir() + "/tools/fixtures/";
    struct Case {
        const char* file;
        Format format;
        int rate;
        double seconds;
        float left, right;  // peak after the first 0.2 s
    } cases[] = {
        {"stereo-440l-660r.mp3", Format::Mp3, 44100, 6.4, 0.5f, 0.5f},
        {"left-440-right-silent.mp3", Format::Mp3, 44100, 6.4, 0.5f, 0.0f},
        {"mono-440.mp3", Format::Mp3, 44100, 6.4, 0.5f, 0.5f},
        {"stereo-440l-660r.aac", Format::Aac, 48000, 4.8, 0.5f, 0.5f},
        {"stereo-440l-660r.ogg", Format::Ogg, 44100, 6.0, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> data = ReadFile(dir + c.file);
        CHECK_MSG(!data.empty(), "%s", c.file);
        Decoded d = DecodeInChunks(c.format, data, 11);
        const double seconds = double(d.frames.size() / 2) / c.rate;
        CHECK_MSG(d.rates == std::vector<int>{c.rate}, "%s: %zu rates, first %d", c.file,
                  d.rates.size(), d.rates.empty() ? 0 : d.rates[0]);
        CHECK_MSG(std::fabs(seconds - c.seconds) < 0.1, "%s: %.3f s", c.file, seconds);
        auto [l, r] = Peaks(d.frames, size_t(c.rate) / 5, size_t(c.rate));
        auto near = [](float got, float want) {
            return want == 0 ? got < 0.01f : std::fabs(got - want) < want / 8;
        };
        CHECK_MSG(near(l, c.left) && near(r, c.right), "%s: %.3f / %.3f", c.file, l, r);
        CHECK_MSG(d.ordered, "%s", c.file);
        CHECK_MSG(d.lastEnd <= data.size() && d.lastEnd + 1024 > data.size(), "%s: %llu of %zu",
                  c.file, (unsigned long long)d.lastEnd, data.size());
        // The same file in other pieces gives the same sound.
        Decoded again = DecodeInChunks(c.format, data, 97);
        CHECK_MSG(again.frames == d.frames, "%s", c.file);
    }
    // Mono is the same on both channels, not lowered.
    {
        Decoded d = DecodeInChunks(Format::Mp3, ReadFile(dir + "mono-440.mp3"), 5);
        bool same = true;
        for (size_t i = 0; i + 1 < d.frames.size(); i += 2) same &= d.frames[i] == d.frames[i + 1];
        CHECK(same && !d.frames.empty());
    }
    // A chain of two songs at two rates: both decode, each at its own rate and level.
    {
        Decoded d =
            DecodeInChunks(Format::Ogg, ReadFile(dir + "chained-44k-stereo-48k-mono.ogg"), 3);
        CHECK_MSG(d.rates == (std::vector<int>{44100, 48000}), "%zu rates", d.rates.size());
        if (d.rates.size() == 2) {
            const size_t second = d.rateStarts[1];
            CHECK_MSG(std::abs(int(second) - 3 * 44100) < 2048, "%zu", second);
            auto [l1, r1] = Peaks(d.frames, 8820, 44100);
            auto [l2, r2] = Peaks(d.frames, second + 9600, 48000);
            CHECK_MSG(std::fabs(l1 - 0.5f) < 0.06f && std::fabs(r1 - 0.5f) < 0.06f, "%f %f", l1,
                      r1);
            CHECK_MSG(std::fabs(l2 - 0.25f) < 0.03f && l2 == r2, "%f %f", l2, r2);
        }
    }
    // Vorbis needs no more than its three header packets and the first audio page to sound: a
    // station's burst of a few pages is heard at once.
    {
        const std::vector<uint8_t> data = ReadFile(dir + "stereo-440l-660r.ogg");
        size_t end = 0;
        for (size_t at = 0; at + 27 <= data.size();) {
            const size_t segments = data[at + 26];
            size_t length = 27 + segments;
            for (size_t i = 0; i < segments && at + 27 + i < data.size(); ++i)
                length += data[at + 27 + i];
            int64_t granule = 0;
            std::memcpy(&granule, &data[at + 6], sizeof granule);
            at += length;
            if (granule > 0) {  // the first page that ends in audio
                end = at;
                break;
            }
        }
        CHECK(end > 0 && end < data.size());
        auto decoder = MakeDecoder(Format::Ogg);
        decoder->feed(data.data(), end);
        DecodedBlock block;
        size_t frames = 0;
        while (decoder->next(block) == Decoder::Status::Block) frames += block.frames.size() / 2;
        std::printf("vorbis: %zu frames from the first %zu bytes\n", frames, end);
        CHECK_MSG(frames > 0, "%zu bytes", end);
    }
    // Damage: noise over 48 bytes in every 4096 loses only the frames it hits.
    {
        std::vector<uint8_t> data = ReadFile(dir + "stereo-440l-660r.mp3");
        std::mt19937 random(968);
        for (size_t start = 1000; start < data.size(); start += 4096)
            for (size_t i = start; i < std::min(start + 48, data.size()); ++i)
                data[i] = uint8_t(random());
        Decoded d = DecodeInChunks(Format::Mp3, data, 1);
        CHECK_MSG(d.frames.size() / 2 > 282240 * 8 / 10, "%zu frames", d.frames.size() / 2);
    }
    // Bytes that are no audio of that format give no frames (and no crash).
    for (Format format : {Format::Mp3, Format::Aac, Format::Ogg}) {
        std::vector<uint8_t> garbage(300 * 1024, 'g');
        std::mt19937 random(1);
        for (size_t i = 0; i < garbage.size(); i += 2) garbage[i] = uint8_t(random());
        Decoded d = DecodeInChunks(format, garbage, 2);
        // Random bytes may hold a frame header by chance; never more than a sliver of sound.
        CHECK_MSG(d.frames.size() / 2 < 48000, "format %d: %zu frames", int(format),
                  d.frames.size() / 2);
    }
    CHECK(MakeDecoder(Format::Unknown) == nullptr);

    struct Sniff {
        std::string bytes;
        Format format;
    } sniffs[] = {
        {"OggS\0\x02", Format::Ogg},
        {"ID3\x04", Format::Mp3},
        {"xx\xFF\xFB\x90\x64", Format::Mp3},
        {"\xFF\xF1\x50\x80", Format::Aac},
        {"<html>", Format::Unknown},
        {"\xFF", Format::Unknown},
        {"", Format::Unknown},
    };
    for (const Sniff& s : sniffs)
        CHECK_MSG(SniffFormat(reinterpret_cast<const uint8_t*>(s.bytes.data()), s.bytes.size()) ==
                      s.format,
                  "%zu bytes", s.bytes.size());
}

// A station's stream joined at any byte (a first connection or a new one after a restart begins
// mid-frame): a fresh MP3 decoder gives only the stream's own frames, at its rate and within
// full scale. A sync word inside a frame's data (a free-format header in the second sweep, at
// about 47.3 kB) once started the decoder there: noise far beyond full scale at 22 and 24 kHz.
void TestMidFrameStarts() {
    const std::string dir = zorvi::test::SourceDir() + "/tools/fixtures/";
    for (const char* name : {"sweep-600-44k.mp3", "sweep-600-44k-b.mp3"}) {
        const std::vector<uint8_t> file = ReadFile(dir + name);
        CHECK_MSG(!file.empty(), "%s", name);
        if (file.empty()) continue;
        std::vector<bool> frameStart(file.size());
        for (size_t at = FirstFrame(Format::Mp3, file.data(), file.size()).value_or(file.size());
             at < file.size();) {
            const size_t n = Mp3FrameSize(file.data() + at, file.size() - at);
            if (n == 0) break;
            frameStart[at] = true;
            at += n;
        }
        // The stream loops: a start near the end goes on with the file's beginning.
        std::vector<uint8_t> looped(file);
        looped.insert(looped.end(), file.begin(), file.end());
        // Every 13th byte: a stretch of a frame that misleads a decoder spans many of them.
        size_t wrong = 0;
        size_t firstWrong = 0;
        size_t starts = 0;
        for (size_t start = 0; start < file.size(); start += 13, ++starts) {
            auto decoder = MakeDecoder(Format::Mp3);
            DecodedBlock block;
            int blocks = 0;
            bool right = true;
            for (size_t at = start; blocks < 3 && at < looped.size() && right;) {
                const size_t n = std::min<size_t>(looped.size() - at, 1500);
                decoder->feed(looped.data() + at, n);
                at += n;
                while (blocks < 3 && right && decoder->next(block) == Decoder::Status::Block) {
                    if (block.frames.empty()) continue;
                    ++blocks;
                    float peak = 0;
                    for (float v : block.frames) peak = std::max(peak, std::fabs(v));
                    right = block.rate == 44100 && peak <= 1.0f &&
                            frameStart[(start + block.inputBegin) % file.size()];
                }
            }
            if (!right && wrong++ == 0) firstWrong = start;
        }
        CHECK_MSG(wrong == 0,
                  "%s: %zu starts of %zu decode what is not the stream, the first at %zu", name,
                  wrong, starts, firstWrong);
    }
}

}  // namespace

std::vector<uint8_t> ReadFixture(const std::string& name) {
    std::ifstream in(zorvi::test::SourceDir() + "/tools/fixtures/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Feeds `data` to the splicer in pieces of random sizes, then ends the connection.
std::vector<uint8_t> SpliceAll(Splicer& splicer, const std::vector<uint8_t>& data, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> out;
    size_t at = 0;
    while (at < data.size()) {
        const size_t n = std::min<size_t>(data.size() - at, 1 + random() % 20000);
        splicer.feed(data.data() + at, n, out);
        at += n;
    }
    splicer.finish(out);
    return out;
}

// MP3 and AAC: a station's broadcast (the fixture's frames in a shuffled order, so that no run of
// bytes repeats), a connection that delivered [0, cut) and a new one that starts anywhere around
// the cut (mid-frame, with a burst reaching back, right at the cut, or past it). Appended after
// the old bytes, what the splice keeps continues the broadcast exactly; a start past the cut is
// appended whole (the skip is the station's).
void TestFrameSplices() {
    for (const char* name : {"stereo-440l-660r.mp3", "stereo-440l-660r.aac"}) {
        const Format format = std::string(name).ends_with(".mp3") ? Format::Mp3 : Format::Aac;
        const std::vector<uint8_t> file = ReadFixture(name);
        std::vector<std::pair<size_t, size_t>> frames;
        for (size_t at = 0; at < file.size();) {
            const size_t n = format == Format::Mp3 ? Mp3FrameSize(file.data() + at, 8)
                                                   : AdtsFrameSize(file.data() + at, 8);
            CHECK(n > 0);
            if (n == 0) break;
            frames.emplace_back(at, n);
            at += n;
        }
        std::vector<uint8_t> broadcast;
        std::mt19937 random(968);
        while (broadcast.size() < 400000) {
            const auto [at, n] = frames[random() % frames.size()];
            broadcast.insert(broadcast.end(), file.begin() + std::ptrdiff_t(at),
                             file.begin() + std::ptrdiff_t(at + n));
        }
        auto timeline = [&](uint64_t from, size_t n) {
            return std::vector<uint8_t>(broadcast.begin() + std::ptrdiff_t(from),
                                        broadcast.begin() + std::ptrdiff_t(from + n));
        };
        CHECK(FirstFrame(format, file.data(), file.size()) == 0u);
        CHECK(!FirstFrame(format, file.data() + 1, 3));
        for (const size_t cut : {size_t(30000), size_t(150001)}) {
            std::vector<int64_t> starts = {0, 1, 2047, 2048, 4096, 65535, 65536};
            for (int64_t back : {1, 511, 512, 513, 2047, 2048, 2049, 3000, 20000})
                starts.push_back(int64_t(cut) - back);
            for (int64_t ahead : {0, 1, 417, 5000}) starts.push_back(int64_t(cut) + ahead);
            for (int64_t at = 7; at < int64_t(cut); at += 9973) starts.push_back(at);
            for (const int64_t start : starts) {
                if (start < 0) continue;
                Splicer splicer(format, timeline(0, cut));
                const size_t length = 70000;
                const std::vector<uint8_t> out =
                    SpliceAll(splicer, timeline(uint64_t(start), length), unsigned(start));
                const bool overlaps = uint64_t(start) < cut;
                if (overlaps && cut - uint64_t(start) >= 2048 + 1500) {
                    // The probe lies within the old bytes: an exact continuation.
                    CHECK_MSG(splicer.outcome() == Splicer::Outcome::Overlap, "%s %zu %lld", name,
                              cut, static_cast<long long>(start));
                }
                if (splicer.outcome() == Splicer::Outcome::Overlap) {
                    CHECK_MSG(out == timeline(cut, out.size()), "%s %zu %lld", name, cut,
                              static_cast<long long>(start));
                    const uint64_t end = uint64_t(start) + length;
                    CHECK_MSG(out.size() == (end > cut ? end - cut : 0), "%s %zu %lld: %zu", name,
                              cut, static_cast<long long>(start), out.size());
                    CHECK(splicer.dropped() + out.size() == length);
                } else {
                    // No overlap found: all of it, the few bytes a start just short of the cut
                    // repeats included.
                    CHECK_MSG(splicer.outcome() == Splicer::Outcome::Gap, "%s", name);
                    CHECK_MSG(out == timeline(uint64_t(start), length), "%s %zu %lld", name, cut,
                              static_cast<long long>(start));
                    CHECK(!overlaps || cut - uint64_t(start) < 2048 + 1500);
                }
            }
        }
        // A new connection too short to decide is appended as it came; one that sends nothing
        // new appends nothing.
        {
            Splicer splicer(format, timeline(0, 30000));
            const std::vector<uint8_t> piece = timeline(29000, 500);
            CHECK(SpliceAll(splicer, timeline(29000, 3000), 1) == timeline(30000, 2000));
            Splicer beyond(format, timeline(0, 30000));
            CHECK(SpliceAll(beyond, timeline(40000, 500), 1) == timeline(40000, 500));
        }
        {
            Splicer splicer(format, timeline(0, 30000));
            CHECK(SpliceAll(splicer, timeline(10000, 20000), 2).empty());
            CHECK(splicer.outcome() == Splicer::Outcome::Overlap && splicer.dropped() == 20000);
        }
        // A station sending again audio it sent long before the tail's end (a loop played anew):
        // the start agrees with that old audio and could show the overlap only once the
        // connection brought all of it, seconds later. Settled, it is new audio, all of it, on
        // a decoder of its own; a start whose overlap shows is decided before.
        {
            Splicer splicer(format, timeline(0, 200000));
            std::vector<uint8_t> out;
            const std::vector<uint8_t> again = timeline(50000, 20000);
            splicer.feed(again.data(), again.size(), out);
            CHECK_MSG(splicer.outcome() == Splicer::Outcome::Pending && out.empty(), "%s", name);
            splicer.settle(out);
            CHECK_MSG(splicer.outcome() == Splicer::Outcome::Gap && splicer.restarts() &&
                          splicer.settled() && out == again,
                      "%s", name);
            Splicer near(format, timeline(0, 200000));
            out.clear();
            const std::vector<uint8_t> burst = timeline(190000, 20000);
            near.feed(burst.data(), burst.size(), out);
            near.settle(out);
            CHECK_MSG(near.outcome() == Splicer::Outcome::Overlap && !near.settled() &&
                          out == timeline(200000, 10000),
                      "%s", name);
        }
    }
}

// A synthetic Ogg page: the splice reads only the page layer.
std::vector<uint8_t> OggPage(uint32_t serial, uint32_t sequence, bool bos, size_t bodySize) {
    std::vector<uint8_t> page = {'O', 'g', 'g', 'S', 0, uint8_t(bos ? 2 : 0)};
    for (int i = 0; i < 8; ++i) page.push_back(uint8_t((uint64_t(sequence) * 1024) >> (8 * i)));
    for (int i = 0; i < 4; ++i) page.push_back(uint8_t(serial >> (8 * i)));
    for (int i = 0; i < 4; ++i) page.push_back(uint8_t(sequence >> (8 * i)));
    for (int i = 0; i < 4; ++i) page.push_back(0);  // checksum
    std::vector<uint8_t> lacing;
    for (size_t left = bodySize;; left -= 255) {
        lacing.push_back(uint8_t(std::min<size_t>(left, 255)));
        if (left < 255) break;
    }
    page.push_back(uint8_t(lacing.size()));
    page.insert(page.end(), lacing.begin(), lacing.end());
    for (size_t i = 0; i < bodySize; ++i) page.push_back(uint8_t(sequence * 31 + i * 7));
    const uint32_t crc = OggChecksum(page.data(), page.size());
    for (int i = 0; i < 4; ++i) page[22 + size_t(i)] = uint8_t(crc >> (8 * i));
    return page;
}

// Ogg: pages already delivered (by serial and sequence) are left out, the rest is appended from
// the first new page: after a burst with the stream's header pages first, at the cut, after a
// gap, and for a new logical stream (the station restarted); a cut inside a page takes that
// page again whole.
void TestOggSplices() {
    auto pages = [](uint32_t serial, uint32_t from, uint32_t to) {
        std::vector<uint8_t> out;
        for (uint32_t seq = from; seq < to; ++seq) {
            const auto page = OggPage(serial, seq, seq == 0, seq < 3 ? 300 : 3000 + seq * 13);
            out.insert(out.end(), page.begin(), page.end());
        }
        return out;
    };
    auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const uint32_t serial = 0x5A0F0000;
    CHECK(ParseOggPage(OggPage(serial, 7, false, 600).data(), 627 + 3).has_value());
    const auto torn = OggPage(serial, 7, false, 600);
    CHECK(!ParseOggPage(torn.data(), torn.size() - 1));
    for (uint32_t last = 3; last < 12; ++last) {
        for (size_t into : {size_t(0), size_t(1), size_t(100)}) {
            // The old connection ended `into` bytes into page `last`.
            std::vector<uint8_t> tail = join(pages(serial - 1, 0, 9), pages(serial, 0, last));
            const auto partial = pages(serial, last, last + 1);
            tail.insert(tail.end(), partial.begin(), partial.begin() + std::ptrdiff_t(into));
            const auto headers = pages(serial, 0, 3);
            struct Case {
                const char* name;
                std::vector<uint8_t> incoming;
                Splicer::Outcome outcome;
                std::vector<uint8_t> appended;
            } cases[] = {
                {"burst", join(headers, pages(serial, last - 2, 20)), Splicer::Outcome::Overlap,
                 pages(serial, last, 20)},
                {"at the cut", join(headers, pages(serial, last, 20)), Splicer::Outcome::Overlap,
                 pages(serial, last, 20)},
                {"mid-page start", join({7, 7, 7}, pages(serial, last - 1, 20)),
                 Splicer::Outcome::Overlap, pages(serial, last, 20)},
                {"gap", join(headers, pages(serial, last + 2, 20)), Splicer::Outcome::Gap,
                 pages(serial, last + 2, 20)},
                {"restart", pages(serial + 1, 0, 20), Splicer::Outcome::Gap,
                 pages(serial + 1, 0, 20)},
                {"nothing new",
                 join(headers, pages(serial, 3, last)),
                 Splicer::Outcome::Overlap,
                 {}},
                // Icecast after a new stream began: the previous stream's headers and the end
                // of it, then the new one from its start.
                {"older stream first",
                 join(join(pages(serial - 1, 0, 3), pages(serial - 1, 5, 9)), pages(serial, 0, 20)),
                 Splicer::Outcome::Overlap, pages(serial, last, 20)},
            };
            for (Case& c : cases) {
                Splicer splicer(Format::Ogg, tail);
                const std::vector<uint8_t> out = SpliceAll(splicer, c.incoming, last * 7 + into);
                CHECK_MSG(splicer.outcome() == c.outcome && out == c.appended, "%s page %u +%zu",
                          c.name, last, into);
                CHECK(splicer.dropped() + out.size() == c.incoming.size());
            }
        }
    }
}

// Each option clamps what is set to its range, answers its default until then, and leaves the
// others alone; an unknown code is refused.
void TestOptions() {
    for (const OptionSpec& spec : kOptionTable) {
        Options o;
        CHECK(o.get(spec.code) == spec.initial && o[spec.option] == spec.initial);
        CHECK(OptionDefault(spec.option) == spec.initial);
        struct Case {
            DWORD set, expect;
        } cases[] = {{0, spec.min},
                     {spec.min, spec.min},
                     {spec.max, spec.max},
                     {0xFFFFFFFFu, spec.max},
                     {(spec.min + spec.max) / 2, (spec.min + spec.max) / 2}};
        for (const Case& c : cases) {
            CHECK(o.set(spec.code, c.set));
            CHECK_MSG(o.get(spec.code) == c.expect, "option %lu set %lu",
                      static_cast<unsigned long>(spec.code), static_cast<unsigned long>(c.set));
        }
        for (const OptionSpec& other : kOptionTable)
            if (other.code != spec.code) CHECK(o.get(other.code) == other.initial);
    }
    Options o;
    CHECK(!o.set(BASS_CONFIG_NET_PROXY, 1) && !o.get(BASS_CONFIG_NET_PROXY));
    CHECK(!o.set(0x12345, 1) && !o.get(0x12345));
}

// The download buffer is sized from the stream's own rate: each file's first second, fed in
// random pieces, gives its real rate (the Vorbis file's header claims 128 kbit/s for 27 sent).
void TestStreamRates() {
    const std::string dir = zorvi::test::SourceDir() + "/tools/fixtures/";
    struct Case {
        const char* file;
        Format declared;  // by the reply's content type
        double kbps;      // the file's own average, by ffprobe or ogginfo
        double tolerance;
    } cases[] = {
        {"stereo-440l-660r.mp3", Format::Mp3, 128, 0},
        {"bursts-440l-660r-48k.mp3", Format::Unknown, 128, 0},
        {"stereo-440l-660r.aac", Format::Aac, 92.8, 0.08},
        {"stereo-440l-660r.ogg", Format::Ogg, 26.9, 0.15},
        {"chained-44k-stereo-48k-mono.ogg", Format::Unknown, 27.5, 0.15},
        {"stereo-440l-660r.opus", Format::Ogg, 65.1, 0.08},
    };
    std::mt19937 random(7);
    for (const Case& c : cases) {
        const std::vector<uint8_t> data = ReadFile(dir + c.file);
        RateProbe probe(c.declared);
        size_t at = 0;
        while (at < data.size() && !probe.done()) {
            const size_t n = std::min<size_t>(data.size() - at, 1 + random() % 3000);
            probe.feed(data.data() + at, n);
            at += n;
        }
        const double kbps = probe.kbps().value_or(-1);
        std::printf("rate %s: %.0f kbit/s after %zu bytes\n", c.file, kbps, at);
        CHECK_MSG(probe.done() && std::fabs(kbps - c.kbps) <= c.kbps * c.tolerance + 0.5,
                  "%s: %.1f kbit/s, expected %.1f", c.file, kbps, c.kbps);
    }

    // A listener joining a chained stream less than a second before its next link (a server
    // starts one at each song, a looping one at each pass): the rate is measured across the
    // two. The Vorbis file's headers and last audio pages, then the whole file again as the
    // next logical stream.
    {
        const std::vector<uint8_t> ogg = ReadFile(dir + "stereo-440l-660r.ogg");
        std::vector<std::pair<size_t, OggPageInfo>> pages;
        for (size_t at = 0; at < ogg.size();) {
            const auto page = ParseOggPage(ogg.data() + at, ogg.size() - at);
            if (!page) break;
            pages.emplace_back(at, *page);
            at += page->size;
        }
        CHECK(!pages.empty());
        std::vector<uint8_t> joined;
        auto take = [&](const std::pair<size_t, OggPageInfo>& page) {
            joined.insert(joined.end(), ogg.begin() + page.first,
                          ogg.begin() + page.first + page.second.size);
        };
        size_t audio = 0;
        while (audio < pages.size() && pages[audio].second.granule <= 0) take(pages[audio++]);
        const int64_t last = pages.back().second.granule;
        size_t from = pages.size();
        while (from > audio && last - pages[from - 1].second.granule < 44100 / 2) --from;
        for (size_t i = from > audio ? from - 1 : audio; i < pages.size(); ++i) take(pages[i]);
        CHECK(last - pages[from > audio ? from - 1 : audio].second.granule < 44100);
        // The next link: the same pages under another serial number, checksums made anew.
        for (const auto& page : pages) {
            const size_t at = joined.size();
            take(page);
            joined[at + 14] ^= 0x5a;
            std::memset(joined.data() + at + 22, 0, 4);
            const uint32_t sum = OggChecksum(joined.data() + at, page.second.size);
            for (int i = 0; i < 4; ++i) joined[at + 22 + i] = uint8_t(sum >> (8 * i));
        }
        RateProbe probe(Format::Ogg);
        for (size_t at = 0; at < joined.size() && !probe.done(); at += 1000)
            probe.feed(joined.data() + at, std::min<size_t>(1000, joined.size() - at));
        const double kbps = probe.kbps().value_or(-1);
        std::printf("rate across a chain's links: %.0f kbit/s\n", kbps);
        CHECK_MSG(probe.done() && std::fabs(kbps - 26.9) <= 26.9 * 0.2, "%.1f kbit/s", kbps);
    }

    // The rate the buffer is sized by: the header's while it agrees with the measured one.
    struct Sizing {
        int header;
        std::optional<int> measured;
        int kbps;
    } sizings[] = {
        {128, 128, 128},           // as announced
        {128, 117, 128},           // within a tenth
        {128, 27, 27},             // Vorbis's nominal rate passed on by the server
        {128, 93, 93},             // AAC announced at a round figure
        {64, 128, 128},            // half of what the frames carry
        {0, 27, 27},               // no header
        {128, std::nullopt, 128},  // nothing measured
        {0, std::nullopt, 128},    // neither: the assumed rate
    };
    for (const Sizing& c : sizings)
        CHECK_MSG(SizingKbps(c.header, c.measured) == c.kbps, "%d, %d: %d", c.header,
                  c.measured.value_or(-1), SizingKbps(c.header, c.measured));
    // The buffer's length at the rate, down to a 12 kbit/s stream's (not held at a floor above).
    CHECK(RingSize(5000, 128) == 80000 && RingSize(5000, 12) == 7500);
    CHECK(RingSize(5000, 1) == kServerBlockBytes && RingSize(5000, 0) == kServerBlockBytes);

    // Not enough to tell yet, and something that has no rate to learn.
    const std::vector<uint8_t> mp3 = ReadFile(dir + "stereo-440l-660r.mp3");
    RateProbe early(Format::Mp3);
    CHECK(!early.feed(mp3.data(), 8000) && !early.kbps());
    const std::string text(RateProbe::kMaxBytes, 'x');
    RateProbe garbage(Format::Unknown);
    CHECK(garbage.feed(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    CHECK(!garbage.kbps());
}

// The heard position is written by the output thread and read by the window's meters at once:
// a reading must pair a position with its own moment. Each write here pairs frame k with second
// k, so any consistent pair moved on to the same moment gives the same answer; a torn one is off
// by the number of writes between its halves.
void TestHeardAnchor() {
    HeardAnchor anchor;
    constexpr int64_t kSecond = 1'000'000'000;
    constexpr int64_t kNow = 1'000'000 * kSecond;
    constexpr uint64_t kWrites = 300'000;
    anchor.set(0, 0, true);
    std::atomic<bool> done{false};
    std::atomic<uint64_t> torn{0}, reads{0};
    auto reader = [&] {
        while (!done.load()) {
            if (anchor.at(kNow, 1) != uint64_t(kNow / kSecond)) torn.fetch_add(1);
            reads.fetch_add(1);
        }
    };
    std::thread a(reader), b(reader);
    for (uint64_t k = 1; k <= kWrites; ++k) anchor.set(k, int64_t(k) * kSecond, true);
    done = true;
    a.join();
    b.join();
    CHECK_MSG(torn == 0, "%llu of %llu readings paired a position with another moment",
              (unsigned long long)torn.load(), (unsigned long long)reads.load());
    // Halted, the position stands; before its moment it has not moved on.
    anchor.set(100, 5 * kSecond, true);
    CHECK(anchor.at(7 * kSecond, 10) == 120);
    CHECK(anchor.at(4 * kSecond, 10) == 100);
    anchor.halt();
    CHECK(anchor.at(7 * kSecond, 10) == 100);
}

// The fade where a new connection's audio does not continue the old: everything comes out once
// and in order, 441 frames late at most; only the 441 frames on each side of a join change, to
// nothing at the join; pieces of any size give the same.
void TestFadeJoin() {
    using zorvi::audio::FadeJoin;
    constexpr size_t kFade = 441, kBefore = 3000, kAfter = 2000;
    std::vector<float> in((kBefore + kAfter) * 2, 0.5f);
    for (const size_t piece : {size_t(1), size_t(100), size_t(441), size_t(1152), size_t(5000)}) {
        FadeJoin join;
        join.setFadeFrames(kFade);
        std::vector<float> out;
        for (size_t at = 0; at < kBefore; at += piece) {
            join.add(in.data() + 2 * at, std::min(piece, kBefore - at), out);
            CHECK(join.held() == std::min(at + std::min(piece, kBefore - at), kFade));
        }
        join.join(out);
        CHECK(out.size() == kBefore * 2 && join.held() == 0);
        for (size_t at = kBefore; at < kBefore + kAfter; at += piece)
            join.add(in.data() + 2 * at, std::min(piece, kBefore + kAfter - at), out);
        join.flush(out);
        CHECK_MSG(out.size() == in.size(), "piece %zu: %zu", piece, out.size());
        for (size_t f = 0; f < kBefore + kAfter; ++f) {
            const bool fading = f + kFade >= kBefore && f < kBefore + kFade;
            CHECK(out[2 * f] == out[2 * f + 1]);
            if (!fading) CHECK_MSG(out[2 * f] == 0.5f, "piece %zu frame %zu", piece, f);
            if (fading) CHECK(out[2 * f] >= 0 && out[2 * f] < 0.5f);
        }
        // Down to nothing at the join and up from it, without a step on the way.
        CHECK(out[2 * (kBefore - 1)] < 0.001f && out[2 * kBefore] < 0.001f);
        for (size_t f = 1; f < kBefore + kAfter; ++f)
            CHECK(std::fabs(out[2 * f] - out[2 * f - 2]) < 0.5f * 4.0f / kFade);
    }
    // No fade length: nothing is held, a join changes nothing.
    FadeJoin none;
    std::vector<float> out;
    none.add(in.data(), 10, out);
    none.join(out);
    none.add(in.data(), 10, out);
    CHECK(out == std::vector<float>(40, 0.5f));
}

int main() {
    TestFadeJoin();
    TestStreamRates();
    TestOptions();
    TestFrameSplices();
    TestOggSplices();
    TestUrls();
    TestReplies();
    TestReplyRoutes();
    TestPlaylists();
    TestIcyDemux();
    TestMetadataTimeline();
    TestSyncGate();
    TestResampler();
    TestDecoders();
    TestMidFrameStarts();
    TestLevels();
    TestStreamVolume();
    TestServerClock();
    TestHeardAnchor();
    TestBuffers();
    return zorvi::test::Finish("engine units");
}
