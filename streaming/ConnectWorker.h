#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "streaming/PlaybackState.h"

// The connection worker and the engine's callbacks. Everything they learn
// reaches the window as WM_STREAM_INFO sent to StatusWindow.
namespace zorvi::streaming {

// The worker's procedure: replaces the previous stream, opens `url`
// (UTF-16), reports connecting, buffering, the station's name and bitrate and
// the title, follows title changes, starts playback, clears WorkerThread as
// its last act. Returns 0. When StopGeneration has moved on from
// `stopGeneration` (a Stop, or the window closing, while it connected) it
// frees its stream instead of playing it, so nothing is left playing.
int ConnectWorker(std::u16string url, std::uint32_t stopGeneration);

// Download callback: the reply headers (length 0) go to the bitrate label;
// a buffered block or the download's end wakes the buffering loop.
void OnStreamStatus(const void* buffer, DWORD length, void* user);

// Sends the current stream's title, if its metadata has one.
void UpdateStreamTitle();

// Metadata-change callback: sends the new title.
void OnMetaChange(DWORD handle, DWORD channel, DWORD data, void* user);

// Main thread. Records a non-zero WorkerThread, then runs ConnectWorker(url)
// on a new thread. False, with WorkerThread back at 0, when no thread could
// be made. The caller has checked that no worker runs.
bool StartConnectWorker(std::u16string url);

// A Stop: moves StopGeneration on, so that a worker still connecting frees
// its stream instead of playing it, and wakes it if it waits for its buffer.
void StopConnecting();

// Main thread, at shutdown, after the window stopped taking messages and the
// engine was freed: moves StopGeneration on, lets a running worker end and
// joins it, waiting at most `limit`; a worker still running then is left to
// end on its own.
void ShutdownConnectWorker(std::chrono::milliseconds limit = std::chrono::milliseconds(1000));

// Workers started in this process, for the tests.
std::uint64_t WorkersStarted();

}  // namespace zorvi::streaming
