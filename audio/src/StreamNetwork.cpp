// The stream's network thread: fetches the URL (and a playlist's entries), de-interleaves the
// in-band titles and writes the audio into the ring; with the reconnect option, connects again
// when the download drops and writes only what continues the audio already received.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>

#include "Engine.h"
#include "IcyDemux.h"
#include "Log.h"
#include "Playlist.h"
#include "Splice.h"
#include "Stream.h"
#include "StreamRate.h"
#include "StreamTuning.h"
#include "System.h"
#include "TailKeeper.h"
#include "decoders/Decoder.h"

namespace zorvi::audio {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the network thread keeps across connections to resume a dropped download.
struct Stream::Resume {
    explicit Resume(bool on) : enabled(on) {}
    const bool enabled;
    TailKeeper tail{kSpliceTailBytes};  // the last audio bytes written to the ring
    Format format = Format::Unknown;
    // Of the connection made again, while there is one.
    std::optional<Splicer> splicer;
    uint64_t base = 0;  // ring bytes written before that connection's first one
    std::vector<std::pair<uint64_t, std::string>> heldTitles;  // until the splice is found
    std::vector<uint8_t> out;
    // For the one line that tells how the last drop was recovered from.
    std::string cause;  // how the last connection ended
    Clock::time_point droppedAt;
    int attempts = 0;
    bool told = false;
};

namespace {
// How a connection that gave audio ended, for the log.
std::string EndOf(bool timedOut, int error, std::chrono::milliseconds silentFor) {
    if (timedOut) return "silent for " + std::to_string(silentFor.count()) + " ms";
    if (error) return "lost (error " + std::to_string(error) + ")";
    return "closed by the server";
}
double SecondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}
}  // namespace

struct Stream::Fetch {
    Stream* stream = nullptr;
    bool allowPlaylist = false;
    Clock::time_point deadline;  // for the first audio byte
    Resume* resume = nullptr;
    bool again = false;  // a connection made again after a drop: resume->splicer is set
    ReplyCollector collector;
    enum class Mode { Headers, Audio, Collect } mode = Mode::Headers;
    BodyKind kind = BodyKind::Unknown;
    std::string body;
    int error = 0;
    bool refused = false;  // the server answered, with an error or not with audio
    bool timedOut = false;
    bool published = false;
    std::unique_ptr<IcyDemux> demux;
    std::optional<RateProbe> rate;  // the first connection's
    int headerKbps = 0;             // its reply's icy-br, 0 when none
    Clock::time_point lastActivity = Clock::now();
    std::optional<Clock::time_point> spliceFrom;  // a connection made again: its first audio

    bool expired() const { return Clock::now() >= deadline; }

    // Audio bytes for the ring: kept as the tail a later splice matches against, and reported.
    bool deliver(const uint8_t* data, size_t size) {
        if (size == 0) return true;
        if (rate && rate->feed(data, size)) {
            const int kbps = SizingKbps(headerKbps, rate->kbps());
            if (kbps != stream->kbps_) {
                stream->kbps_ = kbps;
                stream->ring_.resize(RingSize(stream->settings_.bufferMs, kbps));
            }
            rate.reset();
        }
        if (!stream->ring_.write(data, size)) return false;
        if (resume->enabled) resume->tail.append(data, size);
        if (again) stream->resuming_ = false;  // new audio flows
        stream->reportDownload(data, static_cast<DWORD>(size));
        return true;
    }

    // A connection made again: only what continues the old audio reaches the ring, and titles
    // are placed where their audio lands.
    bool spliced(const uint8_t* data, size_t size) {
        Resume& r = *resume;
        r.out.clear();
        const bool pending = r.splicer->outcome() == Splicer::Outcome::Pending;
        if (!spliceFrom) spliceFrom = Clock::now();
        r.splicer->feed(data, size, r.out);
        if (r.splicer->outcome() == Splicer::Outcome::Pending && runningLow())
            r.splicer->settle(r.out);
        if (pending && r.splicer->outcome() != Splicer::Outcome::Pending) decided();
        return deliver(r.out.data(), r.out.size());
    }
    bool runningLow() const {
        const size_t second = size_t(std::max(stream->kbps_, 1)) * 1000 / 8;
        return Clock::now() - *spliceFrom >= kSpliceWait &&
               stream->ring_.size() < kSpliceLowSeconds * second;
    }
    // The splice is found: titles go where their audio lands; audio that does not continue the
    // old is marked for the decoder's join before its first byte reaches the ring.
    void decided() {
        Resume& r = *resume;
        flushTitles();
        const bool gap = r.splicer->outcome() == Splicer::Outcome::Gap;
        if (gap)
            stream->joins_.add({stream->ring_.totalWritten(), r.format, r.splicer->restarts()});
        if (r.told) return;
        r.told = true;
        const std::string how =
            gap ? std::string(r.splicer->settled()
                                  ? "no overlap shown before the buffer ran low: joined with a "
                                  : "no overlap with what was received: joined with a ") +
                      std::to_string(kJoinFadeMs) + " ms fade" +
                      (r.splicer->restarts() ? " on a new decoder" : "")
                : "the overlap found, " + std::to_string(r.splicer->dropped()) +
                      " bytes received before left out";
        LogLine("stream %u: download %s; connected again after %.1f s (%d attempt%s): %s",
                stream->handle(), r.cause.c_str(), SecondsSince(r.droppedAt), r.attempts,
                r.attempts == 1 ? "" : "s", how.c_str());
    }
    void title(const std::string& block, uint64_t position) {
        if (!again) {
            std::lock_guard lock(stream->metaMutex_);
            stream->timeline_.downloaded(position, block);
            return;
        }
        resume->heldTitles.emplace_back(position, block);
        if (resume->splicer->outcome() != Splicer::Outcome::Pending) flushTitles();
    }
    void flushTitles() {
        Resume& r = *resume;
        if (r.heldTitles.empty()) return;
        const uint64_t dropped = r.splicer->dropped();
        std::lock_guard lock(stream->metaMutex_);
        // A title sent within the repeated audio names the audio from the splice on.
        for (auto& [position, block] : r.heldTitles)
            stream->timeline_.downloaded(r.base + (position > dropped ? position - dropped : 0),
                                         std::move(block));
        r.heldTitles.clear();
    }
    // The connection ended: a start still undecided goes in as it is.
    void finishSplice() {
        if (!again || !published) return;
        Resume& r = *resume;
        r.out.clear();
        const bool pending = r.splicer->outcome() == Splicer::Outcome::Pending;
        r.splicer->finish(r.out);
        if (pending) decided();
        deliver(r.out.data(), r.out.size());
    }

    bool startAudio(const Reply& reply) {
        auto metaInt = reply.metaInt();
        if (!metaInt) {
            error = BASS_ERROR_FILEFORM;
            refused = true;
            return false;
        }
        if (expired()) {
            timedOut = true;
            return false;
        }
        if (!again) {
            stream->publishHeaders(reply, *metaInt);
            // Measured even where the reply names a rate: a nominal one may be far from it.
            headerKbps = reply.bitrateKbps();
            rate.emplace(FormatOfContentType(reply.contentType()));
        } else if (const Format format = FormatOfContentType(reply.contentType());
                   format != Format::Unknown && format != resume->format) {
            // Another format than before (a relay failed over to another source): nothing it
            // sends can overlap, and it needs a decoder of its own.
            resume->format = format;
            resume->splicer.emplace(format, std::vector<uint8_t>{});
        }
        published = true;
        mode = Mode::Audio;
        demux = std::make_unique<IcyDemux>(
            *metaInt,
            [this](const uint8_t* data, size_t size) {
                return again ? spliced(data, size) : deliver(data, size);
            },
            [this](const std::string& block, uint64_t position) { title(block, position); });
        return true;
    }

    bool feedAudio(const uint8_t* data, size_t size) { return demux->feed(data, size); }
};

namespace {
size_t HeaderCallback(char* data, size_t size, size_t count, void* user) {
    auto* f = static_cast<Stream::Fetch*>(user);
    const size_t bytes = size * count;
    f->lastActivity = Clock::now();
    auto result = f->collector.addLine(std::string_view(data, bytes));
    if (result == ReplyCollector::Result::TooBig) {
        f->error = BASS_ERROR_FILEOPEN;
        return 0;
    }
    if (result == ReplyCollector::Result::More) return bytes;
    const Reply& reply = f->collector.reply();
    const RouteDecision decision = RouteReply(reply, f->allowPlaylist);
    switch (decision.route) {
        case ReplyRoute::Wait:
            return bytes;
        case ReplyRoute::Refuse:
            f->error = decision.error;
            f->refused = true;
            return 0;
        case ReplyRoute::Audio:
            return f->startAudio(reply) ? bytes : 0;
        case ReplyRoute::Collect:
            if (f->again) {
                // The stream's URL no longer gives audio.
                f->error = BASS_ERROR_FILEFORM;
                f->refused = true;
                return 0;
            }
            f->kind = reply.bodyKind();
            f->mode = Stream::Fetch::Mode::Collect;
            return bytes;
    }
    return 0;
}

size_t WriteCallback(char* data, size_t size, size_t count, void* user) {
    auto* f = static_cast<Stream::Fetch*>(user);
    const size_t bytes = size * count;
    const auto* p = reinterpret_cast<const uint8_t*>(data);
    if (f->mode == Stream::Fetch::Mode::Audio) {
        bool ok = f->feedAudio(p, bytes);
        if (ok) f->stream->gatherPause();
        // Time spent waiting for room, or gathering, is not the server's.
        f->lastActivity = Clock::now();
        return ok ? bytes : 0;
    }
    if (f->mode != Stream::Fetch::Mode::Collect) return 0;
    f->lastActivity = Clock::now();
    f->body.append(data, bytes);
    // Decide early whether an undeclared body is a playlist: audio must not wait for 64 KB.
    if (f->kind != BodyKind::Playlist && f->body.size() >= 512 && !LooksLikePlaylist(f->body)) {
        if (f->kind == BodyKind::Text) {
            f->error = BASS_ERROR_FILEFORM;
            return 0;
        }
        std::string held = std::move(f->body);
        f->body.clear();
        if (!f->startAudio(f->collector.reply())) return 0;
        return f->feedAudio(reinterpret_cast<const uint8_t*>(held.data()), held.size()) ? bytes : 0;
    }
    if (f->body.size() > kMaxPlaylistBytes) {
        f->error = BASS_ERROR_FILEOPEN;
        return 0;
    }
    return bytes;
}

int ProgressCallback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* f = static_cast<Stream::Fetch*>(user);
    Stream& s = *f->stream;
    if (s.stopping()) return 1;
    // Connecting again is pointless once the buffer the listener hears ran dry.
    if (f->again && s.runDry()) return 1;
    // Trickled header lines keep the connection active, not the opening within its deadline.
    if (!f->published && f->expired()) {
        f->timedOut = true;
        return 1;
    }
    auto timeout = std::chrono::milliseconds(s.timeoutMs());
    // A download that may resume drops a stalled connection while the buffer still plays.
    if (f->published && f->resume->enabled)
        timeout = std::min(timeout, ResumeStallAt(s.streamKbps()));
    if (Clock::now() - f->lastActivity > timeout) {
        f->timedOut = true;
        return 1;
    }
    return 0;
}

int MapCurlError(CURLcode rc, CURL* curl) {
    switch (rc) {
        case CURLE_OK:
            return 0;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return BASS_ERROR_NONET;
        case CURLE_COULDNT_CONNECT: {
            long os = 0;
            curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &os);
            return IsConnectionRefused(os) || os == 0 ? BASS_ERROR_FILEOPEN : BASS_ERROR_NONET;
        }
        case CURLE_OPERATION_TIMEDOUT:
            return BASS_ERROR_TIMEOUT;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return BASS_ERROR_PROTOCOL;
        case CURLE_OUT_OF_MEMORY:
            return BASS_ERROR_MEM;
        default:
            return BASS_ERROR_FILEOPEN;
    }
}
}  // namespace

void Stream::publishHeaders(const Reply& reply, long metaInt) {
    const int kbps = reply.bitrateKbps();
    kbps_ = kbps > 0 ? kbps : kAssumedKbps;
    ring_.resize(RingSize(settings_.bufferMs, kbps_));
    {
        std::lock_guard lock(openMutex_);
        reply_ = reply;
        metaInt_ = metaInt;
    }
    connected_ = true;
    setOpen(Open::Headers, 0);
}

namespace {
struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using CurlList = std::unique_ptr<curl_slist, SlistDeleter>;
}  // namespace

bool Stream::openExpired() const { return Clock::now() >= openDeadline_; }

int Stream::fetch(Fetch& f, const std::string& url) {
    if (f.expired()) return BASS_ERROR_TIMEOUT;
    CurlHandle handle(curl_easy_init());
    CurlList aliases(curl_slist_append(nullptr, "ICY 200 OK"));
    CurlList headers(curl_slist_append(nullptr, "Icy-MetaData: 1"));
    if (!handle || !aliases || !headers) return BASS_ERROR_MEM;
    CURL* curl = handle.get();
    f.stream = this;
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(f.deadline - Clock::now());
    long connectMs = std::clamp<long>(remaining.count(), 1, static_cast<long>(settings_.timeoutMs));
    if (f.again) connectMs = std::min<long>(connectMs, kResumeConnect.count());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_HTTP200ALIASES, aliases.get());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "ZorviAudio/2.4");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
    if (const char* trusted = TrustedCertificatesFile())
        curl_easy_setopt(curl, CURLOPT_CAINFO, trusted);
    // An empty proxy also keeps libcurl from taking one from the environment.
    curl_easy_setopt(curl, CURLOPT_PROXY, settings_.proxy ? settings_.proxy->c_str() : "");
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, HeaderCallback);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &f);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &f);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, ProgressCallback);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &f);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    char curlError[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, curlError);
    const CURLcode rc = curl_easy_perform(curl);
    int error = f.error;
    if (!error && f.timedOut) error = BASS_ERROR_TIMEOUT;
    if (!error && rc != CURLE_OK && !stopping()) {
        error = MapCurlError(rc, curl);
        // The error code keeps only the kind; libcurl's text says what happened. A connection
        // made again after a drop is told of once, when it is made or given up.
        if (!f.again)
            LogLine("connection failed (error %d): %s", error,
                    curlError[0] ? curlError : curl_easy_strerror(rc));
    }
    // A connection cut short by the deadline is the deadline's timeout, whatever libcurl saw.
    if (!f.published && error && f.expired()) error = BASS_ERROR_TIMEOUT;
    handle.reset();
    return error;
}

int Stream::open(Resume& resume, std::string* source) {
    auto attempt = [&](const std::string& url, bool allowPlaylist,
                       std::vector<std::string>* playlist) {
        Fetch f;
        f.allowPlaylist = allowPlaylist;
        f.deadline = openDeadline_;
        f.resume = &resume;
        const int error = fetch(f, url);
        if (f.published) {
            networkError_ = error;
            *source = url;
            resume.cause = EndOf(f.timedOut, error, ResumeStallAt(kbps_));
            return 0;
        }
        if (stopping()) return BASS_ERROR_UNKNOWN;
        if (error) return error;
        if (f.mode == Fetch::Mode::Collect) {
            if (f.kind == BodyKind::Playlist || LooksLikePlaylist(f.body)) {
                *playlist = ParsePlaylist(f.body);
                return playlist->empty() ? BASS_ERROR_FILEOPEN : -1;
            }
            if (f.kind == BodyKind::Text) return BASS_ERROR_FILEFORM;
            // A short body of unknown type: let the decoder judge it. Nothing follows it.
            if (!f.startAudio(f.collector.reply())) return f.error;
            f.feedAudio(reinterpret_cast<const uint8_t*>(f.body.data()), f.body.size());
            return 0;
        }
        return f.mode == Fetch::Mode::Headers ? BASS_ERROR_FILEOPEN : 0;
    };
    std::vector<std::string> entries;
    int result = attempt(settings_.url, settings_.playlist >= 1, &entries);
    if (result != -1) return result;
    // A playlist: its entries in order until one opens; no nested playlists.
    result = BASS_ERROR_FILEOPEN;
    for (const std::string& entry : entries) {
        if (stopping()) break;
        if (openExpired()) return BASS_ERROR_TIMEOUT;
        std::vector<std::string> ignored;
        result = attempt(entry, false, &ignored);
        if (result == -1) result = BASS_ERROR_FILEFORM;
        if (result == 0) break;
    }
    return result;
}

bool Stream::connectAgain(Resume& resume, const std::string& url) {
    runDry_ = false;  // a run dry noticed as the last connection came back is past
    resuming_ = true;
    ring_.pause();  // a creation waiting for the buffer to fill returns as at a close
    if (resume.format == Format::Unknown) {
        const std::vector<uint8_t> tail = resume.tail.contents();
        std::string type;
        {
            std::lock_guard lock(openMutex_);
            type = reply_.contentType();
        }
        resume.format = FormatOfContentType(type);
        if (resume.format == Format::Unknown) resume.format = SniffFormat(tail.data(), tail.size());
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(settings_.openDeadlineMs);
    resume.droppedAt = Clock::now();
    resume.attempts = 0;
    resume.told = false;
    int lastError = 0;
    bool refused = false;
    while (!stopping() && !runDry_ && Clock::now() < deadline) {
        ++resume.attempts;
        Fetch f;
        f.deadline = deadline;
        f.resume = &resume;
        f.again = true;
        resume.splicer.emplace(resume.format, resume.tail.contents());
        resume.base = ring_.totalWritten();
        resume.heldTitles.clear();
        lastError = fetch(f, url);
        f.finishSplice();
        resume.splicer.reset();
        // New audio came and the connection dropped again: that is a new drop.
        if (f.published && !resuming_) {
            resume.cause = EndOf(f.timedOut, lastError, ResumeStallAt(kbps_));
            return !stopping() && !runDry_;
        }
        if (f.refused) {
            refused = true;
            break;
        }
        // A handshake that timed out has waited already: the next goes out at once.
        if (lastError == BASS_ERROR_TIMEOUT && !f.published) continue;
        // No answer yet (refused, reset), or nothing new in it: try again shortly while the
        // buffer lasts.
        std::unique_lock lock(playMutex_);
        playChanged_.wait_until(lock, std::min(deadline, Clock::now() + kResumeRetry),
                                [this] { return stopping_.load() || runDry_.load(); });
    }
    if (!stopping()) {
        const char* why = refused   ? "the server refused the stream"
                          : runDry_ ? "the buffer ran dry first"
                                    : "no audio before the deadline";
        LogLine(
            "stream %u: download %s; gave up after %.1f s (%d attempt%s, the last: "
            "error %d): %s; the stream plays out and ends",
            handle(), resume.cause.c_str(), SecondsSince(resume.droppedAt), resume.attempts,
            resume.attempts == 1 ? "" : "s", lastError, why);
    }
    return false;
}

void Stream::networkMain() {
    Resume resume(settings_.reconnect);
    std::string source;
    const int result = open(resume, &source);
    // The download dropped while the station may still be on air: connect again behind the
    // buffer, as long as it lasts.
    if (result == 0 && resume.enabled && !source.empty()) {
        while (!stopping() && connectAgain(resume, source)) {
        }
    }
    resuming_ = false;
    connected_ = false;
    // The download's end is told before the ring closes: once it is closed, the stream may play
    // out, end and free itself, which shuts the callback out, before this thread runs again.
    if (result == 0) reportDownload(nullptr, 0);
    ring_.close();
    if (result != 0) setOpen(Open::Failed, result);
}

void Stream::gatherPause() {
    // Not while the buffer fills (the first sound, a resume): only in steady play with seconds
    // of audio in the ring, which outlasts the pause many times over.
    if (!playing_ || resuming_) return;
    const size_t second = size_t(std::max(kbps_, 1)) * 1000 / 8;
    if (ring_.size() < kGatherAheadSeconds * second) return;
    // openChanged_ hears of a stop and little else, so the pause is not cut short by the
    // output's frequent events.
    std::unique_lock lock(openMutex_);
    openChanged_.wait_for(lock, kNetworkGather, [this] { return stopping_.load(); });
}

void Stream::reportDownload(const void* data, DWORD length) {
    if (!settings_.download || !downloadGate_.enter(downloadGate_.generation())) return;
    settings_.download(data, length, settings_.downloadUser);
    downloadGate_.leave();
}

}  // namespace zorvi::audio
