#include "streaming/StatusLabels.h"

#include <cstdint>
#include <cstring>

#include "streaming/PlaybackState.h"
#include "streaming/TextDecoding.h"

namespace zorvi::streaming {
namespace {

QString PayloadText(platform::LPARAM payload) {
    const auto* bytes = reinterpret_cast<const char*>(payload);
    if (!bytes) return {};
    return TrimControls(DecodeServerText(std::string_view(bytes, std::strlen(bytes))));
}

}  // namespace

QString TrimControls(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32) ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32) --end;
    return text.mid(begin, end - begin);
}

StatusLabelChange StatusLabelChangeFor(platform::WPARAM kind, platform::LPARAM payload) {
    StatusLabelChange change;
    switch (kind) {
        case InfoConnecting:
            change.name = QStringLiteral(u"Łączenie...");
            change.title = QString();
            change.bitrate = QString();
            break;
        case InfoError:
            change.name = QStringLiteral("Radio nie gra...");
            change.errorBox = QStringLiteral(u"Nie można odtworzyć strumienia!\r\n(kod błędu: %1)")
                                  .arg(static_cast<std::int32_t>(payload));
            break;
        case InfoBuffering:
            change.name = TrimControls(
                QStringLiteral("Buforowanie... %1%").arg(static_cast<std::int32_t>(payload)));
            break;
        case InfoStationName:
            change.name = PayloadText(payload);
            break;
        case InfoBitrate:
        case InfoHeader:
            change.bitrate = PayloadText(payload);
            break;
        case InfoTitle:
            change.title = PayloadText(payload);
            break;
        default:
            break;
    }
    return change;
}

}  // namespace zorvi::streaming
