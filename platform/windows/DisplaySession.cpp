// Windows has one desktop: no session kind to choose a platform plugin by. An X display or a
// Wayland socket named in the environment (Wine passes the Linux session's variables on) is not
// this program's.
#include <QtGlobal>

#include "platform/DisplayPlatform.h"

namespace zorvi::platform {

SessionFacts SessionFactsFromEnvironment() { return {qgetenv("QT_QPA_PLATFORM"), {}, {}, {}}; }

}  // namespace zorvi::platform
