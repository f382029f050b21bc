/* A small stand-in engine for start-up and window tests. Built once per
 * variant (version word, failing init) into its own folder as libbass.so.
 * Every call is appended to the file named by ZORVI_FAKE_LOG. Tests steer the
 * channel state through fake_set_channel(). */
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#define EXPORT __attribute__((visibility("default")))

#ifndef FAKE_VERSION
#define FAKE_VERSION 0x02040000u
#endif
#ifndef FAKE_INIT_ERROR
#define FAKE_INIT_ERROR 0
#endif

typedef uint64_t QWORD;

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static uint32_t playingHandle;
static uint32_t activeState;
static uint32_t levelWord;
static __thread int lastError;
static float lastVolume = -1.0f;
static uint32_t lastVolumeHandle;
static int volumeCalls;
static float volumeAtPlay = -1.0f; /* the playing handle's volume when it was started; -1: none */

static void note(const char* format, ...) __attribute__((format(printf, 1, 2)));

#include <stdarg.h>
static void note(const char* format, ...) {
    const char* path = getenv("ZORVI_FAKE_LOG");
    if (!path || !*path) return;
    pthread_mutex_lock(&lock);
    FILE* f = fopen(path, "a");
    if (f) {
        va_list args;
        va_start(args, format);
        vfprintf(f, format, args);
        va_end(args);
        fputc('\n', f);
        fclose(f);
    }
    pthread_mutex_unlock(&lock);
}

EXPORT uint32_t BASS_GetVersion(void) {
    note("BASS_GetVersion");
    return FAKE_VERSION;
}

EXPORT int BASS_ErrorGetCode(void) { return lastError; }

EXPORT int BASS_Init(int device, uint32_t freq, uint32_t flags, void* win, const void* clsid) {
    note("BASS_Init %d %u %u %s %s", device, freq, flags, win ? "window" : "null",
         clsid ? "clsid" : "null");
    lastError = FAKE_INIT_ERROR;
    return FAKE_INIT_ERROR == 0;
}

EXPORT int BASS_Free(void) {
    note("BASS_Free");
    return 1;
}

/* Threads it pretends to run: the number in ZORVI_FAKE_THREADS, read at each call. */
EXPORT uint32_t BASS_ZorviThreadsRunning(void) {
    const char* threads = getenv("ZORVI_FAKE_THREADS");
    return threads ? (uint32_t)strtoul(threads, NULL, 10) : 0;
}

EXPORT int BASS_SetConfig(uint32_t option, uint32_t value) {
    note("BASS_SetConfig %u %u", option, value);
    return 1;
}

#ifdef FAKE_STREAMS
/* Streams that open at once and play when asked; the error code a stopped
 * channel's state query sets is steered by the test. */
static int stopError;
static uint32_t nextStream = 7;

/* A play held until the next state query, which answers from before the play
 * and calls the test's hook once the play is let go: the query's caller then
 * meets a worker that ended after it looked at the channel. */
static pthread_cond_t playReleased = PTHREAD_COND_INITIALIZER;
static int holdPlay;    /* the next play waits for a state query */
static int playWaiting; /* a play waits now */
static void (*afterRelease)(void);

EXPORT void fake_hold_next_play(void (*hook)(void)) {
    pthread_mutex_lock(&lock);
    holdPlay = 1;
    afterRelease = hook;
    pthread_mutex_unlock(&lock);
}

EXPORT uint32_t BASS_StreamCreateURL(const void* url, uint32_t offset, uint32_t flags, void* proc,
                                  void* user) {
    (void)url, (void)offset, (void)flags, (void)proc, (void)user;
    pthread_mutex_lock(&lock);
    uint32_t handle = nextStream++;
    pthread_mutex_unlock(&lock);
    note("BASS_StreamCreateURL %u", handle);
    lastError = 0;
    return handle;
}

EXPORT int BASS_ChannelPlay(uint32_t handle, int restart) {
    (void)restart;
    note("BASS_ChannelPlay %u", handle);
    pthread_mutex_lock(&lock);
    if (holdPlay) {
        holdPlay = 0;
        playWaiting = 1;
        while (playWaiting) pthread_cond_wait(&playReleased, &lock);
    }
    playingHandle = handle;
    activeState = 1;
    volumeAtPlay = volumeCalls > 0 && lastVolumeHandle == handle ? lastVolume : -1.0f;
    pthread_mutex_unlock(&lock);
    return 1;
}

EXPORT int BASS_ChannelStop(uint32_t handle) {
    note("BASS_ChannelStop %u", handle);
    pthread_mutex_lock(&lock);
    if (handle == playingHandle) activeState = 0;
    pthread_mutex_unlock(&lock);
    return 1;
}

EXPORT void fake_set_stop_error(int code) {
    pthread_mutex_lock(&lock);
    stopError = code;
    pthread_mutex_unlock(&lock);
}
#endif

EXPORT uint32_t BASS_ChannelIsActive(uint32_t handle) {
    pthread_mutex_lock(&lock);
    uint32_t state = handle && handle == playingHandle ? activeState : 0;
#ifdef FAKE_STREAMS
    lastError = state == 0 ? stopError : 0;
    void (*hook)(void) = NULL;
    if (playWaiting) {
        playWaiting = 0;
        hook = afterRelease;
        pthread_cond_broadcast(&playReleased);
    }
    pthread_mutex_unlock(&lock);
    if (hook) hook();
#else
    pthread_mutex_unlock(&lock);
#endif
    return state;
}

EXPORT uint32_t BASS_ChannelGetLevel(uint32_t handle) {
    pthread_mutex_lock(&lock);
    uint32_t level = handle && handle == playingHandle ? levelWord : 0xFFFFFFFFu;
    pthread_mutex_unlock(&lock);
    return level;
}

EXPORT int BASS_ChannelSetAttribute(uint32_t handle, uint32_t attrib, float value) {
    pthread_mutex_lock(&lock);
    if (attrib == 2) {
        lastVolume = value;
        lastVolumeHandle = handle;
        ++volumeCalls;
    }
    pthread_mutex_unlock(&lock);
    return handle != 0 && handle == playingHandle;
}

/* Test controls. */
EXPORT void fake_set_channel(uint32_t handle, uint32_t active, uint32_t level) {
    pthread_mutex_lock(&lock);
    playingHandle = handle;
    activeState = active;
    levelWord = level;
    pthread_mutex_unlock(&lock);
}

EXPORT float fake_volume_at_play(void) {
    pthread_mutex_lock(&lock);
    float volume = volumeAtPlay;
    pthread_mutex_unlock(&lock);
    return volume;
}

EXPORT int fake_volume(uint32_t* handle, float* value) {
    pthread_mutex_lock(&lock);
    int calls = volumeCalls;
    if (handle) *handle = lastVolumeHandle;
    if (value) *value = lastVolume;
    pthread_mutex_unlock(&lock);
    return calls;
}
