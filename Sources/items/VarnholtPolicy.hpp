#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Sources/items/MenuBarItem.hpp"
#include "Sources/items/MenuBarRuntimeMode.hpp"

namespace rt {
class UserDefaults;
}

// One movable item's placement: the zone the user configured and the zone the last scan found.
struct MenuBarItemAssignment {
    std::string itemIdentifier;
    MenuBarZone desiredZone = MenuBarZone::visible;
    MenuBarZone physicalZone = MenuBarZone::visible;
    friend bool operator==(const MenuBarItemAssignment&, const MenuBarItemAssignment&) = default;
};

// Compares configured and physical zones item by item (assignments in the manager's order of
// detected items).
struct VarnholtPolicy {
    std::vector<MenuBarItemAssignment> assignments;

    // Configured hidden but still on the visible side: must be dragged across before collapsing.
    std::vector<MenuBarItemAssignment> pendingMoves() const;
    // Configured visible but sitting on the hidden side: reachable only through the tray.
    std::vector<MenuBarItemAssignment> trayOverflow() const;
};

// What the manager does after the configured-hidden set changed from outside the configuration
// popover (a new-arrival decision, a synced layout).
class HiddenChangeRelayout {
  public:
    enum Case {
        applyCollapsed,  // divider mode, collapsed, something misplaced: apply, which ends collapsed
        applyThenExpand, // divider mode, expanded, something misplaced: apply, then expand again
        noChange,        // divider mode, nothing misplaced
        reapplyNative,   // native mode: re-apply the native hiding to the new set
    };

    constexpr HiddenChangeRelayout(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    static HiddenChangeRelayout action(MenuBarRuntimeMode runtimeMode, bool isCollapsed,
                                       const std::vector<MenuBarItemAssignment>& assignments);

  private:
    Case value_;
};

// Whether this is a fresh installation, which items the first run hides, and recording that layout.
class FirstRunState {
  public:
    static constexpr std::string_view didPresentInitialConfigurationKey =
        "Varnholt.didPresentInitialConfiguration";
    static constexpr std::string_view hiddenItemIdentifiersKey = "Varnholt.hiddenItemIdentifiers";

    explicit FirstRunState(rt::UserDefaults& defaults) : defaults_(defaults) {}

    // Never presented the configuration, and nothing at all stored as the hidden set (an empty
    // stored list counts as a choice).
    bool isFreshInstall() const;

    // Stores the set as a sorted list, then marks the initial configuration as presented.
    void recordDefaultLayout(const std::set<std::string>& hiddenItemIdentifiers);

    // On a fresh installation every movable item of another application starts hidden.
    static std::vector<MenuBarItem> itemsToHide(const std::vector<MenuBarItem>& items,
                                                std::string_view ownBundleIdentifier);

  private:
    rt::UserDefaults& defaults_;
};
