#pragma once

#include <QObject>
#include <QString>

namespace zorvi::platform {

// The desktop's settings-change broadcast. Linux: the desktop portal's SettingChanged signal;
// its org.freedesktop.appearance color-scheme changes arrive with the new scheme, other
// settings under their own key. Windows: WM_SETTINGCHANGE for the "ImmersiveColorSet" area,
// with the app mode read again from the registry; other areas are not passed on.
class SettingsChangeNotifier : public QObject {
    Q_OBJECT

public:
    explicit SettingsChangeNotifier(QObject* parent = nullptr);
    ~SettingsChangeNotifier() override;

signals:
    // The colour scheme changed to the one the signal carries.
    void colorSchemeChanged(bool prefersDark);
    // Any other setting changed.
    void settingChanged(const QString& key);
};

}  // namespace zorvi::platform
