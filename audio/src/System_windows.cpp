#include <windows.h>
#include <winsock2.h>

#include <cstdlib>
#include <string>

#include "System.h"

namespace zorvi::audio {

void NameThisThread(const char* name) {
    // Windows 10 1607 and later; the MinGW headers do not declare it.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto setDescription = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (!setDescription) return;
    const std::string narrow(name);  // the names are ASCII
    const std::wstring wide(narrow.begin(), narrow.end());
    setDescription(GetCurrentThread(), wide.c_str());
}

bool IsConnectionRefused(long osError) { return osError == WSAECONNREFUSED; }

const char* TrustedCertificatesFile() {
    // Read once, before any stream's thread asks: the environment is not changed afterwards.
    static const std::string file = [] {
        const char* named = std::getenv("SSL_CERT_FILE");
        return std::string(named ? named : "");
    }();
    return file.empty() ? nullptr : file.c_str();
}

}  // namespace zorvi::audio
