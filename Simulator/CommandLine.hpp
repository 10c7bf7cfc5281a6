#pragma once

#include "Platform/sim/NumberRange.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace corvane_cli {

// One typed line, split into words. Double quotes group words with spaces; a backslash inside
// quotes escapes the next character. JSON arguments keep their own quotes when they are not the
// whole word (`["a","b"]`).
struct Words {
    std::vector<std::string> items;
    std::optional<std::string> error; // unbalanced quotes and the like
};

// With `maxWords`, the last word is the rest of the line as typed (quotes kept, ends trimmed).
Words splitWords(const std::string& line, std::size_t maxWords = std::numeric_limits<std::size_t>::max());

// A whole number written in decimal digits alone, within [lowest, highest]: nothing for a sign, a
// fraction, an exponent, trailing letters or a number out of range.
std::optional<std::uint64_t>
parseWholeNumber(const std::string& text, std::uint64_t lowest = 0,
                 std::uint64_t highest = std::numeric_limits<std::uint64_t>::max());
// An OS major version: a whole number from 1 to 999.
std::optional<int> parseOSMajorVersion(const std::string& text);

// A number one of the words takes: what it is and the range it may take. Every word reads its
// numbers through `readNumber` and refuses one with `numberRefusal`, so that each states its range
// once, here, beside the word, or with the simulated Mac's own (a screen's size and place).
using sim::NumberRange;
// The number when the text is a number and nothing else (a sign, a fraction and an exponent
// allowed unless it is whole), finite and within the range; nothing otherwise.
std::optional<double> readNumber(const std::string& text, const NumberRange& range);
// True when the whole text is written as a number, in range or not: what readNumber takes, and
// also "nan", "inf", hexadecimal and numbers too large for a double. A word that takes either a
// number or a name reads such a text as a number, so that it is refused with its range.
bool spelledAsNumber(const std::string& text);
// The line a word refuses a number with: "icloud quota: not a byte count (0 to 1000000000): -1".
std::string numberRefusal(const std::string& word, const std::string& text, const NumberRange& range);
// A duration as scenario files write it: digits with at most one point, then the unit, ms, s (or
// none), m or min, h or d ("250ms", "1.5s", "3m", "2d"), or several such parts in falling units,
// a fraction only in the last ("1h30m", "2d12h", "1m0.5s"), a sign before it where the range takes
// a negative span. Its seconds when within the range (a duration range), nothing otherwise; a word
// refuses it with `numberRefusal`, which writes the range as durations and shows the form.
std::optional<double> readDuration(const std::string& text, const NumberRange& range);
// Two numbers a word takes together (X Y, W H): both, or the refusal of the first that is none.
std::variant<std::pair<double, double>, std::string>
readNumberPair(const std::string& word, const std::string& first, const NumberRange& firstRange,
               const std::string& second, const NumberRange& secondRange);

namespace ranges {
inline constexpr NumberRange osMajor{"an OS major version", 1, 999, true};
// A point in top-left screen coordinates, and the sizes a display may have, as a profile gives
// them too.
using sim::ranges::coordinate;
using sim::ranges::screenHeight;
using sim::ranges::screenWidth;
inline constexpr NumberRange scrollDelta{"a scroll distance", -1e4, 1e4};
inline constexpr NumberRange swipeLength{"a swipe length", 0, 1e4};
// A status item's width in points.
inline constexpr NumberRange itemWidth{"an item width", 1, 500};
// A process's load: up to a hundred busy cores, a million wake-ups a second, a kilowatt.
inline constexpr NumberRange cpuPercent{"a CPU load in percent of one core", 0, 10000};
inline constexpr NumberRange wakeups{"a wake-up rate", 0, 1e6};
inline constexpr NumberRange watts{"a power in watts", 0, 1000};
inline constexpr NumberRange byteCount{"a byte count", 0, 1e9, true};
// How many times a fault strikes, or an action or an activation was seen.
inline constexpr NumberRange count{"a count", 0, 1e6, true};
inline constexpr NumberRange rowPosition{"a position", 0, 1e6, true};

// Durations, in seconds. A wait, and what `expect icloud quiet` runs: at most a day at a time, so
// that no line runs for ever.
inline constexpr NumberRange waitLength{.what = "a wait", .lowest = 0, .highest = 86400, .duration = true};
// How late the simulated iCloud hands a change to the other Macs.
inline constexpr NumberRange cloudLatency{
    .what = "a latency", .lowest = 0, .highest = 3600, .duration = true};
// How long a fault holds something up: an answer, a slot, a quit, an activation, a busy application.
inline constexpr NumberRange faultDelay{.what = "a delay", .lowest = 0, .highest = 86400, .duration = true};
// When an application adds an item after its launch.
inline constexpr NumberRange joinDelay{
    .what = "a delay after launch", .lowest = 0.001, .highest = 86400, .duration = true};
// A shift of the date, either way: at most a century (of 365.25 days) at a time.
inline constexpr NumberRange dateShift{
    .what = "a date shift", .lowest = -36525 * 86400.0, .highest = 36525 * 86400.0, .duration = true};
} // namespace ranges

std::string trim(const std::string& text);

// Sets the character type of this process to UTF-8 before the line editor starts: without it the
// editor reads in the "C" locale and drops every non-ASCII character typed, so `choose "Configure
// Items…"` could never match. "C.UTF-8" rather than the user's locale keeps the byte-wise case
// rules of identifiers ASCII (a Turkish locale would map 'i' to no single byte); the user's locale
// is the fallback where "C.UTF-8" does not exist.
void useUTF8Input();

} // namespace corvane_cli
