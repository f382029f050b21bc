// Where a stream's sync callbacks begin. Beginning is checked and marked under the same lock as
// stopping, so that no callback begins once halt() or close() has returned; one that began
// before may still be running then, and neither waits for it (it may be blocked on the very
// thread that stops).
#pragma once

#include <cstdint>
#include <mutex>

namespace zorvi::audio {

class SyncGate {
public:
    // Taken when a callback is decided on; a halt in between makes it stale.
    uint64_t generation() const {
        std::lock_guard lock(mutex_);
        return generation_;
    }
    // False once closed, while halted, or when halted since `generation` was taken; otherwise a
    // callback is in flight until leave().
    bool enter(uint64_t generation) {
        std::lock_guard lock(mutex_);
        if (closed_ || halted_ || generation != generation_) return false;
        ++inFlight_;
        return true;
    }
    void leave() {
        std::lock_guard lock(mutex_);
        --inFlight_;
    }
    // Until resume(): the channel was stopped and may be played again. Returns how many
    // callbacks were in flight at that moment.
    int halt() {
        std::lock_guard lock(mutex_);
        halted_ = true;
        ++generation_;
        return inFlight_;
    }
    void resume() {
        std::lock_guard lock(mutex_);
        halted_ = false;
    }
    // For good.
    int close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        ++generation_;
        return inFlight_;
    }
    int inFlight() const {
        std::lock_guard lock(mutex_);
        return inFlight_;
    }

private:
    mutable std::mutex mutex_;
    bool closed_ = false;
    bool halted_ = false;
    uint64_t generation_ = 0;
    int inFlight_ = 0;
};

}  // namespace zorvi::audio
