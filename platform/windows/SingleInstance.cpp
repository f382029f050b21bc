// One running copy: a mutex named after the program file and local to the logon session marks
// the first copy, which owns it. The system frees the mutex of a copy that ended however it
// ended; one that crashed leaves it abandoned, and the next copy takes it over as the first.
// Later copies find the first copy's message-only window by its class (FindWindowEx on
// HWND_MESSAGE: the window dies with its process, so a crashed copy leaves nothing that could be
// found) and ask it to restore with a message sent across, which returns once the first copy's
// main thread has restored its window. A first copy still starting has no window yet: a later
// copy waits (bounded) for the event that the first one sets once it listens.
#include "platform/SingleInstance.h"

#include <windows.h>

#include <QDeadlineTimer>
#include <algorithm>
#include <string>

#include "platform/windows/InstanceNames.h"

namespace {

constexpr UINT kRestoreRequest = WM_APP + 1;
constexpr LRESULT kRestored = 0x5a52;  // 'ZR'

std::wstring Wide(const QString& text) { return text.toStdWString(); }

// The program file as the system started it: argv[0] may lack the folder or ".exe".
QString ModuleFilePath(const QString& fallback) {
    std::wstring path(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 6; ++attempt) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) break;
        if (length < path.size()) return QString::fromWCharArray(path.data(), length);
        path.resize(path.size() * 2);
    }
    return fallback;
}

}  // namespace

namespace zorvi::platform {

struct SingleInstance::Private {
    InstanceNames names;
    HANDLE marker = nullptr;     // owned by this copy when it is the first
    HANDLE listening = nullptr;  // set by the first copy once its window exists
    bool first = true;
    HWND window = nullptr;
    ATOM windowClass = 0;
    std::function<void()> restore;

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == kRestoreRequest) {
            auto* self = reinterpret_cast<Private*>(GetWindowLongPtrW(window, GWLP_USERDATA));
            if (self && self->restore) self->restore();
            return kRestored;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
};

SingleInstance::SingleInstance(const QString& programFilePath, QObject* parent)
    : QObject(parent), d(std::make_unique<Private>()) {
    d->names = InstanceNamesFor(ModuleFilePath(programFilePath));
    if (d->names.marker.isEmpty()) return;  // no marker: first, claiming nothing
    HANDLE marker = CreateMutexW(nullptr, TRUE, Wide(d->names.marker).c_str());
    if (!marker) return;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        // Not ours yet: a running first copy holds it, a crashed one left it abandoned, one
        // that has just ended released it.
        const DWORD taken = WaitForSingleObject(marker, 0);
        if (taken != WAIT_OBJECT_0 && taken != WAIT_ABANDONED) {
            CloseHandle(marker);
            d->first = false;
            // Made here if the first copy has not made it yet.
            d->listening = CreateEventW(nullptr, TRUE, FALSE, Wide(d->names.listening).c_str());
            return;
        }
    }
    d->marker = marker;
    // A crashed first copy may have left it set, for a window that is gone.
    d->listening = CreateEventW(nullptr, TRUE, FALSE, Wide(d->names.listening).c_str());
    if (d->listening) ResetEvent(d->listening);
}

SingleInstance::~SingleInstance() {
    if (d->window) DestroyWindow(d->window);
    if (d->windowClass)
        UnregisterClassW(reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(d->windowClass)),
                         GetModuleHandleW(nullptr));
    if (d->listening) CloseHandle(d->listening);
    if (d->marker) {
        ReleaseMutex(d->marker);
        CloseHandle(d->marker);
    }
}

bool SingleInstance::isFirstInstance() const { return d->first; }

void SingleInstance::listen(std::function<void()> restore) {
    d->restore = std::move(restore);
    if (!d->first || !d->marker || d->window) return;
    const std::wstring className = Wide(d->names.windowClass);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &Private::WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className.c_str();
    d->windowClass = RegisterClassExW(&windowClass);
    if (!d->windowClass) return;
    d->window = CreateWindowExW(0, className.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                windowClass.hInstance, nullptr);
    if (!d->window) return;
    SetWindowLongPtrW(d->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(d.get()));
    if (d->listening) SetEvent(d->listening);
}

QString SingleInstance::activationToken() const { return {}; }

bool SingleInstance::activateFirstInstance(int timeoutMs) {
    if (d->first || d->names.windowClass.isEmpty()) return false;
    QDeadlineTimer deadline(timeoutMs);
    const auto left = [&deadline] {
        return static_cast<DWORD>(std::max<qint64>(deadline.remainingTime(), 0));
    };
    if (d->listening && WaitForSingleObject(d->listening, left()) != WAIT_OBJECT_0) return false;
    const HWND first =
        FindWindowExW(HWND_MESSAGE, nullptr, Wide(d->names.windowClass).c_str(), nullptr);
    if (!first) return false;
    // This copy was just started by the user, so it may give the foreground away: to the copy
    // whose window the user gets.
    DWORD process = 0;
    GetWindowThreadProcessId(first, &process);
    if (process) AllowSetForegroundWindow(process);
    DWORD_PTR answer = 0;
    const LRESULT sent = SendMessageTimeoutW(first, kRestoreRequest, 0, 0,
                                             SMTO_BLOCK | SMTO_ABORTIFHUNG, left(), &answer);
    return sent != 0 && answer == static_cast<DWORD_PTR>(kRestored);
}

}  // namespace zorvi::platform
