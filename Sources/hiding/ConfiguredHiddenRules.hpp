#pragma once

#include "Platform/runtime/PropertyList.hpp"
#include "Sources/items/MenuBarItem.hpp"

#include <optional>

#include <set>
#include <string>
#include <vector>

// Divider-mode rules of the configured-hidden set that need no manager state.
namespace ConfiguredHiddenRules {

// Whether the scan numbered the item on past the items of an earlier running copy of its
// application ("::status-item:" with a number other than its own index among its copy's items).
bool isFurtherCopysItem(const MenuBarItemSnapshot& item);

// The item of the application's first copy that keeps one stored place with a further copy's item:
// the same index among its copy's items. None for any other item, or when that copy has no such item.
const MenuBarItem* firstCopysTwin(const MenuBarItemSnapshot& item,
                                  const std::vector<MenuBarItem>& detectedItems);

// Divider mode: whether the set hides the item. Its own rule decides; a further copy's item with no
// rule of its own follows its twin in the first copy, which it cannot be placed apart from, and one
// with no twin follows a bare rule that holds the whole application.
bool hides(const std::set<std::string>& rules, const MenuBarItemSnapshot& item,
           const std::vector<MenuBarItem>& detectedItems);

// Divider mode: whether the item is to be placed on the hidden side. A further copy's item hidden
// by a rule of its own while its twin is shown cannot be parted from it by dragging: the shown one
// stays in view, since one carried out of view would be lost with nothing said, and the other is
// named rather than holding the rest of the hidden set in view.
bool placesHidden(const std::set<std::string>& rules, const MenuBarItemSnapshot& item,
                  const std::vector<MenuBarItem>& detectedItems);

// Divider mode: the set after the user put the item on the hidden or the shown side. A further
// copy's item carries its twin with it; shown, an item takes along the rules of the further copies'
// items that keep its place; shown, one with no twin that only the application-wide rule hid names
// the first copy's items by number, so that the rule no longer holds the whole application. Shown, the
// application's only item (named by the bundle identifier) takes with it the numbered rules its application's
// items got while they were several; the last numbered rule of an application taken out takes its bare rule
// with it, so that no expansion brings the items back against the user's choice.
std::set<std::string> assigning(const std::set<std::string>& rules, const MenuBarItemSnapshot& item,
                                bool hidden, const std::vector<MenuBarItem>& detectedItems);

// A bundle-level rule (no "::"), as layout sync names applications and as the application's only
// item is named, adds the ids of that application's movable detected items (a further copy's items
// are not added: their numbers last only while the copies run as they do) while the set holds no other rule
// of that application. The bare rule itself always stays: it may be the user's rule of the application's only
// item, which a second item or copy shown for a while must not take away.
std::set<std::string> expandingBundleRules(const std::set<std::string>& rules,
                                           const std::vector<MenuBarItem>& detectedItems);

// The movable detected items, in detected order, whose id is in `identifiers`.
std::vector<MenuBarItem> matchedItems(const std::vector<std::string>& identifiers,
                                      const std::vector<MenuBarItem>& detectedItems);

// The rules read back from the stored value: the strings of the stored array. One element of
// another kind costs only itself; everything that could not be read is in `unreadable`, for the
// log. An absent value gives no rules and nothing unreadable.
struct StoredRules {
    std::set<std::string> rules;
    std::vector<rt::PlistValue> unreadable; // the foreign elements, or the whole value if no array
};
StoredRules decodeStoredRules(const std::optional<rt::PlistValue>& stored);

// The stored form of the set: sorted by plain code-point order.
std::vector<std::string> sortedForStorage(const std::set<std::string>& identifiers);

} // namespace ConfiguredHiddenRules
