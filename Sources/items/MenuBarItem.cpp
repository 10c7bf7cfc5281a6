/*
 * Turns zones to and from their stored text, and builds and takes apart the identifiers that name
 * a status item. `itemIdentifier` relies on `lastingIdentifier` to decide whether an item's own
 * identifier can be used, and falls back on the item's place among its application's records. The
 * functions keep no state, so equal input gives equal identifiers.
 */
#include "Sources/items/MenuBarItem.hpp"

#include "Sources/items/LocalizedText.hpp"

std::optional<MenuBarZone> menuBarZone(std::string_view rawValue) {
    if (rawValue == "hidden") return MenuBarZone::hidden;
    if (rawValue == "visible") return MenuBarZone::visible;
    return std::nullopt;
}

std::string_view rawValue(MenuBarZone zone) {
    switch (zone) {
    case MenuBarZone::hidden:
        return "hidden";
    case MenuBarZone::visible:
        return "visible";
    }
    // Reached only with a value outside the enumeration, which the switch leaves to this line.
    return "visible";
}

namespace MenuBarItemIdentity {

std::string owner(std::string_view itemIdentifier) {
    // "com.a.b::status-item:2" gives "com.a.b", and "com.a.b" comes back whole.
    const auto separator = itemIdentifier.find("::");
    return std::string(separator == std::string_view::npos ? itemIdentifier
                                                           : itemIdentifier.substr(0, separator));
}

std::optional<std::string> lastingIdentifier(const std::optional<std::string>& canonicalIdentifier) {
    if (!canonicalIdentifier) return std::nullopt;
    std::string canonical = LocalizedText::trimmed(*canonicalIdentifier);
    // AppKit's generated "_NS:" identifiers change between launches: never an identity.
    if (canonical.empty() || canonical.starts_with("_NS:")) return std::nullopt;
    return canonical;
}

std::string itemIdentifier(std::string_view bundleIdentifier,
                           const std::optional<std::string>& canonicalIdentifier, std::int64_t index,
                           std::int64_t count) {
    if (auto canonical = lastingIdentifier(canonicalIdentifier))
        return std::string(bundleIdentifier) + std::string(identifierMarker) + *canonical;
    // With no lasting identifier, index 1 of 3 gives "<bundle>::status-item:1", while a single
    // record gives the bare bundle.
    if (count == 1) return std::string(bundleIdentifier);
    return std::string(bundleIdentifier) + std::string(statusItemMarker) + std::to_string(index);
}

std::string systemItemIdentifier(std::string_view canonicalIdentifier) {
    return std::string(systemItemOwner) + std::string(identifierMarker) +
           LocalizedText::lowercased(canonicalIdentifier);
}

std::set<std::string>
migratingLegacySystemUIServerSelection(const std::set<std::string>& identifiers,
                                       const std::vector<std::string>& detectedSystemItemIdentifiers) {
    const std::string legacy(legacySystemUIServerSelection);
    // With two or more detected items nothing tells which one the old entry meant, so the set is
    // returned unchanged.
    if (!identifiers.contains(legacy) || detectedSystemItemIdentifiers.size() != 1) return identifiers;
    std::set<std::string> migrated = identifiers;
    migrated.erase(legacy);
    migrated.insert(detectedSystemItemIdentifiers.front());
    return migrated;
}

} // namespace MenuBarItemIdentity
