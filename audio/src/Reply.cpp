/*
 * Builds a reply from a server's raw header lines and decides whether its body is played, read
 * first, waited past or refused. ReplyCollector gathers lines until a blank one completes a reply;
 * RouteReply then weighs the status code, the metadata interval and the content type. The getters
 * parse the stored lines anew at each call and cache nothing. Only the collector keeps state
 * between lines, and its byte total runs on from one reply to the next.
 */
#include "Reply.h"

#include <cctype>
#include <charconv>

#include "bass.h"

namespace zorvi::audio {

namespace {
std::string Lower(std::string_view s) {
    std::string out(s);
    // tolower is undefined for negative values other than EOF, which a plain char from 0x80 up can
    // be, hence the cast.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::optional<long> ParseLong(std::string_view s) {
    s = Trim(s);
    long value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The number must fill the whole text: "128k" gives nullopt, not 128, as do empty text and a
    // value too large for long.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}
}  // namespace

bool Reply::isIcy() const { return statusLine.rfind("ICY", 0) == 0; }

int Reply::statusCode() const {
    size_t space = statusLine.find(' ');
    if (space == std::string::npos) return 0;
    std::string_view rest = std::string_view(statusLine).substr(space + 1);
    // Exactly three digits: from_chars alone would also take a sign ("ICY -200").
    if (rest.size() < 3) return 0;
    int code = 0;
    for (char c : rest.substr(0, 3)) {
        if (c < '0' || c > '9') return 0;
        code = code * 10 + (c - '0');
    }
    return code;
}

std::optional<std::string> Reply::header(std::string_view name) const {
    std::string wanted = Lower(name);
    for (const std::string& line : headers) {
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        if (Lower(Trim(std::string_view(line).substr(0, colon))) == wanted)
            return std::string(Trim(std::string_view(line).substr(colon + 1)));
    }
    return std::nullopt;
}

std::string Reply::series() const {
    std::string out = statusLine;
    // Added as a char: the string literal "\0" would append nothing.
    out += '\0';
    for (const std::string& line : headers) {
        out += line;
        out += '\0';
    }
    out += '\0';
    return out;
}

std::string Reply::contentType() const {
    std::string type = Lower(header("content-type").value_or(""));
    size_t semi = type.find(';');
    if (semi != std::string::npos) type.resize(semi);
    // Cutting at the semicolon can leave a blank behind: "audio/mpeg ; x=1" is "audio/mpeg " until
    // trimmed.
    return std::string(Trim(type));
}

BodyKind Reply::bodyKind() const {
    const std::string type = contentType();
    if (type.empty() || type == "application/octet-stream") return BodyKind::Unknown;
    // Tested before the "audio/" prefix below, which would otherwise claim several of these
    // playlist types as audio.
    if (type == "audio/x-scpls" || type == "audio/scpls" || type == "application/pls+xml" ||
        type == "audio/mpegurl" || type == "audio/x-mpegurl" || type == "application/x-mpegurl" ||
        type == "application/vnd.apple.mpegurl")
        return BodyKind::Playlist;
    if (type.rfind("audio/", 0) == 0 || type == "application/ogg" || type.rfind("video/", 0) == 0)
        return BodyKind::Audio;
    return BodyKind::Text;
}

int Reply::bitrateKbps() const {
    auto value = header("icy-br");
    if (!value) return 0;
    // Some servers send "128,128"; the first figure is the one that counts.
    std::string_view text = *value;
    // Without a comma, find returns npos and substr keeps the whole text.
    text = text.substr(0, text.find(','));
    auto number = ParseLong(text);
    if (!number || *number <= 0 || *number > 10000) return 0;
    return static_cast<int>(*number);
}

std::optional<long> Reply::metaInt() const {
    auto value = header("icy-metaint");
    // This 0 is a present value, so RouteReply accepts a stream without the header; only nullopt
    // makes it refuse.
    if (!value) return 0;
    auto number = ParseLong(*value);
    if (!number || *number < 0 || *number > kMaxMetaInt) return std::nullopt;
    return *number;
}

RouteDecision RouteReply(const Reply& reply, bool allowPlaylist) {
    const int code = reply.statusCode();
    if (code >= 100 && code < 200) return {ReplyRoute::Wait};
    if (code >= 300 && code < 400 && reply.header("location")) return {ReplyRoute::Wait};
    // Also takes the 0 of an unreadable status line and a 3xx without a location header.
    if (code < 200 || code >= 300) return {ReplyRoute::Refuse, BASS_ERROR_FILEOPEN};
    const RouteDecision audio = reply.metaInt()
                                    ? RouteDecision{ReplyRoute::Audio}
                                    : RouteDecision{ReplyRoute::Refuse, BASS_ERROR_FILEFORM};
    switch (reply.bodyKind()) {
        case BodyKind::Audio:
            return audio;
        case BodyKind::Playlist:
        case BodyKind::Text:
            if (!allowPlaylist) return {ReplyRoute::Refuse, BASS_ERROR_FILEFORM};
            return {ReplyRoute::Collect};
        case BodyKind::Unknown:
            // With no telling type, the body is read first where a playlist is allowed, and
            // otherwise taken as audio.
            return allowPlaylist ? RouteDecision{ReplyRoute::Collect} : audio;
    }
    return audio;
}

ReplyCollector::Result ReplyCollector::addLine(std::string_view raw) {
    // Counts line endings too and is not reset per reply, so a chain of redirects shares one
    // kMaxHeaderBytes allowance.
    bytes_ += raw.size();
    if (bytes_ > kMaxHeaderBytes || raw.size() > kMaxHeaderLine) return Result::TooBig;
    while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r')) raw.remove_suffix(1);
    if (!inReply_) {
        if (raw.empty()) return Result::More;  // stray blank line between replies
        // Replaced only when the next status line arrives, so reply() still gives the finished
        // reply after Complete.
        reply_ = Reply{};
        reply_.statusLine = std::string(raw);
        inReply_ = true;
        return Result::More;
    }
    if (raw.empty()) {
        inReply_ = false;
        return Result::Complete;
    }
    // The count starts afresh with each reply, unlike the byte total.
    if (reply_.headers.size() >= kMaxHeaderCount) return Result::TooBig;
    reply_.headers.emplace_back(raw);
    return Result::More;
}

}  // namespace zorvi::audio
