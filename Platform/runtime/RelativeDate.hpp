#pragma once

#include <string>

namespace rt {

// How far a date lies from now in English words with the units spelled out, as the system's
// relative date-time formatter puts it in its full style: "1 second ago", "3 minutes ago",
// "in 2 hours". `seconds` runs from now to the date (negative for a date in the past); the phrase
// names the largest unit of which the interval holds at least one whole, counted towards zero.
std::string relativeDatePhrase(double seconds);

} // namespace rt
