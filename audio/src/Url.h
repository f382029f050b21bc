// URL checks done before anything touches the network.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zorvi::audio {

// Longest URL accepted, in bytes or UTF-16 code units.
inline constexpr size_t kMaxUrlLength = 8192;

// Zero-terminated UTF-16 text to UTF-8; nullopt on a lone surrogate or when no terminator is
// found within kMaxUrlLength units.
std::optional<std::string> Utf16ToUtf8(const char16_t* text);

// True when the URL starts with http:// or https:// (any case).
bool IsHttpUrl(std::string_view url);
bool IsHttpsUrl(std::string_view url);

// True for bytes that must never reach a request line (controls, space, DEL).
bool HasControlBytes(std::string_view url);

}  // namespace zorvi::audio
