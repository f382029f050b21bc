/* The public header compiles as plain C, and the interface answers bad calls with the right
 * codes: version, not initialised, bad handles, bad options and modes, schemes. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bass.h"

/* Drives the C interface through its whole life in one process: before BASS_Init, initialised on
   device 0, freed, then initialised and freed again. The order of the blocks matters, since
   defaults are read before options are changed and the handle checks run while no stream has been
   opened. A failed check is printed and counted here and the run goes on, so one run reports them
   all. The count decides the exit status at the end. */
static int failures = 0;
/* The do/while makes the macro one statement, so it can stand in an unbraced if. The error code
   printed is the one left by the last engine call that cond made. */
#define CHECK(cond)                                                                            \
    do {                                                                                       \
        if (!(cond)) {                                                                         \
            fprintf(stderr, "%s:%d: CHECK failed: %s (error %d)\n", __FILE__, __LINE__, #cond, \
                    BASS_ErrorGetCode());                                                      \
            failures++;                                                                        \
        }                                                                                      \
    } while (0)

static void never_called(HSYNC s, DWORD c, DWORD d, void* u) {
    (void)s;
    (void)c;
    (void)d;
    (void)u;
    /* Counted without a message, as the sync is offered only on handles that must be refused. */
    failures++;
}

int main(void) {
    const QWORD all_ones = ~(QWORD)0;
    /* Spelled out in 16-bit units because the width of wchar_t varies by platform; the 0 ends the
       text. */
    const unsigned short ftp16[] = {'f', 't', 'p', ':', '/', '/', 'x', '/', 0};
    float volume = -1;

    CHECK(BASS_GetVersion() == 0x02040000u);
    /* The upper half carries the API version: 0x02040000 >> 16 is 0x0204. */
    CHECK((BASS_GetVersion() >> 16) == BASSVERSION);

    /* Before BASS_Init. */
    CHECK(BASS_StreamCreateURL("http://127.0.0.1:9/", 0, 0, NULL, NULL) == 0);
    /* Reads the code left by the refused call just above, so no other engine call may come between
       them. */
    CHECK(BASS_ErrorGetCode() == BASS_ERROR_INIT);
    CHECK(BASS_Free() == 0 && BASS_ErrorGetCode() == BASS_ERROR_INIT);
    /* This query reports a state, not success, so an unknown handle reads as stopped even before
       BASS_Init. */
    CHECK(BASS_ChannelIsActive(1) == BASS_ACTIVE_STOPPED);

    /* Options work without initialisation; unknown ones are refused. */
    CHECK(BASS_GetConfig(BASS_CONFIG_NET_TIMEOUT) == 5000);
    CHECK(BASS_GetConfig(BASS_CONFIG_NET_BUFFER) == 5000);
    CHECK(BASS_GetConfig(BASS_CONFIG_NET_PLAYLIST) == 0);
    CHECK(BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1) &&
          BASS_GetConfig(BASS_CONFIG_NET_PLAYLIST) == 1);
    /* Zero is a valid setting here, so the result of the set call is what shows that it was
       accepted. */
    CHECK(BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 0) && BASS_GetConfig(BASS_CONFIG_NET_PREBUF) == 0);
    CHECK(BASS_SetConfig(9999, 1) == 0 && BASS_ErrorGetCode() == BASS_ERROR_ILLPARAM);
    /* All ones marks failure, because 0 is a legal option value. */
    CHECK(BASS_GetConfig(9999) == 0xFFFFFFFFu && BASS_ErrorGetCode() == BASS_ERROR_ILLPARAM);
    CHECK(BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, "127.0.0.1:3128"));
    /* The pointer is tested first, so strcmp is not reached with NULL. */
    CHECK(BASS_GetConfigPtr(BASS_CONFIG_NET_PROXY) &&
          strcmp((const char*)BASS_GetConfigPtr(BASS_CONFIG_NET_PROXY), "127.0.0.1:3128") == 0);
    CHECK(BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, NULL));
    /* NULL is the proper answer for a cleared proxy, and BASS_OK is what tells it from a failed
       call. */
    CHECK(BASS_GetConfigPtr(BASS_CONFIG_NET_PROXY) == NULL && BASS_ErrorGetCode() == BASS_OK);

    /* Devices: only -1, 0 (and 1 as the first real one). */
    CHECK(BASS_Init(7, 44100, 0, NULL, NULL) == 0 && BASS_ErrorGetCode() == BASS_ERROR_DEVICE);
    CHECK(BASS_Init(-2, 44100, 0, NULL, NULL) == 0 && BASS_ErrorGetCode() == BASS_ERROR_DEVICE);
    CHECK(BASS_Init(0, 44100, 0, NULL, NULL));
    /* The refused calls above left BASS_ERROR_DEVICE, so this shows that a successful BASS_Init
       resets the code. */
    CHECK(BASS_ErrorGetCode() == BASS_OK);
    CHECK(BASS_Init(0, 44100, 0, NULL, NULL) == 0 && BASS_ErrorGetCode() == BASS_ERROR_ALREADY);

    /* Bad handles: 0, never issued, huge. */
    {
        /* No stream has been created yet, so even 1, a likely first handle, is unknown. */
        const DWORD handles[] = {0, 1, 12345, 0xFFFFFFFFu};
        size_t i;
        for (i = 0; i < sizeof handles / sizeof handles[0]; ++i) {
            DWORD h = handles[i];
            CHECK(BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED);
            CHECK(BASS_ChannelPlay(h, 0) == 0 && BASS_ErrorGetCode() == BASS_ERROR_HANDLE);
            CHECK(BASS_ChannelStop(h) == 0 && BASS_ErrorGetCode() == BASS_ERROR_HANDLE);
            CHECK(BASS_StreamFree(h) == 0 && BASS_ErrorGetCode() == BASS_ERROR_HANDLE);
            /* A position may be 0, so failure is all 64 bits set. */
            CHECK(BASS_StreamGetFilePosition(h, BASS_FILEPOS_END) == all_ones &&
                  BASS_ErrorGetCode() == BASS_ERROR_HANDLE);
            CHECK(BASS_ChannelGetTags(h, BASS_TAG_META) == NULL &&
                  BASS_ErrorGetCode() == BASS_ERROR_HANDLE);
            CHECK(BASS_ChannelSetSync(h, BASS_SYNC_META, 0, never_called, NULL) == 0 &&
                  BASS_ErrorGetCode() == BASS_ERROR_HANDLE);
            CHECK(BASS_ChannelSetAttribute(h, BASS_ATTRIB_VOL, 0.5f) == 0 &&
                  BASS_ErrorGetCode() == BASS_ERROR_HANDLE);
            CHECK(BASS_ChannelGetAttribute(h, BASS_ATTRIB_VOL, &volume) == 0 &&
                  BASS_ErrorGetCode() == BASS_ERROR_HANDLE);
            CHECK(BASS_ChannelGetLevel(h) == 0xFFFFFFFFu &&
                  BASS_ErrorGetCode() == BASS_ERROR_HANDLE);
        }
    }

    /* Schemes other than http/https never reach the network, in either text form. */
    CHECK(BASS_StreamCreateURL("ftp://127.0.0.1/x", 0, 0, NULL, NULL) == 0 &&
          BASS_ErrorGetCode() == BASS_ERROR_PROTOCOL);
    CHECK(BASS_StreamCreateURL("file:///etc/passwd", 0, 0, NULL, NULL) == 0 &&
          BASS_ErrorGetCode() == BASS_ERROR_PROTOCOL);
    /* Without BASS_UNICODE the same bytes would be read as 8-bit text, so the flag must match the
       array's type. */
    CHECK(BASS_StreamCreateURL(ftp16, 0, BASS_UNICODE, NULL, NULL) == 0 &&
          BASS_ErrorGetCode() == BASS_ERROR_PROTOCOL);
    CHECK(BASS_StreamCreateURL(NULL, 0, 0, NULL, NULL) == 0 &&
          BASS_ErrorGetCode() == BASS_ERROR_ILLPARAM);
    /* The CR LF would end the request line early and make "X: y" a header of its own, so the URL
       is refused as a bad parameter, not as a bad scheme. */
    CHECK(BASS_StreamCreateURL("http://127.0.0.1/a\r\nX: y", 0, 0, NULL, NULL) == 0 &&
          BASS_ErrorGetCode() == BASS_ERROR_ILLPARAM);

    CHECK(BASS_Free());
    /* A second free gives the same answer as one before any BASS_Init. */
    CHECK(BASS_Free() == 0 && BASS_ErrorGetCode() == BASS_ERROR_INIT);
    /* A second life after BASS_Free. */
    CHECK(BASS_Init(0, 48000, 0, NULL, NULL));
    CHECK(BASS_Free());

    if (failures) {
        fprintf(stderr, "engine C API: %d check(s) failed\n", failures);
        /* Returns 1, not the count: an exit status keeps 8 bits on POSIX, so 256 failures would
           read as 0. */
        return 1;
    }
    printf("engine C API: all checks passed\n");
    return 0;
}
