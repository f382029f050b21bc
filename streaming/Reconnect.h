#pragma once

#include <QString>
#include <chrono>
#include <cstdint>

#include "binding/Engine.h"

// Reconnecting by itself after a stream that played ends or stalls without a
// Stop. Plain decisions, fed with the time and what the window observed; the
// window carries them out through its normal connection path.
namespace zorvi::streaming {

using ReconnectClock = std::chrono::steady_clock;

// The wait before reconnect attempt `attempt` (0 for the first after a
// loss): 1, 2, 4, 8, 15 s, then 30 s for every later one.
std::chrono::seconds ReconnectDelay(int attempt);

// The name label while waiting, with the whole seconds left (at least 1).
QString WaitingText(int secondsLeft);

// Seconds left before `deadline`, rounded up, at least 1.
int SecondsLeft(ReconnectClock::time_point now, ReconnectClock::time_point deadline);

// A stream that stays stalled this long without its buffer growing counts as lost.
inline constexpr std::chrono::seconds kStallLimit{10};
// A stream that played this long resets the back-off to its first step.
inline constexpr std::chrono::seconds kSettledAfter{30};

// What the player is doing, as the desktop (tray, media keys) may show it.
enum class PlaybackPhase : std::uint8_t {
    Stopped,     // nothing plays and nothing will start by itself
    Connecting,  // a connection worker runs
    Playing,     // the stream plays (or catches up after a short stall)
    Waiting,     // the stream was lost; a reconnect attempt is due
};

// What the window is to do after an event.
struct ReconnectAction {
    enum Kind : std::uint8_t {
        None,
        Connect,          // start a worker now, through the normal path
        StopStream,       // stop the stalled stream, then show the wait
        ShowWait,         // name label WaitingText(seconds), title emptied
        showEngineError,  // the engine's error `code`, as the window shows them
    };
    Kind kind = None;
    int seconds = 0;  // ShowWait, StopStream: seconds left
    int code = 0;     // showEngineError

    bool operator==(const ReconnectAction&) const = default;
};

class ReconnectPolicy {
public:
    using time_point = ReconnectClock::time_point;

    PlaybackPhase phase() const { return phase_; }
    // True while the running worker is a reconnect attempt, whose failure
    // shows no box.
    bool attemptRunning() const { return phase_ == PlaybackPhase::Connecting && automatic_; }
    // The attempt that comes next (0-based), for the tests.
    int attempt() const { return attempt_; }

    // The user's Play started a worker.
    void userPlay(time_point now);
    // The user pressed Stop (or the window goes): nothing starts by itself.
    void userStop();
    // A reconnect attempt the window was asked for could not start (no
    // network, a worker still running): the next step is waited for.
    ReconnectAction attemptNotStarted(time_point now);
    // The window started the worker of a reconnect attempt.
    void attemptStarted(time_point now);
    // What the window saw on a tick: the channel state, the engine's error
    // code from that same call when it said Stopped, and whether a worker runs.
    ReconnectAction observe(time_point now, engine::Activity state, int errorCode,
                            bool workerRunning);
    // The network came (connected) or went.
    ReconnectAction connectivity(time_point now, bool connected);
    // The stalled stream's buffer grew: a slow link is catching up, not a lost stream, so the
    // stall limit counts from now.
    void stallProgress(time_point now) {
        if (stalled_) progressAt_ = now;
    }

private:
    ReconnectAction wait(time_point now);

    PlaybackPhase phase_ = PlaybackPhase::Stopped;
    bool automatic_ = false;    // the running worker is a reconnect attempt
    bool reconnected_ = false;  // the stream playing came from one
    int attempt_ = 0;
    time_point playingSince_{};
    time_point stalledSince_{};
    time_point progressAt_{};  // the stall began, or its buffer last grew
    bool stalled_ = false;
    time_point deadline_{};
    int shownSeconds_ = 0;
};

}  // namespace zorvi::streaming
