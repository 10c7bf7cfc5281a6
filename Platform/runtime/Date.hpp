#pragma once

#include "Platform/runtime/Clock.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace rt {

// The platform's reference date, 2001-01-01T00:00:00Z, from which dates are stored as seconds.
WallTime referenceDate();
double secondsSinceReferenceDate(WallTime date);
// Fractions are rounded to the nearest microsecond; values beyond the representable range clamp.
WallTime dateFromSecondsSinceReferenceDate(double seconds);

// "2026-01-01T00:00:00.000Z": UTC, milliseconds (truncated towards the past). Defined with the
// property-list code, which writes dates this way in JSON; declared here for everyone else.
std::string formatISO8601(WallTime date);
// Reads "YYYY-MM-DDTHH:MM:SS[.fraction]Z"; anything else, including impossible dates such as
// February 30 and years a WallTime cannot hold (before 1678 or after 2262), answers nothing.
std::optional<WallTime> parseISO8601(std::string_view text);

} // namespace rt
