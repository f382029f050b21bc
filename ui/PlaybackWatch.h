#pragma once

#include <QObject>
#include <functional>

#include "streaming/Reconnect.h"

namespace zorvi::platform {
class ConnectivityMonitor;
}

// The window's playback bookkeeping: the kept connectivity state and the
// reconnect decisions. Other parts of the desktop (tray, media keys) read
// phase() and follow phaseChanged.
class TPlaybackWatch : public QObject {
    Q_OBJECT

public:
    explicit TPlaybackWatch(QObject* parent = nullptr);

    zorvi::streaming::PlaybackPhase phase() const { return policy.phase(); }

    // The time the reconnect decisions are made at. Tests set a clock of their own, to show
    // what happens past a deadline without waiting for it.
    using Clock = std::function<zorvi::streaming::ReconnectClock::time_point()>;
    zorvi::streaming::ReconnectClock::time_point now() const {
        return clock_ ? clock_() : zorvi::streaming::ReconnectClock::now();
    }
    void setClock(Clock clock) { clock_ = std::move(clock); }
    zorvi::platform::ConnectivityMonitor* connectivity() const { return connectivity_; }

    zorvi::streaming::ReconnectPolicy policy;

    // Emits phaseChanged when the policy's phase differs from the last one told.
    void publish();

signals:
    void phaseChanged(zorvi::streaming::PlaybackPhase phase);

private:
    zorvi::platform::ConnectivityMonitor* connectivity_ = nullptr;
    Clock clock_;
    zorvi::streaming::PlaybackPhase told_ = zorvi::streaming::PlaybackPhase::Stopped;
};
