#include "Wasapi.h"

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <chrono>

#include "Log.h"
#include "System.h"
#include "WasapiCom.h"

namespace zorvi::audio {

// Told by the system (on its own thread) of changes to the endpoints; it only sets the
// watcher's event. It keeps its own copy of the event's handle, so that a call that comes late
// after the watcher is gone still finds a valid one.
class WasapiNotifier final : public IMMNotificationClient {
public:
    explicit WasapiNotifier(HANDLE changed) {
        if (!DuplicateHandle(GetCurrentProcess(), changed, GetCurrentProcess(), &changed_, 0, FALSE,
                             DUPLICATE_SAME_ACCESS))
            changed_ = nullptr;
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1) + 1; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = refs_.fetch_sub(1) - 1;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, __uuidof(IUnknown)) ||
            IsEqualIID(iid, __uuidof(IMMNotificationClient))) {
            AddRef();
            *out = static_cast<IMMNotificationClient*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override {
        // The console role is the one the stream opens (GetDefaultAudioEndpoint below).
        if (flow == eRender && role == eConsole && changed_) SetEvent(changed_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override {
        return S_OK;
    }

private:
    ~WasapiNotifier() {
        if (changed_) CloseHandle(changed_);
    }
    std::atomic<ULONG> refs_{1};
    HANDLE changed_ = nullptr;
};

std::shared_ptr<WasapiDevice> WasapiDevice::connect(int timeoutMs) {
    std::shared_ptr<WasapiDevice> device(new WasapiDevice);
    if (!device->cancel_ || !device->lost_ || !device->changed_) {
        LogLine("WASAPI: no event for the output's watcher (error %lu)", GetLastError());
        return nullptr;
    }
    threadStarted();
    try {
        device->watcher_ = std::thread([raw = device.get()] {
            NameThisThread("zorvi-wasapi");
            raw->watchMain();
        });
    } catch (...) {
        threadJoined();
        return nullptr;
    }
    // An endpoint that comes up within the bound (the audio service starting beside the program)
    // is taken: the watcher tries again at its first pace until then.
    std::unique_lock lock(device->firstMutex_);
    device->firstDone_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [&] { return device->ready_.load(); });
    if (!device->ready()) return nullptr;
    return device;
}

WasapiDevice::~WasapiDevice() {
    if (!watcher_.joinable()) return;
    cancel_.set();
    watcher_.join();
    threadJoined();
}

std::unique_ptr<OutputSink> WasapiDevice::openSink(int rate, float volume,
                                                   std::function<void()> wake) {
    return std::make_unique<WasapiSink>(shared_from_this(), rate, volume, std::move(wake));
}

void WasapiDevice::lost() {
    // At once, so that no stream opens a sink on the lost endpoint meanwhile.
    ready_ = false;
    lost_.set();
}

void WasapiDevice::watchMain() {
    ComApartment com;
    FailureLog log;
    if (log.failed("CoInitializeEx", com.result())) return;
    ComPtr<IMMDeviceEnumerator> enumerator;
    WasapiNotifier* notifier = nullptr;
    int retryMs = kFirstRetryMs;
    bool everReady = false;
    DWORD wait = 0;  // the first look at once
    for (;;) {
        const HANDLE events[] = {cancel_.get(), lost_.get(), changed_.get()};
        const DWORD woken = WaitForMultipleObjects(3, events, FALSE, wait);
        if (woken == WAIT_OBJECT_0) break;
        if (woken == WAIT_FAILED) {
            LogLine("WASAPI: the output's watcher cannot wait (error %lu)", GetLastError());
            break;
        }
        if (woken == WAIT_OBJECT_0 + 1) {
            // A sink found the endpoint gone: look again after a pause, which grows while it
            // stays away.
            ready_ = false;
            wait = retryMs;
            continue;
        }
        // A changed default endpoint is looked at at once; its streams move to it.
        if (woken == WAIT_OBJECT_0 + 2) ready_ = false;
        if (!enumerator) {
            if (log.failed("CoCreateInstance(MMDeviceEnumerator)",
                           CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                            __uuidof(IMMDeviceEnumerator), enumerator.putVoid()))) {
                wait = retryMs;
                continue;
            }
            notifier = new WasapiNotifier(changed_.get());
            // Without it a changed default is still found once the old endpoint fails.
            log.failed("IMMDeviceEnumerator::RegisterEndpointNotificationCallback",
                       enumerator->RegisterEndpointNotificationCallback(notifier));
        }
        if (probe(enumerator.get(), log)) {
            log.succeeded();
            retryMs = kFirstRetryMs;
            everReady = true;
            generation_.fetch_add(1);
            {
                std::lock_guard lock(firstMutex_);
                ready_ = true;
            }
            firstDone_.notify_all();
            wait = INFINITE;
        } else {
            wait = retryMs;
            // Backing off is for an endpoint lost later; the first one is waited for at one
            // pace.
            if (everReady) retryMs = std::min(retryMs * 2, kMaxRetryMs);
        }
    }
    if (enumerator && notifier) enumerator->UnregisterEndpointNotificationCallback(notifier);
    if (notifier) notifier->Release();
}

bool WasapiDevice::probe(IMMDeviceEnumerator* enumerator, FailureLog& log) {
    ComPtr<IMMDevice> endpoint;
    if (log.failed("IMMDeviceEnumerator::GetDefaultAudioEndpoint",
                   enumerator->GetDefaultAudioEndpoint(eRender, eConsole, endpoint.put())))
        return false;
    ComPtr<IAudioClient> client;
    if (log.failed("IMMDevice::Activate", endpoint->Activate(__uuidof(IAudioClient), CLSCTX_ALL,
                                                             nullptr, client.putVoid())))
        return false;
    WAVEFORMATEX* mix = nullptr;
    if (log.failed("IAudioClient::GetMixFormat", client->GetMixFormat(&mix))) return false;
    // A stream that the endpoint takes now, not only an endpoint that is listed.
    const HRESULT hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0,
                                          REFERENCE_TIME(kWasapiBufferMs) * 10000, 0, mix, nullptr);
    CoTaskMemFree(mix);
    return !log.failed("IAudioClient::Initialize", hr);
}

std::shared_ptr<OutputDevice> ConnectDefaultOutput(int timeoutMs) {
    return WasapiDevice::connect(timeoutMs);
}

int OutputThreadsAlive() { return WasapiDevice::threadsAlive(); }

}  // namespace zorvi::audio
