#include "Sources/pins/MenuTitle.hpp"

#include "Sources/items/LocalizedText.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace MenuTitle {
namespace {

icu::UnicodeString fromUTF8(const std::string& text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Full-width ASCII and the ideographic space become their plain forms; nothing else changes, so
// compatibility characters such as the em dash keep their meaning.
UChar32 narrowed(UChar32 c) {
    if (c >= 0xFF01 && c <= 0xFF5E) return c - 0xFF01 + 0x21;
    if (c == 0x3000) return 0x20;
    return c;
}

icu::UnicodeString folded(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(text, status) : text;
    if (U_FAILURE(status)) decomposed = text;
    icu::UnicodeString out;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        i += U16_LENGTH(c);
        if (u_charType(c) == U_NON_SPACING_MARK) continue;
        out.append(narrowed(c));
    }
    out.foldCase();
    // Recompose what the accents left behind (Hangul and other letters that decompose without marks).
    status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status)) {
        icu::UnicodeString composed = nfc->normalize(out, status);
        if (U_SUCCESS(status)) return composed;
    }
    return out;
}

} // namespace

std::optional<std::string> normalized(const std::optional<std::string>& title) {
    if (!title) return std::nullopt;
    const std::string trimmed = LocalizedText::trimmed(*title);
    if (trimmed.empty()) return std::nullopt;

    icu::UnicodeString text = fromUTF8(trimmed);
    text.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x2026)), icu::UnicodeString(u"..."));
    for (UChar32 dash : {0x2010, 0x2011, 0x2012, 0x2013})
        text.findAndReplace(icu::UnicodeString(dash), icu::UnicodeString(u"-"));
    while (text.length() > 0 && text.charAt(text.length() - 1) == u'.')
        text.truncate(text.length() - 1);
    text = folded(text);
    text.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x2019)), icu::UnicodeString(u"'"));

    icu::UnicodeString joined;
    icu::UnicodeString word;
    auto flush = [&] {
        if (word.isEmpty()) return;
        if (!joined.isEmpty()) joined.append(u' ');
        joined.append(word);
        word.remove();
    };
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        if (u_isUWhiteSpace(c))
            flush();
        else
            word.append(c);
    }
    flush();
    if (joined.isEmpty()) return std::nullopt;
    return toUTF8(joined);
}

} // namespace MenuTitle
