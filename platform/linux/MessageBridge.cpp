// The synchronous window message on top of Qt's event queue: a sender on
// another thread posts an event to the window's thread and waits until the
// procedure has run, the window is unregistered, or the event was dropped.
#include "platform/MessageBridge.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

namespace zorvi::platform {
namespace {

// One lock and one condition for every window: sends are few, and a single
// condition lets an unregistration wake every waiter at once.
std::mutex gLock;
std::condition_variable gChanged;
// Held around posting, and taken before gLock when a receiver goes away, so
// that a receiver is never deleted while an event is being posted to it. Qt
// may delete an event inside postEvent, which takes gLock: hence a lock of
// its own.
std::mutex gPostLock;

struct Pending {
    bool finished = false;  // guarded by gLock
    LRESULT result = 0;
};

class Receiver;

struct Channel {
    WindowProcedure procedure;     // immutable after registration
    Receiver* receiver = nullptr;  // guarded by gLock; null once unregistered
    QThread* thread = nullptr;
};

std::map<HWND, std::shared_ptr<Channel>> gWindows;  // guarded by gLock
HWND gNextId = 1;                                   // guarded by gLock; ids are never reused

void Finish(const std::shared_ptr<Pending>& pending, LRESULT result) {
    {
        std::lock_guard lock(gLock);
        if (pending->finished) return;
        pending->finished = true;
        pending->result = result;
    }
    gChanged.notify_all();
}

class MessageEvent : public QEvent {
public:
    static QEvent::Type Kind() {
        static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
        return kind;
    }

    MessageEvent(std::shared_ptr<Pending> pending, unsigned msg, WPARAM wParam, LPARAM lParam)
        : QEvent(Kind()), pending(std::move(pending)), msg(msg), wParam(wParam), lParam(lParam) {}
    // An event dropped unhandled (its receiver destroyed, the loop gone)
    // must still release its sender.
    ~MessageEvent() override { Finish(pending, 0); }

    std::shared_ptr<Pending> pending;
    unsigned msg;
    WPARAM wParam;
    LPARAM lParam;
};

void Detach(HWND window) {
    std::shared_ptr<Channel> channel;
    {
        std::lock_guard post(gPostLock);
        std::lock_guard lock(gLock);
        auto it = gWindows.find(window);
        if (it == gWindows.end()) return;
        channel = it->second;
        channel->receiver = nullptr;
        gWindows.erase(it);
    }
    gChanged.notify_all();
}

// Lives in the window's thread as a child of the window, so that the window's
// destruction unregisters it even without an explicit call.
class Receiver : public QObject {
public:
    Receiver(HWND id, std::shared_ptr<Channel> channel, QObject* parent)
        : QObject(parent), id_(id), channel_(std::move(channel)) {}
    ~Receiver() override { Detach(id_); }

    bool event(QEvent* e) override {
        // Orders this thread after the sender's post, also for tools that
        // cannot see inside Qt's own queue lock.
        { std::lock_guard post(gPostLock); }
        if (e->type() != MessageEvent::Kind()) return QObject::event(e);
        auto* message = static_cast<MessageEvent*>(e);
        bool registered;
        {
            std::lock_guard lock(gLock);
            registered = channel_->receiver == this;
        }
        LRESULT result = 0;
        if (registered)
            result = channel_->procedure(message->msg, message->wParam, message->lParam);
        Finish(message->pending, result);
        return true;
    }

private:
    HWND id_;
    std::shared_ptr<Channel> channel_;
};

}  // namespace

HWND RegisterMessageWindow(QObject* context, WindowProcedure procedure) {
    if (!context || !procedure) return 0;
    auto channel = std::make_shared<Channel>();
    channel->procedure = std::move(procedure);
    channel->thread = context->thread();
    HWND id;
    {
        std::lock_guard lock(gLock);
        id = gNextId++;
    }
    auto* receiver = new Receiver(id, channel, context);
    std::lock_guard lock(gLock);
    channel->receiver = receiver;
    gWindows.emplace(id, channel);
    return id;
}

void UnregisterMessageWindow(HWND window) {
    Receiver* receiver = nullptr;
    {
        std::lock_guard lock(gLock);
        auto it = gWindows.find(window);
        if (it == gWindows.end()) return;
        receiver = it->second->receiver;
    }
    Detach(window);
    // Later, as this may run inside the receiver's own handling (a modal box
    // open in the procedure); its waiting senders are already released.
    receiver->deleteLater();
}

LRESULT SendMessageW(HWND window, unsigned msg, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<Channel> channel;
    {
        std::lock_guard lock(gLock);
        auto it = gWindows.find(window);
        if (it == gWindows.end()) return 0;
        channel = it->second;
    }
    if (QThread::currentThread() == channel->thread) return channel->procedure(msg, wParam, lParam);

    auto pending = std::make_shared<Pending>();
    {
        std::lock_guard post(gPostLock);
        Receiver* receiver;
        {
            std::lock_guard lock(gLock);
            receiver = channel->receiver;
        }
        if (!receiver) return 0;
        QCoreApplication::postEvent(receiver, new MessageEvent(pending, msg, wParam, lParam));
    }
    std::unique_lock lock(gLock);
    gChanged.wait(lock, [&] { return pending->finished || channel->receiver == nullptr; });
    return pending->finished ? pending->result : 0;
}

}  // namespace zorvi::platform
