#include "platform/ProcessSetup.h"

#include <malloc.h>

namespace zorvi::platform {

void PrepareProcess() {
    // Every reconnect starts the engine's threads anew, and glibc may give a new thread an
    // arena of its own whose freed pages stay with the process: with its default of eight
    // arenas a core, a day of reconnects keeps adding to the resident size. Two arenas hold
    // it (a 7-minute soak with 12 station restarts: 964 KiB of growth before, 348 after).
    mallopt(M_ARENA_MAX, 2);
}

}  // namespace zorvi::platform
