// The two styles, the app-mode query against a portal the test controls, and
// the settings-change notifications.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QToolTip>

#include "BoxWatch.h"
#include "DesktopTestSupport.h"
#include "platform/SettingsChangeNotifier.h"
#include "theme/AppMode.h"
#include "theme/Styles.h"

namespace {

using zorvi::theme::Look;

// These two strings are both passed to TrySetStyle and compared with what ActiveStyleName returns,
// so their spelling must match the registered style names exactly.
const QString kDark = QStringLiteral("Dark");
const QString kLight = QStringLiteral("Light");

}  // namespace

// The active style belongs to the whole application and outlives each test function. Every test
// therefore sets its own starting style and does not depend on the order in which the tests run.
class ThemeTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the tests, and a failure here keeps the test functions from
    // running at all.
    void initTestCase() { QVERIFY(bus_.Start()); }

    // In the light row the window differs from the other two parts, and in the dark row the tool
    // tip does, so a part painted with the wrong colour of its own style is noticed.
    void stylesPaintTheirParts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("window");
        QTest::addColumn<QColor>("messageBox");
        QTest::addColumn<QColor>("toolTip");
        QTest::newRow("light") << kLight << QColor(240, 240, 240) << QColor(255, 255, 255)
                               << QColor(255, 255, 255);
        QTest::newRow("dark") << kDark << QColor(32, 32, 32) << QColor(32, 32, 32)
                              << QColor(43, 43, 43);
    }

    void stylesPaintTheirParts() {
        QFETCH(QString, name);
        QFETCH(QColor, window);
        QFETCH(QColor, messageBox);
        QFETCH(QColor, toolTip);
        // Start from the other style so that the switch itself is seen.
        QVERIFY(zorvi::theme::TrySetStyle(name == kDark ? kLight : kDark, false));

        QWidget form;
        form.resize(200, 100);
        auto* label = new QLabel(QStringLiteral("Nazwa radia"), &form);
        // A role set explicitly on a widget takes precedence over the application palette. It is
        // set before the switch, so the later check shows that changing the style leaves it alone.
        QPalette labelPalette = label->palette();
        labelPalette.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(labelPalette);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        QVERIFY(zorvi::theme::TrySetStyle(name, false));
        QCOMPARE(zorvi::theme::ActiveStyleName(), name);
        QCOMPARE(QApplication::palette().color(QPalette::Window), window);
        // The client background follows the style.
        QCOMPARE(form.grab().toImage().pixelColor(190, 90), window);
        // The label keeps its own text colour.
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::white));

        QMessageBox box(QMessageBox::Information, QStringLiteral("Radio Zorvi"),
                        QStringLiteral("Komunikat"), QMessageBox::Ok);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        // A point this close to the corner lies in the margin, outside the icon, text and button.
        QCOMPARE(box.grab().toImage().pixelColor(2, 2), messageBox);
        box.close();

        QToolTip::showText(form.mapToGlobal(QPoint(10, 10)), QStringLiteral("Odtwarzaj"), &form);
        QWidget* tip = nullptr;
        // The tip is a private widget of Qt, so it can only be found by its class name. The lambda
        // also stores the pointer for the colour check below.
        QVERIFY(QTest::qWaitFor([&] { return (tip = VisibleTopLevel("QTipLabel")) != nullptr; }));
        QTRY_COMPARE(tip->grab().toImage().pixelColor(2, 2), toolTip);
        QToolTip::hideText();
    }

    void unknownStyleChangesNothing() {
        QVERIFY(zorvi::theme::TrySetStyle(kDark, false));
        const QColor window = QApplication::palette().color(QPalette::Window);
        const QString sheet = qApp->styleSheet();

        QVERIFY(!zorvi::theme::TrySetStyle(QStringLiteral("Windows12"), false));
        QVERIFY(!zorvi::theme::TrySetStyle(QString(), false));
        QCOMPARE(QApplication::activeModalWidget(), nullptr);

        // With error reporting an error box says so; it is closed here.
        zorvi::test::BoxWatch boxes;
        QVERIFY(!zorvi::theme::TrySetStyle(QStringLiteral("Windows12"), true));
        // If no box was seen the index is -1, for which value() returns an empty string. The next
        // check then fails with a message instead of reading out of range.
        const QString reported = boxes.seen.value(boxes.seen.size() - 1);
        QVERIFY2(reported.contains(QStringLiteral("Windows12")), qPrintable(reported));

        QCOMPARE(zorvi::theme::ActiveStyleName(), kDark);
        QCOMPARE(QApplication::palette().color(QPalette::Window), window);
        QCOMPARE(qApp->styleSheet(), sheet);
    }

    // Only scheme 1 that is actually delivered as a number gives dark. The failing rows keep
    // scheme 1 on purpose: a light result there can only come from the fallback, not from the
    // scheme.
    void darkModeFromPortal_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<uint>("scheme");
        QTest::addColumn<bool>("dark");
        QTest::newRow("prefers dark") << "normal" << 1u << true;
        QTest::newRow("no preference") << "normal" << 0u << false;
        QTest::newRow("prefers light") << "normal" << 2u << false;
        QTest::newRow("unknown value") << "normal" << 7u << false;
        QTest::newRow("old portal, Read only, dark") << "old" << 1u << true;
        QTest::newRow("old portal, Read only, light") << "old" << 2u << false;
        QTest::newRow("key missing") << "notfound" << 1u << false;
        QTest::newRow("portal fails") << "error" << 1u << false;
        QTest::newRow("value of another type") << "string" << 1u << false;
        QTest::newRow("portal too slow") << "slow" << 1u << false;
        QTest::newRow("no portal") << "absent" << 1u << false;
    }

    void darkModeFromPortal() {
        QFETCH(QString, mode);
        QFETCH(uint, scheme);
        QFETCH(bool, dark);
        PortalService portal;
        // In the "absent" row the service is never started, so the query finds nobody to answer.
        if (mode != QLatin1String("absent")) {
            QVERIFY(portal.Start());
            QVERIFY(portal.SetScheme(scheme));
            QVERIFY(portal.SetMode(mode));
        }
        QCOMPARE(zorvi::theme::SystemLook(), dark ? Look::Dark : Look::Light);

        // The style chosen from it, starting from the opposite one.
        QVERIFY(zorvi::theme::TrySetStyle(dark ? kLight : kDark, false));
        zorvi::theme::ApplyLook(zorvi::theme::SystemLook());
        QCOMPARE(zorvi::theme::ActiveStyleName(), dark ? kDark : kLight);
    }

    // The portal's colour-scheme signal carries the new scheme, which is taken as it is: the
    // portal is not asked again (it still answers the scheme it held before). Other settings
    // arrive under their own key and change no style.
    void settingChangesFollowed() {
        PortalService portal;
        QVERIFY(portal.Start());
        QVERIFY(portal.SetScheme(1));
        zorvi::platform::SettingsChangeNotifier notifier;
        // Both handlers append to both lists together, so the last entries of the two always
        // describe the same notification.
        QStringList seen;
        QList<QString> stylesAfter;
        connect(&notifier, &zorvi::platform::SettingsChangeNotifier::colorSchemeChanged,
                [&](bool prefersDark) {
                    seen << (prefersDark ? QStringLiteral("dark") : QStringLiteral("not dark"));
                    // The look is applied before the style is recorded, so the list holds the
                    // result of this change. The other handler applies nothing and records the
                    // style left by earlier steps.
                    zorvi::theme::ApplyLook(zorvi::theme::LookFor(prefersDark));
                    stylesAfter << zorvi::theme::ActiveStyleName();
                });
        connect(&notifier, &zorvi::platform::SettingsChangeNotifier::settingChanged,
                [&](const QString& key) {
                    seen << key;
                    stylesAfter << zorvi::theme::ActiveStyleName();
                });
        zorvi::theme::ApplyLook(zorvi::theme::SystemLook());
        QCOMPARE(zorvi::theme::ActiveStyleName(), kDark);

        struct Step {
            const char* nameSpace;
            const char* key;
            uint value;  // carried by the signal; the portal keeps answering 1
            const char* seen;
            QString style;
        };
        // The order matters. The second step returns to dark, so the accent colour with 0 and the
        // foreign namespace with 2 would show up as a change to light if they were wrongly taken
        // for the scheme.
        const Step steps[] = {
            {"org.freedesktop.appearance", "color-scheme", 0, "not dark", kLight},
            {"org.freedesktop.appearance", "color-scheme", 1, "dark", kDark},
            {"org.freedesktop.appearance", "accent-color", 0, "accent-color", kDark},
            {"org.gnome.desktop.interface", "color-scheme", 2, "color-scheme", kDark},
            {"org.freedesktop.appearance", "color-scheme", 2, "not dark", kLight},
            {"org.freedesktop.appearance", "color-scheme", 7, "not dark", kLight},
        };
        // Taken after the initial SystemLook query, so that only reads caused by the signals would
        // raise it.
        const uint reads = portal.Reads();
        for (const Step& step : steps) {
            // Counted before emitting, because the wait is for exactly one more record, from 0 to
            // 1 in the first step. The waiting macro keeps the event loop running so the signal
            // can arrive.
            const int count = seen.size();
            QVERIFY(portal.Emit(QString::fromLatin1(step.nameSpace), QString::fromLatin1(step.key),
                                step.value));
            QTRY_COMPARE_WITH_TIMEOUT(seen.size(), count + 1, 10000);
            QCOMPARE(seen.last(), QString::fromLatin1(step.seen));
            QCOMPARE(stylesAfter.last(), step.style);
        }
        QCOMPARE(portal.Reads(), reads);
    }

private:
    // A member rather than a local, so the bus outlives the portal that each test creates and
    // drops.
    PrivateBus bus_;
};

// This macro creates the QApplication before the test object, so palettes, style sheets and
// widgets are usable in every test.
QTEST_MAIN(ThemeTest)
#include "test_theme.moc"
