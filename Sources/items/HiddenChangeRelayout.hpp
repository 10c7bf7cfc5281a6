#pragma once

#include <vector>

#include "Sources/items/MenuBarItemAssignment.hpp"
#include "Sources/items/MenuBarRuntimeMode.hpp"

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
