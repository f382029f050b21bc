#include "app/EngineSession.h"

#include <chrono>

#include "binding/Bass.h"
#include "binding/Engine.h"
#include "streaming/ConnectWorker.h"

namespace zorvi::app {

namespace {

// How long a worker still connecting is given to end at shutdown.
constexpr std::chrono::milliseconds kWorkerLimit{3000};

}  // namespace

EngineSession::EngineSession() : bound_(!Bass::Loaded()) { Bass::Load(); }

EngineSession::~EngineSession() {
    // Free comes first, and whatever Open() reached: it ends the streams, so
    // a worker inside a blocking engine call returns to see it must stop.
    engine::Free();
    streaming::ShutdownConnectWorker(kWorkerLimit);
    // Bass::Unload itself refuses while the engine reports threads of its own.
    if (bound_ && !streaming::ConnectWorkerRunning()) Bass::Unload();
}

bool EngineSession::Loaded() const { return Bass::Loaded(); }

EngineSession::OpenResult EngineSession::Open(void* window) {
    if (!engine::VersionFits()) return OpenResult::WrongVersion;
    if (!engine::Init(-1, window)) return OpenResult::DeviceFailed;
    engine::SetOption(engine::Option::Playlists, 1);
    engine::SetOption(engine::Option::Prebuffer, 0);
    // A dropped connection is made again behind the buffer: the listener hears nothing of it
    // unless the buffer runs dry first.
    engine::SetOption(engine::Option::ResumeDropped, 1);
    return OpenResult::Ready;
}

}  // namespace zorvi::app
