// Compile-time check that the binding and the engine's own header agree on
// every constant the program uses and on the type of every entry point in the
// binding's list, so the two cannot drift apart. Only compiled; the engine is never
// linked.
#include <type_traits>

#include "binding/Bass.h"

// The binding's constants, taken before the engine's header defines the same
// names as macros.
namespace binding_constants {
#define ZORVI_TAKE_CONSTANT(type, name, value) constexpr auto k##name = Bass::BASS_##name;
ZORVI_BASS_CONSTANTS(ZORVI_TAKE_CONSTANT)
#undef ZORVI_TAKE_CONSTANT
}  // namespace binding_constants

#include "bass.h"

namespace {

template <typename A, typename B>
constexpr bool SameValue(A a, B b) {
    return static_cast<long long>(a) == static_cast<long long>(b);
}

}  // namespace

// Each constant has the engine's value.
#define ZORVI_CHECK_CONSTANT(type, name, value) \
    static_assert(SameValue(binding_constants::k##name, BASS_##name), "BASS_" #name);
ZORVI_BASS_CONSTANTS(ZORVI_CHECK_CONSTANT)
#undef ZORVI_CHECK_CONSTANT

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
