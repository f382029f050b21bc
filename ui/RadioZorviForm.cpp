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
#include "streaming/PlaybackSession.h"
#include "streaming/StationProfile.h"
#include "streaming/VolumeState.h"
#include "theme/AppMode.h"
#include "ui/Accessibility.h"
#include "ui/AppIcon.h"
#include "ui/DesktopIntegration.h"
#include "ui/FormLayout.h"
#include "ui/ListenerCount.h"
#include "ui/StatisticsClient.h"

namespace {

constexpr int kTimerIntervalMs = 10;
// A hidden window draws nothing, so its meter timer only has to notice a stream's end and count
// down a reconnect wait: a hundred wake-ups a second were most of what it cost in the tray.
constexpr int kHiddenMeterIntervalMs = 250;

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
    setFixedSize(zorvi::ui::kClientWidth, zorvi::ui::kClientHeight);
    setFont(zorvi::ui::LayoutFont({"Segoe UI", 11}));
    zorvi::ui::SetTextColour(this, Qt::white);
    {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, Qt::white);
        setPalette(palette);
    }
    // The application's own icon when it has one, shared rather than built again: every QIcon
    // loads and keeps each of its sizes (0.35 MB).
    if (QApplication::windowIcon().isNull()) setWindowIcon(zorvi::ui::ApplicationIcon());
    session_ = new zorvi::streaming::PlaybackSession(this);
    statistics_ = new zorvi::ui::StatisticsClient(this);
    connect(statistics_, &zorvi::ui::StatisticsClient::finished, this,
            &TRadioZorviForm::StatisticsFinished);

    for (const zorvi::ui::ControlSpec& spec : zorvi::ui::FormControls())
        zorvi::ui::CreateControl(spec, this);
    ImageBackground = Control<TImage>("ImageBackground");
    ImagePlay = Control<TImage>("ImagePlay");
    ImageStop = Control<TImage>("ImageStop");
    ImageSpeaker = Control<TImage>("ImageSpeaker");
    ImageMute = Control<TImage>("ImageMute");
    LabelTytulUtworu = Control<QLabel>("LabelTytulUtworu");
    LabelNazwaRadia = Control<QLabel>("LabelNazwaRadia");
    LabelPrzeplywnosc = Control<TDblClickLabel>("LabelPrzeplywnosc");
    lblGlosnosc = Control<QLabel>("lblGlosnosc");
    lblsid = Control<QLabel>("lblsid");
    VrMeterLeft = Control<TVrMeter>("VrMeterLeft");
    VrMeterRight = Control<TVrMeter>("VrMeterRight");
    ImageLogo = Control<TImage>("ImageLogo");
    ImageVolumeUp = Control<TImage>("ImageVolumeUp");
    ImageVolumeDown = Control<TImage>("ImageVolumeDown");
    VrLevelBarLeft = Control<TVrLevelBar>("VrLevelBarLeft");
    VrLevelBarRight = Control<TVrLevelBar>("VrLevelBarRight");
    ImageVisualizer = Control<TImage>("ImageVisualizer");
    LMDTrackBar = Control<TLMDTrackBar>("LMDTrackBar");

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
    connect(settingsNotifier_, &zorvi::platform::SettingsChangeNotifier::colorSchemeChanged, this,
            [](bool prefersDark) { zorvi::theme::ApplyLook(zorvi::theme::LookFor(prefersDark)); });

    // Key preview: the window sees key releases before its focused control.
    qApp->installEventFilter(this);

    using zorvi::streaming::PlaybackSession;
    // Any worker that reports (a reconnect too) may be about to play.
    connect(session_, &PlaybackSession::reportArrived, this, [this] { StartMeters(); });
    connect(session_, &PlaybackSession::workerStarted, this, [this] { StartMeters(); });
    connect(session_, &PlaybackSession::reconnectStarted, this, [this] { TimerGlosnosc->start(); });
    connect(session_, &PlaybackSession::statusChanged, this, &TRadioZorviForm::onStreamStatus);
    connect(session_, &PlaybackSession::errorRaised, this, &TRadioZorviForm::ShowErrorBox);
    connect(session_, &PlaybackSession::waitingToReconnect, this, &TRadioZorviForm::ShowWaiting);
    connect(session_, &PlaybackSession::streamFailed, this, &TRadioZorviForm::ShowStreamFailed);
    connect(session_, &PlaybackSession::levelsChanged, this, &TRadioZorviForm::ShowLevels);
    connect(session_, &PlaybackSession::mutedChanged, this, [this](bool muted) {
        ImageMute->setVisible(muted);
        ImageSpeaker->setVisible(!muted);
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
    zorvi::theme::ApplyLook(zorvi::theme::SystemLook());
    LMDTrackBar->setOnMouseEnter([this](QObject* sender) { TrackBarMouseEnter(sender); });
    LMDTrackBar->setOnMouseLeave([this](QObject* sender) { TrackBarMouseLeave(sender); });
    LabelTytulUtworu->clear();
    LabelNazwaRadia->clear();
    LabelPrzeplywnosc->clear();
    // Without a network the engine is still set up, so that a Play after the
    // network comes back works.
    if (!IsConnected()) LabelNazwaRadia->setText(QStringLiteral("Brak połączenia z internetem!"));
}

void TRadioZorviForm::FormDestroy() {
    if (formDestroyed_) return;
    formDestroyed_ = true;
    statistics_->abort();
    // A worker blocked on a report is released; the engine outlives the
    // window and is taken down by its owner in main.
    delete session_;
    session_ = nullptr;
}

int TRadioZorviForm::Sid() const { return session_->streamId(); }

bool TRadioZorviForm::Muted() const { return session_->muted(); }

void TRadioZorviForm::ShowEngineError(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QString(),
                    text + QStringLiteral("\r\n(kod błędu: %1)").arg(Bass::ErrorGetCode()),
                    QMessageBox::Ok, this);
    ShowBox(box);
}

bool TRadioZorviForm::IsConnected() const { return session_->stationReachable(); }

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
        PaceMeters();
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
    PaceMeters();
    QWidget::showEvent(event);
}

void TRadioZorviForm::hideEvent(QHideEvent* event) {
    PaceMeters();
    QWidget::hideEvent(event);
}

// Volume and mute.

void TRadioZorviForm::LMDTrackBarChange() {
    session_->setVolume(LMDTrackBar->position());
    lblGlosnosc->setText(QString::number(session_->volume()) + QLatin1Char('%'));
}

void TRadioZorviForm::ImageSpeakerClick() { session_->mute(); }

void TRadioZorviForm::ImageMuteClick() {
    session_->unmute();
    // The volume returns once the stream plays (TimerGlosnoscTimer).
    TimerGlosnosc->start();
}

void TRadioZorviForm::ImageVolumeUpClick() {
    zorvi::streaming::VolumeState steps;
    steps.setPosition(LMDTrackBar->position());
    LMDTrackBar->setPosition(steps.stepUp());
}

void TRadioZorviForm::ImageVolumeDownClick() {
    zorvi::streaming::VolumeState steps;
    steps.setPosition(LMDTrackBar->position());
    LMDTrackBar->setPosition(steps.stepDown());
}

void TRadioZorviForm::TimerGlosnoscTimer() {
    if (session_->playing()) {
        LMDTrackBarChange();
        TimerGlosnosc->stop();
    }
}

// Level displays.

void TRadioZorviForm::ShowLevels(unsigned left, unsigned right) {
    VrMeterLeft->setPosition(static_cast<int>(left));
    VrLevelBarLeft->setPosition(static_cast<int>(left));
    VrMeterRight->setPosition(static_cast<int>(right));
    VrLevelBarRight->setPosition(static_cast<int>(right));
}

void TRadioZorviForm::StartMeters() {
    PaceMeters();
    if (!TimerMeters->isActive()) TimerMeters->start();
}

void TRadioZorviForm::PaceMeters() {
    const bool seen = isVisible() && !isMinimized();
    const int interval = seen ? kTimerIntervalMs : kHiddenMeterIntervalMs;
    if (TimerMeters->interval() == interval) return;
    TimerMeters->setInterval(interval);  // restarts a running timer
    // Shown again: the displays show what plays now before their first paint.
    if (seen && TimerMeters->isActive()) TimerMetersTimer();
}

void TRadioZorviForm::TimerMetersTimer() {
    // The displays repaint only when their position changes. Once nothing plays, is on its way
    // or waits to reconnect (the ticks drive the wait), and every display rests at 0, the window
    // costs nothing until the next Play.
    if (session_->tick()) TimerMeters->stop();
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
        session_->setStreamId(zorvi::ui::NextStreamId(session_->streamId()));
        lblsid->setText(QString::number(session_->streamId()));
        return;
    }
    statistics_->request(QUrl(zorvi::station::StatisticsUrl(session_->streamId())));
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
