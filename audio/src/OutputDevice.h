// The system's sound output (device -1): the connection to the sound server or the default
// device, kept by the engine and shared by its streams, which open one OutputSink on it each.
// One implementation file per platform: Pulse.cpp (PulseAudio), Wasapi.cpp (WASAPI).
//
// The connection repairs itself in the background with a growing pause when the server or the
// device is lost: ready() is false meanwhile, and each connection made counts one generation, so
// that a stream whose sink belongs to an earlier one drops it (what it held went with the old
// connection) and opens a new sink once ready() says it can.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "OutputSink.h"

namespace zorvi::audio {

inline constexpr const char* kApplicationName = "Radio Zorvi 96,8 FM";
inline constexpr const char* kApplicationIcon = "pl.zorvi.RadioZorvi";

class OutputDevice {
public:
    virtual ~OutputDevice() = default;

    // A sink opened now can play: connected, and not being made again.
    virtual bool ready() const = 0;
    // Connections made so far; a sink opened under an earlier one is gone with it.
    virtual uint64_t generation() const = 0;
    // A playback sink at the stream's own rate and volume (0..1), Pending until the device
    // takes it, Failed if it does not. Never null. `wake` is called on the output's own threads
    // when the sink wants frames or its state changes; it must not block.
    virtual std::unique_ptr<OutputSink> openSink(int rate, float volume,
                                                 std::function<void()> wake) = 0;
};

// The platform's default output, connected within `timeoutMs` (one that comes up meanwhile is
// taken); null when none answers.
std::shared_ptr<OutputDevice> ConnectDefaultOutput(int timeoutMs);

// Threads of the platform's output alive in the process. They run engine code until they are
// stopped, so the library is not unloaded while any is counted.
int OutputThreadsAlive();

}  // namespace zorvi::audio
