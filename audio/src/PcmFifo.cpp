#include "PcmFifo.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace zorvi::audio {
namespace {

// As PulseAudio converts between float and 16 bits, so that what a 16-bit sink plays is what
// the server made of our float before.
int16_t ToSample(float v) {
    return static_cast<int16_t>(std::lrintf(std::clamp(v, -1.0f, 1.0f) * 0x7FFF));
}
float FromSample(int16_t v) { return float(v) / float(0x7FFF); }

}  // namespace

PcmFifo::PcmFifo(size_t frames) : capacity_(std::max<size_t>(frames, 1)), data_(capacity_ * 2) {}

size_t PcmFifo::push(const float* frames, size_t count) {
    const size_t write = writePos_.load(std::memory_order_relaxed);
    const size_t read = readPos_.load(std::memory_order_acquire);
    count = std::min(count, capacity_ - (write - read));
    for (size_t done = 0; done < count;) {
        size_t at = (write + done) % capacity_;
        size_t n = std::min(count - done, capacity_ - at);
        std::transform(frames + done * 2, frames + (done + n) * 2, &data_[at * 2], ToSample);
        done += n;
    }
    writePos_.store(write + count, std::memory_order_release);
    const size_t wanted = wantedFrames_.load(std::memory_order_acquire);
    if (wanted > 0 && write + count - readPos_.load(std::memory_order_acquire) >= wanted) {
        { std::lock_guard lock(mutex_); }
        dataReady_.notify_all();
    }
    return count;
}

bool PcmFifo::waitForData(size_t frames, std::chrono::steady_clock::time_point deadline) {
    frames = std::min(frames, capacity_);
    std::unique_lock lock(mutex_);
    wantedFrames_.store(frames, std::memory_order_release);
    const bool got = dataReady_.wait_until(
        lock, deadline, [&] { return interrupted_.load() || available() >= frames; });
    wantedFrames_.store(0, std::memory_order_release);
    return got && available() >= frames;
}

void PcmFifo::interrupt() {
    {
        std::lock_guard lock(mutex_);
        interrupted_ = true;
    }
    dataReady_.notify_all();
    room_.notify_all();
}

void PcmFifo::waitForRoom(std::optional<std::chrono::milliseconds> bound) {
    std::unique_lock lock(mutex_);
    // Announced before the look at the read position, which pop() stores before its look at
    // this mark (both in one total order): either this look sees the room, or pop() sees the
    // mark and notifies under the mutex, which it can only take once this thread waits.
    roomWanted_.store(true, std::memory_order_seq_cst);
    const size_t held =
        writePos_.load(std::memory_order_relaxed) - readPos_.load(std::memory_order_seq_cst);
    auto roomy = [&] { return interrupted_.load() || available() <= capacity_ / 2; };
    if (!interrupted_ && held > capacity_ / 2) {
        if (bound)
            room_.wait_for(lock, *bound, roomy);
        else
            room_.wait(lock, roomy);
    }
    roomWanted_.store(false, std::memory_order_relaxed);
}

size_t PcmFifo::pop(float* out, size_t count) {
    return take(count, [out](size_t done, const int16_t* from, size_t samples) {
        std::transform(from, from + samples, out + done * 2, FromSample);
    });
}

size_t PcmFifo::pop(int16_t* out, size_t count) {
    return take(count, [out](size_t done, const int16_t* from, size_t samples) {
        std::memcpy(out + done * 2, from, samples * sizeof(int16_t));
    });
}

template <typename Copy>
size_t PcmFifo::take(size_t count, Copy copy) {
    const size_t read = readPos_.load(std::memory_order_relaxed);
    const size_t write = writePos_.load(std::memory_order_acquire);
    count = std::min(count, write - read);
    for (size_t done = 0; done < count;) {
        size_t at = (read + done) % capacity_;
        size_t n = std::min(count - done, capacity_ - at);
        copy(done, &data_[at * 2], n * 2);
        done += n;
    }
    readPos_.store(read + count, std::memory_order_seq_cst);
    // The producer refills in large steps: wake it only once half the FIFO is free. The mutex
    // is taken only when it waits, once per refill.
    if (count > 0 && write - (read + count) <= capacity_ / 2) {
        if (roomWanted_.load(std::memory_order_seq_cst)) {
            { std::lock_guard lock(mutex_); }
            room_.notify_one();
        }
    }
    return count;
}

size_t PcmFifo::available() const {
    return writePos_.load(std::memory_order_acquire) - readPos_.load(std::memory_order_acquire);
}

}  // namespace zorvi::audio
