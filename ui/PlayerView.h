#pragma once

#include <QObject>
#include <QString>

#include "streaming/Reconnect.h"

class MainWindow;
namespace zorvi::streaming {
class PlaybackSession;
struct StreamStatus;
}  // namespace zorvi::streaming

// What the window's playback looks like from outside it: the notification-area icon's tool tip
// and, on Linux, the media-player interface on D-Bus follow it.
namespace zorvi::ui {

// Where the player stands, in the session's terms. Connecting and waiting for a reconnect
// count as playing to a desktop: the user asked for sound and has not stopped it.
using streaming::PlaybackPhase;

struct PlayerView {
    PlaybackPhase phase = PlaybackPhase::Stopped;
    int sid = 1;             // stream id of the stream that plays
    QString songTitle;       // as the title label shows it
    QString stationName;     // the name the stream announced, if any
    int volumePercent = 50;  // the slider's position
    QString stationTitle;    // the station's own name: the title while nothing plays
    QString artUrl;          // file:// URL of the station's picture, empty when none found
};

// The notification-area icon's tool tip: the application title and, while
// playing, the song title on a second line.
QString TrayToolTip(const QString& applicationTitle, const PlayerView& view);

// Keeps a PlayerView of the window's session: its reports, its phase, its volume and the Stop
// picture. Made by the window after its own handlers, so that it sees each change after them.
class PlayerViewFollower : public QObject {
    Q_OBJECT

public:
    explicit PlayerViewFollower(MainWindow* form);

    const PlayerView& view() const { return view_; }
    // Stopped from outside the window's pictures (the media-player interface's Stop).
    void markStopped();

signals:
    // The view may have changed.
    void changed();

private:
    void followStatus(const zorvi::streaming::StreamStatus& status);
    void followPhase(PlaybackPhase phase);

    zorvi::streaming::PlaybackSession* session_;
    PlayerView view_;
};

}  // namespace zorvi::ui
