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
#include "ui/RadioZorviForm.h"

namespace {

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
    } else {
        Bass::SetConfigPtr(Bass::BASS_CONFIG_NET_PROXY, nullptr);
        if (!property("zorviWorkerShutdown").toBool()) {
            // A worker must not outlive the window: it would wait on a
            // window that is gone and call an engine that is unloaded.
            setProperty("zorviWorkerShutdown", true);
            const zorvi::platform::HWND window = zorvi::StatusWindow.load();
            connect(this, &QObject::destroyed, [window] {
                zorvi::platform::UnregisterMessageWindow(window);
                zorvi::streaming::ShutdownConnectWorker();
            });
        }
        zorvi::streaming::StartConnectWorker(zorvi::station::PlayUrl(sid).toStdU16String());
    }
    TimerGlosnosc->start();
}

void TRadioZorviForm::ImageStopClick() {
    LabelTytulUtworu->clear();
    LabelNazwaRadia->clear();
    LabelPrzeplywnosc->clear();
    Bass::ChannelStop(zorvi::StreamHandle.load());
}

void TRadioZorviForm::FormKeyUp(int key, Qt::KeyboardModifiers) {
    if (key == Qt::Key_Space) ImagePlayClick();
}
