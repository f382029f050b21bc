// The last bytes written, up to a fixed capacity: what a splice matches a new connection
// against. Not thread safe: the network thread owns it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorvi::audio {

class TailKeeper {
public:
    explicit TailKeeper(size_t capacity) : capacity_(capacity) {}

    void append(const uint8_t* data, size_t size) {
        if (size >= capacity_) {
            bytes_.assign(data + size - capacity_, data + size);
            head_ = 0;
            return;
        }
        if (bytes_.size() < capacity_) {
            const size_t room = std::min(size, capacity_ - bytes_.size());
            bytes_.insert(bytes_.end(), data, data + room);
            data += room;
            size -= room;
        }
        // Full: overwrite the oldest, which head_ points at.
        while (size > 0) {
            const size_t n = std::min(size, capacity_ - head_);
            std::copy(data, data + n, bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = (head_ + n) % capacity_;
            data += n;
            size -= n;
        }
    }
    // Oldest first.
    std::vector<uint8_t> contents() const {
        std::vector<uint8_t> out(bytes_.begin() + static_cast<std::ptrdiff_t>(head_), bytes_.end());
        out.insert(out.end(), bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
        return out;
    }

private:
    size_t capacity_;
    std::vector<uint8_t> bytes_;
    size_t head_ = 0;  // the oldest byte once full
};

}  // namespace zorvi::audio
