#pragma once

#include <QLabel>
#include <QWidget>

#include "platform/SettingsChangeNotifier.h"
#include "platform/SingleInstance.h"
#include "streaming/StreamStatus.h"
#include "ui/DoubleClickLabel.h"
#include "ui/PictureButton.h"
#include "ui/WindowLayout.h"
#include "ui/widgets/NeedleMeter.h"
#include "ui/widgets/SegmentLevelBar.h"
#include "ui/widgets/TickSlider.h"

class QMenu;
class QSystemTrayIcon;
class QTimer;
namespace zorvi::streaming {
class PlaybackSession;
}
namespace zorvi::ui {
class PlayerViewFollower;
class StatisticsClient;
class TrayHost;
}  // namespace zorvi::ui

// The player's one window.
class MainWindow : public QWidget {
    Q_OBJECT

public:
    explicit MainWindow(zorvi::platform::SingleInstance* singleInstance, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The controls the layout made, typed.
    const zorvi::ui::WindowControls ui;
    QTimer* volumeTimer = nullptr;
    QSystemTrayIcon* trayIcon = nullptr;
    // The ways of the notification area the icon sits in (its balloon, what restores).
    zorvi::ui::TrayHost* trayHost = nullptr;
    // The icon's menu, handed to the icon when it is first shown.
    QMenu* trayMenu = nullptr;
    QTimer* meterTimer = nullptr;

    // The stream id the next Play uses.
    int streamId() const;

    // Limits of the statistics request; tests shorten the time limit.
    void setStatisticsTimeoutMs(int ms);
    bool statisticsRequestRunning() const;
    // The listening session the window shows and drives.
    zorvi::streaming::PlaybackSession* session() const { return session_; }
    // The session as seen from outside the window, which the tray's tool tip follows.
    zorvi::ui::PlayerViewFollower* playerView() const { return playerView_; }
    // True while the user has muted the sound.
    bool muted() const;

    // The engine's error box: the text, then its last error code.
    void showEngineError(const QString& text);
    void onKeyReleased(int key, Qt::KeyboardModifiers shift);
    void play();
    void stop();
    void mute();
    void unmute();
    void volumeUp();
    void volumeDown();
    void onVolumeSliderChanged();
    void onVolumeTimer();
    void onMeterTick();
    // Runs the meter timer (Play, a worker's report); it stops by itself once idle.
    void startMeters();
    // Ticks at the displays' pace while they can be seen, slowly while the window is hidden.
    void paceMeters();
    void toggleVisualizer();
    void onBitrateDoubleClicked(Qt::KeyboardModifiers shift);
    void restoreFromTray();
    void minimizeToTray();
    // Closes the window, which ends the program, also while it sits in the notification area.
    void quit();
    // The pointer over the slider or its label: both take the highlight colour.
    void setVolumeHighlighted(bool highlighted);
    // A report of the connection worker: the labels change (the worker waits).
    void onStreamStatus(const zorvi::streaming::StreamStatus& status);

signals:
    // A report has been shown in the labels.
    void streamStatusShown(const zorvi::streaming::StreamStatus& status);

protected:
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool stationReachable() const;
    void showLevels(unsigned left, unsigned right);
    void onStatisticsFinished(const QString& count, const QString& error);
    // The session's other reports (MainWindowPlayback.cpp).
    void showErrorBox(const QString& text);
    void showWaiting(int seconds);
    void showStreamFailed(int code);

    zorvi::platform::SingleInstance* singleInstance_ = nullptr;
    bool centred_ = false;
    bool inMinimize_ = false;
    const QEvent* previewedKey_ = nullptr;  // the key release already previewed
    zorvi::platform::SettingsChangeNotifier* settingsNotifier_ = nullptr;
    zorvi::ui::StatisticsClient* statistics_ = nullptr;
    zorvi::streaming::PlaybackSession* session_ = nullptr;
    zorvi::ui::PlayerViewFollower* playerView_ = nullptr;
};
