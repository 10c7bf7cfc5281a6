#pragma once

#include "Platform/api/Geometry.hpp"
#include "Platform/api/Observation.hpp"
#include "Platform/runtime/MainActor.hpp"
#include "Platform/runtime/ObservableObject.hpp"
#include "Platform/runtime/Published.hpp"
#include "Platform/runtime/SharedTask.hpp"
#include "Platform/runtime/Subscription.hpp"
#include "Platform/runtime/Task.hpp"
#include "Platform/runtime/TaskScope.hpp"
#include "Sources/hiding/CollapseRequestTracker.hpp"
#include "Sources/hiding/ConfigurationApplyRules.hpp"
#include "Sources/hiding/HidingCore.hpp"
#include "Sources/hiding/NotchTray.hpp"
#include "Sources/hiding/SubsystemState.hpp"
#include "Sources/items/AccessibilityMenuBarScanner.hpp"
#include "Sources/items/MenuBarAgentScanner.hpp"
#include "Sources/items/MenuBarItem.hpp"
#include "Sources/items/MenuBarItemActivator.hpp"
#include "Sources/items/MenuBarItemMover.hpp"
#include "Sources/items/MenuBarRuntimeMode.hpp"
#include "Sources/items/MenuBarScreenGeometry.hpp"
#include "Sources/items/VarnholtPolicy.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ui {
class StatusItem;
class Popover;
class PopoverDelegate;
class Button;
class StatusBarButton;
class Image;
class Menu;
class MenuItem;
} // namespace ui

// Collaborators the manager holds by pointer or reference, or names only in declarations: their
// headers stay out of every file that includes this one.
class AccessibilityPermission;
class AppUpdates;
struct CoralPulseScheduler;
struct CoralPulseTrigger;
struct MenuBarGlyphBadges;
class MenuBarControlDecorations;
struct ControlMenuEntry;
struct CorvaneFeatures;
struct HungryApp;
struct HungryCandidate;
class HungryIconsMonitor;
class NotchTrayController;
class TrayActivationController;
struct NativeExpandedRescueLatch;
class NativeVisibilityController;
struct NativeVisibilityPlan;
namespace NativeClockLiftPolicy {
enum class PointerEvent;
}
struct MenuBarTrayEntry;
struct NewArrival;
enum class NewArrivalDecision;
class NewArrivalsManager;
class PinnedActionsController;
class PinnedNoticePresenter;
enum class SettingsPane;
class ToggleShortcutController;
class CloudSyncService;
struct CloudSyncLocalSnapshot;
class MenuBarSyncController;
class MenuBarFeaturesController;
struct SyncedLayout;

// The one central controller: Corvane's own status items, the picture of the menu bar, the
// configured-hidden set, collapsing and expanding, applying a configuration, and the glue to the
// tray, the native mode, the features and sync. Everything here lives on the main loop.
//
// Its members are defined across several MenuBarManager+Topic.cpp files, each beside the subsystem
// it belongs to; Sources/README.md lists them.
//
// The tasks the manager starts are member coroutines spawned through tasks_, its last member: when
// the manager goes, they go first, and none of them is resumed again, so they use `this` across
// their waits without keeping the manager alive. Replaceable delayed work is an rt::ReplaceableTask
// started in that scope. Member coroutines awaited from outside (refreshItemsNow,
// prepareForTermination, ...) are awaited by a caller that holds the manager.
class MenuBarManager final : public rt::ObservableObject,
                             public HidingCore,
                             public std::enable_shared_from_this<MenuBarManager> {
  public:
    using ShowSettings = std::function<void(std::optional<SettingsPane>)>;
    using StatusItemRef = std::shared_ptr<ui::StatusItem>;

    // Builds the manager and runs its construction sequence (status items, observers, start task).
    static std::shared_ptr<MenuBarManager> create(std::shared_ptr<AppUpdates> updates,
                                                  CorvaneFeatures features, ShowSettings showSettings);
    ~MenuBarManager() override;

    // --- Published state -----------------------------------------------------------------------
    rt::Published<bool> isCollapsed{this, false};
    rt::Published<bool> isTrayVisible{this, false};
    rt::Published<std::vector<MenuBarItem>> detectedItems{this, {}};
    rt::Published<std::set<std::string>> hiddenItemIdentifiers{this, {}};
    rt::Published<bool> isScanning{this, false};
    rt::Published<bool> isApplyingConfiguration{this, false};
    rt::Published<std::string> applyProgress{this, ""};
    rt::Published<std::optional<std::string>> errorMessage{this, std::nullopt};

    // --- Lifecycle ------------------------------------------------------------------------------
    rt::Task<void> prepareForTermination();
    bool isAwaitingInitialState() const override { return isAwaitingInitialState_; }
    MenuBarRuntimeMode runtimeMode() const override { return runtimeMode_; }
    bool isAccessibilityTrusted() const override;

    // --- Collapse, expand and toggle ------------------------------------------------------------
    void toggleCollapse() override;
    void requestCollapse(bool persist, bool showConfigurationOnFailure);
    bool collapse(bool persist) override;
    void expand(bool persist) override;
    bool isBarCollapsed() const override { return isCollapsed.get(); }
    void markCollapsed(bool collapsed) override { isCollapsed = collapsed; }
    bool isCollapsePending() const override { return collapseRequests_.isPending(); }
    bool isApplyRunning() const override { return isApplyingConfiguration.get(); }
    bool isPreparingForTermination() const override { return isPreparingForTermination_; }
    const std::set<std::string>& hiddenRules() const override { return hiddenItemIdentifiers.get(); }
    void adoptHiddenRules(const std::set<std::string>& rules) override;
    rt::Publisher<std::set<std::string>> hiddenRulesChanges() const override {
        return hiddenItemIdentifiers.publisher();
    }
    void replaceHiddenRules(std::set<std::string> rules) override {
        hiddenItemIdentifiers = std::move(rules);
    }
    void reportProgress(std::string text) override { applyProgress = std::move(text); }
    const std::vector<MenuBarItem>& scannedItems() const override { return detectedItems.get(); }
    void publishScannedItems(std::vector<MenuBarItem> items) override { detectedItems = std::move(items); }
    rt::Task<std::optional<std::vector<MenuBarItemSnapshot>>> hostedBarItems() override;
    void reportError(std::string message) override { errorMessage = std::move(message); }
    void clearError() override { errorMessage = std::nullopt; }
    double collapsedSpacerLength() const;
    const CollapseRequestTracker& collapseRequests() const { return collapseRequests_; }

    // --- Configured-hidden set ------------------------------------------------------------------
    bool isConfiguredHidden(const MenuBarItem& item) const;
    std::vector<MenuBarItem> visibleItems() const;
    std::vector<MenuBarItem> hiddenItems() const;
    VarnholtPolicy collapsePolicy() const;
    void assignItem(const MenuBarItem& item, bool hidden) override;
    void persistHiddenItemIdentifiers() override;
    bool setItems(const std::vector<std::string>& identifiers, bool hidden);
    std::set<std::string> expandingBundleRules(const std::set<std::string>& rules) const;
    void relayoutAfterHiddenChange(const std::vector<MenuBarItem>& items) override;
    // After a scan pass: moves back a configured-hidden item found on the visible side of a
    // collapsed bar.
    void rehideAfterCollapsedScan();

    // --- Scans ----------------------------------------------------------------------------------
    rt::Task<void> refreshItemsNow() override;
    void scanMenuBarItems();
    bool hasCompletedScan() const;
    // The last scan of the divider mode read a collapsed bar: its hidden items stood where the
    // collapse pushed them, not where the notch keeps anything.
    bool lastScanSawBarCollapsed() const;

    // --- Own status items -----------------------------------------------------------------------
    void configureStatusItems(bool forcePositionSeed) override;
    void configureSpacerItem();
    void removeStatusItems() override;
    const StatusItemRef& controlItem() const { return controlItem_; }
    const StatusItemRef& spacerItem() const { return spacerItem_; }
    ui::StatusBarButton* controlButton() const override;
    std::int64_t statusItemAutosaveVersion() const { return statusItemAutosaveVersion_; }

    // --- Layout repair --------------------------------------------------------------------------
    rt::Task<bool> ensureExpandedStatusItemGeometry() override;
    std::optional<Rect> validControlGlyphFrame() const override;
    std::optional<Rect> controlButtonScreenFrame() const override;
    bool isSpacerLeftOfControl() const override;
    void removeSupersededStatusItemDefaults() override;

    // --- Geometry -------------------------------------------------------------------------------
    std::vector<MenuBarScreenGeometry> menuBarScreenGeometries() const override;
    bool hasNotchedDisplay() const;
    std::optional<Rect> statusItemButtonScreenFrame(const StatusItemRef& item) const;
    std::optional<Rect> controlGlyphScreenFrame() const;
    std::optional<Rect> accessibilityRect(const Rect& appKitRect) const;
    std::optional<MenuBarMoveGeometry> currentMoveGeometry() const override;

    // --- New arrivals and launches --------------------------------------------------------------
    void processNewArrivals();
    void reconcileRunningApplications();
    void scheduleArrivalScan(const std::set<std::int32_t>& launchedProcessIdentifiers);
    std::vector<MenuBarItem> items(const NewArrival& arrival) const;
    std::vector<MenuBarItem> movableItems(const std::string& lowercasedBundleIdentifier) const override;
    void resolveNewArrival(const std::string& id, NewArrivalDecision decision);

    // --- First run ------------------------------------------------------------------------------
    rt::Task<void> applyFirstRunDefaultIfReady();
    // The hint is a popover under the control, presented by the app shell (app/+Popover).
    void showFirstRunHintIfPending();
    void dismissFirstRunHint();

    // --- Applying a configuration ---------------------------------------------------------------
    void applyConfigurationAndHide();
    rt::Task<void> applyConfiguration();
    rt::Task<bool> waitForMoveVerification(MenuBarItemSnapshot item, MenuBarZone targetZone) override;
    rt::Task<MenuBarCommandDragResult>
    holdHostedDrag(std::function<MenuBarCommandDragResult()> drag) override;

    // --- Configuration popover (its presentation belongs to the app shell) ----------------------
    void showConfiguration();
    bool isConfigurationShown() const;
    void closeConfiguration();

    // --- Control item ---------------------------------------------------------------------------
    void updateControlIcon() override;
    void handleControlClick();

    // --- Control item and configuration popover: app shell (Sources/app) ------------------------
    MenuBarGlyphBadges glyphBadges() const;
    std::shared_ptr<ui::Image> controlImage(const std::string& symbolName,
                                            const std::string& description) const;
    void pulseControl(CoralPulseTrigger trigger);
    MenuBarControlDecorations& controlDecorations();
    const CoralPulseScheduler& coralPulse() const;
    void showContextMenu(ui::Button& button);
    void addMenuEntry(const ControlMenuEntry& entry, ui::Menu& menu);
    void toggleFromMenu();
    void refreshFromMenu();
    void showSettingsFromMenu();
    void showAboutPanel();
    void checkForUpdatesFromMenu();
    void toggleAutomaticUpdatesFromMenu();
    void quitApplication();
    void configurePopover();
    void popoverDidShow(ui::Popover* popover);
    void popoverDidClose(ui::Popover* popover);
    void cancelPendingPopoverRestore();
    const std::shared_ptr<ui::Popover>& configurationPopover() const;
    bool isConfigurationOpening() const;
    std::int64_t latestConfigurationRequest() const;
    bool restoresCollapsedStateAfterConfiguration() const;
    bool isFirstRunHintShown() const;
    std::vector<HungryApp> bannerHungryApps() const;
    void revealHungryApps();
    void appendHungryApps(ui::Menu& menu);
    NewArrivalsManager* newArrivals() const { return newArrivals_.get(); }
    HungryIconsMonitor* hungryIcons() const { return hungryIcons_.get(); }
    CloudSyncService* cloudSync() const { return cloudSync_.get(); }
    AppUpdates* updates() const { return updates_.get(); }
    // --- end of the app shell's block -----------------------------------------------------------

    // --- Tray: the panel's side and the activation (tray/NotchTrayController, TrayActivationController)
    void syncNotchTray() { tray_->sync(); }
    void scheduleNotchTraySettle() { tray_->scheduleSettle(); }
    void stopObservingNotch();
    bool cancelPendingTrayActivation();
    bool cancelPendingTrayRehide(bool shouldRestoreTrayActivationSpace);
    void cancelTrayPress();
    rt::Task<bool> ensureTrayActivationCleanup();
    std::vector<MenuBarTrayEntry> trayEntries() const;
    Rect trayAnchorFrame() const;
    void showTray(const std::vector<MenuBarTrayEntry>& entries);
    void tuckTray();
    void activateTrayEntry(const MenuBarTrayEntry& entry);
    NotchTrayController& notchTray() const;
    TrayActivationController& trayActivation() { return *trayActivation_; }
    // The native mode's tray click and its reveal (native/NativeVisibilityController.hpp).
    const std::optional<std::string>& revealedTrayItemIdentifier() const;
    void activateNativeTrayEntry(const MenuBarTrayEntry& entry);

    // --- Native visibility: forwards to NativeVisibilityController (native/) ---------------------
    NativeVisibilityController& nativeVisibility() { return *nativeVisibility_; }
    rt::Task<NativeCollapseOutcome> performNativeCollapse(bool persist);
    rt::TaskHandle<void> syncExpandedRestriction();
    void prepareExpandedRestriction();
    bool isExpandedAllowlistSuppressed() const;
    std::optional<NativeVisibilityPlan> expandedNativePlan() const;
    void updateExpandedRescue(bool releaseLanded, bool measuredUnrestrictedBar,
                              const std::vector<MenuBarItemSnapshot>& laidOutItems);
    const NativeExpandedRescueLatch& expandedRescue() const;
    static std::set<std::string> savedRescuedItemIdentifiers();
    void reapplyHidingAfterLayoutChange();
    std::set<std::string> runningBundleIdentifiers() const;
    rt::Task<void> pinControlToLeadingEdge(std::int64_t generation);
    void suspendExpandedRescue();
    void handlePointerEvent(NativeClockLiftPolicy::PointerEvent event, Point at);
    bool isNativeRestrictionLiftedForClock() const;
    static bool isNotificationCenterPresented();
    std::vector<Rect> fallbackClockRects() const;

    // --- Features (features/MenuBarFeaturesController.hpp) ----------------------------------------
    void observeFeatures();
    void hungryAppsDidChange();
    // The manager's own presenter for energy notices, beside the pins' one.
    PinnedNoticePresenter& energyNotice();
    // The running applications behind hidden or notch-covered icons, in the workspace's order.
    std::vector<HungryCandidate> hungryCandidates() const;
    void showNewArrivals();
    void stopNotificationPopoverMonitorsIfIdle();
    void showHungryApps();
    void quitHungryOnesFromMenu();
    void quitHungryAppFromMenu(ui::MenuItem& item);
    void ignoreHungryAppFromMenu(ui::MenuItem& item);
    void startNotificationPopoverMonitors();
    void handleNotificationPopoverClick(Point point, bool isPrimaryButton);
    const std::shared_ptr<ui::Popover>& newArrivalsPopover() const;
    const std::shared_ptr<ui::Popover>& hungryAppsPopover() const;
    std::size_t notificationPopoverMonitorCount() const;

    // --- Pin recording hooks --------------------------------------------------------------------
    void prepareForPinRecording();
    void pinRecordingDidEnd();

    // --- Sync -----------------------------------------------------------------------------------
    // The manager's side of sync is MenuBarSyncController (sync/), the service's local state.
    CloudSyncLocalSnapshot cloudSyncSnapshot();
    void applyCloudSyncLayout(const SyncedLayout& layout, const std::set<std::string>& placedByOtherMacs);
    rt::Task<bool> applyPendingSyncedItemOrder();
    void recordAppliedItemOrder();
    const std::optional<std::vector<std::string>>& syncedItemOrder() const;
    // The pin list changed (by the user or by sync) since the start.
    void pinListDidChange();

    // Collaborators.
    PinnedActionsController& pinnedActions() { return *pinnedActions_; }
    AccessibilityPermission& accessibilityPermission() { return accessibilityPermission_; }
    ToggleShortcutController* toggleShortcut() { return toggleShortcut_.get(); }

    // Reaches private state for tests; defined only in the tests' support (Tests/support).
    struct TestAccess;

    // The bundle identifier Corvane runs under ("com.brimloft.corvane" for a bare executable).
    static std::string ownBundleIdentifier();

    // --- Native half of the hosted-item refresh (MenuBarManager+NativeRefresh.cpp) --------------
    // Every hosted item seen, by identifier, with its icon.
    const std::map<std::string, MenuBarItem>& nativeItemCatalog() const;
    // The clock item's frames in AppKit screen coordinates, from the last scan that reached the agent.
    const std::vector<Rect>& nativeClockRects() const;
    // The last measured width of each item that stood, untrapped, in the bar.
    const std::map<std::string, double>& nativeLaneWidths() const;
    bool presentsLatchedItems() const;
    std::set<std::string> hiddenItemsReturningOnExpand() const;
    // The "notch" log's report of one expanded scan: header, slots, and one line per item.
    void logExpandedScan(const MenuBarAgentScanResult& scan,
                         const std::vector<MenuBarScreenGeometry>& screens, bool isRestricted,
                         bool releaseLanded, const std::vector<MenuBarItemSnapshot>& laidOut,
                         const std::vector<MenuBarItemSnapshot>& crowdedOut,
                         const std::vector<MenuBarItemSnapshot>& waiting,
                         const std::vector<MenuBarItemSnapshot>& returning, double now) const;
    // --- end of the native refresh block --------------------------------------------------------

  private:
    MenuBarManager(std::shared_ptr<AppUpdates> updates, CorvaneFeatures features, ShowSettings showSettings);
    void construct();

    // The manager is main-actor state: its entry points check it in builds with actor checks.
    [[no_unique_address]] rt::MainActorChecker actor_;

    // Each subsystem's own state, defined beside that subsystem and seen only by its files.
    struct ControlState;
    struct LaunchState;
    struct LayoutRepairState;
    struct ScanState;

    // Construction steps.
    void configureToggleShortcut();
    void configureTray();
    void installPinCallbacks();
    void observeDisplayChanges();
    void observeApplicationLaunches();
    void observeAccessibilityPermission();
    // Reads the trust state again (before a scan).
    void refreshAccessibilityTrust();
    void expandForPinRecording();

    // A cancelled tray press drops the native mode's reveal without re-applying the expanded plan.
    void forgetTrayReveal();

    // The native mode, for the rest of the manager: forwards (native/MenuBarManager+Native.cpp).
    void observePointerForClockLift();
    // Makes a running native collapse stale and stops the clock lift and the expanded rescue.
    void supersedeNativeCollapse();
    // Quitting: the native mode's work stops and its restriction is withdrawn first.
    void prepareNativeModeForTermination();
    bool hasNativeRestriction() const;
    bool hasNativeVisibilityInterface();
    void retainLaunchGrace(const std::set<std::int32_t>& running, double now);
    void recordNativeLaunches(const std::set<std::int32_t>& launched, double now);
    void refreshNativeRestrictionAfterLaunch();
    void scheduleNativeRescueScan();
    void watchLaunchedIcons();
    // Quitting: the native mode's tasks end with the manager's.
    void shutDownNativeVisibility();

    // Scans.
    struct ScanTargets {
        std::vector<RunningApplicationSnapshot> applications;
        std::map<std::string, ItemIcon> icons;
    };
    rt::Task<void> scanLoopTask();
    std::optional<double> scanBoundaryX();
    ScanTargets scanTargets() const;
    void publishScan(std::vector<MenuBarItemSnapshot> scanned, const std::map<std::string, ItemIcon>& icons);
    rt::Task<void> scanItemsOnce();
    rt::Task<void> refreshHostedItems();
    struct HostedScan {
        MenuBarAgentScanResult scan;
        std::map<std::string, ItemIcon> icons;
    };
    rt::Task<std::optional<HostedScan>> hostedScan(bool recordsSlots);
    rt::Task<void> arrangeHostedItemsAroundControl();
    rt::Task<std::vector<MenuBarItemSnapshot>>
    offscreenItems(std::vector<RunningApplicationSnapshot> applications,
                   std::vector<MenuBarItemSnapshot> scanned);
    // For the hosted scan and the launches (the scan's state is its own).
    void noteScanCompleted();
    void retainExtrasPresence(const std::set<std::int32_t>& running);
    // Applications that reported no items are asked again at the next scan.
    void requeryExtrasPresence(const std::set<std::int32_t>& processIdentifiers);

    // Layout repair.
    rt::Task<bool> performExpandedStatusItemGeometryRepair();
    rt::Task<bool> waitForStableStatusItemGeometry();
    rt::Task<bool> reseatSpacer();

    // Status items (the platform side).
    StatusItemRef makeStatusItem(double length, const std::string& autosaveName);
    void removeFromStatusBar(const StatusItemRef& item);
    void setLength(const StatusItemRef& item, double length);
    std::optional<Rect> statusItemWindowFrame(const StatusItemRef& item) const;

    // Start and its tasks (spawned through tasks_).
    rt::Task<void> startTask();
    rt::Task<void> requestCollapseTask(std::int64_t id, bool persist, bool showConfigurationOnFailure);
    rt::Task<void> trayPathCollapseTask();
    rt::Task<void> pinRecordingExpandTask();
    rt::Task<void> applyTask(bool expandAfterwards);
    // The toggle held back during an apply, once the run has ended.
    void releaseToggleHeldDuringApply();
    rt::Task<void> arrivalScanTask();
    rt::Task<void> trustGrantedTask();
    rt::Task<void> displayChangedTask();
    rt::Task<void> reconcileTask();
    // Stops the rescans that follow a launch (hiding/MenuBarManager+Launches.cpp).
    void cancelArrivalScans();

    // Collaborators and construction arguments.
    std::unique_ptr<PinnedActionsController> pinnedActions_;
    std::shared_ptr<AppUpdates> updates_;
    ShowSettings showSettings_;
    std::shared_ptr<NewArrivalsManager> newArrivals_;
    std::shared_ptr<HungryIconsMonitor> hungryIcons_;
    std::shared_ptr<CloudSyncService> cloudSync_;
    AccessibilityPermission& accessibilityPermission_;
    std::unique_ptr<ToggleShortcutController> toggleShortcut_;

    // Own status items.
    StatusItemRef controlItem_;
    StatusItemRef spacerItem_;
    std::int64_t statusItemAutosaveVersion_ = 1;

    // State.
    MenuBarRuntimeMode runtimeMode_ = MenuBarRuntimeMode::divider;
    bool launchedAsFreshInstall_ = false;
    bool isAwaitingFirstRunDefault_ = false;
    bool isAwaitingInitialState_ = true;
    std::optional<double> lastExpandUptime_;
    CollapseRequestTracker collapseRequests_;
    bool collapsesAfterPinRecording_ = false;

    // Control item and configuration popover (app shell; app/MenuBarManager+ControlState.hpp).
    rt::Task<void> configurationOpeningTask(std::int64_t request);
    rt::Task<void> popoverRestoreTask();
    rt::Task<void> showConfigurationAfterTrayCleanup();
    void placeTrayPill();
    // An apply settles the collapsed state itself: closing the popover after it restores nothing.
    void dropCollapsedStateRestore();
    // Drops a configuration opening that has not shown yet.
    void cancelPendingConfiguration();
    // The delegate of every popover at the control item, made on first use.
    const std::shared_ptr<ui::PopoverDelegate>& managerPopoverDelegate();
    // The feature popovers, for the click routing, the popovers' delegate and the tray.
    void closeNewArrivalsPopover();
    void closeHungryAppsPopoverForTray();
    void featurePopoverDidClose(ui::Popover* popover);
    SubsystemState<ControlState> control_;

    // Scans (hiding/MenuBarManager+ScanState.hpp).
    SubsystemState<ScanState> scan_;

    // Layout repair (hiding/MenuBarManager+LayoutRepairState.hpp).
    SubsystemState<LayoutRepairState> layoutRepair_;

    // Apply.
    bool isApplyStarting_ = false;
    // The state the toggle asked for while an apply ran: it is held back until the run ends.
    std::optional<bool> collapseAskedDuringApply_;
    // The drag of the running apply while it is posted; quitting cancels it and waits for its
    // release, so the process never ends with the button held down.
    rt::ReplaceableTask<MenuBarMoveResult> applyMoveInFlight_;
    rt::ReplaceableTask<MenuBarCommandDragResult> hostedDragInFlight_;
    // Set once quitting has begun: no apply starts and a running one posts no further drag.
    bool isPreparingForTermination_ = false;

    // Launches (hiding/MenuBarManager+LaunchState.hpp).
    SubsystemState<LaunchState> launches_;

    // Sync (sync/MenuBarSyncController.hpp); shared, as the sync service holds it weakly.
    std::shared_ptr<MenuBarSyncController> sync_;
    void configureSync();
    // The first sync pass took the layout from iCloud.
    bool didAdoptRemoteLayout() const;
    // A synced setting changed here: the service makes a pass soon.
    void syncedStateDidChange();

    // Observers.
    std::optional<ns::Observation> screenObserver_;
    rt::Subscription accessibilityObservation_;

    // --- Native half of the hosted-item refresh (MenuBarManager+NativeRefresh.cpp) --------------
    static MenuBarItem hostedMenuBarItem(const MenuBarItemSnapshot& snapshot,
                                         const std::map<std::string, ItemIcon>& icons);
    rt::Task<void> publishHostedScan(HostedScan hosted);
    rt::Task<std::vector<MenuBarItemSnapshot>> crowdedOutItems(std::vector<MenuBarItemSnapshot> scanned,
                                                               bool includesConfiguredHidden,
                                                               std::set<std::string> latchedIdentifiers);
    void pruneNativeItemCatalog(const std::set<std::string>& scannedIdentifiers);
    // --- end of the native refresh block --------------------------------------------------------

    // The controllers the manager owns, each with its own tasks; they go after the manager's tasks
    // and before the state they reach through HidingCore.
    SubsystemPtr<TrayActivationController> trayActivation_;
    // The tray's panel side, made with the activation by configureTray (tray/).
    std::unique_ptr<NotchTray> tray_;
    // The features' wiring and popovers; shared, as their popovers and the energy monitor hold it
    // weakly.
    std::shared_ptr<MenuBarFeaturesController> features_;
    void configureFeatures();
    SubsystemPtr<NativeVisibilityController> nativeVisibility_;
    SubsystemPtr<NativeVisibilityController> makeNativeVisibility();

    // Every task the manager starts. Last, so that the tasks go before anything they use.
    rt::TaskScope tasks_;
};
