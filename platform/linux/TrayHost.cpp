#include "platform/TrayHost.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace zorvi::platform {
namespace {

// The bus daemon answers at once; a stuck one must not hold the window up.
constexpr int kAnswerMs = 500;

QString OwnerOf(const QString& name) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    call << name;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, kAnswerMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().constFirst().toString();
}

}  // namespace

TrayHostNames QueryTrayHost() {
    return {OwnerOf(QStringLiteral("org.kde.StatusNotifierWatcher")),
            OwnerOf(QStringLiteral("org.gnome.Shell"))};
}

}  // namespace zorvi::platform
