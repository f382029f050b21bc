#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "binding/Engine.h"
#include "streaming/BlockingHandOver.h"
#include "streaming/StreamStatus.h"

// The connection worker and the engine's callbacks. Everything they learn
// reaches the session that started them through its blocking hand-over.
namespace zorvi::streaming {

// What a session shares with the workers it starts and with its streams'
// callbacks. Lives as long as the session or any of them.
struct WorkerLink {
    // Main thread, with the session's receiver of the reports.
    WorkerLink(QObject* receiver, std::function<void(const StreamStatus&)> deliver);

    // The current stream, None when none. Written by the worker, read by everyone.
    std::atomic<engine::StreamHandle> stream{engine::StreamHandle::None};
    // Non-zero while a worker of this session runs: set on the main thread
    // when it is started, cleared by the worker as its last act.
    std::atomic<std::uint64_t> workerToken{0};
    // The channel volume the session wants (0..1), written on the main thread at every change;
    // the worker gives it to a new stream before starting it, so that no stream is heard at
    // another volume first.
    std::atomic<float> volume{1.0f};
    // Moved on by every Stop and by the session's end. A worker started under
    // an older value frees its stream instead of playing it.
    std::atomic<std::uint32_t> stopGeneration{0};

    // Hands a report to the session and waits until it has been handled (or
    // the session is gone). Any thread.
    void report(const StreamStatus& status);
    // The session goes: reports are dropped and waiting workers released.
    void close();

    // Moved on by each download report (a block buffered, or the download's
    // end) and by each Stop, so that the buffering loop sleeps until there is
    // something new to look at.
    void noteProgress();
    std::uint64_t progressEvents();
    // Until a report after `seen`, or until `stopped()` holds. Worker thread.
    void waitForProgress(std::uint64_t seen, const std::function<bool()>& stopped);

private:
    BlockingHandOver handOver_;
    const std::function<void(const StreamStatus&)> deliver_;  // runs on the receiver's thread
    std::mutex progressLock_;
    std::condition_variable progressChanged_;
    std::uint64_t progressEvents_ = 0;  // guarded by progressLock_
};

// The worker's procedure: replaces the link's previous stream, opens `url`
// (UTF-16), reports connecting, buffering, the station's name and bitrate and
// the title, follows title changes, starts playback, clears the link's token
// as its last act. When the link's stop generation has moved on from
// `stopGeneration` (a Stop, or the session ending, while it connected) it
// frees its stream instead of playing it, so nothing is left playing.
void ConnectWorker(const std::shared_ptr<WorkerLink>& link, std::u16string url,
                   std::uint32_t stopGeneration);

// Main thread. Marks the link's token, then runs ConnectWorker on a new
// thread. False, with the token back at 0, when no thread could be made. The
// caller has checked that no worker of the link runs.
bool StartConnectWorker(std::shared_ptr<WorkerLink> link, std::u16string url);

// A Stop: moves the link's stop generation on, so that a worker still
// connecting frees its stream instead of playing it, and wakes it if it waits
// for its buffer.
void StopConnecting(WorkerLink& link);

// Main thread, at shutdown, after the window went and the engine was freed:
// tells a running worker to stop, lets it end and joins it, waiting at most
// `limit`; a worker still running then is left to end on its own.
void ShutdownConnectWorker(std::chrono::milliseconds limit = std::chrono::milliseconds(1000));

// True while a worker thread has not returned (also one left to end on its own).
bool ConnectWorkerRunning();

// Workers started in this process, for the tests.
std::uint64_t WorkersStarted();

}  // namespace zorvi::streaming
