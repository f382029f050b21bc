#pragma once

#include <QObject>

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
    zorvi::platform::ConnectivityMonitor* connectivity() const { return connectivity_; }

    zorvi::streaming::ReconnectPolicy policy;

    // Emits phaseChanged when the policy's phase differs from the last one told.
    void publish();

signals:
    void phaseChanged(zorvi::streaming::PlaybackPhase phase);

private:
    zorvi::platform::ConnectivityMonitor* connectivity_ = nullptr;
    zorvi::streaming::PlaybackPhase told_ = zorvi::streaming::PlaybackPhase::Stopped;
};
