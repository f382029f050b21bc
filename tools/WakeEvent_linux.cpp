/*
 * Lets a thread sleep in poll() on two descriptors: an eventfd that raise() writes to, and a
 * process-wide signalfd that makes SIGINT and SIGTERM readable. Neither is read after a wake, so
 * both conditions last into later waits.
 */
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>

#include "WakeEvent.h"

namespace {
int stopSignals = -1;  // the signal descriptor, once CatchStopRequests() succeeded
}

struct WakeEvent::Handles {
    int event = -1;
};

bool WakeEvent::CatchStopRequests() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // Without the block, a signal's default action would end the process instead of leaving it
    // pending for the descriptor; threads started later inherit this mask.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    stopSignals = signalfd(-1, &stop, SFD_CLOEXEC);
    return stopSignals >= 0;
}

WakeEvent::WakeEvent() : handles_(std::make_unique<Handles>()) {
    handles_->event = eventfd(0, EFD_CLOEXEC);
}

WakeEvent::~WakeEvent() {
    if (handles_->event >= 0) close(handles_->event);
}

bool WakeEvent::valid() const { return handles_->event >= 0; }

void WakeEvent::raise() {
    const std::uint64_t one = 1;
    while (write(handles_->event, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

WakeEvent::Woken WakeEvent::wait(const Clock::time_point* deadline) {
    // poll() ignores a negative descriptor, so while stopSignals is -1 only the event counts.
    pollfd fds[] = {{handles_->event, POLLIN, 0}, {stopSignals, POLLIN, 0}};
    for (;;) {
        int timeoutMs = -1;
        if (deadline) {
            // Rounded up: 0.3 ms left becomes a 1 ms sleep, not an early Deadline.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0) return Woken::Deadline;
            timeoutMs = static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30));
        }
        const int ready = poll(fds, 2, timeoutMs);
        if (ready > 0) return (fds[1].revents & POLLIN) ? Woken::Stop : Woken::Event;
        if (ready < 0 && errno != EINTR) return Woken::Event;
    }
}
