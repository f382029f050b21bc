// The window with the real engine, the local station and the null sink when
// a stream that played is lost: what the labels say while it waits, that it
// comes back by itself without a box, and what Play and Stop do meanwhile.
// Also a Stop pressed while the worker is still opening its stream.
#include <QSignalSpy>
#include <QtTest>
#include <memory>
#include <vector>

#include "WindowTest.h"
#include "binding/Engine.h"
#include "streaming/PlaybackSession.h"
#include "ui/MainWindow.h"

using namespace zorvi::test;
using zorvi::streaming::PlaybackPhase;

Q_DECLARE_METATYPE(zorvi::streaming::PlaybackPhase)

namespace {

const QString kWaitPrefix = QStringLiteral(u"Brak sygnału – ponowna próba za ");

}  // namespace

class ReconnectWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"),
                 "run under scripts/with-test-services.sh (needs the null sink)");
        QVERIFY2(Bass::Loaded(), Bass::LoadError());
        qRegisterMetaType<PlaybackPhase>();
    }

    void init() {
        window_ = std::make_unique<zorvi::test::OpenedWindow>();
        QCOMPARE(window_->open(zorvi::test::OpenedWindow::Shown::No), zorvi::test::kReady);
        // The engine's resuming behind its buffer would hide these faults; here the stream ends,
        // as it does when the buffer runs dry first, and the window's own reconnect takes over.
        QVERIFY(zorvi::engine::SetOption(zorvi::engine::Option::ResumeDropped, 0));
        form().show();
        phases_ = std::make_unique<QSignalSpy>(form().session(),
                                               &zorvi::streaming::PlaybackSession::phaseChanged);
    }

    void cleanup() {
        phases_.reset();
        window_.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!zorvi::streaming::ConnectWorkerRunning(), kLong);
    }

    // The server ends the stream once; the window waits, says so, and plays again.
    void lostStreamComesBack_data() {
        QTest::addColumn<QStringList>("fault");
        QTest::newRow("server closes") << QStringList{"--close-after-seconds", "3"};
        QTest::newRow("connection reset") << QStringList{"--reset-after-seconds", "3"};
        QTest::newRow("server stalls") << QStringList{"--stall-after-seconds", "3"};
    }
    void lostStreamComesBack() {
        QFETCH(QStringList, fault);
        std::vector<std::string> args{"--title-interval", "0", "--faulty-connections", "1"};
        for (const QString& arg : fault) args.push_back(arg.toStdString());
        LocalStation station(args);
        UseStation(station);
        BoxWatch boxes;
        const auto started = zorvi::streaming::WorkersStarted();
        form().play();
        QTRY_VERIFY_WITH_TIMEOUT(
            Playing(form().session()) && form().ui.titleLabel->text() == kFirstTitle, kLong);
        // The window learns that the channel plays on its next meter tick.
        QTRY_COMPARE_WITH_TIMEOUT(form().session()->phase(), PlaybackPhase::Playing, kLong);

        // Lost: the wait is shown with its seconds, nothing else.
        QTRY_VERIFY_WITH_TIMEOUT(form().ui.stationLabel->text().startsWith(kWaitPrefix), kLong);
        QCOMPARE(form().ui.stationLabel->text(), kWaitPrefix + QStringLiteral("1 s"));
        QCOMPARE(form().ui.titleLabel->text(), QString());
        QCOMPARE(form().session()->phase(), PlaybackPhase::Waiting);
        QCOMPARE(form().ui.leftMeter->position(), 0);
        QCOMPARE(form().ui.rightMeter->position(), 0);
        QCOMPARE(form().ui.leftLevelBar->position(), 0);

        // Back by itself through the worker, with the status messages.
        QTRY_VERIFY_WITH_TIMEOUT(
            Playing(form().session()) && form().ui.titleLabel->text() == kFirstTitle, kLong);
        QCOMPARE(zorvi::streaming::WorkersStarted(), started + 2);
        QCOMPARE(form().ui.stationLabel->text(), kStationName);
        QTRY_COMPARE_WITH_TIMEOUT(form().session()->phase(), PlaybackPhase::Playing, kLong);
        QCOMPARE(boxes.seen, QStringList());
        QList<PlaybackPhase> told;
        for (const QList<QVariant>& signal : *phases_) told << signal[0].value<PlaybackPhase>();
        QCOMPARE(told, (QList<PlaybackPhase>{PlaybackPhase::Connecting, PlaybackPhase::Playing,
                                             PlaybackPhase::Waiting, PlaybackPhase::Connecting,
                                             PlaybackPhase::Playing}));
        QTRY_VERIFY_WITH_TIMEOUT(form().ui.leftMeter->position() > 10, kLong);
    }

    // The station is gone: attempts fail quietly and back off; Play during
    // the wait connects at once; Stop during the wait ends it.
    void stationGoneThenPlayAndStop() {
        auto station = std::make_unique<LocalStation>(
            std::vector<std::string>{"--title-interval", "0", "--close-after-seconds", "2"});
        const int port = station->port();
        UseStation(*station);
        BoxWatch boxes;
        form().play();
        QTRY_VERIFY_WITH_TIMEOUT(Playing(form().session()), kLong);
        station.reset();  // refused from now on

        // 1 s, then 2 s, then 4 s: the third wait shows 4 s.
        QTRY_COMPARE_WITH_TIMEOUT(form().ui.stationLabel->text(), kWaitPrefix + "4 s", kLong);
        QCOMPARE(boxes.seen, QStringList());
        QCOMPARE(form().session()->phase(), PlaybackPhase::Waiting);

        // The station is back; Play does not wait for the rest of the 4 s.
        station = std::make_unique<LocalStation>(std::vector<std::string>{
            "--port", std::to_string(port), "--title-interval", "0", "--close-after-seconds", "2"});
        const auto started = zorvi::streaming::WorkersStarted();
        form().play();
        QCOMPARE(zorvi::streaming::WorkersStarted(), started + 1);
        QCOMPARE(form().session()->phase(), PlaybackPhase::Connecting);
        QTRY_VERIFY_WITH_TIMEOUT(Playing(form().session()), kLong);

        // The station closes again after 2 s; Stop during the wait ends it.
        QTRY_VERIFY_WITH_TIMEOUT(form().ui.stationLabel->text().startsWith(kWaitPrefix), kLong);
        form().stop();
        QCOMPARE(form().session()->phase(), PlaybackPhase::Stopped);
        const auto afterStop = zorvi::streaming::WorkersStarted();
        TickPastEveryWait();
        QCOMPARE(zorvi::streaming::WorkersStarted(), afterStop);
        QCOMPARE(form().session()->phase(), PlaybackPhase::Stopped);
        QCOMPARE(form().ui.stationLabel->text(), QString());
        QCOMPARE(boxes.seen, QStringList());
    }

    // The user's own Play that fails keeps its box and is not retried.
    void failedPlayIsNotRetried() {
        auto station = std::make_unique<LocalStation>();
        const std::string host = station->hostPort();
        station.reset();
        qputenv("ZORVI_STATION_HOST", QByteArray::fromStdString(host));
        BoxWatch boxes;
        const auto started = zorvi::streaming::WorkersStarted();
        form().play();
        QTRY_VERIFY_WITH_TIMEOUT(!boxes.seen.isEmpty() && !form().session()->workerRunning(),
                                 kLong);
        QCOMPARE(boxes.seen,
                 QStringList{QStringLiteral(u"Nie można odtworzyć strumienia!\r\n(kod błędu: 2)")});
        TickPastEveryWait();
        QCOMPARE(zorvi::streaming::WorkersStarted(), started + 1);
        QCOMPARE(form().session()->phase(), PlaybackPhase::Stopped);
        QCOMPARE(form().ui.stationLabel->text(), QStringLiteral("Radio nie gra..."));
    }

    // Stop while the worker is still inside the engine's opening (the
    // station holds its answer back): nothing plays once the worker ends.
    void stopWhileOpeningLeavesNothingPlaying() {
        LocalStation station({"--title-interval", "0", "--header-delay", "2"});
        UseStation(station);
        form().play();
        QTRY_COMPARE_WITH_TIMEOUT(form().ui.stationLabel->text(), kConnecting, kLong);
        QVERIFY(form().session()->workerRunning());
        form().stop();
        QTRY_VERIFY_WITH_TIMEOUT(!form().session()->workerRunning(), kLong);
        QTest::qWait(500);
        QVERIFY(!Playing(form().session()));
        const double peak = Peak(Record(1500));
        qInfo("sink after a Stop while opening: peak %.4f", peak);
        QVERIFY(peak < 0.001);
        QCOMPARE(form().session()->phase(), PlaybackPhase::Stopped);
    }

private:
    // Meter ticks at a time past the longest reconnect wait: a wait still pending would start
    // its attempt on the first of them.
    void TickPastEveryWait() {
        const auto later = zorvi::streaming::ReconnectClock::now() + std::chrono::minutes(5);
        form().session()->setClock([later] { return later; });
        for (int tick = 0; tick < 3; ++tick) form().onMeterTick();
    }

    MainWindow& form() { return window_->form(); }

    std::unique_ptr<zorvi::test::OpenedWindow> window_;
    std::unique_ptr<QSignalSpy> phases_;
};

int main(int argc, char** argv) { return RunWindowTest<ReconnectWindow>(argc, argv); }

#include "test_reconnect_window.moc"
