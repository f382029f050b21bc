#include "Log.h"

#include <cstdarg>
#include <cstdio>

namespace zorvi::audio {

void LogLine(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (length < 0) return;
    // One write per line, so that lines of two threads never interleave.
    std::fprintf(stderr, "zorvi-engine: %s\n", line);
}

}  // namespace zorvi::audio
