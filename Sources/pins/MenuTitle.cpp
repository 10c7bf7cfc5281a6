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

// Every character that is the wide or narrow variant of another (full-width Latin letters and
// signs, the ideographic space, half-width katakana, Hangul and punctuation) becomes that other
// character, as its compatibility decomposition says. Only width forms are touched, so other
// compatibility characters (ligatures, superscripts, circled digits) keep their meaning.
icu::UnicodeString widthFolded(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    if (U_FAILURE(status)) return text;
    icu::UnicodeString out;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        const auto type = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
        icu::UnicodeString plain;
        // One step only: a half-width Hangul letter becomes the letter of the usual width, not the
        // conjoining jamo that letter decomposes into further.
        if ((type == U_DT_WIDE || type == U_DT_NARROW) && nfkd->getRawDecomposition(c, plain))
            out.append(plain);
        else
            out.append(c);
    }
    return out;
}

icu::UnicodeString folded(const icu::UnicodeString& text) {
    // Width first: a half-width voiced mark becomes a combining one, which then goes like any
    // other accent, so "ﾃﾞ" and "デ" fold alike.
    const icu::UnicodeString plainWidth = widthFolded(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(plainWidth, status) : plainWidth;
    if (U_FAILURE(status)) decomposed = plainWidth;
    icu::UnicodeString out;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        i += U16_LENGTH(c);
        if (u_charType(c) == U_NON_SPACING_MARK) continue;
        out.append(c);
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
