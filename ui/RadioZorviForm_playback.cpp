// The window's share of playback: the session's reports in the labels and
// boxes, Play, Stop and the space bar.
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include "streaming/PlaybackSession.h"
#include "streaming/StatusLabels.h"
#include "ui/RadioZorviForm.h"

namespace {

// Texts from the network are shown as they are, never read as markup.
void SetPlainText(QLabel* label, const QString& text) {
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

}  // namespace

void TRadioZorviForm::onStreamStatus(const zorvi::streaming::StreamStatus& status) {
    const zorvi::streaming::StatusLabelChange change =
        zorvi::streaming::StatusLabelChangeFor(status);
    if (change.name) SetPlainText(LabelNazwaRadia, *change.name);
    if (change.title) SetPlainText(LabelTytulUtworu, *change.title);
    if (change.bitrate) SetPlainText(LabelPrzeplywnosc, *change.bitrate);
    emit streamStatusShown(status);
}

void TRadioZorviForm::ShowErrorBox(const QString& text) {
    // Modal: the worker stays blocked until the box is closed. Held by a
    // guarded pointer, as the window (its owner) could go in its loop.
    QPointer<QMessageBox> box =
        new QMessageBox(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, this);
    box->exec();
    delete box;
}

void TRadioZorviForm::ImagePlayClick() {
    if (session_->playing()) return;
    LabelNazwaRadia->clear();
    if (!IsConnected()) {
        LabelNazwaRadia->setText(QStringLiteral(u"Brak połączenia z internetem!"));
        return;
    }
    if (session_->workerRunning())
        QApplication::beep();
    else
        session_->play();
    TimerGlosnosc->start();
}

void TRadioZorviForm::ImageStopClick() {
    session_->stop();
    LabelTytulUtworu->clear();
    LabelNazwaRadia->clear();
    LabelPrzeplywnosc->clear();
}

void TRadioZorviForm::ShowWaiting(int seconds) {
    LabelNazwaRadia->setText(zorvi::streaming::WaitingText(seconds));
    LabelTytulUtworu->clear();
}

void TRadioZorviForm::ShowStreamFailed(int code) {
    const zorvi::streaming::StatusLabelChange change = zorvi::streaming::ErrorChange(code);
    LabelNazwaRadia->setText(*change.name);
    LabelTytulUtworu->clear();
    // Opened from the event loop, not from inside the meters' tick.
    QTimer::singleShot(0, this, [this, text = *change.errorBox] { ShowErrorBox(text); });
}

void TRadioZorviForm::FormKeyUp(int key, Qt::KeyboardModifiers) {
    if (key == Qt::Key_Space) ImagePlayClick();
}
