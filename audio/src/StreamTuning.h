// Sizes and times shared by the stream's threads.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace zorvi::audio {

// Decoded PCM waiting for the output: more than a device's first want, which takes its whole
// buffer at once (OutputSink::bufferFrames); the decoder refills it each time half is free.
inline constexpr int kPcmFifoMs = 750;
inline constexpr int kResumeMs = 250;  // PCM needed to leave a stall
// A stall (the download slower than the stream) is left once the ring holds this share of the
// buffer, as the player's own buffering asks before it first plays: leaving it at the first
// quarter second made a slow link flap between playing and stalling several times a second.
inline constexpr int kStallRefillPercent = 75;
// Each of the two fades where a new connection's audio does not continue the old: long enough
// that the step between them is no click (a raised cosine over 10 ms has its energy below
// 100 Hz), short enough to pass unnoticed.
inline constexpr int kJoinFadeMs = 10;
inline constexpr size_t kStallBytes = 2048;  // download left when the PCM runs out: a stall
// A device's sink is waited for this long to take the stream; new sinks are tried this far apart.
inline constexpr std::chrono::milliseconds kSinkOpenWait{3000};
inline constexpr std::chrono::milliseconds kSinkRetry{1000};
inline constexpr std::chrono::milliseconds kCatchUpWait{200};
inline constexpr std::chrono::milliseconds kDrainSlack{100};
inline constexpr std::chrono::milliseconds kMetaResolution{5};
// A title foreseen this much sooner than the event thread waits for wakes it.
inline constexpr std::chrono::milliseconds kTitleDueSlack{1};
// The clock's pace when no device plays (device 0, or the device is gone).
inline constexpr std::chrono::milliseconds kOutputTick{20};
// Resuming a dropped download: a connection silent this long counts as dropped (the station
// sends every fraction of a second, Icecast a 4 KB block every quarter second at 128 kbit/s;
// what the server's burst leaves ahead of the listener is about 4 s, and the new connection
// needs the rest), and silent for two of the
// server's blocks at the stream's rate (Icecast sends an Ogg stream page by page, about 4 KB:
// over a second apart at 27 kbit/s); attempts that got no answer are
// this far apart; this much of what was received is kept to find where a new connection's
// burst continues it (Icecast's default burst is 64 KB; long bursts at high rates reach
// hundreds).
inline constexpr std::chrono::milliseconds kResumeStall{1000};
inline constexpr std::chrono::milliseconds kResumeRetry{500};
// A connection made again waits this long for the server's handshake, then a new one is tried
// at once: a link that went dead and came back answers the next handshake, while the first one's
// own retransmissions come 1, 3 and 7 s later, by when a buffer of a few seconds is spent. A
// server a continent away answers within a third of it.
inline constexpr std::chrono::milliseconds kResumeConnect{500};
// The network thread reads in batches this far apart while the ring holds this much audio:
// a station sends a packet every tenth of a second or more often, each a wake-up otherwise.
inline constexpr std::chrono::milliseconds kNetworkGather{500};
inline constexpr size_t kGatherAheadSeconds = 1;
inline constexpr size_t kSpliceTailBytes = 512 * 1024;
// A new connection's start that so far only agrees with audio delivered long before (a station
// sending a loop again) is taken as new audio once it has waited this long and less than
// kSpliceLowSeconds of audio is left in the ring: a server's burst repeating what was received
// comes at once, and waiting on would run the buffer dry.
inline constexpr std::chrono::milliseconds kSpliceWait{1000};
inline constexpr size_t kSpliceLowSeconds = 1;
inline constexpr size_t kMaxInputBeforeFirstFrame = 256 * 1024;
inline constexpr uint32_t kAssumedKbps = 128;
inline constexpr size_t kServerBlockBytes = 4096;

inline std::chrono::milliseconds ResumeStallAt(int kbps) {
    const auto blocks = std::chrono::milliseconds(2 * kServerBlockBytes * 8 / std::max(kbps, 1));
    return std::max(kResumeStall, blocks);
}

// The buffer's length of audio at `kbps`. At least one of the server's blocks: a larger floor
// would hold more than the length at low rates (16 KB is 10 s of a 12 kbit/s Vorbis stream),
// and creation, waiting for its share of the buffer, would wait that much longer.
inline size_t RingSize(uint32_t bufferMs, int kbps) {
    const uint64_t bytes = uint64_t(bufferMs) * uint64_t(std::max(kbps, 1)) / 8;
    return static_cast<size_t>(std::clamp<uint64_t>(bytes, kServerBlockBytes, 16 * 1024 * 1024));
}

}  // namespace zorvi::audio
