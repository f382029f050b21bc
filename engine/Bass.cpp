/*
 * Binds the audio engine at run time from one macro list of export names, expanded once for each
 * job: defining, naming, counting, resolving, clearing and tallying the pointers. Load() tries the
 * loader's normal search, then folders near the executable, and fills the table through Resolve().
 * Unload() empties the table before closing the library. SkipUnusedTlsInit() has to come before
 * Load(), which undoes its change to the environment.
 */
#include "engine/Bass.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace Bass {

namespace {
constexpr const char* kSkipTlsInit = "GNUTLS_NO_IMPLICIT_INIT";
// True only while the variable in the environment is one added here, so Load() removes its own
// setting and leaves a user's alone.
bool skipTlsInitSet = false;
}  // namespace

void SkipUnusedTlsInit() {
    // A second call also returns here with the flag unchanged, so Load() still removes what the
    // first call added.
    if (std::getenv(kSkipTlsInit)) return;
    skipTlsInitSet = setenv(kSkipTlsInit, "1", 0) == 0;
}

// Every entry, in the engine's export order.
// clang-format off
#define ZORVI_BASS_ENTRIES(X) \
    X(BASS_SetConfig) X(BASS_GetConfig) X(BASS_SetConfigPtr) \
    X(BASS_GetConfigPtr) X(BASS_GetVersion) X(BASS_ErrorGetCode) \
    X(BASS_GetDeviceInfo) X(BASS_Init) X(BASS_SetDevice) \
    X(BASS_GetDevice) X(BASS_Free) X(BASS_GetDSoundObject) \
    X(BASS_GetInfo) X(BASS_Update) X(BASS_GetCPU) \
    X(BASS_Start) X(BASS_Stop) X(BASS_Pause) \
    X(BASS_SetVolume) X(BASS_GetVolume) X(BASS_PluginLoad) \
    X(BASS_PluginFree) X(BASS_PluginGetInfo) X(BASS_Set3DFactors) \
    X(BASS_Get3DFactors) X(BASS_Set3DPosition) X(BASS_Get3DPosition) \
    X(BASS_Apply3D) X(BASS_SetEAXParameters) X(BASS_GetEAXParameters) \
    X(BASS_MusicLoad) X(BASS_MusicFree) X(BASS_SampleLoad) \
    X(BASS_SampleCreate) X(BASS_SampleFree) X(BASS_SampleSetData) \
    X(BASS_SampleGetData) X(BASS_SampleGetInfo) X(BASS_SampleSetInfo) \
    X(BASS_SampleGetChannel) X(BASS_SampleGetChannels) X(BASS_SampleStop) \
    X(BASS_StreamCreate) X(BASS_StreamCreateFile) X(BASS_StreamCreateURL) \
    X(BASS_StreamCreateFileUser) X(BASS_StreamFree) X(BASS_StreamGetFilePosition) \
    X(BASS_StreamPutData) X(BASS_StreamPutFileData) X(BASS_RecordGetDeviceInfo) \
    X(BASS_RecordInit) X(BASS_RecordSetDevice) X(BASS_RecordGetDevice) \
    X(BASS_RecordFree) X(BASS_RecordGetInfo) X(BASS_RecordGetInputName) \
    X(BASS_RecordSetInput) X(BASS_RecordGetInput) X(BASS_RecordStart) \
    X(BASS_ChannelBytes2Seconds) X(BASS_ChannelSeconds2Bytes) X(BASS_ChannelGetDevice) \
    X(BASS_ChannelSetDevice) X(BASS_ChannelIsActive) X(BASS_ChannelGetInfo) \
    X(BASS_ChannelGetTags) X(BASS_ChannelFlags) X(BASS_ChannelUpdate) \
    X(BASS_ChannelLock) X(BASS_ChannelPlay) X(BASS_ChannelStop) \
    X(BASS_ChannelPause) X(BASS_ChannelSetAttribute) X(BASS_ChannelGetAttribute) \
    X(BASS_ChannelSlideAttribute) X(BASS_ChannelIsSliding) X(BASS_ChannelSet3DAttributes) \
    X(BASS_ChannelGet3DAttributes) X(BASS_ChannelSet3DPosition) X(BASS_ChannelGet3DPosition) \
    X(BASS_ChannelGetLength) X(BASS_ChannelSetPosition) X(BASS_ChannelGetPosition) \
    X(BASS_ChannelGetLevel) X(BASS_ChannelGetData) X(BASS_ChannelSetSync) \
    X(BASS_ChannelRemoveSync) X(BASS_ChannelSetDSP) X(BASS_ChannelSetLink) \
    X(BASS_ChannelRemoveLink) X(BASS_ChannelSetFX) X(BASS_ChannelRemoveFX) \
    X(BASS_FXSetParameters) X(BASS_FXGetParameters) X(BASS_FXReset)
// clang-format on

#define ZORVI_DEFINE(name) decltype(name) name = nullptr;
ZORVI_BASS_ENTRIES(ZORVI_DEFINE)
#undef ZORVI_DEFINE

BASS_ZorviThreadsRunning_t BASS_ZorviThreadsRunning = nullptr;

#define ZORVI_NAME(name) #name,
const char* const kEntryPointNames[kEntryPointCount] = {ZORVI_BASS_ENTRIES(ZORVI_NAME)};
#undef ZORVI_NAME

namespace {

void* handle = nullptr;
bool attempted = false;
char loadError[512] = {};

template <typename Pointer>
void Resolve(Pointer& variable, const char* name) {
    void* address = handle ? dlsym(handle, name) : nullptr;
    // POSIX guarantees that object and function pointers convert both ways.
    variable = reinterpret_cast<Pointer>(address);
}

#define ZORVI_COUNT(name) +1
// Expands to 0 +1 +1 and so on, which must reach 96. Without this check a short list would compile
// and leave null names at the end of kEntryPointNames.
static_assert(0 ZORVI_BASS_ENTRIES(ZORVI_COUNT) == kEntryPointCount);
#undef ZORVI_COUNT

// The same folders as the executable's run path: beside it (build tree) and
// the private library folder of the installed tree. Sanitizer runtimes
// intercept dlopen, so the loader then sees their library as the caller and
// never consults the executable's run path.
void* OpenBesideExecutable() {
    char path[4096];
    // readlink writes no terminator, so the string below is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return nullptr;
    const std::string executable(path, static_cast<size_t>(length));
    // The slash is kept: /opt/app/bin/player gives /opt/app/bin/, and the second candidate becomes
    // /opt/app/bin/../lib/radiozorvi/libbass.so.
    const std::string folder = executable.substr(0, executable.rfind('/') + 1);
    for (const char* relative : {"", "../lib/radiozorvi/"}) {
        const std::string candidate = folder + relative + kLibraryFile;
        if (access(candidate.c_str(), F_OK) != 0) continue;
        // A file that exists but does not load leaves the search running. RTLD_NOW makes an
        // unresolved symbol fail here, not at a later call.
        if (void* opened = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return opened;
    }
    return nullptr;
}

}  // namespace

bool Load() {
    // Unload() leaves attempted set, so a Load() after it returns false without opening the
    // library again.
    if (attempted) return handle != nullptr;
    attempted = true;
    handle = dlopen(kLibraryFile, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* message = dlerror();
        // Copied because later loader calls may replace dlerror's text. The buffer starts zeroed
        // and its last byte is never written, so a long message is cut at 511 characters. When the
        // fallback fails too, this first message stays.
        std::strncpy(loadError, message ? message : "", sizeof loadError - 1);
        handle = OpenBesideExecutable();
        if (handle) loadError[0] = '\0';
    }
    // glibc removes a variable in place, without freeing the array a getenv on another thread
    // may be reading; the variable was added while the process had one thread.
    if (skipTlsInitSet) unsetenv(kSkipTlsInit);
    skipTlsInitSet = false;
    // Tested after the environment is restored, so a failed load leaves no variable behind either.
    if (!handle) return false;
#define ZORVI_RESOLVE(name) Resolve(name, #name);
    ZORVI_BASS_ENTRIES(ZORVI_RESOLVE)
#undef ZORVI_RESOLVE
    Resolve(BASS_ZorviThreadsRunning, "BASS_ZorviThreadsRunning");
    return true;
}

bool Unload() {
    if (handle && ThreadsRunning() != 0) return false;
#define ZORVI_CLEAR(name) name = nullptr;
    // Cleared before dlclose, so the wrappers answer their failure values instead of jumping into
    // unmapped code.
    ZORVI_BASS_ENTRIES(ZORVI_CLEAR)
#undef ZORVI_CLEAR
    BASS_ZorviThreadsRunning = nullptr;
    if (handle) dlclose(handle);
    handle = nullptr;
    return true;
}

bool Loaded() { return handle != nullptr; }

const char* LoadError() { return loadError; }

// Leaves out the optional thread query; 0 before Load() and after Unload().
int ResolvedCount() {
    int count = 0;
#define ZORVI_COUNT_SET(name) count += name != nullptr;
    ZORVI_BASS_ENTRIES(ZORVI_COUNT_SET)
#undef ZORVI_COUNT_SET
    return count;
}

}  // namespace Bass
