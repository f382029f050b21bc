/*
 * Converts a refresh rate to milliseconds per frame: 60 Hz gives 17, 144 Hz gives 7, raised to 10.
 */
#include "ui/MeterPace.h"

#include <algorithm>
#include <cmath>

namespace zorvi::ui {

int MeterIntervalMs(bool seen, double refreshRate) {
    if (!seen) return kHiddenMeterIntervalMs;
    const double rate = refreshRate >= 1 ? refreshRate : 60;
    return std::max(kFastestMeterIntervalMs, static_cast<int>(std::lround(1000 / rate)));
}

}  // namespace zorvi::ui
