#include "OutputSink.h"

#include <algorithm>

namespace zorvi::audio {

size_t ClockSink::wanted(Clock::time_point now) {
    const uint64_t due =
        std::chrono::duration_cast<std::chrono::microseconds>(now - start_).count() * rate_ /
        1000000;
    size_t wanted = due > frames_ ? static_cast<size_t>(due - frames_) : 0;
    // At 44100 at most 4410 frames are asked for at once; frames_ still ends up equal to due, so
    // the skipped ones are never made up.
    if (wanted > static_cast<size_t>(rate_) / 10) {
        // Fell behind (a loaded machine): skip ahead instead of rushing.
        frames_ = due - rate_ / 10;
        wanted = static_cast<size_t>(rate_) / 10;
    }
    frames_ += wanted;
    return wanted;
}

void DeviceSink::begin(uint64_t written) {
    if (begun_) return;
    // The clock may have run on while the device took the stream.
    base_ = written;
    begun_ = true;
}

void DeviceSink::setVolume(float volume, bool force) {
    if (!force && volume == sentVolume_) return;
    sentVolume_ = volume;
    sendVolume(volume);
}

OutputSink::Heard DeviceSink::heard(uint64_t written) {
    const auto now = played();
    if (!now) return {std::min(written, base_), false, Clock::now()};
    return {std::min(written, base_ + now->frames), now->moving, now->at};
}

}  // namespace zorvi::audio
