#pragma once

#include <QString>

class QSystemTrayIcon;

namespace zorvi::ui {

// The close button's accessible name on the balloon.
inline constexpr const char* kBalloonCloseName = "Zamknij";

// Shows Qt's own balloon at an XEmbed icon. The notification area docks the icon's window a
// moment after it is shown, and Qt places a balloon asked for before then at the screen's corner,
// pointing at nothing: so the balloon waits until the icon's window has been exposed in the area
// and its place has settled, within a deadline. An icon docked already gets it at once.
void ShowBalloonAtIcon(QSystemTrayIcon* tray, const QString& title, const QString& text,
                       int timeoutMs);

}  // namespace zorvi::ui
