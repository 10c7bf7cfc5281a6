/*
 * Implements the span conversions, the real clock and a virtual clock that moves only on request.
 * The virtual clock keeps uptime and date in two separate atomics, so a reader may see the new
 * uptime with the old date for a moment. Each advance goes through advanceTo, which moves the
 * uptime first and then the date by the same step, while setNow touches the date alone.
 */
#include "Platform/runtime/Clock.hpp"

#include "Platform/runtime/Date.hpp"

#include <algorithm>
#include <cmath>

namespace rt {

namespace {

// Saturates because llround has no defined result beyond 64 bits; the limit lies just below 2^63,
// about 9.22e18. For example, seconds(1e10) makes 1e19 and becomes Duration::max(), and NaN
// becomes zero.
Duration fromDouble(double nanos) {
    if (std::isnan(nanos)) return Duration::zero();
    constexpr double limit = 9.2e18;
    if (nanos >= limit) return Duration::max();
    if (nanos <= -limit) return Duration::min();
    return Duration(static_cast<Duration::rep>(std::llround(nanos)));
}

std::int64_t dateToNanos(WallTime t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

} // namespace

Duration seconds(double s) {
    return fromDouble(s * 1e9);
}
Duration milliseconds(double ms) {
    return fromDouble(ms * 1e6);
}
double toSeconds(Duration d) {
    return std::chrono::duration<double>(d).count();
}

Clock::~Clock() = default;

Duration SystemClock::uptime() const {
    return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
}

WallTime SystemClock::now() const {
    return std::chrono::system_clock::now();
}

WallTime VirtualClock::defaultStartDate() {
    using namespace std::chrono;
    return WallTime(duration_cast<WallTime::duration>(sys_days(year(2026) / January / 1).time_since_epoch()));
}

VirtualClock::VirtualClock() : VirtualClock(defaultStartUptime, defaultStartDate()) {}

VirtualClock::VirtualClock(Duration startUptime, WallTime startDate)
    : uptimeNanos_(std::min(startUptime, lastUptime).count()), dateNanos_(dateToNanos(held(startDate))) {}

WallTime VirtualClock::held(WallTime date) {
    return std::clamp(date, earliestDate(), latestDate());
}

Duration VirtualClock::uptime() const {
    return Duration(uptimeNanos_.load(std::memory_order_acquire));
}

WallTime VirtualClock::now() const {
    return WallTime(std::chrono::duration_cast<WallTime::duration>(
        std::chrono::nanoseconds(dateNanos_.load(std::memory_order_acquire))));
}

void VirtualClock::advance(Duration d) {
    if (d <= Duration::zero()) return;
    advanceTo(deadlineAfter(uptime(), d));
}

// A failed exchange reloads current, so the loop tests the target again and ends once the uptime
// has reached it. Only the call whose exchange succeeds moves the date, by its own step: from 1000
// s to 1005 s adds 5 s.
void VirtualClock::advanceTo(Duration target) {
    target = std::min(target, lastUptime);
    auto current = uptimeNanos_.load(std::memory_order_acquire);
    while (target.count() > current) {
        if (uptimeNanos_.compare_exchange_weak(current, target.count(), std::memory_order_acq_rel)) {
            moveDateForward(target.count() - current);
            return;
        }
    }
}

void VirtualClock::setNow(WallTime date) {
    dateNanos_.store(dateToNanos(held(date)), std::memory_order_release);
}

void VirtualClock::moveDateForward(std::int64_t nanos) {
    // The date stops at the last one it holds while the uptime goes on: added unchecked, it would
    // wrap to 1677, and every date read afterwards (a baseline, a stamp) would be three centuries
    // early.
    const std::int64_t last = dateToNanos(latestDate());
    auto date = dateNanos_.load(std::memory_order_acquire);
    // Compares with last - nanos because date + nanos is the sum that could overflow. A failed
    // exchange reloads date, so a setNow landing in between is built upon, not overwritten.
    while (!dateNanos_.compare_exchange_weak(date, date >= last - nanos ? std::max(date, last) : date + nanos,
                                             std::memory_order_acq_rel)) {
    }
}

} // namespace rt
