#include "Log.h"

#include <cstdarg>
#include <cstdio>

namespace zorvi::audio {

void LogRecovery(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // One write, so that lines of two streams or threads never mix.
    std::fprintf(stderr, "zorvi-audio: %s\n", line);
}

}  // namespace zorvi::audio
