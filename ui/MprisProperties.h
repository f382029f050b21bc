#pragma once

#include <QString>
#include <QVariantMap>

#include "streaming/Reconnect.h"

// What the media-player interface on D-Bus reports for the window's state:
// plain functions, so that the mapping is tested without a bus or a window.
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

struct SongTitleParts {
    QString artist;
    QString title;
};

inline constexpr const char* kNoTrackPath = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// "Artist - Title" split at the first " - "; without one, all of it is the title.
SongTitleParts SplitSongTitle(const QString& songTitle);

// "Playing" or "Stopped".
QString PlaybackStatusFor(PlaybackPhase phase);

// The object path that names the stream with the given id.
QString TrackIdFor(int sid);

// mpris:trackid, xesam:title, xesam:artist, xesam:album and mpris:artUrl. While
// stopped: no track, the station's own name as the title and its picture.
QVariantMap MetadataFor(const PlayerView& view);

// The Player properties that follow the window: PlaybackStatus, Metadata, Volume.
QVariantMap PlayerPropertiesFor(const PlayerView& view);

// The entries of `after` that differ from `before`.
QVariantMap ChangedProperties(const QVariantMap& before, const QVariantMap& after);

// The slider position for a Volume written over the bus: 0..100, whole percent.
// Not a number gives -1 (ignored).
int SliderPositionForVolume(double volume);

// The notification-area icon's tool tip: the application title and, while
// playing, the song title on a second line.
QString TrayToolTip(const QString& applicationTitle, const PlayerView& view);

}  // namespace zorvi::ui
