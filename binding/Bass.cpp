#include "binding/Bass.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace Bass {

namespace {
constexpr const char* kSkipTlsInit = "GNUTLS_NO_IMPLICIT_INIT";
bool skipTlsInitSet = false;
}  // namespace

void SkipUnusedTlsInit() {
    if (std::getenv(kSkipTlsInit)) return;
    skipTlsInitSet = setenv(kSkipTlsInit, "1", 0) == 0;
}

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
    void* address = handle ? dlsym(handle, name) : nullptr;
    // POSIX guarantees that object and function pointers convert both ways.
    variable = reinterpret_cast<Pointer>(address);
}

// The same folders as the executable's run path: beside it (build tree) and
// the private library folder of the installed tree. Sanitizer runtimes
// intercept dlopen, so the loader then sees their library as the caller and
// never consults the executable's run path.
void* OpenBesideExecutable() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return nullptr;
    const std::string executable(path, static_cast<size_t>(length));
    const std::string folder = executable.substr(0, executable.rfind('/') + 1);
    for (const char* relative : {"", "../lib/radiozorvi/"}) {
        const std::string candidate = folder + relative + kLibraryFile;
        if (access(candidate.c_str(), F_OK) != 0) continue;
        if (void* opened = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return opened;
    }
    return nullptr;
}

}  // namespace

bool Load() {
    if (attempted) return handle != nullptr;
    attempted = true;
    handle = dlopen(kLibraryFile, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* message = dlerror();
        std::strncpy(loadError, message ? message : "", sizeof loadError - 1);
        handle = OpenBesideExecutable();
        if (handle) loadError[0] = '\0';
    }
    // glibc removes a variable in place, without freeing the array a getenv on another thread
    // may be reading; the variable was added while the process had one thread.
    if (skipTlsInitSet) unsetenv(kSkipTlsInit);
    skipTlsInitSet = false;
    if (!handle) return false;
#define ZORVI_RESOLVE(name, ...) Resolve(BASS_##name, "BASS_" #name);
    ZORVI_BASS_ENTRIES(ZORVI_RESOLVE)
#undef ZORVI_RESOLVE
    Resolve(BASS_ZorviThreadsRunning, "BASS_ZorviThreadsRunning");
    return true;
}

bool Unload() {
    if (handle && ThreadsRunning() != 0) return false;
#define ZORVI_CLEAR(name, ...) BASS_##name = nullptr;
    ZORVI_BASS_ENTRIES(ZORVI_CLEAR)
#undef ZORVI_CLEAR
    BASS_ZorviThreadsRunning = nullptr;
    if (handle) dlclose(handle);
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
