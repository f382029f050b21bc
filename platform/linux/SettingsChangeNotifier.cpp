// The portal's SettingChanged signal, with the colour-scheme change renamed to
// the area name the window listens for.
#include "platform/SettingsChangeNotifier.h"

#include <QDBusConnection>
#include <QDBusVariant>

namespace zorvi::platform {
namespace {

class PortalSettingsReceiver : public QObject {
    Q_OBJECT

public:
    explicit PortalSettingsReceiver(SettingsChangeNotifier* notifier)
        : QObject(notifier), notifier_(notifier) {}

public slots:
    void onSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant&) {
        if (nameSpace == QLatin1String("org.freedesktop.appearance") &&
            key == QLatin1String("color-scheme")) {
            emit notifier_->settingChanged(QStringLiteral("ImmersiveColorSet"));
        } else {
            emit notifier_->settingChanged(key);
        }
    }

private:
    SettingsChangeNotifier* notifier_;
};

}  // namespace

SettingsChangeNotifier::SettingsChangeNotifier(QObject* parent) : QObject(parent) {
    auto* receiver = new PortalSettingsReceiver(this);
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

#include "SettingsChangeNotifier.moc"
#include "platform/moc_SettingsChangeNotifier.cpp"
