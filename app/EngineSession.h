#pragma once

// The one owner of the audio engine for the life of the program. Made in main
// once the application object exists and destroyed after it, it binds the
// engine; Open() readies it once the window exists; its destruction takes the
// engine down in the one safe order:
// free it (which ends its streams and unblocks a worker inside a call),
// let the connection worker end, and unload only when neither the worker
// nor a thread of the engine's own still runs, since unloading would pull
// code from under them. A session made while the engine is already bound
// leaves the unloading to whoever bound it, so tests can open and free the
// engine once per window in one process.
//
// Main thread only.
namespace zorvi::app {

class EngineSession {
public:
    enum class OpenResult {
        Ready,         // device open, network options set
        WrongVersion,  // the engine is not 2.4
        DeviceFailed,  // the output device could not be opened
    };

    // Binds the engine (Bass::Load) unless it is bound already.
    EngineSession();
    ~EngineSession();

    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;

    // False when the engine file could not be loaded.
    bool Loaded() const;
    // Version check, output device for `window`, network options, in that
    // order; stops at the first step that fails. The engine's error code
    // stays readable after DeviceFailed.
    OpenResult Open(void* window);

private:
    bool bound_ = false;  // this session bound the engine, so it unloads it
};

}  // namespace zorvi::app
