// A download that drops while the station is on air is resumed behind the buffer: the local
// station closes, resets or stalls the listener's first connection mid-play, and the stream plays
// on with the same handle, volume and title, without a stall, a gap at the sink or a byte of
// audio repeated or skipped. A server that answers the new connection with an error, or not at
// all before the buffer runs dry, ends the stream as a plain end does; so does the option off.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "EngineTest.h"
#include "Splice.h"

using namespace zorvi::test;
using namespace std::chrono_literals;

namespace {

const std::string kFixture = "/tools/fixtures/stereo-440l-660r.mp3";
constexpr uint64_t kStationRate = 16000;  // the fixture's bytes a second
constexpr uint64_t kBurst = 65536;        // the station's default

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The audio bytes the stream downloaded, as the download procedure saw them.
struct Download {
    std::mutex mutex;
    std::vector<uint8_t> bytes;
    int ends = 0;
    size_t size() {
        std::lock_guard lock(mutex);
        return bytes.size();
    }
    int endCount() {
        std::lock_guard lock(mutex);
        return ends;
    }
};

void OnDownload(const void* buffer, DWORD length, void* user) {
    auto* d = static_cast<Download*>(user);
    std::lock_guard lock(d->mutex);
    if (!buffer)
        ++d->ends;
    else if (length > 0)
        d->bytes.insert(d->bytes.end(), static_cast<const uint8_t*>(buffer),
                        static_cast<const uint8_t*>(buffer) + length);
}

std::atomic<int> g_syncs{0};
void OnTitle(HSYNC, DWORD, DWORD, void*) { ++g_syncs; }

// The pieces of `data` that run on in the endlessly looped `loop` (the station's timeline)
// without a break: for each, where it begins in the loop (-1: nowhere) and how long it is. A
// piece is placed where it runs on longest (a recording may repeat its bytes within a pass).
struct Run {
    int64_t at;
    size_t length;
};
std::vector<Run> Runs(const std::vector<uint8_t>& loop, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> twice(loop);
    twice.insert(twice.end(), loop.begin(), loop.end());
    std::vector<Run> runs;
    constexpr size_t kProbe = 4096;
    size_t i = 0;
    while (i + kProbe <= data.size()) {
        Run best{-1, 0};
        for (auto from = twice.begin();;) {
            from = std::search(from, twice.end(), data.begin() + std::ptrdiff_t(i),
                               data.begin() + std::ptrdiff_t(i + kProbe));
            if (from == twice.end()) break;
            const size_t at = size_t(from - twice.begin()) % loop.size();
            size_t n = 0;
            while (i + n < data.size() && data[i + n] == loop[(at + n) % loop.size()]) ++n;
            if (n > best.length) best = {int64_t(at), n};
            ++from;
        }
        if (best.at < 0) break;
        runs.push_back(best);
        i += best.length;
    }
    if (i < data.size()) runs.push_back({-1, data.size() - i});
    return runs;
}

// Table: the station's first connection drops in each way while the stream plays.
void TestDrops() {
    const std::vector<uint8_t> loop = ReadFile(SourceDir() + kFixture);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool burst;  // the new connection repeats audio already received
    } cases[] = {
        {"closed", {"--close-after-seconds", "3"}, true},
        {"reset", {"--reset-after-seconds", "3"}, true},
        {"stalled", {"--stall-after-seconds", "3"}, true},
        {"closed, no burst", {"--close-after-seconds", "3", "--burst", "0"}, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        for (const char* a : {"--faulty-connections", "1", "--title-interval", "0"})
            args.push_back(a);
        LocalStation station(args);
        Download download;
        g_syncs = 0;
        // Not a block stream: its end position is what was downloaded.
        HSTREAM h = OpenUrl(station.url("/stream/1"), BASS_UNICODE | BASS_STREAM_AUTOFREE,
                            OnDownload, &download);
        CHECK_MSG(h != 0, "%s: error %d", c.name, BASS_ErrorGetCode());
        if (!h) continue;
        CHECK(BASS_ChannelSetSync(h, BASS_SYNC_META, 0, OnTitle, nullptr) != 0);
        CHECK(BASS_ChannelSetAttribute(h, BASS_ATTRIB_VOL, 0.3f));
        CHECK(BASS_ChannelPlay(h, 0));
        // The first connection gives the burst and 3 s; the stream must play on well past what
        // that and the buffer last (8 s of audio in all).
        const uint64_t wanted = (c.burst ? kBurst : 0) + 11 * kStationRate;
        bool stalled = false, stopped = false, disconnected = false;
        CHECK_MSG(WaitFor(
                      [&] {
                          const DWORD state = BASS_ChannelIsActive(h);
                          stalled |= state == BASS_ACTIVE_STALLED;
                          stopped |= state == BASS_ACTIVE_STOPPED;
                          disconnected |=
                              BASS_StreamGetFilePosition(h, BASS_FILEPOS_CONNECTED) != 1;
                          return download.size() >= wanted || stopped;
                      },
                      40),
                  "%s: %zu bytes", c.name, download.size());
        CHECK_MSG(!stalled && !stopped && !disconnected, "%s: stalled %d stopped %d, gone %d",
                  c.name, stalled, stopped, disconnected);
        // Everything about the stream stayed: its handle, volume, title and syncs.
        float volume = 0;
        CHECK(BASS_ChannelGetAttribute(h, BASS_ATTRIB_VOL, &volume) && volume == 0.3f);
        CHECK(BASS_ChannelIsActive(h) == BASS_ACTIVE_PLAYING);
        CHECK_MSG(Meta(h).find("Zorvi Band - Pierwsza piosenka") != std::string::npos, "%s: %s",
                  c.name, Meta(h).c_str());
        CHECK_MSG(g_syncs == 1, "%s: %d title syncs", c.name, g_syncs.load());
        CHECK(download.endCount() == 0);
        std::vector<uint8_t> bytes;
        {
            std::lock_guard lock(download.mutex);
            bytes = download.bytes;
        }
        CHECK(BASS_StreamGetFilePosition(h, BASS_FILEPOS_END) >= bytes.size());
        CHECK(BASS_StreamFree(h));
        // The bytes are the station's broadcast: in one piece where the new connection repeated
        // what was received; with a burst-less server, two pieces, the second starting where the
        // station had got to (a few milliseconds of audio on, never back).
        const std::vector<Run> runs = Runs(loop, bytes);
        std::printf("%s: %zu bytes in %zu piece(s)", c.name, bytes.size(), runs.size());
        for (size_t i = 1; i < runs.size(); ++i) {
            const Run& before = runs[i - 1];
            const int64_t skip =
                (runs[i].at - (before.at + int64_t(before.length))) % int64_t(loop.size());
            std::printf(", skip %lld bytes", static_cast<long long>(skip));
        }
        std::printf("\n");
        if (c.burst) {
            CHECK_MSG(runs.size() == 1 && runs[0].at >= 0, "%s: %zu pieces", c.name, runs.size());
        } else {
            CHECK_MSG(runs.size() <= 2 && runs[0].at >= 0, "%s: %zu pieces", c.name, runs.size());
            if (runs.size() == 2) {
                CHECK(runs[1].at >= 0);
                const int64_t skip =
                    (runs[1].at - (runs[0].at + int64_t(runs[0].length)) + int64_t(loop.size())) %
                    int64_t(loop.size());
                // Forward by at most the time a loopback connection takes, a second at most.
                CHECK_MSG(skip >= 0 && uint64_t(skip) < kStationRate, "%s: skip %lld", c.name,
                          static_cast<long long>(skip));
            }
        }
    }
}

// A server of the test's own: the first connection sends `audio` and closes; later ones answer
// with an error, or hold the connection without answering.
class OneShotServer {
public:
    enum class Then { Error, Silence };
    OneShotServer(const std::vector<uint8_t>& audio, Then then)
        : server_([this, audio, then](int fd, const std::string&, const std::atomic<bool>& stop) {
              const int n = ++connections_;
              if (n == 1) {
                  SendAll(fd, "ICY 200 OK\r\ncontent-type:audio/mpeg\r\nicy-br:128\r\n\r\n");
                  SendAll(fd, std::string(audio.begin(), audio.end()));
                  return;
              }
              if (then == Then::Error) {
                  SendAll(fd, "HTTP/1.0 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n");
                  return;
              }
              // Until the client gives up (or the test ends).
              char byte;
              while (!stop && recv(fd, &byte, 1, 0) > 0) {
              }
          }) {}
    std::string url() const { return server_.url("/"); }
    int connections() const { return connections_; }

private:
    std::atomic<int> connections_{0};
    RawServer server_;
};

// The new connection fails or never answers: the buffered audio plays out and the stream ends,
// its download's end reported once, without a stall shown; with the option off there is no new
// connection at all.
void TestEnds() {
    const std::vector<uint8_t> loop = ReadFile(SourceDir() + kFixture);
    const std::vector<uint8_t> audio(loop.begin(), loop.begin() + 48000);  // 3 s
    struct Case {
        const char* name;
        OneShotServer::Then then;
        DWORD reconnect;
        int connections;
    } cases[] = {
        {"server error", OneShotServer::Then::Error, 1, 2},
        {"no answer", OneShotServer::Then::Silence, 1, 2},
        {"option off", OneShotServer::Then::Error, 0, 1},
    };
    for (const Case& c : cases) {
        CHECK(BASS_SetConfig(BASS_CONFIG_ZORVI_RECONNECT, c.reconnect));
        OneShotServer server(audio, c.then);
        Download download;
        HSTREAM h =
            OpenUrl(server.url(), BASS_UNICODE | BASS_STREAM_AUTOFREE, OnDownload, &download);
        CHECK_MSG(h != 0, "%s: error %d", c.name, BASS_ErrorGetCode());
        if (!h) continue;
        CHECK(BASS_ChannelPlay(h, 0));
        bool stalled = false;
        CHECK_MSG(WaitFor(
                      [&] {
                          const DWORD state = BASS_ChannelIsActive(h);
                          stalled |= state == BASS_ACTIVE_STALLED;
                          return state == BASS_ACTIVE_STOPPED;
                      },
                      30),
                  "%s", c.name);
        CHECK_MSG(!stalled, "%s", c.name);
        // Ended by itself: the handle is gone (auto-free).
        CHECK(WaitFor(
            [&] { return BASS_StreamFree(h) == 0 && BASS_ErrorGetCode() == BASS_ERROR_HANDLE; }));
        CHECK_MSG(download.endCount() == 1 && download.size() == audio.size(), "%s: %d ends, %zu",
                  c.name, download.endCount(), download.size());
        CHECK_MSG(server.connections() == c.connections, "%s: %d connections", c.name,
                  server.connections());
    }
    CHECK(BASS_SetConfig(BASS_CONFIG_ZORVI_RECONNECT, 1));
}

// At a real null sink: the tones go on through each drop, not one 10 ms block silent.
void TestSink() {
    for (const char* fault :
         {"--close-after-seconds", "--reset-after-seconds", "--stall-after-seconds"}) {
        LocalStation station({fault, "2", "--faulty-connections", "1"});
        HSTREAM h = OpenUrl(station.url("/stream/1"));
        CHECK_MSG(h != 0, "%s: error %d", fault, BASS_ErrorGetCode());
        if (!h) continue;
        CHECK(BASS_ChannelPlay(h, 0));
        CHECK(WaitFor([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_PLAYING; }));
        // From before the drop until well after what the first connection could have given.
        SinkRecorder recorder;
        std::this_thread::sleep_for(9s);
        const std::vector<int16_t> sound = recorder.stop();
        CHECK(BASS_ChannelIsActive(h) == BASS_ACTIVE_PLAYING);
        CHECK(BASS_StreamFree(h));
        const size_t block = 441;             // 10 ms
        const size_t first = 44100 * 3 / 10;  // what was queued before the recording began
        size_t silent = 0, blocks = 0;
        double firstSilent = -1;
        for (size_t f = first; f + block <= sound.size() / 2; f += block, ++blocks)
            if (PeakAmplitude(sound, 0, f, block) < 0.05 ||
                PeakAmplitude(sound, 1, f, block) < 0.05) {
                if (silent++ == 0) firstSilent = double(f) / 44100;
            }
        std::printf("%s: %zu of %zu blocks of 10 ms silent (the first at %.2f s)\n", fault, silent,
                    blocks, firstSilent);
        CHECK(blocks > 700);
        CHECK_MSG(silent == 0, "%s: %zu silent blocks", fault, silent);
    }
}

// Debian's icecast2 on loopback, fed in real time by tools/icecast_relay.py: a real server's
// burst, and a server-side close of a listener through its admin interface.
class IcecastRelay {
public:
    IcecastRelay() {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        const std::string script = SourceDir() + "/tools/icecast_relay.py";
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            execlp("python3", "python3", script.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        // Until the relay reports its port, or ends (its end closes the pipe).
        FILE* lines = fdopen(out[0], "r");
        char line[256] = {};
        if (lines && fgets(line, sizeof line, lines))
            std::sscanf(line, "Serving on http://127.0.0.1:%d/", &port_);
        if (lines) fclose(lines);
    }
    ~IcecastRelay() {
        if (stdin_ >= 0) close(stdin_);  // the relay stops when its input closes
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    bool live() const { return port_ > 0; }
    int port() const { return port_; }
    std::string url(const std::string& mount) const {
        return "http://127.0.0.1:" + std::to_string(port_) + mount;
    }
    // Closes every listener of the mount from the server's side; how many it closed.
    int kick(const std::string& mount) const {
        const std::string admin =
            "curl -s -u admin:zorvi 'http://127.0.0.1:" + std::to_string(port_) + "/admin/";
        const std::string list = RunCommand(admin + "listclients?mount=" + mount + "'");
        int closed = 0;
        for (size_t at = list.find("<ID>"); at != std::string::npos;
             at = list.find("<ID>", at + 1)) {
            const std::string id = list.substr(at + 4, list.find('<', at + 4) - at - 4);
            closed += RunCommand(admin + "killclient?mount=" + mount + "&id=" + id + "'")
                          .find("<return>1</return>") != std::string::npos;
        }
        return closed;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int port_ = 0;
};

// A loopback proxy in front of a server that faults the connections open through it as a
// network would: a reset (RST to the listener), or a stall (no data for a while, the
// connection kept open). Connections made later pass untouched.
class FaultProxy {
public:
    enum class Fault { None, Reset, Stall };

    explicit FaultProxy(int target) : target_(target) {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr = Loopback(0);
        bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        listen(listen_, 16);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~FaultProxy() {
        shutdown(listen_, SHUT_RDWR);
        acceptor_.join();
        close(listen_);
        std::lock_guard lock(mutex_);
        for (auto& link : links_) {
            link->apply(Fault::Reset);
            link->thread.join();
        }
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Connections made through the proxy so far.
    int connections() {
        std::lock_guard lock(mutex_);
        return int(links_.size());
    }
    // Faults every connection open now; how many there were.
    int fault(Fault fault) {
        std::lock_guard lock(mutex_);
        int faulted = 0;
        for (auto& link : links_) faulted += link->apply(fault);
        return faulted;
    }

    static constexpr auto kStall = 3s;

private:
    static sockaddr_in Loopback(int port) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        return addr;
    }

    struct Link {
        int client = -1, server = -1;
        int wake[2] = {-1, -1};
        std::atomic<Fault> pending{Fault::None};
        std::atomic<bool> open{true};
        std::thread thread;

        bool apply(Fault fault) {
            if (!open) return false;
            pending = fault;
            const char byte = 1;
            return write(wake[1], &byte, 1) == 1;
        }

        // Copies both ways until either side ends or a fault ends the connection.
        void pump() {
            std::optional<std::chrono::steady_clock::time_point> stalledUntil;
            char buffer[16384];
            for (;;) {
                const bool stalled =
                    stalledUntil && std::chrono::steady_clock::now() < *stalledUntil;
                pollfd fds[3] = {{wake[0], POLLIN, 0},
                                 {client, POLLIN, 0},
                                 {server, short(stalled ? 0 : POLLIN), 0}};
                const int timeout = stalled
                                        ? int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  *stalledUntil - std::chrono::steady_clock::now())
                                                  .count()) +
                                              1
                                        : -1;
                if (poll(fds, 3, timeout) < 0 && errno != EINTR) break;
                if (fds[0].revents) {
                    char ignored[16];
                    (void)!read(wake[0], ignored, sizeof ignored);
                    const Fault fault = pending.exchange(Fault::None);
                    if (fault == Fault::Reset) {
                        const linger abort{1, 0};  // close sends RST
                        setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                        break;
                    }
                    if (fault == Fault::Stall)
                        stalledUntil = std::chrono::steady_clock::now() + kStall;
                }
                if (fds[1].revents) {
                    const ssize_t n = recv(client, buffer, sizeof buffer, 0);
                    if (n <= 0 || send(server, buffer, size_t(n), MSG_NOSIGNAL) != n) break;
                }
                if (fds[2].revents) {
                    const ssize_t n = recv(server, buffer, sizeof buffer, 0);
                    if (n <= 0 || send(client, buffer, size_t(n), MSG_NOSIGNAL) != n) break;
                }
            }
            open = false;
            close(client);
            close(server);
        }
        ~Link() {
            close(wake[0]);
            close(wake[1]);
        }
    };

    void acceptLoop() {
        for (;;) {
            const int client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            auto link = std::make_unique<Link>();
            link->client = client;
            link->server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in target = Loopback(target_);
            if (connect(link->server, reinterpret_cast<const sockaddr*>(&target), sizeof target) !=
                    0 ||
                pipe2(link->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
                close(link->server);
                close(client);
                continue;
            }
            Link* raw = link.get();
            std::lock_guard lock(mutex_);
            link->thread = std::thread([raw] { raw->pump(); });
            links_.push_back(std::move(link));
        }
    }

    const int target_;
    int listen_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Link>> links_;
};

// Ogg pages downloaded that repeat one already downloaded, or skip some, by serial and sequence
// number. A listener's first pages skip once (from the stream's header pages to the burst).
int OggFaults(const std::vector<uint8_t>& bytes) {
    std::map<uint32_t, std::vector<uint32_t>> sequences;
    for (size_t at = 0; at + 27 <= bytes.size();) {
        const auto page = zorvi::audio::ParseOggPage(bytes.data() + at, bytes.size() - at);
        if (!page) {
            ++at;
            continue;
        }
        sequences[page->serial].push_back(page->sequence);
        at += page->size;
    }
    int faults = 0;
    for (const auto& [serial, seqs] : sequences) {
        for (size_t i = 1; i < seqs.size(); ++i) {
            const bool repeated = seqs[i] <= seqs[i - 1];
            const bool skipped = seqs[i] > seqs[i - 1] + 1 && seqs[i - 1] > 2;
            if (repeated || skipped)
                std::printf("ogg serial %08x: page %u after %u\n", serial, seqs[i], seqs[i - 1]);
            faults += repeated || skipped;
        }
    }
    return faults;
}

// A real Icecast2 loses the listener mid-play, closed from the server's side, reset, or
// stalled for 3 s on the way: the new connection's burst repeats seconds already received, and
// none of it is downloaded twice or skipped: the MP3 and AAC bytes run on as the source sent
// them, the Ogg pages follow on by sequence number.
void TestIcecast() {
    IcecastRelay relay;
    CHECK_MSG(relay.live(), "icecast2 did not start (scripts/install-deps.sh installs it)");
    if (!relay.live()) return;
    FaultProxy proxy(relay.port());
    struct Mount {
        const char* mount;
        const char* fixture;
        uint64_t rate;  // bytes a second
    } mounts[] = {{"/zorvi.mp3", "stereo-440l-660r.mp3", 16000},
                  {"/zorvi.aac", "sweep-48k.aac", 11643},
                  {"/zorvi.ogg", "sweep-44k.ogg", 12447}};
    const char* faults[] = {"close", "reset", "stall"};
    for (const Mount& c : mounts) {
        const std::vector<uint8_t> loop = ReadFile(SourceDir() + "/tools/fixtures/" + c.fixture);
        for (const std::string fault : faults) {
            Download download;
            g_syncs = 0;
            HSTREAM h = OpenUrl(proxy.url(c.mount), BASS_UNICODE | BASS_STREAM_AUTOFREE, OnDownload,
                                &download);
            CHECK_MSG(h != 0, "%s %s: error %d", c.mount, fault.c_str(), BASS_ErrorGetCode());
            if (!h) continue;
            CHECK(BASS_ChannelSetSync(h, BASS_SYNC_META, 0, OnTitle, nullptr) != 0);
            CHECK(BASS_ChannelPlay(h, 0));
            // Two seconds past the burst, the listener's connection is lost.
            const size_t before = download.size();
            CHECK(WaitFor([&] { return download.size() >= before + 2 * c.rate; }));
            // Counted before the fault: the engine connects again at once, and a loaded
            // machine may run it before this thread looks again.
            const int connections = proxy.connections();
            const size_t cut = download.size();
            const int lost = fault == "close"   ? relay.kick(c.mount)
                             : fault == "reset" ? proxy.fault(FaultProxy::Fault::Reset)
                                                : proxy.fault(FaultProxy::Fault::Stall);
            CHECK_MSG(lost == 1, "%s %s: %d connections", c.mount, fault.c_str(), lost);
            bool stalled = false, stopped = false;
            // What the socket had received before the fault still plays first (seconds of it
            // after a close); then three seconds from the new connection. A stall may end
            // before the engine calls the connection stalled: then the old one simply goes on.
            const bool replaced = fault != "stall";
            size_t atNew = 0;
            CHECK_MSG(WaitFor(
                          [&] {
                              const DWORD state = BASS_ChannelIsActive(h);
                              stalled |= state == BASS_ACTIVE_STALLED;
                              stopped |= state == BASS_ACTIVE_STOPPED;
                              if (!atNew && proxy.connections() > connections)
                                  atNew = download.size();
                              if (!replaced && download.size() >= cut + 8 * c.rate) return true;
                              return (atNew && download.size() >= atNew + 3 * c.rate) || stopped;
                          },
                          40),
                      "%s %s: %zu bytes, the cut at %zu, new connection at %zu", c.mount,
                      fault.c_str(), download.size(), cut, atNew);
            CHECK_MSG(!stalled && !stopped, "%s %s: stalled %d stopped %d", c.mount, fault.c_str(),
                      stalled, stopped);
            // The audio after a close or a reset came through one connection made again.
            const int made = proxy.connections() - connections;
            CHECK_MSG(replaced ? made == 1 : made <= 1, "%s %s: %d new connections", c.mount,
                      fault.c_str(), made);
            // The Ogg mount's titles are its comments; the others carry one title.
            if (std::string(c.mount) != "/zorvi.ogg")
                CHECK_MSG(g_syncs == 1, "%s %s: %d title syncs", c.mount, fault.c_str(),
                          g_syncs.load());
            CHECK(BASS_StreamFree(h));
            std::vector<uint8_t> bytes;
            {
                std::lock_guard lock(download.mutex);
                bytes = download.bytes;
            }
            if (std::string(c.mount) == "/zorvi.ogg") {
                const int pages = OggFaults(bytes);
                std::printf(
                    "icecast %s %s: %d new connection(s), %zu bytes, %d pages repeated or "
                    "skipped\n",
                    c.mount, fault.c_str(), made, bytes.size(), pages);
                CHECK_MSG(pages == 0, "%s %s: %d", c.mount, fault.c_str(), pages);
                continue;
            }
            const std::vector<Run> runs = Runs(loop, bytes);
            std::printf("icecast %s %s: %d new connection(s), %zu bytes in %zu piece(s):", c.mount,
                        fault.c_str(), made, bytes.size(), runs.size());
            for (const Run& run : runs) std::printf(" %zu at %lld", run.length, (long long)run.at);
            std::printf(" (cut after %zu)\n", cut);
            CHECK_MSG(runs.size() == 1 && runs[0].at >= 0, "%s %s: %zu pieces", c.mount,
                      fault.c_str(), runs.size());
        }
    }
}

// Real links (tools/netlab.py): this process joins the player's namespace, with the lab's hosts
// file, and the station runs in the station's, at the far end of a veth pair. Made before the
// engine starts a thread: a mount namespace is unshared for the whole process.
class Lab {
public:
    Lab() {
        lab_ = Spawn({"python3", SourceDir() + "/tools/netlab.py"}, &in_, &out_);
        const std::string ready = ReadLine(out_);
        char player[64] = {}, station[64] = {}, host[128] = {}, addr[64] = {}, hosts[256] = {},
             resolv[256] = {};
        if (std::sscanf(ready.c_str(), "ready %63s %63s %127s %63s %255s %255s", player, station,
                        host, addr, hosts, resolv) != 6) {
            std::printf("netlab: %s\n", ready.c_str());
            return;
        }
        stationNs_ = station;
        host_ = host;
        addr_ = addr;
        const int ns = open(("/run/netns/" + std::string(player)).c_str(), O_RDONLY | O_CLOEXEC);
        live_ = ns >= 0 && unshare(CLONE_NEWNS) == 0 &&
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                mount(hosts, "/etc/hosts", nullptr, MS_BIND, nullptr) == 0 &&
                mount(resolv, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0 &&
                setns(ns, CLONE_NEWNET) == 0;
        if (ns >= 0) close(ns);
        if (!live_) std::printf("joining the lab's namespaces: %s\n", std::strerror(errno));
    }
    ~Lab() {
        stopStation();
        if (in_ >= 0) close(in_);  // the lab removes everything when its input closes
        if (out_ >= 0) close(out_);
        if (lab_ > 0) waitpid(lab_, nullptr, 0);
    }
    bool live() const { return live_; }
    // A command to the lab (netlab.py's list); true when it answered "ok".
    bool command(const std::string& line) {
        const std::string text = line + "\n";
        if (write(in_, text.data(), text.size()) != ssize_t(text.size())) return false;
        const std::string answer = ReadLine(out_);
        if (answer != "ok") std::printf("netlab %s: %s\n", line.c_str(), answer.c_str());
        return answer == "ok";
    }
    // tools/station.py on port 10140 of the station's side, with `args`.
    bool startStation(std::vector<std::string> args) {
        std::vector<std::string> argv = {"ip",
                                         "netns",
                                         "exec",
                                         stationNs_,
                                         "python3",
                                         SourceDir() + "/tools/station.py",
                                         "--bind",
                                         addr_,
                                         "--port",
                                         "10140",
                                         "--exit-on-stdin-eof"};
        argv.insert(argv.end(), args.begin(), args.end());
        station_ = Spawn(argv, &stationIn_, &stationOut_);
        return ReadLine(stationOut_).rfind("Serving on", 0) == 0;
    }
    // Killed, as a crashing relay goes: its listeners' connections end with it.
    void stopStation() {
        if (station_ <= 0) return;
        kill(station_, SIGKILL);
        waitpid(station_, nullptr, 0);
        close(stationIn_);
        close(stationOut_);
        station_ = -1;
    }
    std::string url(const std::string& path) const { return "http://" + host_ + ":10140" + path; }

private:
    static pid_t Spawn(const std::vector<std::string>& argv, int* in, int* out) {
        int a[2], b[2];
        if (pipe2(a, O_CLOEXEC) != 0 || pipe2(b, O_CLOEXEC) != 0) return -1;
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(a[0], 0);
            dup2(b[1], 1);
            std::vector<char*> args;
            for (const std::string& s : argv) args.push_back(const_cast<char*>(s.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        close(a[0]);
        close(b[1]);
        *in = a[1];
        *out = b[0];
        return pid;
    }
    // One line, with a deadline: a helper that hangs must not hang the test.
    static std::string ReadLine(int fd) {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            char c;
            if (read(fd, &c, 1) != 1) break;
            if (c == '\n') break;
            line += c;
        }
        return line;
    }

    pid_t lab_ = -1, station_ = -1;
    int in_ = -1, out_ = -1, stationIn_ = -1, stationOut_ = -1;
    bool live_ = false;
    std::string stationNs_, host_, addr_;
};

Lab* g_lab = nullptr;

// The largest step between two samples of a channel, and the lowest 1 ms peak between sound.
struct JoinShape {
    double step = 0, dip = 1;
    size_t silent = 0;  // 10 ms blocks
};
JoinShape ShapeOf(const std::vector<int16_t>& sound, size_t first) {
    JoinShape shape;
    const size_t frames = sound.size() / 2;
    for (size_t f = first + 1; f < frames; ++f)
        for (int c = 0; c < 2; ++c)
            shape.step =
                std::max(shape.step, std::abs(sound[2 * f + c] - sound[2 * f - 2 + c]) / 32768.0);
    std::vector<double> peaks;
    for (size_t f = first; f + 44 <= frames; f += 44)
        peaks.push_back(std::max(PeakAmplitude(sound, 0, f, 44), PeakAmplitude(sound, 1, f, 44)));
    for (size_t i = 30; i + 30 < peaks.size(); ++i) {
        const double before =
            *std::max_element(peaks.begin() + long(i) - 30, peaks.begin() + long(i));
        const double after =
            *std::max_element(peaks.begin() + long(i) + 1, peaks.begin() + long(i) + 31);
        if (before > 0.3 && after > 0.3) shape.dip = std::min(shape.dip, peaks[i]);
    }
    for (size_t f = first; f + 441 <= frames; f += 441)
        if (std::max(PeakAmplitude(sound, 0, f, 441), PeakAmplitude(sound, 1, f, 441)) < 0.01)
            ++shape.silent;
    return shape;
}

// On real links: the faults a listener's network has, each met by the engine behind its buffer
// (the sound at this test's null sink never silent), a slow link shown as one stall, and a
// relay restarted with audio that shares no byte with the old joined without a click.
void TestLinks() {
    Lab& lab = *g_lab;
    const std::string sweep = SourceDir() + "/tools/fixtures/sweep-600-44k.mp3";
    const std::string other = SourceDir() + "/tools/fixtures/sweep-600-44k-b.mp3";
    struct Case {
        const char* name;
        std::vector<std::string> on, off;  // lab commands
        std::chrono::milliseconds lasting;
        bool restart;  // the station restarts with the other recording as the fault begins
        int stalls;    // episodes of BASS_ACTIVE_STALLED
        std::vector<std::string> restartedAt = {};  // where its listeners' audio begins
    } cases[] = {
        {"link down 3 s", {"link down"}, {"link up"}, 3000ms, false, 0},
        {"drop 3 s", {"drop on"}, {"drop off"}, 3000ms, false, 0},
        {"name fails 2 s, relay restarts", {"resolve off"}, {"resolve on"}, 2000ms, true, 0},
        {"relay restarts", {}, {}, 0ms, true, 0},
        // Just past a frame's header, before a free-format header inside its data: a decoder
        // that takes the first sync word it meets decodes noise at 22 and 24 kHz there.
        {"relay restarts inside a frame that hides a sync word",
         {},
         {},
         0ms,
         true,
         0,
         {"--listener-start", "47240"}},
        {"slow link 25 s", {"rate 96"}, {"rate off"}, 25000ms, false, 1},
    };
    for (const Case& c : cases) {
        CHECK_MSG(lab.startStation({"--audio", "1=" + sweep, "--title-interval", "0",
                                    "--playlist-stream", lab.url("/stream/1")}),
                  "%s: the station did not start", c.name);
        Download download;
        HSTREAM h = OpenUrl(lab.url("/stream/1"), BASS_UNICODE | BASS_STREAM_AUTOFREE, OnDownload,
                            &download);
        CHECK_MSG(h != 0, "%s: error %d", c.name, BASS_ErrorGetCode());
        if (!h) {
            lab.stopStation();
            continue;
        }
        CHECK(BASS_ChannelPlay(h, 0));
        CHECK(WaitFor([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_PLAYING; }));
        std::this_thread::sleep_for(3s);
        SinkRecorder recorder;
        std::this_thread::sleep_for(1s);
        for (const std::string& command : c.on) CHECK_MSG(lab.command(command), "%s", c.name);
        if (c.restart) {
            lab.stopStation();
            std::vector<std::string> args = {"--audio", "1=" + other,        "--title-interval",
                                             "0",       "--playlist-stream", lab.url("/stream/1")};
            args.insert(args.end(), c.restartedAt.begin(), c.restartedAt.end());
            CHECK(lab.startStation(args));
        }
        // Watched through the fault and well past what the buffer held at its start.
        int stalls = 0;
        bool stalled = false, stopped = false;
        const auto watch = [&](std::chrono::milliseconds span) {
            const auto until = std::chrono::steady_clock::now() + span;
            while (std::chrono::steady_clock::now() < until) {
                const DWORD state = BASS_ChannelIsActive(h);
                if (state == BASS_ACTIVE_STALLED && !stalled) ++stalls;
                stalled = state == BASS_ACTIVE_STALLED;
                stopped |= state == BASS_ACTIVE_STOPPED;
                std::this_thread::sleep_for(20ms);
            }
        };
        watch(c.lasting);
        for (const std::string& command : c.off) CHECK_MSG(lab.command(command), "%s", c.name);
        watch(c.stalls ? 20s : 8s);
        const std::vector<int16_t> sound = recorder.stop();
        CHECK_MSG(!stopped, "%s: the stream stopped", c.name);
        CHECK_MSG(stalls == c.stalls, "%s: %d stalls", c.name, stalls);
        CHECK(download.endCount() == 0);
        CHECK(BASS_StreamFree(h));
        lab.stopStation();
        const JoinShape shape = ShapeOf(sound, 44100 * 3 / 10);
        std::printf(
            "%s: %zu silent blocks of 10 ms, largest step %.3f, lowest 1 ms peak %.3f, "
            "%d stall(s)\n",
            c.name, shape.silent, shape.step, shape.dip, stalls);
        // A sweep of 900 Hz at half of full scale steps 0.064 at most. A stall is silence, and
        // its edges are the sound running out and coming back.
        if (c.stalls == 0) {
            CHECK_MSG(shape.step < 0.15, "%s: a click (%.3f)", c.name, shape.step);
            CHECK_MSG(shape.silent == 0, "%s: %zu silent", c.name, shape.silent);
        }
        // Where the new audio shares no byte with the old, the fade shows at the join.
        if (c.restart) CHECK_MSG(shape.dip < 0.05, "%s: no fade (%.3f)", c.name, shape.dip);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string group = argc > 1 ? argv[1] : "";
    if (group != "drops" && group != "ends" && group != "sink" && group != "icecast" &&
        group != "links") {
        std::fprintf(stderr, "usage: engine_resume drops|ends|sink|icecast|links\n");
        return 2;
    }
    // Before the engine or the recorder starts a thread.
    std::unique_ptr<Lab> lab;
    if (group == "links") {
        CHECK_MSG(geteuid() == 0, "the links need root (network namespaces); CI runs as root");
        lab = std::make_unique<Lab>();
        CHECK_MSG(lab->live(),
                  "the lab did not come up (scripts/install-deps.sh installs "
                  "nftables and iproute2)");
        if (!lab->live()) return Finish("engine resume links");
        g_lab = lab.get();
    }
    // A null sink of this test's own, chosen before the engine connects to the server.
    const bool sink = group == "sink" || group == "links";
    if (sink) CHECK_MSG(HaveSoundServer(), "run under scripts/with-test-services.sh");
    CHECK(BASS_Init(sink ? -1 : 0, 44100, 0, nullptr, nullptr));
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 75);
    // Off unless asked for: the player turns it on.
    CHECK(BASS_GetConfig(BASS_CONFIG_ZORVI_RECONNECT) == 0);
    CHECK(BASS_SetConfig(BASS_CONFIG_ZORVI_RECONNECT, 1));
    if (group == "drops") TestDrops();
    if (group == "ends") TestEnds();
    if (group == "sink") TestSink();
    if (group == "icecast") TestIcecast();
    if (group == "links") TestLinks();
    CHECK(BASS_Free());
    return Finish(("engine resume " + group).c_str());
}
