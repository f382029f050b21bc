// The window's share of playback: the session's reports in the labels and
// boxes, Play, Stop and the space bar.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include "streaming/PlaybackSession.h"
#include "streaming/StatusLabels.h"
#include "ui/DoubleClickLabel.h"
#include "ui/MainWindow.h"

namespace {

// Texts from the network are shown as they are, never read as markup.
void SetPlainText(QLabel* label, const QString& text) {
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

}  // namespace

void MainWindow::onStreamStatus(const zorvi::streaming::StreamStatus& status) {
    const zorvi::streaming::StatusLabelChange change =
        zorvi::streaming::StatusLabelChangeFor(status);
    if (change.name) SetPlainText(ui.stationLabel, *change.name);
    if (change.title) SetPlainText(ui.titleLabel, *change.title);
    if (change.bitrate) SetPlainText(ui.bitrateLabel, *change.bitrate);
    emit streamStatusShown(status);
}

void MainWindow::showErrorBox(const QString& text) {
    // Modal: the worker stays blocked until the box is closed. Held by a
    // guarded pointer, as the window (its owner) could go in its loop.
    QPointer<QMessageBox> box =
        new QMessageBox(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, this);
    box->exec();
    delete box;
}

void MainWindow::play() {
    if (session_->playing()) return;
    ui.stationLabel->clear();
    if (!stationReachable()) {
        ui.stationLabel->setText(QStringLiteral(u"Brak połączenia z internetem!"));
        return;
    }
    if (session_->workerRunning())
        QApplication::beep();
    else
        session_->play();
}

void MainWindow::stop() {
    session_->stop();
    ui.titleLabel->clear();
    ui.stationLabel->clear();
    ui.bitrateLabel->clear();
}

void MainWindow::showWaiting(int seconds) {
    ui.stationLabel->setText(zorvi::streaming::WaitingText(seconds));
    ui.titleLabel->clear();
}

void MainWindow::showStreamFailed(int code) {
    const zorvi::streaming::StatusLabelChange change = zorvi::streaming::ErrorChange(code);
    ui.stationLabel->setText(*change.name);
    ui.titleLabel->clear();
    // Opened from the event loop, not from inside the meters' tick.
    QTimer::singleShot(0, this, [this, text = *change.errorBox] { showErrorBox(text); });
}

void MainWindow::onKeyReleased(int key, Qt::KeyboardModifiers) {
    if (key == Qt::Key_Space) play();
}
