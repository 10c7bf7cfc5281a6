#pragma once

#include <string>
#include <string_view>

// Text rules shared by every place that reads labels, identifiers and names of status items: the
// same trimming, folding and comparison everywhere, so two readers of one item never disagree.
// All functions take and return UTF-8; invalid bytes are replaced rather than failing.
namespace LocalizedText {

// White space and newlines removed at both ends (Unicode White_Space, so no-break spaces count).
std::string trimmed(std::string_view text);

// Standard Unicode lower-casing, independent of the user's language.
std::string lowercased(std::string_view text);

// Case and diacritic folded (current locale), every character that is not a letter, mark or number
// removed, then lower-cased: "Wi-Fi" and "Wi‑Fi" both give "wifi", "Now Playing" gives "nowplaying".
std::string token(std::string_view text);

// Each word (run of characters between blanks, tabs or line ends) with its first character upper
// case and the rest lower case.
std::string capitalized(std::string_view text);

// Compares two texts as the user's locale sorts them, ignoring case (accents still count).
// Negative, zero or positive, like strcmp.
int compareCaseInsensitive(std::string_view a, std::string_view b);

// A key whose byte order is the order of compareCaseInsensitive: equal keys exactly when the texts
// compare equal. Lets a sort group texts the locale finds equal without comparing pairs.
std::string caseInsensitiveSortKey(std::string_view text);

inline bool equalCaseInsensitive(std::string_view a, std::string_view b) {
    return compareCaseInsensitive(a, b) == 0;
}

// True when every code point of the text is a letter, mark or number.
bool isAlphanumeric(char32_t codePoint);

} // namespace LocalizedText
