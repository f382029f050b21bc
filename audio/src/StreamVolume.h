// A stream's volume as the program set it; the output hands it to the sound server.
#pragma once

#include <atomic>

namespace zorvi::audio {

class StreamVolume {
public:
    void set(float volume);  // any thread; clamped to 0..1, NaN is silence
    float get() const { return volume_.load(std::memory_order_relaxed); }

private:
    std::atomic<float> volume_{1.0f};
};

}  // namespace zorvi::audio
