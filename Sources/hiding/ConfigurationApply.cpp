// Applying a configuration: every movable item on the wrong side of the control is moved across, one
// at a time, each move checked by reading the item's frame again, in passes until a pass makes no
// progress; then the bar collapses, or the items that stayed on the wrong side are reported.
#include "Sources/hiding/ConfigurationApply.hpp"

#include "Platform/api/Accessibility.hpp"
#include "Platform/api/Events.hpp"
#include "Platform/api/Screens.hpp"
#include "Platform/runtime/Detached.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Sources/hiding/ConfigurationApplyRules.hpp"
#include "Sources/hiding/ConfigurationPopoverHold.hpp"
#include "Sources/hiding/ConfiguredHiddenRules.hpp"
#include "Sources/hiding/HidingPolicy.hpp"
#include "Sources/hiding/HidingTexts.hpp"
#include "Sources/hiding/StatusItemGeometry.hpp"
#include "Sources/items/EventGate.hpp"
#include "Sources/items/OwedWork.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

namespace {

const MenuBarItem* find(const std::vector<MenuBarItem>& items, const std::string& id) {
    for (const auto& item : items)
        if (item.id() == id) return &item;
    return nullptr;
}

OwedWork::What owedMove(MenuBarZone zone) {
    return zone == MenuBarZone::hidden ? OwedWork::What::hide : OwedWork::What::show;
}

// A pass made again replaces the last one's outcome; what the earlier moves learnt of an item still
// on the wrong side explains it in the report.
ItemPlacementOutcome placedAgain(ItemPlacementOutcome before, ItemPlacementOutcome again) {
    for (auto& [id, why] : before.failures)
        again.failures.try_emplace(id, std::move(why));
    return again;
}

// Why the ledger holds a move an apply has planned and not yet made.
constexpr const char* applyMoveWhy = "apply";

} // namespace

ConfigurationApply::ConfigurationApply(HidingCore& core, Hooks hooks)
    : core_(core), hooks_(std::move(hooks)) {}

ConfigurationApply::~ConfigurationApply() = default;

void ConfigurationApply::applyConfigurationAndHide() {
    if (core_.isApplyRunning() || isApplyStarting_ || core_.isPreparingForTermination()) return;
    if (!core_.isAccessibilityTrusted()) {
        core_.reportError(std::string(HidingTexts::grantBeforeApply));
        return;
    }
    isApplyStarting_ = true;
    tasks_.spawn(applyTask(true, false));
}

void ConfigurationApply::startAfterHiddenChange(bool expandAfterwards) {
    if (!core_.isAccessibilityTrusted()) return;
    // The run under way places the change: its next pass plans from the set as it is now, and one
    // that has planned its last pass places again before it ends.
    if (core_.isApplyRunning()) {
        hiddenSetChangedSincePlan_ = true;
        return;
    }
    // The run marks itself running only once its task begins; the starting flag keeps a second
    // change arriving in between from starting another run.
    if (isApplyStarting_) return;
    isApplyStarting_ = true;
    tasks_.spawn(applyTask(false, expandAfterwards));
}

// A run that was asked for: its starting flag clears as it begins.
rt::Task<void> ConfigurationApply::applyTask(bool persist, bool expandAfterwards) {
    isApplyStarting_ = false;
    if (core_.isApplyRunning()) co_return;
    // A run for a change of the hidden set over the collapsed bar expands it to drag, and collapses
    // again at its end.
    const bool keepsCollapsed = !persist && !expandAfterwards && core_.isBarCollapsed();
    co_await applyConfiguration(persist);
    if (expandAfterwards && core_.isBarCollapsed() && !collapseAskedDuringApply_) core_.expand(persist);
    // Access went away while it ran: the collapse at its end is refused for want of a scan, and the
    // bar would stay expanded for good with nothing said. It goes back as the user keeps it, unless
    // the user toggled meanwhile; the first scan with access moves what is left.
    if (keepsCollapsed && !core_.isBarCollapsed() && collapseAskedDuringApply_.value_or(true) &&
        !core_.isAccessibilityTrusted() && !core_.isPreparingForTermination()) {
        core_.collapseAfterLostAccess();
        core_.reportMovesNeedAccess();
    }
    releaseToggleHeldDuringApply();
}

bool ConfigurationApply::holdsBackToggle() {
    if (!core_.isApplyRunning() && !isApplyStarting_) return false;
    collapseAskedDuringApply_ = !collapseAskedDuringApply_.value_or(core_.isBarCollapsed());
    return true;
}

void ConfigurationApply::releaseToggleHeldDuringApply() {
    const auto asked = std::exchange(collapseAskedDuringApply_, std::nullopt);
    if (!asked || core_.isApplyRunning() || core_.isPreparingForTermination() ||
        *asked == core_.isBarCollapsed())
        return;
    core_.toggleCollapse();
}

rt::Task<void> ConfigurationApply::applyConfiguration(bool persist) {
    // Changes of the hidden set that keep landing past a run's late placements are carried out by
    // another run, begun as soon as this one has ended: none is left flagged with nothing to place
    // it, nor named as undone before any pass planned it.
    bool placesAgain = co_await placeAndSettle(persist);
    while (placesAgain && !core_.isPreparingForTermination())
        placesAgain = co_await placeAndSettle(persist);
}

rt::Task<bool> ConfigurationApply::placeAndSettle(bool persist) {
    // Whoever starts a run, a second one at the same time would drag against the first one's moves.
    if (core_.isApplyRunning() || core_.isPreparingForTermination()) co_return false;
    hooks_.setApplying(true);
    hiddenSetChangedSincePlan_ = false;
    placesUsersEdits_ = persist;

    auto finish = [this] {
        // A run that ends said what it left undone; only one cut short by a quit leaves its moves
        // owed to the next start.
        if (!core_.isPreparingForTermination()) OwedWork::settleAll(applyMoveWhy);
        hooks_.setApplying(false);
        core_.reportProgress("");
    };

    // A placement started elsewhere (the start returning what it owes, the tray putting an item
    // back) is still dragging: the run's own moves, the control's repair among them, would drag
    // against it and carry its items back and forth. It begins once that one has ended.
    if (isPlacing_) {
        const bool ended = co_await waitForPlacementToEnd();
        if (!ended) {
            finish();
            co_return false;
        }
    }
    core_.clearError();
    hooks_.dropCollapsedStateRestore();
    core_.expand(false);

    if (core_.runtimeMode() == MenuBarRuntimeMode::nativeVisibility) {
        // The popover stays open while items are dragged past it.
        ConfigurationPopoverHold arrangementHold(hooks_.configurationPopover());
        co_await hooks_.arrangeHostedItemsAroundControl();
        co_await core_.refreshItemsNow();
        arrangementHold.release();
        const bool replayed = co_await hooks_.applyPendingSyncedItemOrder();
        if (replayed) hooks_.recordAppliedItemOrder();
        const auto outcome = co_await hooks_.performNativeCollapse(persist);
        if (outcome == NativeCollapseOutcome::done) hooks_.closeConfiguration();
        finish();
        co_return false;
    }

    // The drags press outside the configuration popover; it stays open through the run so that the
    // progress line and a failure report are seen, and gets its own behaviour back on every way out.
    ConfigurationPopoverHold popoverHold(hooks_.configurationPopover());
    // Owed from the press on, as the bar was last scanned; each pass notes what it plans anew.
    noteOwedMoves(planPlacements(std::nullopt, {}, true));
    const bool sound = co_await core_.ensureExpandedStatusItemGeometry();
    if (!sound) {
        finish();
        co_return false;
    }
    co_await rt::sleepFor(rt::seconds(0.22));
    co_await core_.refreshItemsNow();

    ItemPlacementOutcome placed = co_await placeItems(std::nullopt);
    // Quitting stopped the run: nothing more is moved, reported or collapsed.
    if (core_.isPreparingForTermination()) {
        finish();
        co_return false;
    }
    // A screen changed during the moves can leave the control behind a narrower screen's notch or
    // off its edge, with more shown items right of it than that lane holds. It is carried back onto
    // the lane's leading edge, past only what no longer fits, as the keeper does; the repair made
    // before the moves is made again only when that fails (it reports a failure), as its new control
    // stands at the bar's right end, past every item. Either way items stand on other sides now:
    // they are placed again, the shown ones as far as the lane has room, so that none the user
    // shows is left on the hidden side by the control's return while there is room for it.
    if (!core_.validControlGlyphFrame()) {
        const bool back = co_await core_.bringControlBackIntoLane();
        if (!back) {
            const bool repaired = co_await core_.ensureExpandedStatusItemGeometry();
            if (!repaired || core_.isPreparingForTermination()) {
                finish();
                co_return false;
            }
        }
        if (core_.isPreparingForTermination()) {
            finish();
            co_return false;
        }
        ItemPlacementOutcome again = co_await placeItems(std::nullopt);
        if (core_.isPreparingForTermination()) {
            finish();
            co_return false;
        }
        placed = placedAgain(std::move(placed), std::move(again));
    }
    // A change of the hidden set that came after the last pass planned (another Mac's layout adopted
    // while the run checked its moves or replayed the synced order) was held back, as the run was
    // on: collapsing now would leave an item newly hidden in view, or hide one newly shown, with
    // nothing said, and a run that ends expanded would keep it so. The run places again before it
    // reports; a few times at most, should changes keep coming, and then hands them on to a new run.
    constexpr int latePlacementLimit = 3;
    int latePlacements = 0;
    bool replayedOrder = false;
    bool anyFailure = false;
    for (;;) {
        co_await core_.refreshItemsNow();
        if (hiddenSetChangedSincePlan_ && latePlacements < latePlacementLimit) {
            ++latePlacements;
            // What this run reported before is said again, or not at all, once it has placed again.
            if (anyFailure) core_.clearError();
            ItemPlacementOutcome again = co_await placeItems(std::nullopt);
            if (core_.isPreparingForTermination()) {
                finish();
                co_return false;
            }
            placed = placedAgain(std::move(placed), std::move(again));
            continue;
        }
        // Still changing: nothing is reported or collapsed on a plan already behind the set, and
        // the next run places it afresh.
        if (hiddenSetChangedSincePlan_) {
            finish();
            co_return true;
        }
        const Undone undone = reportUndone(placed);
        anyFailure = undone.any;
        if (undone.blocking) {
            finish();
            co_return false;
        }
        // The order is replayed once: one parked from another Mac meanwhile waits for the next apply.
        if (replayedOrder) break;
        replayedOrder = true;
        const bool replayed = co_await hooks_.applyPendingSyncedItemOrder();
        if (replayed) hooks_.recordAppliedItemOrder();
        if (!hiddenSetChangedSincePlan_) break;
    }
    // A hide the user left for their Apply keeps the bar expanded until then, as it would without
    // the change: a collapse now would only be refused for it, and say so though nobody asked.
    if (!leavesHideForApply() && core_.collapse(persist) && !anyFailure) hooks_.closeConfiguration();
    finish();
    co_return false;
}

bool ConfigurationApply::leavesForApply(const std::string& id, MenuBarZone zone) const {
    return !placesUsersEdits_ && hooks_.editAwaitsApply && hooks_.editAwaitsApply(id, zone);
}

bool ConfigurationApply::leavesHideForApply() const {
    const auto pending = hooks_.collapsePolicy().pendingMoves();
    return std::any_of(pending.begin(), pending.end(), [this](const MenuBarItemAssignment& move) {
        return leavesForApply(move.itemIdentifier, MenuBarZone::hidden);
    });
}

ConfigurationApply::Undone ConfigurationApply::reportUndone(const ItemPlacementOutcome& placed) {
    const std::map<std::string, std::string>& failureDetails = placed.failures;
    std::vector<ConfigurationFailure> failures;
    auto detailOf = [&](const std::string& id, const char* otherwise) {
        auto detail = failureDetails.find(id);
        return detail != failureDetails.end() ? detail->second : std::string(otherwise);
    };
    // One meant to be hidden that stays in view is reported, and blocks the collapse. One meant to be
    // shown that finds no room in view, or that macOS cannot bring across (the notch, no part to
    // press), is overflow: the collapse goes ahead, and the item comes back whenever all items are
    // shown, so it cannot block hiding for good. But one the run dragged and still found on the
    // hidden side (its drags read back in place to the end of its bound, the user's press cut its
    // drag, its application relaunched under it, it was carried back after it was placed), or whose
    // drag macOS refused for another reason (no event could be made), is reported too: collapsing
    // would lose the user's choice with nothing said, and the item is not tried again while it runs.
    // A hide the user left for their Apply was not the run's to make: it is no failure of it.
    for (const auto& pending : hooks_.collapsePolicy().pendingMoves()) {
        if (leavesForApply(pending.itemIdentifier, MenuBarZone::hidden)) continue;
        const MenuBarItem* item = find(core_.scannedItems(), pending.itemIdentifier);
        failures.push_back({item ? item->snapshot.name : pending.itemIdentifier, MenuBarZone::hidden,
                            detailOf(pending.itemIdentifier, HidingTexts::cameBackToVisibleSide)});
    }
    std::vector<std::pair<std::string, std::string>> keptHidden;
    for (const auto& item : core_.scannedItems()) {
        const auto& snapshot = item.snapshot;
        const bool lost = placed.unsettled.contains(item.id()) || !placed.overflow.contains(item.id());
        if (!snapshot.isMovable || snapshot.zone != MenuBarZone::hidden || wantsHidden(snapshot) ||
            !placed.attempted.contains(item.id()) || !lost)
            continue;
        failures.push_back(
            {snapshot.name, MenuBarZone::visible, detailOf(item.id(), HidingTexts::cameBackToHiddenSide)});
        keptHidden.emplace_back(item.id(), snapshot.bundleIdentifier);
    }
    // Items hidden by a rule of their own that keep one place with a shown twin of another copy are
    // named, and the rest of the hidden set collapses all the same: quitting a copy is the user's.
    const std::size_t blocking = failures.size();
    for (const auto& item : core_.scannedItems()) {
        const auto& snapshot = item.snapshot;
        if (snapshot.isMovable && snapshot.zone == MenuBarZone::visible &&
            ConfiguredHiddenRules::hides(core_.hiddenRules(), snapshot, core_.scannedItems()) &&
            !wantsHidden(snapshot))
            failures.push_back(
                {snapshot.name, MenuBarZone::hidden, std::string(HidingTexts::movesWithShownCopy)});
    }
    if (!failures.empty()) core_.reportError(ConfigurationApplyRules::failureSummary(failures));
    // The report is how a move into view owed to an item (or its application) is said: the promise
    // keeps that it was told, since the report is gone once the user opens Configure and the item
    // is not tried again while it stands where macOS kept it. It stays owed all the same.
    for (const auto& [id, bundle] : keptHidden)
        if (!OwedWork::markSaid(OwedWork::What::show, id)) OwedWork::markSaid(OwedWork::What::show, bundle);
    return {blocking > 0, !failures.empty()};
}

void ConfigurationApply::noteOwedMoves(const std::vector<Placement>& moves) {
    // The whole configuration's moves are owed before the first drag and each is settled once made:
    // a quit or a crash in the middle of the run leaves the rest to the next start.
    for (const auto& move : moves)
        OwedWork::note(owedMove(move.zone), move.id, applyMoveWhy);
}

std::vector<ConfigurationApply::Placement>
ConfigurationApply::planPlacements(const std::optional<std::vector<MenuBarItemSnapshot>>& only,
                                   const std::map<std::string, std::string>& failures, bool firstPass) const {
    std::vector<Placement> planned;
    if (!only) {
        for (const auto& move :
             ConfigurationApplyRules::moveList(core_.scannedItems(), core_.hiddenRules())) {
            // A run for a change of the hidden set carries out that change, not an edit the user
            // made in Configure and left unapplied.
            if (leavesForApply(move.id, move.zone)) continue;
            planned.push_back({move.id, move.zone,
                               find(core_.scannedItems(), move.id)->snapshot.processIdentifier,
                               std::nullopt});
        }
        return withinRoomBesideControl(std::move(planned));
    }
    for (const auto& item : *only) {
        const MenuBarZone zone = wantsHidden(item) ? MenuBarZone::hidden : MenuBarZone::visible;
        if (const MenuBarItem* found = find(core_.scannedItems(), item.id)) {
            if (found->snapshot.isMovable && found->snapshot.zone != zone)
                planned.push_back({item.id, zone, found->snapshot.processIdentifier, std::nullopt});
        } else if (firstPass || failures.contains(item.id)) {
            // Let go beyond the status lane, an item drops out of the scan: it is found by its element.
            planned.push_back({item.id, zone, item.processIdentifier, item});
        }
    }
    return withinRoomBesideControl(std::move(planned));
}

// An item brought into view lands right of the control and pushes it left by its width, in the
// collapsed bar as in the expanded one (the spacer stands left of it). Past the lane beside it the
// control would leave the bar with no way back for the user: an item that does not fit stays on
// the hidden side as overflow, shown with all items. Moves to the hidden side go first and free
// room; the next pass plans again from the bar they left.
std::vector<ConfigurationApply::Placement>
ConfigurationApply::withinRoomBesideControl(std::vector<Placement> planned) const {
    const auto button = core_.controlButtonScreenFrame();
    if (!core_.validControlGlyphFrame() || !button) return planned;
    std::vector<std::size_t> shown;
    std::vector<double> widths;
    for (std::size_t i = 0; i < planned.size(); ++i) {
        if (planned[i].zone != MenuBarZone::visible) continue;
        const MenuBarItem* found = find(core_.scannedItems(), planned[i].id);
        const auto snapshot = found ? std::optional(found->snapshot) : planned[i].unscanned;
        shown.push_back(i);
        widths.push_back(snapshot ? snapshot->frame.width() : 0);
    }
    if (shown.empty()) return planned;
    std::set<std::size_t> dropped(shown.begin(), shown.end());
    for (std::size_t taken : StatusItemGeometryPolicy::fittingBesideGlyph(
             StatusItemGeometryPolicy::roomMeasure(*button, core_.scannedItems()), widths,
             core_.menuBarScreenGeometries()))
        dropped.erase(shown[taken]);
    std::vector<Placement> kept;
    for (std::size_t i = 0; i < planned.size(); ++i)
        if (!dropped.contains(i)) kept.push_back(std::move(planned[i]));
    return kept;
}

rt::Task<ItemPlacementOutcome>
ConfigurationApply::placeItems(std::optional<std::vector<MenuBarItemSnapshot>> only) {
    ItemPlacementOutcome outcome;
    // One run at a time: two at once would each keep to their bound of moves per item and still
    // drag the same item twice as often, against each other's moves, under one progress line.
    if (isPlacing_) {
        const bool ended = co_await waitForPlacementToEnd();
        if (!ended) co_return outcome;
    }
    isPlacing_ = true;
    struct PlacingEnds {
        bool& placing;
        std::optional<std::pair<std::string, MenuBarZone>>& underWay;
        ~PlacingEnds() {
            placing = false;
            underWay.reset();
        }
    } placingEnds{isPlacing_, moveUnderWay_};
    // The progress line belongs to this run, whoever asked for it (an apply, the tray putting an
    // item back, a start returning items left in view, the synced order): its attempts count from
    // one, as its bound of moves per item does, and the line is gone once the run ends, so that no
    // later move is shown under an item this run was placing.
    attempts_ = 0;
    // Screen changes, counted as the system announces them: a change and its undoing leave the
    // screens as they were, and the bar slid all the same.
    std::uint64_t screenChanges = 0;
    const ns::Observation screenWatch =
        ns::addScreenParametersObserver([&screenChanges] { ++screenChanges; });
    const std::size_t passes = HidingPolicy::applyPassLimit(core_.scannedItems().size());
    // Moves made of each item: however the bar changes under the run, no item is dragged more than
    // a few times (two copies of one application share their stored places, and would otherwise be
    // carried back and forth across the control for as long as the passes last).
    std::map<std::string, int> movesMade;
    // The side each item's last move that landed took it to.
    std::map<std::string, MenuBarZone> placedTo;
    // Items left where they stand because moving them would carry a shown item of another copy of
    // their application out of view with them.
    std::set<std::string> tied;
    // The last drag was refused under the user's hand: the next one waits until the pointer rests,
    // rather than taking it from under their hand again.
    bool restFirst = false;
    for (std::size_t pass = 0; pass < passes && !core_.isPreparingForTermination(); ++pass) {
        co_await rescanPlacing();
        if (!only) hiddenSetChangedSincePlan_ = false;
        auto moves = planPlacements(only, outcome.failures, pass == 0);
        std::erase_if(moves, [&](const Placement& move) {
            if (tied.contains(move.id)) return true;
            if (movesMade[move.id] < ConfigurationApplyRules::maximumMovesPerItem) return false;
            // The bound spent on following changes of the hidden set (its last move landed, and the
            // set now wants the other side) is no sign of an item carried back: the change is left
            // flagged, and placed by a placement of its own.
            const auto landed = placedTo.find(move.id);
            if (!only && landed != placedTo.end() && landed->second != move.zone)
                hiddenSetChangedSincePlan_ = true;
            return true;
        });
        if (moves.empty()) break;
        if (!only) noteOwedMoves(moves);
        // A pass without progress ends the placement, unless the bar changed under a move that
        // failed: a drop that was not seen (a press of the user's inside the drag, the application
        // quitting or relaunching, a screen change), a press refused because the item slid away,
        // says nothing of whether the item will go, and the next pass plans it again on the bar as
        // it stands then.
        bool again = false;
        bool pause = false;
        // The item to move, as the last scan shows it; none once it stands on its side, or when the
        // identifier now names an item of another process (a copy of the application relaunched).
        auto due = [this](const Placement& move) -> std::optional<MenuBarItemSnapshot> {
            const MenuBarItem* current = find(core_.scannedItems(), move.id);
            if (current && current->snapshot.processIdentifier != move.processIdentifier) return std::nullopt;
            if (current ? current->snapshot.zone == move.zone : !move.unscanned) return std::nullopt;
            return current ? current->snapshot : move.unscanned;
        };
        for (const auto& move : moves) {
            if (core_.isPreparingForTermination()) break;
            if (!due(move) || tied.contains(move.id)) continue;
            const bool rested = std::exchange(restFirst, false);
            if (rested) co_await waitForPointerRest();
            // A held button is the user's: a press now would take it over. The move waits for the
            // release and is planned on the bar as it stands then.
            const bool waited = co_await waitForButtonRelease();
            if (waited) outcome.waitedForButton = true;
            if (waited || rested) co_await rescanPlacing();
            if (core_.isPreparingForTermination()) break;
            const std::optional<MenuBarItemSnapshot> item = due(move);
            if (!item) {
                again = again || waited;
                continue;
            }
            attempts_ += 1;
            movesMade[move.id] += 1;
            outcome.attempted.insert(move.id);
            core_.reportProgress(HidingTexts::placingProgress(item->name, attempts_));
            const std::uint64_t screenChangesBefore = screenChanges;
            const auto standingBefore = sidesOfOtherCopies(*item);
            const EventGate::HandMark hand = EventGate::markHand();
            const EventGate::PointerMark pointer = EventGate::markPointer();
            // Marked before the drag: a change of the hidden set that lands while it is under way is
            // judged against the side it will leave the item on, and a drop that goes unseen may
            // have landed all the same. A scan after it reads where it did.
            moveUnderWay_.emplace(move.id, move.zone);
            const std::optional<Miss> miss = co_await placeItem(*item, move.zone);
            if (core_.isPreparingForTermination()) break;
            if (miss) {
                outcome.failures[move.id] = miss->why;
                if (miss->overflow)
                    outcome.overflow.insert(move.id);
                else
                    outcome.overflow.erase(move.id);
                // The user's hand took the pointer (a move, a press) as the drag was about to press:
                // nothing was dragged, so the try uses none of the item's moves, and it is tried again
                // once the pointer rests.
                if (miss->pressedNothing &&
                    (EventGate::handCameSince(hand) || EventGate::markPointer() != pointer)) {
                    movesMade[move.id] -= 1;
                    outcome.failures[move.id] = HidingTexts::refusedUnderHand;
                    restFirst = true;
                }
                // A drag read back in place is no verdict either: macOS drops a Command-drag now and
                // then (a busy application, a lagging window server). It is tried again within the
                // item's bound whether or not another move made progress, and one it still leaves on
                // the wrong side is named rather than given up on with nothing said.
                if (miss->dropUnseen || miss->keptAfterDrag)
                    outcome.unsettled.insert(move.id);
                else
                    outcome.unsettled.erase(move.id);
                const bool unsettled = outcome.unsettled.contains(move.id) &&
                                       movesMade[move.id] < ConfigurationApplyRules::maximumMovesPerItem;
                // A button still held is waited out by the next move; otherwise the bar gets a moment.
                const bool held = EventGate::isHandDown();
                pause = pause || (unsettled && !held);
                again = again || unsettled || screenChanges != screenChangesBefore || held;
                continue;
            }
            outcome.failures.erase(move.id);
            outcome.unsettled.erase(move.id);
            outcome.overflow.erase(move.id);
            placedTo[move.id] = move.zone;
            OwedWork::settle(owedMove(move.zone), move.id);
            co_await rescanPlacing();
            tieCarriedCopies(*item, standingBefore, tied, outcome.failures);
            again = true;
        }
        if (!again) break;
        // The bar (and the hand that may have ended a drag) has a moment before the next plan.
        if (pause) co_await rt::sleepFor(rt::seconds(0.5));
    }
    core_.reportProgress("");
    co_return outcome;
}

std::map<std::string, MenuBarZone>
ConfigurationApply::sidesOfOtherCopies(const MenuBarItemSnapshot& item) const {
    std::map<std::string, MenuBarZone> sides;
    for (const MenuBarItem& other : core_.scannedItems())
        if (other.snapshot.bundleIdentifier == item.bundleIdentifier &&
            other.snapshot.processIdentifier != item.processIdentifier && other.snapshot.isMovable)
            sides[other.id()] = other.snapshot.zone;
    return sides;
}

void ConfigurationApply::tieCarriedCopies(const MenuBarItemSnapshot& moved,
                                          const std::map<std::string, MenuBarZone>& before,
                                          std::set<std::string>& tied,
                                          std::map<std::string, std::string>& failures) const {
    // Two copies of one application keep their items' places under one stored name each: the drop
    // that placed one item put its twin of the other copy at the same place. Where the twin stood
    // on its own configured side and was carried off it, the two cannot be parted by dragging. The
    // one meant to be shown wins: a hidden item left in view is reported and keeps the bar
    // expanded, where a shown one carried out of view would be lost with nothing said.
    const auto wanted = [this](const MenuBarItemSnapshot& item) {
        return wantsHidden(item) ? MenuBarZone::hidden : MenuBarZone::visible;
    };
    for (const auto& [id, side] : before) {
        const MenuBarItem* now = find(core_.scannedItems(), id);
        if (!now || side != wanted(now->snapshot) || now->snapshot.zone == side) continue;
        const bool twinShown = wanted(now->snapshot) == MenuBarZone::visible;
        const std::string& keptInView = twinShown ? moved.id : id;
        tied.insert(keptInView);
        failures[keptInView] = HidingTexts::movesWithShownCopy;
    }
}

bool ConfigurationApply::wantsHidden(const MenuBarItemSnapshot& item) const {
    return ConfiguredHiddenRules::placesHidden(core_.hiddenRules(), item, core_.scannedItems());
}

rt::Task<std::optional<ConfigurationApply::Miss>> ConfigurationApply::placeItem(MenuBarItemSnapshot item,
                                                                                MenuBarZone zone) {
    auto geometry = core_.currentMoveGeometry();
    if (!geometry) co_return Miss{HidingTexts::controlUnavailable};
    // The handle is bound first: a temporary holding captures inside a co_await expression is
    // destroyed twice by g++ 12.
    auto moving = applyMoveInFlight_.adopt(
        rt::detached([item, zone, g = *geometry] { return MenuBarItemMover::move(item, zone, g); }));
    const MenuBarMoveResult result = co_await moving;
    if (core_.isPreparingForTermination()) co_return Miss{HidingTexts::keptInOriginalPosition};
    if (auto detail = ConfigurationApplyRules::moveFailureDetail(result, zone))
        co_return Miss{*detail, ConfigurationApplyRules::leavesDropUnknown(result), false,
                       result == MenuBarMoveResult::itemUnavailable ||
                           result == MenuBarMoveResult::buttonHeld,
                       ConfigurationApplyRules::leavesOverflow(result, zone)};
    const Drop drop = co_await verifyDrop(item, zone);
    if (drop == Drop::keptInPlace)
        co_return Miss{HidingTexts::keptInOriginalPosition, false, result == MenuBarMoveResult::eventsPosted};
    if (drop == Drop::unseen) co_return Miss{HidingTexts::notSeenAfterDrop, true};
    co_return std::nullopt;
}

rt::Task<bool> ConfigurationApply::waitForButtonRelease() {
    bool waited = false;
    while (EventGate::isHandDown() && !core_.isPreparingForTermination()) {
        waited = true;
        const bool slept = co_await rt::sleepFor(rt::seconds(0.1));
        if (!slept) break;
    }
    co_return waited;
}

rt::Task<void> ConfigurationApply::waitForPointerRest() {
    constexpr double rest = 0.3;
    while (!core_.isPreparingForTermination()) {
        const EventGate::PointerMark before = EventGate::markPointer();
        const bool slept = co_await rt::sleepFor(rt::seconds(rest));
        if (!slept || EventGate::markPointer() == before) break;
    }
}

rt::Task<bool> ConfigurationApply::waitForPlacementToEnd() {
    while (isPlacing_ && !core_.isPreparingForTermination()) {
        const bool slept = co_await rt::sleepFor(rt::seconds(0.1));
        if (!slept) co_return false;
    }
    co_return !core_.isPreparingForTermination();
}

rt::Task<bool> ConfigurationApply::waitForMoveVerification(MenuBarItemSnapshot item, MenuBarZone targetZone) {
    const Drop drop = co_await verifyDrop(std::move(item), targetZone);
    co_return drop == Drop::placed;
}

rt::Task<ConfigurationApply::Drop> ConfigurationApply::verifyDrop(MenuBarItemSnapshot item,
                                                                  MenuBarZone targetZone) {
    // The last read decides between a refusal and an item gone from under the check.
    bool lastReadFound = false;
    for (int attempt = 0; attempt < 15; ++attempt) {
        co_await rt::sleepFor(rt::seconds(0.16));
        auto button = core_.controlButtonScreenFrame();
        if (!button) co_return Drop::keptInPlace;
        const Rect glyph = StatusItemGeometryPolicy::glyphRect(*button, ns::statusBarThickness());
        const double boundary = StatusItemGeometryPolicy::boundaryX(glyph, hooks_.spacerFrame());
        auto reading = rt::detached([item, boundary]() -> std::optional<MenuBarZone> {
            auto element = AccessibilityMenuBarScanner::resolveElement(item);
            if (!element) return std::nullopt;
            const auto frame = AccessibilityMenuBarScanner::trustedFrame(*element);
            if (!frame) return std::nullopt;
            return frame->midX() < boundary ? MenuBarZone::hidden : MenuBarZone::visible;
        });
        const std::optional<MenuBarZone> observed = co_await reading;
        if (observed == targetZone) co_return Drop::placed;
        lastReadFound = observed.has_value();
    }
    co_return lastReadFound ? Drop::keptInPlace : Drop::unseen;
}

rt::Task<void> ConfigurationApply::rescanPlacing() {
    co_await core_.refreshItemsNow();
    // The bar as a scan reads it now: no move is under way on it any longer.
    moveUnderWay_.reset();
}

std::optional<MenuBarZone> ConfigurationApply::sideOfMoveUnderWay(const std::string& itemIdentifier) const {
    if (!moveUnderWay_ || moveUnderWay_->first != itemIdentifier) return std::nullopt;
    return moveUnderWay_->second;
}

rt::Task<MenuBarCommandDragResult>
ConfigurationApply::holdHostedDrag(std::function<MenuBarCommandDragResult()> drag) {
    auto dragging = hostedDragInFlight_.adopt(rt::detached(std::move(drag)));
    const MenuBarCommandDragResult result = co_await dragging;
    co_return result;
}

rt::Task<void> ConfigurationApply::cancelDrags() {
    auto moving = applyMoveInFlight_.handle();
    auto dragging = hostedDragInFlight_.handle();
    applyMoveInFlight_.cancel();
    hostedDragInFlight_.cancel();
    return awaitRelease(std::move(moving), std::move(dragging));
}

rt::Task<void> ConfigurationApply::awaitRelease(rt::TaskHandle<MenuBarMoveResult> moving,
                                                rt::TaskHandle<MenuBarCommandDragResult> dragging) {
    if (moving.isValid()) co_await moving;
    if (dragging.isValid()) co_await dragging;
}
