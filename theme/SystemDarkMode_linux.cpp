// The desktop portal's colour scheme, read once at start; its changes arrive with their value
// (platform::SettingsChangeNotifier).
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>

#include "platform/linux/ColorScheme.h"
#include "theme/AppMode.h"

namespace {

constexpr int kPortalTimeoutMs = 500;

// Blocks the calling thread until the portal answers or kPortalTimeoutMs runs out. A timeout comes
// back as an error message, so the caller can tell every failure by the reply's type.
QDBusMessage ReadSetting(const QString& method) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                       QStringLiteral("/org/freedesktop/portal/desktop"),
                                       QStringLiteral("org.freedesktop.portal.Settings"), method);
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    return QDBusConnection::sessionBus().call(call, QDBus::Block, kPortalTimeoutMs);
}

}  // namespace

namespace zorvi::theme {

Look SystemLook() {
    if (!QDBusConnection::sessionBus().isConnected()) return Look::Light;
    QDBusMessage reply = ReadSetting(QStringLiteral("ReadOne"));
    // Only a missing method leads to a second call; after a timeout, asking again would just
    // prolong the wait.
    if (reply.type() == QDBusMessage::ErrorMessage &&
        reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) {
        reply = ReadSetting(QStringLiteral("Read"));  // portals before version 2
    }
    // An error reply can carry its text as an argument, so the count alone proves nothing;
    // requiring one argument also keeps constFirst() valid.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return Look::Light;
    return LookFor(platform::PrefersDarkScheme(reply.arguments().constFirst()));
}

}  // namespace zorvi::theme
