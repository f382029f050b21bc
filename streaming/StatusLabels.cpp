/*
 * Maps each worker report to the label texts it changes, where an unset field means no change and
 * an empty string clears the label.
 */
#include "streaming/StatusLabels.h"

namespace zorvi::streaming {

StatusLabelChange ErrorChange(int code) {
    StatusLabelChange change;
    change.name = QStringLiteral("Radio nie gra...");
    // Set for every code, because PlaybackSession::onReport() dereferences it without a check.
    change.errorBox =
        QStringLiteral(u"Nie można odtworzyć strumienia!\r\n(kod błędu: %1)").arg(code);
    return change;
}

StatusLabelChange StatusLabelChangeFor(const StreamStatus& status) {
    using Kind = StreamStatus::Kind;
    StatusLabelChange change;
    switch (status.kind) {
        case Kind::Connecting:
            change.name = QStringLiteral(u"Łączenie...");
            change.title = QString();
            change.bitrate = QString();
            break;
        case Kind::Error:
            change = ErrorChange(status.number);
            break;
        case Kind::Buffering:
            // Only %1 is replaced and the last percent sign stays, so 40 gives "Buforowanie...
            // 40%".
            change.name = TrimControls(QStringLiteral("Buforowanie... %1%").arg(status.number));
            break;
        case Kind::StationName:
            change.name = status.text;
            break;
        case Kind::Bitrate:
        // Both kinds share one label, so the later report replaces the earlier.
        case Kind::ServerStatus:
            change.bitrate = status.text;
            break;
        case Kind::Title:
            change.title = status.text;
            break;
    }
    return change;
}

}  // namespace zorvi::streaming
