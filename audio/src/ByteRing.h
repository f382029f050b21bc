// The bounded download buffer between the network thread (writer) and the decoder (reader).
// A full buffer makes the writer wait; its size changes only when the stream's rate is learned.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace zorvi::audio {

class ByteRing {
public:
    explicit ByteRing(size_t capacity);

    // Blocks until everything is stored; false once cancelled.
    bool write(const uint8_t* data, size_t size);
    // Blocks until data is there; >0 bytes read, 0 at the end (closed and
    // empty), -1 once cancelled.
    long read(uint8_t* out, size_t max);
    // Waits until more than `seen` bytes have been written in all, the ring is closed, cancelled
    // or paused, or the deadline passes. True when more was written.
    bool waitForMore(uint64_t seen, std::chrono::steady_clock::time_point deadline);
    // The writer stops for a while (its connection dropped and is being made again): waits for
    // more end as at the close until the next write.
    void pause();
    // The writer is done: the reader gets the rest, then the end.
    void close();
    // Wakes and fails both sides for good.
    void cancel();
    // The size follows the stream's bitrate once it is known; never below what is held.
    void resize(size_t capacity);

    size_t size() const;
    size_t capacity() const;
    bool closed() const;
    uint64_t totalWritten() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable canRead_, canWrite_, grew_;
    std::vector<uint8_t> data_;
    size_t head_ = 0, size_ = 0;
    uint64_t total_ = 0;
    bool paused_ = false;
    bool closed_ = false, cancelled_ = false;
};

}  // namespace zorvi::audio
