/*
 * Cuts a line of text into words and turns single words into checked numbers and durations.
 * Splitting reports a malformed line through the error field of its result, while the readers
 * answer nullopt for text they refuse, and the caller can then ask for a message to show. Whole
 * numbers, signed decimals and durations are all held to a NumberRange or explicit bounds before
 * they are returned. Nothing is kept between calls, except that choosing UTF-8 input changes the
 * locale of the whole process.
 */
#include "Simulator/CommandLine.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <system_error>

namespace corvane_cli {

// The casts to unsigned char matter because isspace is undefined for negative values, which bytes
// above 127 can be. Text that is all spaces comes back empty.
std::string trim(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1])))
        --e;
    return text.substr(b, e - b);
}

// Scans once from left to right, with inWord telling whether `current` holds an unfinished word.
// On an error, the words found so far stay in items, so check error first. A blank line gives no
// words and no error.
Words splitWords(const std::string& line, std::size_t maxWords) {
    Words out;
    if (maxWords == 0) return out;
    std::string current;
    bool inWord = false;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (inWord) {
                out.items.push_back(current);
                current.clear();
                inWord = false;
            }
            ++i;
            continue;
        }
        // The last word allowed takes the rest of the line, quotes and inner spaces included. With
        // maxWords 2, `say "a b" c` gives `say` and `"a b" c`. This must come before the quote
        // handling, which would strip the quotes.
        if (!inWord && out.items.size() + 1 == maxWords) {
            out.items.push_back(trim(line.substr(i)));
            return out;
        }
        if (c == '"' && !inWord) {
            // A quoted word: its text without the quotes.
            ++i;
            std::string text;
            bool closed = false;
            while (i < line.size()) {
                char q = line[i];
                // The backslash is dropped and the next character taken literally, so `\"` gives a
                // quote and `\n` gives a plain n.
                if (q == '\\' && i + 1 < line.size()) {
                    text += line[i + 1];
                    i += 2;
                    continue;
                }
                if (q == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                text += q;
                ++i;
            }
            if (!closed) {
                out.error = "unbalanced double quote";
                return out;
            }
            if (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) {
                // "abc"def: keep going as one word, quotes dropped only around the leading part.
                current = text;
                inWord = true;
                continue;
            }
            // Pushed even when empty, so `""` is a way to pass an empty word.
            out.items.push_back(text);
            continue;
        }
        // A bare word; JSON brackets and inner quotes are kept verbatim up to the next space
        // outside a string, so `{"k": 1}` stays one word.
        inWord = true;
        // Only a quote in the middle of a word gets here: `a"b c"d` stays one word with its
        // quotes.
        if (c == '"') {
            bool closed = false;
            current += c;
            ++i;
            while (i < line.size()) {
                current += line[i];
                // Both characters are copied and skipped together, so an escaped quote does not
                // end the string.
                if (line[i] == '\\' && i + 1 < line.size()) {
                    current += line[i + 1];
                    i += 2;
                    continue;
                }
                if (line[i] == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                ++i;
            }
            if (!closed) {
                out.error = "unbalanced double quote";
                return out;
            }
            continue;
        }
        if (c == '{' || c == '[') {
            // Balanced JSON value: read to its matching bracket, spaces included.
            int depth = 0;
            bool inString = false;
            size_t start = i;
            // Starts on the opening bracket itself, so depth is 1 after the first pass. Brackets
            // inside strings are not counted.
            for (; i < line.size(); ++i) {
                char d = line[i];
                if (inString) {
                    if (d == '\\')
                        ++i;
                    else if (d == '"')
                        inString = false;
                    continue;
                }
                if (d == '"')
                    inString = true;
                else if (d == '{' || d == '[')
                    ++depth;
                else if (d == '}' || d == ']') {
                    if (--depth == 0) {
                        ++i;
                        break;
                    }
                }
            }
            // A backslash as the last character can push i past the end of the line, but inString
            // is then still true, so this returns before the substr.
            if (depth != 0 || inString) {
                out.error = "unbalanced brackets";
                return out;
            }
            current += line.substr(start, i - start);
            continue;
        }
        current += c;
        ++i;
    }
    // No space follows the last word to push it.
    if (inWord) out.items.push_back(current);
    return out;
}

std::optional<std::uint64_t> parseWholeNumber(const std::string& text, std::uint64_t lowest,
                                              std::uint64_t highest) {
    // The largest 64-bit value has 20 digits; from_chars reports an overflow within that length.
    if (text.empty() || text.size() > 20) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text[0] == '-' || text[0] == '+')
        return std::nullopt;
    if (value < lowest || value > highest) return std::nullopt;
    return value;
}

std::optional<int> parseOSMajorVersion(const std::string& text) {
    const auto major = readNumber(text, ranges::osMajor);
    if (!major) return std::nullopt;
    return static_cast<int>(*major);
}

std::optional<double> readNumber(const std::string& text, const NumberRange& range) {
    if (range.whole) {
        // A negative lower bound is raised to 0 first, since converting a negative double to an
        // unsigned type is undefined.
        const auto value = parseWholeNumber(text, static_cast<std::uint64_t>(std::max(range.lowest, 0.0)),
                                            static_cast<std::uint64_t>(range.highest));
        if (!value) return std::nullopt;
        return static_cast<double>(*value);
    }
    // Digits, a sign, a point and an exponent only: strtod would also take leading spaces, hex,
    // "inf" and "nan".
    if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string::npos) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The end check refuses text that passes the character filter but is not one number, such as
    // `1-2` or `1e`.
    if (end != text.c_str() + text.size() || !range.holds(value)) return std::nullopt;
    return value;
}

// Adds up number and unit pairs, largest unit first: `1h30m` is 1 * 3600 + 30 * 60 = 5400 seconds.
// `30m1h` and `1m1min` are refused because each unit must be smaller than the one before.
std::optional<double> readDuration(const std::string& text, const NumberRange& range) {
    const struct {
        const char* name;
        double seconds;
    } units[] = {{"d", 86400}, {"h", 3600}, {"m", 60}, {"min", 60}, {"s", 1}, {"ms", 0.001}};
    const std::size_t signs = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    double total = 0;
    double lastUnit = 0; // the unit of the part before; each part takes a smaller one
    bool fraction = false;
    // The second condition lets empty text or a lone sign in for one pass, where the digit check
    // refuses it instead of the total passing as 0.
    for (std::size_t at = signs; at < text.size() || at == signs;) {
        const std::size_t unitStart = std::min(text.find_first_not_of("0123456789.", at), text.size());
        const std::size_t unitEnd = std::min(text.find_first_of("0123456789.", unitStart), text.size());
        const std::string number = text.substr(at, unitStart - at);
        const std::string unit = text.substr(unitStart, unitEnd - unitStart);
        // Digits with at most one point, and a fraction only in the last part ("1h30m", "1.5h").
        if (number.find_first_of("0123456789") == std::string::npos || fraction) return std::nullopt;
        if (std::count(number.begin(), number.end(), '.') > 1) return std::nullopt;
        fraction = number.find('.') != std::string::npos;
        double seconds = 0;
        if (unit.empty()) {
            // A bare number is seconds, and only as the whole duration.
            if (at != signs || unitEnd != text.size()) return std::nullopt;
            seconds = 1;
        }
        for (const auto& u : units)
            if (unit == u.name) seconds = u.seconds;
        // Zero here means the unit matched no name in the table.
        if (seconds == 0 || (lastUnit != 0 && seconds >= lastUnit)) return std::nullopt;
        lastUnit = seconds;
        total += std::strtod(number.c_str(), nullptr) * seconds;
        at = unitEnd;
    }
    // The sign covers the whole sum, so `-1h30m` is -5400.
    if (signs == 1 && text[0] == '-') total = -total;
    if (!range.holds(total)) return std::nullopt;
    return total;
}

// Looser than readNumber: whatever strtod reads in full counts, so `0x10` and `inf` pass, and no
// range is checked.
bool spelledAsNumber(const std::string& text) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return false;
    char* end = nullptr;
    (void)std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size();
}

std::string numberRefusal(const std::string& word, const std::string& text, const NumberRange& range) {
    return word + ": " + range.refusal(text);
}

// Answers the pair, or the message for the first value refused; the second is not read when the
// first fails.
std::variant<std::pair<double, double>, std::string>
readNumberPair(const std::string& word, const std::string& first, const NumberRange& firstRange,
               const std::string& second, const NumberRange& secondRange) {
    const auto a = readNumber(first, firstRange);
    if (!a) return numberRefusal(word, first, firstRange);
    const auto b = readNumber(second, secondRange);
    if (!b) return numberRefusal(word, second, secondRange);
    return std::pair{*a, *b};
}

void useUTF8Input() {
    // Falls back to the environment's locale when C.UTF-8 is unavailable. Only LC_CTYPE is set, so
    // the decimal point strtod expects does not change.
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "");
}

} // namespace corvane_cli
