// The engine's own account, one line on the standard error each: of a failure whose cause the
// caller's error code cannot carry (libcurl's text, the sound system's code: the error code says
// what, the line says why), and of what was done about a fault (one line for each recovery, or
// for giving up), never one for each packet or attempt.
#pragma once

namespace zorvi::audio {

// printf-style; the line is prefixed "zorvi-engine: " and ended with a newline. Safe from any
// thread: each line is written whole.
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zorvi::audio
