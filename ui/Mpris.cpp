/*
 * Offers the player on the D-Bus session bus as an MPRIS media player. Two adaptors hang on one
 * service object: they answer property reads from the follower's current view and pass calls to
 * the service, which drives the window. In the other direction, a change reported by the follower
 * makes the service compare fresh properties with the last set it kept and signal only the
 * differences. Nothing is signalled until registration has succeeded.
 */
#include "ui/Mpris.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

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

// The window is the QObject parent although the caller also holds the service in a unique_ptr, so
// the service must be destroyed before the window or both would delete it.
MediaPlayerService::MediaPlayerService(MainWindow* form)
    : QObject(form), form_(form), follower_(form->playerView()) {
    // The baseline for the first comparison in Publish.
    published_ = PlayerPropertiesFor(View());
    connect(follower_, &PlayerViewFollower::changed, this, [this] { Publish(); });
    // Both adaptors are children of the service, which deletes them; ExportAdaptors in Register
    // exposes them.
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
    Publish();
}

MediaPlayerService::~MediaPlayerService() {
    if (!registered_) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(serviceName_);
    bus.unregisterObject(QString::fromLatin1(kObjectPath));
}

bool MediaPlayerService::Register() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    // The object goes up before the name, so a client that sees the name appear finds the object
    // already there.
    if (!bus.registerObject(QString::fromLatin1(kObjectPath), this,
                            QDBusConnection::ExportAdaptors)) {
        return false;
    }
    serviceName_ = QString::fromLatin1(kServiceName);
    if (!bus.registerService(serviceName_)) {
        // The plain name is taken, for instance by another running player: process 4321 tries the
        // same name ending in ".instance4321".
        serviceName_ += QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
        if (!bus.registerService(serviceName_)) {
            bus.unregisterObject(QString::fromLatin1(kObjectPath));
            return false;
        }
    }
    registered_ = true;
    return true;
}

void MediaPlayerService::Publish() {
    const QVariantMap now = PlayerPropertiesFor(View());
    const QVariantMap changed = ChangedProperties(published_, now);
    // Kept even while unregistered, so a later signal compares with the latest state.
    published_ = now;
    if (changed.isEmpty() || !registered_) return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(kObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    // The last argument, the invalidated properties, is empty because the changed ones travel with
    // their values.
    signal << kPlayerInterface << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

void MediaPlayerService::Raise() { form_->restoreFromTray(); }

void MediaPlayerService::Quit() { form_->quit(); }

void MediaPlayerService::Play() { form_->play(); }

void MediaPlayerService::Stop() {
    form_->stop();
    follower_->markStopped();
}

void MediaPlayerService::PlayPause() {
    // Any phase other than Stopped counts as active, so a toggle before sound is heard stops the
    // attempt.
    if (View().phase == PlaybackPhase::Stopped)
        Play();
    else
        Stop();
}

// A live stream cannot wait where it was: pausing stops it.
void MediaPlayerService::Pause() {
    if (View().phase != PlaybackPhase::Stopped) Stop();
}

void MediaPlayerService::SetVolume(double volume) {
    // A negative position means the volume is not usable, and the slider stays put.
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

double MprisPlayerAdaptor::Volume() const { return service_->View().volumePercent / 100.0; }

void MprisPlayerAdaptor::SetVolume(double volume) { service_->SetVolume(volume); }

void MprisPlayerAdaptor::Pause() { service_->Pause(); }

void MprisPlayerAdaptor::PlayPause() { service_->PlayPause(); }

void MprisPlayerAdaptor::Stop() { service_->Stop(); }

void MprisPlayerAdaptor::Play() { service_->Play(); }

}  // namespace zorvi::ui
