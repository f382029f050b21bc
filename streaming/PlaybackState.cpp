/*
 * All start at zero: no stream, worker or window yet.
 */
#include "streaming/PlaybackState.h"

namespace zorvi {

std::atomic<DWORD> StreamHandle{0};
std::atomic<std::uint64_t> WorkerThread{0};
std::atomic<platform::HWND> StatusWindow{0};
std::atomic<std::uint32_t> StopGeneration{0};

}  // namespace zorvi
