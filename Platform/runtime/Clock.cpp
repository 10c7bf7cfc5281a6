#include "Platform/runtime/Clock.hpp"

#include <cmath>

namespace rt {

namespace {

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
    : uptimeNanos_(startUptime.count()), dateNanos_(dateToNanos(startDate)) {}

Duration VirtualClock::uptime() const {
    return Duration(uptimeNanos_.load(std::memory_order_acquire));
}

WallTime VirtualClock::now() const {
    return WallTime(std::chrono::duration_cast<WallTime::duration>(
        std::chrono::nanoseconds(dateNanos_.load(std::memory_order_acquire))));
}

void VirtualClock::advance(Duration d) {
    if (d <= Duration::zero()) return;
    uptimeNanos_.fetch_add(d.count(), std::memory_order_acq_rel);
    dateNanos_.fetch_add(d.count(), std::memory_order_acq_rel);
}

void VirtualClock::advanceTo(Duration target) {
    auto current = uptimeNanos_.load(std::memory_order_acquire);
    while (target.count() > current) {
        if (uptimeNanos_.compare_exchange_weak(current, target.count(), std::memory_order_acq_rel)) {
            dateNanos_.fetch_add(target.count() - current, std::memory_order_acq_rel);
            return;
        }
    }
}

void VirtualClock::setNow(WallTime date) {
    dateNanos_.store(dateToNanos(date), std::memory_order_release);
}

} // namespace rt
