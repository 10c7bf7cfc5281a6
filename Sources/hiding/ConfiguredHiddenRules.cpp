#include "Sources/hiding/ConfiguredHiddenRules.hpp"

#include <algorithm>

namespace ConfiguredHiddenRules {

namespace {

std::string numberedPrefix(const std::string& bundle) {
    return bundle + std::string(MenuBarItemIdentity::statusItemMarker);
}

bool holdsRuleOfBundleBeyondBare(const std::set<std::string>& rules, const std::string& bundle) {
    const std::string prefix = bundle + "::";
    const auto after = rules.lower_bound(prefix);
    return after != rules.end() && after->starts_with(prefix);
}

// A bare rule with no other rule of its application hides all of the application's items.
bool hidesWholeApplication(const std::set<std::string>& rules, const std::string& bundle) {
    return rules.contains(bundle) && !holdsRuleOfBundleBeyondBare(rules, bundle);
}

} // namespace

bool isFurtherCopysItem(const MenuBarItemSnapshot& item) {
    const std::string prefix = numberedPrefix(item.bundleIdentifier);
    if (!item.id.starts_with(prefix)) return false;
    const std::string number = item.id.substr(prefix.size());
    return !number.empty() &&
           std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
           number != std::to_string(item.statusItemIndex);
}

const MenuBarItem* firstCopysTwin(const MenuBarItemSnapshot& item, const std::vector<MenuBarItem>& items) {
    if (!isFurtherCopysItem(item)) return nullptr;
    for (const auto& other : items) {
        const auto& s = other.snapshot;
        if (s.bundleIdentifier == item.bundleIdentifier && s.processIdentifier != item.processIdentifier &&
            s.statusItemIndex == item.statusItemIndex && s.isMovable && !isFurtherCopysItem(s))
            return &other;
    }
    return nullptr;
}

bool hides(const std::set<std::string>& rules, const MenuBarItemSnapshot& item,
           const std::vector<MenuBarItem>& items) {
    if (rules.contains(item.id)) return true;
    if (!isFurtherCopysItem(item)) return false;
    if (const MenuBarItem* twin = firstCopysTwin(item, items)) return rules.contains(twin->id());
    // A further copy's item past the first copy's count: its identifier lasts only while the copies
    // run as they do, so it is never written into the set, and an application-wide rule takes it in.
    return hidesWholeApplication(rules, item.bundleIdentifier);
}

bool placesHidden(const std::set<std::string>& rules, const MenuBarItemSnapshot& item,
                  const std::vector<MenuBarItem>& items) {
    if (!hides(rules, item, items)) return false;
    const MenuBarItem* twin = firstCopysTwin(item, items);
    return !twin || hides(rules, twin->snapshot, items);
}

std::set<std::string> assigning(const std::set<std::string>& rules, const MenuBarItemSnapshot& item,
                                bool hidden, const std::vector<MenuBarItem>& items) {
    const MenuBarItem* twin = firstCopysTwin(item, items);
    std::set<std::string> result = rules;
    // Shown, a further copy's item that only an application-wide rule hid: the rule stops standing
    // for the whole application, and the first copy's items keep what it gave them by their numbers
    // (an only item's too, which the bare rule itself still names).
    if (!hidden && !twin && isFurtherCopysItem(item) &&
        hidesWholeApplication(result, item.bundleIdentifier)) {
        for (const auto& other : items) {
            const auto& s = other.snapshot;
            if (s.bundleIdentifier != item.bundleIdentifier || !s.isMovable || isFurtherCopysItem(s))
                continue;
            result.insert(
                s.id == s.bundleIdentifier ? numberedPrefix(s.id) + std::to_string(s.statusItemIndex) : s.id);
        }
    }
    // The item, the first copy's item it keeps one place with, and the further copies' items that
    // keep the same place: a stale rule of one of those would hold it apart from the others.
    const std::string& anchor = twin ? twin->id() : item.id;
    std::vector<const MenuBarItemSnapshot*> placed{&item};
    if (twin) placed.push_back(&twin->snapshot);
    for (const auto& other : items) {
        const MenuBarItem* otherTwin = firstCopysTwin(other.snapshot, items);
        if (!hidden && other.id() != item.id && otherTwin && otherTwin->id() == anchor)
            placed.push_back(&other.snapshot);
    }
    for (const MenuBarItemSnapshot* s : placed) {
        if (hidden) {
            // A further copy's item is hidden through its twin's rule: a rule of its own number
            // would outlive the copy and fall on whatever item takes that number next.
            if (s != &item || !twin) result.insert(s->id);
            continue;
        }
        result.erase(s->id);
        const std::string& bundle = s->bundleIdentifier;
        if (s->id == bundle) {
            const std::string prefix = numberedPrefix(bundle);
            for (auto it = result.lower_bound(prefix); it != result.end() && it->starts_with(prefix);)
                it = result.erase(it);
        } else if (s->id.starts_with(bundle + "::") && !holdsRuleOfBundleBeyondBare(result, bundle)) {
            result.erase(bundle);
        }
    }
    return result;
}

std::set<std::string> expandingBundleRules(const std::set<std::string>& rules,
                                           const std::vector<MenuBarItem>& items) {
    std::set<std::string> result = rules;
    for (const auto& rule : rules) {
        if (rule.find("::") != std::string::npos || holdsRuleOfBundleBeyondBare(rules, rule)) continue;
        for (const auto& item : items) {
            const auto& s = item.snapshot;
            if (s.isMovable && s.bundleIdentifier == rule && s.id != rule && !isFurtherCopysItem(s))
                result.insert(s.id);
        }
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
