#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// What the user's hidden set says of applications, and how hiding or showing one application or one
// system item edits it. System items are identified as "com.apple.controlcenter::identifier:" +
// lower-cased canonical identifier; applications by their bundle identifier, compared lower-cased,
// with Spotlight's two bundle identifiers standing for one. The native mode builds its allow lists
// on these rules; the features read from them the applications behind hidden icons and record the
// user's decision on a new arrival with them.
namespace HiddenSetRules {

inline constexpr std::string_view identitySeparator = "::";
inline constexpr std::string_view identifierMarker = "::identifier:";
inline constexpr std::string_view systemOwnerBundleIdentifier = "com.apple.controlcenter";

extern const std::map<std::string, std::set<std::string>, std::less<>> bundleAliases;

// Lower-cased owners (and their aliases) of the identifiers that are not system identifiers.
std::set<std::string> hiddenBundleIdentifiers(const std::set<std::string>& identifiers);

// Numbers of the known, non-fixed system items that system identifiers name.
std::set<int> hiddenSystemItemNumbers(const std::set<std::string>& identifiers);

// The set without any identifier of the application (or its alias); with `hidden`, plus the bundle
// identifier itself. System identifiers stay.
std::set<std::string> settingBundle(std::string_view bundleIdentifier, bool hidden,
                                    const std::set<std::string>& identifiers);

// The set without the system identifier of that extra; with `hidden`, plus it (lower-cased).
std::set<std::string> settingSystemItem(std::string_view canonicalIdentifier, bool hidden,
                                        const std::set<std::string>& identifiers);

// Terms on item identifiers.
std::string owner(std::string_view identifier);
bool isSystemIdentifier(std::string_view identifier);
std::optional<std::string> canonicalPart(std::string_view identifier);

} // namespace HiddenSetRules
