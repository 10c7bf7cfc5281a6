#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/api/Geometry.hpp"

// One entry of the system UI server's list of menu extras.
struct SystemMenuExtraDescriptor {
    std::string canonicalIdentifier;         // the extra's bundle identifier, lower-cased
    std::optional<double> preferredPosition; // the position the system stored for it
    friend bool operator==(const SystemMenuExtraDescriptor&, const SystemMenuExtraDescriptor&) = default;
};

// Names the system UI server's items that carry no identifier of their own, by the positions the
// system stored for its menu extras: the smallest stored position is the rightmost item.
namespace SystemMenuExtraCatalog {

inline constexpr std::string_view suiteName = "com.apple.systemuiserver";
inline constexpr std::string_view menuExtrasKey = "menuExtras";
inline constexpr std::string_view preferredPositionKeyPrefix = "NSStatusItem Preferred Position ";

// The descriptors, from what the system UI server's defaults hold: the "menuExtras" paths (absent
// when the key is missing or is not an array of strings), the bundle identifier of the bundle at a
// path (absent when there is no bundle or it has none), and the number stored under a key (absent
// when nothing, or something other than a number, is stored).
std::vector<SystemMenuExtraDescriptor>
descriptors(const std::optional<std::vector<std::string>>& menuExtraPaths,
            const std::function<std::optional<std::string>(const std::string& path)>& bundleIdentifierAtPath,
            const std::function<std::optional<double>(const std::string& key)>& numberForKey);

// The same, read from the system UI server's defaults and the bundles on disk.
std::vector<SystemMenuExtraDescriptor> currentDescriptors();

// One identifier (or none) per item frame, in the frames' order. Items already identified by their
// own readings claim their extras: `claimedIdentifiers` (compared lower-cased) leaves those
// descriptors out, so the rest can still be matched one to one with the unnamed items.
std::vector<std::optional<std::string>>
matchCanonicalIdentifiers(const std::vector<SystemMenuExtraDescriptor>& descriptors,
                          const std::vector<Rect>& itemFrames,
                          const std::vector<std::string>& claimedIdentifiers = {});

} // namespace SystemMenuExtraCatalog
