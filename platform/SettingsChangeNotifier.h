#pragma once

#include <QObject>
#include <QString>

namespace zorvi::platform {

// The desktop's settings-change broadcast. Linux: the desktop portal's
// org.freedesktop.appearance color-scheme changes arrive as the area
// "ImmersiveColorSet"; other portal settings arrive under their own key.
class SettingsChangeNotifier : public QObject {
    Q_OBJECT

public:
    explicit SettingsChangeNotifier(QObject* parent = nullptr);
    ~SettingsChangeNotifier() override;

signals:
    void settingChanged(const QString& area);
};

}  // namespace zorvi::platform
