// The main window in-process on the offscreen platform, with the stand-in
// engine (tests/app/fake_bass.c) whose channel state the test steers, and the
// local station for the statistics page.

#include <QAccessible>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTcpSocket>
#include <QtTest>
#include <memory>

#include "StandInEngine.h"
#include "TestSupport.h"
#include "WindowTest.h"
#include "binding/Bass.h"
#include "platform/Connectivity.h"
#include "streaming/ConnectWorker.h"
#include "streaming/PlaybackSession.h"
#include "streaming/StationProfile.h"
#include "theme/Styles.h"
#include "ui/MainWindow.h"
#include "ui/MeterPace.h"

using zorvi::test::BoxWatch;
using zorvi::test::CloseBoxes;
using zorvi::ui::MeterIntervalMs;

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the cases. The control functions are looked up in the engine Bass::Load()
    // bound, so loading comes first; a null one means another engine was found, and Qt Test then
    // runs none of the cases.
    void initTestCase() {
        // Gives the process a runtime directory of its own before the first window is made, so
        // nothing is shared with programs of the user's session.
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
        qunsetenv("ZORVI_FAKE_LOG");
        QVERIFY2(Bass::Load(), Bass::LoadError());
        setChannel_ =
            zorvi::test::StandInControl<zorvi::test::SetChannelControl>("fake_set_channel");
        volume_ = zorvi::test::StandInControl<zorvi::test::VolumeControl>("fake_volume");
        QVERIFY2(setChannel_ && volume_, "the stand-in engine was not the one loaded");
    }

    // Runs before each case. The engine is reset before the window opens, so a handle left playing
    // by the previous case cannot be seen by the new window. A failed check here keeps the case
    // itself from running.
    void init() {
        setChannel_(0, 0, 0);
        window_ = std::make_unique<zorvi::test::OpenedWindow>();
        QCOMPARE(window_->open(), zorvi::test::kReady);
        QVERIFY(QTest::qWaitForWindowExposed(&form()));
    }

    // Runs after a failed case too, so a box left open cannot reach the next one. Boxes are closed
    // while the window still exists, and only then is the window destroyed.
    void cleanup() {
        CloseBoxes();
        window_.reset();
    }

    void firstShow() {
        MainWindow& f = form();
        struct Row {
            const char* name;
            QWidget* widget;
            QRect geometry;
            bool visible;
            QString hint;
        };
        // The names only label failures; nothing is looked up by them. The order of the rows is
        // itself tested, so a new control belongs at the place where it is created. The speaker
        // and mute pictures share one box, so just one of them is visible, and the level bars
        // start hidden behind the needle meters' place.
        const Row rows[] = {
            {"ImageBackground", f.ui.background, {0, 0, 600, 338}, true, ""},
            {"ImagePlay", f.ui.playButton, {584, 10, 15, 15}, true, "Odtwarzaj"},
            {"ImageStop", f.ui.stopButton, {584, 40, 15, 15}, true, "Zatrzymaj odtwarzanie"},
            {"ImageSpeaker", f.ui.muteButton, {584, 70, 15, 15}, true, "Wycisz dźwięk"},
            {"ImageMute", f.ui.unmuteButton, {584, 70, 15, 15}, false, "Włącz dźwięk"},
            {"LabelTytulUtworu", f.ui.titleLabel, {0, 125, 460, 26}, true, ""},
            {"LabelNazwaRadia", f.ui.stationLabel, {235, 20, 175, 46}, true, ""},
            {"LabelPrzeplywnosc", f.ui.bitrateLabel, {232, 80, 225, 26}, true, ""},
            {"lblGlosnosc", f.ui.volumeLabel, {565, 273, 36, 30}, true, ""},
            {"lblsid", f.ui.streamIdLabel, {501, 160, 10, 13}, true, ""},
            {"VrMeterLeft", f.ui.leftMeter, {0, 233, 240, 105}, true, ""},
            {"VrMeterRight", f.ui.rightMeter, {240, 233, 240, 105}, true, ""},
            {"ImageLogo", f.ui.logo, {24, 20, 200, 97}, true, ""},
            {"ImageVolumeUp", f.ui.volumeUpButton, {584, 100, 15, 15}, true, "Zwiększ głośność"},
            {"ImageVolumeDown",
             f.ui.volumeDownButton,
             {584, 130, 15, 15},
             true,
             "Zmniejsz głośność"},
            {"VrLevelBarLeft", f.ui.leftLevelBar, {45, 260, 400, 15}, false, ""},
            {"VrLevelBarRight", f.ui.rightLevelBar, {45, 290, 400, 15}, false, ""},
            {"ImageVisualizer", f.ui.visualizerButton, {585, 160, 15, 15}, true, "Wizualizator"},
            {"LMDTrackBar", f.ui.volumeSlider, {0, 338, 600, 30}, true, ""},
        };
        QWidget* previous = nullptr;
        for (const Row& row : rows) {
            QVERIFY2(row.widget, row.name);
            QCOMPARE(row.widget->parentWidget(), &f);
            QCOMPARE(row.widget->geometry(), row.geometry);
            QCOMPARE(row.widget->isVisible(), row.visible);
            QCOMPARE(row.widget->toolTip(), row.hint);
            // Created in the tabled order: each lies above the one before.
            if (previous) {
                // children() lists widgets from the bottom of the stack to the top. Comparing each
                // row with the one before proves the whole order, and children outside the table
                // may lie in between.
                const QObjectList& children = f.children();
                QVERIFY2(children.indexOf(previous) < children.indexOf(row.widget), row.name);
            }
            previous = row.widget;
        }

        // The expected text depends on the machine: the notice appears only when there is no
        // connection and the station host is not a loopback address. Working it out here lets the
        // case pass with and without a network.
        const QString name = zorvi::platform::InternetConnected() ||
                                     zorvi::platform::IsLoopbackLiteral(zorvi::station::Host())
                                 ? QString()
                                 : QStringLiteral("Brak połączenia z internetem!");
        QCOMPARE(f.ui.stationLabel->text(), name);
        QCOMPARE(f.ui.titleLabel->text(), QString());
        QCOMPARE(f.ui.bitrateLabel->text(), QString());
        QCOMPARE(f.ui.volumeLabel->text(), QStringLiteral("50%"));
        QCOMPARE(f.ui.streamIdLabel->text(), QString());

        struct LabelStyle {
            QLabel* label;
            const char* family;
            int pixels;
            bool bold;
            QColor colour;
            Qt::Alignment alignment;
            bool wrap;
        };
        const Qt::Alignment centred = Qt::AlignHCenter | Qt::AlignVCenter;
        const LabelStyle styles[] = {
            {f.ui.titleLabel, "Segoe UI", 13, true, Qt::white, centred, true},
            {f.ui.stationLabel, "Tahoma", 13, true, Qt::white, centred, true},
            {f.ui.bitrateLabel, "Segoe UI", 11, false, Qt::white, centred, true},
            {f.ui.volumeLabel, "Segoe UI", 11, false, Qt::white, centred, false},
            {f.ui.streamIdLabel, "Segoe UI", 11, false, QColor(192, 192, 192),
             Qt::AlignHCenter | Qt::AlignTop, false},
        };
        for (const LabelStyle& s : styles) {
            // families() holds the family asked for, not the one the font system resolved, so this
            // passes on machines without Segoe UI or Tahoma. value(0) gives an empty string for an
            // empty list, which fails the comparison instead of reading out of range.
            QCOMPARE(s.label->font().families().value(0), QString::fromLatin1(s.family));
            QCOMPARE(s.label->font().pixelSize(), s.pixels);
            QCOMPARE(s.label->font().bold(), s.bold);
            QCOMPARE(s.label->palette().color(QPalette::WindowText), s.colour);
            QCOMPARE(s.label->alignment(), s.alignment);
            QCOMPARE(s.label->wordWrap(), s.wrap);
            QVERIFY(!s.label->autoFillBackground());
        }
        for (NeedleMeter* meter : {f.ui.leftMeter, f.ui.rightMeter}) {
            QCOMPARE(meter->position(), 0);
            QCOMPARE(meter->maxValue(), 100);
            QCOMPARE(meter->font().pixelSize(), 14);
            QCOMPARE(meter->palette().color(QPalette::WindowText), QColor(240, 240, 240));
        }
        QCOMPARE(f.ui.leftMeter->caption(), QStringLiteral("Lewy"));
        QCOMPARE(f.ui.rightMeter->caption(), QStringLiteral("Prawy"));
        QCOMPARE(f.ui.leftLevelBar->position(), 0);
        QCOMPARE(f.ui.rightLevelBar->position(), 0);

        QCOMPARE(f.ui.volumeSlider->minValue(), 0);
        QCOMPARE(f.ui.volumeSlider->maxValue(), 100);
        QCOMPARE(f.ui.volumeSlider->position(), 50);
        QCOMPARE(f.ui.volumeSlider->color(), QColor(34, 83, 152));
        QVERIFY(!f.trayIcon->isVisible());
        QCOMPARE(f.trayIcon->toolTip(), QStringLiteral("Radio Zorvi 96,8 FM"));
        // Both timers must exist and have their intervals set while still at rest: startMeters()
        // and Play are what set them going.
        QVERIFY(!f.meterTimer->isActive());  // nothing plays: it rests until Play
        // Once a frame of the screen (60 Hz here).
        QCOMPARE(f.meterTimer->interval(), MeterIntervalMs(true, f.screen()->refreshRate()));
        // 1000 / 60 = 16.67, which becomes 17 whole milliseconds. The check above follows whatever
        // screen is there; this one pins the number and so holds only at 60 Hz.
        QCOMPARE(f.meterTimer->interval(), 17);
        QVERIFY(!f.volumeTimer->isActive());
        QCOMPARE(f.volumeTimer->interval(), 10);
        QCOMPARE(f.windowTitle(), QStringLiteral("Zorvi 96,8 FM"));
        // 338 pixels of background plus the 30 of the slider below it. Equal minimum and maximum
        // sizes are what keep the window from being resized.
        QCOMPARE(f.size(), QSize(600, 368));
        QCOMPARE(f.minimumSize(), QSize(600, 368));
        QCOMPARE(f.maximumSize(), QSize(600, 368));
        QVERIFY(f.windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(f.streamId(), 1);

        // Artwork is scaled once, to the box.
        if (!f.ui.background->pixmap().isNull()) {
            // The logo's picture is 96 high in a box of 97, so it is not simply stretched to its
            // box, while the background and the buttons fill theirs exactly.
            QCOMPARE(f.ui.background->pixmap().size(), QSize(600, 338));
            QCOMPARE(f.ui.logo->pixmap().size(), QSize(200, 96));
            QCOMPARE(f.ui.playButton->pixmap().size(), QSize(15, 15));
        } else {
            qWarning("artwork resources are not linked in; sizes not checked");
        }

        // Centred on the screen.
        const QRect screen = f.screen()->availableGeometry();
        // The centre of a rectangle is rounded to whole pixels, so the window and the screen may
        // differ by one when their sizes are not both odd or both even.
        QVERIFY(qAbs(f.geometry().center().x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(f.geometry().center().y() - screen.center().y()) <= 1);

        // The slider takes the focus when the window becomes active.
        f.activateWindow();
        // Tells Qt directly which window is active, so the case does not depend on the platform
        // granting the request above. The focus may follow through events, hence the retry.
        QApplication::setActiveWindow(&f);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.ui.volumeSlider));
    }

    // Label text keeps its colour whichever style is active.
    void labelColoursInEveryStyle() {
        MainWindow& f = form();
        // The style belongs to the whole application and not to this window, so the one found here
        // is put back at the end for the cases that follow.
        const QString initial = zorvi::theme::ActiveStyleName();
        const QStringList styles = zorvi::theme::StyleNames();
        // With a single style the loop would never change anything and would prove nothing.
        QVERIFY(styles.size() >= 2);
        for (const QString& style : styles) {
            QVERIFY(zorvi::theme::TrySetStyle(style, false));
            for (QLabel* label : {f.ui.titleLabel, f.ui.stationLabel,
                                  static_cast<QLabel*>(f.ui.bitrateLabel), f.ui.volumeLabel})
                QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::white));
            QCOMPARE(f.ui.streamIdLabel->palette().color(QPalette::WindowText),
                     QColor(192, 192, 192));
            // And as painted: a rendered "W" has pure white pixels.
            f.ui.stationLabel->setText(QStringLiteral("WWWW"));
            const QImage image = f.ui.stationLabel->grab().toImage();
            // One exact match is enough. Smoothed edges are blends with the background, so only
            // the solid inside of a stroke is pure white, and the wide letters give plenty of it.
            bool white = false;
            for (int y = 0; y < image.height() && !white; ++y)
                for (int x = 0; x < image.width() && !white; ++x)
                    white = image.pixelColor(x, y) == QColor(Qt::white);
            QVERIFY2(white, qPrintable(style));
        }
        // An empty name means there was no style to go back to.
        if (!initial.isEmpty()) zorvi::theme::TrySetStyle(initial, false);
    }

    // At either end of the range a click must do nothing at all: not move the slider, not rewrite
    // the label and not call the engine.
    void volumeAtTheEnds() {
        MainWindow& f = form();
        struct Case {
            int start;
            void (MainWindow::*click)();
        };
        for (const Case& c : {Case{100, &MainWindow::volumeUp}, Case{0, &MainWindow::volumeDown}}) {
            f.ui.volumeSlider->setPosition(c.start);
            // Set after setPosition(), since moving the slider rewrites the label. The marker then
            // disappears if the click writes the label, even with the same percentage.
            f.ui.volumeLabel->setText(QStringLiteral("marker"));
            // With null pointers only the returned call count is used. It is taken after the
            // slider was placed, so only calls made by the click can change it.
            const int calls = volume_(nullptr, nullptr);
            (f.*c.click)();
            QCOMPARE(f.ui.volumeSlider->position(), c.start);
            QCOMPARE(f.ui.volumeLabel->text(), QStringLiteral("marker"));
            QCOMPARE(volume_(nullptr, nullptr), calls);
        }
    }

    void volumeSteps() {
        MainWindow& f = form();
        // No worker and no real stream are involved: the number only has to match the one given to
        // setChannel_ on the next line for the window to see its stream as playing.
        f.session()->link().stream = zorvi::engine::StreamHandle{7};
        setChannel_(7, zorvi::test::kPlaying, 0);
        QTest::mouseClick(f.ui.volumeUpButton, Qt::LeftButton);
        // One click is a step of 5: 50 to 55 here, then 55 to 50 to 45 for the two clicks down.
        QCOMPARE(f.ui.volumeSlider->position(), 55);
        QCOMPARE(f.ui.volumeLabel->text(), QStringLiteral("55%"));
        // Compared without a retry, so the volume must have reached the engine by the time the
        // click returns, not on some later tick.
        QCOMPARE(AppliedVolume(7), 0.55f);
        QTest::mouseClick(f.ui.volumeDownButton, Qt::LeftButton);
        QTest::mouseClick(f.ui.volumeDownButton, Qt::LeftButton);
        QCOMPARE(f.ui.volumeLabel->text(), QStringLiteral("45%"));
        QCOMPARE(AppliedVolume(7), 0.45f);
    }

    void muteAndUnmuteWhilePlaying() {
        MainWindow& f = form();
        f.session()->link().stream = zorvi::engine::StreamHandle{7};
        setChannel_(7, zorvi::test::kPlaying, 0);
        QTest::mouseClick(f.ui.muteButton, Qt::LeftButton);
        QVERIFY(f.muted());
        QVERIFY(f.ui.unmuteButton->isVisible());
        QVERIFY(!f.ui.muteButton->isVisible());
        // Muting silences the stream at once. AppliedVolume() gives -2 for a different handle, so
        // 0 proves the call went to stream 7.
        QCOMPARE(AppliedVolume(7), 0.0f);

        // Moved while muted: the label follows, the sound stays silent.
        f.ui.volumeSlider->setPosition(70);
        QCOMPARE(f.ui.volumeLabel->text(), QStringLiteral("70%"));
        QCOMPARE(AppliedVolume(7), 0.0f);

        QTest::mouseClick(f.ui.unmuteButton, Qt::LeftButton);
        QVERIFY(!f.muted());
        QVERIFY(!f.ui.unmuteButton->isVisible());
        QVERIFY(f.ui.muteButton->isVisible());
        // The slider position set while muted must come back, not the 50 from before muting. The
        // retries leave room for it to arrive through the volume timer, which has to end once its
        // work is done.
        QTRY_COMPARE(AppliedVolume(7), 0.70f);
        QTRY_VERIFY(!f.volumeTimer->isActive());
    }

    void mutedBeforePlay() {
        MainWindow& f = form();
        f.mute();
        f.ui.volumeSlider->setPosition(80);
        // Play arms the volume timer; it waits while nothing plays.
        f.volumeTimer->start();
        // About ten intervals of the 10 ms timer pass with no stream, and it must still be
        // running: stopping early would leave the next stream without its volume.
        QTest::qWait(100);
        QVERIFY(f.volumeTimer->isActive());
        f.session()->link().stream = zorvi::engine::StreamHandle{9};
        setChannel_(9, zorvi::test::kPlaying, 0);
        QTRY_VERIFY(!f.volumeTimer->isActive());
        // Mute wins over the slider: the stream gets 0 and not 0.80, while the label goes on
        // showing the slider's 80%.
        QCOMPARE(AppliedVolume(9), 0.0f);
        QCOMPARE(f.ui.volumeLabel->text(), QStringLiteral("80%"));
    }

    void newStreamTakesTheSlider() {
        MainWindow& f = form();
        f.ui.volumeSlider->setPosition(40);
        // Started by hand in place of Play, before there is a stream, so the timer itself has to
        // notice the stream set on the next lines.
        f.volumeTimer->start();
        f.session()->link().stream = zorvi::engine::StreamHandle{11};
        setChannel_(11, zorvi::test::kPlaying, 0);
        QTRY_COMPARE(AppliedVolume(11), 0.40f);
        // No retry here: the tick that hands over the volume must also be the one that stops the
        // timer.
        QVERIFY(!f.volumeTimer->isActive());
    }

    // Each display shows its own channel's share of the level word; the split itself is
    // tabled with the plain rules.
    void meters() {
        // The low 16 bits are the left channel and the high 16 the right. The positions expected
        // in these cases all fit level / 390 with the fraction cut off: 16384 / 390 = 42.01 gives
        // 42 and 32768 / 390 = 84.02 gives 84. Different values per side catch swapped channels.
        const quint32 word = (32768u << 16) | 16384u;
        const int left = 42, right = 84;
        MainWindow& f = form();
        f.session()->link().stream = zorvi::engine::StreamHandle{5};
        setChannel_(5, zorvi::test::kPlaying, word);
        f.startMeters();  // as Play does
        QTRY_VERIFY(f.ui.leftMeter->position() == left && f.ui.leftLevelBar->position() == left &&
                    f.ui.rightMeter->position() == right &&
                    f.ui.rightLevelBar->position() == right);
        // Stopped: all four back to 0.
        setChannel_(5, zorvi::test::kStopped, word);
        // The level word is still the loud one, so the zeros can only come from the channel's
        // state and not from a silent level.
        QTRY_VERIFY(f.ui.leftMeter->position() == 0 && f.ui.leftLevelBar->position() == 0 &&
                    f.ui.rightMeter->position() == 0 && f.ui.rightLevelBar->position() == 0);
    }

    void visualizerSwapsThePairs() {
        MainWindow& f = form();
        f.session()->link().stream = zorvi::engine::StreamHandle{5};
        setChannel_(5, zorvi::test::kPlaying, (20000u << 16) | 10000u);
        f.startMeters();
        // Only the first display is waited for; the plain comparisons after it hold because one
        // tick sets all four. 10000 / 390 = 25.6 gives 25 on the left and 20000 / 390 = 51.3 gives
        // 51 on the right.
        QTRY_COMPARE(f.ui.leftMeter->position(), 25);
        // The hidden bars already carry the level.
        QCOMPARE(f.ui.leftLevelBar->position(), 25);
        QCOMPARE(f.ui.rightLevelBar->position(), 51);
        // The first click shows the bars, the second brings the needles back, the third shows the
        // bars again. Each time exactly one pair may be visible.
        for (bool bars : {true, false, true}) {
            QTest::mouseClick(f.ui.visualizerButton, Qt::LeftButton);
            QCOMPARE(f.ui.leftLevelBar->isVisible(), bars);
            QCOMPARE(f.ui.rightLevelBar->isVisible(), bars);
            QCOMPARE(f.ui.leftMeter->isVisible(), !bars);
            QCOMPARE(f.ui.rightMeter->isVisible(), !bars);
        }
    }

    // The meter timer runs only while something plays or is on its way: after
    // Stop the four displays fall to 0 on the first tick, and that tick ends it.
    void meterTimerRestsWhileIdle() {
        MainWindow& f = form();
        QVERIFY(!f.meterTimer->isActive());
        // What one tick left behind: the four displays and whether the timer was still running
        // afterwards.
        struct Tick {
            int meters[4];
            bool running;
        };
        QList<Tick> ticks;
        // Qt calls slots in the order they were connected. The window connected its own when it
        // was made, so each record is taken after the window has dealt with that tick, and running
        // is already false on the tick that ends the timer.
        connect(f.meterTimer, &QTimer::timeout, &f, [&] {
            ticks.append({{f.ui.leftMeter->position(), f.ui.rightMeter->position(),
                           f.ui.leftLevelBar->position(), f.ui.rightLevelBar->position()},
                          f.meterTimer->isActive()});
        });

        // A worker connecting: nothing plays yet, but the timer keeps going.
        f.session()->link().workerToken.store(1);
        // No thread is started: a token other than 0 is enough for the window to count a worker as
        // under way. Three ticks with no channel playing show that the timer does not give up
        // meanwhile.
        f.startMeters();
        QTRY_VERIFY(ticks.size() >= 3);
        QVERIFY(ticks.last().running);

        // The worker has started the channel and left.
        f.session()->link().stream = zorvi::engine::StreamHandle{5};
        setChannel_(5, zorvi::test::kPlaying, (3900u << 16) | 7800u);
        // Cleared last, once the channel plays. Without a worker and without a playing channel the
        // window counts as idle, and the timer would end.
        f.session()->link().workerToken.store(0);
        // 7800 / 390 = 20 from the low half for the left, 3900 / 390 = 10 from the high half for
        // the right.
        QTRY_COMPARE(f.ui.leftMeter->position(), 20);
        QCOMPARE(f.ui.rightLevelBar->position(), 10);
        QVERIFY(f.meterTimer->isActive());

        // Stop: the next tick shows 0 everywhere and is the last one.
        setChannel_(5, zorvi::test::kStopped, (3900u << 16) | 7800u);
        // No events are handled between the stop above and this line, so the list starts empty and
        // everything recorded from here on comes after the stop.
        ticks.clear();
        QTRY_VERIFY(!f.meterTimer->isActive());
        // Exactly one: the same tick has to clear the displays and end the timer. A second would
        // mean the timer ran on while idle.
        QCOMPARE(ticks.size(), 1);
        for (int value : ticks.first().meters) QCOMPARE(value, 0);
        QVERIFY(!ticks.first().running);

        // A report from a worker (a reconnect too) starts it again.
        setChannel_(5, zorvi::test::kPlaying, 3900u);
        // Reported from the main thread, so the timer must be running when the call returns. The
        // link's token and state stay as they were; the report alone restarts it.
        f.session()->link().report({zorvi::streaming::StreamStatus::Kind::Connecting, {}, 0});
        QVERIFY(f.meterTimer->isActive());
        QTRY_COMPARE(f.ui.leftMeter->position(), 10);
        setChannel_(5, zorvi::test::kStopped, 0);
        QTRY_VERIFY(!f.meterTimer->isActive());
        QCOMPARE(f.ui.leftMeter->position(), 0);
    }

    // A hidden window (in the notification area) ticks slowly: nothing is drawn, but the
    // stream's end is still noticed. Shown again, the displays are current before the first tick.
    void meterTimerSlowsWhileHidden() {
        MainWindow& f = form();
        f.session()->link().stream = zorvi::engine::StreamHandle{5};
        setChannel_(5, zorvi::test::kPlaying, 3900u);
        f.startMeters();
        const int shownPace = MeterIntervalMs(true, f.screen()->refreshRate());
        QCOMPARE(f.meterTimer->interval(), shownPace);
        QTRY_COMPARE(f.ui.leftMeter->position(), 10);

        f.hide();
        QVERIFY(f.meterTimer->isActive());
        // Four ticks a second in place of about sixty. The timer may not simply stop, or the end
        // of the stream would go unnoticed until the window is shown.
        QCOMPARE(f.meterTimer->interval(), 250);
        setChannel_(5, zorvi::test::kPlaying, 7800u);
        f.show();
        QCOMPARE(f.meterTimer->interval(), shownPace);
        // The level went from 3900 to 7800 while hidden, and no events are handled between show()
        // and this line. The 20 must therefore come from show() itself and not from a tick.
        QCOMPARE(f.ui.leftMeter->position(), 20);

        f.hide();
        setChannel_(5, zorvi::test::kStopped, 0);
        QTRY_VERIFY(!f.meterTimer->isActive());
        QCOMPARE(f.ui.leftMeter->position(), 0);
        f.show();
        // Showing the window restores the fast pace only for a timer that is needed: with the
        // stream ended it has to stay at rest.
        QVERIFY(!f.meterTimer->isActive());
    }

    // Qt delivers a double-click as press, release, double-click, release; a
    // picture counts it as one click. Each event goes to the picture under the
    // pointer then, as Qt would send it (the speaker and mute share one box).
    void doubleClickIsOneClick_data() {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("after");  // what one click leaves behind
        QTest::newRow("Odtwarzaj") << "ImagePlay"
                                   << "one worker";
        QTest::newRow("Zatrzymaj") << "ImageStop"
                                   << "labels empty";
        QTest::newRow("Wycisz") << "ImageSpeaker"
                                << "muted";
        QTest::newRow("Włącz dźwięk") << "ImageMute"
                                      << "unmuted";
        // One step up from 50. Counted as two clicks it would be 60, and the toggling pictures
        // would be back where they started.
        QTest::newRow("Głośniej") << "ImageVolumeUp"
                                  << "55";
        QTest::newRow("Ciszej") << "ImageVolumeDown"
                                << "45";
        QTest::newRow("Przełącz wskaźniki") << "ImageVisualizer"
                                            << "bars";
    }

    void doubleClickIsOneClick() {
        QFETCH(QString, picture);
        QFETCH(QString, after);
        MainWindow& f = form();
        // Each picture needs a state in which its click shows: the mute picture is hidden until
        // the sound is muted, and the title must hold text for Stop to empty it.
        if (picture == "ImageMute") f.mute();
        if (picture == "ImageStop") f.ui.titleLabel->setText(QStringLiteral("Tytuł"));
        PictureButton* image = PictureNamed(f, picture);
        QVERIFY2(image && image->isVisible(), qPrintable(picture));
        qputenv("ZORVI_STATION_HOST", "127.0.0.1:1");
        BoxWatch boxes;
        const auto started = zorvi::streaming::WorkersStarted();

        int clicks = 0;
        // Every picture is counted, not just the one under test: after the first click on the
        // speaker the mute picture lies under the pointer and receives the rest, and a click there
        // would be the second one.
        for (PictureButton* each : f.findChildren<PictureButton*>())
            connect(each, &PictureButton::clicked, this, [&clicks] { ++clicks; });
        const QPoint at = image->geometry().center();
        const QEvent::Type sequence[] = {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                         QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease};
        for (QEvent::Type type : sequence) {
            // Looked up again for each event, because the first release can swap the picture at
            // this point.
            QWidget* target = f.childAt(at);
            QVERIFY(qobject_cast<PictureButton*>(target));
            const QPoint local = target->mapFrom(&f, at);
            // For a release Qt reports the buttons still held afterwards, so the left one is no
            // longer among them.
            const Qt::MouseButtons held =
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
            QMouseEvent event(type, local, target->mapToGlobal(local), Qt::LeftButton, held,
                              Qt::NoModifier);
            QApplication::sendEvent(target, &event);
        }
        QCoreApplication::processEvents();
        QCOMPARE(clicks, 1);

        if (after == "one worker") {
            // Without a connection Play starts no worker, so the expected count depends on the
            // machine.
            const auto expected = zorvi::platform::InternetConnected() ? started + 1 : started;
            QCOMPARE(zorvi::streaming::WorkersStarted(), expected);
            // The worker has to be gone before the host variable is unset and the window
            // destroyed.
            QTRY_VERIFY_WITH_TIMEOUT(!f.session()->workerRunning(), 30000);
        } else if (after == "labels empty") {
            QCOMPARE(f.ui.titleLabel->text(), QString());
        } else if (after == "muted" || after == "unmuted") {
            QCOMPARE(f.muted(), after == "muted");
            QCOMPARE(f.ui.unmuteButton->isVisible(), after == "muted");
            QCOMPARE(f.ui.muteButton->isVisible(), after != "muted");
        } else if (after == "bars") {
            QVERIFY(f.ui.leftLevelBar->isVisible());
            QVERIFY(!f.ui.leftMeter->isVisible());
        } else {
            // The two volume rows, where the text is the slider position itself.
            QCOMPARE(f.ui.volumeSlider->position(), after.toInt());
        }
        qunsetenv("ZORVI_STATION_HOST");
    }

    // What assistive technology is told about each control, and what its
    // actions and values do.
    void accessibleControls() {
        MainWindow& f = form();
        struct Row {
            QWidget* widget;
            QAccessible::Role role;
            const char* name;
            bool press;  // offers the press action
        };
        // These names are separate from the tool tips checked in firstShow(): Stop is "Zatrzymaj"
        // here and "Zatrzymaj odtwarzanie" there. The needle and the bar of a channel share a
        // name, as they show the same level and are never visible together.
        const Row rows[] = {
            {f.ui.playButton, QAccessible::Button, "Odtwarzaj", true},
            {f.ui.stopButton, QAccessible::Button, "Zatrzymaj", true},
            {f.ui.muteButton, QAccessible::Button, "Wycisz", true},
            {f.ui.unmuteButton, QAccessible::Button, "Włącz dźwięk", true},
            {f.ui.volumeUpButton, QAccessible::Button, "Głośniej", true},
            {f.ui.volumeDownButton, QAccessible::Button, "Ciszej", true},
            {f.ui.visualizerButton, QAccessible::Button, "Przełącz wskaźniki", true},
            {f.ui.background, QAccessible::Graphic, "", false},
            {f.ui.leftMeter, QAccessible::ProgressBar, "Lewy kanał", false},
            {f.ui.rightMeter, QAccessible::ProgressBar, "Prawy kanał", false},
            {f.ui.leftLevelBar, QAccessible::ProgressBar, "Lewy kanał", false},
            {f.ui.rightLevelBar, QAccessible::ProgressBar, "Prawy kanał", false},
            {f.ui.volumeSlider, QAccessible::Slider, "Głośność", false},
        };
        for (const Row& row : rows) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(row.widget);
            QVERIFY2(iface, row.name);
            QCOMPARE(iface->role(), row.role);
            QCOMPARE(iface->text(QAccessible::Name), QString::fromUtf8(row.name));
            QAccessibleActionInterface* actions = iface->actionInterface();
            // A control without an action interface gives null here, which counts as not offering
            // the press action.
            QCOMPARE(actions &&
                         actions->actionNames().contains(QAccessibleActionInterface::pressAction()),
                     row.press);
        }
        // Pressing "Głośniej" and "Przełącz wskaźniki" does what their click does.
        QAccessible::queryAccessibleInterface(f.ui.volumeUpButton)
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        // Retried because the press may be carried out by a later event and not inside doAction().
        QTRY_COMPARE(f.ui.volumeSlider->position(), 55);
        QAccessible::queryAccessibleInterface(f.ui.visualizerButton)
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(f.ui.leftLevelBar->isVisible());
        // Still 55: the second action went to the pair of displays and did not touch the volume.
        QCOMPARE(f.ui.volumeSlider->position(), 55);

        // Values: the meters read their positions; the slider can be set.
        f.session()->link().stream = zorvi::engine::StreamHandle{5};
        setChannel_(5, zorvi::test::kPlaying, (3900u << 16) | 7800u);
        f.startMeters();
        QTRY_COMPARE(f.ui.leftMeter->position(), 20);
        const QPair<QWidget*, int> values[] = {{f.ui.leftMeter, 20},
                                               {f.ui.rightMeter, 10},
                                               {f.ui.leftLevelBar, 20},
                                               {f.ui.rightLevelBar, 10},
                                               {f.ui.volumeSlider, 55}};
        for (const auto& [widget, value] : values) {
            QAccessibleValueInterface* v =
                QAccessible::queryAccessibleInterface(widget)->valueInterface();
            QVERIFY(v);
            QCOMPARE(v->currentValue().toInt(), value);
            QCOMPARE(v->minimumValue().toInt(), 0);
            QCOMPARE(v->maximumValue().toInt(), 100);
        }
        QAccessibleValueInterface* slider =
            QAccessible::queryAccessibleInterface(f.ui.volumeSlider)->valueInterface();
        // Fractions are dropped and values outside 0 to 100 are held at the nearer end. 1e300 does
        // not fit an int, and converting such a value is undefined in C++, so the limit has to be
        // applied before the conversion. The label must follow each time.
        for (const auto& [wanted, expected] :
             {QPair<double, int>{30.4, 30}, {250.0, 100}, {-7.0, 0}, {1e300, 100}}) {
            slider->setCurrentValue(wanted);
            QCOMPARE(f.ui.volumeSlider->position(), expected);
            QCOMPARE(f.ui.volumeLabel->text(), QString::number(expected) + QLatin1Char('%'));
        }
        // The meters are display only.
        QAccessible::queryAccessibleInterface(f.ui.leftMeter)
            ->valueInterface()
            ->setCurrentValue(90);
        // Read before any tick can run, so the 20 shows that the 90 was ignored and not that a
        // tick overwrote it.
        QCOMPARE(f.ui.leftMeter->position(), 20);
        // The status labels are named by their text.
        f.ui.titleLabel->setText(QStringLiteral("Artysta - Utwór"));
        QCOMPARE(QAccessible::queryAccessibleInterface(f.ui.titleLabel)->text(QAccessible::Name),
                 QStringLiteral("Artysta - Utwór"));
    }

    // A double-click with Ctrl and Shift steps the stream id and wraps after 3: a new window has
    // 1, so four of them show 2, 3, 1, 2. It must not start the statistics request that a plain
    // double-click on the same label does.
    void streamIdGesture() {
        MainWindow& f = form();
        QStringList shown;
        for (int i = 0; i < 4; ++i) {
            QTest::mouseDClick(f.ui.bitrateLabel, Qt::LeftButton,
                               Qt::ControlModifier | Qt::ShiftModifier);
            QVERIFY(!f.statisticsRequestRunning());
            shown << f.ui.streamIdLabel->text();
        }
        QCOMPARE(shown, (QStringList{"2", "3", "1", "2"}));
        QCOMPARE(f.streamId(), 2);
        QCOMPARE(f.ui.bitrateLabel->text(), QString());
    }

    void listenerCount() {
        zorvi::test::LocalStation station;
        qputenv("ZORVI_STATION_HOST", QByteArray::fromStdString(station.hostPort()));
        // Stays connected to the stream for the whole case, so that the station has one listener
        // to report.
        QTcpSocket listener;
        listener.connectToHost(QStringLiteral("127.0.0.1"), station.port());
        QVERIFY(listener.waitForConnected(10000));
        listener.write("GET /stream/1 HTTP/1.0\r\nIcy-MetaData: 0\r\n\r\n");
        // What arrives is thrown away. Left unread, it would pile up in this process for as long
        // as the case runs.
        QObject::connect(&listener, &QTcpSocket::readyRead, &listener,
                         [&listener] { listener.readAll(); });
        // The station must already count the listener before the window asks, or the first step
        // could read 0.
        QTRY_VERIFY_WITH_TIMEOUT(QString::fromStdString(station.get("/stats?sid=1"))
                                     .contains("<CURRENTLISTENERS>1</CURRENTLISTENERS>"),
                                 20000);

        // init() opened this window before the host was set above, so the address has to be read
        // when the request is made and not when the window is built.
        MainWindow& f = form();
        struct Step {
            QString before, after;
            Qt::KeyboardModifiers modifiers;
        };
        // A double-click adds the count, and on a label that already has one it takes it away
        // again; the request runs in both cases. An empty label gets "(1)" without a leading
        // space. Only Ctrl and Shift together mean something else.
        const Step steps[] = {
            {"128 kbps", "128 kbps (1)", Qt::NoModifier},
            {"128 kbps (1)", "128 kbps", Qt::NoModifier},
            {"", "(1)", Qt::NoModifier},
            {"128 kbps", "128 kbps (1)", Qt::ControlModifier},  // Ctrl alone is plain
            {"128 kbps", "128 kbps (1)", Qt::ShiftModifier},
        };
        for (const Step& step : steps) {
            f.ui.bitrateLabel->setText(step.before);
            QTest::mouseDClick(f.ui.bitrateLabel, Qt::LeftButton, step.modifiers);
            QVERIFY(f.statisticsRequestRunning());
            QTRY_VERIFY_WITH_TIMEOUT(!f.statisticsRequestRunning(), 20000);
            QCOMPARE(f.ui.bitrateLabel->text(), step.after);
            // CloseBoxes() gives back what it closed, so an empty list means that no error was
            // shown.
            QVERIFY(CloseBoxes().isEmpty());
        }
        qunsetenv("ZORVI_STATION_HOST");
    }

    void listenerCountFailures_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("HTTP 500") << "500";
        QTest::newRow("malformed XML") << "malformed";
        QTest::newRow("over 1 MiB") << "huge";
        QTest::newRow("timeout") << "slow";
        QTest::newRow("refused") << "refused";
    }
    void listenerCountFailures() {
        QFETCH(QString, fault);
        // Declared outside the branch so that the station lives until the end of the case; it
        // stays null for the refused row, which needs an address where nothing answers.
        std::unique_ptr<zorvi::test::LocalStation> station;
        if (fault == "refused") {
            qputenv("ZORVI_STATION_HOST", "127.0.0.1:1");
        } else {
            // The slow station holds its answer for 60 s, well past the 1.5 s limit set below and
            // the 30 s wait for the box, so in that row only the window's own timeout can end the
            // request.
            station = std::make_unique<zorvi::test::LocalStation>(
                std::vector<std::string>{"--stats", fault.toStdString(), "--slow-seconds", "60"});
            qputenv("ZORVI_STATION_HOST", QByteArray::fromStdString(station->hostPort()));
        }
        MainWindow& f = form();
        f.setStatisticsTimeoutMs(1500);
        f.ui.bitrateLabel->setText(QStringLiteral("128 kbps"));
        // A playing stream gives the meters something to show, which is how the slow row sees that
        // the window is not blocked.
        f.session()->link().stream = zorvi::engine::StreamHandle{5};
        setChannel_(5, zorvi::test::kPlaying, 3900u);
        f.startMeters();
        QTest::mouseDClick(f.ui.bitrateLabel, Qt::LeftButton);
        if (fault == "slow") {
            // The window keeps working while the request runs.
            QVERIFY(f.statisticsRequestRunning());
            // Two different levels, one after the other, prove that ticks are still handled; a
            // single one could have been drawn before the request took hold.
            QTRY_COMPARE(f.ui.leftMeter->position(), 10);
            setChannel_(5, zorvi::test::kPlaying, 7800u);
            QTRY_COMPARE(f.ui.leftMeter->position(), 20);
            QVERIFY(f.statisticsRequestRunning());
            // A second double-click meanwhile starts nothing.
            QTest::mouseDClick(f.ui.bitrateLabel, Qt::LeftButton);
        }
        BoxWatch boxes;
        QTRY_VERIFY_WITH_TIMEOUT(!boxes.seen.isEmpty(), 30000);
        QCOMPARE(boxes.titles, QStringList{QStringLiteral("Radio Zorvi 96,8 FM")});
        QVERIFY(!boxes.seen[0].isEmpty());
        qInfo() << fault << "box:" << boxes.seen[0];
        QVERIFY(!f.statisticsRequestRunning());
        // A failed request leaves the label as it was, with no count and no leftover from the
        // attempt.
        QCOMPARE(f.ui.bitrateLabel->text(), QStringLiteral("128 kbps"));
        // No second box follows.
        QTest::qWait(300);
        // In the slow row this also covers the second double-click: had it started a request of
        // its own, that would have failed with a box too.
        QCOMPARE(boxes.seen.size(), 1);
        qunsetenv("ZORVI_STATION_HOST");
    }

    // Releasing Space on the focused slider acts as Play for the window, once per real release and
    // however long the key was held.
    void spaceReleaseReachesTheWindowOnce() {
        MainWindow& f = form();
        qputenv("ZORVI_STATION_HOST", "127.0.0.1:1");
        f.ui.volumeSlider->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.ui.volumeSlider));
        BoxWatch closer;
        const auto started = zorvi::streaming::WorkersStarted();
        // Held: repeated presses and releases, then the real release.
        QTest::keyPress(f.ui.volumeSlider, Qt::Key_Space);
        for (int i = 0; i < 3; ++i) {
            // The last argument marks the event as auto-repeat, which is how a held key reports
            // its releases. None of the three may start a worker.
            QKeyEvent repeatRelease(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier,
                                    QStringLiteral(" "), true);
            QApplication::sendEvent(f.ui.volumeSlider, &repeatRelease);
        }
        QCOMPARE(zorvi::streaming::WorkersStarted(), started);
        QTest::keyRelease(f.ui.volumeSlider, Qt::Key_Space);
        QCOMPARE(zorvi::streaming::WorkersStarted(), started + 1);
        // Space must not move the slider on its way to the window.
        QCOMPARE(f.ui.volumeSlider->position(), 50);
        // Let the worker fail and end; its error box is answered.
        QTRY_VERIFY_WITH_TIMEOUT(!f.session()->workerRunning(), 30000);
        qunsetenv("ZORVI_STATION_HOST");
    }

private:
    // Maps the names used in the test rows to the window's pictures. An unknown name gives null,
    // which the caller checks before using it.
    static PictureButton* PictureNamed(MainWindow& f, const QString& name) {
        const QMap<QString, PictureButton*> pictures{{"ImagePlay", f.ui.playButton},
                                                     {"ImageStop", f.ui.stopButton},
                                                     {"ImageSpeaker", f.ui.muteButton},
                                                     {"ImageMute", f.ui.unmuteButton},
                                                     {"ImageVolumeUp", f.ui.volumeUpButton},
                                                     {"ImageVolumeDown", f.ui.volumeDownButton},
                                                     {"ImageVisualizer", f.ui.visualizerButton}};
        return pictures.value(name);
    }

    float AppliedVolume(std::uint32_t handle) {
        std::uint32_t to = 0;
        float value = -1;
        volume_(&to, &value);
        return to == handle ? value : -2.0f;
    }

    // Declared before window_, so it is destroyed after it and the directory outlasts every
    // window.
    QTemporaryDir runtime_;
    MainWindow& form() { return window_->form(); }

    // Holds a window only between init() and cleanup(); form() dereferences it and may not be
    // called outside a case.
    std::unique_ptr<zorvi::test::OpenedWindow> window_;
    // Both are null until initTestCase() has found them in the loaded engine.
    zorvi::test::SetChannelControl setChannel_ = nullptr;
    zorvi::test::VolumeControl volume_ = nullptr;
};

// Makes the application object and runs the slots above. The class with Q_OBJECT is defined in a
// .cpp file, so its generated meta-object code has to be included here as well.
QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
