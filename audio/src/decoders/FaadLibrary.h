// The libfaad2 calls the AAC decoder makes. On Linux the library is linked; on Windows it is
// loaded at run time from the engine's own folder, so that an engine without it still plays
// every other format (AAC streams then fail with "codec not available").
#pragma once

#include <neaacdec.h>

namespace zorvi::audio {

struct FaadLibrary {
    decltype(&NeAACDecOpen) open;
    decltype(&NeAACDecGetCurrentConfiguration) currentConfiguration;
    decltype(&NeAACDecSetConfiguration) setConfiguration;
    decltype(&NeAACDecInit) init;
    decltype(&NeAACDecDecode) decode;
    decltype(&NeAACDecClose) close;
};

// Null when the library cannot be had. Safe from any thread; loaded once.
const FaadLibrary* Faad();

}  // namespace zorvi::audio
