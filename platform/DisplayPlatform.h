#pragma once

#include <QByteArray>

namespace zorvi::platform {

// What the environment says about the desktop session, read before the application object
// exists (Qt chooses its platform plugin when that is made).
struct SessionFacts {
    QByteArray qpaPlatform;     // QT_QPA_PLATFORM: the user's own choice, if any
    QByteArray sessionType;     // XDG_SESSION_TYPE
    QByteArray waylandDisplay;  // WAYLAND_DISPLAY
    QByteArray x11Display;      // DISPLAY: an X server (XWayland in a Wayland session)
};

SessionFacts SessionFactsFromEnvironment();

// The Qt platform plugin the program asks for, or empty to leave Qt's own choice. In a Wayland
// session the program runs on XWayland ("xcb") when one is at hand: no Wayland compositor tells
// a Qt 6 client that its window was minimised (xdg-shell has no such state), so minimising there
// would never put the window into the notification area. What is given up: Wayland's own
// scaling and focus hand-over (xdg-activation), which XWayland stands in for. A platform the
// user chose (QT_QPA_PLATFORM) is always kept.
QByteArray DisplayPlatformFor(const SessionFacts& facts);

}  // namespace zorvi::platform
