/*
 * Decides when a lost stream is connected again, as a state machine that neither calls the engine
 * nor reads a clock. The session passes in the user's commands, its ticks through observe() and
 * network changes, then carries out the action it gets back. A Connect action leaves the phase at
 * Waiting until the session answers with attemptStarted() or attemptNotStarted(). Both retry paths
 * end in wait(), which takes its delay from attempt_, so the count must be settled before that
 * call.
 */
#include "streaming/Reconnect.h"

#include <algorithm>
#include <array>

namespace zorvi::streaming {

std::chrono::seconds ReconnectDelay(int attempt) {
    // Attempt 0 waits 1 s, attempt 4 waits 15 s, and from attempt 5 on it stays at 30 s.
    static constexpr std::array<int, 5> kSteps = {1, 2, 4, 8, 15};
    if (attempt < 0) attempt = 0;
    return std::chrono::seconds(attempt < int(kSteps.size()) ? kSteps[size_t(attempt)] : 30);
}

QString WaitingText(int secondsLeft) {
    return QStringLiteral(u"Brak sygnału – ponowna próba za %1 s").arg(std::max(1, secondsLeft));
}

int SecondsLeft(ReconnectClock::time_point now, ReconnectClock::time_point deadline) {
    // Rounds up, so 1001 ms shows 2 and 1000 ms shows 1; a deadline already past still gives 1.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    return std::max<long long>(1, (ms + 999) / 1000);
}

void ReconnectPolicy::userPlay(time_point) {
    phase_ = PlaybackPhase::Connecting;
    automatic_ = false;
    reconnected_ = false;
    attempt_ = 0;
}

void ReconnectPolicy::userStop() {
    phase_ = PlaybackPhase::Stopped;
    automatic_ = false;
    reconnected_ = false;
    attempt_ = 0;
}

// Leaves attempt_ alone; observe() counts the attempt once it has failed.
void ReconnectPolicy::attemptStarted(time_point) {
    phase_ = PlaybackPhase::Connecting;
    automatic_ = true;
}

// Counts as a failed attempt, so the next delay grows; outside Waiting it changes nothing.
ReconnectAction ReconnectPolicy::attemptNotStarted(time_point now) {
    if (phase_ != PlaybackPhase::Waiting) return {};
    ++attempt_;
    return wait(now);
}

ReconnectAction ReconnectPolicy::wait(time_point now) {
    phase_ = PlaybackPhase::Waiting;
    automatic_ = false;
    deadline_ = now + ReconnectDelay(attempt_);
    shownSeconds_ = SecondsLeft(now, deadline_);
    return {ReconnectAction::ShowWait, shownSeconds_, 0};
}

ReconnectAction ReconnectPolicy::observe(time_point now, engine::Activity state, int errorCode,
                                         bool workerRunning) {
    const bool sounding = state == engine::Activity::Playing || state == engine::Activity::Stalled;
    switch (phase_) {
        case PlaybackPhase::Stopped:
            return {};
        case PlaybackPhase::Connecting:
            // Until the worker has ended, the handle may still be the old stream's.
            if (workerRunning) return {};
            if (sounding) {
                phase_ = PlaybackPhase::Playing;
                // Must be read before automatic_ is cleared on the next line.
                reconnected_ = automatic_;
                automatic_ = false;
                playingSince_ = now;
                stalled_ = false;
                return {};
            }
            if (!automatic_) {
                // The user's own Play failed (its box was shown) or was stopped.
                phase_ = PlaybackPhase::Stopped;
                return {};
            }
            ++attempt_;
            return wait(now);
        case PlaybackPhase::Playing: {
            if (state == engine::Activity::Playing) {
                stalled_ = false;
                return {};
            }
            if (state == engine::Activity::Stalled) {
                // Only the first stalled tick sets the times, otherwise each tick would push the
                // limit further away.
                if (!stalled_) {
                    stalled_ = true;
                    stalledSince_ = now;
                    progressAt_ = now;
                }
                if (now - progressAt_ < kStallLimit) return {};
            } else if (errorCode == engine::kSoundServerGone) {
                phase_ = PlaybackPhase::Stopped;
                return {ReconnectAction::showEngineError, 0, errorCode};
            }
            // Lost without a Stop. A stream that played for a good while
            // starts the back-off afresh; a reconnected one that soon fails
            // again counts as a failed attempt, so a flapping server is not
            // asked every second.
            if ((stalled_ ? stalledSince_ : now) - playingSince_ >= kSettledAfter)
                attempt_ = 0;
            else if (reconnected_)
                ++attempt_;
            // A reconnected stream lost early at attempt_ 2 arrives here with 3 and waits 8 s.
            ReconnectAction action = wait(now);
            // A stalled channel still exists in the engine, so it is stopped before the wait is
            // shown.
            if (state == engine::Activity::Stalled) action.kind = ReconnectAction::StopStream;
            return action;
        }
        case PlaybackPhase::Waiting: {
            if (workerRunning) return {};
            if (now >= deadline_) return {ReconnectAction::Connect, 0, 0};
            const int left = SecondsLeft(now, deadline_);
            // Several ticks fall within one second; only a changed number is reported.
            if (left == shownSeconds_) return {};
            shownSeconds_ = left;
            return {ReconnectAction::ShowWait, left, 0};
        }
    }
    return {};
}

ReconnectAction ReconnectPolicy::connectivity(time_point, bool connected) {
    // Cuts the wait short but keeps attempt_, so a failure continues the back-off.
    if (phase_ == PlaybackPhase::Waiting && connected) return {ReconnectAction::Connect, 0, 0};
    return {};
}

}  // namespace zorvi::streaming
