/*
 * Reads and edits a set of hidden-item identifiers, each an owner optionally followed by a marker
 * and a canonical part. Identifiers of the system owner are told apart by their canonical part,
 * all others by their owner's bundle. The two query functions split the set along that line, and
 * the two setters return an edited copy, leaving the other kind untouched.
 */
#include "Sources/items/HiddenSetRules.hpp"

#include "Sources/items/LocalizedText.hpp"
#include "Sources/items/MenuBarItem.hpp"
#include "Sources/items/MenuBarSystemItem.hpp"

namespace HiddenSetRules {

// Each pair is listed in both directions because bundleFamily makes a single lookup and follows no
// chain. Keys must be lowercase, as the lookup key is.
const std::map<std::string, std::set<std::string>, std::less<>> bundleAliases{
    {"com.apple.spotlight", {"com.apple.campo"}},
    {"com.apple.campo", {"com.apple.spotlight"}},
};

namespace {

// The family holds the lowercased identifier itself plus its aliases: "com.apple.Spotlight" gives
// "com.apple.spotlight" and "com.apple.campo".
std::set<std::string> bundleFamily(std::string_view bundleIdentifier) {
    const std::string key = LocalizedText::lowercased(bundleIdentifier);
    std::set<std::string> family{key};
    if (const auto aliases = bundleAliases.find(key); aliases != bundleAliases.end()) {
        family.insert(aliases->second.begin(), aliases->second.end());
    }
    return family;
}

} // namespace

std::string owner(std::string_view identifier) {
    return MenuBarItemIdentity::owner(identifier);
}

bool isSystemIdentifier(std::string_view identifier) {
    return LocalizedText::lowercased(owner(identifier)) == systemOwnerBundleIdentifier;
}

// None without a marker, but an empty string when the marker ends the identifier; callers check
// for both.
std::optional<std::string> canonicalPart(std::string_view identifier) {
    const auto marker = identifier.find(identifierMarker);
    if (marker == std::string_view::npos) return std::nullopt;
    return std::string(identifier.substr(marker + identifierMarker.size()));
}

std::set<std::string> hiddenBundleIdentifiers(const std::set<std::string>& identifiers) {
    std::set<std::string> bundles;
    for (const std::string& identifier : identifiers) {
        if (isSystemIdentifier(identifier)) continue;
        const std::set<std::string> family = bundleFamily(owner(identifier));
        bundles.insert(family.begin(), family.end());
    }
    return bundles;
}

std::set<int> hiddenSystemItemNumbers(const std::set<std::string>& identifiers) {
    std::set<int> numbers;
    for (const std::string& identifier : identifiers) {
        if (!isSystemIdentifier(identifier)) continue;
        const std::optional<std::string> canonical = canonicalPart(identifier);
        if (!canonical || canonical->empty()) continue;
        const std::optional<MenuBarSystemItem> row = MenuBarSystemItem::item(*canonical);
        // Unknown and fixed items add no number, even if their identifiers are in the set.
        if (row && !row->isFixed) numbers.insert(row->number);
    }
    return numbers;
}

std::set<std::string> settingBundle(std::string_view bundleIdentifier, bool hidden,
                                    const std::set<std::string>& identifiers) {
    const std::set<std::string> family = bundleFamily(bundleIdentifier);
    std::set<std::string> result;
    for (const std::string& identifier : identifiers) {
        // Drops every entry of the bundle's family, whatever its canonical part, so showing a
        // bundle also clears entries stored under its alias.
        if (isSystemIdentifier(identifier) ||
            !family.contains(LocalizedText::lowercased(owner(identifier)))) {
            result.insert(identifier);
        }
    }
    // One bare entry replaces the dropped ones, in the caller's own letter case; later comparisons
    // lowercase it.
    if (hidden) result.insert(std::string(bundleIdentifier));
    return result;
}

std::set<std::string> settingSystemItem(std::string_view canonicalIdentifier, bool hidden,
                                        const std::set<std::string>& identifiers) {
    const std::string key = LocalizedText::lowercased(canonicalIdentifier);
    std::set<std::string> result;
    for (const std::string& identifier : identifiers) {
        if (isSystemIdentifier(identifier)) {
            const std::optional<std::string> canonical = canonicalPart(identifier);
            // A system entry without a canonical part names no single item, so it is kept.
            if (canonical && !canonical->empty() && LocalizedText::lowercased(*canonical) == key) continue;
        }
        result.insert(identifier);
    }
    // Any differently cased spelling was dropped above, so the item ends up with one lowercase
    // entry.
    if (hidden) result.insert(std::string(systemOwnerBundleIdentifier) + std::string(identifierMarker) + key);
    return result;
}

} // namespace HiddenSetRules
