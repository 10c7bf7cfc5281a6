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
#include "Sources/hiding/HidingPolicy.hpp"
#include "Sources/hiding/HidingTexts.hpp"
#include "Sources/hiding/StatusItemGeometry.hpp"

#include <cstdint>
#include <map>
#include <utility>

namespace {

const MenuBarItem* find(const std::vector<MenuBarItem>& items, const std::string& id) {
    for (const auto& item : items)
        if (item.id() == id) return &item;
    return nullptr;
}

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
    tasks_.spawn(applyTask(false));
}

void ConfigurationApply::startAfterHiddenChange(bool expandAfterwards) {
    // The run marks itself running only once its task begins; the starting flag keeps a second
    // change arriving in between from starting another run.
    if (!core_.isAccessibilityTrusted() || core_.isApplyRunning() || isApplyStarting_) return;
    isApplyStarting_ = true;
    tasks_.spawn(applyTask(expandAfterwards));
}

// A run that was asked for: its starting flag clears as it begins.
rt::Task<void> ConfigurationApply::applyTask(bool expandAfterwards) {
    isApplyStarting_ = false;
    if (core_.isApplyRunning()) co_return;
    co_await applyConfiguration();
    if (expandAfterwards && core_.isBarCollapsed() && !collapseAskedDuringApply_) core_.expand(true);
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

rt::Task<void> ConfigurationApply::applyConfiguration() {
    // Whoever starts a run, a second one at the same time would drag against the first one's moves.
    if (core_.isApplyRunning() || core_.isPreparingForTermination()) co_return;
    hooks_.setApplying(true);
    attempts_ = 0;
    core_.clearError();
    hooks_.dropCollapsedStateRestore();
    core_.expand(false);

    auto finish = [this] {
        hooks_.setApplying(false);
        core_.reportProgress("");
    };

    if (core_.runtimeMode() == MenuBarRuntimeMode::nativeVisibility) {
        // The popover stays open while items are dragged past it.
        ConfigurationPopoverHold arrangementHold(hooks_.configurationPopover());
        co_await hooks_.arrangeHostedItemsAroundControl();
        co_await core_.refreshItemsNow();
        arrangementHold.release();
        const bool replayed = co_await hooks_.applyPendingSyncedItemOrder();
        if (replayed) hooks_.recordAppliedItemOrder();
        const auto outcome = co_await hooks_.performNativeCollapse(true);
        if (outcome == NativeCollapseOutcome::done) hooks_.closeConfiguration();
        finish();
        co_return;
    }

    // The drags press outside the configuration popover; it stays open through the run so that the
    // progress line and a failure report are seen, and gets its own behaviour back on every way out.
    ConfigurationPopoverHold popoverHold(hooks_.configurationPopover());
    const bool sound = co_await core_.ensureExpandedStatusItemGeometry();
    if (!sound) {
        finish();
        co_return;
    }
    co_await rt::sleepFor(rt::seconds(0.22));
    co_await core_.refreshItemsNow();

    const ItemPlacementOutcome placed = co_await placeItems(std::nullopt);
    const std::map<std::string, std::string>& failureDetails = placed.failures;
    // Quitting stopped the run: nothing more is moved, reported or collapsed.
    if (core_.isPreparingForTermination()) {
        finish();
        co_return;
    }
    // A screen changed during the moves can leave the control behind a narrower screen's notch or
    // off its edge, with more shown items right of it than that lane holds: the repair made before
    // the moves no longer holds, and is made again before the bar is judged (it reports a failure).
    if (!core_.validControlGlyphFrame()) {
        const bool repaired = co_await core_.ensureExpandedStatusItemGeometry();
        if (!repaired || core_.isPreparingForTermination()) {
            finish();
            co_return;
        }
    }

    co_await core_.refreshItemsNow();
    std::vector<ConfigurationFailure> failures;
    // Only an item that would stay in view against the user's choice is reported. One meant to be
    // shown that macOS keeps left of the control is overflow: the collapse goes ahead, and the item
    // comes back whenever all items are shown, so it cannot block hiding for good.
    for (const auto& pending : hooks_.collapsePolicy().pendingMoves()) {
        const MenuBarItem* item = find(core_.scannedItems(), pending.itemIdentifier);
        auto detail = failureDetails.find(pending.itemIdentifier);
        failures.push_back(
            {item ? item->snapshot.name : pending.itemIdentifier, MenuBarZone::hidden,
             detail != failureDetails.end() ? detail->second : HidingTexts::keptOnVisibleSide});
    }
    if (!failures.empty()) {
        core_.reportError(ConfigurationApplyRules::failureSummary(failures));
        finish();
        co_return;
    }
    const bool replayed = co_await hooks_.applyPendingSyncedItemOrder();
    if (replayed) hooks_.recordAppliedItemOrder();
    if (core_.collapse(true)) hooks_.closeConfiguration();
    finish();
}

std::vector<ConfigurationApply::Placement>
ConfigurationApply::planPlacements(const std::optional<std::vector<MenuBarItemSnapshot>>& only,
                                   const std::map<std::string, std::string>& failures, bool firstPass) const {
    std::vector<Placement> planned;
    if (!only) {
        for (const auto& move : ConfigurationApplyRules::moveList(core_.scannedItems(), core_.hiddenRules()))
            planned.push_back({move.id, move.zone, std::nullopt});
        return planned;
    }
    for (const auto& item : *only) {
        const MenuBarZone zone =
            core_.hiddenRules().contains(item.id) ? MenuBarZone::hidden : MenuBarZone::visible;
        if (const MenuBarItem* found = find(core_.scannedItems(), item.id)) {
            if (found->snapshot.isMovable && found->snapshot.zone != zone)
                planned.push_back({item.id, zone, std::nullopt});
        } else if (firstPass || failures.contains(item.id)) {
            // Let go beyond the status lane, an item drops out of the scan: it is found by its element.
            planned.push_back({item.id, zone, item});
        }
    }
    return planned;
}

rt::Task<ItemPlacementOutcome>
ConfigurationApply::placeItems(std::optional<std::vector<MenuBarItemSnapshot>> only) {
    ItemPlacementOutcome outcome;
    // Screen changes, counted as the system announces them: a change and its undoing leave the
    // screens as they were, and the bar slid all the same.
    std::uint64_t screenChanges = 0;
    const ns::Observation screenWatch =
        ns::addScreenParametersObserver([&screenChanges] { ++screenChanges; });
    const std::size_t passes = HidingPolicy::applyPassLimit(core_.scannedItems().size());
    // Drops that went unseen, by item: each is planned again a couple of times, not for ever (a
    // system that ignores the moves would keep the run going to the pass limit).
    std::map<std::string, int> unseenDrops;
    for (std::size_t pass = 0; pass < passes && !core_.isPreparingForTermination(); ++pass) {
        co_await core_.refreshItemsNow();
        const auto moves = planPlacements(only, outcome.failures, pass == 0);
        if (moves.empty()) break;
        // A pass without progress ends the placement, unless the bar changed under a move that
        // failed: a press refused because the item slid away, or a drop that a screen change made
        // miss, says nothing of whether the item will go, and the next pass plans it again.
        bool again = false;
        bool pause = false;
        // The item to move, as the last scan shows it; none once it stands on its side.
        auto due = [this](const Placement& move) -> std::optional<MenuBarItemSnapshot> {
            const MenuBarItem* current = find(core_.scannedItems(), move.id);
            if (current ? current->snapshot.zone == move.zone : !move.unscanned) return std::nullopt;
            return current ? current->snapshot : move.unscanned;
        };
        for (const auto& move : moves) {
            if (core_.isPreparingForTermination()) break;
            if (!due(move)) continue;
            // A held button is the user's: a press now would take it over. The move waits for the
            // release and is planned on the bar as it stands then.
            const bool waited = co_await waitForButtonRelease();
            if (waited) {
                outcome.waitedForButton = true;
                co_await core_.refreshItemsNow();
            }
            if (core_.isPreparingForTermination()) break;
            const std::optional<MenuBarItemSnapshot> item = due(move);
            if (!item) continue;
            attempts_ += 1;
            core_.reportProgress(HidingTexts::placingProgress(item->name, attempts_));
            const std::uint64_t screenChangesBefore = screenChanges;
            const std::optional<Miss> miss = co_await placeItem(*item, move.zone);
            if (core_.isPreparingForTermination()) break;
            if (miss) {
                outcome.failures[move.id] = miss->why;
                // Placing given items (the put-back of one a replay carried across), an item left
                // out goes out of view with nothing said: an unseen drop is planned again once the
                // bar (and the hand that may have ended the drag) has had a moment. A whole apply
                // reports what stayed, and the next apply tries again.
                const bool unseen = only && miss->dropUnseen && ++unseenDrops[move.id] <= 2;
                pause = pause || unseen;
                again =
                    again || unseen || screenChanges != screenChangesBefore || cg::pressedMouseButtons() != 0;
                continue;
            }
            outcome.failures.erase(move.id);
            co_await core_.refreshItemsNow();
            again = true;
        }
        if (!again) break;
        if (pause) co_await rt::sleepFor(rt::seconds(0.5));
    }
    co_return outcome;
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
    if (auto detail = ConfigurationApplyRules::moveFailureDetail(result, zone)) co_return Miss{*detail};
    const bool verified = co_await waitForMoveVerification(item, zone);
    if (!verified)
        co_return Miss{HidingTexts::keptInOriginalPosition, result == MenuBarMoveResult::eventsPosted};
    co_return std::nullopt;
}

rt::Task<bool> ConfigurationApply::waitForButtonRelease() {
    bool waited = false;
    while (cg::pressedMouseButtons() != 0 && !core_.isPreparingForTermination()) {
        waited = true;
        const bool slept = co_await rt::sleepFor(rt::seconds(0.1));
        if (!slept) break;
    }
    co_return waited;
}

rt::Task<bool> ConfigurationApply::waitForMoveVerification(MenuBarItemSnapshot item, MenuBarZone targetZone) {
    for (int attempt = 0; attempt < 15; ++attempt) {
        co_await rt::sleepFor(rt::seconds(0.16));
        auto button = core_.controlButtonScreenFrame();
        if (!button) co_return false;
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
        if (observed == targetZone) co_return true;
    }
    co_return false;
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
