/*
 * Holds the slider position within 0 to 100 on each write, which the steps and the engine's
 * fraction rely on.
 */
#include "streaming/VolumeState.h"

#include <algorithm>

namespace zorvi::streaming {

void VolumeState::setPosition(int position) {
    position_ = std::clamp(position, kMinPosition, kMaxPosition);
}

// From 98 this gives 100, not 103; position_ itself stays unchanged.
int VolumeState::stepUp() const { return std::min(position_ + kStep, kMaxPosition); }

int VolumeState::stepDown() const { return std::max(position_ - kStep, kMinPosition); }

float VolumeState::engineVolume() const {
    // Without the cast, 50 / 100 would be integer division and give 0.
    return muted_ ? 0.0f : static_cast<float>(position_) / kMaxPosition;
}

}  // namespace zorvi::streaming
