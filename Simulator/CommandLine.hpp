#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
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

// Durations as scenario files write them: "250ms", "2s", "1.5s", "3m", "1h".
std::optional<double> parseDurationSeconds(const std::string& text);
// The longest `wait` (a day), and its complaint about a longer one or one that is no duration.
inline constexpr double longestWaitSeconds = 86400;
std::optional<std::string> waitDurationError(const std::string& text);

// A whole number written in decimal digits alone, within [lowest, highest]: nothing for a sign, a
// fraction, an exponent, trailing letters or a number out of range.
std::optional<std::uint64_t>
parseWholeNumber(const std::string& text, std::uint64_t lowest = 0,
                 std::uint64_t highest = std::numeric_limits<std::uint64_t>::max());
// An OS major version: a whole number from 1 to 999.
std::optional<int> parseOSMajorVersion(const std::string& text);

std::string trim(const std::string& text);

// Sets the character type of this process to UTF-8 before the line editor starts: without it the
// editor reads in the "C" locale and drops every non-ASCII character typed, so `choose "Configure
// Items…"` could never match. "C.UTF-8" rather than the user's locale keeps the byte-wise case
// rules of identifiers ASCII (a Turkish locale would map 'i' to no single byte); the user's locale
// is the fallback where "C.UTF-8" does not exist.
void useUTF8Input();

} // namespace corvane_cli
