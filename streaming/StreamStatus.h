#pragma once

#include <QString>
#include <cstdint>
#include <string_view>

namespace zorvi::streaming {

// One report of the connection worker, as the window shows it.
struct StreamStatus {
    enum class Kind : std::uint8_t {
        Connecting,    // a connection begins
        Error,         // the stream could not be opened; `number` is the engine's code
        Buffering,     // `number` percent of the buffer is in
        StationName,   // `text` is the name the stream announced
        Bitrate,       // `text` is the bitrate line, "Przepływność:" + value + " kbps"
        Title,         // `text` is the song title
        ServerStatus,  // `text` is the server's status line, shown until a bitrate comes
    };

    Kind kind = Kind::Connecting;
    QString text;
    int number = 0;

    bool operator==(const StreamStatus&) const = default;
};

// Removes leading and trailing characters with codes up to 32.
QString TrimControls(const QString& text);

// A text report: the server's bytes decoded (see TextDecoding.h), trimmed.
StreamStatus TextStatus(StreamStatus::Kind kind, std::string_view bytes);

// "Przepływność:" + the header's value + " kbps", the value decoded as any
// server text, so the Polish letters survive whatever the server sent.
StreamStatus BitrateStatus(std::string_view value);

}  // namespace zorvi::streaming
