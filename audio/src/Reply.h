// One server reply's status line and headers as received, and what they say about the body.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvi::audio {

// Bounds on what a server may send before its body.
inline constexpr size_t kMaxHeaderLine = 8192;
inline constexpr size_t kMaxHeaderBytes = 64 * 1024;
inline constexpr size_t kMaxHeaderCount = 100;
// Largest icy-metaint honoured; larger values are refused as a broken stream.
inline constexpr long kMaxMetaInt = 1 << 20;

enum class BodyKind { Audio, Playlist, Text, Unknown };

struct Reply {
    std::string statusLine;            // without CR LF
    std::vector<std::string> headers;  // each as received, without CR LF

    bool isIcy() const;      // status line begins with "ICY"
    int statusCode() const;  // 0 when the status line cannot be read
    // Value of the first header with this name (any case), leading blanks removed.
    std::optional<std::string> header(std::string_view name) const;
    // The zero-terminated texts, status line first, ended by an empty one.
    std::string series() const;
    // Content type in lower case without parameters; empty when absent.
    std::string contentType() const;
    BodyKind bodyKind() const;
    // icy-br in kbit/s, 0 when absent or not a sane number.
    int bitrateKbps() const;
    // icy-metaint: 0 when absent; nullopt when present but unusable (not a number, negative, or
    // above kMaxMetaInt).
    std::optional<long> metaInt() const;
};

// What a complete reply asks for.
enum class ReplyRoute {
    Wait,     // an interim reply, or a redirect that libcurl follows: the next reply decides
    Refuse,   // fail with `error`
    Audio,    // the body is the stream
    Collect,  // the body may be a playlist: read it first
};
struct RouteDecision {
    ReplyRoute route;
    int error = 0;  // for Refuse
    bool operator==(const RouteDecision&) const = default;
};
// allowPlaylist: playlists are resolved here (not for a playlist's own entries).
RouteDecision RouteReply(const Reply& reply, bool allowPlaylist);

// Collects header lines as libcurl delivers them, across redirects (each new status line starts a
// new reply). Enforces the bounds above.
class ReplyCollector {
public:
    enum class Result { More, Complete, TooBig };
    // One raw line from the header callback, CR LF included.
    Result addLine(std::string_view raw);
    const Reply& reply() const { return reply_; }

private:
    Reply reply_;
    size_t bytes_ = 0;
    bool inReply_ = false;
};

}  // namespace zorvi::audio
