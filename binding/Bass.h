#pragma once

#include <cstdint>

// Run-time binding of the audio engine (libbass.so, bass.dll). The engine is never
// linked: Load() opens it by file name and fills one pointer per entry point
// the player calls. Missing exports stay null.
//
// The rest of the player speaks to the engine through binding/Engine.h, in its own types; this
// header's C names are for the binding itself and for loading and unloading.
//
// The table is written once on the main thread before any other thread
// exists and only read afterwards. Code outside this binding calls the
// engine through the inline wrappers below, which answer the failure value
// when an entry is null, so nothing ever calls through a null pointer.
namespace Bass {

// 32 bits, as the engine's header has it on each platform.
#if defined(_WIN32)
using DWORD = unsigned long;
#else
using DWORD = std::uint32_t;
#endif
static_assert(sizeof(DWORD) == 4);
using QWORD = std::uint64_t;
using BOOL = int;
using HSTREAM = DWORD;
using HSYNC = DWORD;

using DOWNLOADPROC = void(const void* buffer, DWORD length, void* user);
using SYNCPROC = void(HSYNC handle, DWORD channel, DWORD data, void* user);

// The engine's file: libbass.so or bass.dll.
extern const char* const kLibraryFile;
inline constexpr DWORD kVersionHigh = 0x0204;

// Errors, options, flags and kinds the player uses, once: type, name without BASS_, value.
// The constants and their compile-time check against the engine's header (BindingCheck.cpp)
// are made from this list.
// clang-format off
#define ZORVI_BASS_CONSTANTS(X)                                                \
    X(int, ERROR_DRIVER, 3) /* a stream's sound server gone for good */        \
    X(int, ERROR_UNKNOWN, -1)                                                  \
    X(DWORD, CONFIG_NET_PREBUF, 15)                                            \
    X(DWORD, CONFIG_NET_PROXY, 17)                                             \
    X(DWORD, CONFIG_NET_PLAYLIST, 21)                                          \
    X(DWORD, CONFIG_ZORVI_RECONNECT, 0x10A02)                                  \
    X(DWORD, STREAM_AUTOFREE, 0x00040000u)                                     \
    X(DWORD, STREAM_BLOCK, 0x00100000u)                                        \
    X(DWORD, STREAM_STATUS, 0x00800000u)                                       \
    X(DWORD, UNICODE, 0x80000000u)                                             \
    X(DWORD, FILEPOS_END, 2)                                                   \
    X(DWORD, FILEPOS_CONNECTED, 4)                                             \
    X(DWORD, FILEPOS_BUFFER, 5)                                                \
    X(DWORD, TAG_HTTP, 3)                                                      \
    X(DWORD, TAG_ICY, 4)                                                       \
    X(DWORD, TAG_META, 5)                                                      \
    X(DWORD, SYNC_META, 4)                                                     \
    X(DWORD, SYNC_END, 2)                                                      \
    X(DWORD, ACTIVE_STOPPED, 0)                                                \
    X(DWORD, ACTIVE_PLAYING, 1)                                                \
    X(DWORD, ACTIVE_STALLED, 2)                                                \
    X(DWORD, ACTIVE_PAUSED, 3)                                                 \
    X(DWORD, ATTRIB_VOL, 2)
// clang-format on

#define ZORVI_BASS_CONSTANT(type, name, value) inline constexpr type BASS_##name = value;
ZORVI_BASS_CONSTANTS(ZORVI_BASS_CONSTANT)
#undef ZORVI_BASS_CONSTANT

// Every entry point the player calls, once: name, result, the result when the
// entry is missing, parameters, and the arguments passed on. The table, the
// wrappers and the compile-time check against the engine's header
// (BindingCheck.cpp) are all made from this list.
// clang-format off
#define ZORVI_BASS_ENTRIES(X)                                                                \
    X(SetConfig, BOOL, 0, (DWORD option, DWORD value), (option, value))                     \
    X(SetConfigPtr, BOOL, 0, (DWORD option, const void* value), (option, value))            \
    X(GetVersion, DWORD, 0, (), ())                                                          \
    X(ErrorGetCode, int, BASS_ERROR_UNKNOWN, (), ())                                         \
    X(Init, BOOL, 0, (int device, DWORD freq, DWORD flags, void* win, const void* clsid),    \
      (device, freq, flags, win, clsid))                                                     \
    X(Free, BOOL, 0, (), ())                                                                 \
    X(StreamCreateURL, HSTREAM, 0,                                                           \
      (const void* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc, void* user),          \
      (url, offset, flags, proc, user))                                                      \
    X(StreamFree, BOOL, 0, (HSTREAM handle), (handle))                                       \
    X(StreamGetFilePosition, QWORD, ~QWORD{0}, (HSTREAM handle, DWORD mode), (handle, mode)) \
    X(ChannelGetTags, const char*, nullptr, (DWORD handle, DWORD tags), (handle, tags))      \
    X(ChannelSetSync, HSYNC, 0,                                                              \
      (DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user),                   \
      (handle, type, param, proc, user))                                                     \
    X(ChannelPlay, BOOL, 0, (DWORD handle, BOOL restart), (handle, restart))                 \
    X(ChannelStop, BOOL, 0, (DWORD handle), (handle))                                        \
    X(ChannelIsActive, DWORD, BASS_ACTIVE_STOPPED, (DWORD handle), (handle))                 \
    X(ChannelSetAttribute, BOOL, 0, (DWORD handle, DWORD attrib, float value),              \
      (handle, attrib, value))                                                               \
    X(ChannelGetLevel, DWORD, ~DWORD{0}, (DWORD handle), (handle))
// clang-format on

// The table: BASS_<name> of type BASS_<name>_t, null until Load().
#define ZORVI_BASS_DECLARE(name, result, failure, parameters, arguments) \
    using BASS_##name##_t = result(*) parameters;                        \
    extern BASS_##name##_t BASS_##name;
ZORVI_BASS_ENTRIES(ZORVI_BASS_DECLARE)
#undef ZORVI_BASS_DECLARE

using BASS_ZorviThreadsRunning_t = DWORD (*)();
// Optional, outside the table: the engine's own threads still running. An
// engine that has it is unloaded only while it answers 0.
extern BASS_ZorviThreadsRunning_t BASS_ZorviThreadsRunning;

// GnuTLS comes into the process with libcurl's LDAP and RTMP support, which the
// engine never uses (its TLS is OpenSSL's), and initialises itself as it
// loads unless told not to: 0.7 MB of tables and p11-kit state for nothing.
// This tells it not to; call it while the process has a single thread, before
// Load(). Load() takes the request back once the engine is in, so that no
// program started later inherits it. Nothing is changed when the variable was
// set already.
void SkipUnusedTlsInit();

// Loads the engine and resolves the table: on Linux by file name through the
// normal search (LD_LIBRARY_PATH, the executable's RUNPATH), then beside the
// executable; on Windows from the program's own folder only. Runs once; later calls
// return the first result. False when the file could not be loaded.
bool Load();
// Unloads the engine and clears the table, unless the engine reports threads
// of its own still running: then it stays loaded (code would be pulled from
// under them) and this returns false. Safe when Load() failed.
bool Unload();
bool Loaded();
// The loader's message for a failed Load(), empty otherwise.
const char* LoadError();
// Engine threads still running: 0 when none, or when the engine cannot tell.
inline DWORD ThreadsRunning() {
    if (!BASS_ZorviThreadsRunning) return 0;
    const DWORD running = BASS_ZorviThreadsRunning();
    return running == ~DWORD{0} ? 1 : running;
}
// Number of table entries that resolved.
int ResolvedCount();

// Safe calls: the engine's failure value when the entry is null.
#define ZORVI_BASS_WRAP(name, result, failure, parameters, arguments) \
    inline result name parameters { return BASS_##name ? BASS_##name arguments : failure; }
ZORVI_BASS_ENTRIES(ZORVI_BASS_WRAP)
#undef ZORVI_BASS_WRAP

}  // namespace Bass
