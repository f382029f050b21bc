/*
 * Runs the helper processes and the sound measurements behind the playback tests. A station child
 * prints its port, and requests over loopback then steer it; a null sink of the test's own takes
 * the sound, and a parec child records a source into a temporary file. SinkRecorder::stop() turns
 * that file into interleaved stereo samples, which the tone, peak and first-sound functions
 * measure. UsePrivateSink works through PULSE_SINK in the environment, so it has to run before
 * SinkMonitor is asked for a name. Processes that fail to start throw, while a missing sound
 * server is printed and returned as false.
 */
#include "TestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>
#include <thread>

namespace zorvi::test {

namespace {

using Clock = std::chrono::steady_clock;

// Waits for `pid` to exit within `timeout`; true if it did (and was reaped).
bool WaitForExit(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        // ECHILD means there is no such child left to wait for, so it counts as gone; other errors
        // lead to another round.
        if (r == pid || (r < 0 && errno == ECHILD)) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void Terminate(pid_t pid) {
    // kill() takes 0 or a negative pid as a whole group of processes, so the -1 that marks "no
    // child" must stop here.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (!WaitForExit(pid, std::chrono::seconds(5))) {
        kill(pid, SIGKILL);
        WaitForExit(pid, std::chrono::seconds(5));
    }
}

// The child dies with the thread that started it, even when the test crashes before its
// destructors run.
void DieWithParent() { prctl(PR_SET_PDEATHSIG, SIGKILL); }

// Leaves the child only its standard streams, so that it holds none of the test's pipes open.
void CloseOtherFiles() { close_range(3, ~0U, 0); }

// Works on the bytes of the UTF-8 text: a space becomes %20, and "é" (C3 A9) becomes %C3%A9.
std::string PercentEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::pair<size_t, size_t> FrameRange(const std::vector<int16_t>& interleaved, size_t firstFrame,
                                     size_t frameCount) {
    const size_t frames = interleaved.size() / 2;
    // Clamping the start first keeps the subtraction below from wrapping. With 50 frames, a
    // request for 20 from frame 40 gives {40, 10}, and one from frame 60 gives {50, 0}.
    const size_t first = std::min(firstFrame, frames);
    const size_t count = std::min(frameCount, frames - first);
    return {first, count};
}

}  // namespace

// Binds to port 0, so that the system picks a free port, and closes the socket without ever
// listening. Connections to that number are then refused until some other program takes it.
int ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("ClosedPort: socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(fd);
        throw std::runtime_error("ClosedPort: no port on loopback");
    }
    close(fd);
    return ntohs(addr.sin_port);
}

bool HaveSoundServer() {
    // Checked before any pactl call, which without this variable would go to the user's default
    // sound server.
    if (!std::getenv("PULSE_SERVER")) {
        std::printf("PULSE_SERVER is not set: run under scripts/with-test-services.sh\n");
        return false;
    }
    return UsePrivateSink();
}

namespace {
std::string gPrivateSinkModule;  // pactl's index of the loaded sink, unloaded at exit

void UnloadPrivateSink() {
    if (gPrivateSinkModule.empty()) return;
    RunCommand("pactl unload-module " + gPrivateSinkModule + " 2>/dev/null");
    gPrivateSinkModule.clear();
}
}  // namespace

// Loads the sink once per process; later calls return at once. The pid in its name keeps tests
// that run side by side apart.
bool UsePrivateSink() {
    if (!gPrivateSinkModule.empty()) return true;
    const std::string name = "zorvi_test_" + std::to_string(getpid());
    std::string index = RunCommand("pactl load-module module-null-sink sink_name=" + name +
                                   " rate=44100 channels=2 2>/dev/null");
    while (!index.empty() && std::isspace(static_cast<unsigned char>(index.back())))
        index.pop_back();
    // Only a plain number is kept, because it goes into a shell command at exit. The empty case
    // needs its own check, as all_of is true for an empty string.
    if (index.empty() ||
        !std::all_of(index.begin(), index.end(), [](unsigned char c) { return std::isdigit(c); })) {
        std::printf("the sound server refused a null sink of this test's own\n");
        return false;
    }
    gPrivateSinkModule = index;
    // Exit handlers run in reverse order, so this one still finds the index string alive.
    std::atexit(UnloadPrivateSink);
    setenv("PULSE_SINK", name.c_str(), 1);
    return true;
}

// Names the source that delivers what the sink plays; with PULSE_SINK unset or empty that is
// "test.monitor".
std::string SinkMonitor() {
    const char* sink = std::getenv("PULSE_SINK");
    return std::string(sink && *sink ? sink : "test") + ".monitor";
}

// Returns standard output alone. A failed start gives an empty string and the exit status is
// dropped, so callers judge by the text.
std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

LocalStation::LocalStation(std::vector<std::string> extraArgs) {
    // The station's stdin is a pipe held by this object: the station ends when it closes, which
    // happens also when the test process dies in any way, from any thread.
    int fds[2], in[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("LocalStation: pipe failed");
    if (pipe2(in, O_CLOEXEC) != 0) {
        close(fds[0]);
        close(fds[1]);
        throw std::runtime_error("LocalStation: pipe failed");
    }
    const std::string script = SourceDir() + "/tools/station.py";
    std::vector<std::string> args = {ZORVI_PYTHON, script, "--port", "0", "--exit-on-stdin-eof"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of `args`, which must not change before execv.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_ = fork();
    if (pid_ < 0) {
        for (int fd : {fds[0], fds[1], in[0], in[1]}) close(fd);
        throw std::runtime_error("LocalStation: fork failed");
    }
    if (pid_ == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(fds[1], STDOUT_FILENO);
        // Has to follow the dup2 calls, since it closes the pipe ends they copy.
        CloseOtherFiles();
        execv(ZORVI_PYTHON, argv.data());
        // _exit skips the exit handlers copied from the test; plain exit would unload the sink
        // that the test still uses.
        _exit(127);
    }
    // With the parent's copy of the write end closed, the read below meets the end of file if the
    // station exits.
    close(fds[1]);
    close(in[0]);
    stdin_ = in[1];

    std::string line;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // The line may arrive in pieces, and one deadline covers them all.
    while (line.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[256];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;  // the station exited before it was ready
        line.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);

    const std::string prefix = "Serving on http://127.0.0.1:";
    const auto at = line.find(prefix);
    if (at != std::string::npos) port_ = std::atoi(line.c_str() + at + prefix.size());
    if (port_ <= 0) {
        // The destructor does not run when a constructor throws, so the pipe and the child are
        // given up here.
        close(stdin_);
        Terminate(pid_);
        pid_ = -1;
        throw std::runtime_error("LocalStation: the station did not start; it printed: " + line);
    }
}

LocalStation::~LocalStation() {
    // The end of its stdin already tells the station to quit; Terminate makes sure of it and reaps
    // it.
    close(stdin_);
    Terminate(pid_);
}

int LocalStation::port() const { return port_; }

std::string LocalStation::hostPort() const { return "127.0.0.1:" + std::to_string(port_); }

std::string LocalStation::url(const std::string& path) const {
    return "http://" + hostPort() + path;
}

// Fetches a page and returns its body alone. HTTP/1.0 with a closed connection lets the end of the
// stream mark the end of the answer.
std::string LocalStation::get(const std::string& path) const {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) throw std::runtime_error("get: socket failed");
    // The limit holds for each single socket call, not for the whole exchange.
    timeval tv{10, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(s);
        throw std::runtime_error("get: cannot connect to " + hostPort());
    }
    const std::string request =
        "GET " + path + " HTTP/1.0\r\nHost: " + hostPort() + "\r\nConnection: close\r\n\r\n";
    // MSG_NOSIGNAL turns a broken connection into an error here instead of a SIGPIPE that would
    // end the test.
    if (send(s, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
        close(s);
        throw std::runtime_error("get: send failed");
    }
    // Answers of the station's pages are small; the bound keeps a mistaken stream GET finite.
    constexpr size_t kMaxAnswer = 16 * 1024 * 1024;
    std::string answer;
    char buf[16384];
    for (;;) {
        const ssize_t n = recv(s, buf, sizeof buf, 0);
        if (n == 0) break;
        if (n < 0) {
            close(s);
            throw std::runtime_error("get: no complete answer for " + path);
        }
        answer.append(buf, static_cast<size_t>(n));
        if (answer.size() > kMaxAnswer) {
            close(s);
            throw std::runtime_error("get: answer too large for " + path);
        }
    }
    close(s);
    const auto headersEnd = answer.find("\r\n\r\n");
    if (headersEnd == std::string::npos) throw std::runtime_error("get: no headers for " + path);
    const auto space = answer.find(' ');
    // In "HTTP/1.0 200 OK" the first space is at 8, so the number is read from 9. With no space in
    // the headers the status is 0 and is refused below.
    const int status = space < headersEnd ? std::atoi(answer.c_str() + space + 1) : 0;
    if (status < 200 || status > 299) {
        throw std::runtime_error("get: status " + std::to_string(status) + " for " + path);
    }
    return answer.substr(headersEnd + 4);
}

void LocalStation::setTitle(int sid, const std::string& utf8Title) const {
    get("/control/title?sid=" + std::to_string(sid) + "&text=" + PercentEncode(utf8Title));
}

SinkRecorder::SinkRecorder(std::string source) {
    char dir[] = "/tmp/zorvi-rec.XXXXXX";
    if (!mkdtemp(dir)) throw std::runtime_error("SinkRecorder: mkdtemp failed");
    path_ = std::string(dir) + "/sink.raw";
    const int out = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) throw std::runtime_error("SinkRecorder: cannot create " + path_);
    const std::string device = "--device=" + source;
    pid_ = fork();
    if (pid_ < 0) {
        close(out);
        throw std::runtime_error("SinkRecorder: fork failed");
    }
    if (pid_ == 0) {
        // The thread that creates the recorder must therefore live until stop(), or the recording
        // ends early.
        DieWithParent();
        dup2(out, STDOUT_FILENO);
        CloseOtherFiles();
        // stop() and the measuring functions rely on this layout: two 16-bit channels, four bytes
        // a frame.
        execlp("parec", "parec", device.c_str(), "--raw", "--format=s16le", "--channels=2",
               "--rate=44100", "--latency-msec=20", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out);
    // Recording has begun once the first samples arrive; the null sink's monitor always delivers.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
        struct stat st {};
        if (stat(path_.c_str(), &st) == 0 && st.st_size > 0) return;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_ || Clock::now() >= deadline) {
            if (Clock::now() < deadline) pid_ = -1;
            Terminate(pid_);
            pid_ = -1;
            throw std::runtime_error("SinkRecorder: parec did not start recording " + source);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

SinkRecorder::~SinkRecorder() {
    // Does nothing after stop(), which leaves pid_ at -1.
    Terminate(pid_);
    if (!path_.empty()) {
        // The file goes first, as rmdir removes only an empty directory.
        unlink(path_.c_str());
        rmdir(path_.substr(0, path_.rfind('/')).c_str());
    }
}

std::vector<int16_t> SinkRecorder::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGINT);  // parec writes out what it holds on SIGINT
        if (!WaitForExit(pid_, std::chrono::seconds(5))) Terminate(pid_);
        pid_ = -1;
    }
    std::ifstream in(path_, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Drops an incomplete last frame: 10 bytes give two frames, so four samples and 8 bytes
    // copied.
    std::vector<int16_t> samples(bytes.size() / 4 * 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(int16_t));
    return samples;
}

// Measures one frequency with the Goertzel recurrence, and gives about 0.5 for a sine that peaks
// at half of full scale.
double ToneAmplitude(const std::vector<int16_t>& interleaved, int channel, double frequency,
                     int rate, size_t firstFrame, size_t frameCount) {
    const auto [first, count] = FrameRange(interleaved, firstFrame, frameCount);
    // One frame alone would make the window divide by zero.
    if (count < 2 || channel < 0 || channel > 1 || rate <= 0) return 0.0;
    // A Hann window keeps a strong neighbouring tone from leaking into the measured one.
    const double w = 2.0 * std::numbers::pi * frequency / rate;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0, windowSum = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double hann =
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / (count - 1));
        const double x = interleaved[(first + i) * 2 + channel] / 32768.0 * hann;
        windowSum += hann;
        const double s0 = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double re = s1 - s2 * std::cos(w);
    const double im = s2 * std::sin(w);
    // A real sine puts half its amplitude at the positive frequency, hence the 2; dividing by the
    // window's sum undoes its weighting.
    return 2.0 * std::sqrt(re * re + im * im) / windowSum;
}

double PeakAmplitude(const std::vector<int16_t>& interleaved, int channel, size_t firstFrame,
                     size_t frameCount) {
    const auto [first, count] = FrameRange(interleaved, firstFrame, frameCount);
    if (channel < 0 || channel > 1) return 0.0;
    int peak = 0;
    for (size_t i = 0; i < count; ++i) {
        // Widened to int first, so that -32768 has a positive counterpart and yields 1.0. An empty
        // range yields 0.
        peak = std::max(peak, std::abs(static_cast<int>(interleaved[(first + i) * 2 + channel])));
    }
    return peak / 32768.0;
}

// Either channel counts, and it must exceed the limit: a threshold of 0.01 is 327.68, so 328 is
// audible and 327 is not.
size_t FirstAudibleFrame(const std::vector<int16_t>& interleaved, double threshold) {
    const double limit = threshold * 32768.0;
    for (size_t i = 0; i + 1 < interleaved.size(); i += 2) {
        if (std::abs(static_cast<double>(interleaved[i])) > limit ||
            std::abs(static_cast<double>(interleaved[i + 1])) > limit) {
            return i / 2;
        }
    }
    // Silence throughout; passed on as a first frame, this is clamped to the end and measures as
    // 0.
    return SIZE_MAX;
}

}  // namespace zorvi::test
