#include "Platform/runtime/Date.hpp"

#include <algorithm>
#include <cmath>

namespace rt {

namespace {

using namespace std::chrono;

using Micros = duration<std::int64_t, std::micro>;

constexpr std::int64_t referenceDateUnixSeconds = 978'307'200;
constexpr std::int64_t nanosPerSecond = 1'000'000'000;
constexpr std::int64_t microsPerSecond = 1'000'000;

// Counted from 1970, as WallTime counts.
constexpr Micros earliestMicros = ceil<Micros>(WallTime::duration::min());
constexpr Micros latestMicros = floor<Micros>(WallTime::duration::max());

} // namespace

WallTime referenceDate() {
    return WallTime(duration_cast<WallTime::duration>(sys_days(year(2001) / January / 1).time_since_epoch()));
}

WallTime earliestDate() {
    return WallTime(duration_cast<WallTime::duration>(earliestMicros));
}

WallTime latestDate() {
    return WallTime(duration_cast<WallTime::duration>(latestMicros));
}

double secondsSinceReferenceDate(WallTime date) {
    // Whole seconds and the rest apart: the nanoseconds between a date before 1708 and the
    // reference date do not fit the 64 bits that count them.
    const std::int64_t nanos = duration_cast<nanoseconds>(date.time_since_epoch()).count();
    const std::int64_t whole = nanos / nanosPerSecond - referenceDateUnixSeconds;
    const std::int64_t rest = nanos % nanosPerSecond;
    return static_cast<double>(whole) + static_cast<double>(rest) / 1e9;
}

WallTime dateFromSecondsSinceReferenceDate(double seconds) {
    if (std::isnan(seconds)) return referenceDate();
    // Well beyond either end, so that the whole seconds fit an integer; the exact clamp follows.
    seconds = std::clamp(seconds, -1e11, 1e11);
    const double whole = std::floor(seconds);
    const std::int64_t micros =
        (static_cast<std::int64_t>(whole) + referenceDateUnixSeconds) * microsPerSecond +
        std::llround((seconds - whole) * 1e6);
    return WallTime(
        duration_cast<WallTime::duration>(std::clamp(Micros(micros), earliestMicros, latestMicros)));
}

} // namespace rt
