// The value range shared by the needle meter and the level bar: minimum,
// maximum and position, kept in order, with the arithmetic done in 64 bits so
// that extreme ranges cannot overflow.
#pragma once

#include <algorithm>
#include <cstdint>

class DisplayRange {
public:
    int minValue() const { return min_; }
    int maxValue() const { return max_; }
    int position() const { return position_; }

    // Each returns true when anything changed. A minimum above the maximum
    // raises the maximum, and the other way round; the position follows.
    bool setMinValue(int value) {
        if (value == min_) return false;
        min_ = value;
        max_ = std::max(max_, min_);
        position_ = std::clamp(position_, min_, max_);
        return true;
    }
    bool setMaxValue(int value) {
        if (value == max_) return false;
        max_ = value;
        min_ = std::min(min_, max_);
        position_ = std::clamp(position_, min_, max_);
        return true;
    }
    bool setPosition(int value) {
        const int clamped = clamp(value);
        if (clamped == position_) return false;
        position_ = clamped;
        return true;
    }

    int clamp(int value) const { return std::clamp(value, min_, max_); }
    // Where `value` lies in the range, 0..1; 0 for an empty range.
    double fraction(int value) const {
        const std::int64_t span = span64();
        return span > 0 ? double(std::int64_t(clamp(value)) - min_) / double(span) : 0.0;
    }
    // How many of `steps` equal steps `value` fills, rounded down.
    int stepsFilled(int value, int steps) const {
        const std::int64_t span = span64();
        if (span <= 0) return 0;
        return int((std::int64_t(clamp(value)) - min_) * steps / span);
    }
    // The value at mark `k` of `marks` equal divisions (0 is the minimum).
    int valueAt(int k, int marks) const {
        if (marks <= 0) return min_;
        return int(min_ + span64() * k / marks);
    }

private:
    std::int64_t span64() const { return std::int64_t(max_) - min_; }

    int min_ = 0;
    int max_ = 100;
    int position_ = 0;
};
