// One WASAPI playback stream and its render thread.
#include <audioclient.h>
#include <audiopolicy.h>
#include <avrt.h>
#include <mmreg.h>

#include <algorithm>
#include <chrono>

#include "Log.h"
#include "System.h"
#include "Wasapi.h"
#include "WasapiCom.h"

namespace zorvi::audio {

namespace {

// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, spelled out: the header defines it only for one unit of a
// program that asks for its GUIDs to be instantiated.
constexpr GUID kFloatSubtype = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// No event from a started endpoint for this long: it is asked directly whether it is still
// there (an endpoint lost without a word stops signalling).
constexpr DWORD kSilentEndpointMs = 500;

int64_t QpcNow100ns() {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    // Split so that the product does not overflow after days of uptime.
    const int64_t f = frequency.QuadPart;
    return count.QuadPart / f * 10'000'000 + count.QuadPart % f * 10'000'000 / f;
}

bool LostEndpoint(HRESULT hr) {
    return hr == AUDCLNT_E_DEVICE_INVALIDATED || hr == AUDCLNT_E_SERVICE_NOT_RUNNING ||
           hr == AUDCLNT_E_RESOURCES_INVALIDATED;
}

}  // namespace

// The render thread's own state: the COM objects live and die on it.
class WasapiSink::Render {
public:
    explicit Render(WasapiSink& sink) : s_(sink), log_(sink.device_->sinkLog()) {}
    ~Render() {
        if (started_) client_->Stop();
        if (mmcss_) AvRevertMmThreadCharacteristics(mmcss_);
    }

    // The endpoint takes the stream: Initialize, the services, the stage. S_OK or the failure.
    HRESULT open();
    // Waits on the endpoint and the owner until cancelled or failed.
    HRESULT run();

private:
    HRESULT step(const char* call, HRESULT hr) {
        log_.failed(call, hr);
        return hr;
    }
    // Moves what the stage has into the endpoint's room; starts the endpoint once its buffer
    // is first full; reads its clock.
    HRESULT feed();
    HRESULT readClock(UINT32 padding);

    WasapiSink& s_;
    FailureLog& log_;
    WinEvent ready_;  // the endpoint's event
    HANDLE mmcss_ = nullptr;
    ComPtr<IAudioClient> client_;
    ComPtr<IAudioRenderClient> render_;
    ComPtr<IAudioClock> clock_;
    ComPtr<ISimpleAudioVolume> volume_;
    UINT64 clockFrequency_ = 0;
    UINT32 bufferFrames_ = 0;
    bool started_ = false;
    bool moving_ = false;
};

HRESULT WasapiSink::Render::open() {
    // The endpoint's periods are short: the render thread is scheduled as audio (MMCSS).
    DWORD task = 0;
    mmcss_ = AvSetMmThreadCharacteristicsW(L"Audio", &task);
    if (!mmcss_) log_.failed("AvSetMmThreadCharacteristicsW", HRESULT_FROM_WIN32(GetLastError()));
    if (!ready_) return step("CreateEventW", HRESULT_FROM_WIN32(GetLastError()));

    ComPtr<IMMDeviceEnumerator> enumerator;
    HRESULT hr = step("CoCreateInstance(MMDeviceEnumerator)",
                      CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                       __uuidof(IMMDeviceEnumerator), enumerator.putVoid()));
    if (FAILED(hr)) return hr;
    ComPtr<IMMDevice> endpoint;
    hr = step("IMMDeviceEnumerator::GetDefaultAudioEndpoint",
              enumerator->GetDefaultAudioEndpoint(eRender, eConsole, endpoint.put()));
    if (FAILED(hr)) return hr;
    hr = step("IMMDevice::Activate",
              endpoint->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client_.putVoid()));
    if (FAILED(hr)) return hr;

    // The stream's own rate, in float: the audio engine converts it to its mix format, and
    // the endpoint's clock then counts the stream's own frames.
    WAVEFORMATEXTENSIBLE format{};
    format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    format.Format.nChannels = 2;
    format.Format.nSamplesPerSec = static_cast<DWORD>(s_.rate_);
    format.Format.wBitsPerSample = 32;
    format.Format.nBlockAlign = 2 * sizeof(float);
    format.Format.nAvgBytesPerSec = format.Format.nSamplesPerSec * format.Format.nBlockAlign;
    format.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    format.Samples.wValidBitsPerSample = 32;
    format.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    format.SubFormat = kFloatSubtype;
    // The program's volume is its own: not kept by the system as the session's for next time.
    const DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM |
                        AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY | AUDCLNT_STREAMFLAGS_NOPERSIST;
    hr = step("IAudioClient::Initialize",
              client_->Initialize(AUDCLNT_SHAREMODE_SHARED, flags,
                                  REFERENCE_TIME(kWasapiBufferMs) * 10000, 0,
                                  reinterpret_cast<WAVEFORMATEX*>(&format), nullptr));
    if (FAILED(hr)) return hr;
    hr = step("IAudioClient::GetBufferSize", client_->GetBufferSize(&bufferFrames_));
    if (FAILED(hr)) return hr;
    hr = step("IAudioClient::SetEventHandle", client_->SetEventHandle(ready_.get()));
    if (FAILED(hr)) return hr;
    hr = step("IAudioClient::GetService(IAudioRenderClient)",
              client_->GetService(__uuidof(IAudioRenderClient), render_.putVoid()));
    if (FAILED(hr)) return hr;
    hr = step("IAudioClient::GetService(IAudioClock)",
              client_->GetService(__uuidof(IAudioClock), clock_.putVoid()));
    if (FAILED(hr)) return hr;
    hr = step("IAudioClock::GetFrequency", clock_->GetFrequency(&clockFrequency_));
    if (FAILED(hr)) return hr;
    if (clockFrequency_ == 0) return step("IAudioClock::GetFrequency", E_UNEXPECTED);
    hr = step("IAudioClient::GetService(ISimpleAudioVolume)",
              client_->GetService(__uuidof(ISimpleAudioVolume), volume_.putVoid()));
    if (FAILED(hr)) return hr;
    hr = step("ISimpleAudioVolume::SetMasterVolume",
              volume_->SetMasterVolume(std::clamp(s_.volumeToSend_.load(), 0.0f, 1.0f), nullptr));
    if (FAILED(hr)) return hr;

    // Room for what the endpoint may be owed at once (its whole buffer, first) besides the
    // stage's own share.
    s_.stage_ = std::make_unique<PcmFifo>(s_.stageFrames_ + bufferFrames_);
    s_.bufferFrames_ = bufferFrames_;
    return S_OK;
}

HRESULT WasapiSink::Render::run() {
    // The endpoint's first want, its whole buffer, is owed before it starts.
    HRESULT hr = feed();
    if (FAILED(hr)) return hr;
    const HANDLE events[] = {s_.cancel_.get(), ready_.get(), s_.fed_.get(), s_.volume_.get()};
    for (;;) {
        const DWORD woken =
            WaitForMultipleObjects(4, events, FALSE, started_ ? kSilentEndpointMs : INFINITE);
        if (woken == WAIT_OBJECT_0) return S_OK;
        if (woken == WAIT_FAILED)
            return step("WaitForMultipleObjects", HRESULT_FROM_WIN32(GetLastError()));
        if (woken == WAIT_OBJECT_0 + 3) {
            hr = step(
                "ISimpleAudioVolume::SetMasterVolume",
                volume_->SetMasterVolume(std::clamp(s_.volumeToSend_.load(), 0.0f, 1.0f), nullptr));
            if (FAILED(hr)) return hr;
            continue;
        }
        // The endpoint's period, frames staged for what was owed, or a silent endpoint.
        hr = feed();
        if (FAILED(hr)) return hr;
    }
}

HRESULT WasapiSink::Render::feed() {
    bool wake = false;
    UINT32 padding = 0;
    {
        std::lock_guard lock(s_.stageMutex_);
        HRESULT hr = step("IAudioClient::GetCurrentPadding", client_->GetCurrentPadding(&padding));
        if (FAILED(hr)) return hr;
        const size_t room = bufferFrames_ > padding ? bufferFrames_ - padding : 0;
        const size_t n = std::min(room, s_.stage_->available());
        size_t got = 0;
        if (n > 0) {
            BYTE* data = nullptr;
            hr = step("IAudioRenderClient::GetBuffer",
                      render_->GetBuffer(static_cast<UINT32>(n), &data));
            if (FAILED(hr)) return hr;
            got = s_.stage_->pop(reinterpret_cast<float*>(data), n);
            hr = step("IAudioRenderClient::ReleaseBuffer",
                      render_->ReleaseBuffer(static_cast<UINT32>(got), 0));
            if (FAILED(hr)) return hr;
        }
        padding += static_cast<UINT32>(got);
        const size_t owed = room - got;
        // Owed anew, or more than before: the output thread hands it over (silence if it has
        // nothing); owed as much as before, it already knows.
        if (owed > s_.owed_) wake = true;
        s_.owed_ = owed;
        // Below half the stage: the output thread refills about twice a stage, not on each of
        // the endpoint's periods.
        if (!s_.lowTold_ && 2 * s_.stage_->available() < s_.stageFrames_) {
            s_.lowTold_ = true;
            wake = true;
        }
        // Started once the first want is met: the endpoint plays a full buffer from its start.
        if (!started_ && owed == 0 && padding > 0) {
            hr = step("IAudioClient::Start", client_->Start());
            if (FAILED(hr)) return hr;
            started_ = true;
        }
    }
    const bool wasMoving = moving_;
    const HRESULT hr = readClock(padding);
    if (FAILED(hr)) return hr;
    // The first position of a run: the heard position and the next title's moment are set
    // from it at once, not at the next refill.
    if (moving_ && !wasMoving) wake = true;
    if (wake) s_.wake_();
    return S_OK;
}

HRESULT WasapiSink::Render::readClock(UINT32 padding) {
    UINT64 position = 0, qpc = 0;
    const HRESULT hr = step("IAudioClock::GetPosition", clock_->GetPosition(&position, &qpc));
    if (FAILED(hr)) return hr;
    // Frames of the stream, whatever unit the endpoint counts in (bytes of the stream's
    // format, as Wine's, or time at some other rate).
    const uint64_t frames = static_cast<uint64_t>(static_cast<long double>(position) * s_.rate_ /
                                                  static_cast<long double>(clockFrequency_));
    // Run dry (nothing left in its buffer) or stalled, the endpoint's count stands.
    moving_ = started_ && padding > 0 && hr != AUDCLNT_S_POSITION_STALLED;
    std::lock_guard lock(s_.positionMutex_);
    s_.position_ = Position{frames, static_cast<int64_t>(qpc), moving_};
    return S_OK;
}

WasapiSink::WasapiSink(std::shared_ptr<WasapiDevice> device, int rate, float volume,
                       std::function<void()> wake)
    : DeviceSink(volume),
      device_(std::move(device)),
      rate_(rate),
      wake_(std::move(wake)),
      volumeToSend_(volume),
      stageFrames_(static_cast<size_t>(rate) * kWasapiStageMs / 1000) {
    if (!cancel_ || !fed_ || !volume_) {
        LogLine("WASAPI: no event for a playback stream (error %lu)", GetLastError());
        state_ = State::Failed;
        return;
    }
    WasapiDevice::threadStarted();
    try {
        thread_ = std::thread([this] {
            NameThisThread("zorvi-render");
            renderMain();
        });
    } catch (...) {
        WasapiDevice::threadJoined();
        state_ = State::Failed;
    }
}

WasapiSink::~WasapiSink() {
    if (!thread_.joinable()) return;
    cancel_.set();
    thread_.join();
    WasapiDevice::threadJoined();
}

void WasapiSink::renderMain() {
    HRESULT hr;
    {
        ComApartment com;
        hr = com.result();
        if (!device_->sinkLog().failed("CoInitializeEx", hr)) {
            Render render(*this);
            hr = render.open();
            if (SUCCEEDED(hr)) {
                device_->sinkLog().succeeded();
                state_ = State::Ready;
                wake_();
                hr = render.run();
            }
        }
    }
    if (SUCCEEDED(hr)) return;
    // What the endpoint held is lost with it; the output goes on on the clock meanwhile.
    if (LostEndpoint(hr)) device_->lost();
    state_ = State::Failed;
    wake_();
}

size_t WasapiSink::wanted(Clock::time_point) {
    if (state_ != State::Ready) return 0;
    std::lock_guard lock(stageMutex_);
    return owed_;
}

size_t WasapiSink::ahead() const {
    if (state_ != State::Ready) return 0;
    const size_t held = stage_->available();
    return held < stageFrames_ ? stageFrames_ - held : 0;
}

void WasapiSink::write(const float* frames, size_t count) {
    if (state_ != State::Ready || count == 0) return;
    bool owed;
    {
        std::lock_guard lock(stageMutex_);
        const size_t pushed = stage_->push(frames, count);
        owed = owed_ > 0;
        owed_ -= std::min(owed_, pushed);
        lowTold_ = false;
    }
    // Due now: the render thread hands it over without waiting for the endpoint's next period.
    if (owed) fed_.set();
}

std::optional<DeviceSink::Played> WasapiSink::played() {
    std::optional<Position> position;
    {
        std::lock_guard lock(positionMutex_);
        position = position_;
    }
    if (!position) return std::nullopt;
    // The moment of the endpoint's count on the steady clock: both clocks read back to back,
    // and again if something came between the reads.
    Clock::time_point steady{};
    int64_t qpc = 0;
    auto widest = Clock::duration::max();
    for (int attempt = 0; attempt < 3 && widest > std::chrono::microseconds(100); ++attempt) {
        const auto before = Clock::now();
        const int64_t q = QpcNow100ns();
        const auto after = Clock::now();
        if (after - before < widest) {
            widest = after - before;
            steady = before + (after - before) / 2;
            qpc = q;
        }
    }
    const auto age = std::chrono::duration_cast<Clock::duration>(
        std::chrono::nanoseconds((qpc - position->qpc100ns) * 100));
    return Played{position->frames, position->moving, steady - age};
}

void WasapiSink::sendVolume(float volume) {
    volumeToSend_ = volume;
    volume_.set();
}

}  // namespace zorvi::audio
