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

} // namespace

bool NumberRange::holds(double value) const {
    return std::isfinite(value) && value >= lowest && value <= highest &&
           (!whole || std::floor(value) == value);
}

std::string NumberRange::refusal(const std::string& text) const {
    return std::string("not ") + what + " (" + boundText(lowest) + " to " + boundText(highest) + "): " + text;
}

} // namespace sim
