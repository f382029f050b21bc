/*
 * Presents the player on the session bus and turns bus calls into actions on the window. Session
 * signals and the Stop button update one view of the playback state, from which the tray tooltip
 * and the bus properties are both derived. Publish compares that view with the last published
 * properties and signals the differences. The two adaptors hold no playback state: they read the
 * view or forward calls to the service. Construction fills the view and connects the signals;
 * Register must succeed before property changes are sent out.
 */
#include "ui/Mpris.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSystemTrayIcon>

#include "streaming/PlaybackSession.h"
#include "streaming/StationProfile.h"
#include "ui/AppIcon.h"
#include "ui/MainWindow.h"
#include "ui/PictureButton.h"
#include "ui/widgets/TickSlider.h"

namespace zorvi::ui {
namespace {

const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

}  // namespace

MediaPlayerService::MediaPlayerService(MainWindow* form)
    : QObject(form), form_(form), session_(form->session()) {
    // Later signals report only changes, so the starting volume and stream id are read from the
    // session here, and the first snapshot is taken before anything can alter the view.
    view_.volumePercent = session_->volume();
    view_.sid = session_->streamId();
    view_.stationTitle = QString::fromUtf8(station::kFullName);
    view_.artUrl = ApplicationIconUrl();
    published_ = PlayerPropertiesFor(view_);

    using streaming::PlaybackSession;
    connect(session_, &PlaybackSession::statusChanged, this,
            [this](const streaming::StreamStatus& status) { FollowStatus(status); });
    // After the form's own handler, which has stopped the stream by then.
    connect(form_->ui.stopButton, &PictureButton::clicked, this, [this] { Stopped(); });
    connect(session_, &PlaybackSession::volumeChanged, this, [this](int position) {
        view_.volumePercent = position;
        Publish();
    });
    // The session tells a stream's end, and that a lost stream waiting to reconnect still
    // counts as playing (the next attempt's own reports say "connecting").
    connect(session_, &PlaybackSession::phaseChanged, this,
            [this](streaming::PlaybackPhase phase) { FollowPhase(phase); });

    // As children of this object the adaptors are deleted with it, and ExportAdaptors finds them
    // there when Register exports the object.
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
    // Register has not run yet, so this call serves the tray tooltip.
    Publish();
}

// Gives back whichever name Register obtained, the plain or the suffixed one, and then the object.
// A failed Register has already cleaned up after itself, so there is nothing to undo.
MediaPlayerService::~MediaPlayerService() {
    if (!registered_) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(serviceName_);
    bus.unregisterObject(QString::fromLatin1(kObjectPath));
}

bool MediaPlayerService::Register() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    // The object is exported before the name is claimed, so a client that reacts to the name
    // appearing finds the object in place.
    if (!bus.registerObject(QString::fromLatin1(kObjectPath), this,
                            QDBusConnection::ExportAdaptors)) {
        return false;
    }
    serviceName_ = QString::fromLatin1(kServiceName);
    if (!bus.registerService(serviceName_)) {
        // The plain name is taken, for example by another running copy: process 4321 tries the
        // same name with ".instance4321" appended.
        serviceName_ += QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
        if (!bus.registerService(serviceName_)) {
            bus.unregisterObject(QString::fromLatin1(kObjectPath));
            return false;
        }
    }
    registered_ = true;
    return true;
}

void MediaPlayerService::FollowStatus(const streaming::StreamStatus& status) {
    using Kind = streaming::StreamStatus::Kind;
    switch (status.kind) {
        // A new attempt drops the previous stream's texts and takes over the stream id, which the
        // window may have changed since the last one.
        case Kind::Connecting:
            view_.phase = PlaybackPhase::Connecting;
            view_.sid = session_->streamId();
            view_.songTitle.clear();
            view_.stationName.clear();
            break;
        case Kind::Error:
            Stopped();
            // Stopped has already published, so the common Publish below is skipped.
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
            // These reports change nothing in the view, so there is nothing to publish.
            return;
    }
    Publish();
}

void MediaPlayerService::Stopped() {
    view_.phase = PlaybackPhase::Stopped;
    view_.songTitle.clear();
    view_.stationName.clear();
    Publish();
}

void MediaPlayerService::FollowPhase(zorvi::streaming::PlaybackPhase phase) {
    using Watched = zorvi::streaming::PlaybackPhase;
    switch (phase) {
        case Watched::Waiting:
            view_.phase = PlaybackPhase::Waiting;
            Publish();
            break;
        case Watched::Playing:
            if (view_.phase == PlaybackPhase::Connecting) view_.phase = PlaybackPhase::Playing;
            break;
        case Watched::Stopped:
            // The Stop button or an error report may have reset the view already; the check avoids
            // doing it twice.
            if (view_.phase != PlaybackPhase::Stopped) Stopped();
            break;
        case Watched::Connecting:
            break;  // the worker's own message says so
    }
}

// The tooltip is refreshed even without a bus. The snapshot also advances while unregistered, so
// the first signal after registration carries only what changed since the latest call.
void MediaPlayerService::Publish() {
    if (form_->trayIcon)
        form_->trayIcon->setToolTip(TrayToolTip(QString::fromUtf8(station::kFullName), view_));
    const QVariantMap now = PlayerPropertiesFor(view_);
    const QVariantMap changed = ChangedProperties(published_, now);
    published_ = now;
    if (changed.isEmpty() || !registered_) return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(kObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    // The arguments are the interface, the changed values and the names of invalidated properties;
    // that last list stays empty because the new values travel in the signal itself.
    signal << kPlayerInterface << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

void MediaPlayerService::Raise() { form_->restoreFromTray(); }

void MediaPlayerService::Quit() { form_->quit(); }

void MediaPlayerService::Play() { form_->play(); }

void MediaPlayerService::Stop() {
    form_->stop();
    // Calling the form directly bypasses the button's clicked signal, so the view is reset here as
    // well.
    Stopped();
}

void MediaPlayerService::PlayPause() {
    // Connecting and waiting to reconnect count as active, so the toggle ends those too instead of
    // asking for another Play.
    if (view_.phase == PlaybackPhase::Stopped)
        Play();
    else
        Stop();
}

// A live stream cannot wait where it was: pausing stops it.
void MediaPlayerService::Pause() {
    if (view_.phase != PlaybackPhase::Stopped) Stop();
}

void MediaPlayerService::SetVolume(double volume) {
    const int position = SliderPositionForVolume(volume);
    // Through the slider, which shows it and hands it to the session.
    if (position >= 0) form_->ui.volumeSlider->setPosition(position);
}

MprisRootAdaptor::MprisRootAdaptor(MediaPlayerService* service)
    : QDBusAbstractAdaptor(service), service_(service) {}

QString MprisRootAdaptor::Identity() const { return QString::fromUtf8(station::kFullName); }

QString MprisRootAdaptor::DesktopEntry() const {
    return QString::fromLatin1(MediaPlayerService::kDesktopEntry);
}

void MprisRootAdaptor::Raise() { service_->Raise(); }

void MprisRootAdaptor::Quit() {
    // After the reply: closing may end the loop that would send it.
    QMetaObject::invokeMethod(service_, &MediaPlayerService::Quit, Qt::QueuedConnection);
}

MprisPlayerAdaptor::MprisPlayerAdaptor(MediaPlayerService* service)
    : QDBusAbstractAdaptor(service), service_(service) {}

QString MprisPlayerAdaptor::PlaybackStatus() const {
    return PlaybackStatusFor(service_->View().phase);
}

QVariantMap MprisPlayerAdaptor::Metadata() const { return MetadataFor(service_->View()); }

// The view keeps a percentage while the bus property is a fraction: 50 is reported as 0.5.
double MprisPlayerAdaptor::Volume() const { return service_->View().volumePercent / 100.0; }

void MprisPlayerAdaptor::SetVolume(double volume) { service_->SetVolume(volume); }

void MprisPlayerAdaptor::Pause() { service_->Pause(); }

void MprisPlayerAdaptor::PlayPause() { service_->PlayPause(); }

void MprisPlayerAdaptor::Stop() { service_->Stop(); }

void MprisPlayerAdaptor::Play() { service_->Play(); }

}  // namespace zorvi::ui
