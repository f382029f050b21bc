/*
 * Turns the header texts of a stream into the reports the window shows, in one pass that leaves
 * decoding to the report builders.
 */
#include "streaming/HeaderWalk.h"

#include <cstring>
#include <string_view>

namespace zorvi::streaming {

std::vector<StreamStatus> WalkHeaders(const char* series) {
    std::vector<StreamStatus> statuses;
    if (!series) return statuses;
    constexpr std::string_view kName = "icy-name:";
    constexpr std::string_view kBitrate = "icy-br:";
    // Each text ends in its own zero, so its length plus one leads to the next.
    for (const char* header = series; *header; header += std::strlen(header) + 1) {
        const std::string_view text(header);
        if (text.starts_with(kName)) {
            statuses.push_back(
                TextStatus(StreamStatus::Kind::StationName, text.substr(kName.size())));
        } else if (text.starts_with(kBitrate)) {
            statuses.push_back(BitrateStatus(text.substr(kBitrate.size())));
        }
    }
    return statuses;
}

}  // namespace zorvi::streaming
