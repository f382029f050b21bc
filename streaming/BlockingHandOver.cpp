// The blocking call on top of Qt's event queue: the caller posts an event to
// a small receiver living in the target thread and waits until the call has
// run, the receiver is gone, or the event was dropped.
#include "streaming/BlockingHandOver.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <condition_variable>
#include <mutex>

namespace zorvi::streaming {

struct BlockingHandOver::State {
    // Held around posting, and taken before `lock` when the receiver goes, so
    // that the receiver is never deleted while an event is being posted to it.
    // Qt may delete an event inside postEvent, which takes `lock`: hence two.
    std::mutex postLock;
    std::mutex lock;
    std::condition_variable changed;
    QObject* receiver = nullptr;  // guarded by lock; null once closed
    QThread* thread = nullptr;    // immutable

    void detach() {
        {
            std::lock_guard post(postLock);
            std::lock_guard guard(lock);
            receiver = nullptr;
        }
        changed.notify_all();
    }
};

namespace {

using State = BlockingHandOver::State;

struct Pending {
    bool finished = false;  // guarded by State::lock
    bool ran = false;
};

void Finish(State& state, Pending& pending, bool ran) {
    {
        std::lock_guard guard(state.lock);
        if (pending.finished) return;
        pending.finished = true;
        pending.ran = ran;
    }
    state.changed.notify_all();
}

class CallEvent : public QEvent {
public:
    static QEvent::Type Kind() {
        static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
        return kind;
    }

    CallEvent(std::shared_ptr<State> state, std::shared_ptr<Pending> pending,
              std::function<void()> call)
        : QEvent(Kind()),
          state(std::move(state)),
          pending(std::move(pending)),
          call(std::move(call)) {}
    // An event dropped unhandled (its receiver destroyed, the loop gone) must
    // still release its caller.
    ~CallEvent() override { Finish(*state, *pending, false); }

    std::shared_ptr<State> state;
    std::shared_ptr<Pending> pending;
    std::function<void()> call;
};

// Lives in the target thread as a child of the receiver, so that the
// receiver's destruction closes the hand-over.
class Receiver : public QObject {
public:
    Receiver(std::shared_ptr<State> state, QObject* parent)
        : QObject(parent), state_(std::move(state)) {}
    ~Receiver() override {
        std::unique_lock guard(state_->lock);
        if (state_->receiver != this) return;
        guard.unlock();
        state_->detach();
    }

    bool event(QEvent* e) override {
        // Orders this thread after the caller's post, also for tools that
        // cannot see inside Qt's own queue lock.
        { std::lock_guard post(state_->postLock); }
        if (e->type() != CallEvent::Kind()) return QObject::event(e);
        auto* event = static_cast<CallEvent*>(e);
        bool open;
        {
            std::lock_guard guard(state_->lock);
            open = state_->receiver == this;
        }
        if (open) event->call();
        Finish(*state_, *event->pending, open);
        return true;
    }

private:
    std::shared_ptr<State> state_;
};

}  // namespace

BlockingHandOver::BlockingHandOver(QObject* receiver) : state_(std::make_shared<State>()) {
    if (!receiver) return;
    state_->thread = receiver->thread();
    auto* inbox = new Receiver(state_, receiver);
    std::lock_guard guard(state_->lock);
    state_->receiver = inbox;
}

BlockingHandOver::~BlockingHandOver() { close(); }

void BlockingHandOver::close() { state_->detach(); }

bool BlockingHandOver::run(std::function<void()> call) {
    {
        std::lock_guard guard(state_->lock);
        if (!state_->receiver) return false;
    }
    if (QThread::currentThread() == state_->thread) {
        call();
        return true;
    }
    auto pending = std::make_shared<Pending>();
    {
        std::lock_guard post(state_->postLock);
        QObject* receiver;
        {
            std::lock_guard guard(state_->lock);
            receiver = state_->receiver;
        }
        if (!receiver) return false;
        QCoreApplication::postEvent(receiver, new CallEvent(state_, pending, std::move(call)));
    }
    std::unique_lock guard(state_->lock);
    state_->changed.wait(guard, [&] { return pending->finished || !state_->receiver; });
    return pending->finished && pending->ran;
}

}  // namespace zorvi::streaming
