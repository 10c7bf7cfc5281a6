/*
 * Works out which applications and system items a restriction lets through, and where the control
 * can stand in the lane beside the notch. The plan functions turn item identifiers into sets to
 * keep out, then invert those into allow lists over the running applications and the system item
 * numbers. The pinning functions choose a drop point or a neighbour from measured frames, or name
 * applications to keep out when the control lacks room. Nothing here keeps state: each result
 * holds only for the arguments given, so a launch or a layout change calls for a new one.
 */
#include "Sources/native/NativeVisibilityPolicy.hpp"

#include <algorithm>
#include <cmath>

#include "Sources/items/LocalizedText.hpp"
#include "Sources/items/MenuBarItem.hpp"

namespace NativeVisibilityPolicy {

namespace {

// Numbers in `withheld` outside 0 to systemItemNumberCount - 1 have no effect. The result is
// ascending.
std::vector<int> allSystemItemsExcept(const std::set<int>& withheld) {
    std::vector<int> allowed;
    allowed.reserve(systemItemNumberCount);
    for (int number = 0; number < systemItemNumberCount; ++number) {
        if (!withheld.contains(number)) allowed.push_back(number);
    }
    return allowed;
}

// `keptOut` must be lower-cased already, since only the running identifier is folded for the
// lookup; the list returned keeps the spelling it was given. The set sorts the result and drops
// duplicates from several processes of one application.
std::vector<std::string> allowedBundles(const std::vector<std::string>& runningBundleIdentifiers,
                                        const std::set<std::string>& keptOut,
                                        std::string_view ownBundleIdentifier) {
    std::set<std::string> allowed;
    for (const std::string& bundle : runningBundleIdentifiers) {
        if (!keptOut.contains(LocalizedText::lowercased(bundle))) allowed.insert(bundle);
    }
    // Added after the filter, so the own identifier is in the list even when `keptOut` names it or
    // the running list lacks it.
    allowed.insert(std::string(ownBundleIdentifier));
    return {allowed.begin(), allowed.end()};
}

} // namespace

// Returns a plan even when nothing is hidden, unlike expandedPlan.
NativeVisibilityPlan plan(const std::set<std::string>& hiddenItemIdentifiers,
                          const std::vector<std::string>& runningBundleIdentifiers,
                          std::string_view ownBundleIdentifier) {
    return NativeVisibilityPlan{
        allowedBundles(runningBundleIdentifiers, hiddenBundleIdentifiers(hiddenItemIdentifiers),
                       ownBundleIdentifier),
        allSystemItemsExcept(hiddenSystemItemNumbers(hiddenItemIdentifiers)),
    };
}

// nullopt means that no restriction should be in force.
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

    // Bundles are compared whole, so letting one item through also lets through the other rescued
    // items of its application. With items of A and B rescued and one of A's allowed for the
    // moment, only B stays out; with A alone rescued, nothing is left and no plan results.
    std::set<std::string> keptOutBundles = hiddenBundleIdentifiers(rescuedItemIdentifiers);
    for (const std::string& bundle : hiddenBundleIdentifiers(allowedNow))
        keptOutBundles.erase(bundle);
    // allowedBundles would let the own application through anyway; erasing it here lets the
    // emptiness check below see that nothing else is kept out.
    keptOutBundles.erase(LocalizedText::lowercased(ownBundleIdentifier));

    std::set<int> keptOutNumbers = hiddenSystemItemNumbers(rescuedItemIdentifiers);
    for (int number : hiddenSystemItemNumbers(allowedNow))
        keptOutNumbers.erase(number);

    // A list naming every application running now would still omit one launched later, so having
    // nothing to keep out gives no plan rather than a full one.
    if (keptOutBundles.empty() && keptOutNumbers.empty()) return std::nullopt;
    return NativeVisibilityPlan{allowedBundles(runningBundleIdentifiers, keptOutBundles, ownBundleIdentifier),
                                allSystemItemsExcept(keptOutNumbers)};
}

// Compares what two plans do to the applications running now, not their lists: if the active plan
// allows a and b, the candidate only a, and b has quit, they count as the same.
// `runningBundleIdentifiers` must be lower-cased.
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

} // namespace NativeVisibilityPolicy

namespace NativeControlPinning {

namespace {

// The items the control may stand beside: on its row, inside the range, and not stacked on another
// item (left edges under 4 pt apart cannot be told apart by a drop), in the order given.
std::vector<Rect> laneCandidates(const Rect& controlFrame, const std::vector<Rect>& itemFrames,
                                 HorizontalRange horizontalRange) {
    // At least 1 pt, so that a control frame without height still matches items on its row.
    const double rowTolerance = std::max(controlFrame.height(), 1.0);
    std::vector<Rect> row;
    for (const Rect& frame : itemFrames) {
        if (frame.width() > 0 && std::fabs(frame.midY() - controlFrame.midY()) <= rowTolerance)
            row.push_back(frame);
    }
    // The count includes the frame itself, so 1 means no neighbour. It runs over the whole row, so
    // an item outside the range can rule out one inside. Left edges at 100, 103 and 107 leave only
    // the last as a candidate.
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

// With the leftmost candidate at 900 and a gap of 4, the drop lands at 896, or at 898 if the lane
// begins there.
std::optional<Point> dragDestination(const Rect& controlFrame, const std::vector<Rect>& itemFrames,
                                     HorizontalRange horizontalRange, double gap) {
    std::optional<Rect> leftmost;
    for (const Rect& frame : laneCandidates(controlFrame, itemFrames, horizontalRange))
        if (!leftmost || frame.minX() < leftmost->minX()) leftmost = frame;
    // A control left of the leftmost candidate, or at most 1 pt right of its left edge, counts as
    // in place and is not dragged again.
    if (!leftmost || !(leftmost->minX() < controlFrame.minX() - 1)) return std::nullopt;
    return Point{std::max(leftmost->minX() - gap, horizontalRange.lowerBound), controlFrame.midY()};
}

// Answers only for a control whose left edge lies before the lane; nullopt also when no candidate
// leaves enough room.
std::optional<Rect> rescueAnchor(const Rect& controlFrame, const std::vector<Rect>& itemFrames,
                                 HorizontalRange horizontalRange) {
    if (!(controlFrame.minX() < horizontalRange.lowerBound)) return std::nullopt;
    // Dropped onto an item's left edge, the control takes the place just left of it, so the item
    // must leave the control's width of lane free before it.
    std::optional<Rect> anchor;
    for (const Rect& frame : laneCandidates(controlFrame, itemFrames, horizontalRange)) {
        // For a control 30 wide and a lane from 800, an item at 820 is passed over (790) and one
        // at 850 qualifies (820).
        if (frame.minX() - controlFrame.width() < horizontalRange.lowerBound) continue;
        if (!anchor || frame.minX() < anchor->minX()) anchor = frame;
    }
    return anchor;
}

// Picks applications from the control outwards until their widths cover the shortfall. With the
// lane from 800, slack 10 and the control at 760, 50 pt are needed: items 30 and 25 wide from two
// applications suffice. The set is empty when the control already stands far enough right, and may
// free less than needed when the remaining items are ones that cannot be kept out.
std::set<std::string> applicationsInTheWay(const Rect& controlFrame, const std::vector<LaidOutItem>& items,
                                           HorizontalRange horizontalRange, double slack,
                                           std::string_view ownBundleIdentifier) {
    const double rowTolerance = std::max(controlFrame.height(), 1.0);
    // macOS lays the bar out from the right, so everything right of the control stands packed up to
    // the lane's end: the control lands in the lane once that much width is gone from its right.
    double needed = horizontalRange.lowerBound + slack - controlFrame.minX();
    std::vector<LaidOutItem> right;
    for (const LaidOutItem& item : items)
        if (item.frame.width() > 0 && std::fabs(item.frame.midY() - controlFrame.midY()) <= rowTolerance &&
            item.frame.minX() >= controlFrame.maxX() - 1 &&
            item.frame.maxX() <= horizontalRange.upperBound + 1)
            right.push_back(item);
    std::sort(right.begin(), right.end(),
              [](const LaidOutItem& a, const LaidOutItem& b) { return a.frame.minX() < b.frame.minX(); });
    const std::string own = LocalizedText::lowercased(ownBundleIdentifier);
    std::set<std::string> keptOut;
    for (const LaidOutItem& item : right) {
        if (needed <= 0) break;
        const std::string bundle = LocalizedText::lowercased(item.bundleIdentifier);
        // An application already chosen had all its widths subtracted at once, so its further
        // items must not count again.
        if (bundle.empty() || bundle == own || keptOut.contains(bundle) || bundle.starts_with("com.apple."))
            continue;
        keptOut.insert(bundle);
        // Keeping an application out removes all its items, so each of them right of the control
        // counts towards the room.
        for (const LaidOutItem& other : right)
            if (LocalizedText::lowercased(other.bundleIdentifier) == bundle) needed -= other.frame.width();
    }
    return keptOut;
}

} // namespace NativeControlPinning
