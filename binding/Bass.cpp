/*
 * Opens the engine's library at most once and fills the pointer table that the header's wrappers
 * test on each call. Load() and Unload() write the table and the handle without locks, so neither
 * may overlap other use of the engine.
 */
#include "binding/Bass.h"

#include "binding/EngineLibrary.h"

namespace Bass {

#define ZORVI_DEFINE(name, ...) BASS_##name##_t BASS_##name = nullptr;
ZORVI_BASS_ENTRIES(ZORVI_DEFINE)
#undef ZORVI_DEFINE

BASS_ZorviThreadsRunning_t BASS_ZorviThreadsRunning = nullptr;

namespace {

void* handle = nullptr;
bool attempted = false;
char loadError[512] = {};

template <typename Pointer>
void Resolve(Pointer& variable, const char* name) {
    void* address = handle ? detail::EngineSymbol(handle, name) : nullptr;
    variable = reinterpret_cast<Pointer>(address);
}

}  // namespace

bool Load() {
    // Unload() leaves this flag set, so a later Load() returns false without reopening.
    if (attempted) return handle != nullptr;
    attempted = true;
    detail::BeforeLoad();
    handle = detail::OpenEngineLibrary(loadError, sizeof loadError);
    detail::AfterLoad();
    if (!handle) return false;
#define ZORVI_RESOLVE(name, ...) Resolve(BASS_##name, "BASS_" #name);
    ZORVI_BASS_ENTRIES(ZORVI_RESOLVE)
#undef ZORVI_RESOLVE
    Resolve(BASS_ZorviThreadsRunning, "BASS_ZorviThreadsRunning");
    // True even if exports were missing; ResolvedCount() shows how many table entries were found.
    return true;
}

bool Unload() {
    // An all-ones answer counts as 1 thread, so it also blocks unloading.
    if (handle && ThreadsRunning() != 0) return false;
#define ZORVI_CLEAR(name, ...) BASS_##name = nullptr;
    ZORVI_BASS_ENTRIES(ZORVI_CLEAR)
#undef ZORVI_CLEAR
    BASS_ZorviThreadsRunning = nullptr;
    if (handle) detail::CloseEngineLibrary(handle);
    handle = nullptr;
    return true;
}

bool Loaded() { return handle != nullptr; }

const char* LoadError() { return loadError; }

int ResolvedCount() {
    int count = 0;
#define ZORVI_COUNT_SET(name, ...) count += BASS_##name != nullptr;
    ZORVI_BASS_ENTRIES(ZORVI_COUNT_SET)
#undef ZORVI_COUNT_SET
    return count;
}

}  // namespace Bass
