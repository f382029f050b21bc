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
#include "app/EngineSession.h"
#include "engine/Bass.h"
#include "platform/Connectivity.h"
#include "streaming/ConnectWorker.h"
#include "streaming/PlaybackSession.h"
#include "streaming/StationProfile.h"
#include "theme/StyleManager.h"
#include "ui/RadioZorviForm.h"

namespace {

struct BoxSeen {
    QString title, text;
};

QList<QMessageBox*> VisibleBoxes() {
    QList<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) boxes << box;
    return boxes;
}

// Closes every visible message box and tells what they said.
QList<BoxSeen> CloseBoxes() {
    QList<BoxSeen> seen;
    for (QMessageBox* box : VisibleBoxes()) {
        seen.append({box->windowTitle(), box->text()});
        box->done(QMessageBox::Ok);
    }
    return seen;
}

// Answers boxes as they appear, also inside the nested loop of a modal box.
class BoxCloser {
public:
    BoxCloser() {
        timer_.setInterval(50);
        QObject::connect(&timer_, &QTimer::timeout, [this] { seen_ << CloseBoxes(); });
        timer_.start();
    }
    const QList<BoxSeen>& seen() const { return seen_; }

private:
    QTimer timer_;
    QList<BoxSeen> seen_;
};

}  // namespace

class MainWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
        qunsetenv("ZORVI_FAKE_LOG");
        QVERIFY2(Bass::Load(), Bass::LoadError());
        setChannel_ =
            zorvi::test::StandInControl<zorvi::test::SetChannelControl>("fake_set_channel");
        volume_ = zorvi::test::StandInControl<zorvi::test::VolumeControl>("fake_volume");
        QVERIFY2(setChannel_ && volume_, "the stand-in engine was not the one loaded");
    }

    void init() {
        setChannel_(0, 0, 0);
        engine_ = std::make_unique<zorvi::app::EngineSession>();
        form_ = std::make_unique<TRadioZorviForm>(nullptr);
        QCOMPARE(engine_->Open(form_.get()), zorvi::app::EngineSession::OpenResult::Ready);
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    }

    void cleanup() {
        CloseBoxes();
        form_.reset();
        engine_.reset();
    }

    void firstShow() {
        TRadioZorviForm& f = *form_;
        struct Row {
            const char* name;
            QWidget* widget;
            QRect geometry;
            bool visible;
            QString hint;
        };
        const Row rows[] = {
            {"ImageBackground", f.ImageBackground, {0, 0, 600, 338}, true, ""},
            {"ImagePlay", f.ImagePlay, {584, 10, 15, 15}, true, "Odtwarzaj"},
            {"ImageStop", f.ImageStop, {584, 40, 15, 15}, true, "Zatrzymaj odtwarzanie"},
            {"ImageSpeaker", f.ImageSpeaker, {584, 70, 15, 15}, true, "Wycisz dźwięk"},
            {"ImageMute", f.ImageMute, {584, 70, 15, 15}, false, "Włącz dźwięk"},
            {"LabelTytulUtworu", f.LabelTytulUtworu, {0, 125, 460, 26}, true, ""},
            {"LabelNazwaRadia", f.LabelNazwaRadia, {235, 20, 175, 46}, true, ""},
            {"LabelPrzeplywnosc", f.LabelPrzeplywnosc, {232, 80, 225, 26}, true, ""},
            {"lblGlosnosc", f.lblGlosnosc, {565, 273, 36, 30}, true, ""},
            {"lblsid", f.lblsid, {501, 160, 10, 13}, true, ""},
            {"VrMeterLeft", f.VrMeterLeft, {0, 233, 240, 105}, true, ""},
            {"VrMeterRight", f.VrMeterRight, {240, 233, 240, 105}, true, ""},
            {"ImageLogo", f.ImageLogo, {24, 20, 200, 97}, true, ""},
            {"ImageVolumeUp", f.ImageVolumeUp, {584, 100, 15, 15}, true, "Zwiększ głośność"},
            {"ImageVolumeDown", f.ImageVolumeDown, {584, 130, 15, 15}, true, "Zmniejsz głośność"},
            {"VrLevelBarLeft", f.VrLevelBarLeft, {45, 260, 400, 15}, false, ""},
            {"VrLevelBarRight", f.VrLevelBarRight, {45, 290, 400, 15}, false, ""},
            {"ImageVisualizer", f.ImageVisualizer, {585, 160, 15, 15}, true, "Wizualizator"},
            {"LMDTrackBar", f.LMDTrackBar, {0, 338, 600, 30}, true, ""},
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
                const QObjectList& children = f.children();
                QVERIFY2(children.indexOf(previous) < children.indexOf(row.widget), row.name);
            }
            previous = row.widget;
        }

        const QString name = zorvi::platform::InternetConnected() ||
                                     zorvi::platform::IsLoopbackLiteral(zorvi::station::Host())
                                 ? QString()
                                 : QStringLiteral("Brak połączenia z internetem!");
        QCOMPARE(f.LabelNazwaRadia->text(), name);
        QCOMPARE(f.LabelTytulUtworu->text(), QString());
        QCOMPARE(f.LabelPrzeplywnosc->text(), QString());
        QCOMPARE(f.lblGlosnosc->text(), QStringLiteral("50%"));
        QCOMPARE(f.lblsid->text(), QString());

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
            {f.LabelTytulUtworu, "Segoe UI", 13, true, Qt::white, centred, true},
            {f.LabelNazwaRadia, "Tahoma", 13, true, Qt::white, centred, true},
            {f.LabelPrzeplywnosc, "Segoe UI", 11, false, Qt::white, centred, true},
            {f.lblGlosnosc, "Segoe UI", 11, false, Qt::white, centred, false},
            {f.lblsid, "Segoe UI", 11, false, QColor(192, 192, 192),
             Qt::AlignHCenter | Qt::AlignTop, false},
        };
        for (const LabelStyle& s : styles) {
            QCOMPARE(s.label->font().families().value(0), QString::fromLatin1(s.family));
            QCOMPARE(s.label->font().pixelSize(), s.pixels);
            QCOMPARE(s.label->font().bold(), s.bold);
            QCOMPARE(s.label->palette().color(QPalette::WindowText), s.colour);
            QCOMPARE(s.label->alignment(), s.alignment);
            QCOMPARE(s.label->wordWrap(), s.wrap);
            QVERIFY(!s.label->autoFillBackground());
        }
        for (TVrMeter* meter : {f.VrMeterLeft, f.VrMeterRight}) {
            QCOMPARE(meter->position(), 0);
            QCOMPARE(meter->maxValue(), 100);
            QCOMPARE(meter->font().pixelSize(), 14);
            QCOMPARE(meter->palette().color(QPalette::WindowText), QColor(240, 240, 240));
        }
        QCOMPARE(f.VrMeterLeft->caption(), QStringLiteral("Lewy"));
        QCOMPARE(f.VrMeterRight->caption(), QStringLiteral("Prawy"));
        QCOMPARE(f.VrLevelBarLeft->position(), 0);
        QCOMPARE(f.VrLevelBarRight->position(), 0);

        QCOMPARE(f.LMDTrackBar->minValue(), 0);
        QCOMPARE(f.LMDTrackBar->maxValue(), 100);
        QCOMPARE(f.LMDTrackBar->position(), 50);
        QCOMPARE(f.LMDTrackBar->color(), QColor(34, 83, 152));
        QVERIFY(!f.TrayIcon->isVisible());
        QCOMPARE(f.TrayIcon->toolTip(), QStringLiteral("Radio Zorvi 96,8 FM"));
        QVERIFY(!f.TimerMeters->isActive());  // nothing plays: it rests until Play
        QCOMPARE(f.TimerMeters->interval(), 10);
        QVERIFY(!f.TimerGlosnosc->isActive());
        QCOMPARE(f.TimerGlosnosc->interval(), 10);
        QCOMPARE(f.windowTitle(), QStringLiteral("Zorvi 96,8 FM"));
        QCOMPARE(f.size(), QSize(600, 368));
        QCOMPARE(f.minimumSize(), QSize(600, 368));
        QCOMPARE(f.maximumSize(), QSize(600, 368));
        QVERIFY(f.windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(f.Sid(), 1);

        // Artwork is scaled once, to the box.
        if (!f.ImageBackground->pixmap().isNull()) {
            QCOMPARE(f.ImageBackground->pixmap().size(), QSize(600, 338));
            QCOMPARE(f.ImageLogo->pixmap().size(), QSize(200, 96));
            QCOMPARE(f.ImagePlay->pixmap().size(), QSize(15, 15));
        } else {
            qWarning("artwork resources are not linked in; sizes not checked");
        }

        // Centred on the screen.
        const QRect screen = f.screen()->availableGeometry();
        QVERIFY(qAbs(f.geometry().center().x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(f.geometry().center().y() - screen.center().y()) <= 1);

        // The slider takes the focus when the window becomes active.
        f.activateWindow();
        QApplication::setActiveWindow(&f);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.LMDTrackBar));
    }

    // Label text keeps its colour whichever style is active.
    void labelColoursInEveryStyle() {
        TRadioZorviForm& f = *form_;
        const QString initial = TStyleManager::ActiveStyleName();
        const QStringList styles = TStyleManager::StyleNames();
        QVERIFY(styles.size() >= 2);
        for (const QString& style : styles) {
            QVERIFY(TStyleManager::TrySetStyle(style, false));
            for (QLabel* label : {f.LabelTytulUtworu, f.LabelNazwaRadia,
                                  static_cast<QLabel*>(f.LabelPrzeplywnosc), f.lblGlosnosc})
                QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::white));
            QCOMPARE(f.lblsid->palette().color(QPalette::WindowText), QColor(192, 192, 192));
            // And as painted: a rendered "W" has pure white pixels.
            f.LabelNazwaRadia->setText(QStringLiteral("WWWW"));
            const QImage image = f.LabelNazwaRadia->grab().toImage();
            bool white = false;
            for (int y = 0; y < image.height() && !white; ++y)
                for (int x = 0; x < image.width() && !white; ++x)
                    white = image.pixelColor(x, y) == QColor(Qt::white);
            QVERIFY2(white, qPrintable(style));
        }
        if (!initial.isEmpty()) TStyleManager::TrySetStyle(initial, false);
    }

    void volumeAtTheEnds() {
        TRadioZorviForm& f = *form_;
        struct Case {
            int start;
            void (TRadioZorviForm::*click)();
        };
        for (const Case& c : {Case{100, &TRadioZorviForm::ImageVolumeUpClick},
                              Case{0, &TRadioZorviForm::ImageVolumeDownClick}}) {
            f.LMDTrackBar->setPosition(c.start);
            f.lblGlosnosc->setText(QStringLiteral("marker"));
            const int calls = volume_(nullptr, nullptr);
            (f.*c.click)();
            QCOMPARE(f.LMDTrackBar->position(), c.start);
            QCOMPARE(f.lblGlosnosc->text(), QStringLiteral("marker"));
            QCOMPARE(volume_(nullptr, nullptr), calls);
        }
    }

    void volumeSteps() {
        TRadioZorviForm& f = *form_;
        f.Session()->link().stream = 7;
        setChannel_(7, Bass::BASS_ACTIVE_PLAYING, 0);
        QTest::mouseClick(f.ImageVolumeUp, Qt::LeftButton);
        QCOMPARE(f.LMDTrackBar->position(), 55);
        QCOMPARE(f.lblGlosnosc->text(), QStringLiteral("55%"));
        QCOMPARE(AppliedVolume(7), 0.55f);
        QTest::mouseClick(f.ImageVolumeDown, Qt::LeftButton);
        QTest::mouseClick(f.ImageVolumeDown, Qt::LeftButton);
        QCOMPARE(f.lblGlosnosc->text(), QStringLiteral("45%"));
        QCOMPARE(AppliedVolume(7), 0.45f);
    }

    void muteAndUnmuteWhilePlaying() {
        TRadioZorviForm& f = *form_;
        f.Session()->link().stream = 7;
        setChannel_(7, Bass::BASS_ACTIVE_PLAYING, 0);
        QTest::mouseClick(f.ImageSpeaker, Qt::LeftButton);
        QVERIFY(f.Muted());
        QVERIFY(f.ImageMute->isVisible());
        QVERIFY(!f.ImageSpeaker->isVisible());
        QCOMPARE(AppliedVolume(7), 0.0f);

        // Moved while muted: the label follows, the sound stays silent.
        f.LMDTrackBar->setPosition(70);
        QCOMPARE(f.lblGlosnosc->text(), QStringLiteral("70%"));
        QCOMPARE(AppliedVolume(7), 0.0f);

        QTest::mouseClick(f.ImageMute, Qt::LeftButton);
        QVERIFY(!f.Muted());
        QVERIFY(!f.ImageMute->isVisible());
        QVERIFY(f.ImageSpeaker->isVisible());
        QTRY_COMPARE(AppliedVolume(7), 0.70f);
        QTRY_VERIFY(!f.TimerGlosnosc->isActive());
    }

    void mutedBeforePlay() {
        TRadioZorviForm& f = *form_;
        f.ImageSpeakerClick();
        f.LMDTrackBar->setPosition(80);
        // Play arms the volume timer; it waits while nothing plays.
        f.TimerGlosnosc->start();
        QTest::qWait(100);
        QVERIFY(f.TimerGlosnosc->isActive());
        f.Session()->link().stream = 9;
        setChannel_(9, Bass::BASS_ACTIVE_PLAYING, 0);
        QTRY_VERIFY(!f.TimerGlosnosc->isActive());
        QCOMPARE(AppliedVolume(9), 0.0f);
        QCOMPARE(f.lblGlosnosc->text(), QStringLiteral("80%"));
    }

    void newStreamTakesTheSlider() {
        TRadioZorviForm& f = *form_;
        f.LMDTrackBar->setPosition(40);
        f.TimerGlosnosc->start();
        f.Session()->link().stream = 11;
        setChannel_(11, Bass::BASS_ACTIVE_PLAYING, 0);
        QTRY_COMPARE(AppliedVolume(11), 0.40f);
        QVERIFY(!f.TimerGlosnosc->isActive());
    }

    // Each display shows its own channel's share of the level word; the split itself is
    // tabled with the plain rules.
    void meters() {
        const quint32 word = (32768u << 16) | 16384u;
        const int left = 42, right = 84;
        TRadioZorviForm& f = *form_;
        f.Session()->link().stream = 5;
        setChannel_(5, Bass::BASS_ACTIVE_PLAYING, word);
        f.StartMeters();  // as Play does
        QTRY_VERIFY(f.VrMeterLeft->position() == left && f.VrLevelBarLeft->position() == left &&
                    f.VrMeterRight->position() == right && f.VrLevelBarRight->position() == right);
        // Stopped: all four back to 0.
        setChannel_(5, Bass::BASS_ACTIVE_STOPPED, word);
        QTRY_VERIFY(f.VrMeterLeft->position() == 0 && f.VrLevelBarLeft->position() == 0 &&
                    f.VrMeterRight->position() == 0 && f.VrLevelBarRight->position() == 0);
    }

    void visualizerSwapsThePairs() {
        TRadioZorviForm& f = *form_;
        f.Session()->link().stream = 5;
        setChannel_(5, Bass::BASS_ACTIVE_PLAYING, (20000u << 16) | 10000u);
        f.StartMeters();
        QTRY_COMPARE(f.VrMeterLeft->position(), 25);
        // The hidden bars already carry the level.
        QCOMPARE(f.VrLevelBarLeft->position(), 25);
        QCOMPARE(f.VrLevelBarRight->position(), 51);
        for (bool bars : {true, false, true}) {
            QTest::mouseClick(f.ImageVisualizer, Qt::LeftButton);
            QCOMPARE(f.VrLevelBarLeft->isVisible(), bars);
            QCOMPARE(f.VrLevelBarRight->isVisible(), bars);
            QCOMPARE(f.VrMeterLeft->isVisible(), !bars);
            QCOMPARE(f.VrMeterRight->isVisible(), !bars);
        }
    }

    // The meter timer runs only while something plays or is on its way: after
    // Stop the four displays fall to 0 on the first tick, and that tick ends it.
    void meterTimerRestsWhileIdle() {
        TRadioZorviForm& f = *form_;
        QVERIFY(!f.TimerMeters->isActive());
        struct Tick {
            int meters[4];
            bool running;
        };
        QList<Tick> ticks;
        connect(f.TimerMeters, &QTimer::timeout, &f, [&] {
            ticks.append({{f.VrMeterLeft->position(), f.VrMeterRight->position(),
                           f.VrLevelBarLeft->position(), f.VrLevelBarRight->position()},
                          f.TimerMeters->isActive()});
        });

        // A worker connecting: nothing plays yet, but the timer keeps going.
        f.Session()->link().workerToken.store(1);
        f.StartMeters();
        QTRY_VERIFY(ticks.size() >= 3);
        QVERIFY(ticks.last().running);

        // The worker has started the channel and left.
        f.Session()->link().stream = 5;
        setChannel_(5, Bass::BASS_ACTIVE_PLAYING, (3900u << 16) | 7800u);
        f.Session()->link().workerToken.store(0);
        QTRY_COMPARE(f.VrMeterLeft->position(), 20);
        QCOMPARE(f.VrLevelBarRight->position(), 10);
        QVERIFY(f.TimerMeters->isActive());

        // Stop: the next tick shows 0 everywhere and is the last one.
        setChannel_(5, Bass::BASS_ACTIVE_STOPPED, (3900u << 16) | 7800u);
        ticks.clear();
        QTRY_VERIFY(!f.TimerMeters->isActive());
        QCOMPARE(ticks.size(), 1);
        for (int value : ticks.first().meters) QCOMPARE(value, 0);
        QVERIFY(!ticks.first().running);

        // A report from a worker (a reconnect too) starts it again.
        setChannel_(5, Bass::BASS_ACTIVE_PLAYING, 3900u);
        f.Session()->link().report({zorvi::streaming::StreamStatus::Kind::Connecting, {}, 0});
        QVERIFY(f.TimerMeters->isActive());
        QTRY_COMPARE(f.VrMeterLeft->position(), 10);
        setChannel_(5, Bass::BASS_ACTIVE_STOPPED, 0);
        QTRY_VERIFY(!f.TimerMeters->isActive());
        QCOMPARE(f.VrMeterLeft->position(), 0);
    }

    // A hidden window (in the notification area) ticks slowly: nothing is drawn, but the
    // stream's end is still noticed. Shown again, the displays are current before the first tick.
    void meterTimerSlowsWhileHidden() {
        TRadioZorviForm& f = *form_;
        f.Session()->link().stream = 5;
        setChannel_(5, Bass::BASS_ACTIVE_PLAYING, 3900u);
        f.StartMeters();
        QCOMPARE(f.TimerMeters->interval(), 10);
        QTRY_COMPARE(f.VrMeterLeft->position(), 10);

        f.hide();
        QVERIFY(f.TimerMeters->isActive());
        QCOMPARE(f.TimerMeters->interval(), 250);
        setChannel_(5, Bass::BASS_ACTIVE_PLAYING, 7800u);
        f.show();
        QCOMPARE(f.TimerMeters->interval(), 10);
        QCOMPARE(f.VrMeterLeft->position(), 20);

        f.hide();
        setChannel_(5, Bass::BASS_ACTIVE_STOPPED, 0);
        QTRY_VERIFY(!f.TimerMeters->isActive());
        QCOMPARE(f.VrMeterLeft->position(), 0);
        f.show();
        QVERIFY(!f.TimerMeters->isActive());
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
        TRadioZorviForm& f = *form_;
        if (picture == "ImageMute") f.ImageSpeakerClick();
        if (picture == "ImageStop") f.LabelTytulUtworu->setText(QStringLiteral("Tytuł"));
        TImage* image = PictureNamed(f, picture);
        QVERIFY2(image && image->isVisible(), qPrintable(picture));
        qputenv("ZORVI_STATION_HOST", "127.0.0.1:1");
        BoxCloser boxes;
        const auto started = zorvi::streaming::WorkersStarted();

        int clicks = 0;
        for (TImage* each : f.findChildren<TImage*>())
            connect(each, &TImage::clicked, this, [&clicks] { ++clicks; });
        const QPoint at = image->geometry().center();
        const QEvent::Type sequence[] = {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                         QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease};
        for (QEvent::Type type : sequence) {
            QWidget* target = f.childAt(at);
            QVERIFY(qobject_cast<TImage*>(target));
            const QPoint local = target->mapFrom(&f, at);
            const Qt::MouseButtons held =
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
            QMouseEvent event(type, local, target->mapToGlobal(local), Qt::LeftButton, held,
                              Qt::NoModifier);
            QApplication::sendEvent(target, &event);
        }
        QCoreApplication::processEvents();
        QCOMPARE(clicks, 1);

        if (after == "one worker") {
            const auto expected = zorvi::platform::InternetConnected() ? started + 1 : started;
            QCOMPARE(zorvi::streaming::WorkersStarted(), expected);
            QTRY_VERIFY_WITH_TIMEOUT(!f.Session()->workerRunning(), 30000);
        } else if (after == "labels empty") {
            QCOMPARE(f.LabelTytulUtworu->text(), QString());
        } else if (after == "muted" || after == "unmuted") {
            QCOMPARE(f.Muted(), after == "muted");
            QCOMPARE(f.ImageMute->isVisible(), after == "muted");
            QCOMPARE(f.ImageSpeaker->isVisible(), after != "muted");
        } else if (after == "bars") {
            QVERIFY(f.VrLevelBarLeft->isVisible());
            QVERIFY(!f.VrMeterLeft->isVisible());
        } else {
            QCOMPARE(f.LMDTrackBar->position(), after.toInt());
        }
        qunsetenv("ZORVI_STATION_HOST");
    }

    // What assistive technology is told about each control, and what its
    // actions and values do.
    void accessibleControls() {
        TRadioZorviForm& f = *form_;
        struct Row {
            QWidget* widget;
            QAccessible::Role role;
            const char* name;
            bool press;  // offers the press action
        };
        const Row rows[] = {
            {f.ImagePlay, QAccessible::Button, "Odtwarzaj", true},
            {f.ImageStop, QAccessible::Button, "Zatrzymaj", true},
            {f.ImageSpeaker, QAccessible::Button, "Wycisz", true},
            {f.ImageMute, QAccessible::Button, "Włącz dźwięk", true},
            {f.ImageVolumeUp, QAccessible::Button, "Głośniej", true},
            {f.ImageVolumeDown, QAccessible::Button, "Ciszej", true},
            {f.ImageVisualizer, QAccessible::Button, "Przełącz wskaźniki", true},
            {f.ImageBackground, QAccessible::Graphic, "", false},
            {f.VrMeterLeft, QAccessible::ProgressBar, "Lewy kanał", false},
            {f.VrMeterRight, QAccessible::ProgressBar, "Prawy kanał", false},
            {f.VrLevelBarLeft, QAccessible::ProgressBar, "Lewy kanał", false},
            {f.VrLevelBarRight, QAccessible::ProgressBar, "Prawy kanał", false},
            {f.LMDTrackBar, QAccessible::Slider, "Głośność", false},
        };
        for (const Row& row : rows) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(row.widget);
            QVERIFY2(iface, row.name);
            QCOMPARE(iface->role(), row.role);
            QCOMPARE(iface->text(QAccessible::Name), QString::fromUtf8(row.name));
            QAccessibleActionInterface* actions = iface->actionInterface();
            QCOMPARE(actions &&
                         actions->actionNames().contains(QAccessibleActionInterface::pressAction()),
                     row.press);
        }
        // Pressing "Głośniej" and "Przełącz wskaźniki" does what their click does.
        QAccessible::queryAccessibleInterface(f.ImageVolumeUp)
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(f.LMDTrackBar->position(), 55);
        QAccessible::queryAccessibleInterface(f.ImageVisualizer)
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(f.VrLevelBarLeft->isVisible());
        QCOMPARE(f.LMDTrackBar->position(), 55);

        // Values: the meters read their positions; the slider can be set.
        f.Session()->link().stream = 5;
        setChannel_(5, Bass::BASS_ACTIVE_PLAYING, (3900u << 16) | 7800u);
        f.StartMeters();
        QTRY_COMPARE(f.VrMeterLeft->position(), 20);
        const QPair<QWidget*, int> values[] = {{f.VrMeterLeft, 20},
                                               {f.VrMeterRight, 10},
                                               {f.VrLevelBarLeft, 20},
                                               {f.VrLevelBarRight, 10},
                                               {f.LMDTrackBar, 55}};
        for (const auto& [widget, value] : values) {
            QAccessibleValueInterface* v =
                QAccessible::queryAccessibleInterface(widget)->valueInterface();
            QVERIFY(v);
            QCOMPARE(v->currentValue().toInt(), value);
            QCOMPARE(v->minimumValue().toInt(), 0);
            QCOMPARE(v->maximumValue().toInt(), 100);
        }
        QAccessibleValueInterface* slider =
            QAccessible::queryAccessibleInterface(f.LMDTrackBar)->valueInterface();
        for (const auto& [wanted, expected] :
             {QPair<double, int>{30.4, 30}, {250.0, 100}, {-7.0, 0}, {1e300, 100}}) {
            slider->setCurrentValue(wanted);
            QCOMPARE(f.LMDTrackBar->position(), expected);
            QCOMPARE(f.lblGlosnosc->text(), QString::number(expected) + QLatin1Char('%'));
        }
        // The meters are display only.
        QAccessible::queryAccessibleInterface(f.VrMeterLeft)->valueInterface()->setCurrentValue(90);
        QCOMPARE(f.VrMeterLeft->position(), 20);
        // The status labels are named by their text.
        f.LabelTytulUtworu->setText(QStringLiteral("Artysta - Utwór"));
        QCOMPARE(QAccessible::queryAccessibleInterface(f.LabelTytulUtworu)->text(QAccessible::Name),
                 QStringLiteral("Artysta - Utwór"));
    }

    void streamIdGesture() {
        TRadioZorviForm& f = *form_;
        QStringList shown;
        for (int i = 0; i < 4; ++i) {
            QTest::mouseDClick(f.LabelPrzeplywnosc, Qt::LeftButton,
                               Qt::ControlModifier | Qt::ShiftModifier);
            QVERIFY(!f.StatisticsRequestRunning());
            shown << f.lblsid->text();
        }
        QCOMPARE(shown, (QStringList{"2", "3", "1", "2"}));
        QCOMPARE(f.Sid(), 2);
        QCOMPARE(f.LabelPrzeplywnosc->text(), QString());
    }

    void listenerCount() {
        zorvi::test::LocalStation station;
        qputenv("ZORVI_STATION_HOST", QByteArray::fromStdString(station.hostPort()));
        QTcpSocket listener;
        listener.connectToHost(QStringLiteral("127.0.0.1"), station.port());
        QVERIFY(listener.waitForConnected(10000));
        listener.write("GET /stream/1 HTTP/1.0\r\nIcy-MetaData: 0\r\n\r\n");
        QObject::connect(&listener, &QTcpSocket::readyRead, &listener,
                         [&listener] { listener.readAll(); });
        QTRY_VERIFY_WITH_TIMEOUT(QString::fromStdString(station.get("/stats?sid=1"))
                                     .contains("<CURRENTLISTENERS>1</CURRENTLISTENERS>"),
                                 20000);

        TRadioZorviForm& f = *form_;
        struct Step {
            QString before, after;
            Qt::KeyboardModifiers modifiers;
        };
        const Step steps[] = {
            {"128 kbps", "128 kbps (1)", Qt::NoModifier},
            {"128 kbps (1)", "128 kbps", Qt::NoModifier},
            {"", "(1)", Qt::NoModifier},
            {"128 kbps", "128 kbps (1)", Qt::ControlModifier},  // Ctrl alone is plain
            {"128 kbps", "128 kbps (1)", Qt::ShiftModifier},
        };
        for (const Step& step : steps) {
            f.LabelPrzeplywnosc->setText(step.before);
            QTest::mouseDClick(f.LabelPrzeplywnosc, Qt::LeftButton, step.modifiers);
            QVERIFY(f.StatisticsRequestRunning());
            QTRY_VERIFY_WITH_TIMEOUT(!f.StatisticsRequestRunning(), 20000);
            QCOMPARE(f.LabelPrzeplywnosc->text(), step.after);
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
        std::unique_ptr<zorvi::test::LocalStation> station;
        if (fault == "refused") {
            qputenv("ZORVI_STATION_HOST", "127.0.0.1:1");
        } else {
            station = std::make_unique<zorvi::test::LocalStation>(
                std::vector<std::string>{"--stats", fault.toStdString(), "--slow-seconds", "60"});
            qputenv("ZORVI_STATION_HOST", QByteArray::fromStdString(station->hostPort()));
        }
        TRadioZorviForm& f = *form_;
        f.setStatisticsTimeoutMs(1500);
        f.LabelPrzeplywnosc->setText(QStringLiteral("128 kbps"));
        f.Session()->link().stream = 5;
        setChannel_(5, Bass::BASS_ACTIVE_PLAYING, 3900u);
        f.StartMeters();
        QTest::mouseDClick(f.LabelPrzeplywnosc, Qt::LeftButton);
        if (fault == "slow") {
            // The window keeps working while the request runs.
            QVERIFY(f.StatisticsRequestRunning());
            QTRY_COMPARE(f.VrMeterLeft->position(), 10);
            setChannel_(5, Bass::BASS_ACTIVE_PLAYING, 7800u);
            QTRY_COMPARE(f.VrMeterLeft->position(), 20);
            QVERIFY(f.StatisticsRequestRunning());
            // A second double-click meanwhile starts nothing.
            QTest::mouseDClick(f.LabelPrzeplywnosc, Qt::LeftButton);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!VisibleBoxes().isEmpty(), 30000);
        const QList<BoxSeen> boxes = CloseBoxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("Radio Zorvi 96,8 FM"));
        QVERIFY(!boxes[0].text.isEmpty());
        qInfo() << fault << "box:" << boxes[0].text;
        QVERIFY(!f.StatisticsRequestRunning());
        QCOMPARE(f.LabelPrzeplywnosc->text(), QStringLiteral("128 kbps"));
        QTest::qWait(300);
        QVERIFY(CloseBoxes().isEmpty());
        qunsetenv("ZORVI_STATION_HOST");
    }

    void spaceReleaseReachesTheWindowOnce() {
        TRadioZorviForm& f = *form_;
        qputenv("ZORVI_STATION_HOST", "127.0.0.1:1");
        f.LMDTrackBar->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.LMDTrackBar));
        BoxCloser closer;
        const auto started = zorvi::streaming::WorkersStarted();
        // Held: repeated presses and releases, then the real release.
        QTest::keyPress(f.LMDTrackBar, Qt::Key_Space);
        for (int i = 0; i < 3; ++i) {
            QKeyEvent repeatRelease(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier,
                                    QStringLiteral(" "), true);
            QApplication::sendEvent(f.LMDTrackBar, &repeatRelease);
        }
        QCOMPARE(zorvi::streaming::WorkersStarted(), started);
        QTest::keyRelease(f.LMDTrackBar, Qt::Key_Space);
        QCOMPARE(zorvi::streaming::WorkersStarted(), started + 1);
        QCOMPARE(f.LMDTrackBar->position(), 50);
        // Let the worker fail and end; its error box is answered.
        QTRY_VERIFY_WITH_TIMEOUT(!f.Session()->workerRunning(), 30000);
        qunsetenv("ZORVI_STATION_HOST");
    }

private:
    static TImage* PictureNamed(TRadioZorviForm& f, const QString& name) {
        const QMap<QString, TImage*> pictures{{"ImagePlay", f.ImagePlay},
                                              {"ImageStop", f.ImageStop},
                                              {"ImageSpeaker", f.ImageSpeaker},
                                              {"ImageMute", f.ImageMute},
                                              {"ImageVolumeUp", f.ImageVolumeUp},
                                              {"ImageVolumeDown", f.ImageVolumeDown},
                                              {"ImageVisualizer", f.ImageVisualizer}};
        return pictures.value(name);
    }

    float AppliedVolume(Bass::DWORD handle) {
        Bass::DWORD to = 0;
        float value = -1;
        volume_(&to, &value);
        return to == handle ? value : -2.0f;
    }

    QTemporaryDir runtime_;
    std::unique_ptr<zorvi::app::EngineSession> engine_;
    std::unique_ptr<TRadioZorviForm> form_;
    zorvi::test::SetChannelControl setChannel_ = nullptr;
    zorvi::test::VolumeControl volume_ = nullptr;
};

QTEST_MAIN(MainWindow)
#include "test_main_window.moc"
