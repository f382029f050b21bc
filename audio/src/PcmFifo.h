// Decoded stereo float frames between the decoder (single producer) and the output (single
// consumer). The consumer locks only to wake a producer waiting for room, once per refill.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace zorvi::audio {

class PcmFifo {
public:
    explicit PcmFifo(size_t frames);

    // Producer: stores up to count frames, returns how many fit.
    size_t push(const float* frames, size_t count);
    // Producer: waits for half the FIFO to be free, for interrupt(), or at most `bound` (then
    // any room may be there). The stream's decoder waits unbounded: the output's pops wake it.
    void waitForRoom(std::optional<std::chrono::milliseconds> bound = std::nullopt);
    // Consumer: takes up to count frames, returns how many it got.
    size_t pop(float* out, size_t count);
    // The same, as the 16-bit samples they are kept in.
    size_t pop(int16_t* out, size_t count);
    // Consumer: waits until `frames` are available, the deadline passes or interrupt() is called.
    // True when the frames are there.
    bool waitForData(size_t frames, std::chrono::steady_clock::time_point deadline);
    // Ends every wait for good, now and later (the stream is stopping).
    void interrupt();

    size_t available() const;
    size_t capacity() const { return capacity_; }

private:
    template <typename Copy>
    size_t take(size_t count, Copy copy);

    size_t capacity_;
    // Interleaved stereo in 16 bits, as the sound server is handed it: half the memory of
    // float, and nothing a listener or the meters could tell.
    std::vector<int16_t> data_;
    std::atomic<size_t> readPos_{0}, writePos_{0};  // frame counters, never wrap in practice
    std::mutex mutex_;
    std::condition_variable room_;
    std::condition_variable dataReady_;
    std::atomic<size_t> wantedFrames_{0};  // a consumer waits for this many; 0: none waits
    std::atomic<bool> roomWanted_{false};  // the producer waits for room
    std::atomic<bool> interrupted_{false};
};

}  // namespace zorvi::audio
