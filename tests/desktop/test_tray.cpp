// The notification-area icon under the X server of the environment, with a
// real notification-area host (trayer) that the test starts and stops, and the
// real engine: what the icon's menu plays is heard at the test's null sink.
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "DesktopTestSupport.h"
#include "WindowTest.h"
#include "binding/Bass.h"
#include "platform/SingleInstance.h"
#include "streaming/PlaybackSession.h"
#include "ui/DesktopIntegration.h"
#include "ui/MainWindow.h"

using zorvi::streaming::PlaybackPhase;
using zorvi::streaming::PlaybackSession;
using namespace zorvi::test;

namespace {

// The menu's texts, written out here rather than taken from the program.
constexpr const char* kRestore = "Przywróć okno";
constexpr const char* kPlay = "Odtwarzaj";
constexpr const char* kStop = "Zatrzymaj odtwarzanie";
constexpr const char* kMute = "Wycisz dźwięk";
constexpr const char* kUnmute = "Włącz dźwięk";
constexpr const char* kQuit = "Zakończ";

// The menu's entries with the play and the mute entry as given; "" for the separator.
QStringList Entries(const char* play, const char* mute) {
    return {QString::fromUtf8(kRestore), QString::fromUtf8(play), QString::fromUtf8(mute),
            QString(), QString::fromUtf8(kQuit)};
}

// What the application's loop returns when the test's deadline, not the program, ended it.
constexpr int kLoopNotEnded = 99;

QString Run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(15000);
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// True when the X window has been reparented away from the root (embedded).
bool Embedded(WId window) {
    const QString tree =
        Run(QStringLiteral("xwininfo"),
            {QStringLiteral("-id"), QString::number(window), QStringLiteral("-tree")});
    static const QRegularExpression parent(QStringLiteral("Parent window id: (.*)"));
    const QRegularExpressionMatch line = parent.match(tree);
    return line.hasMatch() && !line.captured(1).contains(QLatin1String("(the root window)"));
}

// The window's place on the screen as the X server has it.
QRect XGeometry(WId window) {
    const QString info =
        Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    auto field = [&](const char* name) {
        const QRegularExpression line(QStringLiteral("%1:\\s+(-?\\d+)").arg(name));
        return line.match(info).captured(1).toInt();
    };
    return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                 field("Height"));
}

bool BalloonShows(const QString& text) {
    QWidget* balloon = VisibleTopLevel("QBalloonTip");
    if (!balloon) return false;
    for (QLabel* label : balloon->findChildren<QLabel*>()) {
        if (label->text() == text) return true;
    }
    return false;
}

// Counts presses that reach the icon's own window.
class PressCounter : public QObject {
public:
    int presses = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() &&
            qstrcmp(watched->metaObject()->className(), "QSystemTrayIconSys") == 0) {
            ++presses;
        }
        return false;
    }
};

// Counts the close events that reach the window.
class CloseCounter : public QObject {
public:
    int closes = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close) ++closes;
        return false;
    }
};

// Where the balloon is each time it is shown: Qt moves a balloon shown before the icon was
// docked once the icon has its place, but by then it has been seen at the screen's corner.
class BalloonPlaces : public QObject {
public:
    QList<QRect> places;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType() &&
            qstrcmp(watched->metaObject()->className(), "QBalloonTip") == 0) {
            places << static_cast<QWidget*>(watched)->geometry();
        }
        return false;
    }
};

}  // namespace

class TrayTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"),
                 "run under scripts/with-test-services.sh (needs the null sink)");
        QVERIFY(runtime_.isValid());
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
        QVERIFY2(Bass::Loaded(), Bass::LoadError());
    }

    void cleanupTestCase() { StopHost(); }

    // The fault mended: with no notification area the window is minimised
    // normally, keeping its taskbar entry, and no balloon is shown.
    void withoutHostMinimisesNormally() {
        if (QSystemTrayIcon::isSystemTrayAvailable()) QSKIP("a notification area already runs");
        OpenedWindow window;
        QCOMPARE(window.open(), kReady);
        MainWindow& form = window.form();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        for (int round = 0; round < 2; ++round) {
            form.showMinimized();
            QTRY_VERIFY(form.isMinimized());
            QVERIFY(form.isVisible());
            QVERIFY(!form.trayIcon->isVisible());
            QCOMPARE(VisibleTopLevel("QBalloonTip"), nullptr);
            QVERIFY(!Run(QStringLiteral("xwininfo"),
                         {QStringLiteral("-id"), QString::number(form.winId())})
                         .contains(QLatin1String("IsUnMapped")));
            form.showNormal();
            QTRY_VERIFY(!form.isMinimized());
        }
    }

    // Minimise: hidden, icon in the notification area with its tool tip, the
    // balloon each time; a double-click with any button brings the window
    // back in its place, normal, with the slider focused.
    void minimiseToIconAndBack() {
        StartHost();
        OpenedWindow window;
        QCOMPARE(window.open(), kReady);
        MainWindow& form = window.form();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QPoint place = form.pos();
        PressCounter presses;
        qApp->installEventFilter(&presses);

        const Qt::MouseButton buttons[] = {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton};
        for (Qt::MouseButton button : buttons) {
            QVERIFY(HideInTray(form));

            // A single click of this button does nothing; the right one opens the menu,
            // which Escape closes again.
            const int before = presses.presses;
            Click(form, button, 1);
            QTRY_VERIFY_WITH_TIMEOUT(presses.presses > before, 10000);
            QCoreApplication::processEvents();
            QVERIFY(!form.isVisible());
            QVERIFY(form.trayIcon->isVisible());
            QMenu* menu = form.trayIcon->contextMenu();
            if (button == Qt::RightButton) {
                QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 10000);
                Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
                QTRY_VERIFY_WITH_TIMEOUT(!menu->isVisible(), 10000);
            } else {
                QVERIFY(!menu->isVisible());
            }

            Click(form, button, 2);
            QTRY_VERIFY_WITH_TIMEOUT(form.isVisible(), 10000);
            QVERIFY(!form.isMinimized());
            QVERIFY(!form.trayIcon->isVisible());
            QCOMPARE(form.pos(), place);
            QTRY_COMPARE(form.focusWidget(), static_cast<QWidget*>(form.ui.volumeSlider));
        }
        qApp->removeEventFilter(&presses);
    }

    // The icon's menu on the right button, each entry clicked through the X server: each does
    // what the window's control does, and the play and the mute entries name what they would do
    // now. Play, mute, unmute and stop are heard at the sink and leave the window hidden.
    void menuOnIcon() {
        StartHost();
        LocalStation station(
            {"--audio", "1=" + SourceDir() + "/tools/fixtures/stereo-440l-660r.mp3"});
        UseStation(station);
        OpenedWindow window;
        QVERIFY(OpenInTray(window));
        MainWindow& form = window.form();
        const PlaybackSession* session = form.session();

        QVERIFY(Choose(form, kPlay, kMute, kPlay));
        QTRY_VERIFY_WITH_TIMEOUT(session->playing() && session->phase() == PlaybackPhase::Playing,
                                 kLong);
        QTRY_COMPARE_WITH_TIMEOUT(form.ui.stationLabel->text(), kStationName, kLong);
        const double playing = LeftTone();
        QVERIFY(!form.isVisible());

        QVERIFY(Choose(form, kStop, kMute, kMute));
        QTRY_VERIFY_WITH_TIMEOUT(form.muted(), 10000);
        QVERIFY(form.ui.unmuteButton->isVisibleTo(&form));
        const double muted = LeftTone();
        QVERIFY(session->playing());
        QVERIFY(!form.isVisible());

        QVERIFY(Choose(form, kStop, kUnmute, kUnmute));
        QTRY_VERIFY_WITH_TIMEOUT(!form.muted(), 10000);
        QVERIFY(form.ui.muteButton->isVisibleTo(&form));
        QTRY_VERIFY_WITH_TIMEOUT(!form.volumeTimer->isActive(), 10000);
        const double back = LeftTone();
        QVERIFY(!form.isVisible());

        QVERIFY(Choose(form, kStop, kMute, kStop));
        QTRY_COMPARE_WITH_TIMEOUT(session->phase(), PlaybackPhase::Stopped, kLong);
        QVERIFY(!session->playing());
        QCOMPARE(form.ui.stationLabel->text(), QString());
        const double stopped = LeftTone();
        QVERIFY(!form.isVisible());
        qInfo("440 Hz at the sink from the menu: play %.3f, mute %.4f, unmute %.3f, stop %.4f",
              playing, muted, back, stopped);
        QVERIFY(playing > 0.05);
        QVERIFY(muted < 0.005);
        QVERIFY(qAbs(back / playing - 1.0) < 0.1);
        QVERIFY(stopped < 0.005);

        QVERIFY(Choose(form, kPlay, kMute, kRestore));
        QTRY_VERIFY_WITH_TIMEOUT(form.isVisible(), 10000);
        QVERIFY(!form.isMinimized());
        QTRY_VERIFY_WITH_TIMEOUT(!form.trayIcon->isVisible(), 10000);
    }

    // A second start while the window sits in the notification area shows it
    // again; the icon stays until it is double-clicked.
    void secondStartShowsHiddenWindow() {
        StartHost();
        zorvi::platform::SingleInstance guard(QStringLiteral(ZORVI_PROBE));
        QVERIFY(guard.isFirstInstance());
        OpenedWindow window(&guard);
        QVERIFY(OpenInTray(window));
        MainWindow& form = window.form();
        QVERIFY(ShowBySecondStart(form));

        Click(form, Qt::LeftButton, 2);
        QTRY_VERIFY_WITH_TIMEOUT(!form.trayIcon->isVisible(), 10000);
        QVERIFY(form.isVisible());
    }

    // Whether a notification area exists is asked at each minimise: once the
    // host has gone, the window minimises normally again.
    void hostGoneMinimisesNormally() {
        StartHost();
        OpenedWindow window;
        QVERIFY(OpenInTray(window));
        MainWindow& form = window.form();
        Click(form, Qt::LeftButton, 2);
        QTRY_VERIFY_WITH_TIMEOUT(form.isVisible(), 10000);

        StopHost();
        QTRY_VERIFY_WITH_TIMEOUT(!QSystemTrayIcon::isSystemTrayAvailable(), 20000);
        form.setWindowState(form.windowState() | Qt::WindowMinimized);
        QVERIFY(form.isMinimized());
        QVERIFY(form.isVisible());
        QVERIFY(!form.trayIcon->isVisible());
    }

    // "Zakończ" closes the window as its own close does (as a window manager asks for it, the
    // last row), and the application's loop, which the program's main runs, ends with 0: from
    // the notification area, and from the icon of a window that a second start has shown.
    // Last: it runs the application's loop to its end.
    void quitFromMenu_data() {
        QTest::addColumn<bool>("fromMenu");
        QTest::addColumn<bool>("shown");
        QTest::newRow("menu, window hidden") << true << false;
        QTest::newRow("menu, window shown beside its icon") << true << true;
        QTest::newRow("window's close, shown beside its icon") << false << true;
    }

    void quitFromMenu() {
        QFETCH(bool, fromMenu);
        QFETCH(bool, shown);
        StartHost();
        zorvi::platform::SingleInstance guard(QStringLiteral(ZORVI_PROBE));
        QVERIFY(guard.isFirstInstance());
        OpenedWindow window(&guard);
        QVERIFY(OpenInTray(window));
        MainWindow& form = window.form();
        if (shown) QVERIFY(ShowBySecondStart(form));

        CloseCounter closes;
        form.installEventFilter(&closes);
        const WId id = form.winId();
        if (fromMenu) {
            QCOMPARE(OpenMenu(form), Entries(kPlay, kMute));
            ChooseEntry(form, QString::fromUtf8(kQuit));
        } else {
            Run(QStringLiteral(ZORVI_XCLOSE), {QString::number(id)});
        }
        // The click is handled in the loop, which ends by the program's own doing or at the
        // deadline with a code of its own.
        QTimer deadline;
        deadline.setSingleShot(true);
        connect(&deadline, &QTimer::timeout, qApp, [] { QCoreApplication::exit(kLoopNotEnded); });
        deadline.start(kLong);
        QCOMPARE(QApplication::exec(), 0);
        QCOMPARE(closes.closes, 1);
        QVERIFY(!form.isVisible());
        // The window is gone from the X server, as the close of a window is.
        QVERIFY(!Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(id)})
                     .contains(QLatin1String("Map State")));
        form.removeEventFilter(&closes);
    }

private:
    // Opens the window as the program does and, once the X server shows it, minimises it into
    // the notification area (HideInTray's checks).
    bool OpenInTray(OpenedWindow& window) {
        [&] {
            QCOMPARE(window.open(), kReady);
            QVERIFY(QTest::qWaitForWindowExposed(&window.form()));
            QVERIFY(HideInTray(window.form()));
        }();
        return !QTest::currentTestFailed();
    }

    // Minimises the window and checks what the notification area shows.
    bool HideInTray(MainWindow& form) {
        BalloonPlaces shows;
        qApp->installEventFilter(&shows);
        // As a window manager's minimise arrives (showMinimized() would show
        // the window again after the state change).
        form.setWindowState(form.windowState() | Qt::WindowMinimized);
        if (!QTest::qWaitFor([&] { return !form.isVisible(); }, 10000)) {
            qWarning() << "still shown, state" << form.windowState();
            return false;
        }
        [&] {
            QVERIFY(form.isMinimized());
            QVERIFY(form.trayIcon->isVisible());
            QCOMPARE(form.trayIcon->toolTip(), QStringLiteral("Radio Zorvi 96,8 FM"));
            QWidget* icon = VisibleTopLevel("QSystemTrayIconSys");
            QVERIFY(icon);
            QTRY_VERIFY_WITH_TIMEOUT(Embedded(icon->winId()), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(BalloonShows(QString::fromUtf8(zorvi::ui::kBalloonTitle)),
                                     10000);
            QVERIFY(BalloonShows(QString::fromUtf8(zorvi::ui::kBalloonText)));
            // The balloon points at the docked icon, not at the screen's corner.
            QWidget* balloon = VisibleTopLevel("QBalloonTip");
            QVERIFY(balloon);
            // Where the area has put the icon, as the X server tells.
            QTRY_VERIFY_WITH_TIMEOUT(XGeometry(icon->winId()).topLeft() != QPoint(0, 0), 10000);
            const QPoint iconCentre = XGeometry(icon->winId()).center();
            QVERIFY(!shows.places.isEmpty());
            for (const QRect& place : shows.places) {
                QVERIFY2(place.adjusted(-2, -2, 2, 2).contains(iconCentre),
                         qPrintable(QStringLiteral("balloon shown at %1,%2 %3x%4, icon centre "
                                                   "at %5,%6")
                                        .arg(place.x())
                                        .arg(place.y())
                                        .arg(place.width())
                                        .arg(place.height())
                                        .arg(iconCentre.x())
                                        .arg(iconCentre.y())));
            }
            QTRY_COMPARE(form.trayIcon->geometry().center(), iconCentre);
            // Its close button has a name for assistive technology.
            const QList<QPushButton*> buttons = balloon->findChildren<QPushButton*>();
            QCOMPARE(buttons.size(), 1);
            QCOMPARE(buttons.first()->accessibleName(), QStringLiteral(u"Zamknij"));
            // The balloon may lie over the icon; a click on it dismisses it.
            const QPoint centre = balloon->geometry().center();
            Run(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(centre.x()),
                 QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1")});
            QTRY_VERIFY_WITH_TIMEOUT(!VisibleTopLevel("QBalloonTip"), 10000);
            QVERIFY(!form.isVisible());
        }();
        qApp->removeEventFilter(&shows);
        return !QTest::currentTestFailed();
    }

    // Brings the hidden window back by a second start of the program, as a later copy's
    // hand-over does; the icon stays.
    bool ShowBySecondStart(MainWindow& form) {
        QProcess later;
        later.start(QStringLiteral(ZORVI_PROBE), {});
        [&] {
            QVERIFY(later.waitForStarted(10000));
            QTRY_VERIFY_WITH_TIMEOUT(later.state() == QProcess::NotRunning, 20000);
            QCOMPARE(later.exitCode(), 0);
            QVERIFY(form.isVisible());
            QVERIFY(!form.isMinimized());
            QVERIFY(form.trayIcon->isVisible());
        }();
        return !QTest::currentTestFailed();
    }

    // Opens the icon's menu, checks its entries (with the play and the mute entry as given),
    // clicks `entry` and waits for the menu to close.
    bool Choose(MainWindow& form, const char* play, const char* mute, const char* entry) {
        [&] {
            QCOMPARE(OpenMenu(form), Entries(play, mute));
            ChooseEntry(form, QString::fromUtf8(entry));
            QTRY_VERIFY_WITH_TIMEOUT(!form.trayIcon->contextMenu()->isVisible(), 10000);
        }();
        return !QTest::currentTestFailed();
    }

    // Opens the icon's menu with a right click; its entries' texts, "" for a separator.
    QStringList OpenMenu(MainWindow& form) {
        QMenu* menu = form.trayIcon->contextMenu();
        Click(form, Qt::RightButton, 1);
        if (!QTest::qWaitFor([&] { return menu->isVisible(); }, 10000)) return {};
        QStringList texts;
        for (QAction* action : menu->actions()) texts << action->text();
        return texts;
    }

    // Clicks the entry of the open menu through the X server.
    void ChooseEntry(MainWindow& form, const QString& text) {
        QMenu* menu = form.trayIcon->contextMenu();
        for (QAction* action : menu->actions()) {
            if (action->text() != text) continue;
            const QPoint centre = menu->mapToGlobal(menu->actionGeometry(action).center());
            Run(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(centre.x()),
                 QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1")});
            return;
        }
        QFAIL(qPrintable(QStringLiteral("no entry ") + text));
    }

    // Clicks the icon through the X server, once or twice quickly.
    void Click(MainWindow& form, Qt::MouseButton button, int times) {
        const QPoint centre = form.trayIcon->geometry().center();
        const int number = button == Qt::LeftButton ? 1 : button == Qt::MiddleButton ? 2 : 3;
        Run(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
             QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(times),
             QStringLiteral("--delay"), QStringLiteral("60"), QString::number(number)});
    }

    void StartHost() {
        if (host_.state() != QProcess::NotRunning) return;
        host_.start(QStringLiteral("trayer"),
                    {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                     QStringLiteral("right"), QStringLiteral("--widthtype"),
                     QStringLiteral("pixel"), QStringLiteral("--width"), QStringLiteral("120"),
                     QStringLiteral("--height"), QStringLiteral("32")});
        QVERIFY(host_.waitForStarted(10000));
        // trayer owns _NET_SYSTEM_TRAY_S0 once it serves.
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 20000);
    }

    void StopHost() {
        if (host_.state() == QProcess::NotRunning) return;
        host_.terminate();
        if (!host_.waitForFinished(5000)) {
            host_.kill();
            host_.waitForFinished(5000);
        }
    }

    QTemporaryDir runtime_;
    QProcess host_;
};

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("SKIP: needs an X server (DISPLAY)\n");
        return 77;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    return RunWindowTest<TrayTest>(argc, argv);
}

#include "test_tray.moc"
