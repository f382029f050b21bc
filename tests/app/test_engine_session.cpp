// The engine's owner: the start-up steps it runs and where it stops, and the
// end it makes: the engine freed whatever Open() reached, and unloaded only by
// the session that bound it and only when no thread of the engine's runs.
// Usage: test_engine_session CASE, with LD_LIBRARY_PATH selecting the
// stand-in engine and ZORVI_FAKE_LOG naming the file its calls go to.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Check.h"
#include "app/EngineSession.h"
#include "binding/Bass.h"
#include "binding/Engine.h"

namespace {

using zorvi::app::EngineSession;
using Result = EngineSession::OpenResult;

struct Case {
    const char* name;
    const char* threads;  // ZORVI_FAKE_THREADS, or null
    bool boundBefore;     // the binding was loaded before the session was made
    Result result;
    int errorCode;  // the engine's code after Open
    std::vector<std::string> calls;
    bool loadedAfter;  // still bound once the session is gone
};

const std::string kInit = "BASS_Init -1 44100 0 window null";
const std::vector<Case> kCases = {
    {"ready",
     nullptr,
     false,
     Result::Ready,
     0,
     {"BASS_GetVersion", kInit, "BASS_SetConfig 21 1", "BASS_SetConfig 15 0",
      "BASS_SetConfig 68098 1", "BASS_Free"},
     false},
    {"wrong-version",
     nullptr,
     false,
     Result::WrongVersion,
     0,
     {"BASS_GetVersion", "BASS_Free"},
     false},
    {"device-fails",
     nullptr,
     false,
     Result::DeviceFailed,
     3,
     {"BASS_GetVersion", kInit, "BASS_Free"},
     false},
    // Unloading under a running engine thread would pull its code away.
    {"engine-threads",
     "2",
     false,
     Result::Ready,
     0,
     {"BASS_GetVersion", kInit, "BASS_SetConfig 21 1", "BASS_SetConfig 15 0",
      "BASS_SetConfig 68098 1", "BASS_Free"},
     true},
    // One session per window in a process that bound the engine itself.
    {"bound-before",
     nullptr,
     true,
     Result::Ready,
     0,
     {"BASS_GetVersion", kInit, "BASS_SetConfig 21 1", "BASS_SetConfig 15 0",
      "BASS_SetConfig 68098 1", "BASS_Free"},
     true},
};

std::vector<std::string> ReadLines(const char* path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "[" + line + "]";
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const char* log = std::getenv("ZORVI_FAKE_LOG");
    if (argc != 2 || !log) {
        std::fprintf(stderr, "usage: ZORVI_FAKE_LOG=FILE test_engine_session CASE\n");
        return 2;
    }
    const Case* c = nullptr;
    for (const Case& each : kCases) {
        if (std::strcmp(each.name, argv[1]) == 0) c = &each;
    }
    if (!c) {
        std::fprintf(stderr, "unknown case %s\n", argv[1]);
        return 2;
    }
    std::remove(log);
    if (c->threads) setenv("ZORVI_FAKE_THREADS", c->threads, 1);
    if (c->boundBefore) CHECK_MSG(Bass::Load(), "the engine binds before the session");

    int window = 0;  // stands for the window's handle
    {
        EngineSession session;
        CHECK_MSG(session.Loaded(), "the session binds the engine");
        const Result result = session.Open(&window);
        CHECK_MSG(result == c->result, "Open stops where the engine fails");
        CHECK_MSG(zorvi::engine::LastError() == c->errorCode, "the engine's code stays readable");
        CHECK_MSG(ReadLines(log).size() + 1 == c->calls.size(),
                  "nothing freed while the session lives");
    }
    const std::vector<std::string> calls = ReadLines(log);
    CHECK_MSG(calls == c->calls, "engine calls %s, expected %s", Joined(calls).c_str(),
              Joined(c->calls).c_str());
    CHECK_MSG(Bass::Loaded() == c->loadedAfter, "%s",
              c->loadedAfter ? "the engine stays bound" : "the engine is unloaded");
    return zorvi::test::Finish(c->name);
}
