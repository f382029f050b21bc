/*
 * Announces a phase change only when publish() is called; told_ is updated before the emit, so a
 * slot calling publish() again does not repeat it.
 */
#include "ui/PlaybackWatch.h"

#include "platform/Connectivity.h"

TPlaybackWatch::TPlaybackWatch(QObject* parent)
    : QObject(parent), connectivity_(new zorvi::platform::ConnectivityMonitor(this)) {}

void TPlaybackWatch::publish() {
    if (policy.phase() == told_) return;
    told_ = policy.phase();
    emit phaseChanged(told_);
}
