// Concurrency: create/play/stop/free cycles while other threads hammer old and new handles; a
// sync that blocks until the main thread stops its stream; BASS_Free while a sync blocks and
// while a creation waits on another thread.
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "EngineTest.h"

using namespace zorvi::test;
using namespace std::chrono_literals;

namespace {

std::atomic<int> g_syncCalls{0};

void CountingSync(HSYNC, DWORD channel, DWORD, void*) {
    g_syncCalls++;
    const char* meta = BASS_ChannelGetTags(channel, BASS_TAG_META);
    if (meta) CHECK(std::strlen(meta) < 5000);
}

// A sync that blocks until released, then uses its (by then stopped) stream.
struct Blocker {
    std::atomic<bool> entered{false}, release{false}, left{false};
    std::atomic<int> calls{0};
};

void BlockingSync(HSYNC, DWORD channel, DWORD, void* user) {
    auto* b = static_cast<Blocker*>(user);
    if (b->calls++ > 0) return;
    b->entered = true;
    WaitFor([&] { return b->release.load(); }, 60);
    BASS_ChannelGetTags(channel, BASS_TAG_META);
    BASS_ChannelIsActive(channel);
    b->left = true;
}

void Hammer(std::atomic<DWORD>& latest, std::atomic<bool>& stop, unsigned seed) {
    std::mt19937 random(seed);
    while (!stop) {
        const DWORD top = latest.load() + 2;
        for (DWORD h = top > 6 ? top - 6 : 0; h <= top; ++h) {
            BASS_ChannelIsActive(h);
            BASS_ChannelGetLevel(h);
            for (DWORD kind : {BASS_TAG_HTTP, BASS_TAG_ICY, BASS_TAG_META}) {
                const char* tags = BASS_ChannelGetTags(h, kind);
                if (tags) CHECK(std::strlen(tags) < 70000);
            }
            BASS_ChannelSetAttribute(h, BASS_ATTRIB_VOL, (random() % 101) / 100.0f);
            BASS_StreamGetFilePosition(h, BASS_FILEPOS_BUFFER);
            BASS_StreamGetFilePosition(h, BASS_FILEPOS_CONNECTED);
        }
        std::this_thread::yield();
    }
}

void Cycles(const std::string& url, int count, std::atomic<DWORD>& latest, unsigned seed) {
    std::mt19937 random(seed);
    for (int i = 0; i < count; ++i) {
        HSTREAM h = OpenUrl(url);
        CHECK_MSG(h != 0, "cycle %d: error %d", i, BASS_ErrorGetCode());
        if (!h) continue;
        DWORD previous = latest.load();
        while (h > previous && !latest.compare_exchange_weak(previous, h)) {
        }
        CHECK(BASS_ChannelSetSync(h, BASS_SYNC_META, 0, CountingSync, nullptr) != 0);
        CHECK(BASS_ChannelPlay(h, 0));
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 400));
        switch (random() % 3) {
            case 0:
                CHECK(BASS_ChannelStop(h));
                break;
            case 1:
                CHECK(BASS_StreamFree(h));
                break;
            default:
                break;  // left playing: BASS_Free at the end takes it
        }
        CHECK(BASS_StreamFree(h) == 0 || BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED);
    }
}

}  // namespace

int main() {
    CHECK(BASS_Init(0, 44100, 0, nullptr, nullptr));
    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 0);
    LocalStation station({"--title-interval", "0.3", "--metaint", "2000"});
    const std::string url = station.url("/listen.pls?sid=1");

    // 1. Cycles on two threads while three threads hammer old and new handles.
    {
        std::atomic<DWORD> latest{0};
        std::atomic<bool> stop{false};
        std::vector<std::thread> hammers;
        for (unsigned i = 0; i < 3; ++i)
            hammers.emplace_back([&, i] { Hammer(latest, stop, 100 + i); });
        std::thread second([&] { Cycles(url, 12, latest, 2); });
        Cycles(url, 12, latest, 1);
        second.join();
        stop = true;
        for (auto& t : hammers) t.join();
        std::printf("stress: %d sync calls, last handle %u\n", g_syncCalls.load(), latest.load());
        CHECK(g_syncCalls > 0);
    }

    // 2. A sync blocked in the program; the main thread stops its stream meanwhile.
    {
        Blocker blocker;
        HSTREAM h = OpenUrl(url);
        CHECK(h != 0);
        CHECK(BASS_ChannelSetSync(h, BASS_SYNC_META, 0, BlockingSync, &blocker) != 0);
        CHECK(BASS_ChannelPlay(h, 0));
        CHECK(WaitFor([&] { return blocker.entered.load(); }));
        CHECK(BASS_ChannelStop(h));  // must not wait for the callback
        CHECK(BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED);
        CHECK(BASS_StreamFree(h) == 0 && BASS_ErrorGetCode() == BASS_ERROR_HANDLE);
        blocker.release = true;
        CHECK(WaitFor([&] { return blocker.left.load(); }));
        std::this_thread::sleep_for(1000ms);
        CHECK(blocker.calls == 1);  // none after the stream was freed
    }

    // 3. BASS_Free while a sync blocks and a creation waits on a silent server.
    {
        Blocker blocker;
        HSTREAM h = OpenUrl(url);
        CHECK(h != 0);
        CHECK(BASS_ChannelSetSync(h, BASS_SYNC_META, 0, BlockingSync, &blocker) != 0);
        CHECK(BASS_ChannelPlay(h, 0));
        CHECK(WaitFor([&] { return blocker.entered.load(); }));
        RawServer silent([](int, const std::string&, const std::atomic<bool>& stop) {
            while (!stop) std::this_thread::sleep_for(20ms);
        });
        BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 60000);
        std::atomic<bool> createReturned{false};
        std::atomic<int> createError{-2};
        std::atomic<HSTREAM> created{1};
        std::thread creator([&] {
            created = OpenUrl(silent.url());
            createError = BASS_ErrorGetCode();
            createReturned = true;
        });
        std::this_thread::sleep_for(500ms);
        CHECK(!createReturned);
        CHECK(BASS_Free());
        CHECK(WaitFor([&] { return createReturned.load(); }, 10));
        creator.join();
        CHECK(created == 0 && createError == BASS_ERROR_INIT);
        CHECK(BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED);
        // The engine starts again while the old callback is still blocked.
        BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 5000);
        CHECK(BASS_Init(0, 44100, 0, nullptr, nullptr));
        HSTREAM again = OpenUrl(url);
        CHECK(again != 0 && again != h);
        CHECK(BASS_ChannelPlay(again, 0));
        CHECK(WaitFor([&] { return BASS_ChannelGetLevel(again) != 0xFFFFFFFFu; }));
        blocker.release = true;
        CHECK(WaitFor([&] { return blocker.left.load(); }));
        CHECK(BASS_Free());
    }
    return Finish("engine stress");
}
