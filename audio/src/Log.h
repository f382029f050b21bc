// The engine's own account of what it did about a fault: one line on standard error for each
// recovery (or for giving up), never one for each packet or attempt.
#pragma once

namespace zorvi::audio {

void LogRecovery(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zorvi::audio
