/*
 * Keeps a PlayerView in step with the playback session and the window's Stop picture, emitting
 * changed() for listeners to read the view again. The constructor copies the starting values and
 * connects the signals. Status reports then bring Connecting and the texts, while phase reports
 * bring Waiting and Playing. An error, a Stop click and the session's end all go through
 * markStopped().
 */
#include "ui/PlayerView.h"

#include "streaming/PlaybackSession.h"
#include "streaming/StationProfile.h"
#include "streaming/StreamStatus.h"
#include "ui/AppIcon.h"
#include "ui/MainWindow.h"
#include "ui/PictureButton.h"

namespace zorvi::ui {

QString TrayToolTip(const QString& applicationTitle, const PlayerView& view) {
    if (view.phase == PlaybackPhase::Stopped || view.songTitle.isEmpty()) return applicationTitle;
    return applicationTitle + QLatin1Char('\n') + view.songTitle;
}

// The form must already have its session and Stop picture, since both are used here. Volume is
// read once because volumeChanged tells only later changes.
PlayerViewFollower::PlayerViewFollower(MainWindow* form)
    : QObject(form), session_(form->session()) {
    streaming::PlaybackSession* session = session_;
    view_.volumePercent = session->volume();
    view_.sid = session->streamId();
    view_.stationTitle = QString::fromUtf8(station::kFullName);
    view_.artUrl = ApplicationIconUrl();

    using streaming::PlaybackSession;
    connect(session, &PlaybackSession::statusChanged, this,
            [this](const streaming::StreamStatus& status) { followStatus(status); });
    // After the form's own handler, which has stopped the stream by then.
    connect(form->ui.stopButton, &PictureButton::clicked, this, [this] { markStopped(); });
    connect(session, &PlaybackSession::volumeChanged, this, [this](int position) {
        view_.volumePercent = position;
        emit changed();
    });
    // The session tells a stream's end, and that a lost stream waiting to reconnect still
    // counts as playing (the next attempt's own reports say "connecting").
    connect(session, &PlaybackSession::phaseChanged, this,
            [this](PlaybackPhase phase) { followPhase(phase); });
}

void PlayerViewFollower::followStatus(const streaming::StreamStatus& status) {
    using Kind = streaming::StreamStatus::Kind;
    switch (status.kind) {
        case Kind::Connecting:
            view_.phase = PlaybackPhase::Connecting;
            // The session's stream id can change while the old stream plays, so it is read again
            // as a connection starts.
            view_.sid = session_->streamId();
            view_.songTitle.clear();
            view_.stationName.clear();
            break;
        case Kind::Error:
            markStopped();
            // markStopped() has already emitted changed().
            return;
        case Kind::StationName:
            view_.stationName = status.text;
            break;
        case Kind::Title:
            view_.songTitle = status.text;
            break;
        case Kind::Buffering:
        case Kind::Bitrate:
        case Kind::ServerStatus:
            // The view holds none of these values, so listeners are not woken.
            return;
    }
    emit changed();
}

// The stream id, volume, station title and picture stay, as they are still valid while stopped.
void PlayerViewFollower::markStopped() {
    view_.phase = PlaybackPhase::Stopped;
    view_.songTitle.clear();
    view_.stationName.clear();
    emit changed();
}

void PlayerViewFollower::followPhase(PlaybackPhase phase) {
    switch (phase) {
        case PlaybackPhase::Waiting:
            // Song title and station name stay until the next Connecting report clears them.
            view_.phase = PlaybackPhase::Waiting;
            emit changed();
            break;
        case PlaybackPhase::Playing:
            // No changed() is needed: PlaybackStatusFor and TrayToolTip treat Connecting and
            // Playing alike.
            if (view_.phase == PlaybackPhase::Connecting) view_.phase = PlaybackPhase::Playing;
            break;
        case PlaybackPhase::Stopped:
            // An error or a Stop click may have marked the view already; the test avoids a second
            // changed().
            if (view_.phase != PlaybackPhase::Stopped) markStopped();
            break;
        case PlaybackPhase::Connecting:
            break;  // the worker's own message says so
    }
}

}  // namespace zorvi::ui
