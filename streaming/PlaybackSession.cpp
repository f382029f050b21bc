#include "streaming/PlaybackSession.h"

#include <cstdio>

#include "binding/Engine.h"
#include "platform/Connectivity.h"
#include "streaming/BufferProgress.h"
#include "streaming/Levels.h"
#include "streaming/StationProfile.h"
#include "streaming/StatusLabels.h"

namespace zorvi::streaming {

PlaybackSession::PlaybackSession(QObject* parent)
    : QObject(parent),
      link_(std::make_shared<WorkerLink>(this,
                                         [this](const StreamStatus& status) { onReport(status); })),
      connectivity_(new platform::ConnectivityMonitor(this)) {
    connect(connectivity_, &platform::ConnectivityMonitor::connectedChanged, this,
            [this](bool connected) { carryOut(policy_.connectivity(now(), connected)); });
}

PlaybackSession::~PlaybackSession() {
    StopConnecting(*link_);
    link_->close();
}

bool PlaybackSession::playing() const {
    return engine::ActivityOf(stream()) == engine::Activity::Playing;
}

void PlaybackSession::publish() {
    if (policy_.phase() == told_) return;
    told_ = policy_.phase();
    emit phaseChanged(told_);
}

bool PlaybackSession::stationReachable() const { return connectivity_->reachable(station::Host()); }

void PlaybackSession::setStreamId(int streamId) {
    if (streamId == streamId_) return;
    streamId_ = streamId;
    emit streamIdChanged(streamId_);
}

// The reports, in the order the worker sends them; the worker waits meanwhile.
void PlaybackSession::onReport(const StreamStatus& status) {
    emit reportArrived();
    // The network is asked about every report: the station may be gone from it.
    if (!stationReachable()) return;
    // A reconnect attempt that fails waits for the next one, without a box.
    if (status.kind == StreamStatus::Kind::Error && policy_.attemptRunning()) return;
    emit statusChanged(status);
    using Kind = StreamStatus::Kind;
    if (status.kind == Kind::Connecting || status.kind == Kind::Buffering ||
        status.kind == Kind::StationName)
        nameReport_ = status;
    if (status.kind == StreamStatus::Kind::Error)
        emit errorRaised(*ErrorChange(status.number).errorBox);
}

bool PlaybackSession::startWorker() {
    engine::SetProxy(nullptr);
    if (!StartConnectWorker(link_, station::PlayUrl(streamId_).toStdU16String())) return false;
    emit workerStarted();
    return true;
}

bool PlaybackSession::play() {
    if (!startWorker()) return false;
    policy_.userPlay(now());
    publish();
    return true;
}

void PlaybackSession::stop() {
    StopConnecting(*link_);
    policy_.userStop();
    publish();
    engine::Stop(stream());
}

void PlaybackSession::setVolume(int position) {
    const int before = volume_.position();
    volume_.setPosition(position);
    applyVolume();
    if (volume_.position() != before) emit volumeChanged(volume_.position());
}

void PlaybackSession::mute() {
    volume_.mute();
    applyVolume();
    emit mutedChanged(true);
}

void PlaybackSession::unmute() {
    volume_.unmute();
    // Heard once the stream plays; a stream started from now on starts with it.
    link_->volume.store(volume_.engineVolume());
    emit mutedChanged(false);
}

void PlaybackSession::applyVolume() {
    link_->volume.store(volume_.engineVolume());
    engine::SetVolume(stream(), volume_.engineVolume());
}

bool PlaybackSession::tick() {
    // The worker is read before the channel: it clears its token only after it has started the
    // channel, so a worker ending in between is not taken for a stream that stopped.
    const bool connecting = workerRunning();
    const engine::Activity active = engine::ActivityOf(stream());
    // Read at once: the call that found the stream stopped tells why.
    const int code = active == engine::Activity::Stopped ? engine::LastError() : 0;
    LevelPair levels;
    if (active == engine::Activity::Playing) levels = SplitLevels(engine::LevelWord(stream()));
    emit levelsChanged(levels.left, levels.right);
    showStall(active, connecting);
    const bool attempt = policy_.attemptRunning();
    const int attempts = policy_.attempt() + 1;
    carryOut(policy_.observe(now(), active, code, connecting));
    // The player's own part of a recovery, in one line beside the engine's.
    if (attempt && policy_.phase() == PlaybackPhase::Playing)
        std::fprintf(stderr, "radiozorvi: the stream plays again, reconnect attempt %d\n",
                     attempts);
    return !connecting && active == engine::Activity::Stopped && levels.left == 0 &&
           levels.right == 0 && policy_.phase() == PlaybackPhase::Stopped;
}

void PlaybackSession::showStall(engine::Activity active, bool connecting) {
    const bool stalled = !connecting && active == engine::Activity::Stalled &&
                         policy_.phase() == PlaybackPhase::Playing;
    if (stalled) {
        const std::uint64_t buffered = engine::FilePosition(stream(), engine::Download::Buffered);
        const std::optional<std::uint32_t> progress =
            BufferProgress(engine::FilePosition(stream(), engine::Download::Size), buffered);
        if (!stallShown_) stallBuffered_ = buffered;
        if (progress && buffered > stallBuffered_) {
            stallBuffered_ = buffered;
            policy_.stallProgress(now());
        }
        const int percent = progress ? static_cast<int>(*progress) : 0;
        if (!stallShown_ || percent != stallPercent_)
            emit statusChanged({StreamStatus::Kind::Buffering, QString(), percent});
        stallShown_ = true;
        stallPercent_ = percent;
        return;
    }
    if (!stallShown_) return;
    stallShown_ = false;
    if (active == engine::Activity::Playing && nameReport_) emit statusChanged(*nameReport_);
}

// A reconnect attempt through the path of Play, with its reports.
void PlaybackSession::reconnectNow() {
    const auto time = now();
    if (!stationReachable() || workerRunning() || !startWorker()) {
        carryOut(policy_.attemptNotStarted(time));
        return;
    }
    policy_.attemptStarted(time);
    publish();
    emit reconnectStarted();
}

void PlaybackSession::carryOut(const ReconnectAction& action) {
    switch (action.kind) {
        case ReconnectAction::None:
            break;
        case ReconnectAction::Connect:
            reconnectNow();
            return;
        case ReconnectAction::StopStream:
            engine::Stop(stream());
            [[fallthrough]];
        case ReconnectAction::ShowWait:
            emit waitingToReconnect(action.seconds);
            break;
        case ReconnectAction::showEngineError:
            emit streamFailed(action.code);
            break;
    }
    publish();
}

}  // namespace zorvi::streaming
