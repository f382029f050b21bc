// The desktop portal's colour scheme: 1 prefers dark, 0 (no preference) and
// 2 (prefers light) do not.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>

#include "theme/AppMode.h"

namespace {

constexpr int kPortalTimeoutMs = 500;

QDBusMessage ReadSetting(const QString& method) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                       QStringLiteral("/org/freedesktop/portal/desktop"),
                                       QStringLiteral("org.freedesktop.portal.Settings"), method);
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    return QDBusConnection::sessionBus().call(call, QDBus::Block, kPortalTimeoutMs);
}

bool IsDarkValue(QVariant value) {
    // Read wraps the value twice, ReadOne once; a bounded unwrap takes both.
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth) {
        value = qvariant_cast<QDBusVariant>(value).variant();
    }
    switch (value.metaType().id()) {
        case QMetaType::UInt:
        case QMetaType::Int:
        case QMetaType::UShort:
        case QMetaType::Short:
        case QMetaType::UChar:
        case QMetaType::ULongLong:
        case QMetaType::LongLong:
            return value.toLongLong() == 1;
        default:
            return false;
    }
}

}  // namespace

bool SystemUsesDarkMode() {
    if (!QDBusConnection::sessionBus().isConnected()) return false;
    QDBusMessage reply = ReadSetting(QStringLiteral("ReadOne"));
    if (reply.type() == QDBusMessage::ErrorMessage &&
        reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) {
        reply = ReadSetting(QStringLiteral("Read"));  // portals before version 2
    }
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return false;
    return IsDarkValue(reply.arguments().constFirst());
}
