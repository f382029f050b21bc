// Sizes and times shared by the stream's threads.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace zorvi::audio {

inline constexpr int kPcmFifoMs = 500;
inline constexpr int kResumeMs = 250;        // PCM needed to leave a stall
inline constexpr size_t kStallBytes = 2048;  // download left when the PCM runs out: a stall
// The server's buffer: it asks for a quarter at a time. Measured with zorviplay on a null sink
// over 20 s: 100 ms costs the server 0.30 s, 300 ms 0.07 s (mpg123's own stream: 0.06-0.08 s),
// 500 ms 0.05 s; past 300 ms the gain is within the noise while the decoder must run further
// ahead of the output. Levels, titles and volume follow the server's clock, so the length is not
// heard.
inline constexpr int kPulseTargetMs = 300;
inline constexpr std::chrono::milliseconds kPulseOpenWait{3000};
inline constexpr std::chrono::milliseconds kPulseRetry{1000};
inline constexpr std::chrono::milliseconds kCatchUpWait{200};
inline constexpr std::chrono::milliseconds kDrainSlack{100};
inline constexpr std::chrono::milliseconds kMetaResolution{5};
// A title foreseen this much sooner than the event thread waits for wakes it.
inline constexpr std::chrono::milliseconds kTitleDueSlack{1};
// The clock's pace when no server plays (device 0, or the server is gone).
inline constexpr std::chrono::milliseconds kOutputTick{20};
// Resuming a dropped download: a connection silent this long counts as dropped (the station
// sends every fraction of a second; the buffer lasts seconds), and silent for two of the
// server's blocks at the stream's rate (Icecast sends an Ogg stream page by page, about 4 KB:
// over a second apart at 27 kbit/s); attempts that got no answer are
// this far apart; this much of what was received is kept to find where a new connection's
// burst continues it (Icecast's default burst is 64 KB; long bursts at high rates reach
// hundreds).
inline constexpr std::chrono::milliseconds kResumeStall{1500};
inline constexpr std::chrono::milliseconds kResumeRetry{500};
inline constexpr size_t kSpliceTailBytes = 512 * 1024;
inline constexpr size_t kMaxInputBeforeFirstFrame = 256 * 1024;
inline constexpr uint32_t kAssumedKbps = 128;
inline constexpr size_t kServerBlockBytes = 4096;

inline std::chrono::milliseconds ResumeStallAt(int kbps) {
    const auto blocks = std::chrono::milliseconds(2 * kServerBlockBytes * 8 / std::max(kbps, 1));
    return std::max(kResumeStall, blocks);
}

inline size_t RingSize(uint32_t bufferMs, int kbps) {
    const uint64_t bytes = uint64_t(bufferMs) * uint64_t(kbps) / 8;
    return static_cast<size_t>(std::clamp<uint64_t>(bytes, 16 * 1024, 16 * 1024 * 1024));
}

}  // namespace zorvi::audio
