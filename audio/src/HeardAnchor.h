// Where the listener was at one moment, by the sound server's clock: the output thread sets it
// on each of its turns; any thread asks where the listener is now.
//
// Frames, moment and motion are read as one. Read as separate values, a reader between two
// stores paired a new position with an old moment and put it ahead by a whole output turn. No
// lock either: a writer that loses its turn while holding one would stall the window's meters.
// The writer fills the slot readers are not told of, then publishes it; a reader that finds a
// write into the slot it read begun meanwhile (two turns of the output within one read) reads
// again.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace zorvi::audio {

class HeardAnchor {
public:
    // One writer (the output thread): `frames` were heard at `ns` (steady clock); `moving`,
    // they run on from there.
    void set(uint64_t frames, int64_t ns, bool moving) {
        const uint64_t next = published_.load(std::memory_order_relaxed) + 1;
        begun_.store(next, std::memory_order_relaxed);
        // Release stores: a reader that sees any of them sees the start above as well. (Not a
        // fence: ThreadSanitizer does not follow fences, and on x86 these cost nothing more.)
        Slot& slot = slots_[next & 1];
        slot.frames.store(frames, std::memory_order_release);
        slot.ns.store(ns, std::memory_order_release);
        slot.moving.store(moving, std::memory_order_release);
        published_.store(next, std::memory_order_release);
    }
    // Writer: the position stands where it was (playback halted or stopped).
    void halt() {
        const Value v = read();
        set(v.frames, v.ns, false);
    }
    // Any thread: the position at `nowNs`, moved on at `rate` frames a second while moving.
    uint64_t at(int64_t nowNs, int rate) const {
        const Value v = read();
        if (!v.moving || nowNs <= v.ns || rate <= 0) return v.frames;
        return v.frames + uint64_t(nowNs - v.ns) * uint64_t(rate) / 1'000'000'000u;
    }

private:
    struct Slot {
        std::atomic<uint64_t> frames{0};
        std::atomic<int64_t> ns{0};
        std::atomic<bool> moving{false};
    };
    struct Value {
        uint64_t frames;
        int64_t ns;
        bool moving;
    };
    Value read() const {
        for (;;) {
            const uint64_t seen = published_.load(std::memory_order_acquire);
            const Slot& slot = slots_[seen & 1];
            // Acquire loads: the look at begun_ below cannot come before them, and sees the
            // start of any write whose values they saw.
            const Value v{slot.frames.load(std::memory_order_acquire),
                          slot.ns.load(std::memory_order_acquire),
                          slot.moving.load(std::memory_order_acquire)};
            // The writer fills the other slot first: this one is rewritten only from the
            // second write on.
            if (begun_.load(std::memory_order_relaxed) <= seen + 1) return v;
        }
    }

    std::array<Slot, 2> slots_;
    std::atomic<uint64_t> begun_{0};      // the last write started
    std::atomic<uint64_t> published_{0};  // the last write finished
};

}  // namespace zorvi::audio
