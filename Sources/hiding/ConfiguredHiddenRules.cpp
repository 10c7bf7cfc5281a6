#include "Sources/hiding/ConfiguredHiddenRules.hpp"

#include <algorithm>

namespace ConfiguredHiddenRules {

std::set<std::string> expandingBundleRules(const std::set<std::string>& rules,
                                           const std::vector<MenuBarItem>& items) {
    std::set<std::string> result = rules;
    for (const auto& rule : rules) {
        if (rule.find("::") != std::string::npos) continue;
        std::vector<std::string> matches;
        for (const auto& item : items) {
            if (item.snapshot.isMovable && item.snapshot.bundleIdentifier == rule && item.id() != rule)
                matches.push_back(item.id());
        }
        if (matches.empty()) continue;
        result.erase(rule);
        result.insert(matches.begin(), matches.end());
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
