/*
 * Passes bytes from a writer to a reader through a circular array: head_ marks the oldest byte,
 * size_ counts those held, and one mutex guards all state. write() waits for room and read() for
 * data, each waking the other. close() lets the held bytes drain, while cancel() fails both sides
 * at once.
 */
#include "ByteRing.h"

#include <algorithm>
#include <cstring>

namespace zorvi::audio {

// At least one byte, since the positions are taken modulo the capacity.
ByteRing::ByteRing(size_t capacity) : data_(std::max<size_t>(capacity, 1)) {}

bool ByteRing::write(const uint8_t* data, size_t size) {
    std::unique_lock lock(mutex_);
    paused_ = false;
    while (size > 0) {
        // Tested again for each piece, so a false return may leave the first part of the data
        // stored.
        if (cancelled_ || closed_) return false;
        size_t room = data_.size() - size_;
        if (room == 0) {
            canWrite_.wait(lock);  // every change that frees room notifies
            continue;
        }
        size_t tail = (head_ + size_) % data_.size();
        // A piece stops at the array's end. With capacity 10, head_ 7 and size_ 2, five bytes go
        // in as one at index 9 and four at index 0.
        size_t n = std::min({size, room, data_.size() - tail});
        std::memcpy(data_.data() + tail, data, n);
        size_ += n;
        total_ += n;
        data += n;
        size -= n;
        canRead_.notify_one();
        grew_.notify_all();
    }
    return true;
}

bool ByteRing::waitForMore(uint64_t seen, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    grew_.wait_until(lock, deadline,
                     [&] { return total_ > seen || closed_ || cancelled_ || paused_; });
    return total_ > seen;
}

void ByteRing::pause() {
    {
        std::lock_guard lock(mutex_);
        paused_ = true;
    }
    grew_.notify_all();
}

long ByteRing::read(uint8_t* out, size_t max) {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Cancelling is tested before the held bytes, closing after them: the first drops them,
        // the second lets them be read.
        if (cancelled_) return -1;
        if (size_ > 0) break;
        if (closed_) return 0;
        canRead_.wait(lock);  // every write, close and cancel notifies
    }
    size_t n = std::min({max, size_, data_.size() - head_});
    std::memcpy(out, data_.data() + head_, n);
    head_ = (head_ + n) % data_.size();
    size_ -= n;
    canWrite_.notify_one();
    return static_cast<long>(n);
}

void ByteRing::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    canRead_.notify_all();
    canWrite_.notify_all();
    grew_.notify_all();
}

void ByteRing::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    canRead_.notify_all();
    canWrite_.notify_all();
    grew_.notify_all();
}

void ByteRing::resize(size_t capacity) {
    std::lock_guard lock(mutex_);
    // Never smaller than what is held, so no byte is lost.
    std::vector<uint8_t> data(std::max({capacity, size_, size_t{1}}), 0);
    // Held bytes may wrap, so they are copied in two pieces and start at index 0 afterwards.
    const size_t first = std::min(size_, data_.size() - head_);
    std::memcpy(data.data(), data_.data() + head_, first);
    std::memcpy(data.data() + first, data_.data(), size_ - first);
    data_ = std::move(data);
    head_ = 0;
    canWrite_.notify_all();
}

size_t ByteRing::size() const {
    std::lock_guard lock(mutex_);
    return size_;
}

size_t ByteRing::capacity() const {
    std::lock_guard lock(mutex_);
    return data_.size();
}

bool ByteRing::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

uint64_t ByteRing::totalWritten() const {
    std::lock_guard lock(mutex_);
    return total_;
}

}  // namespace zorvi::audio
