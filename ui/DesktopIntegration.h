#pragma once

#include <QString>
#include <functional>

#include "ui/TrayRestoreClick.h"

class QSystemTrayIcon;
class QWidget;

namespace zorvi::ui {

class TrayNotification;

inline constexpr int kBalloonTimeoutMs = 10000;
inline constexpr const char* kBalloonTitle = "Przywracanie okna.";

// True while the icon is Qt's own X11 window embedded in an XEmbed area;
// false when it is an item of a D-Bus notification area (or not shown).
bool TrayIconEmbedded();

// Hides the window behind the notification-area icon and shows the balloon:
// Qt's own at an XEmbed icon, `notification` where the area is served over
// D-Bus, naming the click the area restores on. Where no notification area is
// available, the window stays minimised normally with its taskbar button.
void MinimizeToTray(QWidget* form, QSystemTrayIcon* tray, TrayNotification* notification);

// Calls `handler` on a double-click of the left, right or middle button on
// the icon; single clicks do nothing. A D-Bus notification area reports no
// double-click: its host's activation calls `handler` there.
void ConnectTrayDoubleClick(QSystemTrayIcon* tray, std::function<void()> handler);

// Removes the icon and brings the window back in its normal state, in front,
// with the keyboard focus on `focus`.
void RestoreFromTray(QWidget* form, QSystemTrayIcon* tray, QWidget* focus);

// Shows, restores and raises the window for a later copy's request; the icon
// stays if it was shown. On Wayland the later copy's activation token, if
// any, lets the compositor hand the focus over (xdg-activation).
void RestoreForOtherInstance(QWidget* form, QWidget* focus,
                             const QString& activationToken = QString());

}  // namespace zorvi::ui
