// The window on a Wayland compositor (weston, headless, started here): it is
// shown, it plays the local station into the null sink, and a later copy's
// hand-over brings it back from the minimised state. With --tray, the session
// bus (started here) has a D-Bus notification area: minimising hides the
// window behind its item, and the host's Activate brings it back.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFile>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <memory>

#include "TestSupport.h"
#include "WindowTest.h"
#include "binding/Bass.h"
#include "platform/SingleInstance.h"
#include "streaming/ConnectWorker.h"
#include "streaming/PlaybackSession.h"
#include "ui/MainWindow.h"

namespace {

// True when a server accepts connections on the Unix socket at `path`. Its
// file appears at bind(), a moment before listen(): a client that connects in
// between is refused.
bool Accepts(const QByteArray& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= static_cast<qsizetype>(sizeof address.sun_path)) return false;
    std::memcpy(address.sun_path, path.constData(), path.size());
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    const bool accepted =
        ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    return accepted;
}

// A server the application connects to: started before the application,
// ready once it accepts connections on its socket.
class Server {
public:
    template <typename... Arguments>
    bool Start(const QString& socketPath, const char* program, Arguments... arguments) {
        const QByteArray socket = socketPath.toLocal8Bit();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives a test that crashed
            execlp(program, program, arguments..., static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid_ < 0) return false;
        bool exited = false;
        const bool ended = QTest::qWaitFor(
            [&] {
                if (Accepts(socket)) return true;
                exited = waitpid(pid_, nullptr, WNOHANG) == pid_;
                return exited;
            },
            20000);
        return ended && !exited;
    }

    ~Server() {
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
        QVERIFY(zorvi::test::UsePrivateSink());
        QVERIFY2(Bass::Load(), Bass::LoadError());
    }

    void cleanupTestCase() { Bass::Unload(); }

    // Shown by the compositor; Play reaches the station and the sink.
    void showsAndPlays() {
        zorvi::test::LocalStation station(
            {"--audio", "1=" + zorvi::test::SourceDir() + "/tools/fixtures/stereo-440l-660r.mp3"});
        qputenv("ZORVI_STATION_HOST", QByteArray::fromStdString(station.hostPort()));
        zorvi::test::OpenedWindow window;
        QCOMPARE(window.open(), zorvi::test::kReady);
        MainWindow& form = window.form();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        zorvi::test::SinkRecorder recorder;
        form.play();
        QTRY_VERIFY_WITH_TIMEOUT(form.session()->playing(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!form.ui.bitrateLabel->text().isEmpty(), 10000);
        QTest::qWait(1500);  // sound at the sink
        const std::vector<int16_t> heard = recorder.stop();
        const double left = zorvi::test::ToneAmplitude(heard, 0, 440);
        const double right = zorvi::test::ToneAmplitude(heard, 1, 660);
        qInfo("on Wayland: name %s, bitrate %s; sink 440 Hz left %.3f, 660 Hz right %.3f",
              qPrintable(form.ui.stationLabel->text()), qPrintable(form.ui.bitrateLabel->text()),
              left, right);
        QVERIFY(left > 0.02);
        QVERIFY(right > 0.02);

        form.stop();
        window.closeWindow();
        QTRY_VERIFY_WITH_TIMEOUT(!zorvi::streaming::ConnectWorkerRunning(), 20000);
    }

    // Minimised (a Wayland session has no notification area here, so the
    // window keeps its taskbar entry); a later copy's hand-over sets it back
    // to normal and leaves the launcher's activation token where Qt's Wayland
    // shell takes it for the window's activation. A client cannot undo a
    // minimise on Wayland by itself: the compositor shows the window again
    // on that activation, and this weston offers no xdg-activation, so the
    // token stays unused and exposure is not asked for here.
    void laterCopyRestores() {
        zorvi::platform::SingleInstance guard(QStringLiteral(ZORVI_PROBE));
        QVERIFY(guard.isFirstInstance());
        zorvi::test::OpenedWindow window(&guard);
        QCOMPARE(window.open(), zorvi::test::kReady);
        MainWindow& form = window.form();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.setWindowState(form.windowState() | Qt::WindowMinimized);
        QTRY_VERIFY(form.isMinimized());
        QVERIFY(!form.trayIcon->isVisible());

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
        QCOMPARE(form.focusWidget(), static_cast<QWidget*>(form.ui.volumeSlider));
        QCOMPARE(qgetenv("XDG_ACTIVATION_TOKEN"), QByteArray("zorvi-test-token_1"));
        qunsetenv("XDG_ACTIVATION_TOKEN");
    }
};

// The same on a session with a D-Bus notification area.
class WaylandTrayTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
        QVERIFY2(Bass::Load(), Bass::LoadError());
        area_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        area_.start(QStringLiteral(ZORVI_DBUS_PYTHON),
                    {QStringLiteral(ZORVI_TEST_SOURCE_DIR "/sni_watcher.py")});
        QVERIFY(area_.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(area_.canReadLine(), 20000);
        QCOMPARE(area_.readLine().trimmed(), QByteArray("ready"));
    }

    void cleanupTestCase() {
        area_.closeWriteChannel();  // the area ends with its input
        area_.waitForFinished(10000);
        Bass::Unload();
    }

    void minimiseAndActivate() {
        zorvi::test::OpenedWindow window;
        QCOMPARE(window.open(), zorvi::test::kReady);
        MainWindow& form = window.form();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.setWindowState(form.windowState() | Qt::WindowMinimized);
        QTRY_VERIFY(!form.isVisible());
        QVERIFY(form.trayIcon->isVisible());
        QStringList items;
        QTRY_VERIFY_WITH_TIMEOUT(!(items = Items()).isEmpty(), 10000);

        QDBusMessage activate = QDBusMessage::createMethodCall(
            items.constFirst().section('/', 0, 0), QStringLiteral("/StatusNotifierItem"),
            QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
        activate << 0 << 0;
        QDBusConnection::sessionBus().asyncCall(activate);
        QTRY_VERIFY_WITH_TIMEOUT(form.isVisible(), 10000);
        QVERIFY(!form.isMinimized());
        QVERIFY(!form.trayIcon->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTRY_VERIFY_WITH_TIMEOUT(Items().isEmpty(), 10000);
    }

private:
    QStringList Items() {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.kde.StatusNotifierWatcher"),
            QStringLiteral("/StatusNotifierWatcher"), QStringLiteral("org.zorvi.test.TrayControl"),
            QStringLiteral("Items"));
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::BlockWithGui);
        return reply.arguments().value(0).toStringList();
    }

    QProcess area_;
};

int main(int argc, char* argv[]) {
    QTemporaryDir runtime;
    if (!runtime.isValid()) return 1;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    Server weston;
    if (!weston.Start(runtime.filePath(QStringLiteral("wayland-zorvi")), "weston",
                      "--backend=headless-backend.so", "--socket=wayland-zorvi", "--idle-time=0")) {
        std::printf("FAIL: weston did not start\n");
        return 1;
    }
    qputenv("WAYLAND_DISPLAY", "wayland-zorvi");
    qputenv("QT_QPA_PLATFORM", "wayland");
    // Qt's Wayland plugin asks its EGL integration whether OpenGL windows get decorations, which
    // loads Mesa's driver. Mesa leaks 128 bytes there and unloads the driver before
    // LeakSanitizer looks, so no suppression can name it. The window draws in software (shared
    // memory buffers) either way; without the integration nothing of Mesa is loaded. Qt warns
    // once that it found no integration of that name.
    qputenv("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", "none");
    const bool tray = argc > 1 && qstrcmp(argv[1], "--tray") == 0;
    // Qt decides once per process whether the notification area is on
    // D-Bus: the bus is there before the application starts.
    Server bus;
    const QString busSocket = runtime.filePath(QStringLiteral("bus"));
    if (tray) {
        const QByteArray address = "--address=unix:path=" + busSocket.toLocal8Bit();
        if (!bus.Start(busSocket, "dbus-daemon", "--session", "--nofork", address.constData())) {
            std::printf("FAIL: dbus-daemon did not start\n");
            return 1;
        }
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + busSocket.toLocal8Bit());
        --argc;
        ++argv;
    }
    QApplication app(argc, argv);
    if (tray) {
        WaylandTrayTest test;
        return QTest::qExec(&test, argc, argv);
    }
    WaylandTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_wayland.moc"
