/*
 * The Zorvi audio engine: network radio streams with playlists, ICY tags and
 * in-band titles, decoded with libmpg123, libfaad2, libvorbis and libopus and
 * played through PulseAudio (Linux) or WASAPI (Windows).
 *
 * Plain C interface, built as libbass.so or bass.dll and loaded at run time by
 * the player; text passed as wide strings is UTF-16 on both.
 *
 * Thread safety: every function may be called from any thread at any time,
 * with any handle value, including one that was freed or never existed. Such
 * calls fail and set the calling thread's error code; they never crash.
 * Handle values are never reused within one process.
 *
 * Callbacks (DOWNLOADPROC, SYNCPROC) run on engine threads. They may call any
 * function of this interface. No function waits for a callback that is running,
 * so a callback may block (for instance on the user interface thread) while
 * another thread stops or frees its stream.
 *
 * Sync callbacks and stopping: a SYNCPROC call that had begun when
 * BASS_ChannelStop, BASS_StreamFree or BASS_Free was called on its stream may
 * still be running when that function returns (it is not waited for); no
 * SYNCPROC call of that stream begins after the function has returned. A call
 * begins when the engine marks it in flight, under the same lock that stopping
 * takes, so every call is either before the stop (and may overlap its return)
 * or not made at all.
 */
#ifndef ZORVI_BASS_H
#define ZORVI_BASS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
/* Exported by name from bass.dll; callers resolve the names at run time. */
#if defined(ZORVI_ENGINE_BUILD)
#define BASSDEF(type) __declspec(dllexport) type
#else
#define BASSDEF(type) type
#endif
#else
#define BASSDEF(type) __attribute__((visibility("default"))) type
#endif

/* 32 bits on both; on Windows the type <windows.h> gives the name, so the two agree. */
#if defined(_WIN32)
typedef unsigned long DWORD;
#else
typedef uint32_t DWORD;
#endif
typedef uint64_t QWORD;
typedef int BOOL;
typedef DWORD HSTREAM;
typedef DWORD HSYNC;

#define BASSVERSION 0x0204
#define BASS_VERSION_FULL 0x02040000u

/* Error codes, per calling thread (BASS_ErrorGetCode). */
#define BASS_OK 0
#define BASS_ERROR_MEM 1
#define BASS_ERROR_FILEOPEN 2
#define BASS_ERROR_DRIVER 3
#define BASS_ERROR_HANDLE 5
#define BASS_ERROR_INIT 8
#define BASS_ERROR_SSL 10
#define BASS_ERROR_ALREADY 14
#define BASS_ERROR_ILLPARAM 20
#define BASS_ERROR_DEVICE 23
#define BASS_ERROR_NOPLAY 24
#define BASS_ERROR_NONET 32
#define BASS_ERROR_NOTAVAIL 37
#define BASS_ERROR_TIMEOUT 40
#define BASS_ERROR_FILEFORM 41
#define BASS_ERROR_CODEC 44
#define BASS_ERROR_PROTOCOL 48
#define BASS_ERROR_UNKNOWN (-1)

/* Configuration options. */
#define BASS_CONFIG_NET_TIMEOUT 11  /* connect/read timeout, ms (default 5000) */
#define BASS_CONFIG_NET_BUFFER 12   /* download buffer length, ms (default 5000) */
#define BASS_CONFIG_NET_PREBUF 15   /* % of buffer to fill before create returns */
#define BASS_CONFIG_NET_PROXY 17    /* pointer option: proxy "host:port", NULL = none */
#define BASS_CONFIG_NET_PLAYLIST 21 /* 0 = off, 1 = in create, 2 = also in file streams */
/* Overall bound on opening a stream, ms (default 15000, 1000..600000): from the
 * call to the first audio byte, across redirects and playlist entries, however
 * slowly the server answers. Past it, creation fails with BASS_ERROR_TIMEOUT. */
#define BASS_CONFIG_NET_OPEN_DEADLINE 0x5A01
/* ms a playing stream waits for a lost sound server to come back before it
 * stops (default 30000, 100..600000); read when a stream is created. */
#define BASS_CONFIG_ZORVI_SERVER_WAIT 0x10A01
/* 1: when a playing stream's download closes, is reset or stalls
 * while the server may still be on air, the stream connects again at once
 * in the background and plays on from its buffer; what the new connection
 * repeats of the audio already received is left out. The stream ends as
 * with 0 only when the buffer runs dry first, the server answers with an
 * error, or the new connection misses the open deadline. 0 (default): the
 * download's end is the stream's. Read when a stream is created. */
#define BASS_CONFIG_ZORVI_RECONNECT 0x10A02

/* Stream creation flags. */
#define BASS_STREAM_AUTOFREE 0x00040000u
#define BASS_STREAM_BLOCK 0x00100000u
#define BASS_STREAM_STATUS 0x00800000u
#define BASS_UNICODE 0x80000000u

/* BASS_StreamGetFilePosition modes. */
#define BASS_FILEPOS_END 2
#define BASS_FILEPOS_CONNECTED 4
#define BASS_FILEPOS_BUFFER 5

/* BASS_ChannelGetTags kinds. */
#define BASS_TAG_HTTP 3
#define BASS_TAG_ICY 4
#define BASS_TAG_META 5

/* Sync kinds. */
#define BASS_SYNC_META 4
/* The stream stopped by itself: all of its sound was heard, or no sound
 * server came back in time. Not called for BASS_ChannelStop, BASS_StreamFree
 * or BASS_Free. An auto-freed stream is freed after its end syncs returned. */
#define BASS_SYNC_END 2

/* BASS_ChannelIsActive results. */
#define BASS_ACTIVE_STOPPED 0
#define BASS_ACTIVE_PLAYING 1
#define BASS_ACTIVE_STALLED 2
#define BASS_ACTIVE_PAUSED 3

/* Channel attributes. */
#define BASS_ATTRIB_VOL 2

/* Download callback. With BASS_STREAM_STATUS it receives the reply headers
 * (a series of zero-terminated texts ended by an empty one) with length 0, on
 * the creating thread before BASS_StreamCreateURL returns. Each block of audio
 * downloaded (metadata taken out), once it is buffered, comes with its length
 * from the stream's network thread, and a null buffer with length 0 when the
 * download ends by itself (closed or failed, not freed). Those calls may begin
 * before the headers' call; like SYNCPROC calls, none begins after
 * BASS_StreamFree, BASS_ChannelStop of an auto-freed stream or BASS_Free has
 * returned. */
typedef void(DOWNLOADPROC)(const void* buffer, DWORD length, void* user);

/* Sync callback; runs on an engine thread. */
typedef void(SYNCPROC)(HSYNC handle, DWORD channel, DWORD data, void* user);

/* 0x02040000. Thread safe, callable from callbacks. */
BASSDEF(DWORD) BASS_GetVersion(void);
/* The calling thread's last error code. Thread safe. */
BASSDEF(int) BASS_ErrorGetCode(void);

/* device -1: the default output (PulseAudio, WASAPI); 0: no sound (playback runs on the
 * clock, levels are measured). Thread safe; not from callbacks. */
BASSDEF(BOOL) BASS_Init(int device, DWORD freq, DWORD flags, void* win, const void* clsid);
/* Stops and frees every stream, cancels pending creations and closes the
 * output. Returns promptly even while a callback is blocked. Thread safe. */
BASSDEF(BOOL) BASS_Free(void);
/* Threads of the engine still running (a callback still blocked after
 * BASS_Free, streams winding down, the sound server connection). The library
 * may be unloaded only while this is 0. Thread safe. */
BASSDEF(DWORD) BASS_ZorviThreadsRunning(void);

/* Thread safe, callable from callbacks. */
BASSDEF(BOOL) BASS_SetConfig(DWORD option, DWORD value);
BASSDEF(DWORD) BASS_GetConfig(DWORD option);
BASSDEF(BOOL) BASS_SetConfigPtr(DWORD option, const void* value);
BASSDEF(const void*) BASS_GetConfigPtr(DWORD option);

/* Opens an http:// or https:// stream (playlists resolved when option 21 is
 * set). Blocks until the headers are read and the format is known; 0 on
 * failure. Thread safe; not from callbacks. */
BASSDEF(HSTREAM)
BASS_StreamCreateURL(const void* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc, void* user);
/* Thread safe, callable from callbacks. */
BASSDEF(BOOL) BASS_StreamFree(HSTREAM handle);
/* Mode 2: buffer size (block streams) or download length; 5: bytes buffered;
 * 4: 1 while connected. All ones on failure. Thread safe. */
BASSDEF(QWORD) BASS_StreamGetFilePosition(HSTREAM handle, DWORD mode);

/* The returned text stays valid for the calling thread until that thread
 * asks for tags again. Thread safe, callable from callbacks. */
BASSDEF(const char*) BASS_ChannelGetTags(DWORD handle, DWORD tags);
/* Thread safe, callable from callbacks. */
BASSDEF(HSYNC)
BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user);

/* Thread safe, callable from callbacks. */
BASSDEF(BOOL) BASS_ChannelPlay(DWORD handle, BOOL restart);
BASSDEF(BOOL) BASS_ChannelStop(DWORD handle);
/* A sound server that goes away is reconnected in the background while the
 * stream plays on (on the clock meanwhile). When none comes back within
 * BASS_CONFIG_ZORVI_SERVER_WAIT the stream stops: it then reports
 * BASS_ACTIVE_STOPPED and sets the error code BASS_ERROR_DRIVER; otherwise
 * the error code is BASS_OK (or the handle's error). */
BASSDEF(DWORD) BASS_ChannelIsActive(DWORD handle);
BASSDEF(BOOL) BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value);
BASSDEF(BOOL) BASS_ChannelGetAttribute(DWORD handle, DWORD attrib, float* value);
/* Left channel in the low word, right in the high word, each 0..32768: the
 * peak of the last 20 ms heard (by the sound server's clock), before the
 * volume attribute. All ones on failure. Thread safe. */
BASSDEF(DWORD) BASS_ChannelGetLevel(DWORD handle);

#ifdef __cplusplus
}
#endif

#endif
