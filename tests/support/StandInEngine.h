// The test controls of the stand-in engine (tests/app/fake_bass.c), looked up in the engine the
// binding loaded.
#pragma once

#include <dlfcn.h>

#include <cstdint>

#include "binding/Engine.h"

namespace zorvi::test {

// The stand-in takes a channel's state in the engine's own numbers.
inline constexpr std::uint32_t kPlaying = static_cast<std::uint32_t>(engine::Activity::Playing);
inline constexpr std::uint32_t kStopped = static_cast<std::uint32_t>(engine::Activity::Stopped);

// Puts channel `handle` in state `active` with the level word `level`.
using SetChannelControl = void (*)(std::uint32_t handle, std::uint32_t active, std::uint32_t level);
// How often the volume was set; the last handle and value.
using VolumeControl = int (*)(std::uint32_t* handle, float* value);
// The volume the started channel had been given before its start; -1 when none.
using VolumeAtPlayControl = float (*)();
// The error code the state query reports once the channel has stopped (streams variant).
using SetStopErrorControl = void (*)(int code);
// The next play waits for a state query; that query answers from before the play and then calls
// `hook` (streams variant).
using HoldNextPlayControl = void (*)(void (*hook)());

// The control `name`, or null when the loaded engine is not the stand-in (or lacks it).
template <typename Control>
Control StandInControl(const char* name) {
    void* engine = dlopen("libbass.so", RTLD_NOW | RTLD_NOLOAD);
    return engine ? reinterpret_cast<Control>(dlsym(engine, name)) : nullptr;
}

}  // namespace zorvi::test
