#pragma once

#include "Platform/runtime/Clock.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace rt {

// The platform's reference date, 2001-01-01T00:00:00Z, from which dates are stored as seconds.
WallTime referenceDate();

// The first and last whole microseconds a WallTime holds: 1677-09-21T00:12:43.145225Z and
// 2262-04-11T23:47:16.854775Z. Every date the clock can reach lies between them, and dates convert
// to seconds, are stored in the defaults and read back anywhere in between.
WallTime earliestDate();
WallTime latestDate();

// The double nearest to the exact count (from 1729 on a double tells every microsecond apart;
// before, about every other one).
double secondsSinceReferenceDate(WallTime date);
// Rounded to the nearest microsecond; values beyond earliestDate()...latestDate() clamp to it.
WallTime dateFromSecondsSinceReferenceDate(double seconds);

// "2026-01-01T00:00:00.000Z": UTC, milliseconds (truncated towards the past). Defined with the
// property-list code, which writes dates this way in JSON; declared here for everyone else.
std::string formatISO8601(WallTime date);
// Reads "YYYY-MM-DDTHH:MM:SS[.fraction]Z"; anything else, including impossible dates such as
// February 30 and years a WallTime cannot hold (before 1678 or after 2262), answers nothing.
std::optional<WallTime> parseISO8601(std::string_view text);
// Why parseISO8601 reads no date from `text` as written: "2026-02 has no day 30", "+99:00 in place
// of Z: dates are written in UTC". Nothing for a date written right, even one beyond the years a
// WallTime holds (parseISO8601 refuses that too: the caller names the range).
std::optional<std::string> iso8601Fault(std::string_view text);

} // namespace rt
