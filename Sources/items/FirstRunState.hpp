#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Sources/items/MenuBarItem.hpp"

namespace rt {
class UserDefaults;
}

// Whether this is a fresh installation, which items the first run hides, and recording that layout.
class FirstRunState {
  public:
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
