#pragma once

namespace zorvi::platform {

// What the process sets for itself first, while it is the only thread and before the
// application object exists: Linux, the C library's memory arenas; Windows, Qt's regular
// expressions without their JIT.
void PrepareProcess();

}  // namespace zorvi::platform
