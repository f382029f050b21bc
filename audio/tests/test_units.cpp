// The engine's pure parts, without network or sound: URL checks, reply headers, playlists, the
// ICY de-interleaver, level measurement, the volume ramp and the two buffers.
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ByteRing.h"
#include "Check.h"
#include "IcyDemux.h"
#include "LevelMeter.h"
#include "PcmFifo.h"
#include "Playlist.h"
#include "Reply.h"
#include "Url.h"
#include "VolumeRamp.h"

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
    CHECK(std::string(r.demuxerName()) == "mp3");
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
        const char* demuxer;
    } kinds[] = {
        {"audio/mpeg", BodyKind::Audio, "mp3"},
        {"audio/aacp", BodyKind::Audio, "aac"},
        {"audio/aac", BodyKind::Audio, "aac"},
        {"application/ogg", BodyKind::Audio, "ogg"},
        {"audio/ogg", BodyKind::Audio, "ogg"},
        {"audio/flac", BodyKind::Audio, nullptr},
        {"audio/x-scpls", BodyKind::Playlist, nullptr},
        {"audio/x-mpegurl", BodyKind::Playlist, nullptr},
        {"text/html; charset=utf-8", BodyKind::Text, nullptr},
        {"application/octet-stream", BodyKind::Unknown, nullptr},
    };
    for (const KindCase& k : kinds) {
        Reply reply = Collect({"HTTP/1.0 200 OK", std::string("Content-Type: ") + k.type});
        CHECK_MSG(reply.bodyKind() == k.kind, "%s", k.type);
        const char* d = reply.demuxerName();
        CHECK_MSG((d == nullptr) == (k.demuxer == nullptr) && (!d || !std::strcmp(d, k.demuxer)),
                  "%s", k.type);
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
    CHECK(Collect({"HTTP/1.1 404 Not Found"}).statusCode() == 404);
    CHECK(Collect({"garbage"}).statusCode() == 0);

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

void TestVolumeRamp() {
    const int rate = 44100;
    VolumeRamp ramp(rate, 10.0);
    ramp.setTarget(0.5f);
    CHECK(ramp.target() == 0.5f);
    std::vector<float> ones(rate / 10 * 2, 1.0f);
    ramp.apply(ones.data(), ones.size() / 2);
    // No jump between neighbouring samples bigger than one ramp step; ends at the target.
    float maxStep = 0;
    for (size_t i = 2; i < ones.size(); i += 2)
        maxStep = std::max(maxStep, std::fabs(ones[i] - ones[i - 2]));
    CHECK(maxStep < 0.01f);
    CHECK(std::fabs(ones[0] - 1.0f) < 0.01f);
    CHECK(ones.back() == 0.5f);
    CHECK(std::fabs(ones[2 * (rate / 100)] - 0.5f) < 0.01f);  // reached within 10 ms
    ramp.setTarget(7.0f);
    CHECK(ramp.target() == 1.0f);
    ramp.setTarget(-1.0f);
    CHECK(ramp.target() == 0.0f);
    ramp.setTarget(NAN);
    CHECK(ramp.target() == 0.0f);
    std::vector<float> more(rate / 10 * 2, 1.0f);
    ramp.apply(more.data(), more.size() / 2);
    CHECK(more.back() == 0.0f);
}

void TestBuffers() {
    // The ring keeps order across wrap-around, never holds more than its size, and ends cleanly.
    ByteRing ring(1000);
    std::thread writer([&] {
        std::vector<uint8_t> chunk(333);
        for (int i = 0; i < 100; ++i) {
            for (size_t j = 0; j < chunk.size(); ++j)
                chunk[j] = static_cast<uint8_t>((i * 333 + j) % 251);
            CHECK(ring.write(chunk.data(), chunk.size()));
            CHECK(ring.size() <= 1000);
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
        got.insert(got.end(), buffer, buffer + n);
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

    PcmFifo fifo(100);
    std::vector<float> in(300), out(300);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i);
    CHECK(fifo.push(in.data(), 150) == 100);
    CHECK(fifo.available() == 100);
    CHECK(fifo.pop(out.data(), 60) == 60);
    CHECK(fifo.push(in.data() + 200, 50) == 50);  // wraps
    CHECK(fifo.pop(out.data() + 120, 90) == 90);
    CHECK(out == in);  // 60 + 40 frames of the first push, then the 50 of the second
    CHECK(fifo.available() == 0 && fifo.pop(out.data(), 1) == 0);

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
}

}  // namespace

int main() {
    TestUrls();
    TestReplies();
    TestPlaylists();
    TestIcyDemux();
    TestLevels();
    TestVolumeRamp();
    TestBuffers();
    return zorvi::test::Finish("engine units");
}
