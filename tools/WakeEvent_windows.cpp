/*
 * Waits on two manual-reset kernel events: one per object, set by raise(), and one for the
 * process, set by the console control handler, which Windows runs on a separate thread. Nothing
 * here resets either, so both conditions last into later waits.
 */
#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "WakeEvent.h"

namespace {

HANDLE stopRequested = nullptr;  // manual reset: every waiter sees it

BOOL WINAPI OnConsoleControl(DWORD type) {
    switch (type) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            SetEvent(stopRequested);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

struct WakeEvent::Handles {
    HANDLE event = nullptr;
};

bool WakeEvent::CatchStopRequests() {
    // Created before the handler is registered, because the handler may run at once and sets it.
    stopRequested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return stopRequested && SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

WakeEvent::WakeEvent() : handles_(std::make_unique<Handles>()) {
    handles_->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

WakeEvent::~WakeEvent() {
    if (handles_->event) CloseHandle(handles_->event);
}

bool WakeEvent::valid() const { return handles_->event != nullptr; }

void WakeEvent::raise() { SetEvent(handles_->event); }

WakeEvent::Woken WakeEvent::wait(const Clock::time_point* deadline) {
    const HANDLE handles[] = {handles_->event, stopRequested};
    // A null handle would make the whole wait fail, so it is left out.
    const DWORD count = stopRequested ? 2 : 1;
    for (;;) {
        DWORD timeoutMs = INFINITE;
        if (deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0) return Woken::Deadline;
            // Capped below INFINITE, so a very distant deadline cannot become an endless wait.
            timeoutMs = static_cast<DWORD>(std::min<std::int64_t>(left.count(), INFINITE - 1));
        }
        const DWORD result = WaitForMultipleObjects(count, handles, FALSE, timeoutMs);
        // With both set, the lower index is reported: the event wins over the stop.
        if (result == WAIT_OBJECT_0) return Woken::Event;
        if (result == WAIT_OBJECT_0 + 1) return Woken::Stop;
        if (result == WAIT_FAILED) return Woken::Event;
        // WAIT_TIMEOUT: the deadline is looked at again.
    }
}
