// Helpers shared by the engine tests that talk to the local station.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Check.h"
#include "TestSupport.h"
#include "bass.h"

namespace zorvi::test {

inline std::u16string Utf16(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

// The flags the player uses: UTF-16 URL, headers to the callback, blocks, free on stop.
inline constexpr DWORD kPlayerFlags =
    BASS_UNICODE | BASS_STREAM_STATUS | BASS_STREAM_BLOCK | BASS_STREAM_AUTOFREE;

inline HSTREAM OpenUrl(const std::string& url, DWORD flags = kPlayerFlags,
                       DOWNLOADPROC* proc = nullptr, void* user = nullptr) {
    if (flags & BASS_UNICODE) {
        std::u16string wide = Utf16(url);
        return BASS_StreamCreateURL(wide.c_str(), 0, flags, proc, user);
    }
    return BASS_StreamCreateURL(url.c_str(), 0, flags, proc, user);
}

// The texts of a zero-terminated series ended by an empty one.
inline std::vector<std::string> Series(const char* p) {
    std::vector<std::string> out;
    if (!p) return out;
    while (*p) {
        out.emplace_back(p);
        p += out.back().size() + 1;
    }
    return out;
}

inline std::string Meta(HSTREAM h) {
    const char* m = BASS_ChannelGetTags(h, BASS_TAG_META);
    return m ? m : "";
}

// Median of a few level readings taken while playing.
inline DWORD SteadyLevel(HSTREAM h, int samples = 15) {
    std::vector<DWORD> lows, highs;
    for (int i = 0; i < samples; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        DWORD level = BASS_ChannelGetLevel(h);
        if (level == 0xFFFFFFFFu) continue;
        lows.push_back(level & 0xFFFF);
        highs.push_back(level >> 16);
    }
    if (lows.empty()) return 0xFFFFFFFFu;
    std::sort(lows.begin(), lows.end());
    std::sort(highs.begin(), highs.end());
    return lows[lows.size() / 2] | (highs[highs.size() / 2] << 16);
}

// A loopback TCP server of the test's own, for faults the station cannot produce. Each
// connection is served by `serve(fd)` on a thread; the destructor stops everything.
class RawServer {
public:
    explicit RawServer(
        std::function<void(int fd, const std::string& request, const std::atomic<bool>& stop)>
            serve,
        bool accept = true)
        : serve_(std::move(serve)) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        listen(fd_, 16);
        if (accept) thread_ = std::thread([this] { run(); });
    }
    ~RawServer() {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        for (auto& t : clients_) t.join();
        close(fd_);
    }
    std::string url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    void run() {
        while (!stop_) {
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) break;
            clients_.emplace_back([this, c] {
                char request[4096];
                ssize_t n = recv(c, request, sizeof request, 0);
                serve_(c, std::string(request, n > 0 ? static_cast<size_t>(n) : 0), stop_);
                close(c);
            });
        }
    }
    std::function<void(int, const std::string&, const std::atomic<bool>&)> serve_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<std::thread> clients_;
};

inline bool SendAll(int fd, const std::string& data) {
    size_t at = 0;
    while (at < data.size()) {
        ssize_t n = send(fd, data.data() + at, data.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace zorvi::test
