// What the WASAPI output's threads share about COM: an owning interface pointer, the thread's
// apartment, and failures told once each on the standard error with their HRESULT.
#pragma once

#include <objbase.h>
#include <windows.h>

#include <mutex>
#include <string>
#include <utility>

namespace zorvi::audio {

// Holds one reference to a COM interface; released on destruction.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For the out-parameter of a call that hands over a reference.
    T** put() {
        reset();
        return &p_;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }
    void reset() {
        if (p_) std::exchange(p_, nullptr)->Release();
    }

private:
    T* p_ = nullptr;
};

// The calling thread in the multithreaded apartment for its scope (each thread of the output
// that makes COM calls holds one).
class ComApartment {
public:
    ComApartment() : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComApartment() {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    HRESULT result() const { return hr_; }

private:
    HRESULT hr_;
};

// "0x88890004 AUDCLNT_E_DEVICE_INVALIDATED: the device was removed or reconfigured": the code,
// its name where the audio client defines it, and what it means.
std::string DescribeHresult(HRESULT hr);

// One line for a failure, not one per retry of it: the calls of one task share one of these,
// and a failure is told again only once the task has succeeded since or failed otherwise.
// Safe from any thread.
class FailureLog {
public:
    // False when `hr` is a success (nothing is logged).
    bool failed(const char* call, HRESULT hr);
    void succeeded();

private:
    std::mutex mutex_;
    HRESULT told_ = S_OK;
    const char* call_ = nullptr;
};

}  // namespace zorvi::audio
