// Where a stream's sync callbacks begin. Beginning is checked and marked under the same lock as
// closing, so that no callback begins once close() has returned; one that began before may
// still be running then, and close() never waits for it (it may be blocked on the very thread
// that closes).
#pragma once

#include <mutex>

namespace zorvi::audio {

class SyncGate {
public:
    // False once closed; otherwise a callback is in flight until leave().
    bool enter() {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        ++inFlight_;
        return true;
    }
    void leave() {
        std::lock_guard lock(mutex_);
        --inFlight_;
    }
    // For good. Returns how many callbacks were in flight at that moment.
    int close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        return inFlight_;
    }
    int inFlight() const {
        std::lock_guard lock(mutex_);
        return inFlight_;
    }

private:
    mutable std::mutex mutex_;
    bool closed_ = false;
    int inFlight_ = 0;
};

}  // namespace zorvi::audio
