// The window playing the local station through the real engine into the
// PulseAudio null sink "test": volume and mute as heard at the sink, the
// meters' channels, the stream id of the next Play and the listener count.
#include <QMessageBox>
#include <QtTest>
#include <memory>

#include "TestSupport.h"
#include "app/EngineSession.h"
#include "engine/Bass.h"
#include "streaming/PlaybackState.h"
#include "ui/RadioZorviForm.h"

namespace {

bool Playing() {
    return Bass::ChannelIsActive(zorvi::StreamHandle.load()) == Bass::BASS_ACTIVE_PLAYING;
}

// Answers any box the window raises (inside nested loops too) and keeps what
// they said, so that a failing stream shows why.
class BoxCloser {
public:
    BoxCloser() {
        timer_.setInterval(50);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (!box || !box->isVisible()) continue;
                seen_ << box->text();
                box->done(QMessageBox::Ok);
            }
        });
        timer_.start();
    }
    QString seen() const { return seen_.join(" | "); }

private:
    QTimer timer_;
    QStringList seen_;
};

}  // namespace

class PlayingWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(!qEnvironmentVariableIsEmpty("PULSE_SERVER"),
                 "run under scripts/with-test-services.sh (needs the null sink)");
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
        QVERIFY2(Bass::Load(), Bass::LoadError());
        QVERIFY(Bass::GetVersion() >> 16 == 0x0204);
    }

    void init() {
        zorvi::Muted = false;
        engine_ = std::make_unique<zorvi::app::EngineSession>();
        form_ = std::make_unique<TRadioZorviForm>(nullptr);
        QCOMPARE(engine_->Open(form_.get()), zorvi::app::EngineSession::OpenResult::Ready);
        form_->show();
    }

    void cleanup() {
        if (form_) form_->ImageStopClick();
        form_.reset();
        engine_.reset();
        // FormDestroy freed the engine; the next window opens it again.
        QTRY_VERIFY_WITH_TIMEOUT(zorvi::WorkerThread.load() == 0, 20000);
        zorvi::StreamHandle = 0;
        station_.reset();
    }

    void volumeAtTheSink() {
        Start({"--audio", "1=" + Fixture("stereo-440l-660r.mp3")}, 1);
        TRadioZorviForm& f = *form_;
        f.LMDTrackBar->setPosition(100);
        const double full = LeftTone();
        f.LMDTrackBar->setPosition(50);
        const double half = LeftTone();
        f.ImageSpeakerClick();
        const double muted = LeftTone();
        f.ImageMuteClick();
        QTRY_VERIFY(!f.TimerGlosnosc->isActive());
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
        TRadioZorviForm& f = *form_;
        QTRY_VERIFY_WITH_TIMEOUT(f.VrMeterLeft->position() > 30, 10000);
        // The first decoded frame rises from silence, and until the sound server reports its
        // clock moving the heard position can rest on that rise; the steady tone comes after.
        QTest::qWait(200);
        // Sampled over half a second of ticks.
        int leftMin = 100, leftMax = 0, rightMax = 0;
        for (int i = 0; i < 50; ++i) {
            QTest::qWait(10);
            leftMin = qMin(leftMin, f.VrMeterLeft->position());
            leftMax = qMax(leftMax, f.VrMeterLeft->position());
            rightMax = qMax(rightMax, f.VrMeterRight->position());
            QCOMPARE(f.VrLevelBarLeft->position(), f.VrMeterLeft->position());
            QCOMPARE(f.VrLevelBarRight->position(), f.VrMeterRight->position());
        }
        qInfo("left-only tone: Lewy %d..%d, Prawy up to %d", leftMin, leftMax, rightMax);
        QVERIFY(leftMin >= 38 && leftMax <= 46);
        QCOMPARE(rightMax, 0);

        f.ImageStopClick();
        QTRY_VERIFY(f.VrMeterLeft->position() == 0 && f.VrLevelBarLeft->position() == 0 &&
                    f.VrMeterRight->position() == 0 && f.VrLevelBarRight->position() == 0);
    }

    void nextPlayUsesTheChosenStreamAndCountsItsListener() {
        station_ = std::make_unique<zorvi::test::LocalStation>();
        qputenv("ZORVI_STATION_HOST", QByteArray::fromStdString(station_->hostPort()));
        TRadioZorviForm& f = *form_;
        QTest::mouseDClick(f.LabelPrzeplywnosc, Qt::LeftButton,
                           Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(f.lblsid->text(), QStringLiteral("2"));
        BoxCloser boxes;
        f.ImagePlayClick();
        QTRY_VERIFY2_WITH_TIMEOUT(Playing(), qPrintable(boxes.seen()), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(f.LabelNazwaRadia->text(), QStringLiteral("Zorvi 96,8 FM Dwa"),
                                  10000);

        // Stream 2 is mono: both sides move alike.
        QTRY_VERIFY_WITH_TIMEOUT(f.VrMeterLeft->position() > 30, 10000);
        for (int i = 0; i < 20; ++i) {
            QTest::qWait(10);
            QVERIFY(qAbs(f.VrMeterLeft->position() - f.VrMeterRight->position()) <= 1);
        }

        // Our own stream is the one listener of stream 2.
        const QString bitrate = f.LabelPrzeplywnosc->text();
        QVERIFY(!bitrate.isEmpty());
        QTest::mouseDClick(f.LabelPrzeplywnosc, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!f.StatisticsRequestRunning(), 20000);
        QCOMPARE(f.LabelPrzeplywnosc->text(), bitrate.trimmed() + QStringLiteral(" (1)"));
        QTest::mouseDClick(f.LabelPrzeplywnosc, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!f.StatisticsRequestRunning(), 20000);
        QCOMPARE(f.LabelPrzeplywnosc->text(), bitrate.trimmed());
        QCOMPARE(boxes.seen(), QString());
    }

private:
    static std::string Fixture(const char* name) {
        return zorvi::test::SourceDir() + "/tools/fixtures/" + name;
    }

    void Start(std::vector<std::string> args, int sid) {
        station_ = std::make_unique<zorvi::test::LocalStation>(std::move(args));
        qputenv("ZORVI_STATION_HOST", QByteArray::fromStdString(station_->hostPort()));
        QCOMPARE(form_->Sid(), sid);
        BoxCloser boxes;
        form_->ImagePlayClick();
        QTRY_VERIFY2_WITH_TIMEOUT(Playing(), qPrintable(boxes.seen()), 30000);
        QTRY_VERIFY(!form_->TimerGlosnosc->isActive());
    }

    // Amplitude of the left channel's 440 Hz tone over a second at the sink,
    // after the change has had time to reach it.
    double LeftTone() {
        QTest::qWait(700);
        zorvi::test::SinkRecorder recorder;
        QTest::qWait(1500);
        const std::vector<int16_t> samples = recorder.stop();
        const size_t frames = samples.size() / 2;
        if (frames < 44100) return -1;
        return zorvi::test::ToneAmplitude(samples, 0, 440.0, 44100, frames - 44100, 44100);
    }

    QTemporaryDir runtime_;
    std::unique_ptr<zorvi::test::LocalStation> station_;
    std::unique_ptr<zorvi::app::EngineSession> engine_;
    std::unique_ptr<TRadioZorviForm> form_;
};

QTEST_MAIN(PlayingWindow)
#include "test_playing_window.moc"
