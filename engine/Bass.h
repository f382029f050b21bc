#pragma once

#include <cstdint>

// Run-time binding of the audio engine (libbass.so). The engine is never
// linked: Load() opens it by file name and fills one pointer per export, in
// the order the engine documents them. Missing exports stay null.
//
// The table is written once on the main thread before any other thread
// exists and only read afterwards. Code outside this binding calls the
// engine through the inline wrappers below, which answer the failure value
// when an entry is null, so nothing ever calls through a null pointer.
namespace Bass {

using DWORD = std::uint32_t;
using QWORD = std::uint64_t;
using BOOL = int;
using HSTREAM = DWORD;
using HSYNC = DWORD;

using DOWNLOADPROC = void(const void* buffer, DWORD length, void* user);
using SYNCPROC = void(HSYNC handle, DWORD channel, DWORD data, void* user);

// Entry points the player does not call are kept as this generic pointer.
using GenericProc = void (*)();

inline constexpr const char* kLibraryFile = "libbass.so";
inline constexpr DWORD kVersionHigh = 0x0204;

// Errors, options, flags and kinds the player uses.
inline constexpr int BASS_ERROR_UNKNOWN = -1;
inline constexpr DWORD BASS_CONFIG_NET_PREBUF = 15;
inline constexpr DWORD BASS_CONFIG_NET_PROXY = 17;
inline constexpr DWORD BASS_CONFIG_NET_PLAYLIST = 21;
inline constexpr DWORD BASS_STREAM_AUTOFREE = 0x00040000u;
inline constexpr DWORD BASS_STREAM_BLOCK = 0x00100000u;
inline constexpr DWORD BASS_STREAM_STATUS = 0x00800000u;
inline constexpr DWORD BASS_UNICODE = 0x80000000u;
inline constexpr DWORD BASS_FILEPOS_END = 2;
inline constexpr DWORD BASS_FILEPOS_CONNECTED = 4;
inline constexpr DWORD BASS_FILEPOS_BUFFER = 5;
inline constexpr DWORD BASS_TAG_HTTP = 3;
inline constexpr DWORD BASS_TAG_ICY = 4;
inline constexpr DWORD BASS_TAG_META = 5;
inline constexpr DWORD BASS_SYNC_META = 4;
inline constexpr DWORD BASS_ACTIVE_STOPPED = 0;
inline constexpr DWORD BASS_ACTIVE_PLAYING = 1;
inline constexpr DWORD BASS_ATTRIB_VOL = 2;

using BASS_SetConfig_t = BOOL (*)(DWORD option, DWORD value);
using BASS_GetConfig_t = DWORD (*)(DWORD option);
using BASS_SetConfigPtr_t = BOOL (*)(DWORD option, const void* value);
using BASS_GetConfigPtr_t = const void* (*)(DWORD option);
using BASS_GetVersion_t = DWORD (*)();
using BASS_ErrorGetCode_t = int (*)();
using BASS_Init_t = BOOL (*)(int device, DWORD freq, DWORD flags, void* win, const void* clsid);
using BASS_Free_t = BOOL (*)();
using BASS_StreamCreateURL_t = HSTREAM (*)(const void* url, DWORD offset, DWORD flags,
                                           DOWNLOADPROC* proc, void* user);
using BASS_StreamFree_t = BOOL (*)(HSTREAM handle);
using BASS_StreamGetFilePosition_t = QWORD (*)(HSTREAM handle, DWORD mode);
using BASS_ChannelIsActive_t = DWORD (*)(DWORD handle);
using BASS_ChannelGetTags_t = const char* (*)(DWORD handle, DWORD tags);
using BASS_ChannelPlay_t = BOOL (*)(DWORD handle, BOOL restart);
using BASS_ChannelStop_t = BOOL (*)(DWORD handle);
using BASS_ChannelSetAttribute_t = BOOL (*)(DWORD handle, DWORD attrib, float value);
using BASS_ChannelGetAttribute_t = BOOL (*)(DWORD handle, DWORD attrib, float* value);
using BASS_ChannelGetLevel_t = DWORD (*)(DWORD handle);
using BASS_ChannelSetSync_t = HSYNC (*)(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc,
                                        void* user);
using BASS_ZorviThreadsRunning_t = DWORD (*)();

// The table, in the engine's export order.
extern BASS_SetConfig_t BASS_SetConfig;
extern BASS_GetConfig_t BASS_GetConfig;
extern BASS_SetConfigPtr_t BASS_SetConfigPtr;
extern BASS_GetConfigPtr_t BASS_GetConfigPtr;
extern BASS_GetVersion_t BASS_GetVersion;
extern BASS_ErrorGetCode_t BASS_ErrorGetCode;
extern GenericProc BASS_GetDeviceInfo;
extern BASS_Init_t BASS_Init;
extern GenericProc BASS_SetDevice;
extern GenericProc BASS_GetDevice;
extern BASS_Free_t BASS_Free;
extern GenericProc BASS_GetDSoundObject;
extern GenericProc BASS_GetInfo;
extern GenericProc BASS_Update;
extern GenericProc BASS_GetCPU;
extern GenericProc BASS_Start;
extern GenericProc BASS_Stop;
extern GenericProc BASS_Pause;
extern GenericProc BASS_SetVolume;
extern GenericProc BASS_GetVolume;
extern GenericProc BASS_PluginLoad;
extern GenericProc BASS_PluginFree;
extern GenericProc BASS_PluginGetInfo;
extern GenericProc BASS_Set3DFactors;
extern GenericProc BASS_Get3DFactors;
extern GenericProc BASS_Set3DPosition;
extern GenericProc BASS_Get3DPosition;
extern GenericProc BASS_Apply3D;
extern GenericProc BASS_SetEAXParameters;
extern GenericProc BASS_GetEAXParameters;
extern GenericProc BASS_MusicLoad;
extern GenericProc BASS_MusicFree;
extern GenericProc BASS_SampleLoad;
extern GenericProc BASS_SampleCreate;
extern GenericProc BASS_SampleFree;
extern GenericProc BASS_SampleSetData;
extern GenericProc BASS_SampleGetData;
extern GenericProc BASS_SampleGetInfo;
extern GenericProc BASS_SampleSetInfo;
extern GenericProc BASS_SampleGetChannel;
extern GenericProc BASS_SampleGetChannels;
extern GenericProc BASS_SampleStop;
extern GenericProc BASS_StreamCreate;
extern GenericProc BASS_StreamCreateFile;
extern BASS_StreamCreateURL_t BASS_StreamCreateURL;
extern GenericProc BASS_StreamCreateFileUser;
extern BASS_StreamFree_t BASS_StreamFree;
extern BASS_StreamGetFilePosition_t BASS_StreamGetFilePosition;
extern GenericProc BASS_StreamPutData;
extern GenericProc BASS_StreamPutFileData;
extern GenericProc BASS_RecordGetDeviceInfo;
extern GenericProc BASS_RecordInit;
extern GenericProc BASS_RecordSetDevice;
extern GenericProc BASS_RecordGetDevice;
extern GenericProc BASS_RecordFree;
extern GenericProc BASS_RecordGetInfo;
extern GenericProc BASS_RecordGetInputName;
extern GenericProc BASS_RecordSetInput;
extern GenericProc BASS_RecordGetInput;
extern GenericProc BASS_RecordStart;
extern GenericProc BASS_ChannelBytes2Seconds;
extern GenericProc BASS_ChannelSeconds2Bytes;
extern GenericProc BASS_ChannelGetDevice;
extern GenericProc BASS_ChannelSetDevice;
extern BASS_ChannelIsActive_t BASS_ChannelIsActive;
extern GenericProc BASS_ChannelGetInfo;
extern BASS_ChannelGetTags_t BASS_ChannelGetTags;
extern GenericProc BASS_ChannelFlags;
extern GenericProc BASS_ChannelUpdate;
extern GenericProc BASS_ChannelLock;
extern BASS_ChannelPlay_t BASS_ChannelPlay;
extern BASS_ChannelStop_t BASS_ChannelStop;
extern GenericProc BASS_ChannelPause;
extern BASS_ChannelSetAttribute_t BASS_ChannelSetAttribute;
extern BASS_ChannelGetAttribute_t BASS_ChannelGetAttribute;
extern GenericProc BASS_ChannelSlideAttribute;
extern GenericProc BASS_ChannelIsSliding;
extern GenericProc BASS_ChannelSet3DAttributes;
extern GenericProc BASS_ChannelGet3DAttributes;
extern GenericProc BASS_ChannelSet3DPosition;
extern GenericProc BASS_ChannelGet3DPosition;
extern GenericProc BASS_ChannelGetLength;
extern GenericProc BASS_ChannelSetPosition;
extern GenericProc BASS_ChannelGetPosition;
extern BASS_ChannelGetLevel_t BASS_ChannelGetLevel;
extern GenericProc BASS_ChannelGetData;
extern BASS_ChannelSetSync_t BASS_ChannelSetSync;
extern GenericProc BASS_ChannelRemoveSync;
extern GenericProc BASS_ChannelSetDSP;
extern GenericProc BASS_ChannelSetLink;
extern GenericProc BASS_ChannelRemoveLink;
extern GenericProc BASS_ChannelSetFX;
extern GenericProc BASS_ChannelRemoveFX;
extern GenericProc BASS_FXSetParameters;
extern GenericProc BASS_FXGetParameters;
extern GenericProc BASS_FXReset;

// Optional, outside the table: the engine's own threads still running. An
// engine that has it is unloaded only while it answers 0.
extern BASS_ZorviThreadsRunning_t BASS_ZorviThreadsRunning;

// The 96 names in resolution order.
inline constexpr int kEntryPointCount = 96;
extern const char* const kEntryPointNames[kEntryPointCount];

// GnuTLS comes into the process with libcurl's LDAP and RTMP support, which the
// engine never uses (its TLS is OpenSSL's), and initialises itself as it
// loads unless told not to: 0.7 MB of tables and p11-kit state for nothing.
// This tells it not to; call it while the process has a single thread, before
// Load(). Load() takes the request back once the engine is in, so that no
// program started later inherits it. Nothing is changed when the variable was
// set already.
void SkipUnusedTlsInit();

// Loads the engine by file name through the normal search (LD_LIBRARY_PATH,
// the executable's RUNPATH) and resolves the table. Runs once; later calls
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
inline DWORD GetVersion() { return BASS_GetVersion ? BASS_GetVersion() : 0; }
inline int ErrorGetCode() { return BASS_ErrorGetCode ? BASS_ErrorGetCode() : BASS_ERROR_UNKNOWN; }
inline BOOL Init(int device, DWORD freq, DWORD flags, void* win, const void* clsid) {
    return BASS_Init ? BASS_Init(device, freq, flags, win, clsid) : 0;
}
inline BOOL Free() { return BASS_Free ? BASS_Free() : 0; }
inline BOOL SetConfig(DWORD option, DWORD value) {
    return BASS_SetConfig ? BASS_SetConfig(option, value) : 0;
}
inline DWORD GetConfig(DWORD option) { return BASS_GetConfig ? BASS_GetConfig(option) : ~DWORD{0}; }
inline BOOL SetConfigPtr(DWORD option, const void* value) {
    return BASS_SetConfigPtr ? BASS_SetConfigPtr(option, value) : 0;
}
inline HSTREAM StreamCreateURL(const void* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc,
                               void* user) {
    return BASS_StreamCreateURL ? BASS_StreamCreateURL(url, offset, flags, proc, user) : 0;
}
inline BOOL StreamFree(HSTREAM handle) { return BASS_StreamFree ? BASS_StreamFree(handle) : 0; }
inline QWORD StreamGetFilePosition(HSTREAM handle, DWORD mode) {
    return BASS_StreamGetFilePosition ? BASS_StreamGetFilePosition(handle, mode) : ~QWORD{0};
}
inline const char* ChannelGetTags(DWORD handle, DWORD tags) {
    return BASS_ChannelGetTags ? BASS_ChannelGetTags(handle, tags) : nullptr;
}
inline HSYNC ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user) {
    return BASS_ChannelSetSync ? BASS_ChannelSetSync(handle, type, param, proc, user) : 0;
}
inline BOOL ChannelPlay(DWORD handle, BOOL restart) {
    return BASS_ChannelPlay ? BASS_ChannelPlay(handle, restart) : 0;
}
inline BOOL ChannelStop(DWORD handle) { return BASS_ChannelStop ? BASS_ChannelStop(handle) : 0; }
inline DWORD ChannelIsActive(DWORD handle) {
    return BASS_ChannelIsActive ? BASS_ChannelIsActive(handle) : BASS_ACTIVE_STOPPED;
}
inline BOOL ChannelSetAttribute(DWORD handle, DWORD attrib, float value) {
    return BASS_ChannelSetAttribute ? BASS_ChannelSetAttribute(handle, attrib, value) : 0;
}
inline BOOL ChannelGetAttribute(DWORD handle, DWORD attrib, float* value) {
    return BASS_ChannelGetAttribute ? BASS_ChannelGetAttribute(handle, attrib, value) : 0;
}
inline DWORD ChannelGetLevel(DWORD handle) {
    return BASS_ChannelGetLevel ? BASS_ChannelGetLevel(handle) : ~DWORD{0};
}

}  // namespace Bass
