#include "Sources/native/NativeVisibilityPolicy.hpp"

#include <algorithm>
#include <cmath>

#include "Sources/items/LocalizedText.hpp"
#include "Sources/items/MenuBarItem.hpp"

namespace NativeVisibilityPolicy {

const std::map<std::string, std::set<std::string>, std::less<>> bundleAliases{
    {"com.apple.spotlight", {"com.apple.campo"}},
    {"com.apple.campo", {"com.apple.spotlight"}},
};

namespace {

std::set<std::string> bundleFamily(std::string_view bundleIdentifier) {
    const std::string key = LocalizedText::lowercased(bundleIdentifier);
    std::set<std::string> family{key};
    if (const auto aliases = bundleAliases.find(key); aliases != bundleAliases.end()) {
        family.insert(aliases->second.begin(), aliases->second.end());
    }
    return family;
}

std::vector<int> allSystemItemsExcept(const std::set<int>& withheld) {
    std::vector<int> allowed;
    allowed.reserve(systemItemNumberCount);
    for (int number = 0; number < systemItemNumberCount; ++number) {
        if (!withheld.contains(number)) allowed.push_back(number);
    }
    return allowed;
}

std::vector<std::string> allowedBundles(const std::vector<std::string>& runningBundleIdentifiers,
                                        const std::set<std::string>& keptOut,
                                        std::string_view ownBundleIdentifier) {
    std::set<std::string> allowed;
    for (const std::string& bundle : runningBundleIdentifiers) {
        if (!keptOut.contains(LocalizedText::lowercased(bundle))) allowed.insert(bundle);
    }
    allowed.insert(std::string(ownBundleIdentifier));
    return {allowed.begin(), allowed.end()};
}

} // namespace

std::string owner(std::string_view identifier) {
    return MenuBarItemIdentity::owner(identifier);
}

bool isSystemIdentifier(std::string_view identifier) {
    return LocalizedText::lowercased(owner(identifier)) == systemOwnerBundleIdentifier;
}

std::optional<std::string> canonicalPart(std::string_view identifier) {
    const auto marker = identifier.find(identifierMarker);
    if (marker == std::string_view::npos) return std::nullopt;
    return std::string(identifier.substr(marker + identifierMarker.size()));
}

std::set<std::string> hiddenBundleIdentifiers(const std::set<std::string>& identifiers) {
    std::set<std::string> bundles;
    for (const std::string& identifier : identifiers) {
        if (isSystemIdentifier(identifier)) continue;
        const std::set<std::string> family = bundleFamily(owner(identifier));
        bundles.insert(family.begin(), family.end());
    }
    return bundles;
}

std::set<int> hiddenSystemItemNumbers(const std::set<std::string>& identifiers) {
    std::set<int> numbers;
    for (const std::string& identifier : identifiers) {
        if (!isSystemIdentifier(identifier)) continue;
        const std::optional<std::string> canonical = canonicalPart(identifier);
        if (!canonical || canonical->empty()) continue;
        const std::optional<MenuBarSystemItem> row = MenuBarSystemItem::item(*canonical);
        if (row && !row->isFixed) numbers.insert(row->number);
    }
    return numbers;
}

NativeVisibilityPlan plan(const std::set<std::string>& hiddenItemIdentifiers,
                          const std::vector<std::string>& runningBundleIdentifiers,
                          std::string_view ownBundleIdentifier) {
    return NativeVisibilityPlan{
        allowedBundles(runningBundleIdentifiers, hiddenBundleIdentifiers(hiddenItemIdentifiers),
                       ownBundleIdentifier),
        allSystemItemsExcept(hiddenSystemItemNumbers(hiddenItemIdentifiers)),
    };
}

std::optional<NativeVisibilityPlan>
expandedPlan(MenuBarRuntimeMode runtimeMode, const std::vector<MenuBarScreenGeometry>& screens,
             bool isCollapsed, bool isSuppressed, const std::set<std::string>& rescuedItemIdentifiers,
             const std::vector<std::string>& runningBundleIdentifiers, std::string_view ownBundleIdentifier,
             const std::optional<std::string>& temporarilyAllowedItemIdentifier) {
    if (runtimeMode != MenuBarRuntimeMode::nativeVisibility) return std::nullopt;
    if (std::none_of(screens.begin(), screens.end(), [](const auto& screen) { return screen.isNotched(); })) {
        return std::nullopt;
    }
    if (isCollapsed || isSuppressed) return std::nullopt;

    std::set<std::string> allowedNow;
    if (temporarilyAllowedItemIdentifier) allowedNow.insert(*temporarilyAllowedItemIdentifier);

    std::set<std::string> keptOutBundles = hiddenBundleIdentifiers(rescuedItemIdentifiers);
    for (const std::string& bundle : hiddenBundleIdentifiers(allowedNow))
        keptOutBundles.erase(bundle);
    keptOutBundles.erase(LocalizedText::lowercased(ownBundleIdentifier));

    std::set<int> keptOutNumbers = hiddenSystemItemNumbers(rescuedItemIdentifiers);
    for (int number : hiddenSystemItemNumbers(allowedNow))
        keptOutNumbers.erase(number);

    if (keptOutBundles.empty() && keptOutNumbers.empty()) return std::nullopt;
    return NativeVisibilityPlan{allowedBundles(runningBundleIdentifiers, keptOutBundles, ownBundleIdentifier),
                                allSystemItemsExcept(keptOutNumbers)};
}

bool keepsOutSameItems(const std::optional<NativeVisibilityPlan>& active,
                       const NativeVisibilityPlan& candidate,
                       const std::set<std::string>& runningBundleIdentifiers) {
    if (!active) return false;
    const auto keptOut = [&runningBundleIdentifiers](const NativeVisibilityPlan& plan) {
        std::set<std::string> allowed;
        for (const std::string& bundle : plan.allowedBundleIdentifiers)
            allowed.insert(LocalizedText::lowercased(bundle));
        std::set<std::string> out;
        for (const std::string& running : runningBundleIdentifiers) {
            if (!allowed.contains(running)) out.insert(running);
        }
        return out;
    };
    const std::set<int> activeItems(active->allowedSystemItems.begin(), active->allowedSystemItems.end());
    const std::set<int> candidateItems(candidate.allowedSystemItems.begin(),
                                       candidate.allowedSystemItems.end());
    return keptOut(*active) == keptOut(candidate) && activeItems == candidateItems;
}

std::set<std::string> settingBundle(std::string_view bundleIdentifier, bool hidden,
                                    const std::set<std::string>& identifiers) {
    const std::set<std::string> family = bundleFamily(bundleIdentifier);
    std::set<std::string> result;
    for (const std::string& identifier : identifiers) {
        if (isSystemIdentifier(identifier) ||
            !family.contains(LocalizedText::lowercased(owner(identifier)))) {
            result.insert(identifier);
        }
    }
    if (hidden) result.insert(std::string(bundleIdentifier));
    return result;
}

std::set<std::string> settingSystemItem(std::string_view canonicalIdentifier, bool hidden,
                                        const std::set<std::string>& identifiers) {
    const std::string key = LocalizedText::lowercased(canonicalIdentifier);
    std::set<std::string> result;
    for (const std::string& identifier : identifiers) {
        if (isSystemIdentifier(identifier)) {
            const std::optional<std::string> canonical = canonicalPart(identifier);
            if (canonical && !canonical->empty() && LocalizedText::lowercased(*canonical) == key) continue;
        }
        result.insert(identifier);
    }
    if (hidden) result.insert(std::string(systemOwnerBundleIdentifier) + std::string(identifierMarker) + key);
    return result;
}

} // namespace NativeVisibilityPolicy

namespace NativeControlPinning {

namespace {

// The items the control may stand beside: on its row, inside the range, and not stacked on another
// item (left edges under 4 pt apart cannot be told apart by a drop), in the order given.
std::vector<Rect> laneCandidates(const Rect& controlFrame, const std::vector<Rect>& itemFrames,
                                 HorizontalRange horizontalRange) {
    const double rowTolerance = std::max(controlFrame.height(), 1.0);
    std::vector<Rect> row;
    for (const Rect& frame : itemFrames) {
        if (frame.width() > 0 && std::fabs(frame.midY() - controlFrame.midY()) <= rowTolerance)
            row.push_back(frame);
    }
    const auto isUnstacked = [&row](const Rect& frame) {
        return std::count_if(row.begin(), row.end(), [&frame](const Rect& other) {
                   return std::fabs(other.minX() - frame.minX()) < 4;
               }) == 1;
    };
    std::vector<Rect> candidates;
    for (const Rect& frame : row) {
        const bool inRange = horizontalRange.lowerBound <= frame.minX() &&
                             frame.minX() <= horizontalRange.upperBound &&
                             frame.maxX() <= horizontalRange.upperBound;
        if (inRange && isUnstacked(frame)) candidates.push_back(frame);
    }
    return candidates;
}

} // namespace

std::optional<Point> dragDestination(const Rect& controlFrame, const std::vector<Rect>& itemFrames,
                                     HorizontalRange horizontalRange, double gap) {
    std::optional<Rect> leftmost;
    for (const Rect& frame : laneCandidates(controlFrame, itemFrames, horizontalRange))
        if (!leftmost || frame.minX() < leftmost->minX()) leftmost = frame;
    if (!leftmost || !(leftmost->minX() < controlFrame.minX() - 1)) return std::nullopt;
    return Point{std::max(leftmost->minX() - gap, horizontalRange.lowerBound), controlFrame.midY()};
}

std::optional<Rect> rescueAnchor(const Rect& controlFrame, const std::vector<Rect>& itemFrames,
                                 HorizontalRange horizontalRange) {
    if (!(controlFrame.minX() < horizontalRange.lowerBound)) return std::nullopt;
    // Dropped onto an item's left edge, the control takes the place just left of it, so the item
    // must leave the control's width of lane free before it.
    std::optional<Rect> anchor;
    for (const Rect& frame : laneCandidates(controlFrame, itemFrames, horizontalRange)) {
        if (frame.minX() - controlFrame.width() < horizontalRange.lowerBound) continue;
        if (!anchor || frame.minX() < anchor->minX()) anchor = frame;
    }
    return anchor;
}

} // namespace NativeControlPinning
