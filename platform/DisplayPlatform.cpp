/*
 * Decides from the gathered facts alone, reading no environment itself.
 */
#include "platform/DisplayPlatform.h"

#include <QtGlobal>

namespace zorvi::platform {

QByteArray DisplayPlatformFor(const SessionFacts& facts) {
    if (!facts.qpaPlatform.isEmpty()) return {};
    const bool wayland = facts.sessionType == "wayland" || !facts.waylandDisplay.isEmpty();
    // Without an X display the xcb plugin cannot start.
    if (!wayland || facts.x11Display.isEmpty()) return {};
    return QByteArrayLiteral("xcb");
}

}  // namespace zorvi::platform
