// How often the level displays follow the stream.
#pragma once

namespace zorvi::ui {

// Never faster than this, whatever the screen.
inline constexpr int kFastestMeterIntervalMs = 10;
// A hidden window draws nothing, so its meter timer only has to notice a stream's end and count
// down a reconnect wait: a hundred wake-ups a second were most of what it cost in the tray.
inline constexpr int kHiddenMeterIntervalMs = 250;

// A screen shows at most `refreshRate` frames a second, and a tick between two of them draws
// nothing anyone sees: the shown displays tick once a frame (60 Hz where the rate is unknown).
int MeterIntervalMs(bool seen, double refreshRate);

}  // namespace zorvi::ui
