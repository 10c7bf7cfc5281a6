#pragma once

#include "Platform/api/Geometry.hpp"
#include "Platform/ui/Style.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ui {

// Deterministic text measurement. There is no font rasteriser here, so widths come from a fixed
// table of advances (in thousandths of an em, the proportions of the classic sans-serif metrics)
// scaled by the point size and a factor per weight. The same text in the same font always measures
// the same on every machine, which is what layout code and its tests need.
class TextMeasure {
  public:
    // Width of one line (a newline starts a new line; the widest line counts).
    static double width(std::string_view text, const Font& font);
    // The height of one line of text in the font.
    static double lineHeight(const Font& font);
    // Width and height of the text as given (lines split at newlines only).
    static Size size(std::string_view text, const Font& font);
    // Greedy word wrap into lines no wider than maxWidth (a single word wider than that stays whole).
    static std::vector<std::string> wrap(std::string_view text, const Font& font, double maxWidth);
    // The lines a text shows as laid out: wrapped at word boundaries to `maxWidth` (a word wider than
    // that is broken between characters), at most `lineLimit` lines when one is given; a text that
    // needs more loses characters at its head, middle or tail for one "…", so that what is left
    // fills the lines. Without a width, only newlines break lines. Measuring, painting and
    // printing a text all take their lines from here.
    static std::vector<std::string> lines(std::string_view text, const Font& font,
                                          std::optional<double> maxWidth, std::optional<int> lineLimit,
                                          TruncationMode mode = TruncationMode::tail);
    // The advance of one code point, in points.
    static double advance(char32_t c, const Font& font);
    // The weight factor applied to the regular advances.
    static double weightFactor(FontWeight w);
};

// UTF-8 helpers shared by measurement and the text renderer. Invalid bytes decode as U+FFFD.
std::vector<char32_t> decodeUtf8(std::string_view text);
std::string encodeUtf8(char32_t c);
// Columns a string takes in a terminal: one per code point, two for wide (East Asian, emoji).
std::size_t displayColumns(std::string_view text);
// The longest head of the text that takes at most `limit` columns, cut between two code points
// (never inside one), and the columns it takes.
std::pair<std::string_view, std::size_t> headWithinColumns(std::string_view text, std::size_t limit);
bool isWideCodePoint(char32_t c);

} // namespace ui
