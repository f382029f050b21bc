// One running copy: a named block of shared memory in the session's Local
// namespace marks the first copy and carries the window that answers a later
// copy's restore request.
#include "platform/TLMDOneInstance.h"

#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QFileInfo>

namespace {

const wchar_t kReceiverClass[] = L"RadioZorviOneInstanceReceiver";
constexpr UINT kRestoreRequest = WM_APP + 0x2f;

// Layout of the shared block, read by other processes. A new block starts zeroed, so a null
// receiver means that the first copy is not listening yet.
struct Marker {
    HWND receiver;
    DWORD processId;
};

LRESULT CALLBACK ReceiverProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kRestoreRequest) {
        auto* restore =
            reinterpret_cast<std::function<void()>*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (restore && *restore) (*restore)();
        // Answered only after the restore function has returned; the later copy takes exactly 1 as
        // success, which DefWindowProcW's 0 for an unknown message is not.
        return 1;
    }
    return DefWindowProcW(window, msg, wParam, lParam);
}

}  // namespace

struct TLMDOneInstance::Private {
    HANDLE mapping = nullptr;
    Marker* marker = nullptr;
    HWND receiver = nullptr;
    bool first = true;
    std::function<void()> restore;
};

TLMDOneInstance::TLMDOneInstance(const QString& programFilePath, QObject* parent)
    : QObject(parent), d(std::make_unique<Private>()) {
    // Only the lower-cased file name counts: C:\A\Radio.exe and D:\B\radio.exe share the marker
    // Local\radio.exe.
    const QString name =
        QStringLiteral("Local\\") + QFileInfo(programFilePath).fileName().toLower();
    d->mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                    sizeof(Marker), reinterpret_cast<LPCWSTR>(name.utf16()));
    if (!d->mapping) return;  // no marker: first, claiming nothing
    // Creation also succeeds when the block exists, and only the last error tells the two apart.
    // It has to be read before another API call can overwrite it.
    d->first = GetLastError() != ERROR_ALREADY_EXISTS;
    d->marker =
        static_cast<Marker*>(MapViewOfFile(d->mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Marker)));
}

TLMDOneInstance::~TLMDOneInstance() {
    // The window goes first, since it holds a pointer to the restore function inside the private
    // data.
    if (d->receiver) DestroyWindow(d->receiver);
    if (d->marker) UnmapViewOfFile(d->marker);
    if (d->mapping) CloseHandle(d->mapping);
}

bool TLMDOneInstance::IsFirstInstance() const { return d->first; }

// Windows passes the foreground right with the restore request instead.
QString TLMDOneInstance::ActivationToken() const { return {}; }

void TLMDOneInstance::Listen(std::function<void()> restore) {
    // Replaced even when already listening: the window points at this member, so a second call
    // swaps the function without a new window.
    d->restore = std::move(restore);
    if (!d->first || !d->marker || d->receiver) return;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = ReceiverProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kReceiverClass;
    RegisterClassW(&windowClass);
    d->receiver = CreateWindowExW(0, kReceiverClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  windowClass.hInstance, nullptr);
    if (!d->receiver) return;
    SetWindowLongPtrW(d->receiver, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&d->restore));
    // The receiver is published last: a later copy takes a non-null receiver as the sign that the
    // process id is filled in and requests can be answered.
    d->marker->processId = GetCurrentProcessId();
    d->marker->receiver = d->receiver;
}

bool TLMDOneInstance::ActivateFirstInstance(int timeoutMs) {
    if (d->first || !d->marker) return false;
    const DWORD start = GetTickCount();
    // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 0x20, or
    // 32 ms.
    while (GetTickCount() - start < DWORD(timeoutMs)) {
        const HWND receiver = d->marker->receiver;
        if (receiver) {
            // Lets the first copy take the foreground from us.
            AllowSetForegroundWindow(d->marker->processId);
            DWORD_PTR result = 0;
            const DWORD left = DWORD(timeoutMs) - (GetTickCount() - start);
            // A receiver gets a single request; a timeout, a hung first copy or another answer
            // ends in false without a retry.
            return SendMessageTimeoutW(receiver, kRestoreRequest, 0, 0, SMTO_ABORTIFHUNG, left,
                                       &result) != 0 &&
                   result == 1;
        }
        Sleep(20);
    }
    return false;
}

#include "platform/moc_TLMDOneInstance.cpp"
