#pragma once

#include <QString>
#include <optional>

#include "streaming/StreamStatus.h"

// What the window does with one report of the connection worker, as plain data.
namespace zorvi::streaming {

struct StatusLabelChange {
    std::optional<QString> name;      // the station name label
    std::optional<QString> bitrate;   // the bitrate label
    std::optional<QString> title;     // the song title label
    std::optional<QString> errorBox;  // the modal box's text, shown after the labels change

    bool empty() const { return !name && !bitrate && !title && !errorBox; }
};

StatusLabelChange StatusLabelChangeFor(const StreamStatus& status);

// The name label and the box for a stream that could not play, with the engine's code.
StatusLabelChange ErrorChange(int code);

}  // namespace zorvi::streaming
