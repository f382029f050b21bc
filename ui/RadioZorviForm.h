#pragma once

#include <QLabel>
#include <QWidget>
#include <utility>

#include "platform/SettingsChangeNotifier.h"
#include "platform/TLMDOneInstance.h"
#include "streaming/StreamStatus.h"
#include "ui/TImage.h"
#include "ui/widgets/TMyLMDTrackBar.h"
#include "ui/widgets/TVrLevelBar.h"
#include "ui/widgets/TVrMeter.h"

class QSystemTrayIcon;
class QTimer;
namespace zorvi::streaming {
class PlaybackSession;
}
namespace zorvi::ui {
class StatisticsClient;
}

// The form's slider class: the hover-aware slider under the name the form uses.
class TLMDTrackBar : public TMyLMDTrackBar {
    Q_OBJECT

public:
    using TMyLMDTrackBar::TMyLMDTrackBar;
};

// The bitrate label; a double-click carries the modifier keys held.
class TDblClickLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

signals:
    void doubleClicked(Qt::KeyboardModifiers modifiers);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// The player's one window.
class TRadioZorviForm : public QWidget {
    Q_OBJECT

public:
    explicit TRadioZorviForm(TLMDOneInstance* oneInstance, QWidget* parent = nullptr);
    ~TRadioZorviForm() override;

    // Components, in declaration order of the layout.
    TImage* ImagePlay = nullptr;
    TImage* ImageStop = nullptr;
    TImage* ImageSpeaker = nullptr;
    TImage* ImageMute = nullptr;
    TImage* ImageBackground = nullptr;
    QLabel* LabelTytulUtworu = nullptr;
    QLabel* LabelNazwaRadia = nullptr;
    TDblClickLabel* LabelPrzeplywnosc = nullptr;
    TLMDOneInstance* LMDOneInstance = nullptr;
    QLabel* lblGlosnosc = nullptr;
    TLMDTrackBar* LMDTrackBar = nullptr;
    QTimer* TimerGlosnosc = nullptr;
    QLabel* lblsid = nullptr;
    QSystemTrayIcon* TrayIcon = nullptr;
    QTimer* TimerMeters = nullptr;
    TVrMeter* VrMeterLeft = nullptr;
    TVrMeter* VrMeterRight = nullptr;
    TImage* ImageLogo = nullptr;
    TImage* ImageVolumeUp = nullptr;
    TImage* ImageVolumeDown = nullptr;
    TVrLevelBar* VrLevelBarLeft = nullptr;
    TVrLevelBar* VrLevelBarRight = nullptr;
    TImage* ImageVisualizer = nullptr;

    int Sid() const;

    // Limits of the statistics request; tests shorten the time limit.
    void setStatisticsTimeoutMs(int ms);
    bool StatisticsRequestRunning() const;
    // The listening session the window shows and drives.
    zorvi::streaming::PlaybackSession* Session() const { return session_; }
    // True while the user has muted the sound.
    bool Muted() const;

    void FormCreate();
    void FormDestroy();
    // The engine's error box: the text, then its last error code.
    void ShowEngineError(const QString& text);
    void FormKeyUp(int key, Qt::KeyboardModifiers shift);
    void ImagePlayClick();
    void ImageStopClick();
    void ImageSpeakerClick();
    void ImageMuteClick();
    void ImageVolumeUpClick();
    void ImageVolumeDownClick();
    void LMDTrackBarChange();
    void TimerGlosnoscTimer();
    void TimerMetersTimer();
    // Runs the meter timer (Play, a worker's report); it stops by itself once idle.
    void StartMeters();
    // Ticks at the displays' pace while they can be seen, slowly while the window is hidden.
    void PaceMeters();
    void ImageVisualizerClick();
    void LabelPrzeplywnoscDblClick(Qt::KeyboardModifiers shift);
    void TrayIconDblClick();
    void ApplicationEventsMinimize();
    void lblGlosnoscMouseEnter(QObject* sender);
    void lblGlosnoscMouseLeave(QObject* sender);
    void TrackBarMouseEnter(QObject* sender);
    void TrackBarMouseLeave(QObject* sender);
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
    // The control the layout created under `name`.
    template <class T>
    T* Control(const char* name) const {
        return findChild<T*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
    }
    bool IsConnected() const;
    void ShowLevels(unsigned left, unsigned right);
    void HighlightVolume();
    void UnhighlightVolume();
    void StatisticsFinished(const QString& count, const QString& error);
    // The session's other reports (RadioZorviForm_playback.cpp).
    void ShowErrorBox(const QString& text);
    void ShowWaiting(int seconds);
    void ShowStreamFailed(int code);

    bool formDestroyed_ = false;
    bool centred_ = false;
    bool inMinimize_ = false;
    const QEvent* previewedKey_ = nullptr;  // the key release already previewed
    zorvi::platform::SettingsChangeNotifier* settingsNotifier_ = nullptr;
    zorvi::ui::StatisticsClient* statistics_ = nullptr;
    zorvi::streaming::PlaybackSession* session_ = nullptr;
};
