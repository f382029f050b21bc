// The window's style following and hover colours, in-process on the offscreen
// platform, with a portal the test runs on its own session bus.
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include "DesktopTestSupport.h"
#include "WindowTest.h"
#include "binding/Bass.h"
#include "theme/Styles.h"
#include "ui/DesktopIntegration.h"
#include "ui/MainWindow.h"

namespace {

const QString kDark = QStringLiteral("Dark");
const QString kLight = QStringLiteral("Light");
const QColor kNormal(34, 83, 152);     // 9982754
const QColor kHighlight(30, 73, 134);  // 8800542

enum class Hover { EnterSlider, LeaveSlider, EnterLabel, LeaveLabel };

const char* Name(Hover event) {
    switch (event) {
        case Hover::EnterSlider:
            return "enter slider";
        case Hover::LeaveSlider:
            return "leave slider";
        case Hover::EnterLabel:
            return "enter label";
        case Hover::LeaveLabel:
            return "leave label";
    }
    return "";
}

}  // namespace

Q_DECLARE_METATYPE(QList<Hover>)

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(runtime_.isValid());
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
        QVERIFY(bus_.Start());
        QVERIFY2(Bass::Load(), Bass::LoadError());
        QVERIFY(portal_.Start());
    }

    void cleanupTestCase() { Bass::Unload(); }

    // Dark at start gives the dark style before the window is first shown;
    // the portal's colour-scheme signal switches it while it runs.
    void styleFollowsAppMode() {
        QVERIFY(zorvi::theme::TrySetStyle(kLight, false));  // as main() starts
        QVERIFY(portal_.SetScheme(1));
        zorvi::test::OpenedWindow window;
        QCOMPARE(window.open(zorvi::test::OpenedWindow::Shown::No), zorvi::test::kReady);
        MainWindow& form = window.form();
        QVERIFY(!form.isVisible());
        QCOMPARE(zorvi::theme::ActiveStyleName(), kDark);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Label texts keep their own colours in the dark style.
        QCOMPARE(form.ui.stationLabel->palette().color(QPalette::WindowText), QColor(Qt::white));
        QCOMPARE(form.ui.streamIdLabel->palette().color(QPalette::WindowText),
                 QColor(192, 192, 192));

        // The signal's value decides: the portal keeps answering "dark" (1) and is not asked.
        struct Step {
            const char* nameSpace;
            const char* key;
            uint value;
            QString style;
        };
        zorvi::platform::SettingsChangeNotifier notifier;
        QStringList witness;
        connect(&notifier, &zorvi::platform::SettingsChangeNotifier::colorSchemeChanged,
                [&](bool) { witness << QStringLiteral("color-scheme"); });
        connect(&notifier, &zorvi::platform::SettingsChangeNotifier::settingChanged,
                [&](const QString& key) { witness << key; });
        const Step steps[] = {
            {"org.freedesktop.appearance", "color-scheme", 2, kLight},
            {"org.freedesktop.appearance", "color-scheme", 1, kDark},
            {"org.freedesktop.appearance", "color-scheme", 0, kLight},
            // Other settings change nothing.
            {"org.freedesktop.appearance", "accent-color", 1, kLight},
            {"org.gnome.desktop.interface", "color-scheme", 1, kLight},
            {"org.freedesktop.appearance", "color-scheme", 1, kDark},
        };
        const uint reads = portal_.Reads();
        for (const Step& step : steps) {
            QVERIFY(portal_.Emit(QString::fromLatin1(step.nameSpace), QString::fromLatin1(step.key),
                                 step.value));
            // Signals arrive in order, and the window's connection was made before this one's:
            // once the marker has arrived here, the window has handled the step.
            QVERIFY(portal_.Emit(QStringLiteral("org.zorvi.marker"), QStringLiteral("marker"), 0));
            QTRY_VERIFY_WITH_TIMEOUT(witness.contains(QStringLiteral("marker")), 10000);
            witness.clear();
            QCOMPARE(zorvi::theme::ActiveStyleName(), step.style);
        }
        QCOMPARE(portal_.Reads(), reads);
        QCOMPARE(form.ui.stationLabel->palette().color(QPalette::WindowText), QColor(Qt::white));
    }

    // Every order of the four notifications: the last one wins, and the
    // label's colour property follows the slider's colour.
    void hoverEveryOrder_data() {
        QTest::addColumn<QList<Hover>>("events");
        QList<Hover> events{Hover::EnterSlider, Hover::LeaveSlider, Hover::EnterLabel,
                            Hover::LeaveLabel};
        do {
            QStringList name;
            for (Hover event : events) name << QString::fromLatin1(Name(event));
            QTest::newRow(qPrintable(name.join(QStringLiteral(", ")))) << events;
        } while (std::next_permutation(events.begin(), events.end()));
    }

    void hoverEveryOrder() {
        QFETCH(QList<Hover>, events);
        zorvi::test::OpenedWindow window;
        QCOMPARE(window.open(), zorvi::test::kReady);
        MainWindow& form = window.form();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.ui.volumeSlider->color(), kNormal);
        for (Hover event : events) {
            const bool slider = event == Hover::EnterSlider || event == Hover::LeaveSlider;
            QWidget* target =
                slider ? static_cast<QWidget*>(form.ui.volumeSlider) : form.ui.volumeLabel;
            if (event == Hover::EnterSlider || event == Hover::EnterLabel) {
                const QPointF inside(2, 2);
                QEnterEvent enter(inside, inside, target->mapToGlobal(inside));
                QApplication::sendEvent(target, &enter);
            } else {
                QEvent leave(QEvent::Leave);
                QApplication::sendEvent(target, &leave);
            }
            const bool entered = event == Hover::EnterSlider || event == Hover::EnterLabel;
            QCOMPARE(form.ui.volumeSlider->color(), entered ? kHighlight : kNormal);
        }
    }

    // The pointer moved by the platform: over the slider, onto the label,
    // away; a click meanwhile moves the slider but keeps the colour.
    void hoverWithPointer() {
        zorvi::test::OpenedWindow window;
        QCOMPARE(window.open(), zorvi::test::kReady);
        MainWindow& form = window.form();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const auto centre = [&](QWidget* widget) {
            return widget->mapTo(&form, widget->rect().center());
        };
        QTest::mouseMove(&form, QPoint(20, 20));
        QTRY_COMPARE(form.ui.volumeSlider->color(), kNormal);
        QTest::mouseMove(&form, centre(form.ui.volumeSlider));
        QTRY_COMPARE(form.ui.volumeSlider->color(), kHighlight);

        const int before = form.ui.volumeSlider->position();
        const QPoint nearEnd(form.ui.volumeSlider->width() - 12,
                             form.ui.volumeSlider->height() / 2);
        QTest::mouseClick(form.ui.volumeSlider, Qt::LeftButton, {}, nearEnd);
        QTRY_VERIFY(form.ui.volumeSlider->position() != before);
        QCOMPARE(form.ui.volumeSlider->color(), kHighlight);

        QTest::mouseMove(&form, centre(form.ui.volumeLabel));
        QTRY_COMPARE(form.ui.volumeSlider->color(), kHighlight);
        QTest::mouseMove(&form, QPoint(20, 20));
        QTRY_COMPARE(form.ui.volumeSlider->color(), kNormal);

        // The colours do not depend on the style.
        for (const QString& style : {kDark, kLight}) {
            QVERIFY(zorvi::theme::TrySetStyle(style, false));
            QTest::mouseMove(&form, centre(form.ui.volumeLabel));
            QTRY_COMPARE(form.ui.volumeSlider->color(), kHighlight);
            QTest::mouseMove(&form, QPoint(20, 20));
            QTRY_COMPARE(form.ui.volumeSlider->color(), kNormal);
        }
    }

private:
    QTemporaryDir runtime_;
    PrivateBus bus_;
    PortalService portal_;
};

QTEST_MAIN(WindowTest)
#include "test_window.moc"
