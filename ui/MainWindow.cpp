#include "ui/MainWindow.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>
#include <QWindowStateChangeEvent>
#include <cstdlib>

#include "binding/Engine.h"
#include "streaming/PlaybackSession.h"
#include "streaming/StationProfile.h"
#include "streaming/VolumeState.h"
#include "theme/AppMode.h"
#include "ui/AppIcon.h"
#include "ui/DesktopIntegration.h"
#include "ui/DoubleClickLabel.h"
#include "ui/ListenerCount.h"
#include "ui/MessageBox.h"
#include "ui/MeterPace.h"
#include "ui/PictureButton.h"
#include "ui/PlayerView.h"
#include "ui/StatisticsClient.h"
#include "ui/TrayHost.h"
#include "ui/TrayMenu.h"
#include "ui/widgets/HoverWatch.h"
#include "ui/widgets/NeedleMeter.h"
#include "ui/widgets/SegmentLevelBar.h"
#include "ui/widgets/TickSlider.h"

namespace {

constexpr int kTimerIntervalMs = 10;

}  // namespace

MainWindow::MainWindow(zorvi::platform::SingleInstance* singleInstance, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      ui(zorvi::ui::CreateWindowControls(this)),
      singleInstance_(singleInstance) {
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
            &MainWindow::onStatisticsFinished);

    // Range and handler first, so that the stored position 50 runs the
    // handler once (the slider's default range, 0 to 10, would clamp it).
    ui.volumeSlider->setMinValue(0);
    ui.volumeSlider->setMaxValue(100);
    connect(ui.volumeSlider, &TickSlider::changed, this, [this] { onVolumeSliderChanged(); });
    ui.volumeSlider->setPosition(50);
    setFocusProxy(ui.volumeSlider);

    connect(ui.playButton, &PictureButton::clicked, this, [this] { play(); });
    connect(ui.stopButton, &PictureButton::clicked, this, [this] { stop(); });
    connect(ui.muteButton, &PictureButton::clicked, this, [this] { mute(); });
    connect(ui.unmuteButton, &PictureButton::clicked, this, [this] { unmute(); });
    connect(ui.volumeUpButton, &PictureButton::clicked, this, [this] { volumeUp(); });
    connect(ui.volumeDownButton, &PictureButton::clicked, this, [this] { volumeDown(); });
    connect(ui.visualizerButton, &PictureButton::clicked, this, [this] { toggleVisualizer(); });
    connect(ui.bitrateLabel, &DoubleClickLabel::doubleClicked, this,
            [this](Qt::KeyboardModifiers shift) { onBitrateDoubleClicked(shift); });
    // The slider highlights while the pointer is over it or over its percentage.
    connect(ui.volumeSlider, &TickSlider::hovered, this, &MainWindow::setVolumeHighlighted);
    connect(new HoverWatch(ui.volumeLabel), &HoverWatch::hovered, this,
            &MainWindow::setVolumeHighlighted);

    volumeTimer = new QTimer(this);
    volumeTimer->setInterval(kTimerIntervalMs);
    connect(volumeTimer, &QTimer::timeout, this, [this] { onVolumeTimer(); });

    trayIcon = new QSystemTrayIcon(this);
    trayIcon->setToolTip(QString::fromUtf8(zorvi::station::kFullName));
    trayIcon->setIcon(windowIcon());
    trayHost = new zorvi::ui::TrayHost(trayIcon);
    trayHost->onRestore([this] { restoreFromTray(); });
    trayMenu = new zorvi::ui::TrayMenu(this);

    meterTimer = new QTimer(this);
    meterTimer->setInterval(zorvi::ui::kHiddenMeterIntervalMs);
    connect(meterTimer, &QTimer::timeout, this, [this] { onMeterTick(); });
    // Not started here: it runs from Play until the displays have fallen back to 0.

    settingsNotifier_ = new zorvi::platform::SettingsChangeNotifier(this);
    connect(settingsNotifier_, &zorvi::platform::SettingsChangeNotifier::colorSchemeChanged, this,
            [](bool prefersDark) { zorvi::theme::ApplyLook(zorvi::theme::LookFor(prefersDark)); });

    // Key preview: the window sees key releases before its focused control.
    qApp->installEventFilter(this);

    using zorvi::streaming::PlaybackSession;
    // Any worker that reports (a reconnect too) may be about to play.
    connect(session_, &PlaybackSession::reportArrived, this, [this] { startMeters(); });
    connect(session_, &PlaybackSession::workerStarted, this, [this] { startMeters(); });
    connect(session_, &PlaybackSession::statusChanged, this, &MainWindow::onStreamStatus);
    connect(session_, &PlaybackSession::errorRaised, this, &MainWindow::showErrorBox);
    connect(session_, &PlaybackSession::waitingToReconnect, this, &MainWindow::showWaiting);
    connect(session_, &PlaybackSession::streamFailed, this, &MainWindow::showStreamFailed);
    connect(session_, &PlaybackSession::levelsChanged, this, &MainWindow::showLevels);
    connect(session_, &PlaybackSession::mutedChanged, this, [this](bool muted) {
        ui.unmuteButton->setVisible(muted);
        ui.muteButton->setVisible(!muted);
    });
    // After the window's own handlers: the icon's tool tip follows what they did.
    playerView_ = new zorvi::ui::PlayerViewFollower(this);
    connect(playerView_, &zorvi::ui::PlayerViewFollower::changed, this, [this] {
        trayIcon->setToolTip(zorvi::ui::TrayToolTip(QString::fromUtf8(zorvi::station::kFullName),
                                                    playerView_->view()));
    });

    if (singleInstance_) {
        if (singleInstance_->isFirstInstance()) {
            singleInstance_->listen([this] {
                zorvi::ui::RestoreForOtherInstance(this, ui.volumeSlider,
                                                   singleInstance_->activationToken());
            });
        } else {
            singleInstance_->activateFirstInstance();
            // An orderly end: the loop starts and quits at once.
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
    }

    zorvi::theme::ApplyLook(zorvi::theme::SystemLook());
    ui.titleLabel->clear();
    ui.stationLabel->clear();
    ui.bitrateLabel->clear();
    // Without a network the engine is still set up, so that a Play after the
    // network comes back works.
    if (!stationReachable())
        ui.stationLabel->setText(QStringLiteral("Brak połączenia z internetem!"));
}

MainWindow::~MainWindow() {
    qApp->removeEventFilter(this);
    statistics_->abort();
    // A worker blocked on a report is released; the engine outlives the
    // window and is taken down by its owner in main.
    delete session_;
    session_ = nullptr;
}

int MainWindow::streamId() const { return session_->streamId(); }

bool MainWindow::muted() const { return session_->muted(); }

void MainWindow::showEngineError(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QString(),
                    text + QStringLiteral("\r\n(kod błędu: %1)").arg(zorvi::engine::LastError()),
                    QMessageBox::Ok, this);
    zorvi::ui::ShowBox(box);
}

bool MainWindow::stationReachable() const { return session_->stationReachable(); }

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyRelease && watched->isWidgetType()) {
        // Seen once per delivery step; act only on the first, the focused
        // control of this window (or the window itself when nothing has focus).
        auto* widget = static_cast<QWidget*>(watched);
        QWidget* focus = QApplication::focusWidget();
        const bool first = focus ? widget == focus : widget == this;
        if (first && widget->window() == this) {
            auto* key = static_cast<QKeyEvent*>(event);
            previewedKey_ = event;
            if (!key->isAutoRepeat()) onKeyReleased(key->key(), key->modifiers());
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::keyReleaseEvent(QKeyEvent* event) {
    // A release the preview handled arrives here again when the focused
    // control passes it on; one sent to the window past its focus is new.
    if (event == previewedKey_)
        previewedKey_ = nullptr;
    else if (!event->isAutoRepeat())
        onKeyReleased(event->key(), event->modifiers());
    QWidget::keyReleaseEvent(event);
}

void MainWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        if (isMinimized() && !(change->oldState() & Qt::WindowMinimized) && !inMinimize_) {
            inMinimize_ = true;
            minimizeToTray();
            inMinimize_ = false;
        }
        paceMeters();
    } else if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        ui.volumeSlider->setFocus(Qt::ActiveWindowFocusReason);
    }
    QWidget::changeEvent(event);
}

void MainWindow::showEvent(QShowEvent* event) {
    // However the window came back, the balloon's advice is past. xfwm4 drops the minimised
    // state of a window the program has just hidden, and Qt announces that as a show of the
    // still hidden window: not a return.
    if (isVisible()) trayHost->withdrawAdvice();
    if (!centred_) {
        centred_ = true;
        if (QScreen* screen = this->screen()) {
            const QRect area = screen->availableGeometry();
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
        // Another screen may show another number of frames a second.
        if (QWindow* window = windowHandle())
            connect(window, &QWindow::screenChanged, this, [this] { paceMeters(); });
    }
    paceMeters();
    QWidget::showEvent(event);
}

void MainWindow::hideEvent(QHideEvent* event) {
    paceMeters();
    QWidget::hideEvent(event);
}

// Volume and mute.

void MainWindow::onVolumeSliderChanged() {
    session_->setVolume(ui.volumeSlider->position());
    ui.volumeLabel->setText(QString::number(session_->volume()) + QLatin1Char('%'));
}

void MainWindow::mute() { session_->mute(); }

void MainWindow::unmute() {
    session_->unmute();
    // The volume returns once the stream plays (onVolumeTimer).
    volumeTimer->start();
}

void MainWindow::volumeUp() {
    zorvi::streaming::VolumeState steps;
    steps.setPosition(ui.volumeSlider->position());
    ui.volumeSlider->setPosition(steps.stepUp());
}

void MainWindow::volumeDown() {
    zorvi::streaming::VolumeState steps;
    steps.setPosition(ui.volumeSlider->position());
    ui.volumeSlider->setPosition(steps.stepDown());
}

void MainWindow::onVolumeTimer() {
    if (session_->playing()) {
        onVolumeSliderChanged();
        volumeTimer->stop();
    }
}

// Level displays.

void MainWindow::showLevels(unsigned left, unsigned right) {
    ui.leftMeter->setPosition(static_cast<int>(left));
    ui.leftLevelBar->setPosition(static_cast<int>(left));
    ui.rightMeter->setPosition(static_cast<int>(right));
    ui.rightLevelBar->setPosition(static_cast<int>(right));
}

void MainWindow::startMeters() {
    paceMeters();
    if (!meterTimer->isActive()) meterTimer->start();
}

void MainWindow::paceMeters() {
    const bool seen = isVisible() && !isMinimized();
    const QScreen* shownOn = screen();
    const int interval = zorvi::ui::MeterIntervalMs(seen, shownOn ? shownOn->refreshRate() : 0);
    if (meterTimer->interval() == interval) return;
    meterTimer->setInterval(interval);  // restarts a running timer
    // Shown again: the displays show what plays now before their first paint.
    if (seen && meterTimer->isActive()) onMeterTick();
}

void MainWindow::onMeterTick() {
    // The displays repaint only when their position changes. Once nothing plays, is on its way
    // or waits to reconnect (the ticks drive the wait), and every display rests at 0, the window
    // costs nothing until the next Play.
    if (session_->tick()) meterTimer->stop();
}

void MainWindow::toggleVisualizer() {
    const bool meters = !ui.leftMeter->isVisible();
    ui.leftMeter->setVisible(meters);
    ui.rightMeter->setVisible(meters);
    ui.leftLevelBar->setVisible(!meters);
    ui.rightLevelBar->setVisible(!meters);
}

// Listener count and stream id.

void MainWindow::onBitrateDoubleClicked(Qt::KeyboardModifiers shift) {
    if ((shift & Qt::ControlModifier) && (shift & Qt::ShiftModifier)) {
        session_->setStreamId(zorvi::ui::NextStreamId(session_->streamId()));
        ui.streamIdLabel->setText(QString::number(session_->streamId()));
        return;
    }
    statistics_->request(QUrl(zorvi::station::StatisticsUrl(session_->streamId())));
}

void MainWindow::setStatisticsTimeoutMs(int ms) { statistics_->setTimeoutMs(ms); }

bool MainWindow::statisticsRequestRunning() const { return statistics_->running(); }

void MainWindow::onStatisticsFinished(const QString& count, const QString& error) {
    if (!error.isEmpty()) {
        auto* box =
            new QMessageBox(QMessageBox::Critical, QString::fromUtf8(zorvi::station::kFullName),
                            error, QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::ApplicationModal);
        zorvi::ui::ReportBox(box->windowTitle(), error);
        box->show();
        return;
    }
    if (!stationReachable()) return;
    ui.bitrateLabel->setText(zorvi::ui::ToggleListenerCount(ui.bitrateLabel->text(), count));
}
