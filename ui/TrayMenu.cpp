#include "ui/TrayMenu.h"

#include <QAction>

#include "streaming/PlaybackSession.h"
#include "ui/MainWindow.h"
#include "ui/PictureButton.h"

namespace zorvi::ui {

TrayMenu::TrayMenu(MainWindow* form) : QMenu(form), form_(form) {
    restore_ = addAction(QString::fromUtf8(kMenuRestore));
    play_ = addAction(QString());
    mute_ = addAction(QString());
    addSeparator();
    quit_ = addAction(QString::fromUtf8(kMenuQuit));

    // Hiding the icon takes its menu away: not while the menu handles the click.
    connect(restore_, &QAction::triggered, form_, [this] {
        QMetaObject::invokeMethod(form_, &MainWindow::restoreFromTray, Qt::QueuedConnection);
    });
    // As a click on the window's pictures, so that whoever follows them sees it too.
    connect(play_, &QAction::triggered, this, [this] {
        if (stops_)
            emit form_->ui.stopButton->clicked();
        else
            emit form_->ui.playButton->clicked();
    });
    connect(mute_, &QAction::triggered, this, [this] {
        if (unmutes_)
            emit form_->ui.unmuteButton->clicked();
        else
            emit form_->ui.muteButton->clicked();
    });
    connect(quit_, &QAction::triggered, form_,
            [this] { QMetaObject::invokeMethod(form_, &MainWindow::quit, Qt::QueuedConnection); });

    using streaming::PlaybackSession;
    PlaybackSession* session = form_->session();
    connect(session, &PlaybackSession::phaseChanged, this,
            [this](streaming::PlaybackPhase phase) { followPhase(phase); });
    connect(session, &PlaybackSession::mutedChanged, this,
            [this](bool muted) { followMuted(muted); });
    followPhase(session->phase());
    followMuted(session->muted());
}

void TrayMenu::followPhase(streaming::PlaybackPhase phase) {
    // Connecting and waiting to reconnect count as playing, as on the media-player interface.
    stops_ = phase != streaming::PlaybackPhase::Stopped;
    play_->setText(QString::fromUtf8(stops_ ? kMenuStop : kMenuPlay));
}

void TrayMenu::followMuted(bool muted) {
    unmutes_ = muted;
    mute_->setText(QString::fromUtf8(muted ? kMenuUnmute : kMenuMute));
}

}  // namespace zorvi::ui
