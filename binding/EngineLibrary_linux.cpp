#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "binding/Bass.h"
#include "binding/EngineLibrary.h"

namespace Bass {

const char* const kLibraryFile = "libbass.so";

namespace {
constexpr const char* kSkipTlsInit = "GNUTLS_NO_IMPLICIT_INIT";
bool skipTlsInitSet = false;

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

void SkipUnusedTlsInit() {
    if (std::getenv(kSkipTlsInit)) return;
    skipTlsInitSet = setenv(kSkipTlsInit, "1", 0) == 0;
}

namespace detail {

void* OpenEngineLibrary(char* error, size_t size) {
    void* library = dlopen(kLibraryFile, RTLD_NOW | RTLD_LOCAL);
    if (library) return library;
    const char* message = dlerror();
    std::strncpy(error, message ? message : "", size - 1);
    error[size - 1] = '\0';
    library = OpenBesideExecutable();
    if (library) error[0] = '\0';
    return library;
}

void* EngineSymbol(void* library, const char* name) {
    // POSIX guarantees that object and function pointers convert both ways.
    return dlsym(library, name);
}

void CloseEngineLibrary(void* library) { dlclose(library); }

void BeforeLoad() {}

void AfterLoad() {
    // glibc removes a variable in place, without freeing the array a getenv on another thread
    // may be reading; the variable was added while the process had one thread.
    if (skipTlsInitSet) unsetenv(kSkipTlsInit);
    skipTlsInitSet = false;
}

}  // namespace detail
}  // namespace Bass
