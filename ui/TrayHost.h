#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QSystemTrayIcon;

namespace zorvi::ui {

// What differs between the notification areas the icon can sit in, one implementation per
// platform: Linux (TrayHost_linux.cpp) has XEmbed areas, where double-clicks arrive and Qt draws
// its own balloon, and D-Bus hosts, where one activation restores and the balloon is a desktop
// notification; Windows (TrayHost_windows.cpp) has the shell's area and its own balloon.
class TrayHost : public QObject {
    Q_OBJECT

public:
    // Owned by the icon.
    explicit TrayHost(QSystemTrayIcon* tray);
    ~TrayHost() override;

    // Calls `restore` on what brings the window back from the icon in this area: a double-click
    // of the left, the right or the middle button (or a host's activation where no double-click
    // is reported); single clicks do nothing.
    void onRestore(std::function<void()> restore);
    // The icon has just been shown for a minimise: the balloon that tells how to get the window
    // back.
    void showRestoreAdvice();
    // The window is back: the balloon's advice is past.
    void withdrawAdvice();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace zorvi::ui
