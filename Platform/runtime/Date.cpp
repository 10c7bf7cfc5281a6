#include "Platform/runtime/Date.hpp"

#include <cmath>

namespace rt {

namespace {

using namespace std::chrono;

using Micros = duration<std::int64_t, std::micro>;

} // namespace

WallTime referenceDate() {
    return WallTime(duration_cast<WallTime::duration>(sys_days(year(2001) / January / 1).time_since_epoch()));
}

double secondsSinceReferenceDate(WallTime date) {
    return duration<double>(date - referenceDate()).count();
}

WallTime dateFromSecondsSinceReferenceDate(double seconds) {
    if (std::isnan(seconds)) return referenceDate();
    // Keep inside what system_clock's nanosecond count can hold (about 1678 to 2262).
    double clamped = std::fmax(-9.0e9, std::fmin(8.0e9, seconds));
    auto micros = Micros(static_cast<std::int64_t>(std::llround(clamped * 1e6)));
    return referenceDate() + duration_cast<WallTime::duration>(micros);
}

} // namespace rt
