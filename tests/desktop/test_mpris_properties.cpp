// What the media-player interface reports for each state of the window, the
// property changes it signals, the slider position a written volume gives,
// and the notification-area icon's tool tip.
#include <QDBusObjectPath>
#include <QTest>

#include "ui/MprisProperties.h"

using zorvi::ui::PlaybackPhase;
using zorvi::ui::PlayerView;

// Checks the pure functions behind the media-player interface, with no bus connection: View()
// builds a window state, PlayerPropertiesFor() turns it into a property map, and
// ChangedProperties() compares two such maps. Title splitting, volume conversion and the tool tip
// are tested on their own. Each test reads its rows from the _data method of the same name, and
// these declarations let the phase and the whole view be used as column types there.
Q_DECLARE_METATYPE(PlaybackPhase)
Q_DECLARE_METATYPE(PlayerView)

namespace {

// The fixed values return in the expectations: sid 2 ends the track path as stream/2, and 35
// percent is reported as 0.35. Changing one here means changing the rows that rely on it.
PlayerView View(PlaybackPhase phase, const QString& title = {}, const QString& station = {}) {
    PlayerView view;
    view.phase = phase;
    view.sid = 2;
    view.songTitle = title;
    view.stationName = station;
    view.volumePercent = 35;
    view.stationTitle = QStringLiteral("Radio Testowe");
    view.artUrl = QStringLiteral("file:///usr/share/icons/hicolor/256x256/apps/x.png");
    return view;
}

// The track id is stored as a D-Bus object path, not as a string, so it has to be unpacked by
// type. A missing id gives an empty path.
QString TrackId(const QVariantMap& metadata) {
    return metadata.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path();
}

}  // namespace

class MprisPropertiesTest : public QObject {
    Q_OBJECT

private slots:
    void splitSongTitle_data() {
        QTest::addColumn<QString>("song");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("title");
        QTest::newRow("artist and title") << "Artysta - Tytuł"
                                          << "Artysta"
                                          << "Tytuł";
        // Splitting stops at the first " - ", so a title may contain the separator itself: "A - B
        // - C" gives artist "A" and title "B - C".
        QTest::newRow("first separator only") << "A - B - C"
                                              << "A"
                                              << "B - C";
        QTest::newRow("no separator") << "Serwis informacyjny"
                                      << ""
                                      << "Serwis informacyjny";
        // A hyphen separates only with a space on both sides, which keeps double names whole.
        QTest::newRow("hyphen without spaces") << "Jean-Michel Jarre"
                                               << ""
                                               << "Jean-Michel Jarre";
        // A separator at the very start is still removed, leaving an empty artist instead of a
        // title that begins with a hyphen.
        QTest::newRow("empty artist") << " - Tytuł"
                                      << ""
                                      << "Tytuł";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
    }

    void splitSongTitle() {
        QFETCH(QString, song);
        const zorvi::ui::SongTitleParts parts = zorvi::ui::SplitSongTitle(song);
        QTEST(parts.artist, "artist");
        QTEST(parts.title, "title");
    }

    // The state of the window as the bus sees it.
    void properties_data() {
        QTest::addColumn<PlaybackPhase>("phase");
        QTest::addColumn<QString>("song");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("trackId");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("artist");
        QTest::addColumn<QString>("album");
        // The final 2 is the sid that View() sets.
        const QString stream = QStringLiteral("/pl/zorvi/RadioZorvi/stream/2");
        const QString none = QString::fromLatin1(zorvi::ui::kNoTrackPath);
        // The station's own name while nothing plays, not the last song.
        QTest::newRow("stopped") << PlaybackPhase::Stopped << "A - B"
                                 << "Stopped" << none << "Radio Testowe" << QStringList() << "";
        // Connecting already counts as Playing and has the stream's track id. The title is empty
        // until a song is known, while the album holds the station name.
        QTest::newRow("connecting") << PlaybackPhase::Connecting << ""
                                    << "Playing" << stream << "" << QStringList() << "Stacja";
        QTest::newRow("playing") << PlaybackPhase::Playing << "A - B"
                                 << "Playing" << stream << "B" << QStringList{"A"} << "Stacja";
        QTest::newRow("playing, no artist")
            << PlaybackPhase::Playing << "Dziennik"
            << "Playing" << stream << "Dziennik" << QStringList() << "Stacja";
        // Waiting gives the same values as playing, so a short loss of the stream does not show on
        // the bus.
        QTest::newRow("waiting to reconnect")
            << PlaybackPhase::Waiting << "A - B"
            << "Playing" << stream << "B" << QStringList{"A"} << "Stacja";
    }

    void properties() {
        QFETCH(PlaybackPhase, phase);
        QFETCH(QString, song);
        const QVariantMap properties =
            zorvi::ui::PlayerPropertiesFor(View(phase, song, QStringLiteral("Stacja")));
        // A QVariantMap keeps its keys sorted, so the expected names must be in alphabetical
        // order. Comparing the whole list also catches an extra property.
        QCOMPARE(properties.keys(), (QStringList{"Metadata", "PlaybackStatus", "Volume"}));
        QTEST(properties.value("PlaybackStatus").toString(), "status");
        QCOMPARE(properties.value("Volume").toDouble(), 0.35);
        const QVariantMap metadata = properties.value("Metadata").toMap();
        QTEST(TrackId(metadata), "trackId");
        QTEST(metadata.value("xesam:title").toString(), "title");
        QTEST(metadata.value("xesam:artist").toStringList(), "artist");
        QTEST(metadata.value("xesam:album").toString(), "album");
        // Checked for every row, so the picture must be there when stopped too.
        QCOMPARE(metadata.value("mpris:artUrl").toString(),
                 QStringLiteral("file:///usr/share/icons/hicolor/256x256/apps/x.png"));
    }

    // Without a picture file there is no art, playing or not.
    void noArt_data() {
        QTest::addColumn<PlaybackPhase>("phase");
        QTest::newRow("stopped") << PlaybackPhase::Stopped;
        QTest::newRow("playing") << PlaybackPhase::Playing;
    }

    void noArt() {
        QFETCH(PlaybackPhase, phase);
        PlayerView view = View(phase, QStringLiteral("A - B"));
        view.artUrl.clear();
        const QVariantMap metadata = zorvi::ui::MetadataFor(view);
        // The key must be absent, not present with an empty address.
        QVERIFY(!metadata.contains("mpris:artUrl"));
        // Losing the picture must not cost the title: "Radio Testowe" when stopped, "B" when
        // playing.
        QVERIFY(!metadata.value("xesam:title").toString().isEmpty());
    }

    // One entry per property that changed, none for what stayed.
    void changedProperties_data() {
        QTest::addColumn<PlayerView>("before");
        QTest::addColumn<PlayerView>("after");
        QTest::addColumn<QStringList>("changed");
        const PlayerView stopped = View(PlaybackPhase::Stopped);
        const PlayerView connecting = View(PlaybackPhase::Connecting);
        const PlayerView playing = View(PlaybackPhase::Playing, "A - B");
        // Each copy differs from playing in a single field, so a row shows which property that
        // field affects.
        PlayerView louder = playing;
        louder.volumePercent = 40;
        PlayerView otherSong = playing;
        otherSong.songTitle = "C - D";
        PlayerView otherStream = playing;
        otherStream.sid = 3;
        QTest::newRow("nothing") << playing << playing << QStringList();
        // Metadata changes along with the status because the track id goes from the no-track path
        // to the stream's, and the title from the station's own name to empty.
        QTest::newRow("play") << stopped << connecting << QStringList{"Metadata", "PlaybackStatus"};
        // Both phases report Playing and neither view has a song, so the two maps are equal and
        // nothing is to be signalled.
        QTest::newRow("connected, same metadata")
            << connecting << View(PlaybackPhase::Playing) << QStringList();
        QTest::newRow("title") << playing << otherSong << QStringList{"Metadata"};
        // The song is the same, but the sid is part of the track path, so stream/2 becoming
        // stream/3 changes Metadata.
        QTest::newRow("stream id") << playing << otherStream << QStringList{"Metadata"};
        QTest::newRow("volume") << playing << louder << QStringList{"Volume"};
        QTest::newRow("stop") << playing << stopped << QStringList{"Metadata", "PlaybackStatus"};
    }

    void changedProperties() {
        QFETCH(PlayerView, before);
        QFETCH(PlayerView, after);
        const QVariantMap changed = zorvi::ui::ChangedProperties(
            zorvi::ui::PlayerPropertiesFor(before), zorvi::ui::PlayerPropertiesFor(after));
        QTEST(changed.keys(), "changed");
        // The values must be the new ones, taken from the second map; checking the names alone
        // would not notice old values being sent.
        for (auto it = changed.cbegin(); it != changed.cend(); ++it)
            QCOMPARE(it.value(), zorvi::ui::PlayerPropertiesFor(after).value(it.key()));
    }

    void sliderPositionForVolume_data() {
        QTest::addColumn<double>("volume");
        QTest::addColumn<int>("position");
        QTest::newRow("0.3") << 0.3 << 30;
        QTest::newRow("rounds down") << 0.304 << 30;
        // Halves round up: 0.305 is 30.5 percent and gives 31, while 0.304 is 30.4 percent and
        // gives 30.
        QTest::newRow("rounds up") << 0.305 << 31;
        QTest::newRow("zero") << 0.0 << 0;
        QTest::newRow("full") << 1.0 << 100;
        // Values outside 0 to 1 are held at the nearest end of the slider, infinity included.
        QTest::newRow("below zero") << -0.5 << 0;
        QTest::newRow("above full") << 1.7 << 100;
        // NaN has no nearest end, so it gives -1, which lies outside the slider's 0 to 100 and can
        // be told apart from a real position.
        QTest::newRow("not a number") << qQNaN() << -1;
        QTest::newRow("infinite") << qInf() << 100;
    }

    void sliderPositionForVolume() {
        QFETCH(double, volume);
        QTEST(zorvi::ui::SliderPositionForVolume(volume), "position");
    }

    void trayToolTip_data() {
        QTest::addColumn<PlaybackPhase>("phase");
        QTest::addColumn<QString>("song");
        QTest::addColumn<QString>("tip");
        // The view still holds a song here, yet the tip leaves it out once playback has stopped.
        QTest::newRow("stopped") << PlaybackPhase::Stopped << "A - B"
                                 << "Radio Zorvi 96,8 FM";
        QTest::newRow("connecting") << PlaybackPhase::Connecting << ""
                                    << "Radio Zorvi 96,8 FM";
        // The song follows on a second line as received, not split into artist and title.
        QTest::newRow("playing") << PlaybackPhase::Playing << "A - B"
                                 << "Radio Zorvi 96,8 FM\nA - B";
    }

    void trayToolTip() {
        QFETCH(PlaybackPhase, phase);
        QFETCH(QString, song);
        QTEST(zorvi::ui::TrayToolTip(QStringLiteral("Radio Zorvi 96,8 FM"), View(phase, song)),
              "tip");
    }
};

QTEST_GUILESS_MAIN(MprisPropertiesTest)
#include "test_mpris_properties.moc"
