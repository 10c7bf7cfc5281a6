#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/api/Geometry.hpp"
#include "Sources/items/MenuBarItem.hpp"

// The rules that turn what a scan reads of a status item (its Accessibility identifier, label and
// frame) into the item's canonical identifier, display name and a trusted frame. Both scanners and
// every element lookup use them, so every consumer derives the same identity from the same item.
namespace MenuBarItemScanPolicy {

// Token of a system item's identifier or label -> its canonical identifier.
extern const std::map<std::string, std::string, std::less<>> appleIdentifierByToken;
// Canonical identifier of a system item -> the name people know it by.
extern const std::map<std::string, std::string, std::less<>> displayNameByAppleIdentifier;
// The items the system never moves or hides.
extern const std::set<std::string, std::less<>> fixedAppleIdentifiers;
// Spotlight's bundle identifiers (lower case); both name one application.
extern const std::set<std::string, std::less<>> spotlightBundleIdentifiers;

// The one test by which an Accessibility frame is trusted: finite, 0 < width < 1000, 0 < height < 100.
bool isValidFrame(const Rect& frame);

std::optional<std::string> canonicalIdentifier(std::string_view bundleIdentifier,
                                               const std::optional<std::string>& rawIdentifier,
                                               const std::optional<std::string>& label, double width);

// The raw identifier when it looks stable enough to keep: a reverse-domain identifier of three or
// more non-empty parts made of letters, digits, "-" and "_", and not AppKit's "_NS:" form.
std::optional<std::string> normalizedStableAccessibilityIdentifier(std::string_view rawIdentifier);

std::string displayName(std::string_view applicationName,
                        const std::optional<std::string>& canonicalIdentifier,
                        const std::optional<std::string>& accessibleLabel, std::int64_t itemIndex,
                        std::int64_t itemCount);

// Which of an application's elements (their canonical identifiers in walk order) to use when an item
// must be found again without its record.
std::optional<std::int64_t> fallbackItemIndex(std::string_view bundleIdentifier,
                                              const std::vector<std::optional<std::string>>& itemIdentifiers,
                                              const std::optional<std::string>& requestedIdentifier,
                                              std::int64_t statusItemIndex);

// Orders the concatenated snapshots of several applications, stably: visible items first; then by
// application name as the user's locale sorts it, case ignored; same-named items by left edge.
// Names that sort equal but are spelled differently ("iStat", "istat") keep the order in which their
// spellings first appear, so the rule stays a consistent ordering even when such spellings interleave.
void sortSnapshots(std::vector<MenuBarItemSnapshot>& snapshots);

} // namespace MenuBarItemScanPolicy
