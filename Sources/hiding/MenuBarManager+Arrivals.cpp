// The detected movable items of one application (the new arrivals' decisions act on them).
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/items/LocalizedText.hpp"

#include <algorithm>
#include <cctype>

namespace {
using LocalizedText::lowercased;
} // namespace

std::vector<MenuBarItem> MenuBarManager::movableItems(const std::string& lowercasedBundleIdentifier) const {
    std::vector<MenuBarItem> result;
    for (const auto& item : detectedItems.get())
        if (item.snapshot.isMovable &&
            lowercased(item.snapshot.bundleIdentifier) == lowercasedBundleIdentifier)
            result.push_back(item);
    return result;
}
