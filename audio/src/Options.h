// The engine's options: one table gives each its code, default and range, so that the setter,
// the getter and a new stream's settings cannot disagree.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "bass.h"

namespace zorvi::audio {

enum class Option { Timeout, Buffer, Prebuffer, Playlist, OpenDeadline, ServerWait, Reconnect };

struct OptionSpec {
    DWORD code;
    Option option;
    uint32_t initial, min, max;  // values set are clamped to [min, max]
};

inline constexpr OptionSpec kOptionTable[] = {
    {BASS_CONFIG_NET_TIMEOUT, Option::Timeout, 5000, 100, 600000},
    {BASS_CONFIG_NET_BUFFER, Option::Buffer, 5000, 1000, 60000},
    {BASS_CONFIG_NET_PREBUF, Option::Prebuffer, 75, 0, 100},
    {BASS_CONFIG_NET_PLAYLIST, Option::Playlist, 0, 0, 2},
    {BASS_CONFIG_NET_OPEN_DEADLINE, Option::OpenDeadline, 15000, 1000, 600000},
    {BASS_CONFIG_ZORVI_SERVER_WAIT, Option::ServerWait, 30000, 100, 600000},
    {BASS_CONFIG_ZORVI_RECONNECT, Option::Reconnect, 0, 0, 1},
};
inline constexpr size_t kOptionCount = std::size(kOptionTable);

constexpr const OptionSpec& SpecOf(Option option) {
    for (const OptionSpec& spec : kOptionTable)
        if (spec.option == option) return spec;
    return kOptionTable[0];  // unreachable: every option has a row (checked below)
}
constexpr uint32_t OptionDefault(Option option) { return SpecOf(option).initial; }

constexpr bool EveryOptionOnce() {
    for (size_t i = 0; i < kOptionCount; ++i)
        if (static_cast<size_t>(kOptionTable[i].option) != i) return false;
    return true;
}
static_assert(EveryOptionOnce(), "kOptionTable lists the options in the enum's order");

// Thread safe: each value is an atomic; the proxy has its own mutex.
class Options {
public:
    Options() {
        for (size_t i = 0; i < kOptionCount; ++i) values_[i] = kOptionTable[i].initial;
    }
    uint32_t operator[](Option option) const { return values_[static_cast<size_t>(option)]; }
    // False for a code that names no option.
    bool set(DWORD code, DWORD value);
    std::optional<DWORD> get(DWORD code) const;

    std::mutex proxyMutex;
    std::optional<std::string> proxy;  // guarded by proxyMutex

private:
    std::array<std::atomic<uint32_t>, kOptionCount> values_;
};

inline bool Options::set(DWORD code, DWORD value) {
    for (const OptionSpec& spec : kOptionTable) {
        if (spec.code != code) continue;
        values_[static_cast<size_t>(spec.option)] = value < spec.min   ? spec.min
                                                    : value > spec.max ? spec.max
                                                                       : value;
        return true;
    }
    return false;
}

inline std::optional<DWORD> Options::get(DWORD code) const {
    for (const OptionSpec& spec : kOptionTable)
        if (spec.code == code) return values_[static_cast<size_t>(spec.option)].load();
    return std::nullopt;
}

}  // namespace zorvi::audio
