/*
 * Estimates how much room text takes and breaks it into lines, using fixed character advances in
 * place of real font data. UTF-8 is decoded to code points, their advances add up to widths, and
 * the wrapping code compares those with the room given. Wrapping works in stages: between words,
 * then inside words that are too long, and finally a search for the longest shortened text that
 * fits a line limit. Terminal columns are counted separately with the same decoder and the same
 * test for wide characters.
 */
#include "Platform/ui/TextMeasure.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace ui {

namespace {

// Advances of the printable ASCII characters (32...126) in thousandths of an em.
constexpr std::array<int, 95> asciiAdvances = {
    278, 278, 355, 556, 556, 889, 667,  191, 333, 333, 389, 584, 278, 333, 278, 278, // space ... /
    556, 556, 556, 556, 556, 556, 556,  556, 556, 556,                               // 0 ... 9
    278, 278, 584, 584, 584, 556, 1015,                                              // : ... @
    667, 667, 722, 722, 667, 611, 778,  722, 278, 500, 667, 556, 833,                // A ... M
    722, 778, 667, 778, 722, 667, 611,  722, 667, 944, 667, 667, 611,                // N ... Z
    278, 278, 278, 469, 556, 333,                                                    // [ ... `
    556, 556, 500, 556, 556, 278, 556,  556, 222, 222, 500, 222, 833,                // a ... m
    556, 556, 556, 556, 333, 500, 278,  556, 500, 722, 500, 500, 500,                // n ... z
    334, 260, 334, 584,                                                              // { ... ~
};

// The order of the tests matters. Monospaced is settled first, so a tab there is as wide as a
// letter, and the tab test comes before the one that gives control characters no width. Whatever
// no range claims gets 600.
int advanceMilliEm(char32_t c, FontDesign design) {
    if (design == FontDesign::monospaced) return isWideCodePoint(c) ? 1200 : 600;
    // The table starts at the space, so 'A' (65) reads entry 33, which is 667.
    if (c >= 32 && c <= 126) return asciiAdvances[c - 32];
    // Four spaces of 278.
    if (c == U'\t') return 1112;
    if (c < 32) return 0;
    if (isWideCodePoint(c)) return 1000;
    if (c == U'\u2026') return 1000; // …
    if (c == U'\u2022') return 350;  // •
    if (c == U'\u2019' || c == U'\u2018') return 222;
    if (c == U'\u201C' || c == U'\u201D') return 333;
    if (c == U'\u2013') return 556;
    if (c == U'\u2014') return 1000;
    if (c >= 0x00C0 && c <= 0x024F) return 556;  // accented Latin letters
    if (c >= 0x2190 && c <= 0x23FF) return 1000; // arrows and technical symbols (⌘ ⌥ ⎋ ...)
    if (c >= 0x25A0 && c <= 0x27BF) return 1000; // geometric shapes and dingbats
    return 600;
}

} // namespace

// The ranges include both ends. Both the em widths and the terminal columns rely on this test, so
// a change here moves both.
bool isWideCodePoint(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

namespace {

// The code point that starts at byte `i` and the bytes it takes: an invalid byte is U+FFFD alone,
// and a sequence cut short by the end of the text is U+FFFD for the rest.
std::size_t nextCodePoint(std::string_view text, std::size_t i, char32_t& cp) {
    // Needs i within the text. The result is at least 1 in each case, so callers that step by it
    // reach the end.
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    // The lead byte's top bits give the length of the sequence, and the mask keeps its payload
    // bits.
    if ((b0 & 0xE0) == 0xC0) {
        cp = b0 & 0x1F;
        length = 2;
    } else if ((b0 & 0xF0) == 0xE0) {
        cp = b0 & 0x0F;
        length = 3;
    } else if ((b0 & 0xF8) == 0xF0) {
        cp = b0 & 0x07;
        length = 4;
    } else {
        cp = U'\uFFFD';
        return 1;
    }
    // Has to come before the loop below, which reads the following bytes without a bounds check.
    if (i + length > text.size()) {
        cp = U'\uFFFD';
        return text.size() - i;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        // A byte that does not continue the sequence uses up the lead byte alone, so decoding
        // resumes at the next one: C3 41 gives U+FFFD and then 'A', and the letter is not lost.
        if ((b & 0xC0) != 0x80) {
            cp = U'\uFFFD';
            return 1;
        }
        // Each following byte adds six bits. E2 80 A6 goes from 0x2 to 0x80 to 0x2026, the
        // ellipsis.
        cp = (cp << 6) | (b & 0x3F);
    }
    return length;
}

// Terminal columns, one code point after another.
class ColumnCounter {
  public:
    // The columns the code point takes where it stands.
    std::size_t columnsOf(char32_t c) {
        // Inside a style sequence characters are free up to and including the closing 'm'. Without
        // one, the rest of the text counts as nothing.
        if (escape_) {
            escape_ = c != U'm';
            return 0;
        }
        if (c == U'\x1b') {
            escape_ = true; // an ANSI style sequence ("\x1b[...m") takes no columns
            return 0;
        }
        if (c == U'\u200B' || c == U'\uFE0F') return 0; // zero width
        return isWideCodePoint(c) ? 2 : 1;
    }

  private:
    // Carries over from one code point to the next, so each text needs a fresh counter fed from
    // its start.
    bool escape_ = false;
};

} // namespace

std::vector<char32_t> decodeUtf8(std::string_view text) {
    std::vector<char32_t> out;
    // A code point takes at least one byte, so the byte count is an upper bound and the vector
    // does not grow on the way.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        i += nextCodePoint(text, i, cp);
        out.push_back(cp);
    }
    return out;
}

// The reverse of nextCodePoint: the lead byte marks the length and the rest carry six bits each.
// U+00E9 becomes C3 A9.
std::string encodeUtf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

// With the largest possible limit the head is the whole text, so measuring and cutting cannot
// disagree.
std::size_t displayColumns(std::string_view text) {
    return headWithinColumns(text, std::numeric_limits<std::size_t>::max()).second;
}

std::pair<std::string_view, std::size_t> headWithinColumns(std::string_view text, std::size_t limit) {
    ColumnCounter counter;
    std::size_t columns = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        const std::size_t length = nextCodePoint(text, i, cp);
        const std::size_t more = counter.columnsOf(cp);
        // columns never exceeds limit, so the subtraction cannot wrap. A wide character that would
        // straddle the limit stays out: with limit 2, one letter and then a wide character gives
        // just the letter and 1 column. Zero-width points still pass once the limit is reached, so
        // a closing style sequence right after the text stays in the head.
        if (more > limit - columns) break;
        columns += more;
        i += length;
    }
    // The head is a view into the caller's text and lives no longer than that.
    return {text.substr(0, i), columns};
}

double TextMeasure::weightFactor(FontWeight w) {
    switch (w) {
    case FontWeight::ultraLight:
        return 0.94;
    case FontWeight::thin:
        return 0.95;
    case FontWeight::light:
        return 0.97;
    case FontWeight::regular:
        return 1.0;
    case FontWeight::medium:
        return 1.02;
    case FontWeight::semibold:
        return 1.04;
    case FontWeight::bold:
        return 1.06;
    case FontWeight::heavy:
        return 1.08;
    case FontWeight::black:
        return 1.10;
    }
    // Reached just for a value outside the enumeration.
    return 1.0;
}

// Scales the advance to the font's size and weight: 'A' at size 20 is 13.34 in regular and about
// 14.14 in bold.
double TextMeasure::advance(char32_t c, const Font& font) {
    return advanceMilliEm(c, font.design) / 1000.0 * font.size * weightFactor(font.weight);
}

// The width of the widest line. Advances are simply added, with no kerning between pairs.
double TextMeasure::width(std::string_view text, const Font& font) {
    double widest = 0;
    double line = 0;
    for (char32_t c : decodeUtf8(text)) {
        if (c == U'\n') {
            widest = std::max(widest, line);
            line = 0;
            continue;
        }
        line += advance(c, font);
    }
    // The last line has no newline after it, so it is compared here.
    return std::max(widest, line);
}

// Rounded up to a whole number: size 13 gives 15.6, so 16.
double TextMeasure::lineHeight(const Font& font) {
    return std::ceil(font.size * 1.2);
}

Size TextMeasure::size(std::string_view text, const Font& font) {
    // Newlines plus one, so empty text is one line high and a trailing newline adds an empty line.
    const auto lines = static_cast<double>(std::count(text.begin(), text.end(), '\n') + 1);
    return {width(text, font), lines * lineHeight(font)};
}

// Fills each line greedily, paragraph by paragraph. At size 10 regular, "aa bb" is 25.02 wide and
// "aa" 11.12, so a width of 14 gives two lines. A single word that is too wide stays whole on its
// own line; wrapBreaking cuts it later.
std::vector<std::string> TextMeasure::wrap(std::string_view text, const Font& font, double maxWidth) {
    std::vector<std::string> lines;
    std::size_t paragraphStart = 0;
    // Less than or equal, so that empty text or a trailing newline still yields an empty line. The
    // word loop below uses the same bound for an empty paragraph.
    while (paragraphStart <= text.size()) {
        std::size_t paragraphEnd = text.find('\n', paragraphStart);
        if (paragraphEnd == std::string_view::npos) paragraphEnd = text.size();
        const std::string_view paragraph = text.substr(paragraphStart, paragraphEnd - paragraphStart);

        std::string current;
        std::size_t pos = 0;
        bool any = false;
        while (pos <= paragraph.size()) {
            std::size_t space = paragraph.find(' ', pos);
            if (space == std::string_view::npos) space = paragraph.size();
            const std::string word(paragraph.substr(pos, space - pos));
            // Consecutive spaces produce empty words. At the start of a line they vanish, because
            // current is still empty; between words they are kept.
            const std::string candidate = current.empty() ? word : current + " " + word;
            if (!current.empty() && width(candidate, font) > maxWidth) {
                lines.push_back(current);
                current = word;
            } else {
                current = candidate;
            }
            any = true;
            pos = space + 1;
        }
        if (any) lines.push_back(current);
        paragraphStart = paragraphEnd + 1;
    }
    if (lines.empty()) lines.emplace_back();
    return lines;
}

namespace {

// Takes the half-open range from...to, so equal ends give an empty string.
std::string encode(const std::vector<char32_t>& cps, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i)
        out += encodeUtf8(cps[i]);
    return out;
}

// Word wrap, then every line still wider than the width broken between characters.
std::vector<std::string> wrapBreaking(std::string_view text, const Font& font, double maxWidth) {
    std::vector<std::string> out;
    for (auto& line : TextMeasure::wrap(text, font, maxWidth)) {
        if (TextMeasure::width(line, font) <= maxWidth) {
            out.push_back(std::move(line));
            continue;
        }
        const auto cps = decodeUtf8(line);
        std::size_t start = 0;
        double used = 0;
        for (std::size_t i = 0; i < cps.size(); ++i) {
            const double a = TextMeasure::advance(cps[i], font);
            // The first condition puts at least one character on each line even when it is wider
            // than the room, so no empty pieces arise. Three 'W' of 9.44 in a width of 20 become
            // "WW" and "W".
            if (i > start && used + a > maxWidth) {
                out.push_back(encode(cps, start, i));
                start = i;
                used = 0;
            }
            used += a;
        }
        out.push_back(encode(cps, start, cps.size()));
    }
    return out;
}

// Counting lines is not enough: wrapBreaking may return a lone character that is wider than the
// room, and that does not count as fitting.
bool fitsLines(const std::vector<std::string>& lines, const Font& font, double maxWidth, int limit) {
    if (static_cast<int>(lines.size()) > limit) return false;
    for (const auto& line : lines)
        if (TextMeasure::width(line, font) > maxWidth) return false;
    return true;
}

// The text keeping `kept` of its code points around one "…" where the mode cuts it.
std::string truncated(const std::vector<char32_t>& cps, std::size_t kept, TruncationMode mode) {
    const std::string ellipsis = "\u2026";
    const auto trimEnd = [](std::string s) {
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    };
    const auto trimStart = [](std::string s) {
        // Text of nothing but spaces is erased whole; find_first_not_of reports no position in
        // that case.
        s.erase(0, s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '));
        return s;
    };
    const std::size_t n = cps.size();
    switch (mode) {
    case TruncationMode::head:
        // Needs kept to be no more than n, or the subtraction wraps. The search in lines stays
        // within that.
        return ellipsis + trimStart(encode(cps, n - kept, n));
    case TruncationMode::middle: {
        // An odd count gives its extra character to the front: 5 splits into 3 and 2. Spaces next
        // to the ellipsis are trimmed on both sides.
        const std::size_t front = (kept + 1) / 2, back = kept - front;
        return trimEnd(encode(cps, 0, front)) + ellipsis + trimStart(encode(cps, n - back, n));
    }
    case TruncationMode::tail:
        break;
    }
    return trimEnd(encode(cps, 0, kept)) + ellipsis;
}

} // namespace

std::vector<std::string> TextMeasure::lines(std::string_view text, const Font& font,
                                            std::optional<double> maxWidth, std::optional<int> lineLimit,
                                            TruncationMode mode) {
    // Zero or a negative limit means no limit.
    const std::optional<int> limit =
        lineLimit && *lineLimit > 0 ? lineLimit : std::optional<int>(std::nullopt);
    // With no width to respect, text breaks just at newlines. When lines are dropped here the
    // ellipsis goes to the end of the last one kept, whatever the mode.
    if (!maxWidth) {
        std::vector<std::string> out;
        std::size_t start = 0;
        while (true) {
            const auto nl = text.find('\n', start);
            out.emplace_back(
                text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
            if (nl == std::string_view::npos) break;
            start = nl + 1;
        }
        if (limit && static_cast<int>(out.size()) > *limit) {
            out.resize(static_cast<std::size_t>(*limit));
            out.back() += "\u2026";
        }
        return out;
    }
    const double w = std::max(0.0, *maxWidth);
    auto wrapped = wrapBreaking(text, font, w);
    if (!limit || static_cast<int>(wrapped.size()) <= *limit) return wrapped;

    // Too long for its lines: the most characters that still fit around the ellipsis. Newlines
    // inside a truncated text read as spaces, as one paragraph.
    auto cps = decodeUtf8(text);
    // Otherwise a kept newline would force a break and use up one of the allowed lines.
    std::replace(cps.begin(), cps.end(), U'\n', U' ');
    // Binary search over the number of characters kept, on the assumption that if some count fits,
    // smaller ones do too. With 8 characters it tries 4; if that fits, 6; if that does not, 5.
    std::size_t lo = 0, hi = cps.size();
    std::optional<std::vector<std::string>> best;
    while (lo <= hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        auto candidate = wrapBreaking(truncated(cps, mid, mode), font, w);
        if (fitsLines(candidate, font, w, *limit)) {
            // A later success keeps more characters than an earlier one, so the last one stored is
            // the longest found.
            best = std::move(candidate);
            lo = mid + 1;
        } else {
            // hi is unsigned, so going below zero would wrap round and the loop would not end.
            if (mid == 0) break;
            hi = mid - 1;
        }
    }
    // When not even the ellipsis alone fits, the answer is one empty line, so callers get at least
    // one line back.
    return best ? *best : std::vector<std::string>{""};
}

} // namespace ui
