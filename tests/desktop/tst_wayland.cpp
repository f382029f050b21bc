// The window on a Wayland compositor (weston, headless, started here): it is
// shown, it plays the local station into the null sink, and a later copy's
// hand-over brings it back from the minimised state.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cstdio>
#include <memory>

#include "TestSupport.h"
#include "engine/Bass.h"
#include "platform/TLMDOneInstance.h"
#include "streaming/PlaybackState.h"
#include "ui/RadioZorviForm.h"

namespace {

bool Playing() {
    return Bass::ChannelIsActive(zorvi::StreamHandle.load()) == Bass::BASS_ACTIVE_PLAYING;
}

// The compositor, started before the application connects to it.
class Weston {
public:
    bool Start(const QString& runtimeDir) {
        const QByteArray socket = runtimeDir.toLocal8Bit() + "/wayland-zorvi";
        pid_ = fork();
        if (pid_ == 0) {
            execlp("weston", "weston", "--backend=headless-backend.so", "--socket=wayland-zorvi",
                   "--idle-time=0", static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid_ < 0) return false;
        const QDeadlineTimer deadline(20000);
        while (!QFile::exists(QString::fromLocal8Bit(socket))) {
            if (deadline.hasExpired() || waitpid(pid_, nullptr, WNOHANG) == pid_) return false;
            QThread::msleep(20);
        }
        return true;
    }

    ~Weston() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
};

}  // namespace

class WaylandTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
        QVERIFY2(!qEnvironmentVariableIsEmpty("PULSE_SERVER"),
                 "run under scripts/with-test-services.sh (the null sink)");
        QVERIFY2(Bass::Load(), Bass::LoadError());
    }

    void cleanupTestCase() { Bass::Unload(); }

    // Shown by the compositor; Play reaches the station and the sink.
    void showsAndPlays() {
        zorvi::test::LocalStation station(
            {"--audio", "1=" + zorvi::test::SourceDir() + "/tools/fixtures/stereo-440l-660r.mp3"});
        qputenv("ZORVI_STATION_HOST", QByteArray::fromStdString(station.hostPort()));
        auto form = std::make_unique<TRadioZorviForm>(nullptr);
        QVERIFY(!form->Halted());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));

        zorvi::test::SinkRecorder recorder;
        form->ImagePlayClick();
        QTRY_VERIFY_WITH_TIMEOUT(Playing(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!form->LabelPrzeplywnosc->text().isEmpty(), 10000);
        QTest::qWait(1500);  // sound at the sink
        const std::vector<int16_t> heard = recorder.stop();
        const double left = zorvi::test::ToneAmplitude(heard, 0, 440);
        const double right = zorvi::test::ToneAmplitude(heard, 1, 660);
        qInfo("on Wayland: name %s, bitrate %s; sink 440 Hz left %.3f, 660 Hz right %.3f",
              qPrintable(form->LabelNazwaRadia->text()),
              qPrintable(form->LabelPrzeplywnosc->text()), left, right);
        QVERIFY(left > 0.02);
        QVERIFY(right > 0.02);

        form->ImageStopClick();
        form.reset();
        QTRY_VERIFY_WITH_TIMEOUT(zorvi::WorkerThread.load() == 0, 20000);
        zorvi::StreamHandle = 0;
    }

    // Minimised (a Wayland session has no notification area here, so the
    // window keeps its taskbar entry); a later copy's hand-over sets it back
    // to normal and leaves the launcher's activation token where Qt's Wayland
    // shell takes it for the window's activation. A client cannot undo a
    // minimise on Wayland by itself: the compositor shows the window again
    // on that activation, and this weston offers no xdg-activation, so the
    // token stays unused and exposure is not asked for here.
    void laterCopyRestores() {
        TLMDOneInstance guard(QStringLiteral(ZORVI_PROBE));
        QVERIFY(guard.IsFirstInstance());
        TRadioZorviForm form(&guard);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.setWindowState(form.windowState() | Qt::WindowMinimized);
        QTRY_VERIFY(form.isMinimized());
        QVERIFY(!form.TrayIcon->isVisible());

        QProcess later;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"),
                           QStringLiteral("zorvi-test-token_1"));
        later.setProcessEnvironment(environment);
        later.start(QStringLiteral(ZORVI_PROBE), {});
        QVERIFY(later.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(later.state() == QProcess::NotRunning, 20000);
        QCOMPARE(later.exitCode(), 0);
        QVERIFY(form.isVisible());
        QVERIFY(!form.isMinimized());
        QCOMPARE(form.focusWidget(), static_cast<QWidget*>(form.LMDTrackBar));
        QCOMPARE(qgetenv("XDG_ACTIVATION_TOKEN"), QByteArray("zorvi-test-token_1"));
        qunsetenv("XDG_ACTIVATION_TOKEN");
    }
};

int main(int argc, char* argv[]) {
    QTemporaryDir runtime;
    if (!runtime.isValid()) return 1;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    Weston weston;
    if (!weston.Start(runtime.path())) {
        std::printf("FAIL: weston did not start\n");
        return 1;
    }
    qputenv("WAYLAND_DISPLAY", "wayland-zorvi");
    qputenv("QT_QPA_PLATFORM", "wayland");
    QApplication app(argc, argv);
    WaylandTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_wayland.moc"
