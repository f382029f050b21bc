#pragma once

#include <QByteArray>
#include <QString>

// Plain rules behind the bitrate label's listener count and the stream id cycle.
namespace zorvi::ui {

// The next stream id: 1 -> 2 -> 3 -> 1; anything else goes to 1.
int NextStreamId(int sid);

// The label's new text: removes the count when the text holds ")", else
// appends " (" + count + ")"; the result is trimmed.
QString ToggleListenerCount(const QString& labelText, const QString& count);

struct ListenerCountResult {
    bool ok = false;
    QString count;  // the root's first CURRENTLISTENERS child, empty when absent
    QString error;  // why the document was refused
};

// Parses the statistics document; external entities are never loaded.
ListenerCountResult ParseListenerCount(const QByteArray& document);

}  // namespace zorvi::ui
