// Reconnecting by itself, as plain decisions: the back-off schedule, the wait
// label, and the policy driven through scripted timelines.
#include <QtTest>
#include <vector>

#include "streaming/Reconnect.h"

using namespace zorvi::streaming;
using namespace std::chrono_literals;

namespace {

using Phase = PlaybackPhase;
using State = zorvi::engine::Activity;
using A = ReconnectAction;

// One event at `ms` after the start of a timeline, the action it must give
// and the phase after it.
struct Step {
    // Each kind is handed to one policy call in timelines(). Only NotStarted, Observe and Net take
    // an action back from that call; for the other kinds the expected action has to stay the
    // default one.
    enum Event { Play, Stop, Started, NotStarted, Observe, Net, Grew } event;
    int ms;
    // The defaults of the fields below let a builder pass {} for whatever its event does not use;
    // the loop in timelines() reads state and code for Observe alone.
    State state = State::Stopped;  // Observe
    int code = 0;                  // Observe: the engine's error code
    bool worker = false;           // Observe: a worker runs; Net: connected
    // An empty action means the policy wants nothing done at this step. That is checked like any
    // other result, so an unexpected retry or a repeated label update fails the step.
    A expect = {};
    Phase phase = Phase::Stopped;
};

// Play, Stop and Started carry their resulting phase with them, because the timelines expect the
// same phase wherever the event comes: a Play during a wait gives Connecting just as the first one
// does.
Step Play(int ms) { return {Step::Play, ms, {}, 0, false, {}, Phase::Connecting}; }
Step Stop(int ms) { return {Step::Stop, ms, {}, 0, false, {}, Phase::Stopped}; }
Step Started(int ms) { return {Step::Started, ms, {}, 0, false, {}, Phase::Connecting}; }
// An attempt that could not even start. waitSeconds is the pause before the next attempt, counted
// from ms: NotStarted(5500, 4) makes the next Connect due at 9500.
Step NotStarted(int ms, int waitSeconds) {
    return {Step::NotStarted, ms, {}, 0, false, {A::ShowWait, waitSeconds, 0}, Phase::Waiting};
}
// The default code 5 is one after which a lost stream is retried; the timeline without a sound
// server passes 3 and expects the engine's error instead. The code also goes along with Playing
// and Stalled, where it must change nothing.
Step See(int ms, State state, Phase phase, A expect = {}, bool worker = false, int code = 5) {
    return {Step::Observe, ms, state, code, worker, expect, phase};
}
// Borrows the worker field for the connected flag, so Step needs no field that only this event
// would use.
Step Net(int ms, bool connected, Phase phase, A expect = {}) {
    return {Step::Net, ms, {}, 0, connected, expect, phase};
}
// The stalled stream's buffer grew (a slow link catching up).
Step Grew(int ms) { return {Step::Grew, ms, {}, 0, false, {}, Phase::Playing}; }
A Wait(int seconds) { return {A::ShowWait, seconds, 0}; }
// The stalled stream is to be stopped and the wait begins in the same step, so seconds is already
// the first figure of the countdown.
A StopStream(int seconds) { return {A::StopStream, seconds, 0}; }
const A kConnect{A::Connect, 0, 0};

// The user's Play, its worker running a while, then the stream playing at 1 s.
std::vector<Step> Playing() {
    // The phase stays Connecting for as long as the worker runs; the stream counts as playing once
    // Playing is observed with no worker. The back-off timelines measure how long it played from
    // this 1000 ms.
    return {Play(0), See(100, State::Stopped, Phase::Connecting, {}, true),
            See(1000, State::Playing, Phase::Playing)};
}

// Appends b without shifting its times: every ms counts from the start of the whole timeline, so
// steps added to Playing() must lie after 1000. The left side is taken by value and serves as the
// result.
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Timeline {
    // Begins the failure message, so it should state the rule that was broken.
    const char* name;
    std::vector<Step> steps;
};

const char* PhaseName(Phase phase) {
    switch (phase) {
        case Phase::Stopped:
            return "Stopped";
        case Phase::Connecting:
            return "Connecting";
        case Phase::Playing:
            return "Playing";
        case Phase::Waiting:
            return "Waiting";
    }
    // Reached only if the value matches no enumerator. The switch has no default, so a compiler
    // that warns about unhandled enumerators can point out a phase added later.
    return "?";
}

}  // namespace

class ReconnectPolicyTest : public QObject {
    Q_OBJECT

private slots:
    // Attempts count from 0. Past the end of the table the delay stays at 30 s however large the
    // count grows, and a negative count is treated as the first attempt.
    void schedule() {
        const int expected[] = {1, 2, 4, 8, 15, 30, 30, 30};
        for (int attempt = 0; attempt < 8; ++attempt)
            QCOMPARE(ReconnectDelay(attempt).count(), expected[attempt]);
        QCOMPARE(ReconnectDelay(1000000).count(), 30);
        QCOMPARE(ReconnectDelay(-1).count(), 1);
    }

    void waitLabel_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("8 s") << 8 << QStringLiteral(u"Brak sygnału – ponowna próba za 8 s");
        QTest::newRow("30 s") << 30 << QStringLiteral(u"Brak sygnału – ponowna próba za 30 s");
        QTest::newRow("never below 1")
            << 0 << QStringLiteral(u"Brak sygnału – ponowna próba za 1 s");
    }
    void waitLabel() {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        QCOMPARE(WaitingText(seconds), text);
    }

    // The remaining time is rounded up to whole seconds and held at 1 or more: 7001 ms and 7999 ms
    // both give 8, while a time that is due or past gives 1. The label therefore never counts down
    // to zero.
    void secondsLeft_data() {
        QTest::addColumn<int>("ms");
        QTest::addColumn<int>("seconds");
        QTest::newRow("whole") << 8000 << 8;
        QTest::newRow("rounded up") << 7001 << 8;
        QTest::newRow("just under") << 7999 << 8;
        QTest::newRow("last fraction") << 1 << 1;
        QTest::newRow("due") << 0 << 1;
        QTest::newRow("past") << -500 << 1;
    }
    void secondsLeft() {
        QFETCH(int, ms);
        QFETCH(int, seconds);
        // An arbitrary fixed instant will do, since only the difference between the two times
        // matters; the real clock is never read.
        const ReconnectClock::time_point now{};
        QCOMPARE(SecondsLeft(now, now + std::chrono::milliseconds(ms)), seconds);
    }

    void timelines() {
        // An observation during a wait gives ShowWait only when the whole second changes. With the
        // attempt due at 9500, 6500 leaves 3000 ms and shows 3 after 4; with one due at 61000,
        // 60500 leaves 500 ms, still shown as 1, so no action. The limits are hit exactly: a stall
        // seen at 16000 is given up at 26000, not at 25999, and playing from 6000 to 36000 is just
        // the 30 s that reset the back-off, while 4000 to 9000 is too short and the next wait is 2
        // s.
        const std::vector<Timeline> timelines = {
            {"the user's failed Play is not retried",
             {Play(0), See(100, State::Stopped, Phase::Connecting, {}, true),
              See(900, State::Stopped, Phase::Stopped),
              See(60000, State::Stopped, Phase::Stopped)}},
            {"the old stream stalled while the worker runs is not taken for the new one",
             {Play(0), See(100, State::Stalled, Phase::Connecting, {}, true),
              See(200, State::Stopped, Phase::Connecting, {}, true),
              See(20000, State::Playing, Phase::Playing)}},
            {"ended after playing: waits 1 s, counting down, then connects",
             Playing() + std::vector<Step>{See(60000, State::Stopped, Phase::Waiting, Wait(1)),
                                           See(60500, State::Stopped, Phase::Waiting),
                                           See(61000, State::Stopped, Phase::Waiting, kConnect),
                                           Started(61000),
                                           See(61100, State::Stopped, Phase::Connecting, {}, true),
                                           See(63000, State::Playing, Phase::Playing)}},
            {"failed attempts back off 1, 2, 4, 8, 15, 30, 30 s and show no error",
             Playing() +
                 std::vector<Step>{
                     See(2000, State::Stopped, Phase::Waiting, Wait(1)),
                     See(3000, State::Stopped, Phase::Waiting, kConnect), Started(3000),
                     See(3500, State::Stopped, Phase::Waiting,
                         Wait(2)),  // worker ended, nothing plays
                     See(5500, State::Stopped, Phase::Waiting, kConnect), NotStarted(5500, 4),
                     See(6500, State::Stopped, Phase::Waiting, Wait(3)),
                     See(9500, State::Stopped, Phase::Waiting, kConnect), NotStarted(9500, 8),
                     See(17500, State::Stopped, Phase::Waiting, kConnect), NotStarted(17500, 15),
                     See(32500, State::Stopped, Phase::Waiting, kConnect), NotStarted(32500, 30),
                     See(62500, State::Stopped, Phase::Waiting, kConnect), NotStarted(62500, 30)}},
            {"a stall shorter than 10 s is waited out",
             Playing() +
                 std::vector<Step>{See(5000, State::Stalled, Phase::Playing),
                                   See(14999, State::Stalled, Phase::Playing),
                                   See(15000, State::Playing, Phase::Playing),
                                   See(16000, State::Stalled, Phase::Playing),
                                   See(25999, State::Stalled, Phase::Playing),
                                   See(26000, State::Stalled, Phase::Waiting, StopStream(1)),
                                   See(26100, State::Stopped, Phase::Waiting)}},
            {"a stall whose buffer grows is a slow link, not a lost stream: 10 s from its "
             "last growth",
             Playing() +
                 std::vector<Step>{See(5000, State::Stalled, Phase::Playing), Grew(9000),
                                   See(14000, State::Stalled, Phase::Playing), Grew(18000),
                                   See(27999, State::Stalled, Phase::Playing),
                                   See(28000, State::Stalled, Phase::Waiting, StopStream(1))}},
            {"no sound server for good: the engine's error, no retry",
             Playing() + std::vector<Step>{See(40000, State::Stopped, Phase::Stopped,
                                               {A::showEngineError, 0, 3}, false, 3),
                                           See(80000, State::Stopped, Phase::Stopped)}},
            {"the network back during a wait connects at once",
             Playing() + std::vector<Step>{See(2000, State::Stopped, Phase::Waiting, Wait(1)),
                                           See(3000, State::Stopped, Phase::Waiting, kConnect),
                                           NotStarted(3000, 2), Net(3100, false, Phase::Waiting),
                                           Net(3200, true, Phase::Waiting, kConnect), Started(3200),
                                           Net(3300, true, Phase::Connecting)}},
            {"Stop during a wait ends it for good",
             Playing() + std::vector<Step>{See(2000, State::Stopped, Phase::Waiting, Wait(1)),
                                           Stop(2500), See(3000, State::Stopped, Phase::Stopped),
                                           Net(3100, true, Phase::Stopped),
                                           See(90000, State::Stopped, Phase::Stopped)}},
            {"Stop during an attempt ends it for good",
             Playing() + std::vector<Step>{See(2000, State::Stopped, Phase::Waiting, Wait(1)),
                                           See(3000, State::Stopped, Phase::Waiting, kConnect),
                                           Started(3000), Stop(3100),
                                           See(3200, State::Stopped, Phase::Stopped),
                                           See(90000, State::Stopped, Phase::Stopped)}},
            {"Play during a wait is the user's: its failure is not retried",
             Playing() + std::vector<Step>{See(2000, State::Stopped, Phase::Waiting, Wait(1)),
                                           Play(2500),
                                           See(2600, State::Stopped, Phase::Connecting, {}, true),
                                           See(2700, State::Stopped, Phase::Stopped),
                                           See(9000, State::Stopped, Phase::Stopped)}},
            {"a reconnected stream lost soon goes on backing off",
             Playing() + std::vector<Step>{See(2000, State::Stopped, Phase::Waiting, Wait(1)),
                                           See(3000, State::Stopped, Phase::Waiting, kConnect),
                                           Started(3000), See(4000, State::Playing, Phase::Playing),
                                           See(9000, State::Stopped, Phase::Waiting, Wait(2)),
                                           See(11000, State::Stopped, Phase::Waiting, kConnect),
                                           Started(11000),
                                           See(12000, State::Playing, Phase::Playing),
                                           See(15000, State::Stopped, Phase::Waiting, Wait(4))}},
            {"a stream that played 30 s starts the back-off afresh",
             Playing() + std::vector<Step>{See(2000, State::Stopped, Phase::Waiting, Wait(1)),
                                           See(3000, State::Stopped, Phase::Waiting, kConnect),
                                           NotStarted(3000, 2),
                                           See(5000, State::Stopped, Phase::Waiting, kConnect),
                                           Started(5000), See(6000, State::Playing, Phase::Playing),
                                           See(36000, State::Stopped, Phase::Waiting, Wait(1))}},
        };
        for (const Timeline& timeline : timelines) {
            // A new policy for each timeline, so no back-off count, wait or stall carries over
            // from the one before.
            ReconnectPolicy policy;
            // Time is simulated: steps move now forward by hand, so timelines of a minute and more
            // run without waiting.
            const ReconnectClock::time_point start{};
            for (size_t i = 0; i < timeline.steps.size(); ++i) {
                const Step& step = timeline.steps[i];
                const auto now = start + std::chrono::milliseconds(step.ms);
                // Declared inside the loop, so that an action from an earlier step cannot pass for
                // the result of this one.
                A got;
                switch (step.event) {
                    case Step::Play:
                        policy.userPlay(now);
                        break;
                    case Step::Stop:
                        policy.userStop();
                        break;
                    case Step::Started:
                        policy.attemptStarted(now);
                        break;
                    case Step::NotStarted:
                        got = policy.attemptNotStarted(now);
                        break;
                    case Step::Observe:
                        got = policy.observe(now, step.state, step.code, step.worker);
                        break;
                    case Step::Net:
                        got = policy.connectivity(now, step.worker);
                        break;
                    case Step::Grew:
                        // Restarts the 10 s allowed for a stall: growth at 18000 moves the limit
                        // to 28000, although the stall began at 5000.
                        policy.stallProgress(now);
                        break;
                }
                // Built after the event has been handled, so it shows the phase the policy has
                // reached. The action reads kind/seconds/code, the kind as its number in the enum.
                const QByteArray where =
                    QByteArray(timeline.name) + ", step " + QByteArray::number(qulonglong(i)) +
                    " at " + QByteArray::number(step.ms) + " ms: action " +
                    QByteArray::number(got.kind) + "/" + QByteArray::number(got.seconds) + "/" +
                    QByteArray::number(got.code) + ", phase " + PhaseName(policy.phase());
                // A failed check returns from the whole test function, so the timelines after the
                // first failing one are not run.
                QVERIFY2(got == step.expect, where.constData());
                QVERIFY2(policy.phase() == step.phase, where.constData());
            }
        }
    }

    // attemptRunning() separates the policy's own attempts from the user's Play: it is false
    // during the user's connecting, after a loss and during the wait, and true only from
    // attemptStarted() until the Stop here.
    void onlyAnAttemptHidesItsError() {
        ReconnectPolicy policy;
        const ReconnectClock::time_point t{};
        policy.userPlay(t);
        QVERIFY(!policy.attemptRunning());
        // The stream has to be seen playing first. A Stopped straight after userPlay() would count
        // as the user's own failed Play, and no retry would follow.
        policy.observe(t + 1s, State::Playing, 0, false);
        policy.observe(t + 2s, State::Stopped, 5, false);
        QVERIFY(!policy.attemptRunning());
        // The loss at 2 s set a wait of 1 s, so the attempt is due at exactly 3 s. Connect is only
        // a request: the phase remains Waiting until the caller reports back with attemptStarted()
        // or attemptNotStarted().
        QCOMPARE(policy.observe(t + 3s, State::Stopped, 5, false).kind, A::Connect);
        policy.attemptStarted(t + 3s);
        QVERIFY(policy.attemptRunning());
        policy.userStop();
        QVERIFY(!policy.attemptRunning());
    }
};

// The policy and its label text need no window, so a core application without a display is enough.
QTEST_GUILESS_MAIN(ReconnectPolicyTest)
#include "test_reconnect_policy.moc"
