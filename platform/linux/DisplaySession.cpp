/*
 * Copies the session's environment variables, unset ones as empty.
 */
#include <QtGlobal>

#include "platform/DisplayPlatform.h"

namespace zorvi::platform {

SessionFacts SessionFactsFromEnvironment() {
    // Order must match SessionFacts' fields.
    return {qgetenv("QT_QPA_PLATFORM"), qgetenv("XDG_SESSION_TYPE"), qgetenv("WAYLAND_DISPLAY"),
            qgetenv("DISPLAY")};
}

}  // namespace zorvi::platform
