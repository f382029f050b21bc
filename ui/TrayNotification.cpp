/*
 * Shows a notification through the desktop's D-Bus service and takes it back. show() sends Notify
 * without waiting, and the answer brings the id that the next show() passes along, so the service
 * replaces the old notification instead of adding one. open_ tells whether there is something to
 * close, while unanswered_ and withdrawOnAnswer_ hold back a withdrawal that comes before the
 * answer.
 */
#include "ui/TrayNotification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include "streaming/StationProfile.h"
#include "ui/AppIcon.h"

namespace zorvi::ui {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
constexpr uchar kNormalUrgency = 1;
constexpr int kCloseAtEndMs = 500;

}  // namespace

TrayNotification::TrayNotification(QObject* parent) : QObject(parent) {
    // The slot is matched by its text at run time, so renaming onClosed or changing its parameters
    // breaks this without a compile error.
    QDBusConnection::sessionBus().connect(kService, kPath, kInterface,
                                          QStringLiteral("NotificationClosed"), this,
                                          SLOT(onClosed(uint, uint)));
}

TrayNotification::~TrayNotification() {
    if (!open_) return;
    // Waited for (briefly): the program ends next, and a message merely queued may never leave.
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                       QStringLiteral("CloseNotification"));
    call << id_;
    QDBusConnection::sessionBus().call(call, QDBus::Block, kCloseAtEndMs);
}

void TrayNotification::show(const QString& title, const QString& text, int timeoutMs) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The urgency hint has to travel as a D-Bus byte, which uchar becomes; an int would go out as
    // another type.
    const QVariantMap hints{
        {QStringLiteral("urgency"), QVariant::fromValue(kNormalUrgency)},
        {QStringLiteral("desktop-entry"), QString::fromLatin1(station::kApplicationId)},
    };
    // The icon as a file: found by every service, installed or run from the build tree.
    call << QString::fromUtf8(station::kFullName) << id_ << ApplicationIconUrl() << title << text
         << QStringList() << hints << timeoutMs;
    ++unanswered_;
    // A new notification cancels a withdrawal still pending, or it would be closed on arrival.
    withdrawOnAnswer_ = false;
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                // Counted down before the error return, so a failed call does not keep the count
                // up.
                --unanswered_;
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isError()) return;  // no service: nothing is shown
                id_ = reply.value();
                open_ = true;
                // After two quick show() calls the first answer leaves the count at 1, and the
                // withdrawal waits for the second.
                if (withdrawOnAnswer_ && unanswered_ == 0) {
                    withdrawOnAnswer_ = false;
                    close(id_);
                }
            });
}

void TrayNotification::withdraw() {
    // Both lines can apply: one notification is open while its replacement is still unanswered.
    if (unanswered_ > 0) withdrawOnAnswer_ = true;
    if (open_) close(id_);
}

void TrayNotification::close(uint id) {
    // Cleared without waiting for the service's signal, so a second withdraw() sends nothing more.
    open_ = false;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                       QStringLiteral("CloseNotification"));
    call << id;
    QDBusConnection::sessionBus().send(call);
}

void TrayNotification::onClosed(uint id, uint) {
    // The signal carries the id of whichever notification closed, so others are ignored.
    if (id == id_) open_ = false;
}

}  // namespace zorvi::ui
