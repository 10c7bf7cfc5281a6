#include "Sources/items/LocalizedText.hpp"

#include <algorithm>
#include <memory>
#include <string>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace LocalizedText {
namespace {

icu::UnicodeString fromUTF8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool isWordSeparator(UChar32 c) {
    // Blanks, tabs and line terminators separate words; other punctuation does not.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 ||
           c == 0x2028 || c == 0x2029 || u_charType(c) == U_SPACE_SEPARATOR;
}

// The user's locale. The C locale (which ICU reads as en_US_POSIX, whose collation puts every
// capital before every small letter) states no preference: use the root collation then.
icu::Locale userLocale() {
    const icu::Locale& locale = icu::Locale::getDefault();
    if (std::string_view(locale.getVariant()) == "POSIX") return icu::Locale::getRoot();
    return locale;
}

// One collator per thread: scans run on worker threads, and a collator is not safe to share. It is
// made again when the user's locale changed since.
const icu::Collator* caseInsensitiveCollator() {
    struct Cached {
        std::string localeName;
        std::unique_ptr<icu::Collator> collator;
    };
    thread_local Cached cached;
    const icu::Locale locale = userLocale();
    if (cached.collator && cached.localeName == locale.getName()) return cached.collator.get();

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !made) {
        status = U_ZERO_ERROR;
        made.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) made.reset();
    }
    // Secondary strength: base letters and accents count, case does not.
    if (made) made->setStrength(icu::Collator::SECONDARY);
    cached = Cached{locale.getName(), std::move(made)};
    return cached.collator.get();
}

} // namespace

bool isAlphanumeric(char32_t codePoint) {
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(codePoint));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

std::string trimmed(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, 0, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}

std::string lowercased(std::string_view text) {
    // Identifiers are plain ASCII, and there the root locale's lower case is the ASCII one: no
    // need to go through UTF-16 for them (a scan folds every item's bundle identifier).
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    icu::UnicodeString s = fromUTF8(text);
    s.toLower(icu::Locale::getRoot());
    return toUTF8(s);
}

std::string token(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString source = fromUTF8(text);
    icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(source, status) : source;
    if (U_FAILURE(status)) decomposed = source;

    // Diacritics are the non-spacing marks left after decomposition.
    icu::UnicodeString withoutDiacritics;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) withoutDiacritics.append(c);
        i += U16_LENGTH(c);
    }
    withoutDiacritics.foldCase();

    icu::UnicodeString kept;
    for (int32_t i = 0; i < withoutDiacritics.length();) {
        const UChar32 c = withoutDiacritics.char32At(i);
        if (isAlphanumeric(static_cast<char32_t>(c))) kept.append(c);
        i += U16_LENGTH(c);
    }
    kept.toLower(icu::Locale::getRoot());
    return toUTF8(kept);
}

std::string capitalized(std::string_view text) {
    icu::UnicodeString source = fromUTF8(text);
    icu::UnicodeString out;
    bool atWordStart = true;
    for (int32_t i = 0; i < source.length();) {
        const UChar32 c = source.char32At(i);
        i += U16_LENGTH(c);
        if (isWordSeparator(c)) {
            out.append(c);
            atWordStart = true;
            continue;
        }
        icu::UnicodeString one(c);
        if (atWordStart) {
            one.toUpper(icu::Locale::getRoot());
        } else {
            one.toLower(icu::Locale::getRoot());
        }
        out.append(one);
        atWordStart = false;
    }
    return toUTF8(out);
}

int compareCaseInsensitive(std::string_view a, std::string_view b) {
    if (const icu::Collator* collator = caseInsensitiveCollator()) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult result =
            collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                  icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
        if (U_SUCCESS(status)) return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
    }
    // Without a collator, fall back to comparing the lower-cased texts.
    const std::string la = lowercased(a), lb = lowercased(b);
    return la < lb ? -1 : (la > lb ? 1 : 0);
}

std::string caseInsensitiveSortKey(std::string_view text) {
    const icu::UnicodeString source = fromUTF8(text);
    if (const icu::Collator* collator = caseInsensitiveCollator()) {
        const int32_t needed = collator->getSortKey(source, nullptr, 0);
        if (needed > 0) {
            std::string key(static_cast<size_t>(needed), '\0');
            collator->getSortKey(source, reinterpret_cast<uint8_t*>(key.data()), needed);
            key.pop_back(); // the terminating zero byte
            return key;
        }
    }
    return lowercased(text);
}

} // namespace LocalizedText
