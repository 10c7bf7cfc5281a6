#pragma once

#include "Platform/api/Geometry.hpp"
#include "Platform/runtime/Published.hpp"
#include "Platform/runtime/Task.hpp"
#include "Sources/items/AccessibilityMenuBarScanner.hpp"
#include "Sources/items/MenuBarItem.hpp"
#include "Sources/items/MenuBarItemMover.hpp"
#include "Sources/items/MenuBarRuntimeMode.hpp"
#include "Sources/items/MenuBarScreenGeometry.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ui {
class StatusBarButton;
class StatusItem;
} // namespace ui
class LayoutSync;

// What placing items on their configured sides came to: why each item it left out of place is
// there, by identifier; the items it tried to move, and those of them whose last move ended with
// nothing known of where the item went (the user's press cut it, its application relaunched under
// it) or with the item read back in place after its drag; and whether it waited for the user to release a
// mouse button.
struct ItemPlacementOutcome {
    std::map<std::string, std::string> failures;
    std::set<std::string> attempted;
    std::set<std::string> unsettled;
    // Moves into view macOS cannot make at all (no room, the notch): the item is overflow.
    std::set<std::string> overflow;
    bool waitedForButton = false;
};

// What the controllers beside the hiding core (tray activation, the sync bridge, ...) may ask of
// it: the items it detected, collapsing and expanding, a rescan, the geometry a move needs, its
// own status items and the runtime mode. MenuBarManager is the one implementation; a controller
// holds it by reference and lives no longer than the manager that owns it.
class HidingCore {
  public:
    virtual MenuBarRuntimeMode runtimeMode() const = 0;
    // Whether Corvane may read and act on other applications' items now.
    virtual bool isAccessibilityTrusted() const = 0;
    // Asks the system again: access taken away is heard only when asked. True when it is granted.
    virtual bool confirmAccessibilityTrust() = 0;
    virtual bool isBarCollapsed() const = 0;
    // Sets the published collapsed state alone: the native mode collapses through the system's
    // restriction and moves nothing.
    virtual void markCollapsed(bool collapsed) = 0;
    // A collapse or expand the user asked for has taken effect: the next launch starts that way.
    virtual void storeStartCollapsed(bool collapsed) = 0;
    // A collapse the user asked for has not run yet; the start has not settled the first state; an
    // apply runs.
    virtual bool isCollapsePending() const = 0;
    virtual bool isAwaitingInitialState() const = 0;
    virtual bool isApplyRunning() const = 0;
    // Quitting has begun: nothing more is dragged.
    virtual bool isPreparingForTermination() const = 0;
    // The items of the last scan.
    virtual const std::vector<MenuBarItem>& scannedItems() const = 0;
    // Replaces the published items (the native mode shows the items it keeps out of the bar).
    virtual void publishScannedItems(std::vector<MenuBarItem> items) = 0;
    // The items the menu bar agent lays out now, read off the main actor; none when it cannot be read.
    virtual rt::Task<std::optional<std::vector<MenuBarItemSnapshot>>> hostedBarItems() = 0;
    // Asks the candidates for their extras menu bars, skipping those that lately reported none
    // (the scans share that memory), apart from `askedAnyway`; forgets processes not `running`.
    virtual rt::Task<std::vector<ExtrasMenuBarPresence>>
    queryExtrasPresence(std::vector<RunningApplicationSnapshot> candidates, std::set<std::int32_t> running,
                        std::set<std::int32_t> askedAnyway) = 0;
    // A scan has published the detected items; whether one has since the start.
    virtual void noteScanCompleted() = 0;
    virtual bool hasCompletedScan() const = 0;
    // When the bar was last expanded (uptime, seconds); none before the first expand.
    virtual std::optional<double> lastExpandUptime() const = 0;
    virtual bool collapse(bool persist) = 0;
    // Puts the bar back the way the user keeps it, collapsed, after a run that moved items for a
    // change of the hidden set lost Accessibility access on the way: no current scan is asked for,
    // only a control that stands where a wide spacer cannot push it off.
    virtual bool collapseAfterLostAccess() = 0;
    // The bar the user had goes back to collapsed once Configure or a recording Corvane opened on it
    // ends. Refused without Accessibility access, the collapse is owed until access comes back.
    virtual void returnToCollapsedBar(const std::string& why) = 0;
    virtual bool owesCollapse() const = 0;
    // Something asked to move items while Accessibility access is off: said in a card.
    virtual void reportMovesNeedAccess() = 0;
    virtual void expand(bool persist) = 0;
    virtual void toggleCollapse() = 0;
    virtual rt::Task<void> refreshItemsNow() = 0;
    // Says what went wrong to the user (the manager's published error message), or what an apply
    // is doing now (its progress).
    virtual void reportError(std::string message) = 0;
    virtual void reportProgress(std::string text) = 0;
    virtual void clearError() = 0;
    // Takes back a message that is no longer true, unless another has replaced it since.
    virtual void withdrawError(std::string_view message) = 0;
    // Takes the line of an apply's report that says the item's show was refused, once it shows
    // after all; the report's other lines stay up.
    virtual void withdrawRefusedShow(const std::string& itemName) = 0;

    // The configured-hidden rules, and rules that come from elsewhere (another Mac): bundle rules
    // widened to the items they cover, stored, and the items that changed side moved.
    virtual const std::set<std::string>& hiddenRules() const = 0;
    virtual void adoptHiddenRules(const std::set<std::string>& rules) = 0;
    // The account shows (or hides) these items or applications by another Mac's choice: the same
    // change the user made here and has not applied is another Mac's change as well, carried out as one.
    virtual void adoptPlacedElsewhere(const std::set<std::string>& identifiers, MenuBarZone zone) = 0;
    // Layout sync, told which of these rules a default set and which the user chose.
    virtual LayoutSync& layoutSync() const = 0;
    // The rules as they change: the current set, then every assignment.
    virtual rt::Publisher<std::set<std::string>> hiddenRulesChanges() const = 0;
    // Editing the rules here: replacing them as they are, placing one item, storing the rules, and
    // moving the items that changed side (or re-applying the native restriction).
    virtual void replaceHiddenRules(std::set<std::string> rules) = 0;
    virtual void assignItem(const MenuBarItem& item, bool hidden) = 0;
    virtual void persistHiddenItemIdentifiers() = 0;
    // Rules an earlier version stored by another count of places, told by the items scanned now:
    // written in today's form into the rules. Whether any was (the rules are then to be stored).
    virtual bool resolveEarlierPlaceRules() = 0;
    // The rules as stored: those read, and those still waiting in an earlier version's count.
    virtual std::set<std::string> storedHiddenRules() const = 0;
    virtual void relayoutAfterHiddenChange(const std::vector<MenuBarItem>& items) = 0;
    // These items, hidden now by Corvane's own decision, owe a move to the hidden side where they
    // stand in view: noted until a scan sees it made, and made by the next start after a quit.
    virtual void noteOwedHiddenMoves(const std::vector<MenuBarItem>& items) = 0;
    // The user asked to bring these items into view (an arrival kept visible): whatever run or scan
    // finds one of them without room beside the control says so, once.
    virtual void noteAskedIntoView(const std::vector<std::string>& identifiers) = 0;
    // The native mode's collapsed restriction follows a changed hidden set; nothing otherwise.
    virtual void reapplyHidingAfterLayoutChange() = 0;
    // The detected movable items of one application (by lower-cased bundle identifier).
    virtual std::vector<MenuBarItem> movableItems(const std::string& lowercasedBundleIdentifier) const = 0;

    // Moves.
    virtual std::vector<MenuBarScreenGeometry> menuBarScreenGeometries() const = 0;
    virtual std::optional<MenuBarMoveGeometry> currentMoveGeometry() const = 0;
    virtual rt::Task<bool> waitForMoveVerification(MenuBarItemSnapshot item, MenuBarZone targetZone) = 0;
    // Places items on their configured sides as the configuration apply does: in passes, each
    // planned from a new scan, every move checked by reading the item's frame again, and no press
    // made while the user holds a mouse button (the move waits for its release). `only` limits it
    // to those items (one the scan does not find is placed by its element); none: every item.
    virtual rt::Task<ItemPlacementOutcome>
    placeItems(std::optional<std::vector<MenuBarItemSnapshot>> only) = 0;
    // Posts one Command-drag of a hosted item (or of the own control) as detached work that the core
    // holds: quitting cancels it and waits for its release. Every road that drags a hosted item
    // goes through here.
    virtual rt::Task<MenuBarCommandDragResult>
    holdHostedDrag(std::function<MenuBarCommandDragResult()> drag) = 0;

    // The own status items.
    virtual void removeStatusItems() = 0;
    virtual void configureStatusItems(bool forcePositionSeed) = 0;
    virtual rt::Task<bool> ensureExpandedStatusItemGeometry() = 0;
    // Divider mode: a control pushed out of the lane is carried back onto the lane's leading edge,
    // past what no longer fits (to the hidden side), the spacer made again beside it. True once it
    // stands there.
    virtual rt::Task<bool> bringControlBackIntoLane() = 0;
    virtual void removeSupersededStatusItemDefaults() = 0;
    virtual std::optional<Rect> validControlGlyphFrame() const = 0;
    // The control's button on screen, in AppKit coordinates.
    virtual std::optional<Rect> controlButtonScreenFrame() const = 0;
    virtual bool isSpacerLeftOfControl() const = 0;
    // The spacer stands at a collapsed bar's length (one made again starts narrow, until the
    // collapse widens it).
    virtual bool isSpacerWidened() const = 0;
    // The layout repair runs, or the control is being carried back into the lane with its spacer.
    virtual bool isLayingOutOwnItems() const = 0;
    virtual void updateControlIcon() = 0;
    // The control item's button; none without a control item.
    virtual ui::StatusBarButton* controlButton() const = 0;
    // The control item itself; none before it is made or after it was removed.
    virtual const std::shared_ptr<ui::StatusItem>& controlItem() const = 0;

  protected:
    ~HidingCore() = default;
};
