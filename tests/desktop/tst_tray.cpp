// The notification-area icon under the X server of the environment, with a
// real notification-area host (trayer) that the test starts and stops.
#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "app/EngineSession.h"
#include "binding/Bass.h"
#include "platform/SingleInstance.h"
#include "ui/DesktopIntegration.h"
#include "ui/MainWindow.h"

namespace {

QWidget* TopLevel(const char* className, bool visibleOnly) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if ((!visibleOnly || widget->isVisible()) &&
            qstrcmp(widget->metaObject()->className(), className) == 0) {
            return widget;
        }
    }
    return nullptr;
}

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

bool BalloonShows(const QString& text) {
    QWidget* balloon = TopLevel("QBalloonTip", true);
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

}  // namespace

class TrayTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(runtime_.isValid());
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
        QVERIFY2(Bass::Load(), Bass::LoadError());
    }

    void cleanupTestCase() {
        StopHost();
        Bass::Unload();
    }

    // The fault mended: with no notification area the window is minimised
    // normally, keeping its taskbar entry, and no balloon is shown.
    void withoutHostMinimisesNormally() {
        if (QSystemTrayIcon::isSystemTrayAvailable()) QSKIP("a notification area already runs");
        zorvi::app::EngineSession engine;
        MainWindow form(nullptr);
        QCOMPARE(engine.Open(&form), zorvi::app::EngineSession::OpenResult::Ready);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        for (int round = 0; round < 2; ++round) {
            form.showMinimized();
            QTRY_VERIFY(form.isMinimized());
            QVERIFY(form.isVisible());
            QVERIFY(!form.trayIcon->isVisible());
            QCOMPARE(TopLevel("QBalloonTip", true), nullptr);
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
        zorvi::app::EngineSession engine;
        MainWindow form(nullptr);
        QCOMPARE(engine.Open(&form), zorvi::app::EngineSession::OpenResult::Ready);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QPoint place = form.pos();
        PressCounter presses;
        qApp->installEventFilter(&presses);

        const Qt::MouseButton buttons[] = {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton};
        for (Qt::MouseButton button : buttons) {
            QVERIFY(HideInTray(form));

            // A single click of this button does nothing.
            const int before = presses.presses;
            Click(form, button, 1);
            QTRY_VERIFY_WITH_TIMEOUT(presses.presses > before, 10000);
            QCoreApplication::processEvents();
            QVERIFY(!form.isVisible());
            QVERIFY(form.trayIcon->isVisible());

            Click(form, button, 2);
            QTRY_VERIFY_WITH_TIMEOUT(form.isVisible(), 10000);
            QVERIFY(!form.isMinimized());
            QVERIFY(!form.trayIcon->isVisible());
            QCOMPARE(form.pos(), place);
            QTRY_COMPARE(form.focusWidget(), static_cast<QWidget*>(form.ui.volumeSlider));
        }
        qApp->removeEventFilter(&presses);
    }

    // A second start while the window sits in the notification area shows it
    // again; the icon stays until it is double-clicked.
    void secondStartShowsHiddenWindow() {
        StartHost();
        zorvi::platform::SingleInstance guard(QStringLiteral(ZORVI_PROBE));
        QVERIFY(guard.isFirstInstance());
        zorvi::app::EngineSession engine;
        MainWindow form(&guard);
        QCOMPARE(engine.Open(&form), zorvi::app::EngineSession::OpenResult::Ready);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(HideInTray(form));

        QProcess later;
        later.start(QStringLiteral(ZORVI_PROBE), {});
        QVERIFY(later.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(later.state() == QProcess::NotRunning, 20000);
        QCOMPARE(later.exitCode(), 0);
        QVERIFY(form.isVisible());
        QVERIFY(!form.isMinimized());
        QVERIFY(form.trayIcon->isVisible());

        Click(form, Qt::LeftButton, 2);
        QTRY_VERIFY_WITH_TIMEOUT(!form.trayIcon->isVisible(), 10000);
        QVERIFY(form.isVisible());
    }

    // Whether a notification area exists is asked at each minimise: once the
    // host has gone, the window minimises normally again.
    void hostGoneMinimisesNormally() {
        StartHost();
        zorvi::app::EngineSession engine;
        MainWindow form(nullptr);
        QCOMPARE(engine.Open(&form), zorvi::app::EngineSession::OpenResult::Ready);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(HideInTray(form));
        Click(form, Qt::LeftButton, 2);
        QTRY_VERIFY_WITH_TIMEOUT(form.isVisible(), 10000);

        StopHost();
        QTRY_VERIFY_WITH_TIMEOUT(!QSystemTrayIcon::isSystemTrayAvailable(), 20000);
        form.setWindowState(form.windowState() | Qt::WindowMinimized);
        QVERIFY(form.isMinimized());
        QVERIFY(form.isVisible());
        QVERIFY(!form.trayIcon->isVisible());
    }

private:
    // Minimises the window and checks what the notification area shows.
    bool HideInTray(MainWindow& form) {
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
            QWidget* icon = TopLevel("QSystemTrayIconSys", true);
            QVERIFY(icon);
            QTRY_VERIFY_WITH_TIMEOUT(Embedded(icon->winId()), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(BalloonShows(QString::fromUtf8(zorvi::ui::kBalloonTitle)),
                                     10000);
            QVERIFY(BalloonShows(QString::fromUtf8(zorvi::ui::kBalloonText)));
            // The balloon may lie over the icon; a click on it dismisses it.
            QWidget* balloon = TopLevel("QBalloonTip", true);
            QVERIFY(balloon);
            const QPoint centre = balloon->geometry().center();
            Run(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(centre.x()),
                 QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1")});
            QTRY_VERIFY_WITH_TIMEOUT(!TopLevel("QBalloonTip", true), 10000);
            QVERIFY(!form.isVisible());
        }();
        return !QTest::currentTestFailed();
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
    QApplication app(argc, argv);
    TrayTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tray.moc"
