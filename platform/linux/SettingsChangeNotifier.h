#pragma once

#include <QDBusVariant>
#include <QObject>
#include <QString>

#include "platform/SettingsChangeNotifier.h"

namespace zorvi::platform::portal {

// Receives the portal's SettingChanged signal for a notifier. QtDBus matches
// the slot by name and parameter types, so it has to be a real slot.
class PortalSettingsReceiver : public QObject {
    Q_OBJECT

public:
    explicit PortalSettingsReceiver(SettingsChangeNotifier* notifier)
        : QObject(notifier), notifier_(notifier) {}

public slots:
    void onSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    SettingsChangeNotifier* notifier_;
};

}  // namespace zorvi::platform::portal
