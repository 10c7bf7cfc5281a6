#pragma once

#include <string>

namespace sim {

// A number the simulated Mac is given from outside (a profile, a typed command): what it is and
// the range it may take. A profile and the `corvane` command read a screen's size and place
// through the same ranges, so that whatever one refuses the other refuses too.
struct NumberRange {
    const char* what; // "a screen width"
    double lowest;
    double highest;
    bool whole = false;    // decimal digits alone: no sign, fraction or exponent
    bool duration = false; // seconds, written as a duration ("250ms", "2s", "24h", "36525d")

    // Finite, within the range, and whole when it must be.
    bool holds(double value) const;
    // What a refusal of `text` says: "not a screen width (320 to 8192): 100000", or for a
    // duration its bounds written as durations and the form it takes, "not a wait (0s to 24h, a
    // duration such as 250ms, 90s or 1h30m): 25h".
    std::string refusal(const std::string& text) const;
};

namespace ranges {
// A point in screen coordinates, anywhere on or off the screens; a screen's origin too.
inline constexpr NumberRange coordinate{"a coordinate", -1e6, 1e6};
// The sizes a display may have.
inline constexpr NumberRange screenWidth{"a screen width", 320, 8192};
inline constexpr NumberRange screenHeight{"a screen height", 240, 8192};
} // namespace ranges

} // namespace sim
