// Compile-time check that the binding and the engine's own header agree on
// every constant the program uses and on the type of every entry point in the
// binding's list, so the two cannot drift apart. Only compiled; the engine is never
// linked.
#include <type_traits>

#include "binding/Bass.h"

// The binding's constants, taken before the engine's header defines the same
// names as macros.
namespace binding_constants {
constexpr auto ERROR_DRIVER = Bass::BASS_ERROR_DRIVER;
constexpr auto ERROR_UNKNOWN = Bass::BASS_ERROR_UNKNOWN;
constexpr auto CONFIG_NET_PREBUF = Bass::BASS_CONFIG_NET_PREBUF;
constexpr auto CONFIG_NET_PROXY = Bass::BASS_CONFIG_NET_PROXY;
constexpr auto CONFIG_NET_PLAYLIST = Bass::BASS_CONFIG_NET_PLAYLIST;
constexpr auto STREAM_AUTOFREE = Bass::BASS_STREAM_AUTOFREE;
constexpr auto STREAM_BLOCK = Bass::BASS_STREAM_BLOCK;
constexpr auto STREAM_STATUS = Bass::BASS_STREAM_STATUS;
constexpr auto CONFIG_ZORVI_RECONNECT = Bass::BASS_CONFIG_ZORVI_RECONNECT;
constexpr auto UNICODE = Bass::BASS_UNICODE;
constexpr auto FILEPOS_END = Bass::BASS_FILEPOS_END;
constexpr auto FILEPOS_CONNECTED = Bass::BASS_FILEPOS_CONNECTED;
constexpr auto FILEPOS_BUFFER = Bass::BASS_FILEPOS_BUFFER;
constexpr auto TAG_HTTP = Bass::BASS_TAG_HTTP;
constexpr auto TAG_ICY = Bass::BASS_TAG_ICY;
constexpr auto TAG_META = Bass::BASS_TAG_META;
constexpr auto SYNC_META = Bass::BASS_SYNC_META;
constexpr auto SYNC_END = Bass::BASS_SYNC_END;
constexpr auto ACTIVE_STOPPED = Bass::BASS_ACTIVE_STOPPED;
constexpr auto ACTIVE_PLAYING = Bass::BASS_ACTIVE_PLAYING;
constexpr auto ACTIVE_STALLED = Bass::BASS_ACTIVE_STALLED;
constexpr auto ACTIVE_PAUSED = Bass::BASS_ACTIVE_PAUSED;
constexpr auto ATTRIB_VOL = Bass::BASS_ATTRIB_VOL;
}  // namespace binding_constants

#include "bass.h"

namespace {

template <typename A, typename B>
constexpr bool SameValue(A a, B b) {
    return static_cast<long long>(a) == static_cast<long long>(b);
}

}  // namespace

static_assert(SameValue(binding_constants::ERROR_DRIVER, BASS_ERROR_DRIVER), "BASS_ERROR_DRIVER");
static_assert(SameValue(binding_constants::ERROR_UNKNOWN, BASS_ERROR_UNKNOWN),
              "BASS_ERROR_UNKNOWN");
static_assert(SameValue(binding_constants::CONFIG_NET_PREBUF, BASS_CONFIG_NET_PREBUF),
              "BASS_CONFIG_NET_PREBUF");
static_assert(SameValue(binding_constants::CONFIG_NET_PROXY, BASS_CONFIG_NET_PROXY),
              "BASS_CONFIG_NET_PROXY");
static_assert(SameValue(binding_constants::CONFIG_NET_PLAYLIST, BASS_CONFIG_NET_PLAYLIST),
              "BASS_CONFIG_NET_PLAYLIST");
static_assert(SameValue(binding_constants::CONFIG_ZORVI_RECONNECT, BASS_CONFIG_ZORVI_RECONNECT),
              "BASS_CONFIG_ZORVI_RECONNECT");
static_assert(SameValue(binding_constants::STREAM_AUTOFREE, BASS_STREAM_AUTOFREE),
              "BASS_STREAM_AUTOFREE");
static_assert(SameValue(binding_constants::STREAM_BLOCK, BASS_STREAM_BLOCK), "BASS_STREAM_BLOCK");
static_assert(SameValue(binding_constants::STREAM_STATUS, BASS_STREAM_STATUS),
              "BASS_STREAM_STATUS");
static_assert(SameValue(binding_constants::UNICODE, BASS_UNICODE), "BASS_UNICODE");
static_assert(SameValue(binding_constants::FILEPOS_END, BASS_FILEPOS_END), "BASS_FILEPOS_END");
static_assert(SameValue(binding_constants::FILEPOS_CONNECTED, BASS_FILEPOS_CONNECTED),
              "BASS_FILEPOS_CONNECTED");
static_assert(SameValue(binding_constants::FILEPOS_BUFFER, BASS_FILEPOS_BUFFER),
              "BASS_FILEPOS_BUFFER");
static_assert(SameValue(binding_constants::TAG_HTTP, BASS_TAG_HTTP), "BASS_TAG_HTTP");
static_assert(SameValue(binding_constants::TAG_ICY, BASS_TAG_ICY), "BASS_TAG_ICY");
static_assert(SameValue(binding_constants::TAG_META, BASS_TAG_META), "BASS_TAG_META");
static_assert(SameValue(binding_constants::SYNC_META, BASS_SYNC_META), "BASS_SYNC_META");
static_assert(SameValue(binding_constants::SYNC_END, BASS_SYNC_END), "BASS_SYNC_END");
static_assert(SameValue(binding_constants::ACTIVE_STOPPED, BASS_ACTIVE_STOPPED),
              "BASS_ACTIVE_STOPPED");
static_assert(SameValue(binding_constants::ACTIVE_PLAYING, BASS_ACTIVE_PLAYING),
              "BASS_ACTIVE_PLAYING");
static_assert(SameValue(binding_constants::ACTIVE_STALLED, BASS_ACTIVE_STALLED),
              "BASS_ACTIVE_STALLED");
static_assert(SameValue(binding_constants::ACTIVE_PAUSED, BASS_ACTIVE_PAUSED),
              "BASS_ACTIVE_PAUSED");
static_assert(SameValue(binding_constants::ATTRIB_VOL, BASS_ATTRIB_VOL), "BASS_ATTRIB_VOL");

static_assert(std::is_same_v<Bass::DWORD, ::DWORD> && std::is_same_v<Bass::QWORD, ::QWORD> &&
              std::is_same_v<Bass::BOOL, ::BOOL> && std::is_same_v<Bass::HSTREAM, ::HSTREAM> &&
              std::is_same_v<Bass::HSYNC, ::HSYNC>);
static_assert(std::is_same_v<Bass::DOWNLOADPROC, ::DOWNLOADPROC> &&
              std::is_same_v<Bass::SYNCPROC, ::SYNCPROC>);
// Every entry of the table has the type the engine declares.
#define ZORVI_CHECK_ENTRY(name, ...) \
    static_assert(std::is_same_v<Bass::BASS_##name##_t, decltype(&::BASS_##name)>, "BASS_" #name);
ZORVI_BASS_ENTRIES(ZORVI_CHECK_ENTRY)
#undef ZORVI_CHECK_ENTRY
static_assert(
    std::is_same_v<Bass::BASS_ZorviThreadsRunning_t, decltype(&::BASS_ZorviThreadsRunning)>,
    "BASS_ZorviThreadsRunning");
