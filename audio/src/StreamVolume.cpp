/*
 * Limits a volume before storing it; NaN goes first because std::clamp would keep it.
 */
#include "StreamVolume.h"

#include <algorithm>
#include <cmath>

namespace zorvi::audio {

void StreamVolume::set(float volume) {
    if (std::isnan(volume)) volume = 0;
    volume_.store(std::clamp(volume, 0.0f, 1.0f), std::memory_order_relaxed);
}

}  // namespace zorvi::audio
