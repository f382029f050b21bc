/*
 * Turns HRESULTs into readable text and keeps a failure that is retried from filling the log.
 * Callers pass each result through failed(), which compares it with the last failure told and, if
 * it differs, logs the text DescribeHresult finds in the table here or in the system's messages.
 * succeeded() clears that memory; it belongs after the whole task has worked, since until then the
 * same failure stays silent. The remembered pair is shared between threads under a mutex.
 */
#include "WasapiCom.h"

#include <audioclient.h>

#include <cstdio>

#include "Log.h"

namespace zorvi::audio {

namespace {

struct Known {
    HRESULT hr;
    const char* name;
    const char* meaning;
};

// The audio client's own codes: the system's message table does not know them.
constexpr Known kAudioClientCodes[] = {
    {AUDCLNT_E_NOT_INITIALIZED, "AUDCLNT_E_NOT_INITIALIZED", "the stream is not initialised"},
    {AUDCLNT_E_ALREADY_INITIALIZED, "AUDCLNT_E_ALREADY_INITIALIZED",
     "the stream is already initialised"},
    {AUDCLNT_E_WRONG_ENDPOINT_TYPE, "AUDCLNT_E_WRONG_ENDPOINT_TYPE",
     "the endpoint is not a render device"},
    {AUDCLNT_E_DEVICE_INVALIDATED, "AUDCLNT_E_DEVICE_INVALIDATED",
     "the device was removed, disabled or reconfigured"},
    {AUDCLNT_E_NOT_STOPPED, "AUDCLNT_E_NOT_STOPPED", "the stream is not stopped"},
    {AUDCLNT_E_BUFFER_TOO_LARGE, "AUDCLNT_E_BUFFER_TOO_LARGE",
     "more frames asked for than the buffer has room for"},
    {AUDCLNT_E_OUT_OF_ORDER, "AUDCLNT_E_OUT_OF_ORDER", "a buffer call out of order"},
    {AUDCLNT_E_UNSUPPORTED_FORMAT, "AUDCLNT_E_UNSUPPORTED_FORMAT",
     "the device does not take this format"},
    {AUDCLNT_E_INVALID_SIZE, "AUDCLNT_E_INVALID_SIZE", "an invalid buffer size"},
    {AUDCLNT_E_DEVICE_IN_USE, "AUDCLNT_E_DEVICE_IN_USE",
     "the device is held in exclusive mode by another program"},
    {AUDCLNT_E_BUFFER_OPERATION_PENDING, "AUDCLNT_E_BUFFER_OPERATION_PENDING",
     "a buffer operation is pending"},
    {AUDCLNT_E_THREAD_NOT_REGISTERED, "AUDCLNT_E_THREAD_NOT_REGISTERED",
     "the thread is not registered"},
    {AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED, "AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED",
     "exclusive mode is not allowed"},
    {AUDCLNT_E_ENDPOINT_CREATE_FAILED, "AUDCLNT_E_ENDPOINT_CREATE_FAILED",
     "the endpoint could not be created"},
    {AUDCLNT_E_SERVICE_NOT_RUNNING, "AUDCLNT_E_SERVICE_NOT_RUNNING",
     "the Windows audio service is not running"},
    {AUDCLNT_E_EVENTHANDLE_NOT_EXPECTED, "AUDCLNT_E_EVENTHANDLE_NOT_EXPECTED",
     "the stream was not initialised for events"},
    {AUDCLNT_E_EXCLUSIVE_MODE_ONLY, "AUDCLNT_E_EXCLUSIVE_MODE_ONLY",
     "the device plays in exclusive mode only"},
    {AUDCLNT_E_BUFDURATION_PERIOD_NOT_EQUAL, "AUDCLNT_E_BUFDURATION_PERIOD_NOT_EQUAL",
     "buffer duration and period differ"},
    {AUDCLNT_E_EVENTHANDLE_NOT_SET, "AUDCLNT_E_EVENTHANDLE_NOT_SET",
     "no event handle was set before the start"},
    {AUDCLNT_E_INCORRECT_BUFFER_SIZE, "AUDCLNT_E_INCORRECT_BUFFER_SIZE", "a wrong buffer size"},
    {AUDCLNT_E_BUFFER_SIZE_ERROR, "AUDCLNT_E_BUFFER_SIZE_ERROR", "a buffer size out of range"},
    {AUDCLNT_E_CPUUSAGE_EXCEEDED, "AUDCLNT_E_CPUUSAGE_EXCEEDED",
     "the audio engine's CPU use was exceeded"},
    {AUDCLNT_E_BUFFER_ERROR, "AUDCLNT_E_BUFFER_ERROR", "the buffer could not be obtained"},
    {AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED, "AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED",
     "the buffer size is not aligned"},
    {AUDCLNT_E_INVALID_DEVICE_PERIOD, "AUDCLNT_E_INVALID_DEVICE_PERIOD",
     "an invalid device period"},
    {AUDCLNT_E_INVALID_STREAM_FLAG, "AUDCLNT_E_INVALID_STREAM_FLAG", "an invalid stream flag"},
    {AUDCLNT_E_RESOURCES_INVALIDATED, "AUDCLNT_E_RESOURCES_INVALIDATED",
     "the stream's resources were invalidated"},
};

}  // namespace

std::string DescribeHresult(HRESULT hr) {
    char code[16];
    // HRESULT is signed, so the cast gives %lX its unsigned type: -2004287484 prints as
    // 0x88890004. That is ten characters and a terminator, within the 16.
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    for (const Known& known : kAudioClientCodes)
        if (known.hr == hr) return std::string(code) + " " + known.name + ": " + known.meaning;
    char text[256];
    // Ignoring inserts matters because no arguments are passed: a message containing %1 would
    // otherwise look for one. The length returned leaves out the terminator and is 0 on failure,
    // when the trimming below does nothing.
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, static_cast<DWORD>(hr), 0, text, sizeof text, nullptr);
    // The system's texts end with a full stop and a line break; the log line has its own end.
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                          text[length - 1] == '.' || text[length - 1] == ' '))
        --length;
    if (length == 0) return std::string(code) + ": no description known";
    return std::string(code) + ": " + std::string(text, length);
}

bool FailureLog::failed(const char* call, HRESULT hr) {
    // A success leaves the memory alone: on each retry the early calls may succeed before a later
    // one fails again, and clearing here would log that failure every time.
    if (SUCCEEDED(hr)) return false;
    {
        std::lock_guard lock(mutex_);
        // The call is compared by pointer, not by text, so callers should pass string literals,
        // which also outlive the log. Only the last failure is kept: A, B, A gives three lines, A,
        // A, B gives two. A silent repeat still returns true, so the caller takes its failure
        // path.
        if (hr == told_ && call == call_) return true;
        told_ = hr;
        call_ = call;
    }
    // Outside the lock, so that formatting and writing hold up no other thread.
    LogLine("WASAPI %s failed: %s", call, DescribeHresult(hr).c_str());
    return true;
}

void FailureLog::succeeded() {
    std::lock_guard lock(mutex_);
    // S_OK equals no failing code, so the next failure is told whatever it is.
    told_ = S_OK;
    call_ = nullptr;
}

}  // namespace zorvi::audio
