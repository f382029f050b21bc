// The window with the real engine, the local station and the null sink:
// what a listener sees in the labels and hears at the sink after Play, Stop
// and the space bar; volume and mute as heard at the sink, the meters'
// channels, the stream id of the next Play and the listener count.
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <vector>

#include "WindowTest.h"
#include "binding/Engine.h"
#include "streaming/PlaybackSession.h"
#include "ui/MainWindow.h"

using namespace zorvi::test;

namespace {

struct Labels {
    QString name, bitrate, title;
};

// Notes the labels each time the window has shown a report of the worker.
class LabelLog {
public:
    explicit LabelLog(MainWindow& form) : form_(form) {
        QObject::connect(&form, &MainWindow::streamStatusShown, &context_, [this] {
            states.push_back({form_.ui.stationLabel->text(), form_.ui.bitrateLabel->text(),
                              form_.ui.titleLabel->text()});
        });
    }
    // Index of the first state at or after `from` that satisfies `test`, or -1.
    template <typename Test>
    int find(Test test, int from = 0) const {
        for (int i = from; i < int(states.size()); ++i) {
            if (test(states[size_t(i)])) return i;
        }
        return -1;
    }
    std::vector<Labels> states;

private:
    MainWindow& form_;
    QObject context_;
};

struct Tones {
    double left440, left660, right440, right660, peak;
};

// Measured over the last second of a recording.
Tones Measure(const std::vector<int16_t>& samples) {
    const size_t frames = samples.size() / 2;
    const size_t count = std::min<size_t>(frames, 44100);
    const size_t first = frames - count;
    return {ToneAmplitude(samples, 0, 440, 44100, first, count),
            ToneAmplitude(samples, 0, 660, 44100, first, count),
            ToneAmplitude(samples, 1, 440, 44100, first, count),
            ToneAmplitude(samples, 1, 660, 44100, first, count), Peak(samples, first, count)};
}

std::string Fixture(const char* name) { return SourceDir() + "/tools/fixtures/" + name; }

}  // namespace

class PlaybackWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"),
                 "run under scripts/with-test-services.sh (needs the null sink)");
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
        QVERIFY2(Bass::Loaded(), Bass::LoadError());
        QVERIFY(zorvi::engine::VersionFits());
    }

    void init() {
        window_ = std::make_unique<zorvi::test::OpenedWindow>();
        QCOMPARE(window_->open(), zorvi::test::kReady);
        log_ = std::make_unique<LabelLog>(form());
    }

    void cleanup() {
        log_.reset();
        window_.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!zorvi::streaming::ConnectWorkerRunning(), kLong);
        station_.reset();
    }

    void playShowsTheStationAndSounds() {
        LocalStation station({"--title-interval", "0"});
        UseStation(station);
        const auto started = zorvi::streaming::WorkersStarted();
        form().play();
        QCOMPARE(zorvi::streaming::WorkersStarted(), started + 1);
        QTRY_VERIFY_WITH_TIMEOUT(
            Playing(form().session()) && form().ui.titleLabel->text() == kFirstTitle, kLong);
        QCOMPARE(form().ui.stationLabel->text(), kStationName);
        QCOMPARE(form().ui.bitrateLabel->text(), kBitrate);

        // The order the listener sees.
        const auto& s = log_->states;
        QVERIFY(!s.empty());
        QCOMPARE(s[0].name, kConnecting);
        QCOMPARE(s[0].bitrate, QString());
        QCOMPARE(s[0].title, QString());
        const int status = log_->find([](const Labels& l) { return l.bitrate == "ICY 200 OK"; });
        const int buffering =
            log_->find([](const Labels& l) { return l.name.startsWith("Buforowanie... "); });
        const int name = log_->find([](const Labels& l) { return l.name == kStationName; });
        const int bitrate = log_->find([](const Labels& l) { return l.bitrate == kBitrate; });
        const int title = log_->find([](const Labels& l) { return l.title == kFirstTitle; });
        QVERIFY2(status > 0 && buffering > status && name > buffering && bitrate > name &&
                     title > bitrate,
                 qPrintable(QStringLiteral("status %1 buffering %2 name %3 bitrate %4 title %5")
                                .arg(status)
                                .arg(buffering)
                                .arg(name)
                                .arg(bitrate)
                                .arg(title)));
        for (int i = buffering; i < name; ++i) {
            QVERIFY(QRegularExpression("^Buforowanie\\.\\.\\. \\d+%$")
                        .match(s[size_t(i)].name)
                        .hasMatch());
        }
        const int last = s[size_t(name - 1)].name.mid(15).chopped(1).toInt();
        QVERIFY2(last > 75, qPrintable(s[size_t(name - 1)].name));

        // 440 Hz on the left, 660 Hz on the right.
        const Tones tones = Measure(Record(2500));
        qInfo("sink: left 440 %.3f 660 %.3f, right 440 %.3f 660 %.3f", tones.left440, tones.left660,
              tones.right440, tones.right660);
        QVERIFY(tones.left440 > 0.05 && tones.left440 > 10 * tones.left660);
        QVERIFY(tones.right660 > 0.05 && tones.right660 > 10 * tones.right440);

        // A new title at the station reaches the label.
        const QString next = QStringLiteral(u"Nowy utwór – zażółć; gęślą 'jaźń'");
        station.setTitle(1, next.toStdString());
        QTRY_COMPARE_WITH_TIMEOUT(form().ui.titleLabel->text(), next, kLong);

        // Play while playing does nothing, not even emptying the name.
        form().play();
        QCOMPARE(zorvi::streaming::WorkersStarted(), started + 1);
        QCOMPARE(form().ui.stationLabel->text(), kStationName);

        // Stop empties the labels and the sink falls silent.
        form().stop();
        QCOMPARE(form().ui.stationLabel->text(), QString());
        QCOMPARE(form().ui.bitrateLabel->text(), QString());
        QCOMPARE(form().ui.titleLabel->text(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!Playing(form().session()), kLong);
        const Tones after = Measure(Record(1500));
        qInfo("sink after Stop: peak %.4f", after.peak);
        QVERIFY(after.peak < 0.001);
    }

    void serverTexts_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("bitrate");
        QTest::addColumn<QString>("title");
        const QString polish = QStringLiteral(u"Kapela Łódzka - Żółta łódź");
        QTest::newRow("no icy-br leaves the status line")
            << QStringList{"--no-icy-br"} << kStationName << "ICY 200 OK" << kFirstTitle;
        QTest::newRow("http status line") << QStringList{"--no-icy-br", "--status-line", "http"}
                                          << kStationName << "HTTP/1.0 200 OK" << kFirstTitle;
        QTest::newRow("title in 1250")
            << QStringList{"--title-encoding", "cp1250", "--titles", QStringLiteral(u"1=") + polish}
            << kStationName << kBitrate << polish;
        QTest::newRow("title in utf-8") << QStringList{"--titles", QStringLiteral(u"1=") + polish}
                                        << kStationName << kBitrate << polish;
        QTest::newRow("semicolon in the title")
            << QStringList{"--meta", "semicolon"} << kStationName << kBitrate
            << kFirstTitle + ";live";
        QTest::newRow("StreamUrl first")
            << QStringList{"--meta", "url-first"} << kStationName << kBitrate << kFirstTitle;
        QTest::newRow("no semicolon")
            << QStringList{"--meta", "no-semicolon"} << kStationName << kBitrate << kFirstTitle;
        QTest::newRow("empty name")
            << QStringList{"--empty-icy-name"} << QString() << kBitrate << kFirstTitle;
        QTest::newRow("capital headers")
            << QStringList{"--capital-headers"} << QStringLiteral("Buforowanie...") << "ICY 200 OK"
            << kFirstTitle;
    }
    void serverTexts() {
        QFETCH(QStringList, args);
        QFETCH(QString, name);
        QFETCH(QString, bitrate);
        QFETCH(QString, title);
        std::vector<std::string> stationArgs{"--title-interval", "0"};
        for (const QString& arg : args) stationArgs.push_back(arg.toStdString());
        LocalStation station(stationArgs);
        UseStation(station);
        form().play();
        QTRY_VERIFY_WITH_TIMEOUT(Playing(form().session()) && !form().session()->workerRunning(),
                                 kLong);
        // The title follows once the engine has read the first metadata block.
        QTRY_COMPARE_WITH_TIMEOUT(form().ui.titleLabel->text(), title, kLong);
        if (name.endsWith("...")) {
            QVERIFY2(form().ui.stationLabel->text().startsWith(name),
                     qPrintable(form().ui.stationLabel->text()));
        } else {
            QCOMPARE(form().ui.stationLabel->text(), name);
        }
        QCOMPARE(form().ui.bitrateLabel->text(), bitrate);
        form().stop();
    }

    void connectionClosedWhileBuffering() {
        // Far less than three-quarters of the engine's buffer, then the server closes for good
        // (the engine's resuming, which would connect again behind the buffer, is off).
        QVERIFY(zorvi::engine::SetOption(zorvi::engine::Option::ResumeDropped, 0));
        LocalStation station({"--close-after-bytes", "12000", "--title-interval", "0"});
        UseStation(station);
        form().play();
        QTRY_VERIFY_WITH_TIMEOUT(!form().session()->workerRunning(), kLong);
        const int name = log_->find([](const Labels& l) { return l.name == kStationName; });
        QVERIFY(name > 0);
        const QString last = log_->states[size_t(name - 1)].name;
        QVERIFY2(last.startsWith("Buforowanie... "), qPrintable(last));
        QVERIFY2(last.mid(15).chopped(1).toInt() <= 75, qPrintable(last));
        QCOMPARE(form().ui.bitrateLabel->text(), kBitrate);
    }

    void stopWhileBuffering() {
        // A small burst, then the stream at its bitrate: seconds of buffering.
        LocalStation station({"--burst", "4096", "--title-interval", "0"});
        UseStation(station);
        form().play();
        QTRY_VERIFY_WITH_TIMEOUT(form().ui.stationLabel->text().startsWith("Buforowanie... "),
                                 kLong);
        form().stop();
        QTRY_VERIFY_WITH_TIMEOUT(!form().session()->workerRunning(), kLong);
        // The worker's later steps failed quietly: no title, no playback.
        QCOMPARE(form().ui.titleLabel->text(), QString());
        QVERIFY(log_->find([](const Labels& l) { return l.name == kStationName; }) < 0);
        QVERIFY(!Playing(form().session()));
        const Tones after = Measure(Record(1500));
        QVERIFY(after.peak < 0.001);
    }

    void secondPlayWhileConnecting() {
        LocalStation station({"--trickle"});
        UseStation(station);
        const auto started = zorvi::streaming::WorkersStarted();
        form().play();
        const auto worker = form().session()->link().workerToken.load();
        QVERIFY(worker != 0);
        QTRY_COMPARE_WITH_TIMEOUT(form().ui.stationLabel->text(), kConnecting, kLong);
        form().play();
        QCOMPARE(zorvi::streaming::WorkersStarted(), started + 1);
        QCOMPARE(form().session()->link().workerToken.load(), worker);
    }

    void refusedConnection() {
        qputenv("ZORVI_STATION_HOST", QByteArray("127.0.0.1:") + QByteArray::number(ClosedPort()));
        QString nameWhileBoxOpen;
        bool boxOwnedByWindow = false;
        // The box runs its own loop inside the window procedure: look at it
        // and close it from within that loop.
        BoxWatch boxes([&](QMessageBox& box) {
            boxOwnedByWindow = box.parentWidget() == &form();
            nameWhileBoxOpen = form().ui.stationLabel->text();
            // The worker waits for the box.
            return form().session()->workerRunning();
        });
        form().play();
        QTRY_VERIFY_WITH_TIMEOUT(!boxes.seen.isEmpty() && !form().session()->workerRunning(),
                                 kLong);
        QCOMPARE(boxes.seen.last(),
                 QStringLiteral(u"Nie można odtworzyć strumienia!\r\n(kod błędu: 2)"));
        QVERIFY(boxOwnedByWindow);
        QCOMPARE(nameWhileBoxOpen, QStringLiteral("Radio nie gra..."));
        QCOMPARE(form().session()->stream(), zorvi::engine::StreamHandle::None);
    }

    void spaceBarWithTheSliderFocused() {
        LocalStation station({"--trickle"});
        UseStation(station);
        form().activateWindow();
        form().ui.volumeSlider->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(form().ui.volumeSlider->hasFocus(), kLong);
        const auto started = zorvi::streaming::WorkersStarted();
        const int position = form().ui.volumeSlider->position();
        // Held down: presses and releases that repeat start nothing.
        form().ui.stationLabel->setText("held");
        for (int i = 0; i < 5; ++i) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", i > 0);
            QApplication::sendEvent(form().ui.volumeSlider, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ", true);
            QApplication::sendEvent(form().ui.volumeSlider, &release);
        }
        QCOMPARE(zorvi::streaming::WorkersStarted(), started);
        QCOMPARE(form().ui.stationLabel->text(), QStringLiteral("held"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ", false);
        QApplication::sendEvent(form().ui.volumeSlider, &release);
        QCOMPARE(zorvi::streaming::WorkersStarted(), started + 1);
        QCOMPARE(form().ui.stationLabel->text(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(form().ui.stationLabel->text(), kConnecting, kLong);
        QCOMPARE(form().ui.volumeSlider->position(), position);
        // A real key stroke through the focused slider.
        QTest::keyClick(form().ui.volumeSlider, Qt::Key_Space);
        QCOMPARE(zorvi::streaming::WorkersStarted(), started + 1);
    }

    void manyQuickPlayStopCycles() {
        LocalStation station({"--title-interval", "0"});
        UseStation(station);
        const auto started = zorvi::streaming::WorkersStarted();
        for (int i = 0; i < 200; ++i) {
            form().play();
            QCoreApplication::processEvents();
            form().stop();
            QCoreApplication::processEvents();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!form().session()->workerRunning(), kLong);
        // Every cycle ended with a Stop: the last worker, even one still
        // opening its stream then, left nothing playing.
        QVERIFY(!Playing(form().session()));
        qInfo("200 cycles started %llu workers",
              static_cast<unsigned long long>(zorvi::streaming::WorkersStarted() - started));
        QVERIFY(zorvi::streaming::WorkersStarted() > started);
        // Still in working order.
        form().play();
        QTRY_VERIFY_WITH_TIMEOUT(
            Playing(form().session()) && form().ui.titleLabel->text() == kFirstTitle, kLong);
        const Tones tones = Measure(Record(1500));
        QVERIFY(tones.left440 > 0.05 && tones.right660 > 0.05);
    }

    void closingWhileConnecting() {
        LocalStation station({"--trickle"});
        UseStation(station);
        form().play();
        QTRY_COMPARE_WITH_TIMEOUT(form().ui.stationLabel->text(), kConnecting, kLong);
        log_.reset();
        window_.reset();
        // The window gone, the engine's owner frees it and waits (bounded) for the worker.
        QVERIFY(!zorvi::streaming::ConnectWorkerRunning());
    }

    void volumeAtTheSink() {
        Start({"--audio", "1=" + Fixture("stereo-440l-660r.mp3")}, 1);
        MainWindow& f = form();
        f.ui.volumeSlider->setPosition(100);
        const double full = LeftTone();
        f.ui.volumeSlider->setPosition(50);
        const double half = LeftTone();
        f.mute();
        const double muted = LeftTone();
        f.unmute();
        QTRY_VERIFY(!f.volumeTimer->isActive());
        const double back = LeftTone();
        qInfo("440 Hz amplitude at the sink: 100%% %.3f, 50%% %.3f, muted %.4f, unmuted %.3f", full,
              half, muted, back);
        QVERIFY2(full > 0.2, "the stream was not heard at full volume");
        QVERIFY(qAbs(half / full - 0.5) < 0.08);
        QVERIFY(muted < 0.005);
        QVERIFY(qAbs(back / full - 0.5) < 0.08);
    }

    void metersFollowTheirChannels() {
        Start({"--audio", "1=" + Fixture("left-440-right-silent.mp3")}, 1);
        MainWindow& f = form();
        QTRY_VERIFY_WITH_TIMEOUT(f.ui.leftMeter->position() > 30, 10000);
        // The first decoded frame rises from silence, and until the sound server reports its
        // clock moving the heard position can rest on that rise; the steady tone comes after.
        QTest::qWait(200);
        // Sampled over half a second of ticks, every reading in the tone's band. Only the
        // stream's first frames read outside it (the rise, and up to 49 where the burst begins
        // inside a frame); the heard position no longer runs on while the server has not
        // started and then falls back onto them.
        int leftMin = 100, leftMax = 0, rightMax = 0;
        for (int i = 0; i < 50; ++i) {
            QTest::qWait(10);
            leftMin = qMin(leftMin, f.ui.leftMeter->position());
            leftMax = qMax(leftMax, f.ui.leftMeter->position());
            rightMax = qMax(rightMax, f.ui.rightMeter->position());
            QCOMPARE(f.ui.leftLevelBar->position(), f.ui.leftMeter->position());
            QCOMPARE(f.ui.rightLevelBar->position(), f.ui.rightMeter->position());
        }
        qInfo("left-only tone: Lewy %d..%d, Prawy up to %d", leftMin, leftMax, rightMax);
        QVERIFY(leftMin >= 38 && leftMax <= 46);
        QCOMPARE(rightMax, 0);

        f.stop();
        QTRY_VERIFY(f.ui.leftMeter->position() == 0 && f.ui.leftLevelBar->position() == 0 &&
                    f.ui.rightMeter->position() == 0 && f.ui.rightLevelBar->position() == 0);
    }

    void nextPlayUsesTheChosenStreamAndCountsItsListener() {
        station_ = std::make_unique<LocalStation>();
        UseStation(*station_);
        MainWindow& f = form();
        QTest::mouseDClick(f.ui.bitrateLabel, Qt::LeftButton,
                           Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(f.ui.streamIdLabel->text(), QStringLiteral("2"));
        BoxWatch boxes;
        f.play();
        QTRY_VERIFY2_WITH_TIMEOUT(Playing(form().session()), qPrintable(boxes.text()), kLong);
        QTRY_COMPARE_WITH_TIMEOUT(f.ui.stationLabel->text(), QStringLiteral("Zorvi 96,8 FM Dwa"),
                                  10000);

        // Stream 2 is mono: both sides move alike.
        QTRY_VERIFY_WITH_TIMEOUT(f.ui.leftMeter->position() > 30, 10000);
        for (int i = 0; i < 20; ++i) {
            QTest::qWait(10);
            QVERIFY(qAbs(f.ui.leftMeter->position() - f.ui.rightMeter->position()) <= 1);
        }

        // Our own stream is the one listener of stream 2.
        const QString bitrate = f.ui.bitrateLabel->text();
        QVERIFY(!bitrate.isEmpty());
        QTest::mouseDClick(f.ui.bitrateLabel, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!f.statisticsRequestRunning(), 20000);
        QCOMPARE(f.ui.bitrateLabel->text(), bitrate.trimmed() + QStringLiteral(" (1)"));
        QTest::mouseDClick(f.ui.bitrateLabel, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!f.statisticsRequestRunning(), 20000);
        QCOMPARE(f.ui.bitrateLabel->text(), bitrate.trimmed());
        QCOMPARE(boxes.text(), QString());
    }

private:
    void Start(std::vector<std::string> args, int sid) {
        station_ = std::make_unique<LocalStation>(std::move(args));
        UseStation(*station_);
        QCOMPARE(form().streamId(), sid);
        BoxWatch boxes;
        form().play();
        QTRY_VERIFY2_WITH_TIMEOUT(Playing(form().session()), qPrintable(boxes.text()), kLong);
        QTRY_VERIFY(!form().volumeTimer->isActive());
    }

    QTemporaryDir runtime_;
    std::unique_ptr<LocalStation> station_;
    MainWindow& form() { return window_->form(); }

    std::unique_ptr<zorvi::test::OpenedWindow> window_;
    std::unique_ptr<LabelLog> log_;
};

int main(int argc, char** argv) { return RunWindowTest<PlaybackWindow>(argc, argv); }

#include "test_playback_window.moc"
