/*
 * Turns UTF-16 text into UTF-8 and tests URLs by scheme prefix and byte values, with no state
 * between calls. A failed conversion gives nullopt, not a partial string. Control characters pass
 * the conversion; HasControlBytes finds them.
 */
#include "Url.h"

#include <cstdint>

namespace zorvi::audio {

namespace {
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Only `text` is folded to lower case, so `prefix` must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}
}  // namespace

std::optional<std::string> Utf16ToUtf8(const char16_t* text) {
    if (!text) return std::nullopt;
    std::string out;
    for (size_t i = 0;; ++i) {
        // The terminator must sit at index 8191 or lower, so the text has at most 8191 units.
        if (i >= kMaxUrlLength) return std::nullopt;
        uint32_t u = text[i];
        if (u == 0) break;
        if (u >= 0xD800 && u <= 0xDBFF) {
            // A terminator here reads as 0 and fails the range check, so the loop cannot step over
            // it.
            uint32_t low = text[i + 1];
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

bool IsHttpUrl(std::string_view url) {
    return StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://");
}

bool IsHttpsUrl(std::string_view url) { return StartsWithNoCase(url, "https://"); }

bool HasControlBytes(std::string_view url) {
    // As signed char, bytes from 0x80 up would be negative and count as controls.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F) return true;
    return false;
}

}  // namespace zorvi::audio
