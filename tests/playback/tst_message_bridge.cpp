// The synchronous hand-over to the main thread: results come back, a window
// that goes away releases its senders, and messages are handled inside a
// nested event loop such as a modal box's.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "platform/MessageBridge.h"

using namespace zorvi::platform;

namespace {

// A plain test program rather than QtTest: QtTest's watchdog thread lives in
// uninstrumented Qt code that ThreadSanitizer, which runs this test, misreads.
int gFailures = 0;

// A failed condition returns from the enclosing function, so this macro fits only functions
// returning void. The locals' destructors still run on that return, which is how a Threads object
// in scope gets joined.
#define CHECK(condition)                                                              \
    do {                                                                              \
        if (!(condition)) {                                                           \
            std::fprintf(stderr, "FAIL %s:%d: %s\n", __FILE__, __LINE__, #condition); \
            ++gFailures;                                                              \
            return;                                                                   \
        }                                                                             \
    } while (0)

// Runs the event loop until `condition` holds, at most `ms`.
template <typename Condition>
bool Until(Condition condition, int ms) {
    // The condition is tested before the clock, so one that already holds returns true without any
    // event being processed, and one that came true in the last round still counts.
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms) return false;
        // This call lets the main thread handle what other threads send it. It returns at once
        // when nothing is pending, so the sleep below keeps the loop from spinning. A handler that
        // runs a nested loop stays inside this call, and the time limit is looked at again only
        // after it returns.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Joins on destruction so that a failed check cannot leave a thread running.
class Threads {
public:
    // Joining blocks without running an event loop, so a thread body has to be able to end without
    // further help from the main thread.
    ~Threads() {
        for (auto& thread : threads_) thread.join();
    }
    template <typename F>
    void start(F&& body) {
        // The thread keeps its own copy of the callable, but what a lambda captured by reference
        // still belongs to the test.
        threads_.emplace_back(std::forward<F>(body));
    }

private:
    std::vector<std::thread> threads_;
};

}  // namespace

// Each public method is one case with its own context object and window, so the cases share
// nothing but the failure counter.
class MessageBridgeTest {
public:
    void resultFromTheOwningThread() {
        QObject context;
        std::atomic<bool> onMainThread{false};
        // The reply is the sum of all three arguments, so 1125 + 2 + 40 = 1167 shows that each of
        // them arrived and that the result travelled back.
        const HWND window = RegisterMessageWindow(&context, [&](unsigned msg, WPARAM w, LPARAM l) {
            onMainThread = QThread::currentThread() == qApp->thread();
            return LRESULT(msg + w + l);
        });
        CHECK(window != 0);
        // Starts at a value that is neither the expected sum nor the 0 that a missing window
        // gives.
        std::atomic<LRESULT> result{-1};
        {
            Threads threads;
            threads.start([&] { result = SendMessageW(window, 1125, 2, 40); });
            CHECK(Until([&] { return result.load() == LRESULT(1167); }, 10000));
        }
        CHECK(onMainThread.load());
        // From the owning thread the procedure runs at once.
        CHECK(SendMessageW(window, 1, 1, 1) == LRESULT(3));
        UnregisterMessageWindow(window);
    }

    void unknownAndUnregisteredWindows() {
        QObject context;
        int calls = 0;
        const HWND window = RegisterMessageWindow(&context, [&](unsigned, WPARAM, LPARAM) {
            ++calls;
            // The reply is not 0, so a message wrongly handled would show in the sum as well as in
            // the call count.
            return LRESULT(7);
        });
        UnregisterMessageWindow(window);
        std::atomic<int> returned{0};
        std::atomic<LRESULT> sum{0};
        {
            Threads threads;
            // No event loop runs here: a send that waited would never return.
            threads.start([&] {
                // Three handles without a window behind them: one unregistered, the zero handle,
                // and one that was never handed to this test. Each send has to return 0 for the
                // sum to stay 0.
                sum += SendMessageW(window, 1125, 0, 0);
                sum += SendMessageW(0, 1125, 0, 0);
                sum += SendMessageW(window + 1000, 1125, 0, 0);
                returned = 1;
            });
            CHECK(Until([&] { return returned.load() == 1; }, 10000));
        }
        CHECK(SendMessageW(window, 1125, 0, 0) == LRESULT(0));
        CHECK((sum.load()) == (LRESULT(0)));
        CHECK((calls) == (0));
        // Ids are not reused.
        QObject other;
        const HWND next = RegisterMessageWindow(&other, [](unsigned, WPARAM, LPARAM) { return 1; });
        // With a fresh id, a sender still holding the old handle cannot reach the new window by
        // mistake.
        CHECK(next != window);
        UnregisterMessageWindow(next);
    }

    void manySendersWhileTheWindowGoesAway() {
        QObject context;
        std::atomic<int> handled{0};
        // Replies 1 to everything, which leaves 0 free to tell a sender that the window is gone.
        const HWND window = RegisterMessageWindow(&context, [&](unsigned, WPARAM, LPARAM) {
            ++handled;
            return LRESULT(1);
        });
        constexpr int kSenders = 8;
        std::atomic<int> finished{0};
        std::atomic<int> answered{0};
        {
            Threads threads;
            for (int i = 0; i < kSenders; ++i) {
                threads.start([&] {
                    // Sends until the window is gone; the bound only guards the test.
                    for (int n = 0; n < 1000000; ++n) {
                        // A reply of 0 is the normal way out of this loop, and only replies from
                        // the procedure are counted as answered.
                        if (SendMessageW(window, 1125, 0, 0) == 0) break;
                        ++answered;
                    }
                    ++finished;
                });
            }
            // Waiting for 2000 handled messages makes sure that all the traffic is well under way,
            // about 250 messages for each of the 8 senders on average, when the window is removed.
            CHECK(Until([&] { return handled.load() >= 2000; }, 20000));
            // This has to come before the block ends: the senders stop on a 0 reply, and the joins
            // in the destructor of Threads process no events.
            UnregisterMessageWindow(window);
            // Senders waiting at that moment were released without an event loop.
            CHECK(Until([&] { return finished.load() == kSenders; }, 10000));
        }
        // Equal counts mean that no sender got 0 for a message that was handled, and none got 1
        // for a message that was not.
        CHECK((answered.load()) == (handled.load()));
        const int before = handled.load();
        // Gives any message left in the queue a chance to run; the handled count must not move
        // after unregistration.
        QCoreApplication::processEvents();
        CHECK((handled.load()) == (before));
    }

    void destroyedContextReleasesSenders() {
        // Held by pointer so that the test can destroy it while a sender is waiting.
        auto context = std::make_unique<QObject>();
        int calls = 0;
        const HWND window = RegisterMessageWindow(context.get(), [&](unsigned, WPARAM, LPARAM) {
            ++calls;
            return LRESULT(5);
        });
        std::atomic<int> state{0};  // 1 sending, 2 returned
        std::atomic<LRESULT> result{-1};
        {
            Threads threads;
            threads.start([&] {
                state = 1;
                // The result is stored before the state becomes 2, so whoever sees 2 also sees the
                // result.
                result = SendMessageW(window, 1125, 0, 0);
                state = 2;
            });
            // No events are processed here, so the message cannot be handled.
            for (int i = 0; i < 10000 && state.load() != 1; ++i) QThread::msleep(1);
            CHECK((state.load()) == (1));
            // Queued or about to be: either way destroying the context drops it.
            QThread::msleep(50);
            // Nothing here calls UnregisterMessageWindow, so the destruction of the context alone
            // has to release the sender. The wait that follows does process events, so a message
            // that survived would reach the procedure and raise the call count.
            context.reset();
            CHECK(Until([&] { return state.load() == 2; }, 10000));
        }
        CHECK((result.load()) == (LRESULT(0)));
        CHECK((calls) == (0));
        CHECK(SendMessageW(window, 1125, 0, 0) == LRESULT(0));
    }

    void handledInsideANestedLoop() {
        QObject context;
        std::atomic<int> depth{0};
        int seenInside = 0;
        QEventLoop* modal = nullptr;
        Threads threads;
        // Declared ahead of the registration because the procedure itself captures the handle, to
        // send message 2 to the same window.
        HWND window = 0;
        window = RegisterMessageWindow(&context, [&](unsigned msg, WPARAM, LPARAM) {
            // Message 1 opens the nested loop; message 2 arrives inside it and closes it. The
            // replies 10 and 20 tell the two apart.
            if (msg == 1) {
                // As a modal box: a nested loop that another sender's message
                // must get through.
                ++depth;
                QEventLoop loop;
                modal = &loop;
                // Bounds the nested loop, which would otherwise run on if message 2 never got
                // through.
                QTimer::singleShot(20000, &loop, &QEventLoop::quit);
                threads.start([&] { SendMessageW(window, 2, 0, 0); });
                loop.exec();
                // The loop is a local of this branch, so the pointer is cleared before the loop
                // goes out of scope.
                modal = nullptr;
                --depth;
                return LRESULT(10);
            }
            // A depth of 1 proves that message 1 is still being handled further down the same
            // stack.
            if (depth.load() == 1) ++seenInside;
            if (modal) modal->quit();
            return LRESULT(20);
        });
        std::atomic<LRESULT> first{-1};
        threads.start([&] { first = SendMessageW(window, 1, 0, 0); });
        CHECK(Until([&] { return first.load() == LRESULT(10); }, 20000));
        CHECK((seenInside) == (1));
        UnregisterMessageWindow(window);
    }

    void unregisteredFromInsideTheProcedure() {
        QObject context;
        HWND window = 0;
        int calls = 0;
        // The procedure removes its own registration and then still has to return normally. The
        // first send makes the call count 1; the second finds no window and must return without
        // raising it.
        window = RegisterMessageWindow(&context, [&](unsigned, WPARAM, LPARAM) {
            ++calls;
            UnregisterMessageWindow(window);
            return LRESULT(3);
        });
        std::atomic<int> returned{0};
        {
            Threads threads;
            threads.start([&] {
                SendMessageW(window, 1125, 0, 0);
                SendMessageW(window, 1125, 0, 0);
                returned = 1;
            });
            CHECK(Until([&] { return returned.load() == 1; }, 10000));
        }
        CHECK((calls) == (1));
    }
};

int main(int argc, char** argv) {
    // Has to exist before any case runs, since the cases use qApp and process events.
    QCoreApplication app(argc, argv);
    MessageBridgeTest test;
    // A case runs only if it is listed here.
    const std::pair<const char*, void (MessageBridgeTest::*)()> cases[] = {
        {"resultFromTheOwningThread", &MessageBridgeTest::resultFromTheOwningThread},
        {"unknownAndUnregisteredWindows", &MessageBridgeTest::unknownAndUnregisteredWindows},
        {"manySendersWhileTheWindowGoesAway",
         &MessageBridgeTest::manySendersWhileTheWindowGoesAway},
        {"destroyedContextReleasesSenders", &MessageBridgeTest::destroyedContextReleasesSenders},
        {"handledInsideANestedLoop", &MessageBridgeTest::handledInsideANestedLoop},
        {"unregisteredFromInsideTheProcedure",
         &MessageBridgeTest::unregisteredFromInsideTheProcedure},
    };
    int failed = 0;
    for (const auto& [name, run] : cases) {
        // CHECK leaves the case but not main, so a case's outcome is read from whether the counter
        // moved.
        const int before = gFailures;
        (test.*run)();
        const bool ok = gFailures == before;
        failed += ok ? 0 : 1;
        std::printf("%s: %s\n", ok ? "PASS" : "FAIL", name);
    }
    std::printf("%d passed, %d failed\n", int(std::size(cases)) - failed, failed);
    return failed == 0 ? 0 : 1;
}
