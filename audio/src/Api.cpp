// The exported C operations. Every entry point catches everything: no exception crosses the C
// boundary, and every failure leaves an error code for the calling thread.
#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "Engine.h"
#include "Stream.h"
#include "Url.h"
#include "bass.h"

using namespace zorvi::audio;

namespace {
// Failure value for calls where 0 is a real answer, such as a level of silence or an option set to
// 0.
constexpr DWORD kAllOnes = 0xFFFFFFFFu;
constexpr QWORD kAllOnes64 = ~QWORD{0};

// Runs body and returns its result, or `failure` when it throws. A body that returns normally has
// set the error code itself, through SetError, Fail or Lookup.
template <typename T, typename F>
T Guard(T failure, F&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        SetError(BASS_ERROR_MEM);
    } catch (...) {
        SetError(BASS_ERROR_UNKNOWN);
    }
    return failure;
}

// Sets the code and hands the value back, so a failing path is one return statement.
template <typename T>
T Fail(int code, T value) {
    SetError(code);
    return value;
}

// Null means the error code is already set, so callers just return their failure value. The shared
// pointer keeps the stream alive for the rest of the call, even when another thread frees the
// handle meanwhile.
std::shared_ptr<Stream> Lookup(DWORD handle) {
    auto stream = Engine::instance().find(handle);
    if (!stream) SetError(Engine::instance().initialised() ? BASS_ERROR_HANDLE : BASS_ERROR_INIT);
    return stream;
}

// Kept per thread so that a returned pointer outlives the stream it came from.
thread_local std::string t_tags;
// Separate from t_tags, so asking for the proxy does not spoil a tags pointer the thread still
// holds.
thread_local std::string t_proxy;
}  // namespace

extern "C" {

BASSDEF(DWORD) BASS_GetVersion(void) { return BASS_VERSION_FULL; }

// Reading does not clear the code; it stays until a later call on this thread sets another.
BASSDEF(int) BASS_ErrorGetCode(void) { return LastError(); }

// Flags, window and class id are ignored. The code is stored on success too, which clears an older
// error.
BASSDEF(BOOL) BASS_Init(int device, DWORD freq, DWORD, void*, const void*) {
    return Guard<BOOL>(0, [&]() -> BOOL {
        int code = Engine::instance().init(device, freq);
        SetError(code);
        return code == BASS_OK;
    });
}

// Success does not mean that all threads are gone: the wait inside is bounded.
// BASS_ZorviThreadsRunning tells when the library may be unloaded.
BASSDEF(BOOL) BASS_Free(void) {
    return Guard<BOOL>(0, [&]() -> BOOL {
        int code = Engine::instance().free();
        SetError(code);
        return code == BASS_OK;
    });
}

// An exception yields all ones rather than 0, because 0 would tell the caller that unloading is
// allowed.
BASSDEF(DWORD) BASS_ZorviThreadsRunning(void) {
    return Guard<DWORD>(kAllOnes, [&]() -> DWORD {
        SetError(BASS_OK);
        return static_cast<DWORD>(Engine::instance().threadsRunning());
    });
}

// Streams already created keep the values that were copied into their settings.
BASSDEF(BOOL) BASS_SetConfig(DWORD option, DWORD value) {
    return Guard<BOOL>(0, [&]() -> BOOL {
        if (!Engine::instance().options().set(option, value))
            return Fail<BOOL>(BASS_ERROR_ILLPARAM, 0);
        SetError(BASS_OK);
        return 1;
    });
}

BASSDEF(DWORD) BASS_GetConfig(DWORD option) {
    return Guard<DWORD>(kAllOnes, [&]() -> DWORD {
        const auto value = Engine::instance().options().get(option);
        if (!value) return Fail<DWORD>(BASS_ERROR_ILLPARAM, kAllOnes);
        SetError(BASS_OK);
        return *value;
    });
}

// The text is copied, so the caller may release its buffer on return. Null removes the proxy.
BASSDEF(BOOL) BASS_SetConfigPtr(DWORD option, const void* value) {
    return Guard<BOOL>(0, [&]() -> BOOL {
        if (option != BASS_CONFIG_NET_PROXY) return Fail<BOOL>(BASS_ERROR_ILLPARAM, 0);
        Options& o = Engine::instance().options();
        std::optional<std::string> proxy;
        if (value) {
            const char* text = static_cast<const char*>(value);
            // Looks one byte past the limit: a text of exactly kMaxUrlLength passes, while a
            // longer one gives kMaxUrlLength + 1 and is refused without being read further.
            size_t length = strnlen(text, kMaxUrlLength + 1);
            if (length > kMaxUrlLength || HasControlBytes(std::string_view(text, length)))
                return Fail<BOOL>(BASS_ERROR_ILLPARAM, 0);
            proxy = std::string(text, length);
        }
        std::lock_guard lock(o.proxyMutex);
        o.proxy = std::move(proxy);
        SetError(BASS_OK);
        return 1;
    });
}

// Null has two meanings, told apart by the error code: BASS_OK when no proxy is set,
// BASS_ERROR_ILLPARAM for another option.
BASSDEF(const void*) BASS_GetConfigPtr(DWORD option) {
    return Guard<const void*>(nullptr, [&]() -> const void* {
        if (option != BASS_CONFIG_NET_PROXY) return Fail<const void*>(BASS_ERROR_ILLPARAM, nullptr);
        Options& o = Engine::instance().options();
        std::lock_guard lock(o.proxyMutex);
        SetError(BASS_OK);
        if (!o.proxy) return nullptr;
        // Copied while the lock is held, so the pointer survives another thread setting a new
        // proxy.
        t_proxy = *o.proxy;
        return t_proxy.c_str();
    });
}

// Checks the address, copies the options, then registers the stream as pending, starts it and
// blocks until it is open. Only publish() gives it a handle, so until then no other call can reach
// it except BASS_Free, which stops pending streams as well. Every failure after registration
// leaves through the cleanup at the end. The offset is ignored.
BASSDEF(HSTREAM)
BASS_StreamCreateURL(const void* url, DWORD, DWORD flags, DOWNLOADPROC* proc, void* user) {
    return Guard<HSTREAM>(0, [&]() -> HSTREAM {
        Engine& engine = Engine::instance();
        if (!engine.initialised()) return Fail<HSTREAM>(BASS_ERROR_INIT, 0);
        if (!url) return Fail<HSTREAM>(BASS_ERROR_ILLPARAM, 0);
        std::string text;
        if (flags & BASS_UNICODE) {
            auto converted = Utf16ToUtf8(static_cast<const char16_t*>(url));
            if (!converted) return Fail<HSTREAM>(BASS_ERROR_ILLPARAM, 0);
            text = std::move(*converted);
        } else {
            const char* bytes = static_cast<const char*>(url);
            size_t length = strnlen(bytes, kMaxUrlLength + 1);
            if (length > kMaxUrlLength) return Fail<HSTREAM>(BASS_ERROR_ILLPARAM, 0);
            text.assign(bytes, length);
        }
        // The scheme is tested before the control bytes, so a text wrong in both ways reports
        // BASS_ERROR_PROTOCOL.
        if (!IsHttpUrl(text)) return Fail<HSTREAM>(BASS_ERROR_PROTOCOL, 0);
        if (HasControlBytes(text)) return Fail<HSTREAM>(BASS_ERROR_ILLPARAM, 0);
        // Asked before any thread starts, so a libcurl built without TLS gives a clear
        // BASS_ERROR_SSL.
        if (IsHttpsUrl(text) && !(curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_SSL))
            return Fail<HSTREAM>(BASS_ERROR_SSL, 0);

        Options& o = engine.options();
        // A snapshot: options changed after this do not reach the stream through its settings.
        StreamSettings settings;
        settings.url = std::move(text);
        settings.flags = flags;
        settings.rate = engine.rate();
        settings.output = engine.output();
        settings.timeoutMs = o[Option::Timeout];
        settings.bufferMs = o[Option::Buffer];
        settings.playlist = o[Option::Playlist];
        settings.openDeadlineMs = o[Option::OpenDeadline];
        settings.serverWaitMs = o[Option::ServerWait];
        settings.reconnect = o[Option::Reconnect] != 0;
        settings.download = proc;
        settings.downloadUser = user;
        {
            // The proxy is a string that BASS_SetConfigPtr may replace at any moment, so it is
            // copied under its lock.
            std::lock_guard lock(o.proxyMutex);
            settings.proxy = o.proxy;
        }
        auto stream = std::make_shared<Stream>(std::move(settings));
        // Must come before start(): once pending, the stream is found and stopped by BASS_Free.
        // Refusal means the engine was freed since the check at the top.
        if (!engine.addPending(stream)) return Fail<HSTREAM>(BASS_ERROR_INIT, 0);
        stream->start();
        int code = stream->waitOpen();
        // Runs on the calling thread, before the handle exists. The text lives only until proc
        // returns, so the callback must copy what it wants to keep.
        if (code == 0 && (flags & BASS_STREAM_STATUS) && proc) {
            const std::string series = stream->headerSeries();
            proc(series.c_str(), 0, user);
        }
        // The option is read only now, so a change made while the stream was opening still counts.
        if (code == 0) stream->waitPrebuffer(o[Option::Prebuffer]);
        if (code == 0) {
            if (HSTREAM handle = engine.publish(stream)) {
                SetError(BASS_OK);
                return handle;
            }
            code = BASS_ERROR_INIT;  // BASS_Free came first
        }
        // False means BASS_Free already took the stream and retires it itself. Retiring it here as
        // well would list it twice and join it twice.
        if (engine.removePending(stream)) engine.retire(stream);
        return Fail<HSTREAM>(code, 0);
    });
}

// Returns once the stream is stopped and retired; the reaper joins its threads later. Freeing the
// same handle twice fails the second time.
BASSDEF(BOOL) BASS_StreamFree(HSTREAM handle) {
    return Guard<BOOL>(0, [&]() -> BOOL {
        if (!Engine::instance().release(handle))
            return Fail<BOOL>(
                Engine::instance().initialised() ? BASS_ERROR_HANDLE : BASS_ERROR_INIT, 0);
        SetError(BASS_OK);
        return 1;
    });
}

// All ones marks failure because 0 is a valid position, for instance an empty buffer.
BASSDEF(QWORD) BASS_StreamGetFilePosition(HSTREAM handle, DWORD mode) {
    return Guard<QWORD>(kAllOnes64, [&]() -> QWORD {
        auto stream = Lookup(handle);
        if (!stream) return kAllOnes64;
        auto value = stream->filePosition(mode);
        if (!value) return Fail<QWORD>(BASS_ERROR_ILLPARAM, kAllOnes64);
        SetError(BASS_OK);
        return *value;
    });
}

BASSDEF(const char*) BASS_ChannelGetTags(DWORD handle, DWORD tags) {
    return Guard<const char*>(nullptr, [&]() -> const char* {
        auto stream = Lookup(handle);
        if (!stream) return nullptr;
        auto value = stream->tags(tags);
        if (!value) return Fail<const char*>(BASS_ERROR_NOTAVAIL, nullptr);
        // Only a successful request replaces the thread's text; a failed one leaves the earlier
        // pointer usable.
        t_tags = std::move(*value);
        SetError(BASS_OK);
        return t_tags.c_str();
    });
}

// The param argument is ignored. The handle is checked first, so a freed stream reports the handle
// error even when type or proc is wrong too.
BASSDEF(HSYNC) BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD, SYNCPROC* proc, void* user) {
    return Guard<HSYNC>(0, [&]() -> HSYNC {
        auto stream = Lookup(handle);
        if (!stream) return 0;
        if ((type != BASS_SYNC_META && type != BASS_SYNC_END) || !proc)
            return Fail<HSYNC>(BASS_ERROR_ILLPARAM, 0);
        SetError(BASS_OK);
        return stream->addSync(type, proc, user);
    });
}

// The restart argument is ignored. A stream that refuses to play reports the same error as an
// unknown handle.
BASSDEF(BOOL) BASS_ChannelPlay(DWORD handle, BOOL) {
    return Guard<BOOL>(0, [&]() -> BOOL {
        auto stream = Lookup(handle);
        if (!stream) return 0;
        if (!stream->play()) return Fail<BOOL>(BASS_ERROR_HANDLE, 0);
        SetError(BASS_OK);
        return 1;
    });
}

BASSDEF(BOOL) BASS_ChannelStop(DWORD handle) {
    return Guard<BOOL>(0, [&]() -> BOOL {
        auto stream = Lookup(handle);
        if (!stream) return 0;
        // An auto-freed stream loses its handle here, so later calls with it fail; any other
        // stream is halted and keeps its handle. The result of release() does not matter: if
        // another thread freed the stream first, the outcome is the same.
        if (stream->flags() & BASS_STREAM_AUTOFREE)
            Engine::instance().release(handle);
        else
            stream->halt();
        SetError(BASS_OK);
        return 1;
    });
}

// An unknown handle also reads as stopped. The error code tells the cases apart: a handle or init
// error, BASS_ERROR_DRIVER for a lost sound server, or BASS_OK.
BASSDEF(DWORD) BASS_ChannelIsActive(DWORD handle) {
    return Guard<DWORD>(BASS_ACTIVE_STOPPED, [&]() -> DWORD {
        auto stream = Lookup(handle);
        if (!stream) return BASS_ACTIVE_STOPPED;
        const DWORD state = stream->state();
        // The window learns this way that the sound server is gone for good.
        SetError(stream->lostDriver() ? BASS_ERROR_DRIVER : BASS_OK);
        return state;
    });
}

BASSDEF(BOOL) BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value) {
    return Guard<BOOL>(0, [&]() -> BOOL {
        auto stream = Lookup(handle);
        if (!stream) return 0;
        if (attrib != BASS_ATTRIB_VOL) return Fail<BOOL>(BASS_ERROR_ILLPARAM, 0);
        stream->setVolume(value);
        SetError(BASS_OK);
        return 1;
    });
}

// *value is written only on success, so the caller's variable keeps its content when the call
// fails.
BASSDEF(BOOL) BASS_ChannelGetAttribute(DWORD handle, DWORD attrib, float* value) {
    return Guard<BOOL>(0, [&]() -> BOOL {
        auto stream = Lookup(handle);
        if (!stream) return 0;
        if (attrib != BASS_ATTRIB_VOL || !value) return Fail<BOOL>(BASS_ERROR_ILLPARAM, 0);
        *value = stream->volume();
        SetError(BASS_OK);
        return 1;
    });
}

// Each half is at most 32768, so the loudest level is 0x80008000 and cannot be mistaken for the
// all ones of a failure.
BASSDEF(DWORD) BASS_ChannelGetLevel(DWORD handle) {
    return Guard<DWORD>(kAllOnes, [&]() -> DWORD {
        auto stream = Lookup(handle);
        if (!stream) return kAllOnes;
        auto level = stream->level();
        if (!level) return Fail<DWORD>(BASS_ERROR_NOPLAY, kAllOnes);
        SetError(BASS_OK);
        return *level;
    });
}

}  // extern "C"
