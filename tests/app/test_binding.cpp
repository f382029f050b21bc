// The engine binding: loads by file name, resolves what the file exports,
// leaves the rest null, and never calls through a null entry.
// Usage: test_binding present|missing (LD_LIBRARY_PATH selects the file).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "binding/Bass.h"

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
    std::printf("%s %s\n", ok ? "PASS" : "FAIL", what);
    if (!ok) ++failures;
}

// The null-entry wrappers answer the engine's failure values.
void CheckSafeCalls(const char* when) {
    std::printf("-- %s\n", when);
    Check(Bass::StreamCreateURL(u"http://127.0.0.1:1/", 0, 0, nullptr, nullptr) == 0,
          "StreamCreateURL fails");
    Check(Bass::StreamGetFilePosition(1, Bass::BASS_FILEPOS_END) == ~Bass::QWORD{0},
          "StreamGetFilePosition answers all ones");
    Check(Bass::ChannelGetTags(1, Bass::BASS_TAG_ICY) == nullptr, "ChannelGetTags is null");
    Check(Bass::ChannelSetSync(1, Bass::BASS_SYNC_META, 0, nullptr, nullptr) == 0,
          "ChannelSetSync fails");
    Check(Bass::ChannelPlay(1, 0) == 0, "ChannelPlay fails");
    Check(Bass::ChannelStop(1) == 0, "ChannelStop fails");
    Check(Bass::StreamFree(1) == 0, "StreamFree fails");
    Check(Bass::SetConfigPtr(Bass::BASS_CONFIG_NET_PROXY, nullptr) == 0, "SetConfigPtr fails");
}

}  // namespace

int main(int argc, char** argv) {
    const bool present = argc > 1 && std::strcmp(argv[1], "present") == 0;

    CheckSafeCalls("before loading");
    Check(Bass::GetVersion() == 0, "no version before loading");

    const bool loaded = Bass::Load();
    Check(loaded == present, present ? "the file loads" : "a missing file does not load");
    Check(Bass::Load() == loaded, "a second Load gives the first result");
    if (present) {
        // The stand-in engine exports eight of the entries the player calls.
        Check(Bass::ResolvedCount() == 8, "only the exported entries resolve");
        Check(Bass::BASS_Init && Bass::BASS_Free && Bass::BASS_GetVersion &&
                  Bass::BASS_ChannelGetLevel,
              "exported entries are set");
        Check(!Bass::BASS_StreamCreateURL && !Bass::BASS_ChannelPlay && !Bass::BASS_StreamFree &&
                  !Bass::BASS_ChannelGetTags,
              "missing entries stay null");
        Check(Bass::GetVersion() >> 16 == Bass::kVersionHigh, "the version comes through");
        Check(std::strlen(Bass::LoadError()) == 0, "no load error");
        CheckSafeCalls("loaded, entries missing");
    } else {
        Check(Bass::ResolvedCount() == 0, "nothing resolves");
        Check(std::strstr(Bass::LoadError(), "libbass.so") != nullptr,
              "the loader's message names the file");
        Check(Bass::Init(-1, 44100, 0, nullptr, nullptr) == 0, "Init fails");
        Check(Bass::ErrorGetCode() == Bass::BASS_ERROR_UNKNOWN, "error code is unknown");
        Check(Bass::ChannelSetAttribute(0, Bass::BASS_ATTRIB_VOL, 0.5f) == 0,
              "the volume call made while the window is built fails quietly");
    }
    if (present) {
        // While the engine reports threads of its own, unloading would pull code from under
        // them: the library and its table stay.
        Check(Bass::BASS_ZorviThreadsRunning != nullptr, "the thread query resolves");
        setenv("ZORVI_FAKE_THREADS", "2", 1);
        Check(!Bass::Unload(), "Unload refuses while engine threads run");
        Check(Bass::Loaded() && Bass::ResolvedCount() == 8 && Bass::GetVersion() != 0,
              "the engine stays loaded and callable");
        setenv("ZORVI_FAKE_THREADS", "0", 1);
    }
    Check(Bass::Unload(), "Unload goes ahead once no engine thread runs");
    Check(Bass::ResolvedCount() == 0 && !Bass::Loaded() && !Bass::BASS_ZorviThreadsRunning,
          "Unload clears the table");
    CheckSafeCalls("after unloading");
    Bass::Unload();
    Check(true, "a second Unload is harmless");
    return failures == 0 ? 0 : 1;
}
