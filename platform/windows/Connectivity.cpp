// The system's own answer: the Network List Manager's connectivity, which Windows keeps from
// its probes of the internet (NCSI), and its ConnectivityChanged events through a connection
// point. InternetGetConnectedState, asked only where the manager cannot be made, says yes for
// any LAN link and tells nothing of changes.
#include "platform/Connectivity.h"

#include <netlistmgr.h>
#include <ocidl.h>
#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <functional>
#include <memory>

namespace zorvi::platform {
namespace {

constexpr NLM_CONNECTIVITY kInternet =
    static_cast<NLM_CONNECTIVITY>(NLM_CONNECTIVITY_IPV4_INTERNET | NLM_CONNECTIVITY_IPV6_INTERNET);

// COM on the calling thread for one scope, in whatever apartment the thread already has.
class ComScope {
public:
    explicit ComScope(DWORD model) {
        const HRESULT result = CoInitializeEx(nullptr, model);
        balanced_ = SUCCEEDED(result);  // RPC_E_CHANGED_MODE: already set up, not ours
    }
    ~ComScope() {
        if (balanced_) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    bool balanced_ = false;
};

INetworkListManager* CreateManager() {
    INetworkListManager* manager = nullptr;
    if (FAILED(CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL,
                                IID_INetworkListManager, reinterpret_cast<void**>(&manager))))
        return nullptr;
    return manager;
}

// Receives the manager's events on the thread that subscribed (the main thread's apartment).
class ConnectivityEvents final : public INetworkListManagerEvents {
public:
    explicit ConnectivityEvents(std::function<void()> changed) : changed_(std::move(changed)) {}

    void detach() { changed_ = nullptr; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_INetworkListManagerEvents)) {
            *object = static_cast<INetworkListManagerEvents*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE ConnectivityChanged(NLM_CONNECTIVITY) override {
        // Read again rather than taken from the event: one reading for every path.
        if (changed_) changed_();
        return S_OK;
    }

private:
    ~ConnectivityEvents() = default;

    std::atomic<ULONG> references_{1};
    std::function<void()> changed_;
};

}  // namespace

bool InternetConnected() {
    ComScope com(COINIT_MULTITHREADED);
    if (INetworkListManager* manager = CreateManager()) {
        NLM_CONNECTIVITY connectivity = NLM_CONNECTIVITY_DISCONNECTED;
        const bool read = SUCCEEDED(manager->GetConnectivity(&connectivity));
        manager->Release();
        if (read) return (connectivity & kInternet) != 0;
    }
    DWORD flags = 0;
    return InternetGetConnectedState(&flags, 0) != FALSE;
}

// The subscription to the manager's events, in the main thread's apartment.
struct ConnectivityMonitor::Watch {
    std::unique_ptr<ComScope> com;
    IConnectionPoint* point = nullptr;
    ConnectivityEvents* events = nullptr;
    DWORD cookie = 0;

    ~Watch() {
        events->detach();
        point->Unadvise(cookie);
        point->Release();
        events->Release();
    }
};

ConnectivityMonitor::ConnectivityMonitor(QObject* parent) : QObject(parent) {
    auto com = std::make_unique<ComScope>(COINIT_APARTMENTTHREADED);
    if (INetworkListManager* manager = CreateManager()) {
        IConnectionPointContainer* container = nullptr;
        IConnectionPoint* point = nullptr;
        if (SUCCEEDED(manager->QueryInterface(IID_IConnectionPointContainer,
                                              reinterpret_cast<void**>(&container)))) {
            if (FAILED(container->FindConnectionPoint(IID_INetworkListManagerEvents, &point)))
                point = nullptr;
            container->Release();
        }
        if (point) {
            auto* events = new ConnectivityEvents([this] { Read(); });
            DWORD cookie = 0;
            if (SUCCEEDED(point->Advise(events, &cookie))) {
                watch_ = std::make_unique<Watch>();
                watch_->com = std::move(com);
                watch_->point = point;
                watch_->events = events;
                watch_->cookie = cookie;
            } else {
                events->Release();
                point->Release();
            }
        }
        manager->Release();
    }
    Read();
}

ConnectivityMonitor::~ConnectivityMonitor() = default;

}  // namespace zorvi::platform
