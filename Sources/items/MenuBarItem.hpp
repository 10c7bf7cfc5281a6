#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/api/Geometry.hpp"
#include "Platform/api/Workspace.hpp"

// The side of the control item a status item is on.
enum class MenuBarZone { hidden, visible };

// "hidden" or "visible"; any other text (including "Hidden" or "") gives no zone.
std::optional<MenuBarZone> menuBarZone(std::string_view rawValue);
std::string_view rawValue(MenuBarZone zone);

// One status item as a scan saw it. Snapshots are matched by `id` alone; there is deliberately no
// other equality, because two scans of one item differ in frame and zone.
struct MenuBarItemSnapshot {
    std::string id;                                     // the item identifier (MenuBarItemIdentity)
    std::string name;                                   // display name
    std::string applicationName;                        // owning application's localized name
    std::string bundleIdentifier;                       // as the running application reports it
    std::int32_t processIdentifier = 0;                 // owning process
    std::optional<std::string> accessibilityIdentifier; // canonical identifier, when unique
    std::int64_t statusItemIndex = 0;                   // 0-based among the application's records
    Rect frame;                                         // Accessibility coordinates (top-left, y down)
    MenuBarZone zone = MenuBarZone::visible;
    bool isMovable = true;
    bool isParked = false; // held by the system menu bar agent as proxies only
};

// The owning application's icon, as the workspace hands it out with the running application: an
// image handle the interface draws, so the model needs no image type of its own.
using ItemIcon = ns::Image;

// An item as the interface shows it: the snapshot and its icon. Its identity is `snapshot.id`.
struct MenuBarItem {
    MenuBarItemSnapshot snapshot;
    std::optional<ItemIcon> icon;

    const std::string& id() const { return snapshot.id; }
};

// A running application handed to a scan.
struct RunningApplicationSnapshot {
    std::string bundleIdentifier;
    std::int32_t processIdentifier = 0;
    std::string localizedName; // the bundle identifier when the application has no name
    friend bool operator==(const RunningApplicationSnapshot&, const RunningApplicationSnapshot&) = default;
};

// Item identifiers name one status item across scans and launches; the configured-hidden set, the
// rescued set and the synced layout all store them. Forms:
//   <bundle>::identifier:<canonical>   the item's canonical identifier is usable and unique
//   <bundle>                           the application's only item, or (agent scan) the application
//   <bundle>::status-item:<index>      otherwise
//   com.apple.controlcenter::identifier:<lower-cased canonical>   a system item of the agent scan
// Identifiers are compared exactly, case included. A scan numbers the items of further running
// copies of an application on past the first copy's, so that identifiers stay unique within it;
// what the user stores is keyed by what stays true of an item instead (its own identifier, else its
// place among its own copy's items without an identifier, as the hiding engine's rules read it).
namespace MenuBarItemIdentity {

inline constexpr std::string_view identifierMarker = "::identifier:";
inline constexpr std::string_view statusItemMarker = "::status-item:";
inline constexpr std::string_view systemItemOwner = "com.apple.controlcenter";
inline constexpr std::string_view legacySystemUIServerSelection = "com.apple.systemuiserver";

// The text before the first "::", or the whole identifier when there is none.
std::string owner(std::string_view itemIdentifier);

// The record's canonical identifier when it names the item across launches (trimmed, not empty,
// not one AppKit generates), else nothing.
std::optional<std::string> lastingIdentifier(const std::optional<std::string>& canonicalIdentifier);

// The identifier the Accessibility scan gives the record at `index` of `count` records of one
// application. `canonicalIdentifier` is the record's canonical identifier only when no other record
// of the application shares it (the caller drops a shared one).
std::string itemIdentifier(std::string_view bundleIdentifier,
                           const std::optional<std::string>& canonicalIdentifier, std::int64_t index,
                           std::int64_t count);

// The identifier of a system item found inside the system menu bar agent's windows.
std::string systemItemIdentifier(std::string_view canonicalIdentifier);

// A saved hidden set that named the system UI server's item by its bare bundle identifier becomes
// the one detected system UI server item's identifier; with none or several detected, the set stays.
std::set<std::string>
migratingLegacySystemUIServerSelection(const std::set<std::string>& identifiers,
                                       const std::vector<std::string>& detectedSystemItemIdentifiers);

} // namespace MenuBarItemIdentity

namespace RunningApplicationScanPolicy {

// The two system owners whose status items are scanned although their bundles begin "com.apple.".
inline const std::set<std::string, std::less<>> supportedSystemOwners{"com.apple.controlcenter",
                                                                      "com.apple.systemuiserver"};

} // namespace RunningApplicationScanPolicy
