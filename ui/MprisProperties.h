#pragma once

#include <QString>
#include <QVariantMap>

#include "ui/PlayerView.h"

// What the media-player interface on D-Bus reports for the window's state:
// plain functions, so that the mapping is tested without a bus or a window.
namespace zorvi::ui {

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

}  // namespace zorvi::ui
