/*
 * Estimates the frames heard by moving each kept report on to the asked time at the nominal rate
 * and taking the furthest. add() starts, extends and prunes the run. While the run is empty, the
 * position stands at the last report's frames.
 */
#include "ServerClock.h"

#include <algorithm>

namespace zorvi::audio {

double ServerClock::predicted(const Report& report, int64_t nowUsec) const {
    return report.playedFrames +
           double(std::max<int64_t>(nowUsec - report.stampUsec, 0)) * perUsec_;
}

void ServerClock::add(const Report& report) {
    const bool newRun =
        !report.playing || !last_ || !last_->playing || report.sinceUnderrun < last_->sinceUnderrun;
    last_ = report;
    if (newRun) run_.clear();
    if (!report.playing) return;
    if (!run_.empty()) {
        double ahead = predicted(run_.front(), report.stampUsec);
        for (const Report& r : run_) ahead = std::max(ahead, predicted(r, report.stampUsec));
        // At 48000 Hz the limit is 250000 * 0.048 = 12000 frames; beyond it, this report starts a
        // run alone.
        if (ahead - report.playedFrames > kDiscontinuityUsec * perUsec_) run_.clear();
    }
    run_.push_back(report);
    while (run_.front().stampUsec < report.stampUsec - kMemoryUsec) run_.pop_front();
}

void ServerClock::ranDry(double writtenFrames) {
    run_.clear();
    // Marked as not playing, so the next playing report begins a new run.
    last_ = Report{last_ ? last_->stampUsec : 0, writtenFrames, false, 0};
}

std::optional<ServerClock::Heard> ServerClock::heardAt(int64_t nowUsec) const {
    if (!last_) return std::nullopt;
    if (run_.empty()) return Heard{last_->playedFrames, false};
    double frames = predicted(run_.front(), nowUsec);
    for (const Report& r : run_) frames = std::max(frames, predicted(r, nowUsec));
    return Heard{frames, true};
}

}  // namespace zorvi::audio
