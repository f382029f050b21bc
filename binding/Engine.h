#pragma once

#include <cstdint>
#include <string>

#include "binding/Bass.h"

// The engine in the player's own terms: a typed stream handle, the channel's activity as an
// enum, named options and queries. The engine's C vocabulary (its integer handles, flag and
// option numbers, BASS_ACTIVE_* and the callbacks' C signatures) ends here, in the binding.
//
// Every call goes through the binding's safe wrappers, so it answers as a failure while the
// engine is not loaded. The engine's own rules hold unchanged: any call from any thread, and
// the callbacks run on the engine's threads (the download's on its network thread or, for the
// reply's headers, on the opening thread; syncs on the stream's event thread).
namespace zorvi::engine {

// One stream of the engine; None when there is none. The engine never reuses a value.
enum class StreamHandle : std::uint32_t { None = 0 };

// What a channel is doing.
enum class Activity : std::uint8_t {
    Stopped = Bass::BASS_ACTIVE_STOPPED,  // never played, stopped, ended, or no such stream
    Playing = Bass::BASS_ACTIVE_PLAYING,
    Stalled = Bass::BASS_ACTIVE_STALLED,  // playing, but its buffer ran dry
    Paused = Bass::BASS_ACTIVE_PAUSED,
};

// The error code of a stream that stopped because its sound server is gone for good.
inline constexpr int kSoundServerGone = Bass::BASS_ERROR_DRIVER;

// Settings that apply to the streams opened after them.
enum class Option : std::uint32_t {
    Playlists = Bass::BASS_CONFIG_NET_PLAYLIST,  // 1: a playlist URL opens its first entry
    Prebuffer = Bass::BASS_CONFIG_NET_PREBUF,    // percentage buffered before opening returns
    ResumeDropped = Bass::BASS_CONFIG_ZORVI_RECONNECT,  // 1: a dropped download connects again
};

// What the stream's download has reached.
enum class Download : std::uint32_t {
    Size = Bass::BASS_FILEPOS_END,             // the buffer's size
    Buffered = Bass::BASS_FILEPOS_BUFFER,      // bytes buffered
    Connected = Bass::BASS_FILEPOS_CONNECTED,  // 1 while connected
};

// Which of a stream's texts.
enum class Tags : std::uint32_t {
    Http = Bass::BASS_TAG_HTTP,  // an HTTP reply's header series
    Icy = Bass::BASS_TAG_ICY,    // an ICY reply's header series
    Meta = Bass::BASS_TAG_META,  // the in-band metadata heard now
};

// The download callback: `headers` is the reply's header series (told once, before
// OpenStation returns), null for each block buffered and for the download's end.
using DownloadFunction = void (*)(const char* headers, void* user);
// A sync callback: the stream it is about and the value given with it.
using SyncFunction = void (*)(StreamHandle stream, void* user);

// The engine's major and minor version fit the player (2.4).
bool VersionFits();
// Opens output `device` (-1 the default, 0 none: playback runs on the clock) for `window`.
bool Init(int device, void* window);
// Frees every stream and closes the output.
bool Free();
bool SetOption(Option option, std::uint32_t value);
// Through the proxy "host:port", or directly when null.
bool SetProxy(const char* hostPort);
// The calling thread's last error code.
int LastError();

// A stream opened by URL (UTF-8), its audio read as it downloads. Blocks until its format is
// known; None on failure (LastError says why).
StreamHandle OpenUrl(const char* url);
bool Play(StreamHandle stream);
bool Stop(StreamHandle stream);
bool FreeStream(StreamHandle stream);
Activity ActivityOf(StreamHandle stream);
// Left level in the low 16 bits, right in the high, 0..32768 each; all ones on failure.
std::uint32_t LevelWord(StreamHandle stream);
bool SetVolume(StreamHandle stream, float volume);
// All ones when the stream is gone or the query failed.
std::uint64_t FilePosition(StreamHandle stream, Download what);
// Valid for the calling thread until it asks for tags again; null when there are none.
const char* TagsOf(StreamHandle stream, Tags kind);

namespace detail {
StreamHandle OpenStation(const char16_t* url, Bass::DOWNLOADPROC* proc, void* user);
bool SetSync(StreamHandle stream, Bass::DWORD type, Bass::SYNCPROC* proc, void* user);

template <DownloadFunction Function>
void DownloadBridge(const void* buffer, Bass::DWORD length, void* user) {
    Function(buffer && length == 0 ? static_cast<const char*>(buffer) : nullptr, user);
}

template <SyncFunction Function>
void SyncBridge(Bass::HSYNC, Bass::DWORD channel, Bass::DWORD, void* user) {
    Function(StreamHandle{channel}, user);
}
}  // namespace detail

// The player's kind of stream: a UTF-16 URL, read as it downloads, its reply's headers and
// every buffered block told to `Function`, freed by the engine once its sound has ended.
template <DownloadFunction Function>
StreamHandle OpenStation(const std::u16string& url, void* user) {
    return detail::OpenStation(url.c_str(), &detail::DownloadBridge<Function>, user);
}

// `Function` runs each time a new title is heard.
template <SyncFunction Function>
bool OnTitleChange(StreamHandle stream, void* user) {
    return detail::SetSync(stream, Bass::BASS_SYNC_META, &detail::SyncBridge<Function>, user);
}

// `Function` runs once the stream stops by itself: its sound has all been heard, or its sound
// server is gone for good. Not after Stop, FreeStream or Free.
template <SyncFunction Function>
bool OnEnd(StreamHandle stream, void* user) {
    return detail::SetSync(stream, Bass::BASS_SYNC_END, &detail::SyncBridge<Function>, user);
}

}  // namespace zorvi::engine
