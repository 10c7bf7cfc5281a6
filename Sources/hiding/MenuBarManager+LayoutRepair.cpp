// Keeping the control glyph in the visible status lane and the spacer just left of it: wait for
// the layout to settle, recreate the spacer, recreate both items under a new autosave version.
#include "Sources/hiding/MenuBarManager+LayoutRepairState.hpp"
#include "Sources/items/ManagerDefaultsKeys.hpp"

#include "Platform/api/Preferences.hpp"
#include "Platform/api/Screens.hpp"
#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Sources/hiding/HidingPolicy.hpp"
#include "Sources/hiding/HidingTexts.hpp"
#include "Sources/hiding/StatusItemGeometry.hpp"
#include "Sources/hiding/StatusItemPositionDefaults.hpp"
#include "Sources/hiding/SubsystemStateDefinition.hpp"

template class SubsystemState<MenuBarManager::LayoutRepairState>;

std::optional<Rect> MenuBarManager::validControlGlyphFrame() const {
    auto glyph = controlGlyphScreenFrame();
    if (!glyph) return std::nullopt;
    return StatusItemGeometryPolicy::validGlyphFrame(*glyph, menuBarScreenGeometries());
}

bool MenuBarManager::isSpacerLeftOfControl() const {
    if (runtimeMode_ == MenuBarRuntimeMode::nativeVisibility) return true;
    auto spacer = statusItemWindowFrame(spacerItem_);
    auto control = statusItemWindowFrame(controlItem_);
    if (!spacer || !control) return false;
    return StatusItemGeometryPolicy::isSpacerLeftOf(*spacer, *control);
}

void MenuBarManager::removeSupersededStatusItemDefaults() {
    StatusItemPositionDefaults::removeSupersededDefaults(
        {StatusItemPositionDefaults::controlAutosaveName(statusItemAutosaveVersion_),
         StatusItemPositionDefaults::spacerAutosaveName(statusItemAutosaveVersion_)});
}

rt::Task<bool> MenuBarManager::ensureExpandedStatusItemGeometry() {
    if (!layoutRepair_->pendingGeometryTask.isRunning())
        layoutRepair_->pendingGeometryTask =
            rt::SharedTask<bool>::start(tasks_, performExpandedStatusItemGeometryRepair());
    auto running = layoutRepair_->pendingGeometryTask;
    co_return co_await running;
}

rt::Task<bool> MenuBarManager::performExpandedStatusItemGeometryRepair() {
    auto sound = [this] { return validControlGlyphFrame().has_value() && isSpacerLeftOfControl(); };
    auto succeed = [this] {
        removeSupersededStatusItemDefaults();
        return true;
    };

    co_await rt::sleepFor(rt::seconds(0.3));
    if (rt::isCancelled()) co_return false;

    if (sound()) {
        const bool stable = co_await waitForStableStatusItemGeometry();
        if (stable) co_return succeed();
    }
    if (validControlGlyphFrame()) {
        const bool reseated = co_await reseatSpacer();
        if (reseated) co_return succeed();
    }

    // Recreating the items under a new autosave version is done once per run of the app: when it
    // did not help, the menu bar will not place the control, and every further attempt would only
    // raise the version and leave another set of position keys behind. The message asks the user
    // to reopen the app, which retries.
    if (layoutRepair_->hasFailedRecreate) {
        errorMessage = std::string(validControlGlyphFrame() ? HidingTexts::repairSpacerFailed
                                                            : HidingTexts::repairControlFailed);
        co_return false;
    }

    removeStatusItems();
    statusItemAutosaveVersion_ += 1;
    ns::standardUserDefaults().set(manager_defaults::statusItemAutosaveVersion, statusItemAutosaveVersion_);
    configureStatusItems(true);
    co_await rt::sleepFor(rt::seconds(0.3));

    if (rt::isCancelled()) co_return false;
    bool placed = validControlGlyphFrame().has_value();
    if (placed) placed = co_await waitForStableStatusItemGeometry();
    if (!placed) {
        layoutRepair_->hasFailedRecreate = true;
        errorMessage = std::string(HidingTexts::repairControlFailed);
        co_return false;
    }
    if (isSpacerLeftOfControl()) co_return succeed();
    const bool reseated = co_await reseatSpacer();
    if (reseated) co_return succeed();
    layoutRepair_->hasFailedRecreate = true;
    errorMessage = std::string(HidingTexts::repairSpacerFailed);
    co_return false;
}

rt::Task<bool> MenuBarManager::waitForStableStatusItemGeometry() {
    const double deadline = ns::systemUptime() + 1.2;
    if (ns::systemUptime() >= deadline) co_return false;
    HidingPolicy::GlyphStabilitySampler sampler(validControlGlyphFrame());
    while (true) {
        co_await rt::sleepFor(rt::seconds(0.05));
        if (ns::systemUptime() >= deadline) co_return false;
        if (sampler.add(validControlGlyphFrame())) co_return true;
    }
}

rt::Task<bool> MenuBarManager::reseatSpacer() {
    if (runtimeMode_ != MenuBarRuntimeMode::divider || !spacerItem_) co_return false;
    removeFromStatusBar(spacerItem_);
    spacerItem_.reset();
    configureSpacerItem();
    co_await rt::sleepFor(rt::seconds(0.3));
    if (rt::isCancelled() || !validControlGlyphFrame() || !isSpacerLeftOfControl()) co_return false;
    co_return co_await waitForStableStatusItemGeometry();
}
