#pragma once

#include <functional>
#include <memory>

class QObject;

namespace zorvi::streaming {

// A call from any thread that runs on the thread of a receiving object while
// the caller waits, as the connection worker hands each report to the window
// and waits until it has been shown (a modal box included). The receiver's
// destruction, or close(), releases every waiting caller.
class BlockingHandOver {
public:
    // Main thread (the receiver's): calls run on `receiver`'s thread while it
    // lives and the hand-over is open.
    explicit BlockingHandOver(QObject* receiver);
    ~BlockingHandOver();

    BlockingHandOver(const BlockingHandOver&) = delete;
    BlockingHandOver& operator=(const BlockingHandOver&) = delete;

    // Runs `call` on the receiver's thread and waits until it has run, the
    // receiver went away or the hand-over was closed; on that thread it runs
    // at once. True when it ran. Thread safe.
    bool run(std::function<void()> call);

    // No call runs after this; callers waiting now return at once. A call
    // running at the moment (this may be called from inside it) goes on.
    // Thread safe.
    void close();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace zorvi::streaming
