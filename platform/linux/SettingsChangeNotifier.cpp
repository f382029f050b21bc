// The portal's SettingChanged signal: the colour scheme with its new value, which is
// then not asked for again.
#include "platform/linux/SettingsChangeNotifier.h"

#include <QDBusConnection>
#include <QDBusVariant>

#include "platform/linux/ColorScheme.h"

namespace zorvi::platform {
namespace portal {

void PortalSettingsReceiver::onSettingChanged(const QString& nameSpace, const QString& key,
                                              const QDBusVariant& value) {
    if (nameSpace == QLatin1String("org.freedesktop.appearance") &&
        key == QLatin1String("color-scheme")) {
        emit notifier_->colorSchemeChanged(PrefersDarkScheme(value.variant()));
    } else {
        emit notifier_->settingChanged(key);
    }
}

}  // namespace portal

SettingsChangeNotifier::SettingsChangeNotifier(QObject* parent) : QObject(parent) {
    auto* receiver = new portal::PortalSettingsReceiver(this);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // The slot is matched by its parameter type names; without this the very
    // first subscription of the process fails before QtDBus knows the type.
    qRegisterMetaType<QDBusVariant>("QDBusVariant");
    bus.connect(QStringLiteral("org.freedesktop.portal.Desktop"),
                QStringLiteral("/org/freedesktop/portal/desktop"),
                QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"),
                receiver, SLOT(onSettingChanged(QString, QString, QDBusVariant)));
}

SettingsChangeNotifier::~SettingsChangeNotifier() = default;

}  // namespace zorvi::platform
