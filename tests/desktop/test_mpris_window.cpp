// The media-player interface of the window on a private session bus, driven
// from a second connection as a desktop panel would, with the stand-in engine
// whose channel state the test steers: volume writes move the slider and its
// label, mute leaves Volume alone, the stream messages and Stop set the
// playback status and metadata, and each change is signalled once.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFileInfo>
#include <QImage>
#include <QSystemTrayIcon>
#include <QTest>
#include <QUrl>
#include <memory>

#include "DesktopTestSupport.h"
#include "StandInEngine.h"
#include "WindowTest.h"
#include "binding/Bass.h"
#include "streaming/PlaybackSession.h"
#include "ui/MainWindow.h"
#include "ui/Mpris.h"

namespace {

const QString kService = QStringLiteral("org.mpris.MediaPlayer2.radiozorvi");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");

// What a panel sees: PropertiesChanged signals and property reads.
class Panel : public QObject {
    Q_OBJECT

public:
    explicit Panel(const QString& address)
        : bus_(QDBusConnection::connectToBus(address, QStringLiteral("panel"))) {
        bus_.connect(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                     QStringLiteral("PropertiesChanged"), this,
                     SLOT(Changed(QString, QVariantMap, QStringList)));
    }
    ~Panel() override { QDBusConnection::disconnectFromBus(QStringLiteral("panel")); }

    QList<QStringList> changes;  // the changed property names of each signal

    QVariant Get(const QString& name) {
        const QDBusMessage reply = Call(QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"), {kPlayer, name});
        if (reply.arguments().isEmpty()) return {};
        return reply.arguments().constFirst().value<QDBusVariant>().variant();
    }

    bool Set(const QString& name, const QVariant& value) {
        return Call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                    {kPlayer, name, QVariant::fromValue(QDBusVariant(value))})
                   .type() == QDBusMessage::ReplyMessage;
    }

    bool Player(const QString& method) {
        return Call(kPlayer, method, {}).type() == QDBusMessage::ReplyMessage;
    }

    QVariantMap Metadata() {
        QVariantMap map;
        Get(QStringLiteral("Metadata")).value<QDBusArgument>() >> map;
        return map;
    }

    // Lets every signal sent so far arrive: a round trip through the player.
    void Sync() { Get(QStringLiteral("PlaybackStatus")); }

private slots:
    void Changed(const QString& interface, const QVariantMap& changed, const QStringList&) {
        if (interface == kPlayer) changes << changed.keys();
    }

private:
    QDBusMessage Call(const QString& interface, const QString& method,
                      const QVariantList& arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, interface, method);
        call.setArguments(arguments);
        // The player answers on this thread: wait with events running.
        return bus_.call(call, QDBus::BlockWithGui, 10000);
    }

    QDBusConnection bus_;
};

}  // namespace

class MprisWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
        QVERIFY(bus_.Start());
        QVERIFY2(Bass::Load(), Bass::LoadError());
        setChannel_ =
            zorvi::test::StandInControl<zorvi::test::SetChannelControl>("fake_set_channel");
        QVERIFY2(setChannel_, "the stand-in engine was not the one loaded");
    }

    void init() {
        setChannel_(0, 0, 0);
        window_ = std::make_unique<zorvi::test::OpenedWindow>();
        QCOMPARE(window_->open(zorvi::test::OpenedWindow::Shown::No), zorvi::test::kReady);
        service_ = new zorvi::ui::MediaPlayerService(&form());
        QVERIFY(service_->Register());
        panel_ = std::make_unique<Panel>(bus_.Address());
        QCOMPARE(panel_->Get(QStringLiteral("Volume")).toDouble(), 0.5);
    }

    void cleanup() {
        panel_.reset();
        window_.reset();
    }

    void volumeWrites_data() {
        QTest::addColumn<double>("written");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("signals");
        QTest::newRow("0.3") << 0.3 << 30 << 1;
        QTest::newRow("between percents") << 0.304 << 30 << 1;
        QTest::newRow("above full") << 1.7 << 100 << 1;
        QTest::newRow("below zero") << -0.2 << 0 << 1;
        QTest::newRow("unchanged") << 0.5 << 50 << 0;
    }

    void volumeWrites() {
        QFETCH(double, written);
        QFETCH(int, position);
        QVERIFY(panel_->Set(QStringLiteral("Volume"), written));
        QCOMPARE(form().ui.volumeSlider->position(), position);
        QCOMPARE(form().ui.volumeLabel->text(), QString::number(position) + '%');
        QCOMPARE(panel_->Get(QStringLiteral("Volume")).toDouble(), position / 100.0);
        panel_->Sync();
        QTEST(int(panel_->changes.count({QStringLiteral("Volume")})), "signals");
        QCOMPARE(panel_->changes.size(), panel_->changes.count({QStringLiteral("Volume")}));
    }

    // Mute silences the stream but is no volume change.
    void muteLeavesVolume() {
        form().mute();
        panel_->Sync();
        QCOMPARE(panel_->Get(QStringLiteral("Volume")).toDouble(), 0.5);
        QVERIFY(panel_->changes.isEmpty());
        form().volumeUp();  // the slider still moves while muted
        panel_->Sync();
        QCOMPARE(panel_->Get(QStringLiteral("Volume")).toDouble(), 0.55);
        QTRY_COMPARE(panel_->changes, QList<QStringList>{{QStringLiteral("Volume")}});
    }

    // From the connecting report to Stop: Playing, with the stream's facts.
    void statusFollowsTheStream() {
        // Before any Play: the station's name and its picture, a file beside the program as
        // the package installs it (the build tree has the same layout).
        QVariantMap metadata = panel_->Metadata();
        QCOMPARE(metadata.value("xesam:title").toString(), QStringLiteral("Radio Zorvi 96,8 FM"));
        const QString art = metadata.value("mpris:artUrl").toString();
        const QUrl artUrl(art);
        QVERIFY2(artUrl.isLocalFile(), qPrintable(art));
        QCOMPARE(QFileInfo(artUrl.toLocalFile()).canonicalFilePath(),
                 QFileInfo(QCoreApplication::applicationDirPath() +
                           "/../share/icons/hicolor/256x256/apps/pl.zorvi.RadioZorvi.png")
                     .canonicalFilePath());
        QCOMPARE(QImage(artUrl.toLocalFile()).size(), QSize(256, 256));

        Send(Kind::Connecting, nullptr);
        QCOMPARE(panel_->Get(QStringLiteral("PlaybackStatus")).toString(),
                 QStringLiteral("Playing"));
        form().session()->link().stream = zorvi::engine::StreamHandle{7};
        setChannel_(7, zorvi::test::kPlaying, 0);
        Send(Kind::StationName, "Stacja testowa");
        Send(Kind::Title, "Artysta - Utw\xc3\xb3r - remiks");
        metadata = panel_->Metadata();
        QCOMPARE(metadata.value("xesam:title").toString(), QStringLiteral(u"Utwór - remiks"));
        QCOMPARE(metadata.value("mpris:artUrl").toString(), art);
        QCOMPARE(metadata.value("xesam:artist").toStringList(), QStringList{"Artysta"});
        QCOMPARE(metadata.value("xesam:album").toString(), QStringLiteral("Stacja testowa"));
        QCOMPARE(metadata.value("mpris:trackid").value<QDBusObjectPath>().path(),
                 QStringLiteral("/pl/zorvi/RadioZorvi/stream/1"));
        QCOMPARE(form().trayIcon->toolTip(),
                 QStringLiteral(u"Radio Zorvi 96,8 FM\nArtysta - Utwór - remiks"));

        QVERIFY(panel_->Player(QStringLiteral("Stop")));
        QCOMPARE(panel_->Get(QStringLiteral("PlaybackStatus")).toString(),
                 QStringLiteral("Stopped"));
        QVERIFY(form().ui.titleLabel->text().isEmpty());
        // Stopped, the card shows the station and its picture, not the last song.
        metadata = panel_->Metadata();
        QCOMPARE(metadata.value("xesam:title").toString(), QStringLiteral("Radio Zorvi 96,8 FM"));
        QVERIFY(!metadata.contains("xesam:artist"));
        QCOMPARE(metadata.value("mpris:artUrl").toString(), art);
        QCOMPARE(form().trayIcon->toolTip(), QStringLiteral("Radio Zorvi 96,8 FM"));
        const QList<QStringList> expected{
            {"Metadata", "PlaybackStatus"},  // connecting
            {"Metadata"},                    // station name
            {"Metadata"},                    // title
            {"Metadata", "PlaybackStatus"},  // stop
        };
        QTRY_COMPARE(panel_->changes, expected);
    }

    // A live stream cannot pause: Pause stops, PlayPause too while playing.
    void pauseStops_data() {
        QTest::addColumn<QString>("method");
        QTest::newRow("Pause") << "Pause";
        QTest::newRow("PlayPause") << "PlayPause";
    }

    void pauseStops() {
        QFETCH(QString, method);
        Send(Kind::Connecting, nullptr);
        form().session()->link().stream = zorvi::engine::StreamHandle{7};
        setChannel_(7, zorvi::test::kPlaying, 0);
        Send(Kind::Title, "A - B");
        QVERIFY(panel_->Player(method));
        QCOMPARE(panel_->Get(QStringLiteral("PlaybackStatus")).toString(),
                 QStringLiteral("Stopped"));
        QVERIFY(form().ui.titleLabel->text().isEmpty());
    }

    // A stream lost without a Stop is waited for and reconnected, so to a panel it is still
    // playing; Stop ends it. The window is told of the Play (and runs its meter ticks, which
    // watch the stream) as the Play picture tells it once its worker runs.
    void lostStreamPlaysOnUntilStop() {
        form().session()->policy().userPlay(zorvi::streaming::ReconnectClock::now());
        form().session()->publish();
        form().startMeters();
        Send(Kind::Connecting, nullptr);
        form().session()->link().stream = zorvi::engine::StreamHandle{7};
        setChannel_(7, zorvi::test::kPlaying, 0);
        Send(Kind::Title, "A - B");
        QTRY_VERIFY(form().session()->phase() == zorvi::streaming::PlaybackPhase::Playing);
        QCOMPARE(panel_->Get(QStringLiteral("PlaybackStatus")).toString(),
                 QStringLiteral("Playing"));

        setChannel_(7, zorvi::test::kStopped, 0);
        QTRY_VERIFY(form().session()->phase() == zorvi::streaming::PlaybackPhase::Waiting);
        // Within the first wait (a second), before any attempt.
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(panel_->Get(QStringLiteral("PlaybackStatus")).toString(),
                     QStringLiteral("Playing"));
            QTest::qWait(30);
        }
        form().stop();
        QCOMPARE(panel_->Get(QStringLiteral("PlaybackStatus")).toString(),
                 QStringLiteral("Stopped"));
    }

private:
    using Kind = zorvi::streaming::StreamStatus::Kind;

    // A report as the worker makes it, handed over from the main thread (it runs at once).
    void Send(Kind kind, const char* text) {
        form().session()->link().report(text ? zorvi::streaming::TextStatus(kind, text)
                                             : zorvi::streaming::StreamStatus{kind, {}, 0});
    }

    QTemporaryDir runtime_;
    PrivateBus bus_;
    zorvi::test::SetChannelControl setChannel_ = nullptr;
    MainWindow& form() { return window_->form(); }

    std::unique_ptr<zorvi::test::OpenedWindow> window_;
    zorvi::ui::MediaPlayerService* service_ = nullptr;
    std::unique_ptr<Panel> panel_;
};

QTEST_MAIN(MprisWindowTest)
#include "test_mpris_window.moc"
