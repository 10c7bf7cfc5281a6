// Construction, the start task that runs half a second later, and the preparation for termination.
#include "Sources/hiding/MenuBarManager.hpp"

#include "Platform/api/Preferences.hpp"
#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Sources/app/ToggleShortcut.hpp"
#include "Sources/features/CorvaneFeatures.hpp"
#include "Sources/hiding/StatusItemPositionDefaults.hpp"
#include "Sources/pins/PinnedActionsController.hpp"

namespace {
constexpr const char* hiddenItemIdentifiersKey = "Varnholt.hiddenItemIdentifiers";
constexpr const char* autosaveVersionKey = "Varnholt.statusItemAutosaveVersion";
constexpr const char* didPresentInitialConfigurationKey = "Varnholt.didPresentInitialConfiguration";
constexpr const char* shouldStartCollapsedKey = "Varnholt.shouldStartCollapsed";
} // namespace

std::string MenuBarManager::ownBundleIdentifier() {
    return ns::mainBundleIdentifier().value_or("com.brimloft.corvane");
}

std::shared_ptr<MenuBarManager> MenuBarManager::create(std::shared_ptr<AppUpdates> updates,
                                                       CorvaneFeatures features, ShowSettings showSettings) {
    std::shared_ptr<MenuBarManager> manager(
        new MenuBarManager(std::move(updates), std::move(features), std::move(showSettings)));
    manager->construct();
    return manager;
}

MenuBarManager::MenuBarManager(std::shared_ptr<AppUpdates> updates, CorvaneFeatures features,
                               ShowSettings showSettings)
    : pinnedActions_(std::make_unique<PinnedActionsController>()), updates_(std::move(updates)),
      showSettings_(std::move(showSettings)), newArrivals_(std::move(features.newArrivals)),
      hungryIcons_(std::move(features.hungryIcons)), cloudSync_(std::move(features.cloudSync)),
      accessibilityPermission_(AccessibilityPermission::shared()) {
    auto& defaults = ns::standardUserDefaults();
    statusItemAutosaveVersion_ =
        StatusItemPositionDefaults::effectiveAutosaveVersion(defaults.integer(autosaveVersionKey));
    runtimeMode_ = currentMenuBarRuntimeMode();
    if (auto stored = defaults.stringArray(hiddenItemIdentifiersKey))
        hiddenItemIdentifiers = std::set<std::string>(stored->begin(), stored->end());
    launchedAsFreshInstall_ = FirstRunState(defaults).isFreshInstall();
    toggleShortcut_ = std::make_unique<ToggleShortcutController>(ToggleShortcutStore{defaults},
                                                                 std::make_shared<CarbonHotKeyRegistrar>());
}

void MenuBarManager::construct() {
    configureStatusItems(false);
    configureToggleShortcut();
    configurePopover();
    configureTray();
    installPinCallbacks();
    observeDisplayChanges();
    observeApplicationLaunches();
    observeAccessibilityPermission();
    observeFeatures();
    if (cloudSync_) cloudSync_->start(std::static_pointer_cast<CloudSyncLocalState>(shared_from_this()));
    rt::spawn(startTask(weak_from_this()));
}

MenuBarManager::~MenuBarManager() = default;

rt::Task<void> MenuBarManager::startTask(std::weak_ptr<MenuBarManager> weak) {
    // Cancelled or not, the start goes on after the pause.
    co_await rt::sleepFor(rt::seconds(0.5));
    auto self = weak.lock();
    if (!self) co_return;

    if (self->runtimeMode_ == MenuBarRuntimeMode::divider) {
        const bool sound = co_await self->ensureExpandedStatusItemGeometry();
        if (!sound) {
            self->isAwaitingInitialState_ = false;
            co_return;
        }
    }
    co_await self->refreshItemsNow();
    self->isAwaitingInitialState_ = false;

    if (self->launchedAsFreshInstall_) {
        self->isAwaitingFirstRunDefault_ = true;
        co_await self->applyFirstRunDefaultIfReady();
        co_return;
    }
    auto& defaults = ns::standardUserDefaults();
    if (!defaults.boolValue(didPresentInitialConfigurationKey).value_or(false)) {
        self->showConfiguration();
    } else if (defaults.boolValue(shouldStartCollapsedKey).value_or(false)) {
        if (self->collapse(false)) self->showFirstRunHintIfPending();
    } else {
        self->syncExpandedRestriction();
        self->syncNotchTray();
        self->scheduleNotchTraySettle();
    }
}

rt::Task<void> MenuBarManager::prepareForTermination() {
    // A running apply posts no further drag, and the one it is posting now is cancelled: a cancelled
    // drag releases the button where it pressed and shows the cursor again.
    isPreparingForTermination_ = true;
    if (applyMoveInFlight_) applyMoveInFlight_->cancel();
    if (hostedDragInFlight_) hostedDragInFlight_->cancel();
    if (runtimeMode_ == MenuBarRuntimeMode::nativeVisibility) {
        nativeCollapseGeneration_ += 1;
        cancelNativeClockLift();
        suspendExpandedRescue();
        nativeRestriction_.release();
    }
    cancelPendingTrayActivation();
    cancelPendingTrayRehide(true);
    cancelTrayPress();
    if (notchTraySettleTask_) notchTraySettleTask_->cancel();
    if (arrivalScanTask_) arrivalScanTask_->cancel();
    if (hungryIcons_ && hungryIcons_->samplingTask) {
        hungryIcons_->samplingTask->cancel();
        hungryIcons_->samplingTask.reset();
    }
    if (applyMoveInFlight_) {
        const auto moving = *applyMoveInFlight_;
        co_await moving;
    }
    if (hostedDragInFlight_) {
        const auto dragging = *hostedDragInFlight_;
        co_await dragging;
    }
    co_await ensureTrayActivationCleanup();
    if (trayController_) trayController_->close();
    // Hidden items come back on screen before the process ends; the stored start state stays, so a
    // collapsed bar is collapsed again at the next launch.
    if (spacerItem_) setLength(spacerItem_, 0);
}
