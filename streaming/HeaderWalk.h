#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zorvi::streaming {

// One status message for the window: its kind and its text in UTF-8.
struct HeaderMessage {
    unsigned kind;
    std::string text;
};

// Walks a header series (zero-terminated texts ended by an empty one):
// "icy-name:" gives the station name (kind 3) and "icy-br:" the bitrate text
// "Przepływność:" + value + " kbps" (kind 4), both compared case-sensitively,
// each match in header order. A null series gives nothing.
std::vector<HeaderMessage> WalkHeaders(const char* series);

// "Przepływność:" + value + " kbps" in UTF-8; the value is decoded as any
// server text, so the Polish letters survive whatever the server sent.
std::string BitrateText(std::string_view value);

}  // namespace zorvi::streaming
