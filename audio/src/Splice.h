// Joins the audio of a new connection onto what earlier connections of the same stream
// delivered. A server that keeps a burst starts a new listener with audio already sent: only
// what follows the old audio may be appended.
//  - MP3, AAC: the server sends the same bytes again, so the new data is matched byte for byte,
//    from its first whole frame, against the tail of what was delivered;
//  - Ogg: a page is new unless a whole page of its logical stream (serial number) with the same
//    or a later sequence number was delivered; the pages before the first new one are left out;
//  - anything else, or no overlap found (the station moved on further than the tail reaches):
//    the new data is appended after the old as it comes.
// Not thread safe: the network thread owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "decoders/Decoder.h"
#include "decoders/FrameHeaders.h"

namespace zorvi::audio {

// A little-endian 32-bit field, as Ogg's headers hold them.
uint32_t Le32(const uint8_t* p);

struct OggPageInfo {
    size_t size;  // header, segment table and body
    uint32_t serial;
    uint32_t sequence;
    int64_t granule;
    bool bos;
};
// The Ogg page checksum of `size` bytes (the checksum field counted as zeros).
uint32_t OggChecksum(const uint8_t* data, size_t size);
// A whole Ogg page with a valid checksum at `data`, or nullopt.
std::optional<OggPageInfo> ParseOggPage(const uint8_t* data, size_t size);
// The last whole page in `data` (a run of pages that may begin and end mid-page).
std::optional<OggPageInfo> LastOggPage(const uint8_t* data, size_t size);

class Splicer {
public:
    enum class Outcome {
        Pending,  // still reading the new connection's start
        Overlap,  // the new data continues the old exactly; the repeated part is left out
        Gap,      // no overlap: appended after the old
    };

    // `tail`: the last bytes delivered before, oldest first.
    Splicer(Format format, std::vector<uint8_t> tail);

    // The new connection's next bytes; what is to be appended goes to `out`.
    void feed(const uint8_t* data, size_t size, std::vector<uint8_t>& out);
    // The new connection ended: a start still undecided is appended as a gap.
    void finish(std::vector<uint8_t>& out);
    // No more waiting (the buffer is running out): a start that only agrees so far with audio
    // delivered long before the tail's end (a station sending a loop again) is a gap; one
    // that shows its overlap already is taken as when decided.
    void settle(std::vector<uint8_t>& out);
    // The outcome came from settle().
    bool settled() const { return settled_; }

    Outcome outcome() const { return outcome_; }
    // New-connection bytes left out before the first one appended; known once decided.
    uint64_t dropped() const { return dropped_; }
    // A gap whose appended audio begins a stream of its own: MP3 or AAC frames (a decoder's
    // state belongs to the old audio), or an Ogg stream's first page. Known once decided.
    bool restarts() const { return restarts_; }

    // Bytes of a frame-aligned probe matched against the tail.
    static constexpr size_t kProbeBytes = 2048;
    // The new connection's bytes read before deciding (unless it ends first).
    static constexpr size_t kDecideBytes = 8192;
    // A shorter match at the tail's very end still counts from this many bytes on.
    static constexpr size_t kMinOverlap = 512;
    // Undecided, what is held is looked at again once it has grown by this much, or by a
    // quarter, whichever is more.
    static constexpr size_t kLookStep = 1024;

private:
    void decideFrames(bool final, std::vector<uint8_t>& out);
    void decideOgg(bool final, std::vector<uint8_t>& out);
    void appendFrom(size_t offset, Outcome outcome, std::vector<uint8_t>& out,
                    bool restarts = false);

    Format format_;
    std::vector<uint8_t> tail_;
    std::optional<OggPageInfo> lastPage_;     // the last whole page delivered (Ogg)
    std::map<uint32_t, uint32_t> delivered_;  // serial: the last whole page's sequence (Ogg)
    std::vector<uint8_t> held_;               // the new connection's bytes until decided
    size_t nextLook_ = 0;  // held_'s size at which the undecided splice is looked at again
    Outcome outcome_ = Outcome::Pending;
    bool restarts_ = false;
    bool settled_ = false;
    uint64_t dropped_ = 0;
    uint64_t skipLeft_ = 0;  // bytes still to leave out once decided (an overlap longer than
                             // what arrived so far)
};

}  // namespace zorvi::audio
