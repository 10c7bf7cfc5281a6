/*
 * Gives menu bar items found by an Accessibility scan their identifiers and names, and puts them
 * in order. Raw identifiers and labels are trimmed and matched against constant tables to get a
 * canonical identifier, which the naming step then turns into readable text. Separate checks
 * decide whether a frame is plausible and which element a remembered item refers to when its
 * identifier may be missing or shared. Where an identity is uncertain, the answer is empty rather
 * than a guess. Apart from the constant tables the functions share no state, and only the sort
 * changes its argument.
 */
#include "Sources/items/MenuBarItemScanPolicy.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <tuple>
#include <unordered_map>

#include <unicode/utf8.h>

#include "Sources/items/LocalizedText.hpp"

namespace MenuBarItemScanPolicy {

// Keys are looked up with the output of LocalizedText::token, so a new key must be spelled the way
// that function returns it. Two keys may lead to one identifier, as "focus" and "focusmode" do.
const std::map<std::string, std::string, std::less<>> appleIdentifierByToken{
    {"airdrop", "com.apple.menuextra.airdrop"},     {"airplay", "com.apple.menuextra.airplay"},
    {"battery", "com.apple.menuextra.battery"},     {"bluetooth", "com.apple.menuextra.bluetooth"},
    {"clock", "com.apple.menuextra.clock"},         {"controlcenter", "com.apple.menuextra.controlcenter"},
    {"display", "com.apple.menuextra.display"},     {"focus", "com.apple.menuextra.focusmode"},
    {"focusmode", "com.apple.menuextra.focusmode"}, {"nowplaying", "com.apple.menuextra.now-playing"},
    {"siri", "com.apple.menuextra.siri"},           {"sound", "com.apple.menuextra.sound"},
    {"spotlight", "com.apple.menuextra.spotlight"}, {"weather", "com.apple.weather.menu"},
    {"wifi", "com.apple.menuextra.wifi"},
};

// Keyed by the canonical identifier exactly as canonicalIdentifier returns it. Time Machine has a
// name here but no token row, so it is found only when its full identifier was reported, not
// through a label.
const std::map<std::string, std::string, std::less<>> displayNameByAppleIdentifier{
    {"com.apple.menuextra.airdrop", "AirDrop"},
    {"com.apple.menuextra.airplay", "AirPlay"},
    {"com.apple.menuextra.battery", "Battery"},
    {"com.apple.menuextra.bluetooth", "Bluetooth"},
    {"com.apple.menuextra.clock", "Clock"},
    {"com.apple.menuextra.controlcenter", "Control Center"},
    {"com.apple.menuextra.display", "Display"},
    {"com.apple.menuextra.focusmode", "Focus"},
    {"com.apple.menuextra.now-playing", "Now Playing"},
    {"com.apple.menuextra.siri", "Siri"},
    {"com.apple.menuextra.sound", "Sound"},
    {"com.apple.menuextra.spotlight", "Spotlight"},
    {"com.apple.menuextra.timemachine", "Time Machine"},
    {"com.apple.weather.menu", "Weather"},
    {"com.apple.menuextra.wifi", "Wi-Fi"},
};

const std::set<std::string, std::less<>> fixedAppleIdentifiers{"com.apple.menuextra.clock",
                                                               "com.apple.menuextra.controlcenter"};

// Compared with a lowercased bundle identifier, so entries must be lowercase to match.
const std::set<std::string, std::less<>> spotlightBundleIdentifiers{"com.apple.spotlight", "com.apple.campo"};

namespace {

constexpr std::string_view applePrefix = "com.apple.";
constexpr std::string_view menuExtraPrefix = "com.apple.menuextra.";
// AppKit generates identifiers with this prefix for elements that were given none; they do not
// name an item lastingly, so they are refused.
constexpr std::string_view generatedPrefix = "_NS:";

std::optional<std::string> identifierForToken(std::string_view text) {
    const auto row = appleIdentifierByToken.find(LocalizedText::token(text));
    if (row == appleIdentifierByToken.end()) return std::nullopt;
    return row->second;
}

// Missing and blank text both become an empty string, so callers need only one test.
std::string trimmedOrEmpty(const std::optional<std::string>& text) {
    return text ? LocalizedText::trimmed(*text) : std::string();
}

bool isIdentifierPartCharacter(char32_t c) {
    return c == U'-' || c == U'_' || LocalizedText::isAlphanumeric(c);
}

// Every character of the text is a letter, mark, number, "-" or "_"; malformed UTF-8 is not.
bool isIdentifierPart(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    // U8_NEXT advances i itself, by one to four bytes, and sets c negative on malformed input.
    // Empty text passes, which is why the caller tests for empty parts first.
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || !isIdentifierPartCharacter(static_cast<char32_t>(c))) return false;
    }
    return true;
}

} // namespace

// The limits are exclusive: 30 by 22 passes, while a width of 0 or 1000, or a height of 100, is
// refused. Position is only required to be finite, so an item left of the primary screen, at
// negative x, is still valid.
bool isValidFrame(const Rect& frame) {
    const double width = frame.width();
    const double height = frame.height();
    return std::isfinite(frame.origin.x) && std::isfinite(frame.origin.y) && std::isfinite(width) &&
           std::isfinite(height) && width > 0 && width < 1000 && height > 0 && height < 100;
}

// Accepts only dotted identifiers of three or more non-empty parts: "com.example.item" passes,
// "com.example" has too few parts and "com..item" has an empty one. The result is trimmed but
// keeps its case.
std::optional<std::string> normalizedStableAccessibilityIdentifier(std::string_view rawIdentifier) {
    const std::string identifier = LocalizedText::trimmed(rawIdentifier);
    if (identifier.starts_with(generatedPrefix)) return std::nullopt;

    std::vector<std::string_view> parts;
    // The parts are views into `identifier`, which must stay alive and unchanged while they are in
    // use. The last part is stored before the loop ends, so a trailing dot yields an empty part
    // and the identifier is refused below.
    std::string_view rest = identifier;
    while (true) {
        const auto dot = rest.find('.');
        parts.push_back(rest.substr(0, dot));
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    if (parts.size() < 3) return std::nullopt;
    for (std::string_view part : parts) {
        if (part.empty()) return std::nullopt;
        if (!isIdentifierPart(part)) return std::nullopt;
    }
    return identifier;
}

// Evidence is tried from strongest to weakest: for Apple's items a full menu extra identifier, a
// known token, a well-formed identifier, and last the label. Items of other applications are never
// identified by label, since a label can change with the item's state.
std::optional<std::string> canonicalIdentifier(std::string_view bundleIdentifier,
                                               const std::optional<std::string>& rawIdentifier,
                                               const std::optional<std::string>& label, double width) {
    const std::string raw = trimmedOrEmpty(rawIdentifier);
    const std::string trimmedLabel = trimmedOrEmpty(label);

    // Spotlight's own item often carries neither an identifier nor a label.
    if (spotlightBundleIdentifiers.contains(LocalizedText::lowercased(bundleIdentifier)) && raw.empty() &&
        trimmedLabel.empty()) {
        return std::string("com.apple.menuextra.spotlight");
    }

    if (bundleIdentifier.starts_with(applePrefix)) {
        if (!raw.empty()) {
            const std::string lowered = LocalizedText::lowercased(raw);
            if (lowered.starts_with(menuExtraPrefix)) return lowered;
            if (auto known = identifierForToken(lowered)) return known;
            if (auto stable = normalizedStableAccessibilityIdentifier(raw)) return stable;
        }
        // A label such as "Battery, 80%" names the item by its first part; an item that is not laid
        // out (no width) is not trusted to be the one its label says.
        if (width > 0 && !trimmedLabel.empty()) {
            const std::string lowered = LocalizedText::lowercased(trimmedLabel);
            // "Battery, 80%" is lowercased and cut at index 7, leaving "battery" for the token
            // lookup. Without a comma, find returns npos and the whole label is looked up.
            return identifierForToken(std::string_view(lowered).substr(0, lowered.find(',')));
        }
        return std::nullopt;
    }

    // Another application's identifier is kept in its own case and need not have three parts.
    if (!raw.empty() && !raw.starts_with(generatedPrefix)) return raw;
    return std::nullopt;
}

// A known Apple name wins over the label, which may carry changing state. A label that merely
// repeats the application's name tells nothing more, so it is passed over, and several items of
// one application are then told apart by number.
std::string displayName(std::string_view applicationName,
                        const std::optional<std::string>& canonicalIdentifier,
                        const std::optional<std::string>& accessibleLabel, std::int64_t itemIndex,
                        std::int64_t itemCount) {
    if (canonicalIdentifier) {
        const auto known = displayNameByAppleIdentifier.find(*canonicalIdentifier);
        if (known != displayNameByAppleIdentifier.end()) return known->second;
    }

    const std::string label = trimmedOrEmpty(accessibleLabel);
    if (!label.empty() && !LocalizedText::equalCaseInsensitive(label, applicationName)) return label;

    if (canonicalIdentifier && canonicalIdentifier->starts_with(menuExtraPrefix)) {
        std::string_view rest = *canonicalIdentifier;
        std::string_view last;
        // Keeps the last non-empty part, so a trailing dot does not give an empty name:
        // "com.apple.menuextra.some-item" gives "some-item", then "some item" before capitalizing.
        while (!rest.empty()) {
            const auto dot = rest.find('.');
            const std::string_view part = rest.substr(0, dot);
            if (!part.empty()) last = part;
            if (dot == std::string_view::npos) break;
            rest.remove_prefix(dot + 1);
        }
        std::string words(last);
        std::replace(words.begin(), words.end(), '-', ' ');
        std::replace(words.begin(), words.end(), '_', ' ');
        return LocalizedText::capitalized(words);
    }

    // itemIndex counts from zero but the shown number from one: index 0 of 2 reads "Name 1".
    if (itemCount >= 2) return std::string(applicationName) + " " + std::to_string(itemIndex + 1);
    return std::string(applicationName);
}

// Finds the element again by identifier, ignoring case, and accepts it only when exactly one
// matches. With no match, or no identifier requested, the remembered position is used, except for
// Apple's items.
std::optional<std::int64_t> fallbackItemIndex(std::string_view bundleIdentifier,
                                              const std::vector<std::optional<std::string>>& itemIdentifiers,
                                              const std::optional<std::string>& requestedIdentifier,
                                              std::int64_t statusItemIndex) {
    const std::string requested = trimmedOrEmpty(requestedIdentifier);
    if (!requested.empty()) {
        const std::string wanted = LocalizedText::lowercased(requested);
        std::optional<std::int64_t> match;
        int matches = 0;
        for (size_t i = 0; i < itemIdentifiers.size(); ++i) {
            const std::string entry = trimmedOrEmpty(itemIdentifiers[i]);
            if (entry.empty() || LocalizedText::lowercased(entry) != wanted) continue;
            ++matches;
            match = static_cast<std::int64_t>(i);
        }
        if (matches == 1) return match;
        // Several elements answer to the identifier: guessing one could press the wrong item.
        if (matches > 1) return std::nullopt;
    }
    // The system's own items shift as extras come and go; an index alone does not name one.
    if (bundleIdentifier.starts_with(applePrefix)) return std::nullopt;
    // The size is cast to signed so that a negative index is compared as such. The list may have
    // shrunk since the index was taken.
    if (statusItemIndex >= 0 && statusItemIndex < static_cast<std::int64_t>(itemIdentifiers.size())) {
        return statusItemIndex;
    }
    return std::nullopt;
}

namespace {
// Scanned frames are validated, but a NaN edge must still not break the ordering: it sorts last.
double leftEdge(const Rect& frame) {
    const double x = frame.minX();
    return std::isnan(x) ? std::numeric_limits<double>::infinity() : x;
}
} // namespace

void sortSnapshots(std::vector<MenuBarItemSnapshot>& snapshots) {
    // Comparing names pair by pair ("same string: by left edge, else by collation") is not a
    // consistent ordering once two spellings of one name interleave. Each snapshot gets a key instead:
    // zone, collation key of the name, the first position at which its exact spelling appears, left
    // edge. Within one spelling this is the left-edge order; spellings that collate equal stay in
    // the order in which they first appear.
    struct Key {
        // Visible items rank 0 and all other zones 1, so the visible ones come first.
        int zoneRank;
        std::string collationKey;
        // With "Foo", "foo", "Foo" at 0, 1, 2 and equal collation keys, the values are 0, 1, 0:
        // both "Foo" items stay together ahead of "foo", whatever their left edges.
        size_t firstSpelling;
        double minX;
    };
    std::unordered_map<std::string, size_t> firstIndexOfSpelling;
    std::unordered_map<std::string, std::string> collationKeyOfSpelling;
    std::vector<Key> keys;
    keys.reserve(snapshots.size());
    for (size_t i = 0; i < snapshots.size(); ++i) {
        const MenuBarItemSnapshot& snapshot = snapshots[i];
        // try_emplace leaves an existing entry alone, so the first index is kept and the collation
        // key is computed once for each spelling.
        const auto [first, isNew] = firstIndexOfSpelling.try_emplace(snapshot.applicationName, i);
        if (isNew) {
            collationKeyOfSpelling.emplace(snapshot.applicationName,
                                           LocalizedText::caseInsensitiveSortKey(snapshot.applicationName));
        }
        keys.push_back(Key{snapshot.zone == MenuBarZone::visible ? 0 : 1,
                           collationKeyOfSpelling.at(snapshot.applicationName), first->second,
                           leftEdge(snapshot.frame)});
    }

    std::vector<size_t> order(snapshots.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Indices are sorted instead of snapshots, so keys[i] keeps describing snapshots[i]
    // throughout. Stability keeps the incoming order when all four fields tie.
    std::stable_sort(order.begin(), order.end(), [&keys](size_t a, size_t b) {
        const Key& l = keys[a];
        const Key& r = keys[b];
        if (l.zoneRank != r.zoneRank) return l.zoneRank < r.zoneRank;
        if (l.collationKey != r.collationKey) return l.collationKey < r.collationKey;
        if (l.firstSpelling != r.firstSpelling) return l.firstSpelling < r.firstSpelling;
        return l.minX < r.minX;
    });

    std::vector<MenuBarItemSnapshot> sorted;
    sorted.reserve(snapshots.size());
    // `order` holds each index exactly once, so no snapshot is moved from twice.
    for (size_t index : order)
        sorted.push_back(std::move(snapshots[index]));
    snapshots = std::move(sorted);
}

} // namespace MenuBarItemScanPolicy
