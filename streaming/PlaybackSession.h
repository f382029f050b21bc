#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "streaming/ConnectWorker.h"
#include "streaming/Reconnect.h"
#include "streaming/StreamStatus.h"
#include "streaming/VolumeState.h"

namespace zorvi::platform {
class ConnectivityMonitor;
}

namespace zorvi::streaming {

// One listening session, without widgets: the stream and its connection
// worker, the reconnect policy, the volume and mute state, the stream id of
// the next Play and the level readings. The window, the notification-area
// icon and the media-player interface observe its signals and call its slots;
// none of them keeps playback state of its own. Main thread.
class PlaybackSession : public QObject {
    Q_OBJECT

public:
    explicit PlaybackSession(QObject* parent = nullptr);
    // Stops a worker still connecting and releases it if it waits on a report.
    ~PlaybackSession() override;

    // What the session shares with its worker; tests that play a worker's
    // part with the stand-in engine set its stream and token.
    WorkerLink& link() const { return *link_; }
    // The current stream, 0 when none.
    engine::StreamHandle stream() const { return link_->stream.load(); }
    bool workerRunning() const { return link_->workerToken.load() != 0; }
    // The engine reports the current stream playing.
    bool playing() const;

    // Where the session stands, and the decisions that move it.
    PlaybackPhase phase() const { return policy_.phase(); }
    ReconnectPolicy& policy() { return policy_; }
    // Emits phaseChanged when the policy's phase differs from the last one told.
    void publish();

    // The time the reconnect decisions are made at. Tests set a clock of their own, to show
    // what happens past a deadline without waiting for it.
    using Clock = std::function<ReconnectClock::time_point()>;
    ReconnectClock::time_point now() const { return clock_ ? clock_() : ReconnectClock::now(); }
    void setClock(Clock clock) { clock_ = std::move(clock); }

    platform::ConnectivityMonitor* connectivity() const { return connectivity_; }
    // The station's host can be reached (a route out, or the host is this machine).
    bool stationReachable() const;

    // The stream id the next Play uses: 1, 2 or 3.
    int streamId() const { return streamId_; }
    void setStreamId(int streamId);

    int volume() const { return volume_.position(); }
    bool muted() const { return volume_.muted(); }

    // One tick of the level displays: reads the engine, emits levelsChanged,
    // then lets the reconnect policy look at what it saw. True when nothing
    // plays, is on its way or waits to reconnect, and both levels are 0.
    bool tick();

public slots:
    // Starts a worker for the current stream id (the caller has checked that
    // none runs and that the station is reachable). False when none started.
    bool play();
    // Stops connecting and playing; nothing starts by itself afterwards.
    void stop();
    // The slider's position: kept within 0..100 and sent to the stream.
    void setVolume(int position);
    // Silences the stream at once.
    void mute();
    // Lifts the mute; the volume returns when the window next sends it.
    void unmute();

signals:
    void phaseChanged(zorvi::streaming::PlaybackPhase phase);
    // A worker started (a reconnect attempt too).
    void workerStarted();
    // A reconnect attempt's worker started.
    void reconnectStarted();
    // Any report of a worker arrived, before it is looked at.
    void reportArrived();
    // A report to show. The worker waits until every receiver has returned.
    void statusChanged(const zorvi::streaming::StreamStatus& status);
    // After statusChanged of an error the user is to see: the box's text. The worker waits.
    void errorRaised(const QString& text);
    // A lost stream waits `seconds` before the next attempt.
    void waitingToReconnect(int seconds);
    // The stream stopped for good with the engine's error `code` (its sound server gone).
    void streamFailed(int code);
    // The level displays' values, 0..84 each.
    void levelsChanged(unsigned left, unsigned right);
    void volumeChanged(int position);
    void mutedChanged(bool muted);
    void streamIdChanged(int streamId);

private:
    void onReport(const StreamStatus& status);
    // A stream that fell behind mid-play shows its buffer filling in the name label, as a
    // connection does, once for each stall, and the label it had once it plays again.
    void showStall(engine::Activity active, bool connecting);
    bool startWorker();
    void reconnectNow();
    void carryOut(const ReconnectAction& action);
    void applyVolume();

    std::shared_ptr<WorkerLink> link_;
    ReconnectPolicy policy_;
    PlaybackPhase told_ = PlaybackPhase::Stopped;
    Clock clock_;
    platform::ConnectivityMonitor* connectivity_ = nullptr;
    VolumeState volume_;
    int streamId_ = 1;
    std::optional<StreamStatus> nameReport_;  // the worker's last report for the name label
    bool stallShown_ = false;
    int stallPercent_ = -1;
    std::uint64_t stallBuffered_ = 0;  // the most the stall's buffer held so far
};

}  // namespace zorvi::streaming
