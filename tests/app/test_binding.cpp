// The engine binding: loads by file name, resolves what the file exports,
// leaves the rest null, and never calls through a null entry.
// Usage: test_binding present|missing (LD_LIBRARY_PATH selects the file).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Check.h"
#include "binding/Bass.h"

namespace {

// The null-entry wrappers answer the engine's failure values.
void CheckSafeCalls(const char* when) {
    std::printf("-- %s\n", when);
    // The entry is null whenever this function runs, so no connection is attempted; the wrapper
    // answers by itself.
    CHECK_MSG(Bass::StreamCreateURL(u"http://127.0.0.1:1/", 0, 0, nullptr, nullptr) == 0,
              "StreamCreateURL fails");
    // Failure is all ones here because 0 is a valid position in a file.
    CHECK_MSG(Bass::StreamGetFilePosition(1, Bass::BASS_FILEPOS_END) == ~Bass::QWORD{0},
              "StreamGetFilePosition answers all ones");
    CHECK_MSG(Bass::ChannelGetTags(1, Bass::BASS_TAG_ICY) == nullptr, "ChannelGetTags is null");
    CHECK_MSG(Bass::ChannelSetSync(1, Bass::BASS_SYNC_META, 0, nullptr, nullptr) == 0,
              "ChannelSetSync fails");
    CHECK_MSG(Bass::ChannelPlay(1, 0) == 0, "ChannelPlay fails");
    CHECK_MSG(Bass::ChannelStop(1) == 0, "ChannelStop fails");
    CHECK_MSG(Bass::StreamFree(1) == 0, "StreamFree fails");
    CHECK_MSG(Bass::SetConfigPtr(Bass::BASS_CONFIG_NET_PROXY, nullptr) == 0, "SetConfigPtr fails");
}

}  // namespace

int main(int argc, char** argv) {
    // Any other argument, or none, selects the missing case.
    const bool present = argc > 1 && std::strcmp(argv[1], "present") == 0;

    // Has to come before the first Load(), while the table is still empty.
    CheckSafeCalls("before loading");
    CHECK_MSG(Bass::GetVersion() == 0, "no version before loading");

    const bool loaded = Bass::Load();
    CHECK_MSG(loaded == present, "%s", present ? "the file loads" : "a missing file does not load");
    // Holds for failure too: in the missing run the second call must also answer false.
    CHECK_MSG(Bass::Load() == loaded, "a second Load gives the first result");
    if (present) {
        // The stand-in engine exports eight of the entries the player calls.
        CHECK_MSG(Bass::ResolvedCount() == 8, "only the exported entries resolve");
        // Looks at the table's pointers themselves, since a wrapper would hide a null entry behind
        // its failure value.
        CHECK_MSG(Bass::BASS_Init && Bass::BASS_Free && Bass::BASS_GetVersion &&
                      Bass::BASS_ChannelGetLevel,
                  "exported entries are set");
        CHECK_MSG(!Bass::BASS_StreamCreateURL && !Bass::BASS_ChannelPlay &&
                      !Bass::BASS_StreamFree && !Bass::BASS_ChannelGetTags,
                  "missing entries stay null");
        CHECK_MSG(Bass::GetVersion() >> 16 == Bass::kVersionHigh, "the version comes through");
        CHECK_MSG(std::strlen(Bass::LoadError()) == 0, "no load error");
        CheckSafeCalls("loaded, entries missing");
    } else {
        CHECK_MSG(Bass::ResolvedCount() == 0, "nothing resolves");
        CHECK_MSG(std::strstr(Bass::LoadError(), "libbass.so") != nullptr,
                  "the loader's message names the file");
        CHECK_MSG(Bass::Init(-1, 44100, 0, nullptr, nullptr) == 0, "Init fails");
        // With no library there is no engine to ask, so the wrapper supplies a code. An answer of
        // 0 would read as no error after the failed Init.
        CHECK_MSG(Bass::ErrorGetCode() == Bass::BASS_ERROR_UNKNOWN, "error code is unknown");
        CHECK_MSG(Bass::ChannelSetAttribute(0, Bass::BASS_ATTRIB_VOL, 0.5f) == 0,
                  "the volume call made while the window is built fails quietly");
    }
    if (present) {
        // While the engine reports threads of its own, unloading would pull code from under
        // them: the library and its table stay.
        CHECK_MSG(Bass::BASS_ZorviThreadsRunning != nullptr, "the thread query resolves");
        setenv("ZORVI_FAKE_THREADS", "2", 1);
        CHECK_MSG(!Bass::Unload(), "Unload refuses while engine threads run");
        // A refused Unload must change nothing. The version call shows that the entries still lead
        // into a mapped library, not just that the table is filled.
        CHECK_MSG(Bass::Loaded() && Bass::ResolvedCount() == 8 && Bass::GetVersion() != 0,
                  "the engine stays loaded and callable");
        // Needed for the Unload below, which would otherwise be refused again.
        setenv("ZORVI_FAKE_THREADS", "0", 1);
    }
    // Runs in the missing case as well, where Unload has nothing to release and must still answer
    // true.
    CHECK_MSG(Bass::Unload(), "Unload goes ahead once no engine thread runs");
    // The thread query is checked apart from the count: left set, it would point into code that is
    // gone, and the next Unload could call it.
    CHECK_MSG(Bass::ResolvedCount() == 0 && !Bass::Loaded() && !Bass::BASS_ZorviThreadsRunning,
              "Unload clears the table");
    // The same answers as before loading show that the wrappers look at the table on each call and
    // keep no earlier pointer.
    CheckSafeCalls("after unloading");
    // The result is left unchecked; what matters is the state afterwards.
    Bass::Unload();
    CHECK_MSG(!Bass::Loaded() && Bass::ResolvedCount() == 0, "a second Unload is harmless");
    return zorvi::test::Finish("test_binding");
}
