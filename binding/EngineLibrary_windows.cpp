#include <windows.h>

#include <cstdio>
#include <string>

#include "binding/Bass.h"
#include "binding/EngineLibrary.h"

namespace Bass {

const char* const kLibraryFile = "bass.dll";

// GnuTLS is no part of the Windows engine (its TLS is Schannel's).
void SkipUnusedTlsInit() {}

namespace {

// The folder of the running program, with a trailing backslash; empty when unknown.
std::wstring ProgramFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

}  // namespace

namespace detail {

void* OpenEngineLibrary(char* error, size_t size) {
    const std::wstring folder = ProgramFolder();
    if (folder.empty()) {
        std::snprintf(error, size, "%s: the program's folder is unknown", kLibraryFile);
        return nullptr;
    }
    // By its full path beside the program, and its own dependencies from that folder and the
    // system's: never from the current folder or PATH, where a planted bass.dll would win.
    const std::wstring path = folder + L"bass.dll";
    HMODULE library = LoadLibraryExW(
        path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!library) {
        const DWORD code = GetLastError();
        char message[256] = {};
        DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, message, sizeof message, nullptr);
        // The system's text ends with a line break, and often a full stop, that the box would
        // show before the code.
        while (length > 0 && (message[length - 1] == '\r' || message[length - 1] == '\n' ||
                              message[length - 1] == ' ' || message[length - 1] == '.'))
            message[--length] = '\0';
        std::snprintf(error, size, "%s: %s (error %lu)", kLibraryFile, message, code);
    }
    return reinterpret_cast<void*>(library);
}

void* EngineSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseEngineLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

void BeforeLoad() {}
void AfterLoad() {}

}  // namespace detail
}  // namespace Bass
