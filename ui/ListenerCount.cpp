/*
 * Holds the text rules behind the bitrate label. A caller parses the statistics reply first and,
 * when it is accepted, hands the count to the toggle, which adds or strips it. No function keeps
 * state between calls.
 */
#include "ui/ListenerCount.h"

#include <QXmlStreamReader>

namespace zorvi::ui {

int NextStreamId(int sid) {
    if (sid == 1) return 2;
    if (sid == 2) return 3;
    return 1;
}

// The presence of ")" decides the direction. With count "42", "128 kbps" becomes "128 kbps (42)";
// called again, "(" sits at index 9, so the first 8 characters remain.
QString ToggleListenerCount(const QString& labelText, const QString& count) {
    if (labelText.contains(QLatin1Char(')'))) {
        // Everything before the first "(" less the space before it; without
        // a "(" nothing is left.
        const qsizetype keep = labelText.indexOf(QLatin1Char('(')) - 1;
        return keep > 0 ? labelText.left(keep).trimmed() : QString();
    }
    return (labelText + QStringLiteral(" (") + count + QStringLiteral(")")).trimmed();
}

ListenerCountResult ParseListenerCount(const QByteArray& document) {
    ListenerCountResult result;
    QXmlStreamReader reader(document);
    int depth = 0;
    bool sawRoot = false;
    bool found = false;
    // Reads on after the count is found, so a malformed tail still refuses the whole document.
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 1) {
                sawRoot = true;
            } else if (depth == 2 && !found && reader.name() == QLatin1String("CURRENTLISTENERS")) {
                found = true;
                result.count = reader.readElementText(QXmlStreamReader::IncludeChildElements);
                --depth;  // readElementText consumed the end element
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    if (reader.hasError()) {
        result.error = QStringLiteral("%1 (wiersz %2, kolumna %3)")
                           .arg(reader.errorString())
                           .arg(reader.lineNumber())
                           .arg(reader.columnNumber());
        result.count.clear();
        return result;
    }
    if (!sawRoot) {
        result.error = QStringLiteral("Dokument nie zawiera elementu głównego.");
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace zorvi::ui
