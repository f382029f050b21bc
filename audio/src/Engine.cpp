/*
 * Keeps the streams and the sound output, and moves each stream from pending to published to
 * retired, where it waits for its threads to end. A reaper thread, woken by changes of wakeCount_,
 * joins the streams that have finished. lifecycle_ lets one init or free run at a time, while
 * mutex_ guards the stream lists and is released before any stream is stopped or joined. free()
 * waits a limited time and moves what still runs to abandoned_, which later passes go on clearing.
 */
#include "Engine.h"

#include <curl/curl.h>

#include <chrono>

#include "OutputDevice.h"
#include "Stream.h"
#include "System.h"
#include "bass.h"

namespace zorvi::audio {

using namespace std::chrono_literals;

namespace {
thread_local int t_error = BASS_OK;
constexpr int kOutputConnectMs = 5000;
// One bound for all streams together, not for each.
constexpr auto kFreeJoinBound = 3s;
}  // namespace

void SetError(int code) { t_error = code; }
int LastError() { return t_error; }

Engine& Engine::instance() {
    // Never destroyed: threads abandoned by BASS_Free may still look at it.
    static Engine* engine = new Engine;
    return *engine;
}

// Devices -1 and 1 both take the default output; 0 leaves output_ null. A failed connection
// returns before any member has changed, so init can simply be called again.
int Engine::init(int device, uint32_t rate) {
    std::lock_guard life(lifecycle_);
    if (device < -1 || device > 1) return BASS_ERROR_DEVICE;
    if (rate == 0) rate = 44100;
    if (rate < 8000 || rate > 192000) return BASS_ERROR_ILLPARAM;
    if (initialised_) return BASS_ERROR_ALREADY;
    // Once per process, although init may run again after each free.
    static std::once_flag curlOnce;
    std::call_once(curlOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::shared_ptr<OutputDevice> output;
    if (device != 0) {
        output = ConnectDefaultOutput(kOutputConnectMs);
        if (!output) return BASS_ERROR_DRIVER;
    }
    {
        std::lock_guard lock(mutex_);
        output_ = std::move(output);
        // An earlier free() left this true, and the new reaper would end at once.
        reaperStop_ = false;
    }
    rate_ = static_cast<int>(rate);
    startReaper();
    // Set last, so addPending() refuses streams until the output, the rate and the reaper are in
    // place.
    initialised_ = true;
    return BASS_OK;
}

void Engine::startReaper() {
    reaperRunning_ = true;
    reaper_ = std::thread([this] {
        NameThisThread("zorvi-reaper");
        reaperLoop();
    });
}

// Call with mutex_ held. The finished streams leave their lists and belong to the caller, who must
// join them after unlocking.
std::vector<std::shared_ptr<Stream>> Engine::takeFinished(bool withRetired) {
    std::vector<std::shared_ptr<Stream>> done;
    // Streams left running by an earlier BASS_Free are joined here too once they end.
    for (auto* list : {&retired_, &abandoned_}) {
        if (list == &retired_ && !withRetired) continue;
        for (auto it = list->begin(); it != list->end();) {
            if ((*it)->threadsFinished()) {
                done.push_back(std::move(*it));
                it = list->erase(it);
            } else {
                ++it;
            }
        }
    }
    return done;
}

// Returns how many streams are still unfinished: with three retired, one of them finished, and
// none abandoned, it joins one and returns 2.
size_t Engine::reapFinished() {
    std::vector<std::shared_ptr<Stream>> done;
    size_t left;
    {
        std::lock_guard lock(mutex_);
        done = takeFinished(true);
        left = retired_.size() + abandoned_.size();
    }
    for (auto& stream : done) stream->join();
    return left;
}

void Engine::reaperLoop() {
    std::unique_lock lock(mutex_);
    uint64_t seen = wakeCount_;
    while (!reaperStop_) {
        // Comparing counts keeps wakes that arrive while the lock is released below. If seen is 4
        // and a thread ends during the reaping, the count is 5 and the wait returns at once.
        reaperWake_.wait(lock, [&] { return reaperStop_ || wakeCount_ != seen; });
        seen = wakeCount_;
        lock.unlock();
        reapFinished();
        lock.lock();
    }
}

// The count changes under mutex_, so a waiter cannot miss it between its test and its sleep. Both
// the reaper and a waiting free() are told.
void Engine::threadEnded() {
    {
        std::lock_guard lock(mutex_);
        ++wakeCount_;
    }
    reaperWake_.notify_all();
    threadsChanged_.notify_all();
}

size_t Engine::threadsRunning() {
    std::vector<std::shared_ptr<Stream>> done;
    size_t running = 0;
    {
        std::lock_guard lock(mutex_);
        done = takeFinished(false);  // the reaper joins the retired ones
        auto count = [&](const std::shared_ptr<Stream>& stream) {
            running += stream->threadsLeft();
        };
        for (auto& [handle, stream] : streams_) count(stream);
        for (auto& stream : pending_) count(stream);
        for (auto& stream : retired_) count(stream);
        for (auto& stream : abandoned_) count(stream);
        // The reaper runs this library's code too, so the result stays above 0 until free() has
        // joined it.
        if (reaperRunning_) ++running;
    }
    // A finished thread may still be returning through our code: join it before it counts as
    // gone.
    for (auto& stream : done) stream->join();
    return running + static_cast<size_t>(OutputThreadsAlive());
}

int Engine::free() {
    std::lock_guard life(lifecycle_);
    if (!initialised_) return BASS_ERROR_INIT;
    // Cleared before the lists are emptied: a creation is either already pending and collected
    // below, or refused by addPending() and publish().
    initialised_ = false;
    std::vector<std::shared_ptr<Stream>> stopping;
    {
        std::lock_guard lock(mutex_);
        for (auto& [handle, stream] : streams_) stopping.push_back(stream);
        streams_.clear();
        for (auto& stream : pending_) stopping.push_back(stream);
        pending_.clear();
    }
    // Pending creations return with "not initialised" on their own threads.
    for (auto& stream : stopping) stream->stop(BASS_ERROR_INIT);
    {
        std::lock_guard lock(mutex_);
        for (auto& stream : stopping) retired_.push_back(stream);
    }
    // Otherwise this list would keep reaped streams alive throughout the wait.
    stopping.clear();
    const auto deadline = std::chrono::steady_clock::now() + kFreeJoinBound;
    for (;;) {
        // Read before reaping, so a thread that ends just after the reaping looked makes the wait
        // below return at once. Streams abandoned by an earlier free count in the result and are
        // waited for too.
        uint64_t seen;
        {
            std::lock_guard lock(mutex_);
            seen = wakeCount_;
        }
        if (reapFinished() == 0) break;
        std::unique_lock lock(mutex_);
        if (!threadsChanged_.wait_until(lock, deadline, [&] { return wakeCount_ != seen; })) break;
    }
    {
        std::lock_guard lock(mutex_);
        reaperStop_ = true;
        ++wakeCount_;
    }
    reaperWake_.notify_all();
    // Joined without mutex_, which the loop needs in order to see the stop flag.
    if (reaper_.joinable()) reaper_.join();
    reaperRunning_ = false;
    std::shared_ptr<OutputDevice> output;
    {
        std::lock_guard lock(mutex_);
        // Threads still inside a callback finish on their own; their streams are kept until
        // then so that they never touch freed memory, and they count as running.
        for (auto& stream : retired_) abandoned_.push_back(stream);
        retired_.clear();
        output = std::move(output_);
    }
    output.reset();  // closes the connection to the sound output
    return BASS_OK;
}

std::shared_ptr<OutputDevice> Engine::output() {
    std::lock_guard lock(mutex_);
    return output_;
}

bool Engine::addPending(const std::shared_ptr<Stream>& stream) {
    std::lock_guard lock(mutex_);
    if (!initialised_) return false;
    pending_.insert(stream);
    return true;
}

// False tells the caller that free() has taken the stream over.
bool Engine::removePending(const std::shared_ptr<Stream>& stream) {
    std::lock_guard lock(mutex_);
    return pending_.erase(stream) > 0;
}

// Leaves pending_ and enters streams_ under one lock, so free() finds the stream in one of them.
// Returns 0 when free() came first.
uint32_t Engine::publish(const std::shared_ptr<Stream>& stream) {
    std::lock_guard lock(mutex_);
    if (!initialised_ || pending_.erase(stream) == 0) return 0;
    // free() does not reset the counter, so a handle from before it finds nothing after a new
    // init.
    const uint32_t handle = nextHandle_++;
    stream->setHandle(handle);
    streams_.emplace(handle, stream);
    return handle;
}

std::shared_ptr<Stream> Engine::find(uint32_t handle) {
    std::lock_guard lock(mutex_);
    auto it = streams_.find(handle);
    return it == streams_.end() ? nullptr : it->second;
}

// Whoever erases the entry first stops the stream; a second caller gets false.
bool Engine::release(uint32_t handle) {
    std::shared_ptr<Stream> stream;
    {
        std::lock_guard lock(mutex_);
        auto it = streams_.find(handle);
        if (it == streams_.end()) return false;
        stream = std::move(it->second);
        streams_.erase(it);
    }
    stream->stop(BASS_ERROR_HANDLE);
    retire(std::move(stream));
    return true;
}

void Engine::retire(std::shared_ptr<Stream> stream) {
    // Needed for failed creations, which arrive here without having been stopped.
    stream->stop(BASS_ERROR_HANDLE);
    {
        std::lock_guard lock(mutex_);
        retired_.push_back(std::move(stream));
        // The stream's threads may have ended before it was listed, when their own wake found
        // nothing, so the reaper is made to look again.
        ++wakeCount_;
    }
    reaperWake_.notify_one();
}

}  // namespace zorvi::audio
