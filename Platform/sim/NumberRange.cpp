#include "Platform/sim/NumberRange.hpp"

#include <cmath>
#include <sstream>

namespace sim {

namespace {

std::string boundText(double bound) {
    if (std::abs(bound) < 1e15 && std::floor(bound) == bound)
        return std::to_string(static_cast<long long>(bound));
    std::ostringstream out;
    out << bound;
    return out.str();
}

// Seconds in the largest unit that writes them whole: "0s", "250ms", "90s", "24h", "36525d".
std::string durationText(double seconds) {
    const struct {
        double seconds;
        const char* unit;
    } units[] = {{86400, "d"}, {3600, "h"}, {60, "m"}, {1, "s"}, {0.001, "ms"}};
    if (seconds == 0) return "0s";
    for (const auto& u : units) {
        const double count = seconds / u.seconds;
        // A day is written as 24h: days are for spans of more than one.
        if (std::floor(count) == count && (u.seconds != 86400 || std::abs(count) > 1))
            return boundText(count) + u.unit;
    }
    return boundText(seconds) + "s";
}

} // namespace

bool NumberRange::holds(double value) const {
    return std::isfinite(value) && value >= lowest && value <= highest &&
           (!whole || std::floor(value) == value);
}

std::string NumberRange::refusal(const std::string& text) const {
    const auto bound = duration ? durationText : boundText;
    // A duration is also refused for its form, so the refusal shows one.
    const std::string form = duration ? ", a duration such as 250ms, 90s or 1h30m" : "";
    return std::string("not ") + what + " (" + bound(lowest) + " to " + bound(highest) + form + "): " + text;
}

} // namespace sim
