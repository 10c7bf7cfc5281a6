#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace rt {

// Every span of time in the runtime: monotonic uptime, delays, time-outs.
using Duration = std::chrono::nanoseconds;
// A wall-clock date.
using WallTime = std::chrono::system_clock::time_point;

// Seconds and milliseconds as fractional numbers, rounded to the nearest nanosecond.
Duration seconds(double s);
Duration milliseconds(double ms);
// The inverse, for logging and arithmetic in seconds.
double toSeconds(Duration d);
// An uptime plus a span, saturating instead of overflowing (a span of Duration::max() is "never").
inline Duration deadlineAfter(Duration uptime, Duration span) {
    if (span <= Duration::zero()) return uptime;
    return span > Duration::max() - uptime ? Duration::max() : uptime + span;
}

// The two clocks every part of Corvane reads: the system uptime (monotonic, never jumps) and the
// wall date (may be set). Nothing outside SystemClock reads the real clocks directly, so that a
// VirtualClock can stand in for both and time costs nothing in tests.
class Clock {
  public:
    virtual ~Clock();
    virtual Duration uptime() const = 0;
    virtual WallTime now() const = 0;
    // True for a clock that moves only when told to (the main loop then steps it instead of sleeping).
    virtual bool isVirtual() const { return false; }
};

// The machine's clocks: uptime from the monotonic clock, the date from the system clock.
class SystemClock final : public Clock {
  public:
    Duration uptime() const override;
    WallTime now() const override;
};

// A clock that moves only when advanced. It starts at a fixed date and uptime so that every run is
// reproducible. Reads are safe from any thread; moving it is meant for the loop's own thread.
class VirtualClock final : public Clock {
  public:
    static constexpr Duration defaultStartUptime = std::chrono::seconds(1000);
    static WallTime defaultStartDate(); // 2026-01-01T00:00:00Z
    // The uptime stops here, at half of what a Duration holds (some 146 years): an uptime that
    // went on to the end of the range would leave no instant after it, so that every timer set
    // for a span later would be due at once, again and again. Work due later never runs, and an
    // uptime plus any span Corvane adds to it never overflows.
    static constexpr Duration lastUptime = Duration(Duration::max().count() / 2);

    VirtualClock();
    VirtualClock(Duration startUptime, WallTime startDate);

    Duration uptime() const override;
    WallTime now() const override;
    bool isVirtual() const override { return true; }

    // The date stays within earliestDate() to latestDate() (Date.hpp), the dates every conversion
    // and the defaults hold: moving or setting it beyond stops it at that end.

    // Moves uptime and date forward together; a negative span is ignored (uptime never goes back).
    // At latestDate() the date stops and the uptime goes on, up to lastUptime.
    void advance(Duration d);
    // Moves forward to the given uptime, or to lastUptime when that comes first; an uptime in the
    // past is ignored.
    void advanceTo(Duration uptime);
    // Where a run of the loops for `span` from now ends: that uptime, or lastUptime when it
    // comes first.
    Duration reach(Duration span) const { return std::min(deadlineAfter(uptime(), span), lastUptime); }
    // Sets the wall date alone, as a user changing the date would; uptime is untouched.
    void setNow(WallTime date);

  private:
    static WallTime held(WallTime date);
    void moveDateForward(std::int64_t nanos);

    std::atomic<std::int64_t> uptimeNanos_;
    std::atomic<std::int64_t> dateNanos_;
};

} // namespace rt
