#include "ui/RadioZorviForm.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindowStateChangeEvent>
#include <cstdlib>

#include "engine/Bass.h"
#include "platform/Connectivity.h"
#include "streaming/PlaybackState.h"
#include "streaming/StationProfile.h"
#include "ui/Accessibility.h"
#include "ui/AppIcon.h"
#include "ui/DesktopIntegration.h"
#include "ui/ListenerCount.h"
#include "ui/PlaybackWatch.h"
#include "ui/StatisticsClient.h"

namespace {

constexpr int kClientWidth = 600;
constexpr int kClientHeight = 368;
constexpr int kTimerIntervalMs = 10;

const QColor kLabelText{255, 255, 255};
const QColor kSidText{192, 192, 192};
const QColor kBtnFace{240, 240, 240};
const QColor kSliderColour{34, 83, 152};

QFont Font(const QString& family, int pixelSize, bool bold = false) {
    QFont font;
    font.setFamilies({family, QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("sans-serif")});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

void SetTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

// Shows a message box and, when ZORVI_DEBUG_MESSAGES is set, prints its text
// on stderr: the box is drawn by Qt, so its text cannot be read from outside.
int ShowBox(QMessageBox& box) {
    if (std::getenv("ZORVI_DEBUG_MESSAGES")) {
        fprintf(stderr, "message box: [%s] %s\n", qPrintable(box.windowTitle()),
                qPrintable(QString(box.text()).replace(QStringLiteral("\r\n"), "\\r\\n")));
        fflush(stderr);
    }
    return box.exec();
}

}  // namespace

void TDblClickLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        event->accept();
        emit doubleClicked(event->modifiers());
        return;
    }
    QLabel::mouseDoubleClickEvent(event);
}

TRadioZorviForm::TRadioZorviForm(TLMDOneInstance* oneInstance, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      LMDOneInstance(oneInstance) {
    zorvi::ui::InstallAccessibility();
    setWindowTitle(QString::fromUtf8(zorvi::station::kCaption));
    setFixedSize(kClientWidth, kClientHeight);
    setFont(Font(QStringLiteral("Segoe UI"), 11));
    SetTextColour(this, kLabelText);
    {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, Qt::white);
        setPalette(palette);
    }
    setWindowIcon(zorvi::ui::ApplicationIcon());
    statistics_ = new zorvi::ui::StatisticsClient(this);
    connect(statistics_, &zorvi::ui::StatisticsClient::finished, this,
            &TRadioZorviForm::StatisticsFinished);

    auto makeIcon = [this](int x, int y, const QString& hint, const char* artwork,
                           const QString& accessibleName) {
        auto* image = new TImage(this);
        image->setGeometry(x, y, 15, 15);
        image->setToolTip(hint);
        image->setAccessibleName(accessibleName);
        image->setStretched(QString::fromLatin1(artwork));
        return image;
    };
    auto makeLabel = [this](QLabel* label, int x, int y, int w, int h, const QString& text,
                            const QFont& font, const QColor& colour, Qt::Alignment alignment,
                            bool wrap) {
        label->setGeometry(x, y, w, h);
        label->setText(text);
        label->setFont(font);
        SetTextColour(label, colour);
        label->setAlignment(alignment);
        label->setWordWrap(wrap);
        label->setAttribute(Qt::WA_TranslucentBackground);
        label->setAutoFillBackground(false);
        label->setTextFormat(Qt::PlainText);
        return label;
    };
    const Qt::Alignment centred = Qt::AlignHCenter | Qt::AlignVCenter;

    ImageBackground = new TImage(this);
    ImageBackground->setGeometry(0, 0, kClientWidth, 338);
    ImageBackground->setStretched(QStringLiteral(":/artwork/background.jpg"));

    ImagePlay = makeIcon(584, 10, QStringLiteral("Odtwarzaj"), ":/artwork/play.png",
                         QStringLiteral("Odtwarzaj"));
    ImageStop = makeIcon(584, 40, QStringLiteral("Zatrzymaj odtwarzanie"), ":/artwork/stop.png",
                         QStringLiteral("Zatrzymaj"));
    ImageSpeaker = makeIcon(584, 70, QStringLiteral("Wycisz dźwięk"), ":/artwork/speaker.png",
                            QStringLiteral("Wycisz"));
    ImageMute = makeIcon(584, 70, QStringLiteral("Włącz dźwięk"), ":/artwork/mute.png",
                         QStringLiteral("Włącz dźwięk"));
    ImageMute->hide();

    LabelTytulUtworu =
        makeLabel(new QLabel(this), 0, 125, 460, 26, QStringLiteral("Tytuł utworu"),
                  Font(QStringLiteral("Segoe UI"), 13, true), kLabelText, centred, true);
    LabelNazwaRadia =
        makeLabel(new QLabel(this), 235, 20, 175, 46, QStringLiteral("Nazwa radia"),
                  Font(QStringLiteral("Tahoma"), 13, true), kLabelText, centred, true);
    LabelPrzeplywnosc = static_cast<TDblClickLabel*>(
        makeLabel(new TDblClickLabel(this), 232, 80, 225, 26, QStringLiteral("Przepływność"),
                  Font(QStringLiteral("Segoe UI"), 11), kLabelText, centred, true));
    lblGlosnosc = makeLabel(new QLabel(this), 565, 273, 36, 30, QStringLiteral("100%"), font(),
                            kLabelText, centred, false);
    lblsid = makeLabel(new QLabel(this), 501, 160, 10, 13, QString(),
                       Font(QStringLiteral("Segoe UI"), 11), kSidText,
                       Qt::AlignHCenter | Qt::AlignTop, false);

    auto makeMeter = [this](int x, const QString& caption, const QString& accessibleName) {
        auto* meter = new TVrMeter(this);
        meter->setAccessibleName(accessibleName);
        meter->setGeometry(x, 233, 240, 105);
        meter->setMinValue(0);
        meter->setMaxValue(100);
        meter->setCaption(caption);
        meter->setFont(Font(QStringLiteral("Segoe UI"), 14));
        SetTextColour(meter, kBtnFace);
        return meter;
    };
    VrMeterLeft = makeMeter(0, QStringLiteral("Lewy"), QStringLiteral("Lewy kanał"));
    VrMeterRight = makeMeter(240, QStringLiteral("Prawy"), QStringLiteral("Prawy kanał"));

    ImageLogo = new TImage(this);
    ImageLogo->setGeometry(24, 20, 200, 97);
    ImageLogo->setProportional(QStringLiteral(":/artwork/logo.png"));

    ImageVolumeUp = makeIcon(584, 100, QStringLiteral("Zwiększ głośność"),
                             ":/artwork/volume_up.png", QStringLiteral("Głośniej"));
    ImageVolumeDown = makeIcon(584, 130, QStringLiteral("Zmniejsz głośność"),
                               ":/artwork/volume_down.png", QStringLiteral("Ciszej"));

    auto makeBar = [this](int y, const QString& accessibleName) {
        auto* bar = new TVrLevelBar(this);
        bar->setAccessibleName(accessibleName);
        bar->setGeometry(45, y, 400, 15);
        bar->setMinValue(0);
        bar->setMaxValue(100);
        bar->hide();
        return bar;
    };
    VrLevelBarLeft = makeBar(260, QStringLiteral("Lewy kanał"));
    VrLevelBarRight = makeBar(290, QStringLiteral("Prawy kanał"));

    ImageVisualizer = makeIcon(585, 160, QStringLiteral("Wizualizator"), ":/artwork/visualizer.png",
                               QStringLiteral("Przełącz wskaźniki"));

    LMDTrackBar = new TLMDTrackBar(this);
    LMDTrackBar->setGeometry(0, 338, kClientWidth, 30);
    LMDTrackBar->setLineSize(1);
    LMDTrackBar->setPageSize(5);
    LMDTrackBar->setColor(kSliderColour);
    LMDTrackBar->setMargin(5);
    LMDTrackBar->setTrackWidth(8);
    LMDTrackBar->setTrackColor(Qt::white);
    LMDTrackBar->setTickGap(2);
    LMDTrackBar->setTickLength(4);
    LMDTrackBar->setTickColor(QColor(128, 128, 128));  // clGray
    LMDTrackBar->setThumbColor(kBtnFace);
    LMDTrackBar->setFocusPolicy(Qt::StrongFocus);
    LMDTrackBar->setAccessibleName(QStringLiteral("Głośność"));
    // Range and handler first, so that the stored position 50 runs the
    // handler once (the slider's default range, 0 to 10, would clamp it).
    LMDTrackBar->setMinValue(0);
    LMDTrackBar->setMaxValue(100);
    connect(LMDTrackBar, &lmd::TLMDTrackBar::changed, this, [this] { LMDTrackBarChange(); });
    LMDTrackBar->setPosition(50);
    setFocusProxy(LMDTrackBar);

    connect(ImagePlay, &TImage::clicked, this, [this] { ImagePlayClick(); });
    connect(ImageStop, &TImage::clicked, this, [this] { ImageStopClick(); });
    connect(ImageSpeaker, &TImage::clicked, this, [this] { ImageSpeakerClick(); });
    connect(ImageMute, &TImage::clicked, this, [this] { ImageMuteClick(); });
    connect(ImageVolumeUp, &TImage::clicked, this, [this] { ImageVolumeUpClick(); });
    connect(ImageVolumeDown, &TImage::clicked, this, [this] { ImageVolumeDownClick(); });
    connect(ImageVisualizer, &TImage::clicked, this, [this] { ImageVisualizerClick(); });
    connect(LabelPrzeplywnosc, &TDblClickLabel::doubleClicked, this,
            [this](Qt::KeyboardModifiers shift) { LabelPrzeplywnoscDblClick(shift); });
    lblGlosnosc->installEventFilter(this);

    TimerGlosnosc = new QTimer(this);
    TimerGlosnosc->setInterval(kTimerIntervalMs);
    connect(TimerGlosnosc, &QTimer::timeout, this, [this] { TimerGlosnoscTimer(); });

    TrayIcon = new QSystemTrayIcon(this);
    TrayIcon->setToolTip(QString::fromUtf8(zorvi::station::kFullName));
    TrayIcon->setIcon(windowIcon());
    zorvi::ui::ConnectTrayDoubleClick(TrayIcon, [this] { TrayIconDblClick(); });

    TimerMeters = new QTimer(this);
    TimerMeters->setInterval(kTimerIntervalMs);
    connect(TimerMeters, &QTimer::timeout, this, [this] { TimerMetersTimer(); });
    // Not started here: it runs from Play until the displays have fallen back to 0.

    settingsNotifier_ = new zorvi::platform::SettingsChangeNotifier(this);
    connect(settingsNotifier_, &zorvi::platform::SettingsChangeNotifier::settingChanged, this,
            [this](const QString& area) { WMWinIniChange(area); });

    // Key preview: the window sees key releases before its focused control.
    qApp->installEventFilter(this);

    playback_ = new TPlaybackWatch(this);
    connect(playback_->connectivity(), &zorvi::platform::ConnectivityMonitor::connectedChanged,
            this, [this](bool connected) {
                CarryOut(playback_->policy.connectivity(zorvi::streaming::ReconnectClock::now(),
                                                        connected));
            });

    if (LMDOneInstance) {
        if (LMDOneInstance->IsFirstInstance()) {
            LMDOneInstance->Listen([this] {
                zorvi::ui::RestoreForOtherInstance(this, LMDTrackBar,
                                                   LMDOneInstance->ActivationToken());
            });
        } else {
            LMDOneInstance->ActivateFirstInstance();
            // An orderly end: the loop starts and quits at once.
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
    }

    FormCreate();
}

TRadioZorviForm::~TRadioZorviForm() {
    qApp->removeEventFilter(this);
    FormDestroy();
}

void TRadioZorviForm::FormCreate() {
    ApplyTheme();
    sid = 1;
    LMDTrackBar->setOnMouseEnter([this](QObject* sender) { TrackBarMouseEnter(sender); });
    LMDTrackBar->setOnMouseLeave([this](QObject* sender) { TrackBarMouseLeave(sender); });
    LabelTytulUtworu->clear();
    LabelNazwaRadia->clear();
    LabelPrzeplywnosc->clear();
    // Without a network the engine is still set up, so that a Play after the
    // network comes back works.
    if (!IsConnected()) LabelNazwaRadia->setText(QStringLiteral("Brak połączenia z internetem!"));

    zorvi::StatusWindow = zorvi::platform::RegisterMessageWindow(
        this, [this](unsigned msg, zorvi::platform::WPARAM wParam, zorvi::platform::LPARAM lParam) {
            // Any worker that reports (a reconnect too) may be about to play.
            if (msg == zorvi::WM_STREAM_INFO) StartMeters();
            return WndProc(msg, wParam, lParam);
        });
}

void TRadioZorviForm::FormDestroy() {
    if (formDestroyed_) return;
    formDestroyed_ = true;
    statistics_->abort();
    // Senders blocked on the window are released; the engine outlives the
    // window and is taken down by its owner in main.
    const zorvi::platform::HWND window = zorvi::StatusWindow.exchange(0);
    if (window) zorvi::platform::UnregisterMessageWindow(window);
}

void TRadioZorviForm::ShowEngineError(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QString(),
                    text + QStringLiteral("\r\n(kod błędu: %1)").arg(Bass::ErrorGetCode()),
                    QMessageBox::Ok, this);
    ShowBox(box);
}

bool TRadioZorviForm::IsConnected() const {
    return playback_->connectivity()->reachable(zorvi::station::Host());
}

bool TRadioZorviForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lblGlosnosc) {
        if (event->type() == QEvent::Enter) lblGlosnoscMouseEnter(lblGlosnosc);
        if (event->type() == QEvent::Leave) lblGlosnoscMouseLeave(lblGlosnosc);
        return false;
    }
    if (event->type() == QEvent::KeyRelease && watched->isWidgetType()) {
        // Seen once per delivery step; act only on the first, the focused
        // control of this window (or the window itself when nothing has focus).
        auto* widget = static_cast<QWidget*>(watched);
        QWidget* focus = QApplication::focusWidget();
        const bool first = focus ? widget == focus : widget == this;
        if (first && widget->window() == this) {
            auto* key = static_cast<QKeyEvent*>(event);
            previewedKey_ = event;
            if (!key->isAutoRepeat()) FormKeyUp(key->key(), key->modifiers());
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TRadioZorviForm::keyReleaseEvent(QKeyEvent* event) {
    // A release the preview handled arrives here again when the focused
    // control passes it on; one sent to the window past its focus is new.
    if (event == previewedKey_)
        previewedKey_ = nullptr;
    else if (!event->isAutoRepeat())
        FormKeyUp(event->key(), event->modifiers());
    QWidget::keyReleaseEvent(event);
}

void TRadioZorviForm::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        if (isMinimized() && !(change->oldState() & Qt::WindowMinimized) && !inMinimize_) {
            inMinimize_ = true;
            ApplicationEventsMinimize();
            inMinimize_ = false;
        }
    } else if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        LMDTrackBar->setFocus(Qt::ActiveWindowFocusReason);
    }
    QWidget::changeEvent(event);
}

void TRadioZorviForm::showEvent(QShowEvent* event) {
    if (!centred_) {
        centred_ = true;
        if (QScreen* screen = this->screen()) {
            const QRect area = screen->availableGeometry();
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
    }
    QWidget::showEvent(event);
}

// Volume and mute.

void TRadioZorviForm::LMDTrackBarChange() {
    const int position = LMDTrackBar->position();
    const float volume = zorvi::Muted ? 0.0f : static_cast<float>(position) / 100.0f;
    Bass::ChannelSetAttribute(zorvi::StreamHandle.load(), Bass::BASS_ATTRIB_VOL, volume);
    lblGlosnosc->setText(QString::number(position) + QLatin1Char('%'));
}

void TRadioZorviForm::ImageSpeakerClick() {
    ImageMute->show();
    ImageSpeaker->hide();
    zorvi::Muted = true;
    Bass::ChannelSetAttribute(zorvi::StreamHandle.load(), Bass::BASS_ATTRIB_VOL, 0.0f);
}

void TRadioZorviForm::ImageMuteClick() {
    ImageMute->hide();
    ImageSpeaker->show();
    zorvi::Muted = false;
    TimerGlosnosc->start();
}

void TRadioZorviForm::ImageVolumeUpClick() {
    LMDTrackBar->setPosition(LMDTrackBar->position() + 5);
}

void TRadioZorviForm::ImageVolumeDownClick() {
    LMDTrackBar->setPosition(LMDTrackBar->position() - 5);
}

void TRadioZorviForm::TimerGlosnoscTimer() {
    if (Bass::ChannelIsActive(zorvi::StreamHandle.load()) == Bass::BASS_ACTIVE_PLAYING) {
        LMDTrackBarChange();
        TimerGlosnosc->stop();
    }
}

// Level displays.

std::pair<unsigned, unsigned> TRadioZorviForm::GetLevels() const {
    return zorvi::ui::SplitLevels(Bass::ChannelGetLevel(zorvi::StreamHandle.load()));
}

void TRadioZorviForm::StartMeters() {
    if (!TimerMeters->isActive()) TimerMeters->start();
}

void TRadioZorviForm::TimerMetersTimer() {
    // Two engine calls and four position updates at most; the displays
    // repaint only when their position changes. The worker is read before the
    // channel: it clears its mark only after it has started the channel.
    const bool connecting = zorvi::WorkerThread.load() != 0;
    const Bass::DWORD active = Bass::ChannelIsActive(zorvi::StreamHandle.load());
    unsigned left = 0, right = 0;
    // Read at once: the call that found the stream stopped tells why.
    const int code = active == Bass::BASS_ACTIVE_STOPPED ? Bass::ErrorGetCode() : 0;
    if (active == Bass::BASS_ACTIVE_PLAYING) std::tie(left, right) = GetLevels();
    VrMeterLeft->setPosition(static_cast<int>(left));
    VrLevelBarLeft->setPosition(static_cast<int>(left));
    VrMeterRight->setPosition(static_cast<int>(right));
    VrLevelBarRight->setPosition(static_cast<int>(right));
    PlaybackObserved(active, code);
    // Nothing plays, is on its way or waits to reconnect (the ticks drive the
    // wait), and every display rests at 0: the window costs nothing until the
    // next Play.
    if (!connecting && active == Bass::BASS_ACTIVE_STOPPED && left == 0 && right == 0 &&
        playback_->phase() == zorvi::streaming::PlaybackPhase::Stopped)
        TimerMeters->stop();
}

void TRadioZorviForm::ImageVisualizerClick() {
    const bool meters = !VrMeterLeft->isVisible();
    VrMeterLeft->setVisible(meters);
    VrMeterRight->setVisible(meters);
    VrLevelBarLeft->setVisible(!meters);
    VrLevelBarRight->setVisible(!meters);
}

// Listener count and stream id.

void TRadioZorviForm::LabelPrzeplywnoscDblClick(Qt::KeyboardModifiers shift) {
    if ((shift & Qt::ControlModifier) && (shift & Qt::ShiftModifier)) {
        sid = zorvi::ui::NextStreamId(sid);
        lblsid->setText(QString::number(sid));
        return;
    }
    statistics_->request(QUrl(zorvi::station::StatisticsUrl(sid)));
}

void TRadioZorviForm::setStatisticsTimeoutMs(int ms) { statistics_->setTimeoutMs(ms); }

bool TRadioZorviForm::StatisticsRequestRunning() const { return statistics_->running(); }

void TRadioZorviForm::StatisticsFinished(const QString& count, const QString& error) {
    if (!error.isEmpty()) {
        auto* box =
            new QMessageBox(QMessageBox::Critical, QString::fromUtf8(zorvi::station::kFullName),
                            error, QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::ApplicationModal);
        if (std::getenv("ZORVI_DEBUG_MESSAGES"))
            fprintf(stderr, "message box: [%s] %s\n", qPrintable(box->windowTitle()),
                    qPrintable(error));
        box->show();
        return;
    }
    if (!IsConnected()) return;
    LabelPrzeplywnosc->setText(zorvi::ui::ToggleListenerCount(LabelPrzeplywnosc->text(), count));
}
