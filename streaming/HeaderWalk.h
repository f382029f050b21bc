#pragma once

#include <vector>

#include "streaming/StreamStatus.h"

namespace zorvi::streaming {

// Walks a header series (zero-terminated texts ended by an empty one):
// "icy-name:" gives the station's name and "icy-br:" the bitrate line, each
// match in header order. The names are compared exactly, capitals included,
// here and nowhere else. A null series gives nothing.
std::vector<StreamStatus> WalkHeaders(const char* series);

}  // namespace zorvi::streaming
