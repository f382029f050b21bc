// The platform plugin chosen for each kind of session, and that the user's own choice stays.
#include <QTest>

#include "platform/DisplayPlatform.h"

using zorvi::platform::SessionFacts;

// Feeds made-up session facts to the choosing function as table rows, so choice() never touches
// the real environment, and then checks in factsFromEnvironment() that the same facts are read
// from four environment variables. An expected empty value means that no plugin is named. In these
// rows xcb comes out when the session shows a sign of Wayland, an X11 display exists and the user
// has set no plugin.
class DisplayPlatformTest : public QObject {
    Q_OBJECT

private slots:
    void choice_data() {
        QTest::addColumn<QByteArray>("qpa");
        QTest::addColumn<QByteArray>("sessionType");
        QTest::addColumn<QByteArray>("wayland");
        QTest::addColumn<QByteArray>("x11");
        QTest::addColumn<QByteArray>("chosen");
        QTest::newRow("X11 session") << QByteArray() << QByteArray("x11") << QByteArray()
                                     << QByteArray(":0") << QByteArray();
        QTest::newRow("Wayland with XWayland")
            << QByteArray() << QByteArray("wayland") << QByteArray("wayland-0") << QByteArray(":0")
            << QByteArray("xcb");
        // Either sign of Wayland is enough: here the display name without a session type, in the
        // next row the session type without a display name.
        QTest::newRow("Wayland display, no session type")
            << QByteArray() << QByteArray() << QByteArray("wayland-0") << QByteArray(":1")
            << QByteArray("xcb");
        QTest::newRow("Wayland session type only")
            << QByteArray() << QByteArray("wayland") << QByteArray() << QByteArray(":0")
            << QByteArray("xcb");
        // With no X11 display there is nothing for xcb to connect to, so the result stays empty.
        QTest::newRow("Wayland without XWayland")
            << QByteArray() << QByteArray("wayland") << QByteArray("wayland-0") << QByteArray()
            << QByteArray();
        QTest::newRow("user chose Wayland")
            << QByteArray("wayland") << QByteArray("wayland") << QByteArray("wayland-0")
            << QByteArray(":0") << QByteArray();
        QTest::newRow("user chose offscreen") << QByteArray("offscreen") << QByteArray("x11")
                                              << QByteArray() << QByteArray(":0") << QByteArray();
        QTest::newRow("no display at all")
            << QByteArray() << QByteArray("tty") << QByteArray() << QByteArray() << QByteArray();
    }

    void choice() {
        QFETCH(QByteArray, qpa);
        QFETCH(QByteArray, sessionType);
        QFETCH(QByteArray, wayland);
        QFETCH(QByteArray, x11);
        // The four facts are given by position and share one type, so a swapped pair would still
        // compile.
        QTEST(zorvi::platform::DisplayPlatformFor(SessionFacts{qpa, sessionType, wayland, x11}),
              "chosen");
    }

    // The facts come from the environment as it is.
    void factsFromEnvironment() {
        qputenv("QT_QPA_PLATFORM", "minimal");
        qputenv("XDG_SESSION_TYPE", "wayland");
        qputenv("WAYLAND_DISPLAY", "wayland-7");
        qputenv("DISPLAY", ":7");
        const SessionFacts facts = zorvi::platform::SessionFactsFromEnvironment();
        QCOMPARE(facts.qpaPlatform, QByteArray("minimal"));
        QCOMPARE(facts.sessionType, QByteArray("wayland"));
        QCOMPARE(facts.waylandDisplay, QByteArray("wayland-7"));
        QCOMPARE(facts.x11Display, QByteArray(":7"));
        qunsetenv("QT_QPA_PLATFORM");
        // With the user's choice gone, the remaining facts (wayland, wayland-7, :7) match the
        // XWayland rows and give xcb.
        QCOMPARE(
            zorvi::platform::DisplayPlatformFor(zorvi::platform::SessionFactsFromEnvironment()),
            QByteArray("xcb"));
    }
};

QTEST_GUILESS_MAIN(DisplayPlatformTest)
#include "test_display_platform.moc"
