#pragma once

#include <QString>
#include <optional>

#include "platform/MessageBridge.h"

// What the window does with one WM_STREAM_INFO message, as plain data.
namespace zorvi::streaming {

struct StatusLabelChange {
    std::optional<QString> name;      // LabelNazwaRadia
    std::optional<QString> bitrate;   // LabelPrzeplywnosc
    std::optional<QString> title;     // LabelTytulUtworu
    std::optional<QString> errorBox;  // the modal box's text, shown after the labels change

    bool empty() const { return !name && !bitrate && !title && !errorBox; }
};

// Removes leading and trailing characters with codes up to 32.
QString TrimControls(const QString& text);

// The change for a message of `kind`; text kinds read `payload` as a pointer
// to a zero-terminated byte text. Unknown kinds change nothing.
StatusLabelChange StatusLabelChangeFor(platform::WPARAM kind, platform::LPARAM payload);

}  // namespace zorvi::streaming
