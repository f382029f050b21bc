// What zorviplay's main thread waits for: an event another thread raises (the stream opened,
// or ended) or the user's stop (Ctrl+C; SIGINT or SIGTERM on Linux), with a deadline. One file
// per platform: WakeEvent_linux.cpp (eventfd, signalfd, poll), WakeEvent_windows.cpp (events
// and the console's control handler).
#pragma once

#include <chrono>
#include <memory>

class WakeEvent {
public:
    using Clock = std::chrono::steady_clock;
    enum class Woken { Event, Stop, Deadline };

    // Takes the stop requests as events; call it while the process has one thread, so that
    // every thread started later leaves them to the waiter. False when it cannot.
    static bool CatchStopRequests();

    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    bool valid() const;
    // Any thread; the event stays raised.
    void raise();
    // Until the event is raised, a stop is requested or `deadline` (if any) passes.
    Woken wait(const Clock::time_point* deadline);

private:
    struct Handles;
    std::unique_ptr<Handles> handles_;
};
