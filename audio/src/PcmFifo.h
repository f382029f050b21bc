// Decoded stereo float frames between the decoder (single producer) and the output (single
// consumer). The consumer never locks, so it may run anywhere.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace zorvi::audio {

class PcmFifo {
public:
    explicit PcmFifo(size_t frames);

    // Producer: stores up to count frames, returns how many fit.
    size_t push(const float* frames, size_t count);
    // Producer: waits at most `ms` for half the FIFO to be free (or any room on timeout).
    void waitForRoom(int ms);
    // Consumer: takes up to count frames, returns how many it got.
    size_t pop(float* out, size_t count);

    size_t available() const;
    size_t capacity() const { return capacity_; }

private:
    size_t capacity_;
    std::vector<float> data_;
    std::atomic<size_t> readPos_{0}, writePos_{0};  // frame counters, never wrap in practice
    std::mutex mutex_;
    std::condition_variable room_;
};

}  // namespace zorvi::audio
