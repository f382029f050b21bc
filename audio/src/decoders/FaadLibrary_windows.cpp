#include <windows.h>

#include <string>

#include "Log.h"
#include "decoders/FaadLibrary.h"

namespace zorvi::audio {

namespace {

constexpr wchar_t kFaadFile[] = L"libfaad-2.dll";

// The folder of the module holding this code (bass.dll, or a test program linking the engine
// statically), with a trailing backslash; empty when unknown.
std::wstring OwnFolder() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&OwnFolder), &self))
        return {};
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

template <typename Pointer>
bool Resolve(HMODULE library, Pointer& pointer, const char* name) {
    pointer = reinterpret_cast<Pointer>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    return pointer != nullptr;
}

const FaadLibrary* Load() {
    static FaadLibrary calls;
    const std::wstring folder = OwnFolder();
    if (folder.empty()) return nullptr;
    // Only from the engine's folder, and its dependencies from there and the system: never
    // from the current folder or PATH.
    HMODULE library =
        LoadLibraryExW((folder + kFaadFile).c_str(), nullptr,
                       LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!library) {
        LogLine("AAC is not available: %ls not loaded from %ls (Windows error %lu)", kFaadFile,
                folder.c_str(), GetLastError());
        return nullptr;
    }
    const bool complete =
        Resolve(library, calls.open, "NeAACDecOpen") &&
        Resolve(library, calls.currentConfiguration, "NeAACDecGetCurrentConfiguration") &&
        Resolve(library, calls.setConfiguration, "NeAACDecSetConfiguration") &&
        Resolve(library, calls.init, "NeAACDecInit") &&
        Resolve(library, calls.decode, "NeAACDecDecode") &&
        Resolve(library, calls.close, "NeAACDecClose");
    if (!complete) {
        LogLine("AAC is not available: %ls lacks a decoder call", kFaadFile);
        FreeLibrary(library);
        return nullptr;
    }
    // Kept loaded for the life of the process: decoders may be running on any stream thread.
    return &calls;
}

}  // namespace

const FaadLibrary* Faad() {
    static const FaadLibrary* const loaded = Load();
    return loaded;
}

}  // namespace zorvi::audio
