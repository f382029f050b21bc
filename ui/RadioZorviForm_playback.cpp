// The window's share of playback: the status messages from the connection
// worker, Play, Stop and the space bar.
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include "engine/Bass.h"
#include "streaming/ConnectWorker.h"
#include "streaming/PlaybackState.h"
#include "streaming/StationProfile.h"
#include "streaming/StatusLabels.h"
#include "ui/PlaybackWatch.h"
#include "ui/RadioZorviForm.h"

namespace {

using zorvi::streaming::ReconnectAction;

// Texts from the network are shown as they are, never read as markup.
void SetPlainText(QLabel* label, const QString& text) {
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

}  // namespace

zorvi::platform::LRESULT TRadioZorviForm::WndProc(unsigned msg, zorvi::platform::WPARAM wParam,
                                                  zorvi::platform::LPARAM lParam) {
    // The message id first: the network is asked about stream messages only.
    if (msg != zorvi::WM_STREAM_INFO || !IsConnected()) return 0;
    // A reconnect attempt that fails waits for the next one, without a box.
    if (wParam == zorvi::InfoError && playback_->policy.attemptRunning()) return 0;
    const zorvi::streaming::StatusLabelChange change =
        zorvi::streaming::StatusLabelChangeFor(wParam, lParam);
    if (change.name) SetPlainText(LabelNazwaRadia, *change.name);
    if (change.title) SetPlainText(LabelTytulUtworu, *change.title);
    if (change.bitrate) SetPlainText(LabelPrzeplywnosc, *change.bitrate);
    emit streamInfoHandled(static_cast<unsigned>(wParam));
    if (change.errorBox) {
        // Modal: the sender stays blocked until the box is closed. Held by a
        // guarded pointer, as the window (its owner) could go in its loop.
        QPointer<QMessageBox> box = new QMessageBox(QMessageBox::NoIcon, QString(),
                                                    *change.errorBox, QMessageBox::Ok, this);
        box->exec();
        delete box;
    }
    return 0;
}

void TRadioZorviForm::ImagePlayClick() {
    if (Bass::ChannelIsActive(zorvi::StreamHandle.load()) == Bass::BASS_ACTIVE_PLAYING) return;
    LabelNazwaRadia->clear();
    if (!IsConnected()) {
        LabelNazwaRadia->setText(QStringLiteral(u"Brak połączenia z internetem!"));
        return;
    }
    if (zorvi::WorkerThread.load() != 0) {
        QApplication::beep();
    } else if (StartWorker()) {
        playback_->policy.userPlay(playback_->now());
        playback_->publish();
    }
    TimerGlosnosc->start();
}

bool TRadioZorviForm::StartWorker() {
    Bass::SetConfigPtr(Bass::BASS_CONFIG_NET_PROXY, nullptr);
    if (!zorvi::streaming::StartConnectWorker(zorvi::station::PlayUrl(sid).toStdU16String()))
        return false;
    StartMeters();
    return true;
}

void TRadioZorviForm::ImageStopClick() {
    zorvi::streaming::StopConnecting();
    playback_->policy.userStop();
    playback_->publish();
    LabelTytulUtworu->clear();
    LabelNazwaRadia->clear();
    LabelPrzeplywnosc->clear();
    Bass::ChannelStop(zorvi::StreamHandle.load());
}

void TRadioZorviForm::PlaybackObserved(bool workerRunning, unsigned active, int errorCode) {
    CarryOut(playback_->policy.observe(playback_->now(),
                                       static_cast<zorvi::streaming::ChannelState>(active & 3),
                                       errorCode, workerRunning));
}

// A reconnect attempt through the path of Play, with its status messages.
void TRadioZorviForm::ReconnectNow() {
    const auto now = playback_->now();
    if (!IsConnected() || zorvi::WorkerThread.load() != 0 || !StartWorker()) {
        CarryOut(playback_->policy.attemptNotStarted(now));
        return;
    }
    playback_->policy.attemptStarted(now);
    playback_->publish();
    TimerGlosnosc->start();
}

void TRadioZorviForm::CarryOut(const ReconnectAction& action) {
    switch (action.kind) {
        case ReconnectAction::None:
            break;
        case ReconnectAction::Connect:
            ReconnectNow();
            return;
        case ReconnectAction::StopStream:
            Bass::ChannelStop(zorvi::StreamHandle.load());
            [[fallthrough]];
        case ReconnectAction::ShowWait:
            LabelNazwaRadia->setText(zorvi::streaming::WaitingText(action.seconds));
            LabelTytulUtworu->clear();
            break;
        case ReconnectAction::ShowEngineError: {
            const auto change = zorvi::streaming::StatusLabelChangeFor(
                zorvi::InfoError, static_cast<zorvi::platform::LPARAM>(action.code));
            LabelNazwaRadia->setText(*change.name);
            LabelTytulUtworu->clear();
            // Opened from the event loop, not from inside the meters' tick.
            QTimer::singleShot(0, this, [this, text = *change.errorBox] {
                QPointer<QMessageBox> box =
                    new QMessageBox(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, this);
                box->exec();
                delete box;
            });
            break;
        }
    }
    playback_->publish();
}

void TRadioZorviForm::FormKeyUp(int key, Qt::KeyboardModifiers) {
    if (key == Qt::Key_Space) ImagePlayClick();
}
