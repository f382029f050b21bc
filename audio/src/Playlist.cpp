/*
 * Recognises playlist text and pulls the stream addresses out of it. Both entry points drop a
 * leading byte order mark first; the parser then cuts the body into trimmed lines, and the first
 * non-blank one decides between the PLS and the M3U reading. Until the results are copied into
 * strings, everything is a view into the caller's body, which must outlive the call. A recognised
 * playlist can still yield no entries.
 */
#include "Playlist.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>

#include "Url.h"

namespace zorvi::audio {

namespace {
std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Splits at every CR or LF, so "a\r\nb" gives "a", "" and "b"; callers must tolerate the empty
// lines.
std::vector<std::string_view> Lines(std::string_view body) {
    std::vector<std::string_view> lines;
    while (!body.empty()) {
        size_t end = body.find_first_of("\r\n");
        lines.push_back(Trim(body.substr(0, end)));
        if (end == std::string_view::npos) break;
        body.remove_prefix(end + 1);
    }
    return lines;
}

bool Usable(std::string_view url) {
    return IsHttpUrl(url) && !HasControlBytes(url) && url.size() <= kMaxUrlLength;
}

std::string_view SkipBom(std::string_view body) {
    if (body.rfind("\xEF\xBB\xBF", 0) == 0) body.remove_prefix(3);
    return body;
}
}  // namespace

bool LooksLikePlaylist(std::string_view body) {
    // The mark goes first: its bytes are not whitespace, so Trim would stop at them.
    body = Trim(SkipBom(body));
    std::string head = Lower(body.substr(0, 16));
    if (head.rfind("[playlist]", 0) == 0 || head.rfind("#extm3u", 0) == 0) return true;
    std::string_view first = Trim(body.substr(0, body.find_first_of("\r\n")));
    return IsHttpUrl(first) && !HasControlBytes(first);
}

std::vector<std::string> ParsePlaylist(std::string_view body) {
    body = SkipBom(body);
    std::vector<std::string> out;
    std::vector<std::string_view> lines = Lines(body);
    bool pls = false;
    for (std::string_view line : lines) {
        if (line.empty()) continue;
        pls = Lower(line.substr(0, 10)) == "[playlist]";
        break;
    }
    if (pls) {
        std::vector<std::pair<long, std::string>> files;
        for (std::string_view line : lines) {
            // Only the first '=' splits, so a query such as "?id=5" stays whole in the URL.
            size_t eq = line.find('=');
            if (eq == std::string_view::npos) continue;
            std::string key = Lower(Trim(line.substr(0, eq)));
            if (key.rfind("file", 0) != 0) continue;
            long index = 0;
            // The number must fill the rest of the key: "file12" gives 12, while "file" and
            // "file2x" are skipped.
            auto [end, ec] = std::from_chars(key.data() + 4, key.data() + key.size(), index);
            if (ec != std::errc() || end != key.data() + key.size()) continue;
            std::string_view url = Trim(line.substr(eq + 1));
            if (Usable(url)) files.emplace_back(index, std::string(url));
        }
        // Stable, so entries sharing a number keep their line order.
        std::stable_sort(files.begin(), files.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& file : files) {
            // Capped after sorting, so the lowest numbers survive.
            if (out.size() >= kMaxPlaylistEntries) break;
            out.push_back(std::move(file.second));
        }
        return out;
    }
    for (std::string_view line : lines) {
        if (line.empty() || line.front() == '#') continue;
        if (out.size() >= kMaxPlaylistEntries) break;
        if (Usable(line)) out.emplace_back(line);
    }
    return out;
}

}  // namespace zorvi::audio
