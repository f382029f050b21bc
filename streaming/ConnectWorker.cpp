#include "streaming/ConnectWorker.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "engine/Bass.h"
#include "streaming/BufferProgress.h"
#include "streaming/HeaderWalk.h"
#include "streaming/StreamTitle.h"

namespace zorvi::streaming {
namespace {

using platform::LPARAM;
using platform::WPARAM;

constexpr DWORD kCreateFlags = Bass::BASS_UNICODE | Bass::BASS_STREAM_STATUS |
                               Bass::BASS_STREAM_BLOCK | Bass::BASS_STREAM_AUTOFREE;

std::mutex gWorkerLock;
std::condition_variable gWorkerChanged;
std::thread gWorker;              // guarded by gWorkerLock
bool gWorkerRunning = false;      // guarded by gWorkerLock
std::uint64_t gRunningToken = 0;  // guarded by gWorkerLock; the worker gWorkerRunning is about
std::atomic<bool> gCancel{false};
std::atomic<std::uint64_t> gStarted{0};

void Send(WPARAM kind, LPARAM payload) {
    platform::SendMessageW(StatusWindow.load(), WM_STREAM_INFO, kind, payload);
}

void SendText(WPARAM kind, const char* text) { Send(kind, reinterpret_cast<LPARAM>(text)); }

// The window is closing, or a Stop came after the worker was started.
bool Stopped(std::uint32_t stopGeneration) {
    return gCancel.load() || StopGeneration.load() != stopGeneration;
}

// Moved on by each download report (a block buffered, or the download's end) and by each Stop,
// so the buffering loop sleeps until there is something new to look at.
std::mutex gProgressLock;
std::condition_variable gProgressChanged;
std::uint64_t gProgressEvents = 0;  // guarded by gProgressLock

std::uint64_t ProgressEvents() {
    std::lock_guard lock(gProgressLock);
    return gProgressEvents;
}

void NoteProgress() {
    {
        std::lock_guard lock(gProgressLock);
        ++gProgressEvents;
    }
    gProgressChanged.notify_all();
}

// Until a report or a Stop after the count `seen`. A stream freed by anything else than a Stop
// ends only at shutdown, which reports too.
void WaitForProgress(std::uint64_t seen, std::uint32_t stopGeneration) {
    std::unique_lock lock(gProgressLock);
    gProgressChanged.wait(lock, [&] { return gProgressEvents != seen || Stopped(stopGeneration); });
}

void Buffer(DWORD stream, std::uint32_t stopGeneration) {
    while (!Stopped(stopGeneration)) {
        // Taken before looking, so that a block arriving after the look ends the wait.
        const std::uint64_t seen = ProgressEvents();
        const Bass::QWORD size = Bass::StreamGetFilePosition(stream, Bass::BASS_FILEPOS_END);
        const Bass::QWORD buffered = Bass::StreamGetFilePosition(stream, Bass::BASS_FILEPOS_BUFFER);
        const std::optional<DWORD> progress = BufferProgress(size, buffered);
        if (!progress) return;
        Send(InfoBuffering, static_cast<LPARAM>(*progress));
        if (BufferFullEnough(*progress)) return;
        if (Bass::StreamGetFilePosition(stream, Bass::BASS_FILEPOS_CONNECTED) == 0) return;
        WaitForProgress(seen, stopGeneration);
    }
}

void SendHeaders(DWORD stream) {
    const char* headers = Bass::ChannelGetTags(stream, Bass::BASS_TAG_ICY);
    if (!headers) headers = Bass::ChannelGetTags(stream, Bass::BASS_TAG_HTTP);
    for (const HeaderMessage& message : WalkHeaders(headers)) {
        SendText(message.kind, message.text.c_str());
    }
}

}  // namespace

int ConnectWorker(std::u16string url, std::uint32_t stopGeneration) {
    Bass::StreamFree(StreamHandle.load());
    Send(InfoConnecting, 0);
    const DWORD stream =
        Bass::StreamCreateURL(url.c_str(), 0, kCreateFlags, &OnStreamStatus, nullptr);
    StreamHandle.store(stream);
    if (stream == 0) {
        const int code = Bass::ErrorGetCode();
        Send(InfoError, static_cast<LPARAM>(code));
    } else {
        Buffer(stream, stopGeneration);
        if (!Stopped(stopGeneration)) {
            SendHeaders(stream);
            UpdateStreamTitle();
            Bass::ChannelSetSync(stream, Bass::BASS_SYNC_META, 0, &OnMetaChange, nullptr);
            // Checked on both sides of the start: a Stop before the second
            // check is seen here; one after it finds the stream playing under
            // StreamHandle, stored above, and stops it itself.
            if (!Stopped(stopGeneration)) Bass::ChannelPlay(stream, 0);
            if (Stopped(stopGeneration)) Bass::StreamFree(stream);
        } else {
            Bass::StreamFree(stream);
        }
    }
    WorkerThread.store(0);
    return 0;
}

void OnStreamStatus(const void* buffer, DWORD length, void*) {
    if (buffer && length == 0)
        SendText(InfoHeader, static_cast<const char*>(buffer));
    else
        NoteProgress();
}

void UpdateStreamTitle() {
    const std::optional<std::string> title =
        ExtractStreamTitle(Bass::ChannelGetTags(StreamHandle.load(), Bass::BASS_TAG_META));
    if (title) SendText(InfoTitle, title->c_str());
}

void OnMetaChange(DWORD, DWORD, DWORD, void*) { UpdateStreamTitle(); }

bool StartConnectWorker(std::u16string url) {
    std::unique_lock lock(gWorkerLock);
    if (gWorker.joinable()) {
        // The previous worker cleared WorkerThread; only its return is left.
        if (gWorkerChanged.wait_for(lock, std::chrono::seconds(1),
                                    [] { return !gWorkerRunning; })) {
            gWorker.join();
        } else {
            gWorker.detach();
        }
    }
    gCancel.store(false);
    const std::uint32_t stopGeneration = StopGeneration.load();
    const std::uint64_t token = gStarted.load() + 1;
    WorkerThread.store(token);
    gWorkerRunning = true;
    gRunningToken = token;
    try {
        gWorker = std::thread([url = std::move(url), token, stopGeneration]() mutable {
            ConnectWorker(std::move(url), stopGeneration);
            {
                // A worker left to end on its own must not speak for its successor.
                std::lock_guard done(gWorkerLock);
                if (gRunningToken == token) gWorkerRunning = false;
            }
            gWorkerChanged.notify_all();
        });
    } catch (const std::system_error&) {
        gWorkerRunning = false;
        WorkerThread.store(0);
        return false;
    }
    gStarted.fetch_add(1);
    return true;
}

void StopConnecting() {
    StopGeneration.fetch_add(1);
    NoteProgress();
}

void ShutdownConnectWorker(std::chrono::milliseconds limit) {
    gCancel.store(true);
    StopConnecting();
    std::unique_lock lock(gWorkerLock);
    if (!gWorker.joinable()) return;
    if (gWorkerChanged.wait_for(lock, limit, [] { return !gWorkerRunning; })) {
        gWorker.join();
    } else {
        gWorker.detach();
    }
}

std::uint64_t WorkersStarted() { return gStarted.load(); }

}  // namespace zorvi::streaming
