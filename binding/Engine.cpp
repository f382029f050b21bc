/*
 * Forwards each call to a null-checked wrapper in Bass, turning typed handles and enums into plain
 * DWORDs and nonzero BOOL answers into true. It keeps no state of its own and relies on the
 * pointer table that Load() fills. Until then, calls answer the wrappers' failure values.
 */
#include "binding/Engine.h"

namespace zorvi::engine {

namespace {

Bass::DWORD Raw(StreamHandle stream) { return static_cast<Bass::DWORD>(stream); }

}  // namespace

// The low half is ignored: 0x02041103 >> 16 gives 0x0204 and fits. An unloaded engine answers 0,
// which does not.
bool VersionFits() { return (Bass::GetVersion() >> 16) == Bass::kVersionHigh; }

bool Init(int device, void* window) { return Bass::Init(device, 44100, 0, window, nullptr) != 0; }

bool Free() { return Bass::Free() != 0; }

bool SetOption(Option option, std::uint32_t value) {
    return Bass::SetConfig(static_cast<Bass::DWORD>(option), value) != 0;
}

bool SetProxy(const char* hostPort) {
    return Bass::SetConfigPtr(Bass::BASS_CONFIG_NET_PROXY, hostPort) != 0;
}

int LastError() { return Bass::ErrorGetCode(); }

StreamHandle OpenUrl(const char* url) {
    // Without BASS_STREAM_AUTOFREE the stream stays allocated after its end, until FreeStream or
    // Free.
    return StreamHandle{Bass::StreamCreateURL(url, 0, Bass::BASS_STREAM_BLOCK, nullptr, nullptr)};
}

bool Play(StreamHandle stream) { return Bass::ChannelPlay(Raw(stream), 0) != 0; }

bool Stop(StreamHandle stream) { return Bass::ChannelStop(Raw(stream)) != 0; }

bool FreeStream(StreamHandle stream) { return Bass::StreamFree(Raw(stream)) != 0; }

Activity ActivityOf(StreamHandle stream) {
    // The engine answers one of the four; the mask keeps the enum valid whatever it says.
    return static_cast<Activity>(Bass::ChannelIsActive(Raw(stream)) & 3);
}

std::uint32_t LevelWord(StreamHandle stream) { return Bass::ChannelGetLevel(Raw(stream)); }

bool SetVolume(StreamHandle stream, float volume) {
    return Bass::ChannelSetAttribute(Raw(stream), Bass::BASS_ATTRIB_VOL, volume) != 0;
}

std::uint64_t FilePosition(StreamHandle stream, Download what) {
    return Bass::StreamGetFilePosition(Raw(stream), static_cast<Bass::DWORD>(what));
}

const char* TagsOf(StreamHandle stream, Tags kind) {
    return Bass::ChannelGetTags(Raw(stream), static_cast<Bass::DWORD>(kind));
}

namespace detail {

StreamHandle OpenStation(const char16_t* url, Bass::DOWNLOADPROC* proc, void* user) {
    // BASS_UNICODE must go with the char16_t pointer: it passes as const void*, which carries no
    // character width.
    constexpr Bass::DWORD kFlags = Bass::BASS_UNICODE | Bass::BASS_STREAM_STATUS |
                                   Bass::BASS_STREAM_BLOCK | Bass::BASS_STREAM_AUTOFREE;
    return StreamHandle{Bass::StreamCreateURL(url, 0, kFlags, proc, user)};
}

bool SetSync(StreamHandle stream, Bass::DWORD type, Bass::SYNCPROC* proc, void* user) {
    // The sync's handle is reduced to success or failure, so callers cannot remove a single sync
    // later.
    return Bass::ChannelSetSync(Raw(stream), type, 0, proc, user) != 0;
}

}  // namespace detail

}  // namespace zorvi::engine
