/*
 * Widens whole-application hidden rules by the identifiers of the items detected now, saves the
 * larger set and lays out just the items it added.
 */
#include "Sources/hiding/AdoptedBundleRules.hpp"

#include "Sources/hiding/MenuBarManager.hpp"

#include <algorithm>
#include <iterator>

namespace AdoptedBundleRules {

void expandForDetectedItems(MenuBarManager& manager) {
    if (manager.runtimeMode() != MenuBarRuntimeMode::divider) return;
    const std::set<std::string> rules = manager.hiddenItemIdentifiers.get();
    const bool hasBundleRule = std::any_of(rules.begin(), rules.end(), [](const std::string& rule) {
        // An identifier without "::" is a bundle rule.
        return rule.find("::") == std::string::npos;
    });
    if (!hasBundleRule) return;
    std::set<std::string> expanded = manager.expandingBundleRules(rules);
    // Ends a scan that found nothing new without a write or a layout.
    if (expanded == rules) return;
    std::set<std::string> added;
    std::set_difference(expanded.begin(), expanded.end(), rules.begin(), rules.end(),
                        std::inserter(added, added.end()));
    manager.hiddenItemIdentifiers = std::move(expanded);
    // Saved before the check below, so the additions are kept even when the layout is left to the
    // start.
    manager.persistHiddenItemIdentifiers();
    // The start restores the bar itself once its first scans are in.
    if (manager.isAwaitingInitialState()) return;
    std::vector<MenuBarItem> items;
    for (const auto& item : manager.detectedItems.get())
        if (added.contains(item.id())) items.push_back(item);
    manager.relayoutAfterHiddenChange(items);
}

} // namespace AdoptedBundleRules
