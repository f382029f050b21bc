// Where the sound server's playback of one stream is, from the server's timing reports.
//
// A report says how far the server had played and when it stamped the report. The server takes
// the stamp after the measurement, so a busy server stamps late, and a late stamp can only place
// the stream behind where it is (by 70 ms seen under a load of 20). Of the recent reports of one
// uninterrupted run, the clock follows the one that puts the stream furthest ahead.
//
// Not thread-safe: one owner calls both functions.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

namespace zorvi::audio {

class ServerClock {
public:
    struct Report {
        int64_t stampUsec;      // the server's wall-clock stamp
        double playedFrames;    // read position less what the sink holds, when measured
        bool playing;           // not prebuffering or run dry
        int64_t sinceUnderrun;  // bytes handed to the sink since playback last (re)started
    };
    struct Heard {
        double frames;  // may be below 0 while the first frames are still in the sink
        bool moving;    // the last report found the stream playing
    };

    explicit ServerClock(int rate) : perUsec_(rate / 1e6) {}

    // A report not seen before.
    void add(const Report& report);
    // The server ran out of frames: everything written so far has been played, and the stream
    // stands there until a report finds it playing again. Reports come once a second or so,
    // and a clock that ran on over the gap put titles up to 260 ms early under load.
    void ranDry(double writtenFrames);
    // At `nowUsec` on the same wall clock; nothing before the first report. A stream that is
    // not playing stands where its last report left it.
    std::optional<Heard> heardAt(int64_t nowUsec) const;
    // The stream plays by the last report: heardAt() moves on with the time.
    bool moving() const { return !run_.empty(); }

    // Reports older than this against the newest are forgotten: a sound card's own clock drifts
    // from the wall clock by up to some 100 ppm, 0.4 ms over this span.
    static constexpr int64_t kMemoryUsec = 4'000'000;
    // A report this far behind the others is a new timeline (the wall clock was set back, or
    // the server restarted the stream), not a late stamp.
    static constexpr int64_t kDiscontinuityUsec = 250'000;

private:
    double predicted(const Report& report, int64_t nowUsec) const;

    double perUsec_;
    std::deque<Report> run_;  // playing reports of the current run, oldest first
    std::optional<Report> last_;
};

}  // namespace zorvi::audio
