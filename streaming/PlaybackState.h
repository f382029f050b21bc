#pragma once

#include <atomic>
#include <cstdint>

#include "platform/MessageBridge.h"

// The process-wide playback state shared by the window, the connection worker
// and the engine's callbacks. Each value is one word with one writer at a time.
namespace zorvi {

using DWORD = std::uint32_t;

// The current stream's engine handle, 0 when none. Written by the worker.
extern std::atomic<DWORD> StreamHandle;
// Non-zero while a connection worker runs: set by Play, cleared by the
// worker as its last act.
extern std::atomic<std::uint64_t> WorkerThread;
// Target of WM_STREAM_INFO; set once when the window is created.
extern std::atomic<platform::HWND> StatusWindow;
// Moved on by every Stop and by the window's end. A worker started under an
// older value frees its stream instead of playing it.
extern std::atomic<std::uint32_t> StopGeneration;

inline constexpr unsigned WM_STREAM_INFO = platform::WM_USER + 101;

// Kinds of WM_STREAM_INFO (its first parameter).
enum StreamInfoKind : unsigned {
    InfoConnecting = 0,
    InfoError = 1,
    InfoBuffering = 2,
    InfoStationName = 3,
    InfoBitrate = 4,
    InfoTitle = 7,
    InfoHeader = 8,
};

}  // namespace zorvi
