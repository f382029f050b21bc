#include "streaming/HeaderWalk.h"

#include <cstring>
#include <string_view>

#include "streaming/PlaybackState.h"
#include "streaming/TextDecoding.h"

namespace zorvi::streaming {

std::string BitrateText(std::string_view value) {
    const QString text =
        QStringLiteral(u"Przepływność:") + DecodeServerText(value) + QStringLiteral(" kbps");
    return text.toUtf8().toStdString();
}

std::vector<HeaderMessage> WalkHeaders(const char* series) {
    std::vector<HeaderMessage> messages;
    if (!series) return messages;
    constexpr std::string_view kName = "icy-name:";
    constexpr std::string_view kBitrate = "icy-br:";
    for (const char* header = series; *header; header += std::strlen(header) + 1) {
        const std::string_view text(header);
        if (text.starts_with(kName)) {
            messages.push_back({InfoStationName, std::string(text.substr(kName.size()))});
        } else if (text.starts_with(kBitrate)) {
            messages.push_back({InfoBitrate, BitrateText(text.substr(kBitrate.size()))});
        }
    }
    return messages;
}

}  // namespace zorvi::streaming
