/*
 * Words a signed span of seconds by scanning a table of units from longest to shortest and
 * flooring the magnitude by the first that fits.
 */
#include "Platform/runtime/RelativeDate.hpp"

#include <cmath>
#include <cstdint>

namespace rt {

std::string relativeDatePhrase(double seconds) {
    struct Unit {
        const char* name;
        double length;
    };
    // Months and years as the calendar averages them; the phrase is a rough distance, not a date.
    static constexpr Unit units[] = {{"year", 365.2425 * 86400},
                                     {"month", 30.436875 * 86400},
                                     {"week", 7 * 86400},
                                     {"day", 86400},
                                     {"hour", 3600},
                                     {"minute", 60}};
    // NaN and infinities become 0, because converting them to an integer below would be undefined.
    const double magnitude = std::isfinite(seconds) ? std::fabs(seconds) : 0;
    const char* name = "second";
    double count = std::floor(magnitude);
    // The first match wins, so the table must stay in descending order: 5400 gives "1 hour", not
    // "90 minutes".
    for (const Unit& unit : units) {
        if (magnitude >= unit.length) {
            name = unit.name;
            count = std::floor(magnitude / unit.length);
            break;
        }
    }
    const auto whole = static_cast<std::int64_t>(count);
    std::string amount = std::to_string(whole) + " " + name + (whole == 1 ? "" : "s");
    // The sign comes from the unrounded input: -0.5 gives "0 seconds ago", 0 gives "in 0 seconds".
    return seconds < 0 ? amount + " ago" : "in " + amount;
}

} // namespace rt
