// A stream that played and stopped without a Stop, with the stand-in engine
// (tests/app/fake_bass.c, streams variant): the error code of the state query
// that saw it stopped decides. The sound server gone for good (3) shows the
// engine's error and nothing starts again; any other end waits and reconnects.
#include <QtTest>
#include <memory>

#include "StandInEngine.h"
#include "WindowTest.h"
#include "binding/Bass.h"
#include "streaming/ConnectWorker.h"
#include "streaming/PlaybackSession.h"
#include "ui/MainWindow.h"

using zorvi::streaming::PlaybackPhase;

namespace {

// The session of the case that runs, for the stand-in engine's hook (a plain function).
zorvi::streaming::PlaybackSession* gSession = nullptr;

}  // namespace

class LostStreamWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
        qputenv("ZORVI_STATION_HOST", "127.0.0.1:1");  // never reached: the engine is a stand-in
        QVERIFY2(Bass::Load(), Bass::LoadError());
        setChannel_ =
            zorvi::test::StandInControl<zorvi::test::SetChannelControl>("fake_set_channel");
        setStopError_ =
            zorvi::test::StandInControl<zorvi::test::SetStopErrorControl>("fake_set_stop_error");
        holdNextPlay_ =
            zorvi::test::StandInControl<zorvi::test::HoldNextPlayControl>("fake_hold_next_play");
        volumeAtPlay_ =
            zorvi::test::StandInControl<zorvi::test::VolumeAtPlayControl>("fake_volume_at_play");
        QVERIFY2(setChannel_ && setStopError_ && holdNextPlay_ && volumeAtPlay_,
                 "the stand-in engine with streams was not loaded");
    }

    // Each case starts with nothing playing, also after a case that failed half-way.
    void init() {
        setChannel_(0, zorvi::test::kStopped, 0);
        setStopError_(0);
    }

    // The worker starts the channel and ends between the meter tick's look at the worker and
    // its look at the channel: the tick saw a worker and a silent channel, which is still
    // "connecting", not a Play that failed.
    void workerEndsDuringTick() {
        setStopError_(0);
        zorvi::test::OpenedWindow window;
        QCOMPARE(window.open(zorvi::test::OpenedWindow::Shown::No), zorvi::test::kReady);
        MainWindow& form = window.form();
        // The hook runs on the main thread inside the tick's state query.
        gSession = form.session();
        holdNextPlay_([] {
            QDeadlineTimer deadline(10000);
            while (gSession->workerRunning() && !deadline.hasExpired()) QThread::usleep(200);
        });
        form.play();
        form.volumeTimer->stop();  // the meter tick alone asks about the channel
        QTRY_VERIFY_WITH_TIMEOUT(!form.session()->workerRunning(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(form.session()->phase(), PlaybackPhase::Playing, 10000);
        form.stop();
    }

    // A new stream is given the session's volume before it starts: it is never heard at the
    // engine's full volume until a later look of the window.
    void newStreamStartsAtTheVolume_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<float>("volume");
        QTest::newRow("slider at 30") << 30 << false << 0.3f;
        QTest::newRow("slider at 100") << 100 << false << 1.0f;
        QTest::newRow("muted") << 70 << true << 0.0f;
    }
    void newStreamStartsAtTheVolume() {
        QFETCH(int, position);
        QFETCH(bool, muted);
        QFETCH(float, volume);
        zorvi::test::OpenedWindow window;
        QCOMPARE(window.open(zorvi::test::OpenedWindow::Shown::No), zorvi::test::kReady);
        MainWindow& form = window.form();
        form.ui.volumeSlider->setPosition(position);
        if (muted) form.mute();
        form.play();
        QTRY_VERIFY_WITH_TIMEOUT(!form.session()->workerRunning(), 10000);
        QCOMPARE(volumeAtPlay_(), volume);
        form.stop();
    }

    void lost_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("reconnects");
        QTest::newRow("no sound server for good") << 3 << false;
        QTest::newRow("stream freed") << 5 << true;
        QTest::newRow("ended cleanly") << 0 << true;
    }
    void lost() {
        QFETCH(int, code);
        QFETCH(bool, reconnects);
        setStopError_(0);
        zorvi::test::OpenedWindow window;
        QCOMPARE(window.open(zorvi::test::OpenedWindow::Shown::No), zorvi::test::kReady);
        MainWindow& form = window.form();
        zorvi::test::BoxWatch watch;
        const QStringList& boxes = watch.seen;

        form.play();
        QTRY_COMPARE_WITH_TIMEOUT(form.session()->phase(), PlaybackPhase::Playing, 10000);
        const zorvi::engine::StreamHandle first = form.session()->stream();
        const auto started = zorvi::streaming::WorkersStarted();

        setStopError_(code);
        setChannel_(static_cast<std::uint32_t>(first), zorvi::test::kStopped, 0);
        if (!reconnects) {
            QTRY_COMPARE_WITH_TIMEOUT(boxes.size(), 1, 10000);
            QCOMPARE(boxes[0],
                     QStringLiteral(u"Nie można odtworzyć strumienia!\r\n(kod błędu: 3)"));
            QCOMPARE(form.ui.stationLabel->text(), QStringLiteral("Radio nie gra..."));
            QCOMPARE(form.session()->phase(), PlaybackPhase::Stopped);
            // Ticks past the first step of a wait: nothing waits, so nothing starts.
            const auto later = zorvi::streaming::ReconnectClock::now() + std::chrono::minutes(5);
            form.session()->setClock([later] { return later; });
            for (int tick = 0; tick < 3; ++tick) form.onMeterTick();
            QCOMPARE(zorvi::streaming::WorkersStarted(), started);
            QCOMPARE(form.session()->phase(), PlaybackPhase::Stopped);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(form.session()->phase(), PlaybackPhase::Waiting, 10000);
        QCOMPARE(form.ui.stationLabel->text(),
                 QStringLiteral(u"Brak sygnału – ponowna próba za 1 s"));
        QCOMPARE(form.ui.titleLabel->text(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(zorvi::streaming::WorkersStarted(), started + 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(form.session()->phase(), PlaybackPhase::Playing, 10000);
        QVERIFY(form.session()->stream() != first);
        QCOMPARE(boxes, QStringList());
        form.stop();
        QCOMPARE(form.session()->phase(), PlaybackPhase::Stopped);
    }

private:
    QTemporaryDir runtime_;
    zorvi::test::SetChannelControl setChannel_ = nullptr;
    zorvi::test::SetStopErrorControl setStopError_ = nullptr;
    zorvi::test::HoldNextPlayControl holdNextPlay_ = nullptr;
    zorvi::test::VolumeAtPlayControl volumeAtPlay_ = nullptr;
};

QTEST_MAIN(LostStreamWindow)
#include "test_lost_stream_window.moc"
