#pragma once

#include <cstdint>
#include <functional>

class QObject;

namespace zorvi::platform {

// An opaque window id, as the platform's window handle; 0 is none.
using HWND = std::uintptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using WindowProcedure = std::function<LRESULT(unsigned msg, WPARAM wParam, LPARAM lParam)>;

inline constexpr unsigned WM_USER = 0x0400;

// Registers a receiver of synchronous messages. The procedure runs on the
// thread that owns `context` (the main thread). Main thread only.
HWND RegisterMessageWindow(QObject* context, WindowProcedure procedure);

// Forgets the receiver. Senders waiting on it return at once; later sends to
// it return 0 at once. Main thread only.
void UnregisterMessageWindow(HWND window);

// Hands the message to the window's procedure on its thread and waits until it
// has been handled, as a synchronous window message does. Sent from the
// window's own thread it runs the procedure directly. Returns 0 at once when
// the window is unknown or goes away while waiting. Thread safe.
LRESULT SendMessageW(HWND window, unsigned msg, WPARAM wParam, LPARAM lParam);

}  // namespace zorvi::platform
