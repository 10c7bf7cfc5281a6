#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/api/Geometry.hpp"
#include "Sources/items/HiddenSetRules.hpp"
#include "Sources/items/MenuBarRuntimeMode.hpp"
#include "Sources/items/MenuBarScreenGeometry.hpp"
#include "Sources/items/MenuBarSystemItem.hpp"

// What stays visible under the native restriction.
struct NativeVisibilityPlan {
    std::vector<std::string> allowedBundleIdentifiers; // ascending, case as passed in, no duplicates
    std::vector<int> allowedSystemItems;               // ascending
    friend bool operator==(const NativeVisibilityPlan&, const NativeVisibilityPlan&) = default;
};

// Rules that turn the user's hidden-item identifiers into allow lists. They read the hidden set by
// the rules that also edit it when the user hides or shows one application or one system item,
// which sit below the native mode (HiddenSetRules) and answer here by their own names too.
namespace NativeVisibilityPolicy {

using HiddenSetRules::bundleAliases;
using HiddenSetRules::canonicalPart;
using HiddenSetRules::hiddenBundleIdentifiers;
using HiddenSetRules::hiddenSystemItemNumbers;
using HiddenSetRules::identifierMarker;
using HiddenSetRules::identitySeparator;
using HiddenSetRules::isSystemIdentifier;
using HiddenSetRules::owner;
using HiddenSetRules::settingBundle;
using HiddenSetRules::settingSystemItem;
using HiddenSetRules::systemOwnerBundleIdentifier;

// Every system item number the interface can name; those without a row are always allowed.
inline constexpr int systemItemNumberCount = 256;

// The allow list for the collapsed bar: every running application and system item except the hidden
// ones; Corvane itself always stays.
NativeVisibilityPlan plan(const std::set<std::string>& hiddenItemIdentifiers,
                          const std::vector<std::string>& runningBundleIdentifiers,
                          std::string_view ownBundleIdentifier);

// The allow list for the expanded bar on a notched display: keeps out only what the rescue latch
// holds (items the notch crowds out, shown in the tray instead), apart from an item being revealed
// for the moment. None when it would keep nothing out, or outside the native mode.
std::optional<NativeVisibilityPlan>
expandedPlan(MenuBarRuntimeMode runtimeMode, const std::vector<MenuBarScreenGeometry>& screens,
             bool isCollapsed, bool isSuppressed, const std::set<std::string>& rescuedItemIdentifiers,
             const std::vector<std::string>& runningBundleIdentifiers, std::string_view ownBundleIdentifier,
             const std::optional<std::string>& temporarilyAllowedItemIdentifier);

// Whether the candidate keeps out the same running applications and system items as the active plan
// (`runningBundleIdentifiers` lower-cased); false without an active plan.
bool keepsOutSameItems(const std::optional<NativeVisibilityPlan>& active,
                       const NativeVisibilityPlan& candidate,
                       const std::set<std::string>& runningBundleIdentifiers);

} // namespace NativeVisibilityPolicy

// Where to drop the own control item so that it becomes the leftmost item of the lane right of the notch.
namespace NativeControlPinning {

struct HorizontalRange {
    double lowerBound = 0;
    double upperBound = 0;
};

// All rectangles in Accessibility coordinates. None when the control is already the leftmost item
// of its row within the range (or within 1 pt of it), or when there is nothing to stand beside.
std::optional<Point> dragDestination(const Rect& controlFrame, const std::vector<Rect>& itemFrames,
                                     HorizontalRange horizontalRange, double gap);

// A control that starts left of the lane (behind the notch, or left of it) is out of the pointer's
// reach, and dragDestination offers it nothing. The lane item to move it onto instead, by a
// window-addressed move that drops it on the item's left edge: the leftmost candidate that leaves
// the control's width of lane before it. None when the control starts inside the lane or no item
// leaves room.
std::optional<Rect> rescueAnchor(const Rect& controlFrame, const std::vector<Rect>& itemFrames,
                                 HorizontalRange horizontalRange);

// An item of the collapsed bar, by its frame and its application.
struct LaidOutItem {
    Rect frame;
    std::string bundleIdentifier;
};

// The applications to keep out of the collapsed bar so that the control and everything right of it
// fit in the lane with `slack` to spare: the nearest to the control first, each application whole
// (the allow list names applications), never the system's own nor `ownBundleIdentifier`. Lower-cased;
// empty when it fits already. It may not fit even then: the system's items alone can fill a lane.
std::set<std::string> applicationsInTheWay(const Rect& controlFrame, const std::vector<LaidOutItem>& items,
                                           HorizontalRange horizontalRange, double slack,
                                           std::string_view ownBundleIdentifier);

} // namespace NativeControlPinning

namespace NativeClockLiftPolicy {

// A press held on the clock: the one that lifted the restriction, or one that came while it was
// already lifted.
enum class HeldPress { lifted, passedThrough };

// The pointer events the clock lift handles.
enum class PointerEvent { moved, pressed, released };

} // namespace NativeClockLiftPolicy
