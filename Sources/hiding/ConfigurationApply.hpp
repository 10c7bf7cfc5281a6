#pragma once

#include "Platform/api/Geometry.hpp"
#include "Platform/runtime/Task.hpp"
#include "Platform/runtime/TaskScope.hpp"
#include "Sources/hiding/HidingCore.hpp"
#include "Sources/items/MenuBarItem.hpp"
#include "Sources/items/MenuBarItemMover.hpp"
#include "Sources/items/MenuBarRuntimeMode.hpp"
#include "Sources/items/VarnholtPolicy.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ui {
class Popover;
} // namespace ui

// Applies a configuration: every movable item on the wrong side of the control is moved across, one
// at a time, each move checked by reading the item's frame again; then the bar collapses, or the
// items that stayed on the wrong side are reported. The toggle pressed during a run is held back
// until the run ends, and every drag the run (or another road through the core) posts is held here,
// so that quitting can cancel it and wait for the button's release.
//
// Owned by the manager, which it reaches through HidingCore; the configuration popover, the native
// mode's arrangement and collapse, the synced order and the collapse plan come through its hooks.
// Every task it starts lives in its own scope, its last member.
class ConfigurationApply {
  public:
    struct Hooks {
        // The manager's published state of a run.
        std::function<void(bool)> setApplying;
        // The configuration popover, kept open through a run, and what a run does to it.
        std::function<const std::shared_ptr<ui::Popover>&()> configurationPopover;
        std::function<void()> dropCollapsedStateRestore;
        std::function<void()> closeConfiguration;
        // The native mode's run: the hosted items arranged around the control, then its collapse.
        std::function<rt::Task<void>()> arrangeHostedItemsAroundControl;
        std::function<rt::Task<NativeCollapseOutcome>(bool persist)> performNativeCollapse;
        // The order another Mac synced, replayed once the items are in place.
        std::function<rt::Task<bool>()> applyPendingSyncedItemOrder;
        std::function<void()> recordAppliedItemOrder;
        std::function<VarnholtPolicy()> collapsePolicy;
        // The user put the item on that side in Configure and has not applied it: only their Apply
        // moves it there, whichever side it is.
        std::function<bool(const std::string& id, MenuBarZone zone)> editAwaitsApply;
        // The spacer's button on screen (AppKit coordinates).
        std::function<std::optional<Rect>()> spacerFrame;
    };

    ConfigurationApply(HidingCore& core, Hooks hooks);
    ~ConfigurationApply();
    ConfigurationApply(const ConfigurationApply&) = delete;
    ConfigurationApply& operator=(const ConfigurationApply&) = delete;

    // Starts a run from the configuration; says why not when Corvane is not trusted.
    void applyConfigurationAndHide();
    // Starts a run after a change of the hidden set; expands afterwards when asked and nothing else
    // asked for the bar's state meanwhile. Such a run is no choice of the user's about the bar: it
    // leaves the stored start state alone. A change made while a run is under way is that run's to
    // place, however late in it the change comes.
    void startAfterHiddenChange(bool expandAfterwards);
    // `persist`: the collapse that ends the run is stored as the state to start in.
    rt::Task<void> applyConfiguration(bool persist = true);
    // Places items on their configured sides: in passes, each planned from a new scan, that go on
    // while one makes progress (or the bar changed under a move that failed, a held button kept its
    // press back, or a drop went unseen or was read back in place: that one after a pause, within
    // the item's bound of moves), up to the pass limit. A move waits while the user holds a mouse button, and
    // is planned again on the bar as the release finds it. `only` limits it to those items; an
    // item of them the scan does not find is placed by its element on the first pass, and again
    // while that fails. A run asked for while another is under way begins once that one has ended.
    rt::Task<ItemPlacementOutcome> placeItems(std::optional<std::vector<MenuBarItemSnapshot>> only);
    rt::Task<bool> waitForMoveVerification(MenuBarItemSnapshot item, MenuBarZone targetZone);
    rt::Task<MenuBarCommandDragResult> holdHostedDrag(std::function<MenuBarCommandDragResult()> drag);
    // The side a placement's move is taking the item to, from its drag until a scan has read the
    // bar after it; none while no move of the item is under way. Until then the last scan still
    // reads the item where the move took it from.
    std::optional<MenuBarZone> sideOfMoveUnderWay(const std::string& itemIdentifier) const;

    // A run is on, or about to begin: the toggle is noted (pressed again, taken back) and held back.
    bool holdsBackToggle();
    // The toggle held back during a run, once the run has ended.
    void releaseToggleHeldDuringApply();

    // Quitting: the drags posted now are cancelled (a cancelled drag releases the button where it
    // pressed and shows the cursor again); the task returned ends once both are released.
    rt::Task<void> cancelDrags();
    // Quitting ends: every task ends, and tasks started later end at once.
    void shutdown() { tasks_.shutdown(); }

  private:
    // One move a pass plans: an item to a side, and the item to place when the scan does not find it.
    struct Placement {
        std::string id;
        MenuBarZone zone = MenuBarZone::hidden;
        // The process the item belonged to when the move was planned.
        std::int32_t processIdentifier = 0;
        std::optional<MenuBarItemSnapshot> unscanned;
    };
    std::vector<Placement> planPlacements(const std::optional<std::vector<MenuBarItemSnapshot>>& only,
                                          const std::map<std::string, std::string>& failures,
                                          bool firstPass) const;
    // A run for a change of the hidden set leaves the user's unapplied edits to their Apply: the
    // move of the item to that side is one of them.
    bool leavesForApply(const std::string& id, MenuBarZone zone) const;
    // The bar holds an item the user moved to Hidden and left so: the run leaves it in view.
    bool leavesHideForApply() const;
    // Notes the moves of a run of the whole configuration as owed, until each is made.
    static void noteOwedMoves(const std::vector<Placement>& moves);
    // The plan less the moves into view that would push the control out of its lane.
    std::vector<Placement> withinRoomBesideControl(std::vector<Placement> planned) const;
    // Why a move left its item where it was. `dropUnseen`: nothing says the item cannot go (the
    // user's press cut the drag, the item slid or its application relaunched under it, its frame
    // could not be read after the drop): it is planned again on the bar as it then stands. An item
    // read back in its old place throughout the check was refused by macOS.
    // `keptAfterDrag`: a drag went out and the item was read back in its old place; that is planned
    // again too (macOS ignores a drag now and then; a press of the user's inside the drag ends it
    // without a drop).
    struct Miss {
        std::string why;
        bool dropUnseen = false;
        bool keptAfterDrag = false;
        // No press went out: the drag was refused before it began (the item had slid away, a
        // button was down, the user's hand took the pointer).
        bool pressedNothing = false;
        // macOS cannot bring the item into view at all: it is overflow, not a choice left undone.
        bool overflow = false;
    };
    enum class Drop { placed, keptInPlace, unseen };
    // Reads the item's frame again until it stands on the target side; what the reads came to.
    rt::Task<Drop> verifyDrop(MenuBarItemSnapshot item, MenuBarZone targetZone);
    // The sides the items of the other running copies of an item's application stand on, by id.
    // Whether the configured-hidden set wants the item hidden, as the rules resolve it on the bar
    // as scanned (a further copy's item follows its twin).
    bool wantsHidden(const MenuBarItemSnapshot& item) const;
    std::map<std::string, MenuBarZone> sidesOfOtherCopies(const MenuBarItemSnapshot& item) const;
    // After `moved` was placed: a twin of another copy that stood on its configured side and was
    // carried off it ties the pair; the one meant to be hidden is left in view, with why.
    void tieCarriedCopies(const MenuBarItemSnapshot& moved, const std::map<std::string, MenuBarZone>& before,
                          std::set<std::string>& tied, std::map<std::string, std::string>& failures) const;
    // Moves one item to a side of the control and waits until a fresh read of its frame shows it
    // there; why it is not there, or nothing once it is.
    rt::Task<std::optional<Miss>> placeItem(MenuBarItemSnapshot item, MenuBarZone zone);
    // A placement's scan of the bar, which ends the move under way.
    rt::Task<void> rescanPlacing();
    // Waits while the user holds a mouse button, until quitting begins; whether one was held.
    rt::Task<bool> waitForButtonRelease();
    // Waits until the user's pointer has rested a moment, until quitting begins.
    rt::Task<void> waitForPointerRest();
    // Waits while another placement is under way; false when quitting began or the wait was cut.
    rt::Task<bool> waitForPlacementToEnd();
    rt::Task<void> applyTask(bool persist, bool expandAfterwards);
    // One run: true when it ended with a change of the hidden set still to place.
    rt::Task<bool> placeAndSettle(bool persist);
    // What a run left on the wrong side, reported: `blocking`, an item of the hidden set left in
    // view or one the user shows that the run lost on the hidden side (the bar stays expanded);
    // `any`, anything named at all.
    struct Undone {
        bool blocking = false;
        bool any = false;
    };
    Undone reportUndone(const ItemPlacementOutcome& placed);
    static rt::Task<void> awaitRelease(rt::TaskHandle<MenuBarMoveResult> moving,
                                       rt::TaskHandle<MenuBarCommandDragResult> dragging);

    HidingCore& core_;
    Hooks hooks_;

    // Between a run's request and its task's start, when the published state does not show it yet.
    bool isApplyStarting_ = false;
    // The state the toggle asked for while a run was on.
    std::optional<bool> collapseAskedDuringApply_;
    // The placements of the run under way, numbered in its progress line.
    int attempts_ = 0;
    // A placement run is under way, whoever asked for it: the next one waits for its end.
    bool isPlacing_ = false;
    // The hidden set changed while a run was on, after its placement last planned its moves.
    bool hiddenSetChangedSincePlan_ = false;
    // The run under way is the user's own Apply, which carries out their unapplied edits too.
    bool placesUsersEdits_ = true;
    // The item a placement is moving, and the side it takes it to (see sideOfMoveUnderWay).
    std::optional<std::pair<std::string, MenuBarZone>> moveUnderWay_;
    rt::ReplaceableTask<MenuBarMoveResult> applyMoveInFlight_;
    rt::ReplaceableTask<MenuBarCommandDragResult> hostedDragInFlight_;

    rt::TaskScope tasks_;
};
