// One network stream and its threads.
//
// Threads and what they own:
//  - network: the libcurl handle, the reply collector, the ICY de-interleaver; writes the ring and
//    hands each block written, then the download's end, to the download procedure; with the
//    reconnect option, connects again after a drop and splices the new audio on (Resume);
//  - decoder: the codec (decoders/); reads the ring, writes the PCM FIFO, maps metadata positions;
//  - output: hands the PCM FIFO to an OutputSink (the sound output's, or the clock while there
//    is none), measures levels, sets the volume at the device, counts the frames heard by the
//    sink's clock;
//  - events: makes metadata "in effect" once heard and calls the sync procedures; it sleeps until
//    the moment the output foresees for the next title by the device's clock, or until the output
//    finds the heard frame count past it (a title after a gap, which the clock cannot foresee),
//    or until the output stops by itself (the end syncs, then the auto-free).
// User code runs on the event thread (syncs), the network thread (downloaded blocks) and the
// creating thread (the reply headers). Everything the threads share is
// an atomic or guarded by one of the mutexes below; no mutex is held while user code runs.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ByteRing.h"
#include "HeardAnchor.h"
#include "JoinMarks.h"
#include "LevelMeter.h"
#include "MetadataTimeline.h"
#include "Options.h"
#include "PcmFifo.h"
#include "Reply.h"
#include "StreamTuning.h"
#include "StreamVolume.h"
#include "SyncGate.h"
#include "bass.h"

namespace zorvi::audio {

class OutputDevice;

struct StreamSettings {
    std::string url;
    uint32_t flags = 0;
    int rate = 44100;
    std::shared_ptr<OutputDevice> output;  // null: the clock drives playback; output thread's
    uint32_t timeoutMs = OptionDefault(Option::Timeout);
    uint32_t bufferMs = OptionDefault(Option::Buffer);
    uint32_t playlist = OptionDefault(Option::Playlist);
    uint32_t openDeadlineMs = OptionDefault(Option::OpenDeadline);  // start to first audio byte
    std::optional<std::string> proxy;
    uint32_t serverWaitMs = OptionDefault(Option::ServerWait);  // server gone this long: stop
    bool reconnect = OptionDefault(Option::Reconnect) != 0;     // a dropped download resumes
    DOWNLOADPROC* download = nullptr;  // told of each audio block, then of the download's end
    void* downloadUser = nullptr;
};

class Stream {
public:
    explicit Stream(StreamSettings settings);
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    void start();
    // Blocks until the headers are read and the format is known: 0 or an error code.
    int waitOpen();
    // Waits (bounded) until `percent` of the buffer is filled or the connection closed.
    void waitPrebuffer(uint32_t percent);
    // Ends every thread's work; `code` is what a creation still waiting reports.
    void stop(int code);
    bool threadsFinished() const;
    int threadsLeft() const { return threadsRunning_.load(); }
    void join();

    void setHandle(uint32_t handle) { handle_.store(handle); }
    uint32_t handle() const { return handle_.load(); }
    uint32_t flags() const { return settings_.flags; }
    std::string headerSeries() const;

    bool play();
    void halt();  // ChannelStop without freeing
    DWORD state() const;
    std::optional<uint64_t> filePosition(DWORD mode) const;
    std::optional<std::string> tags(DWORD kind) const;
    HSYNC addSync(DWORD type, SYNCPROC* proc, void* user);
    void setVolume(float v) {
        volume_.set(v);
        volumeChanged_ = true;
        wakeOutput();
    }
    float volume() const { return volume_.get(); }
    std::optional<uint32_t> level() const;
    // Stopped because no sound server came back in time.
    bool lostDriver() const { return driverLost_.load(); }

    // For the libcurl callbacks.
    struct Fetch;
    // The output ran out while the download was being resumed: give up resuming.
    bool runDry() const { return runDry_.load(); }
    bool stopping() const { return stopping_.load(); }
    uint32_t timeoutMs() const { return settings_.timeoutMs; }
    // Network thread: the stream's rate as far as known (the reply's, measured, or assumed).
    int streamKbps() const { return kbps_; }
    bool openExpired() const;
    // Network thread, after audio reached the ring: in steady play, lets the socket gather the
    // server's next packets instead of waking for each one (cut short by stop()).
    void gatherPause();

private:
    struct Sync {
        HSYNC handle;
        DWORD type;  // BASS_SYNC_META or BASS_SYNC_END
        SYNCPROC* proc;
        void* user;
    };
    enum class Open { Connecting, Headers, Ready, Failed };

    void networkMain();
    // Network thread: hands `length` bytes just written to the ring (null and 0: the download
    // ended by itself) to the download procedure, unless the stream was stopped.
    void reportDownload(const void* data, DWORD length);
    struct Resume;  // the network thread's state across connections (StreamNetwork.cpp)
    // One connection: the headers, then the body into f's sinks until it ends. 0 or an error.
    int fetch(Fetch& f, const std::string& url);
    // The first connection (a playlist's entries in turn); `source` is the URL that gave audio.
    int open(Resume& resume, std::string* source);
    // After a drop: connects to `url` again until audio flows. True when it did and then
    // dropped again; false once the buffer ran dry, the server refused, the deadline passed
    // or the stream stopped.
    bool connectAgain(Resume& resume, const std::string& url);
    void publishHeaders(const Reply& reply, long metaInt);
    class DecodeStage;  // the decoder thread's own state (StreamDecoder.cpp)
    void decoderMain();
    // Event thread: the syncs of `type`, unless halted or stopped since `generation` was taken.
    void fireSyncs(uint64_t generation, DWORD type);
    // Event thread: the output stopped by itself; the end syncs, then an auto-freed stream goes.
    void reachEnd(uint64_t generation);
    class OutputStage;  // the output thread's own state (StreamOutput.cpp)
    void outputMain();
    void wakeOutput();
    // The output no longer foresees when the next title is heard (stopped, halted, ended).
    void dropTitleDue();
    void eventMain();
    void setOpen(Open state, int code);
    void finishThread();

    friend struct Fetch;

    // Life: set by the creating thread before start(); stop() (any thread) raises stopping_.
    StreamSettings settings_;
    std::atomic<uint32_t> handle_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<int> threadsRunning_{0};
    std::vector<std::thread> threads_;
    std::chrono::steady_clock::time_point openDeadline_;

    // Opening: the network thread (headers, failure) and the decoder (Ready) move open_ on; the
    // creating thread waits for it. All under openMutex_.
    mutable std::mutex openMutex_;
    std::condition_variable openChanged_;
    Open open_ = Open::Connecting;
    int openError_ = 0;
    int stopCode_ = BASS_ERROR_INIT;
    Reply reply_;       // written once before Headers
    long metaInt_ = 0;  // likewise

    // Network stage (network thread writes; its own state is Fetch's and networkMain's): the
    // encoded audio for the decoder, and what the program may ask of the connection.
    ByteRing ring_;
    SyncGate downloadGate_;  // like syncGate_, for the download procedure; only stop() closes it
    std::atomic<bool> connected_{false};
    std::atomic<int> networkError_{0};
    int kbps_ = kAssumedKbps;  // network thread only
    // A dropped download being resumed (the network thread raises it at the drop and lowers
    // it once new audio flows); meanwhile the output reports a buffer run dry by raising
    // runDry_ (and waking playChanged_, which the network waits on between attempts) instead
    // of stalling, and the network gives up.
    std::atomic<bool> resuming_{false};
    std::atomic<bool> runDry_{false};
    // Where a new connection's audio does not continue the old (network marks, decoder joins).
    JoinMarks joins_;

    // Decode stage (decoder thread writes; its own state is DecodeStage's): PCM for the output.
    PcmFifo fifo_;
    std::atomic<uint64_t> decodedInput_{0};   // input bytes handed to the codec
    std::atomic<uint64_t> decodedFrames_{0};  // frames pushed into fifo_
    std::atomic<bool> decoderDone_{false};
    std::atomic<int> pcmRate_{0};  // rate of the frames in fifo_: the decoder sets it before Ready,
                                   // from the first decoded frame; later songs are converted to it

    // Metadata: the de-interleaver (network) queues by byte position, the decoder maps to PCM
    // frames, the event thread takes what was heard. metaMutex_ is also eventWake_'s mutex.
    mutable std::mutex metaMutex_;
    MetadataTimeline timeline_;
    // When the heard count reaches `frames`, by the server's clock: the output foresees it,
    // the event thread waits for it.
    struct TitleDue {
        std::chrono::steady_clock::time_point at;
        uint64_t frames;
    };
    std::optional<TitleDue> titleDue_;
    // The output stopped by itself (the sound ended, or the sound server is gone for good): set
    // by the output thread as its last act, taken by the event thread.
    bool endDue_ = false;

    // Playback state: the program's calls (play, halt, volume) write it, the output thread
    // follows it; waits under playMutex_ on playChanged_ (the decoder's first hold too).
    mutable std::mutex playMutex_;
    std::condition_variable playChanged_;
    std::atomic<bool> started_{false};  // ChannelPlay was called once: the decoder may run on
    std::atomic<bool> playing_{false};
    StreamVolume volume_;
    std::atomic<bool> volumeChanged_{false};
    // Wake-ups of the output thread from the sound server and stop().
    std::atomic<bool> outputEvent_{false};

    // Output stage (output thread writes; its own state is OutputStage's): what is heard.
    std::atomic<bool> stalled_{false};  // halt() clears it too
    std::atomic<bool> ended_{false};
    std::atomic<bool> driverLost_{false};
    std::atomic<uint64_t> heardFrames_{0};  // stream frames heard, for the event thread
    LevelMeter meter_;                      // fed by the output, read by level()
    // Where the server's clock stood (output frames, the meter's positions) and when; levels are
    // answered for that position moved on by the time since.
    HeardAnchor anchor_;
    std::atomic<int> outputRate_{0};

    // Syncs (event thread calls them): the list is guarded by syncMutex_; every call passes
    // syncGate_, which stop() closes and halt() shuts until the next play(), so none begins once
    // either has returned.
    mutable std::mutex syncMutex_;
    std::vector<Sync> syncs_;
    SyncGate syncGate_;
    std::condition_variable eventWake_;  // with metaMutex_
};

}  // namespace zorvi::audio
