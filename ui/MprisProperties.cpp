/*
 * Translates between a PlayerView and the values an MPRIS client reads or writes.
 * PlayerPropertiesFor builds the property map from a view through PlaybackStatusFor and
 * MetadataFor, and ChangedProperties compares two such maps to find what is new.
 * SliderPositionForVolume goes the other way, from a written volume to a slider position. Results
 * depend on the arguments and fixed constants alone.
 */
#include "ui/MprisProperties.h"

#include <QDBusObjectPath>
#include <QStringList>
#include <cmath>

#include "streaming/StationProfile.h"

namespace zorvi::ui {

// "A - B - C" gives artist "A" and title "B - C". The spaces belong to the separator, so "A-B"
// stays whole as the title.
SongTitleParts SplitSongTitle(const QString& songTitle) {
    static const QString separator = QStringLiteral(" - ");
    const qsizetype at = songTitle.indexOf(separator);
    if (at < 0) return {QString(), songTitle.trimmed()};
    return {songTitle.left(at).trimmed(), songTitle.mid(at + separator.size()).trimmed()};
}

QString PlaybackStatusFor(PlaybackPhase phase) {
    return phase == PlaybackPhase::Stopped ? QStringLiteral("Stopped") : QStringLiteral("Playing");
}

// Under the application's id: pl.zorvi.RadioZorvi gives /pl/zorvi/RadioZorvi/stream/<sid>.
QString TrackIdFor(int sid) {
    // D-Bus path elements may not contain dots, so each dot becomes a slash.
    return QStringLiteral("/%1/stream/%2")
        .arg(QString::fromLatin1(station::kApplicationId)
                 .replace(QLatin1Char('.'), QLatin1Char('/')))
        .arg(sid);
}

QVariantMap MetadataFor(const PlayerView& view) {
    QVariantMap metadata;
    if (!view.artUrl.isEmpty()) metadata.insert(QStringLiteral("mpris:artUrl"), view.artUrl);
    if (view.phase == PlaybackPhase::Stopped) {
        // A media card that finds no title reads "Unknown"; the station is what it would play.
        metadata.insert(QStringLiteral("mpris:trackid"),
                        QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(kNoTrackPath))));
        if (!view.stationTitle.isEmpty())
            metadata.insert(QStringLiteral("xesam:title"), view.stationTitle);
        return metadata;
    }
    metadata.insert(QStringLiteral("mpris:trackid"),
                    QVariant::fromValue(QDBusObjectPath(TrackIdFor(view.sid))));
    // While connecting the song title is empty, so both parts are empty and neither key is
    // inserted.
    const SongTitleParts parts = SplitSongTitle(view.songTitle);
    if (!parts.title.isEmpty()) metadata.insert(QStringLiteral("xesam:title"), parts.title);
    if (!parts.artist.isEmpty())
        metadata.insert(QStringLiteral("xesam:artist"), QStringList{parts.artist});
    if (!view.stationName.isEmpty())
        metadata.insert(QStringLiteral("xesam:album"), view.stationName);
    return metadata;
}

QVariantMap PlayerPropertiesFor(const PlayerView& view) {
    return {
        {QStringLiteral("PlaybackStatus"), PlaybackStatusFor(view.phase)},
        {QStringLiteral("Metadata"), MetadataFor(view)},
        {QStringLiteral("Volume"), view.volumePercent / 100.0},
    };
}

// Metadata is one entry, so a new song title returns that whole map. Keys found only in `before`
// are not reported.
QVariantMap ChangedProperties(const QVariantMap& before, const QVariantMap& after) {
    QVariantMap changed;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const auto old = before.constFind(it.key());
        if (old == before.cend() || old.value() != it.value()) changed.insert(it.key(), it.value());
    }
    return changed;
}

int SliderPositionForVolume(double volume) {
    // Comparisons with NaN are false, so it would slip past both limits into the rounding. An
    // ordinary 0.456 becomes 46.
    if (std::isnan(volume)) return -1;
    if (volume <= 0.0) return 0;
    if (volume >= 1.0) return 100;
    return static_cast<int>(std::lround(volume * 100.0));
}

}  // namespace zorvi::ui
