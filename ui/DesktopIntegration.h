#pragma once

#include <QString>

#include "ui/TrayRestoreClick.h"

class QSystemTrayIcon;
class QWidget;

namespace zorvi::ui {

class TrayHost;

inline constexpr int kBalloonTimeoutMs = 10000;
inline constexpr const char* kBalloonTitle = "Przywracanie okna.";

// Hides the window (and so its taskbar button) behind the notification-area
// icon and shows the area's balloon (`host`). Where no notification area is
// available, the window stays minimised normally with its taskbar button.
void MinimizeToTray(QWidget* form, QSystemTrayIcon* tray, TrayHost* host);

// Removes the icon and brings the window back in its normal state, in front,
// with the keyboard focus on `focus`.
void RestoreFromTray(QWidget* form, QSystemTrayIcon* tray, QWidget* focus);

// Shows, restores and raises the window for a later copy's request; the icon
// stays if it was shown. On Wayland the later copy's activation token, if
// any, lets the compositor hand the focus over (xdg-activation).
void RestoreForOtherInstance(QWidget* form, QWidget* focus,
                             const QString& activationToken = QString());

}  // namespace zorvi::ui
