// Construction, the start task that runs half a second later, and the preparation for termination.
#include "Sources/hiding/ConfigurationApply.hpp"
#include "Sources/hiding/HidingFeatures.hpp"
#include "Sources/hiding/LaunchWatch.hpp"
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/hiding/MenuBarScanLoop.hpp"
#include "Sources/hiding/NativeMode.hpp"
#include "Sources/items/ManagerDefaultsKeys.hpp"
#include "Sources/items/OwedWork.hpp"

#include "Platform/api/Preferences.hpp"
#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Logger.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Platform/runtime/WeakOwner.hpp"
#include "Sources/app/AccessibilityPermission.hpp"
#include "Sources/app/ToggleShortcut.hpp"
#include "Sources/features/CorvaneFeatures.hpp"
#include "Sources/hiding/ConfiguredHiddenRules.hpp"
#include "Sources/hiding/ControlShell.hpp"
#include "Sources/hiding/HidingTexts.hpp"
#include "Sources/hiding/OwnStatusItems.hpp"
#include "Sources/items/FirstRunState.hpp"
#include "Sources/pins/PinnedActionsController.hpp"

namespace {

// The configured-hidden rules as stored. An element that is not a string must not cost the rules
// beside it: the next change writes the set back whole, and whatever was not kept is in the log.
std::set<std::string> readStoredHiddenRules(const rt::UserDefaults& defaults) {
    auto stored =
        ConfiguredHiddenRules::decodeStoredRules(defaults.object(manager_defaults::hiddenItemIdentifiers));
    if (!stored.unreadable.empty()) {
        std::string dropped;
        for (const auto& value : stored.unreadable)
            dropped += (dropped.empty() ? "" : ", ") + value.description();
        rt::Logger(MenuBarManager::ownBundleIdentifier(), "configuration")
            .error(std::string("Ignored what is not an item identifier in ") +
                   manager_defaults::hiddenItemIdentifiers + " (kept " + std::to_string(stored.rules.size()) +
                   "): " + dropped);
    }
    return std::move(stored.rules);
}

// The stored rules that an earlier version numbered by an item's place among all of its
// application's items. Read once: the set last written by such a version has every numbered rule in
// that count, and the note written now says which of them still are, so that a rule written from
// here on is never taken for one.
std::set<std::string> readEarlierPlaceRules(rt::UserDefaults& defaults, const std::set<std::string>& stored) {
    const std::string key(manager_defaults::hiddenItemEarlierPlaceRules);
    std::set<std::string> earlier;
    if (const auto noted = defaults.stringArray(key)) {
        for (const auto& rule : *noted)
            if (stored.contains(rule)) earlier.insert(rule);
    } else {
        if (defaults.contains(key))
            rt::Logger(MenuBarManager::ownBundleIdentifier(), "configuration")
                .error(key + " is not a list of item identifiers: every numbered rule is read as an "
                             "earlier version wrote it");
        earlier = ConfiguredHiddenRules::earlierPlaceRules(stored);
    }
    defaults.set(key, ConfiguredHiddenRules::sortedForStorage(earlier));
    return earlier;
}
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
    statusItems_ = makeStatusItems();
    runtimeMode_ = currentMenuBarRuntimeMode();
    {
        auto rules = readStoredHiddenRules(defaults);
        if (runtimeMode_ == MenuBarRuntimeMode::divider) {
            earlierPlaceRules_ = readEarlierPlaceRules(defaults, rules);
            for (const auto& rule : earlierPlaceRules_)
                rules.erase(rule);
        }
        hiddenItemIdentifiers = std::move(rules);
    }
    nativeVisibility_ = makeNativeVisibility();
    scanLoop_ = makeScanLoop();
    launchWatch_ = makeLaunchWatch();
    apply_ = makeApply();
    control_ = makeControlItem();
    launchedAsFreshInstall_ = FirstRunState(defaults).isFreshInstall();
    toggleShortcut_ = std::make_unique<ToggleShortcutController>(ToggleShortcutStore{defaults},
                                                                 std::make_shared<CarbonHotKeyRegistrar>());
}

void MenuBarManager::construct() {
    configureFeatures();
    configureStatusItems(false);
    observeCollapseForControl();
    configureToggleShortcut();
    controlShell().configurePopover();
    configureTray();
    configureTrayEnergy();
    installPinCallbacks();
    observeDisplayChanges();
    observeApplicationLaunches();
    nativeMode().observePointerForClockLift();
    observeAccessibilityPermission();
    observeFeatures();
    configureSync();
    tasks_.spawn(startTask());
}

MenuBarManager::~MenuBarManager() = default;

rt::Task<void> MenuBarManager::startTask() {
    // Cancelled or not, the start goes on after the pause (only the manager's end stops it).
    co_await rt::sleepFor(rt::seconds(0.5));
    // The notes an older build kept beside the ledger are folded into it once, and removed.
    OwedWork::write(OwedWork::read());
    // A return to the collapsed bar the last run still owed: the start restores the state the user
    // last chose, which Configure and a recording never changed.
    OwedWork::settle(OwedWork::What::collapse, OwedWork::owedCollapseItem);

    if (runtimeMode_ == MenuBarRuntimeMode::divider) {
        const bool sound = co_await ensureExpandedStatusItemGeometry();
        isStartLayoutCheckPending_ = false;
        if (!sound) {
            isAwaitingInitialState_ = false;
            co_return;
        }
    }
    isStartLayoutCheckPending_ = false;
    co_await refreshItemsNow();
    // An item the last run brought into view for a tray click and quit before putting back would
    // stand in view against the configuration and hold every collapse back.
    co_await returnTrayItemsLeftInView();
    co_await returnOwedItemsLeftInView();
    isAwaitingInitialState_ = false;
    // One macOS would not let go back waits for its later tries as a tray click's does, and a change
    // of the hidden set the last run still owed waits behind it, carried out once it is back.
    const bool wayBackPending = tray_->waitsToRetryWayBack();
    if (wayBackPending && owesHiddenChange()) applyHiddenChangeOnceTrayFree();

    if (launchedAsFreshInstall_) {
        isAwaitingFirstRunDefault_ = true;
        co_await applyFirstRunDefaultIfReady();
        co_return;
    }
    auto& defaults = ns::standardUserDefaults();
    if (defaults.boolValue(manager_defaults::pendingFirstRunApply).value_or(false) &&
        isAccessibilityTrusted()) {
        co_await finishFirstRunApply();
        co_return;
    }
    if (!defaults.boolValue(manager_defaults::didPresentInitialConfiguration).value_or(false)) {
        showConfiguration();
    } else if (defaults.boolValue(manager_defaults::shouldStartCollapsed).value_or(false)) {
        if (wayBackPending) {
            // The way back collapses the bar once it lands; a collapse now would only be refused
            // over the item it is bringing back, as if an edit were waiting for Apply.
            errorMessage = std::string(HidingTexts::launchWayBackPending);
            hidingFeatures().reportUndone(
                {.title = HidingTexts::launchHideRefusedTitle, .message = HidingTexts::launchWayBackPending});
        } else if (collapse(false)) {
            controlShell().showFirstRunHintIfPending();
        } else {
            // Refused for want of access: the collapse is owed, and made once access comes back
            // (unless the user chooses first), as any return to the collapsed bar is.
            if (!isAccessibilityTrusted())
                OwedWork::note(OwedWork::What::collapse, OwedWork::owedCollapseItem, "start");
            // The user left the bar collapsed and finds it expanded: the reason is said now, not
            // only once Configure is opened.
            hidingFeatures().reportUndone({.title = HidingTexts::launchHideRefusedTitle,
                                           .message = errorMessage.get().value_or(""),
                                           .actionTitle = HidingTexts::configureItemsAction,
                                           .action = rt::weakOwner(*this).bind(
                                               [this] { controlShell().showConfigurationKeepingError(); })});
        }
    } else {
        syncExpandedRestriction();
        syncNotchTray();
        scheduleNotchTraySettle();
    }
}

rt::Task<void> MenuBarManager::prepareForTermination() {
    // A running apply posts no further drag, and the one it is posting now is cancelled: a cancelled
    // drag releases the button where it pressed and shows the cursor again.
    isPreparingForTermination_ = true;
    // A collapse the user asked for just before quitting has lost its right to act, and a
    // configuration about to open stays closed: the quit wins over both.
    collapseRequests_.invalidateAll();
    controlShell().cancelPendingConfiguration();
    auto dragsReleased = apply_->cancelDrags();
    if (runtimeMode_ == MenuBarRuntimeMode::nativeVisibility) nativeMode().prepareForTermination();
    cancelPendingTrayActivation();
    cancelPendingTrayRehide(true);
    cancelTrayPress();
    tray_->cancelSettle();
    launchWatch_->cancelArrivalScans();
    hidingFeatures().prepareForTermination();
    co_await std::move(dragsReleased);
    co_await ensureTrayActivationCleanup();
    tray_->closePanel();
    // Hidden items come back on screen before the process ends; the stored start state stays, so a
    // collapsed bar is collapsed again at the next launch.
    statusItems_->setSpacerLength(0);
    // From here on nothing of the manager runs: a layout repair still waiting would find the
    // control gone with the process and recreate it under a new autosave version, a collapse
    // request would act on a bar that is no longer ours. Tasks spawned later end at once.
    tasks_.shutdown();
    apply_->shutdown();
    launchWatch_->shutdown();
    scanLoop_->shutdown();
    statusItems_->shutdown();
    controlShell().shutdown();
    nativeMode().shutdown();
    tray_->shutDown();
}
