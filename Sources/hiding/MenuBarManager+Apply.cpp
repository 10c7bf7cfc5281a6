// Applying a configuration: every movable item on the wrong side of the control is moved across, one
// at a time, each move checked by reading the item's frame again, in passes until a pass makes no
// progress; then the bar collapses, or the items that stayed on the wrong side are reported.
#include "Sources/hiding/ControlShell.hpp"
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/hiding/MenuBarScanLoop.hpp"

#include "Platform/api/Accessibility.hpp"
#include "Platform/api/Screens.hpp"
#include "Platform/runtime/Detached.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Sources/hiding/ConfigurationApplyRules.hpp"
#include "Sources/hiding/ConfigurationPopoverHold.hpp"
#include "Sources/hiding/HidingPolicy.hpp"
#include "Sources/hiding/HidingTexts.hpp"
#include "Sources/hiding/StatusItemGeometry.hpp"
#include "Sources/items/VarnholtPolicy.hpp"

#include <map>
#include <utility>

namespace {

const MenuBarItem* find(const std::vector<MenuBarItem>& items, const std::string& id) {
    for (const auto& item : items)
        if (item.id() == id) return &item;
    return nullptr;
}

} // namespace

void MenuBarManager::applyConfigurationAndHide() {
    actor_.check("MenuBarManager");
    if (isApplyingConfiguration.get() || isApplyStarting_ || isPreparingForTermination_) return;
    if (!isAccessibilityTrusted()) {
        errorMessage = std::string(HidingTexts::grantBeforeApply);
        return;
    }
    isApplyStarting_ = true;
    tasks_.spawn(applyTask(false));
}

// An apply that a change of the hidden set started: its starting flag clears as it begins.
rt::Task<void> MenuBarManager::applyTask(bool expandAfterwards) {
    isApplyStarting_ = false;
    if (isApplyingConfiguration.get()) co_return;
    co_await applyConfiguration();
    if (expandAfterwards && isCollapsed.get() && !collapseAskedDuringApply_) expand(true);
    releaseToggleHeldDuringApply();
}

void MenuBarManager::releaseToggleHeldDuringApply() {
    const auto asked = std::exchange(collapseAskedDuringApply_, std::nullopt);
    if (!asked || isApplyingConfiguration.get() || isPreparingForTermination_ || *asked == isCollapsed.get())
        return;
    toggleCollapse();
}

rt::Task<void> MenuBarManager::applyConfiguration() {
    // Whoever starts a run, a second one at the same time would drag against the first one's moves.
    if (isApplyingConfiguration.get() || isPreparingForTermination_) co_return;
    isApplyingConfiguration = true;
    errorMessage = std::nullopt;
    controlShell().dropCollapsedStateRestore();
    expand(false);

    auto finish = [this] {
        isApplyingConfiguration = false;
        applyProgress = "";
    };

    if (runtimeMode_ == MenuBarRuntimeMode::nativeVisibility) {
        // The popover stays open while items are dragged past it.
        ConfigurationPopoverHold arrangementHold(configurationPopover());
        co_await scanLoop_->arrangeHostedItemsAroundControl();
        co_await refreshItemsNow();
        arrangementHold.release();
        const bool replayed = co_await applyPendingSyncedItemOrder();
        if (replayed) recordAppliedItemOrder();
        const auto outcome = co_await performNativeCollapse(true);
        if (outcome == NativeCollapseOutcome::done) controlShell().closeConfiguration();
        finish();
        co_return;
    }

    // The drags press outside the configuration popover; it stays open through the run so that the
    // progress line and a failure report are seen, and gets its own behaviour back on every way out.
    ConfigurationPopoverHold popoverHold(configurationPopover());
    const bool sound = co_await ensureExpandedStatusItemGeometry();
    if (!sound) {
        finish();
        co_return;
    }
    co_await rt::sleepFor(rt::seconds(0.22));
    co_await refreshItemsNow();

    const std::size_t passes = HidingPolicy::applyPassLimit(detectedItems->size());
    std::map<std::string, std::string> failureDetails;
    int attempts = 0;
    for (std::size_t pass = 0; pass < passes && !isPreparingForTermination_; ++pass) {
        co_await refreshItemsNow();
        const auto moves =
            ConfigurationApplyRules::moveList(detectedItems.get(), hiddenItemIdentifiers.get());
        if (moves.empty()) break;
        bool progressed = false;
        for (const auto& move : moves) {
            if (isPreparingForTermination_) break;
            const MenuBarItem* current = find(detectedItems.get(), move.id);
            if (!current || current->snapshot.zone == move.zone) continue;
            const MenuBarItemSnapshot snapshot = current->snapshot;
            attempts += 1;
            applyProgress = HidingTexts::placingProgress(snapshot.name, attempts);
            auto geometry = currentMoveGeometry();
            if (!geometry) {
                failureDetails[move.id] = HidingTexts::controlUnavailable;
                continue;
            }
            const auto zone = move.zone;
            // The handle is bound first: a temporary holding captures inside a co_await expression
            // is destroyed twice by g++ 12.
            auto moving = applyMoveInFlight_.adopt(rt::detached(
                [snapshot, zone, g = *geometry] { return MenuBarItemMover::move(snapshot, zone, g); }));
            const MenuBarMoveResult result = co_await moving;
            if (isPreparingForTermination_) break;
            if (auto detail = ConfigurationApplyRules::moveFailureDetail(result, zone)) {
                failureDetails[move.id] = *detail;
                continue;
            }
            const bool verified = co_await waitForMoveVerification(snapshot, zone);
            if (!verified) {
                failureDetails[move.id] = HidingTexts::keptInOriginalPosition;
                continue;
            }
            failureDetails.erase(move.id);
            co_await refreshItemsNow();
            progressed = true;
        }
        if (!progressed) break;
    }
    // Quitting stopped the run: nothing more is moved, reported or collapsed.
    if (isPreparingForTermination_) {
        finish();
        co_return;
    }

    co_await refreshItemsNow();
    std::vector<ConfigurationFailure> failures;
    // Only an item that would stay in view against the user's choice is reported. One meant to be
    // shown that macOS keeps left of the control is overflow: the collapse goes ahead, and the item
    // comes back whenever all items are shown, so it cannot block hiding for good.
    for (const auto& pending : collapsePolicy().pendingMoves()) {
        const MenuBarItem* item = find(detectedItems.get(), pending.itemIdentifier);
        auto detail = failureDetails.find(pending.itemIdentifier);
        failures.push_back(
            {item ? item->snapshot.name : pending.itemIdentifier, MenuBarZone::hidden,
             detail != failureDetails.end() ? detail->second : HidingTexts::keptOnVisibleSide});
    }
    if (!failures.empty()) {
        errorMessage = ConfigurationApplyRules::failureSummary(failures);
        finish();
        co_return;
    }
    const bool replayed = co_await applyPendingSyncedItemOrder();
    if (replayed) recordAppliedItemOrder();
    if (collapse(true)) controlShell().closeConfiguration();
    finish();
}

rt::Task<bool> MenuBarManager::waitForMoveVerification(MenuBarItemSnapshot item, MenuBarZone targetZone) {
    for (int attempt = 0; attempt < 15; ++attempt) {
        co_await rt::sleepFor(rt::seconds(0.16));
        auto button = controlButtonScreenFrame();
        if (!button) co_return false;
        const Rect glyph = StatusItemGeometryPolicy::glyphRect(*button, ns::statusBarThickness());
        const double boundary =
            StatusItemGeometryPolicy::boundaryX(glyph, statusItemButtonScreenFrame(spacerItem()));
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
MenuBarManager::holdHostedDrag(std::function<MenuBarCommandDragResult()> drag) {
    auto dragging = hostedDragInFlight_.adopt(rt::detached(std::move(drag)));
    const MenuBarCommandDragResult result = co_await dragging;
    co_return result;
}
