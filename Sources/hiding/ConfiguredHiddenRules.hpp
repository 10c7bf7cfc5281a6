#pragma once

#include "Platform/runtime/PropertyList.hpp"
#include "Sources/items/MenuBarItem.hpp"

#include <optional>

#include <set>
#include <string>
#include <vector>

// Divider-mode rules of the configured-hidden set that need no manager state.
namespace ConfiguredHiddenRules {

// What the set keys an item by is what stays true of it: its own identifier, else its place among
// its own copy's items that have none (the application's bundle identifier alone for a copy's only
// item). Never the number a scan gives it across every running copy, which changes as copies start
// and quit, nor the count of items the application happens to have: a rule made on the only item
// holds its first place once the application adds a second item, one made on the first of several
// holds the only item once the others are gone, and an item with an identifier of its own that
// comes or goes moves no other item's place.

// Whether the scan numbered the item on past the items of an earlier running copy of its
// application ("::status-item:" with a number other than its own index among its copy's items).
bool isFurtherCopysItem(const MenuBarItemSnapshot& item);

// The rule that names the item: its id, but for an item numbered by the scan its place among its
// own copy's items without an identifier ("::status-item:<place>"; the bare bundle identifier for
// a further copy's only item).
std::string placeKey(const MenuBarItemSnapshot& item, const std::vector<MenuBarItem>& items);

// Whether the identifiers name the item, by its id or by its place (a first place by either form).
bool namesItem(const std::set<std::string>& identifiers, const MenuBarItemSnapshot& item,
               const std::vector<MenuBarItem>& items);

// The item of the application's first copy that keeps one stored place with a further copy's item:
// the same index among its copy's items. None for any other item, or when that copy has no such item.
const MenuBarItem* firstCopysTwin(const MenuBarItemSnapshot& item,
                                  const std::vector<MenuBarItem>& detectedItems);

// Whether the application's bare rule stands alone in the set, where it hides every item the
// application has, now or later: none is written in beside it for the items that happen to run.
bool hidesWholeApplication(const std::set<std::string>& rules, const std::string& bundle);

// Whether the set hides an item known only by its stored identifier (no scan has it at hand): by
// its own rule, or by its application's bare rule standing alone.
bool hidesByName(const std::set<std::string>& rules, const std::string& identifier);

// The places the set `after` shows of an application whose bare rule stood alone in `before`, hiding
// it whole, while `after` still holds rules of it: the user narrowed the bare rule to some of its
// items. Read from the set alone, a narrowing looks the same as another rule of the application
// added beside the bare one, so whoever tells the change on names the places it shows. A place
// named by the bare identifier (a copy's only item) is left out: that would stand for the whole
// application.
std::set<std::string> shownByNarrowing(const std::set<std::string>& before,
                                       const std::set<std::string>& after,
                                       const std::vector<MenuBarItem>& detectedItems);

// Divider mode: whether the set hides the item. The rule of its place does (for a copy's only item
// also the rule of the first place), and a bare rule that holds the whole application; a rule an
// earlier version wrote by the number across copies is read as it was meant while no item's own
// place reaches that number.
bool hides(const std::set<std::string>& rules, const MenuBarItemSnapshot& item,
           const std::vector<MenuBarItem>& detectedItems);

// Divider mode: whether the item is to be placed on the hidden side. A further copy's item hidden
// while its twin is shown (as only a rule of an earlier version can have it) cannot be parted from
// it by dragging: the shown one stays in view, since one carried out of view would be lost with
// nothing said, and the other is named rather than holding the rest of the hidden set in view.
bool placesHidden(const std::set<std::string>& rules, const MenuBarItemSnapshot& item,
                  const std::vector<MenuBarItem>& detectedItems);

// Divider mode: the set after the user put the item on the hidden or the shown side, by the rule of
// its place (which its twins in other copies share). Hidden, an item of an application that the
// bare rule hides whole leaves the set as it is; otherwise a copy's only item gets the bare rule,
// and also the rule of the first place where the bare one would not reach it once the application
// has several items. Shown, every rule of the place goes, both forms of a first place included; an
// item that the application-wide rule hid leaves the application's other items hidden by their
// places; the application's only item takes with it the numbered rules its items got while they
// were several; the last numbered rule of an application taken out takes its bare rule with it, so
// that no expansion brings the items back against the user's choice.
std::set<std::string> assigning(const std::set<std::string>& rules, const MenuBarItemSnapshot& item,
                                bool hidden, const std::vector<MenuBarItem>& detectedItems);

// The set with each rule an earlier version wrote by a further copy's number across the copies
// (and that no item's own place reaches) written by that item's place instead, while the copies
// still run as they did when it was written. One whose item keeps its place with a first copy's
// item stays as it was.
std::set<std::string> migratingCopyNumbers(const std::set<std::string>& rules,
                                           const std::vector<MenuBarItem>& detectedItems);

// Earlier versions numbered an item without an identifier by its place among all of its copy's
// items, identified ones included. The numbered rules of a set such a version stored, which are
// read by that place until an item tells what they named.
std::set<std::string> earlierPlaceRules(const std::set<std::string>& stored);

// The rules with each of `earlier` that the items can tell added in today's form: one names the
// item the scan numbers by it (as that version numbered it), or the application's only item by its
// first place. What no item tells yet (its item is not running, or an item with an identifier
// stands at its number) stays in `earlier`, hiding nothing, for a later scan.
struct EarlierPlaces {
    std::set<std::string> rules;
    std::set<std::string> earlier;
};
EarlierPlaces resolvingEarlierPlaces(const std::set<std::string>& rules, const std::set<std::string>& earlier,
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
