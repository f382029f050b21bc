// The blocking hand-over to the main thread: the caller waits for its call, a
// receiver that goes away releases its callers, and calls run inside a nested
// event loop such as a modal box's.
#include <qtestsupport_core.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

// A plain test program rather than QtTest: QtTest's watchdog thread lives in
// uninstrumented Qt code that ThreadSanitizer, which runs this test, misreads.
#include "Check.h"
#include "streaming/BlockingHandOver.h"

using zorvi::streaming::BlockingHandOver;

namespace {

// Joins on destruction so that a failed check cannot leave a thread running.
class Threads {
public:
    ~Threads() {
        for (auto& thread : threads_) thread.join();
    }
    template <typename F>
    void start(F&& body) {
        threads_.emplace_back(std::forward<F>(body));
    }

private:
    std::vector<std::thread> threads_;
};

}  // namespace

class HandOverTest {
public:
    void runsOnTheReceiversThread() {
        QObject context;
        BlockingHandOver handOver(&context);
        std::atomic<bool> onMainThread{false};
        std::atomic<int> returned{0};
        int value = 0;
        {
            Threads threads;
            threads.start([&] {
                const bool ran = handOver.run([&] {
                    onMainThread = QThread::currentThread() == qApp->thread();
                    value = 1167;
                });
                returned = ran ? 1 : 2;
            });
            REQUIRE(QTest::qWaitFor([&] { return returned.load() != 0; }, 10000));
        }
        REQUIRE(returned.load() == 1);
        REQUIRE(onMainThread.load());
        // The caller saw what the call did: it waited for it.
        REQUIRE(value == 1167);
        // From the receiver's own thread the call runs at once.
        REQUIRE(handOver.run([&] { value = 3; }));
        REQUIRE(value == 3);
    }

    void closedHandOverRunsNothing() {
        QObject context;
        BlockingHandOver handOver(&context);
        handOver.close();
        int calls = 0;
        std::atomic<int> returned{0};
        std::atomic<int> ran{0};
        {
            Threads threads;
            // No event loop runs here: a call that waited would never return.
            threads.start([&] {
                ran += handOver.run([&] { ++calls; });
                ran += handOver.run([&] { ++calls; });
                returned = 1;
            });
            REQUIRE(QTest::qWaitFor([&] { return returned.load() == 1; }, 10000));
        }
        REQUIRE(!handOver.run([&] { ++calls; }));
        REQUIRE(ran.load() == 0);
        REQUIRE(calls == 0);
    }

    void manyCallersWhileTheHandOverCloses() {
        QObject context;
        BlockingHandOver handOver(&context);
        std::atomic<int> handled{0};
        constexpr int kCallers = 8;
        std::atomic<int> finished{0};
        std::atomic<int> answered{0};
        {
            Threads threads;
            for (int i = 0; i < kCallers; ++i) {
                threads.start([&] {
                    // Calls until the hand-over is closed; the bound only guards the test.
                    for (int n = 0; n < 1000000; ++n) {
                        if (!handOver.run([&] { ++handled; })) break;
                        ++answered;
                    }
                    ++finished;
                });
            }
            REQUIRE(QTest::qWaitFor([&] { return handled.load() >= 2000; }, 20000));
            handOver.close();
            // Callers waiting at that moment were released without an event loop.
            REQUIRE(QTest::qWaitFor([&] { return finished.load() == kCallers; }, 10000));
        }
        REQUIRE((answered.load()) == (handled.load()));
        const int before = handled.load();
        QCoreApplication::processEvents();
        REQUIRE((handled.load()) == (before));
    }

    void destroyedReceiverReleasesCallers() {
        auto context = std::make_unique<QObject>();
        BlockingHandOver handOver(context.get());
        int calls = 0;
        std::atomic<int> state{0};  // 1 calling, 2 returned
        std::atomic<bool> ran{true};
        {
            Threads threads;
            threads.start([&] {
                state = 1;
                ran = handOver.run([&] { ++calls; });
                state = 2;
            });
            // No events are processed here, so the call cannot run.
            REQUIRE(zorvi::test::WaitFor([&] { return state.load() == 1; }, 10.0));
            // Queued or about to be: either way destroying the receiver drops it.
            QThread::msleep(50);
            context.reset();
            REQUIRE(QTest::qWaitFor([&] { return state.load() == 2; }, 10000));
        }
        REQUIRE(!ran.load());
        REQUIRE((calls) == (0));
        REQUIRE(!handOver.run([&] { ++calls; }));
    }

    void runsInsideANestedLoop() {
        QObject context;
        BlockingHandOver handOver(&context);
        std::atomic<int> depth{0};
        int seenInside = 0;
        QEventLoop* modal = nullptr;
        Threads threads;
        const auto second = [&] {
            if (depth.load() == 1) ++seenInside;
            if (modal) modal->quit();
        };
        std::atomic<bool> firstReturned{false};
        threads.start([&] {
            handOver.run([&] {
                // As a modal box: a nested loop that another caller's call must get through.
                ++depth;
                QEventLoop loop;
                modal = &loop;
                QTimer::singleShot(20000, &loop, &QEventLoop::quit);
                threads.start([&] { handOver.run(second); });
                loop.exec();
                modal = nullptr;
                --depth;
            });
            firstReturned = true;
        });
        REQUIRE(QTest::qWaitFor([&] { return firstReturned.load(); }, 20000));
        REQUIRE((seenInside) == (1));
        handOver.close();
    }

    void closedFromInsideTheCall() {
        QObject context;
        BlockingHandOver handOver(&context);
        int calls = 0;
        std::atomic<int> returned{0};
        {
            Threads threads;
            threads.start([&] {
                handOver.run([&] {
                    ++calls;
                    handOver.close();
                });
                handOver.run([&] { ++calls; });
                returned = 1;
            });
            REQUIRE(QTest::qWaitFor([&] { return returned.load() == 1; }, 10000));
        }
        REQUIRE((calls) == (1));
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    HandOverTest test;
    const std::pair<const char*, void (HandOverTest::*)()> cases[] = {
        {"runsOnTheReceiversThread", &HandOverTest::runsOnTheReceiversThread},
        {"closedHandOverRunsNothing", &HandOverTest::closedHandOverRunsNothing},
        {"manyCallersWhileTheHandOverCloses", &HandOverTest::manyCallersWhileTheHandOverCloses},
        {"destroyedReceiverReleasesCallers", &HandOverTest::destroyedReceiverReleasesCallers},
        {"runsInsideANestedLoop", &HandOverTest::runsInsideANestedLoop},
        {"closedFromInsideTheCall", &HandOverTest::closedFromInsideTheCall},
    };
    int failed = 0;
    for (const auto& [name, run] : cases) {
        const int before = zorvi::test::g_failures;
        (test.*run)();
        const bool ok = zorvi::test::g_failures == before;
        failed += ok ? 0 : 1;
        std::printf("%s: %s\n", ok ? "PASS" : "FAIL", name);
    }
    std::printf("%d passed, %d failed\n", int(std::size(cases)) - failed, failed);
    return failed == 0 ? 0 : 1;
}
