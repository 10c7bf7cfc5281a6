#include "Sources/hiding/ConfiguredHiddenRules.hpp"

#include <algorithm>
#include <optional>
#include <set>

namespace ConfiguredHiddenRules {

namespace {

std::string numberedPrefix(const std::string& bundle) {
    return bundle + std::string(MenuBarItemIdentity::statusItemMarker);
}

std::string numbered(const std::string& bundle, std::int64_t place) {
    return numberedPrefix(bundle) + std::to_string(place);
}

// The number of a "::status-item:" identifier of the bundle, or none.
std::optional<std::int64_t> numberOf(const std::string& identifier, const std::string& bundle) {
    const std::string prefix = numberedPrefix(bundle);
    if (!identifier.starts_with(prefix)) return std::nullopt;
    const std::string number = identifier.substr(prefix.size());
    if (number.empty() || number.size() > 18 ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoll(number);
}

bool holdsRuleOfBundleBeyondBare(const std::set<std::string>& rules, const std::string& bundle) {
    const std::string prefix = bundle + "::";
    const auto after = rules.lower_bound(prefix);
    return after != rules.end() && after->starts_with(prefix);
}

bool isPlaceZero(const std::string& key, const std::string& bundle) {
    return key == bundle || key == numbered(bundle, 0);
}

// A first place named either way, as the same place: the only item is its copy's first.
std::string firstPlaceAsNumbered(const std::string& key, const std::string& bundle) {
    return key == bundle ? numbered(bundle, 0) : key;
}

// Whether an item of the application stands at that place among its own copy's items.
bool hasItemAtPlace(const std::vector<MenuBarItem>& items, const std::string& bundle, std::int64_t place) {
    const std::string key = numbered(bundle, place);
    return std::any_of(items.begin(), items.end(), [&](const MenuBarItem& other) {
        return other.snapshot.bundleIdentifier == bundle &&
               firstPlaceAsNumbered(placeKey(other.snapshot, items), bundle) == key;
    });
}

// A rule an earlier version wrote for a further copy's item: the number the scan gave it across
// the copies, which no item's own place reaches. It is read as it was meant while the copies run
// as they did then.
bool namesByCopyNumber(const std::set<std::string>& rules, const MenuBarItemSnapshot& item,
                       const std::vector<MenuBarItem>& items) {
    if (!isFurtherCopysItem(item) || !rules.contains(item.id)) return false;
    const auto number = numberOf(item.id, item.bundleIdentifier);
    return number && !hasItemAtPlace(items, item.bundleIdentifier, *number);
}

// Whether some item of the application is not the only item of its copy: it has several items
// now, in one of its copies.
bool hasItemBesideAnOnlyOne(const std::vector<MenuBarItem>& items, const std::string& bundle) {
    return std::any_of(items.begin(), items.end(), [&](const MenuBarItem& other) {
        return other.snapshot.bundleIdentifier == bundle && placeKey(other.snapshot, items) != bundle;
    });
}

} // namespace

bool hidesWholeApplication(const std::set<std::string>& rules, const std::string& bundle) {
    return rules.contains(bundle) && !holdsRuleOfBundleBeyondBare(rules, bundle);
}

bool hidesByName(const std::set<std::string>& rules, const std::string& identifier) {
    return rules.contains(identifier) || hidesWholeApplication(rules, MenuBarItemIdentity::owner(identifier));
}

std::set<std::string> shownByNarrowing(const std::set<std::string>& before,
                                       const std::set<std::string>& after,
                                       const std::vector<MenuBarItem>& items) {
    std::set<std::string> shown;
    for (const auto& item : items) {
        const auto& s = item.snapshot;
        const std::string& bundle = s.bundleIdentifier;
        if (!s.isMovable || !hidesWholeApplication(before, bundle) || hides(after, s, items)) continue;
        if (!after.contains(bundle) && !holdsRuleOfBundleBeyondBare(after, bundle)) continue;
        if (const std::string key = placeKey(s, items); key != bundle) shown.insert(key);
    }
    return shown;
}

bool isFurtherCopysItem(const MenuBarItemSnapshot& item) {
    const auto number = numberOf(item.id, item.bundleIdentifier);
    return number && *number != item.statusItemIndex;
}

std::string placeKey(const MenuBarItemSnapshot& item, const std::vector<MenuBarItem>& items) {
    // An identifier of the item's own, and the bare one of an only item, stay what they are.
    if (!numberOf(item.id, item.bundleIdentifier)) return item.id;
    const std::string& bundle = item.bundleIdentifier;
    if (auto own = MenuBarItemIdentity::lastingIdentifier(item.accessibilityIdentifier))
        return bundle + std::string(MenuBarItemIdentity::identifierMarker) + *own;
    // Counted among its copy's items without an identifier: one with an identifier of its own that
    // comes or goes moves no other item's place. Places, not snapshots, are counted, so that a list
    // that holds one place twice (read at different times) gives the same key.
    std::set<std::int64_t> places;
    std::set<std::int64_t> before;
    for (const auto& other : items) {
        const auto& s = other.snapshot;
        if (s.processIdentifier != item.processIdentifier || s.bundleIdentifier != bundle) continue;
        places.insert(s.statusItemIndex);
        if (s.statusItemIndex < item.statusItemIndex &&
            !MenuBarItemIdentity::lastingIdentifier(s.accessibilityIdentifier))
            before.insert(s.statusItemIndex);
    }
    if (places.size() <= 1 && isFurtherCopysItem(item)) return bundle;
    return numbered(bundle, static_cast<std::int64_t>(before.size()));
}

bool namesItem(const std::set<std::string>& identifiers, const MenuBarItemSnapshot& item,
               const std::vector<MenuBarItem>& items) {
    const std::string key = placeKey(item, items);
    if (identifiers.contains(key) || (isFurtherCopysItem(item) && identifiers.contains(item.id))) return true;
    const std::string& bundle = item.bundleIdentifier;
    return isPlaceZero(key, bundle) &&
           (identifiers.contains(bundle) || identifiers.contains(numbered(bundle, 0)));
}

const MenuBarItem* firstCopysTwin(const MenuBarItemSnapshot& item, const std::vector<MenuBarItem>& items) {
    if (!isFurtherCopysItem(item)) return nullptr;
    const std::string& bundle = item.bundleIdentifier;
    const std::string place = firstPlaceAsNumbered(placeKey(item, items), bundle);
    for (const auto& other : items) {
        const auto& s = other.snapshot;
        if (s.bundleIdentifier == bundle && s.processIdentifier != item.processIdentifier && s.isMovable &&
            !isFurtherCopysItem(s) && firstPlaceAsNumbered(placeKey(s, items), bundle) == place)
            return &other;
    }
    return nullptr;
}

bool hides(const std::set<std::string>& rules, const MenuBarItemSnapshot& item,
           const std::vector<MenuBarItem>& items) {
    const std::string& bundle = item.bundleIdentifier;
    const std::string key = placeKey(item, items);
    if (rules.contains(key)) return true;
    // The only item of its copy is the one at its copy's first place: a rule made while the
    // application had several items still names it.
    if (key == bundle && rules.contains(numbered(bundle, 0))) return true;
    if (hidesWholeApplication(rules, bundle)) return true;
    return namesByCopyNumber(rules, item, items);
}

bool placesHidden(const std::set<std::string>& rules, const MenuBarItemSnapshot& item,
                  const std::vector<MenuBarItem>& items) {
    if (!hides(rules, item, items)) return false;
    const MenuBarItem* twin = firstCopysTwin(item, items);
    return !twin || hides(rules, twin->snapshot, items);
}

std::set<std::string> assigning(const std::set<std::string>& rules, const MenuBarItemSnapshot& item,
                                bool hidden, const std::vector<MenuBarItem>& items) {
    const std::string& bundle = item.bundleIdentifier;
    const std::string key = placeKey(item, items);
    std::set<std::string> result = rules;
    if (hidden) {
        // Hidden already with the rest of its application: a rule of the item's own beside the bare
        // one would keep that from standing for the whole application, and show the application's
        // other items while it has several, to hide them again once one is left alone.
        if (hidesWholeApplication(rules, bundle)) return result;
        result.insert(key);
        // The only item, by the bare rule that every version reads for it; beside other rules of
        // the application (which keep the bare one from standing for all of it), or beside another
        // copy with several items, also by its first place, so that it stays hidden once it has
        // company.
        if (key == bundle &&
            (hasItemBesideAnOnlyOne(items, bundle) || holdsRuleOfBundleBeyondBare(result, bundle)))
            result.insert(numbered(bundle, 0));
        return result;
    }
    // Shown, an item that a rule for the whole application hid: the rule stops standing for the
    // whole application, and the application's other items keep what it gave them by their places.
    if (hidesWholeApplication(result, bundle)) {
        for (const auto& other : items) {
            const auto& s = other.snapshot;
            if (s.bundleIdentifier != bundle || !s.isMovable) continue;
            const std::string otherKey = placeKey(s, items);
            if (otherKey == key || (isPlaceZero(otherKey, bundle) && isPlaceZero(key, bundle))) continue;
            result.insert(otherKey == bundle ? numbered(bundle, 0) : otherKey);
        }
    }
    // Every rule that names this place goes: its key, the other form of a first place, and the
    // numbers earlier versions gave the copies' items that stand at it.
    result.erase(key);
    if (isPlaceZero(key, bundle)) {
        result.erase(bundle);
        result.erase(numbered(bundle, 0));
    }
    for (const auto& other : items)
        if (other.snapshot.bundleIdentifier == bundle && isFurtherCopysItem(other.snapshot) &&
            placeKey(other.snapshot, items) == key)
            result.erase(other.id());
    if (key == bundle && !hasItemBesideAnOnlyOne(items, bundle)) {
        // The application's only item: the numbered rules its items got while they were several
        // go with it. Not while another copy has several items, whose rules those are.
        const std::string prefix = numberedPrefix(bundle);
        for (auto it = result.lower_bound(prefix); it != result.end() && it->starts_with(prefix);)
            it = result.erase(it);
    } else if (key.starts_with(bundle + "::") && !holdsRuleOfBundleBeyondBare(result, bundle)) {
        // The last rule of the application taken out takes its bare rule with it, so that no
        // expansion brings the items back against the user's choice.
        result.erase(bundle);
    }
    return result;
}

std::set<std::string> migratingCopyNumbers(const std::set<std::string>& rules,
                                           const std::vector<MenuBarItem>& items) {
    std::set<std::string> result = rules;
    for (const auto& item : items) {
        const auto& s = item.snapshot;
        // One that keeps its stored place with a first copy's item is left as it was read: its
        // twin's rule, or the user's choice to show the twin, decides where both stand.
        if (!s.isMovable || firstCopysTwin(s, items) || !namesByCopyNumber(rules, s, items)) continue;
        result.erase(s.id);
        result.insert(placeKey(s, items));
    }
    return result;
}

std::set<std::string> earlierPlaceRules(const std::set<std::string>& stored) {
    std::set<std::string> result;
    for (const auto& rule : stored)
        if (numberOf(rule, MenuBarItemIdentity::owner(rule))) result.insert(rule);
    return result;
}

EarlierPlaces resolvingEarlierPlaces(const std::set<std::string>& rules, const std::set<std::string>& earlier,
                                     const std::vector<MenuBarItem>& items) {
    EarlierPlaces result{rules, {}};
    for (const auto& rule : earlier) {
        const std::string bundle = MenuBarItemIdentity::owner(rule);
        // Only items a scan read: one it only counted has no identifier to tell it by.
        const auto read = [&](const MenuBarItem& i) {
            return i.snapshot.bundleIdentifier == bundle && !i.snapshot.frame.isEmpty();
        };
        const auto named = std::find_if(items.begin(), items.end(),
                                        [&](const MenuBarItem& i) { return read(i) && i.id() == rule; });
        if (named != items.end()) {
            const auto& s = named->snapshot;
            // A further copy's number is read as the copies' numbers are; an item nobody can move
            // leaves the set as the scan's tidying has it.
            result.rules.insert(s.isMovable && !isFurtherCopysItem(s) ? placeKey(s, items) : rule);
            continue;
        }
        // The first place named the application's only item then as it does now.
        if (rule == numbered(bundle, 0) && std::any_of(items.begin(), items.end(), [&](const MenuBarItem& i) {
                return read(i) && i.id() == bundle;
            })) {
            result.rules.insert(rule);
            continue;
        }
        // The item it was written for is not there to tell it by: it waits, and hides nothing.
        result.earlier.insert(rule);
    }
    return result;
}

std::vector<MenuBarItem> matchedItems(const std::vector<std::string>& identifiers,
                                      const std::vector<MenuBarItem>& items) {
    std::vector<MenuBarItem> matched;
    for (const auto& item : items) {
        if (!item.snapshot.isMovable) continue;
        if (std::find(identifiers.begin(), identifiers.end(), item.id()) != identifiers.end())
            matched.push_back(item);
    }
    return matched;
}

StoredRules decodeStoredRules(const std::optional<rt::PlistValue>& stored) {
    StoredRules result;
    if (!stored) return result;
    const auto* array = stored->arrayValue();
    if (!array) {
        result.unreadable.push_back(*stored);
        return result;
    }
    for (const auto& element : *array) {
        if (const std::string* rule = element.stringValue())
            result.rules.insert(*rule);
        else
            result.unreadable.push_back(element);
    }
    return result;
}

std::vector<std::string> sortedForStorage(const std::set<std::string>& identifiers) {
    // std::set<std::string> already orders by unsigned byte comparison of UTF-8, which is code-point
    // order.
    return {identifiers.begin(), identifiers.end()};
}

} // namespace ConfiguredHiddenRules
