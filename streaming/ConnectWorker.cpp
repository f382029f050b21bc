#include "streaming/ConnectWorker.h"

#include <map>
#include <optional>
#include <system_error>
#include <thread>

#include "binding/Engine.h"
#include "streaming/BufferProgress.h"
#include "streaming/HeaderWalk.h"
#include "streaming/StreamTitle.h"

namespace zorvi::streaming {
namespace {

using Kind = StreamStatus::Kind;

// One worker thread at a time in the process: the engine's owner joins it at shutdown,
// after the session that started it has gone.
std::mutex gWorkerLock;
std::condition_variable gWorkerChanged;
std::thread gWorker;              // guarded by gWorkerLock
bool gWorkerRunning = false;      // guarded by gWorkerLock
std::uint64_t gRunningToken = 0;  // guarded by gWorkerLock; the worker gWorkerRunning is about
std::shared_ptr<WorkerLink> gRunningLink;  // guarded by gWorkerLock; that worker's link
std::atomic<bool> gCancel{false};
std::atomic<std::uint64_t> gStarted{0};

// The engine's callbacks outlive the session (a stream plays until the engine is freed), so
// they carry a number and find the link by it while it lives.
std::mutex gLinksLock;
std::map<std::uintptr_t, std::weak_ptr<WorkerLink>> gLinks;  // guarded by gLinksLock
std::uintptr_t gNextLinkId = 1;                              // guarded by gLinksLock

void* Register(const std::shared_ptr<WorkerLink>& link) {
    std::lock_guard lock(gLinksLock);
    for (auto it = gLinks.begin(); it != gLinks.end();) {
        if (it->second.lock() == link) return reinterpret_cast<void*>(it->first);
        it = it->second.expired() ? gLinks.erase(it) : std::next(it);
    }
    const std::uintptr_t id = gNextLinkId++;
    gLinks.emplace(id, link);
    return reinterpret_cast<void*>(id);
}

std::shared_ptr<WorkerLink> Find(void* user) {
    std::lock_guard lock(gLinksLock);
    const auto it = gLinks.find(reinterpret_cast<std::uintptr_t>(user));
    return it == gLinks.end() ? nullptr : it->second.lock();
}

// The session is going, or a Stop came after the worker was started.
bool Stopped(WorkerLink& link, std::uint32_t stopGeneration) {
    return gCancel.load() || link.stopGeneration.load() != stopGeneration;
}

void Buffer(WorkerLink& link, engine::StreamHandle stream, std::uint32_t stopGeneration) {
    while (!Stopped(link, stopGeneration)) {
        // Taken before looking, so that a block arriving after the look ends the wait.
        const std::uint64_t seen = link.progressEvents();
        const std::uint64_t size = engine::FilePosition(stream, engine::Download::Size);
        const std::uint64_t buffered = engine::FilePosition(stream, engine::Download::Buffered);
        const std::optional<std::uint32_t> progress = BufferProgress(size, buffered);
        if (!progress) return;
        link.report({Kind::Buffering, QString(), static_cast<int>(*progress)});
        if (BufferFullEnough(*progress)) return;
        if (engine::FilePosition(stream, engine::Download::Connected) == 0) return;
        link.waitForProgress(seen, [&] { return Stopped(link, stopGeneration); });
    }
}

void ReportHeaders(WorkerLink& link, engine::StreamHandle stream) {
    const char* headers = engine::TagsOf(stream, engine::Tags::Icy);
    if (!headers) headers = engine::TagsOf(stream, engine::Tags::Http);
    for (const StreamStatus& status : WalkHeaders(headers)) link.report(status);
}

// Reports the current stream's title, if its metadata has one.
void ReportTitle(WorkerLink& link) {
    const std::optional<std::string> title =
        ExtractStreamTitle(engine::TagsOf(link.stream.load(), engine::Tags::Meta));
    if (title) link.report(TextStatus(Kind::Title, *title));
}

// Download callback: the reply headers carry the server's status line first; a buffered block
// or the download's end wakes the buffering loop.
void OnDownload(const char* headers, void* user) {
    const std::shared_ptr<WorkerLink> link = Find(user);
    if (!link) return;
    if (headers)
        link->report(TextStatus(Kind::ServerStatus, headers));
    else
        link->noteProgress();
}

// Metadata-change callback: reports the new title.
void OnMetaChange(engine::StreamHandle, void* user) {
    if (const std::shared_ptr<WorkerLink> link = Find(user)) ReportTitle(*link);
}

}  // namespace

WorkerLink::WorkerLink(QObject* receiver, std::function<void(const StreamStatus&)> deliver)
    : handOver_(receiver), deliver_(std::move(deliver)) {}

void WorkerLink::report(const StreamStatus& status) {
    handOver_.run([this, &status] { deliver_(status); });
}

void WorkerLink::close() { handOver_.close(); }

void WorkerLink::noteProgress() {
    {
        std::lock_guard lock(progressLock_);
        ++progressEvents_;
    }
    progressChanged_.notify_all();
}

std::uint64_t WorkerLink::progressEvents() {
    std::lock_guard lock(progressLock_);
    return progressEvents_;
}

void WorkerLink::waitForProgress(std::uint64_t seen, const std::function<bool()>& stopped) {
    // A stream freed by anything else than a Stop ends only at shutdown, which reports too.
    std::unique_lock lock(progressLock_);
    progressChanged_.wait(lock, [&] { return progressEvents_ != seen || stopped(); });
}

void ConnectWorker(const std::shared_ptr<WorkerLink>& link, std::u16string url,
                   std::uint32_t stopGeneration) {
    void* const user = Register(link);
    engine::FreeStream(link->stream.load());
    link->report({Kind::Connecting, QString(), 0});
    const engine::StreamHandle stream = engine::OpenStation<&OnDownload>(url, user);
    link->stream.store(stream);
    if (stream == engine::StreamHandle::None) {
        const int code = engine::LastError();
        link->report({Kind::Error, QString(), code});
    } else {
        Buffer(*link, stream, stopGeneration);
        if (!Stopped(*link, stopGeneration)) {
            ReportHeaders(*link, stream);
            ReportTitle(*link);
            engine::OnTitleChange<&OnMetaChange>(stream, user);
            // Checked on both sides of the start: a Stop before the second
            // check is seen here; one after it finds the stream playing under
            // the link's handle, stored above, and stops it itself.
            if (!Stopped(*link, stopGeneration)) {
                engine::SetVolume(stream, link->volume.load());
                engine::Play(stream);
            }
            if (Stopped(*link, stopGeneration)) engine::FreeStream(stream);
        } else {
            engine::FreeStream(stream);
        }
    }
    link->workerToken.store(0);
}

bool StartConnectWorker(std::shared_ptr<WorkerLink> link, std::u16string url) {
    std::unique_lock lock(gWorkerLock);
    if (gWorker.joinable()) {
        // The previous worker cleared its token; only its return is left.
        if (gWorkerChanged.wait_for(lock, std::chrono::seconds(1),
                                    [] { return !gWorkerRunning; })) {
            gWorker.join();
        } else {
            gWorker.detach();
        }
    }
    gCancel.store(false);
    const std::uint32_t stopGeneration = link->stopGeneration.load();
    const std::uint64_t token = gStarted.load() + 1;
    link->workerToken.store(token);
    gWorkerRunning = true;
    gRunningToken = token;
    gRunningLink = link;
    try {
        gWorker = std::thread([link, url = std::move(url), token, stopGeneration]() mutable {
            ConnectWorker(link, std::move(url), stopGeneration);
            {
                // A worker left to end on its own must not speak for its successor.
                std::lock_guard done(gWorkerLock);
                if (gRunningToken == token) {
                    gWorkerRunning = false;
                    gRunningLink.reset();
                }
            }
            gWorkerChanged.notify_all();
        });
    } catch (const std::system_error&) {
        gWorkerRunning = false;
        gRunningLink.reset();
        link->workerToken.store(0);
        return false;
    }
    gStarted.fetch_add(1);
    return true;
}

void StopConnecting(WorkerLink& link) {
    link.stopGeneration.fetch_add(1);
    link.noteProgress();
}

void ShutdownConnectWorker(std::chrono::milliseconds limit) {
    gCancel.store(true);
    std::unique_lock lock(gWorkerLock);
    if (gRunningLink) StopConnecting(*gRunningLink);
    if (!gWorker.joinable()) return;
    if (gWorkerChanged.wait_for(lock, limit, [] { return !gWorkerRunning; })) {
        gWorker.join();
    } else {
        gWorker.detach();
    }
}

bool ConnectWorkerRunning() {
    std::lock_guard lock(gWorkerLock);
    return gWorkerRunning;
}

std::uint64_t WorkersStarted() { return gStarted.load(); }

}  // namespace zorvi::streaming
