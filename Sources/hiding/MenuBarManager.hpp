#pragma once

#include "Platform/api/Observation.hpp"
#include "Platform/runtime/MainActor.hpp"
#include "Platform/runtime/ObservableObject.hpp"
#include "Platform/runtime/Subscription.hpp"
#include "Platform/runtime/TaskScope.hpp"
#include "Sources/hiding/CollapseRequestTracker.hpp"
#include "Sources/hiding/HidingCore.hpp"
#include "Sources/hiding/NotchTray.hpp"
#include "Sources/hiding/SubsystemPtr.hpp"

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
class Button;
class StatusBarButton;
class Menu;
} // namespace ui

// Collaborators the manager holds by pointer or reference, or names only in declarations: their
// headers stay out of every file that includes this one.
class AccessibilityPermission;
struct AttentionSources;
class AppUpdates;
struct CoralPulseTrigger;
class ControlItemController;
class ControlShell;
struct CorvaneFeatures;
struct HungryApp;
struct HungryCandidate;
class HungryIconsMonitor;
class NotchTrayController;
class TrayActivationController;
class NativeMode;
class NativeVisibilityController;
struct MenuBarTrayEntry;
struct MenuBarItemAssignment;
struct NewArrival;
enum class NewArrivalDecision;
class NewArrivalsManager;
class OwnStatusItems;
class PinnedActionsController;
enum class SettingsPane;
class ToggleShortcutController;
class CloudSyncService;
class MenuBarSyncController;
class LayoutSync;
class MenuBarFeaturesController;
class HidingFeatures;
struct VarnholtPolicy;
class LaunchWatch;
class ConfigurationApply;
class MenuBarScanLoop;

// The one central controller: the picture of the menu bar, the configured-hidden set, collapsing and
// expanding, and the glue to the classes that own the rest. It lives on the main loop; its members
// are defined in MenuBarManager+Topic.cpp files beside their subsystems (Sources/README.md).
//
// Its tasks are spawned through tasks_, its last member: they go first and are never resumed again,
// so they use `this` across their waits. A caller awaiting a member coroutine holds the manager.
class MenuBarManager final : public rt::ObservableObject,
                             public HidingCore,
                             public std::enable_shared_from_this<MenuBarManager> {
  public:
    using ShowSettings = std::function<void(std::optional<SettingsPane>)>;
    using StatusItemRef = std::shared_ptr<ui::StatusItem>;

    // Builds the manager and runs its construction (status items, observers, start task).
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
    bool confirmAccessibilityTrust() override;

    // --- Collapse, expand and toggle ------------------------------------------------------------
    void toggleCollapse() override;
    void requestCollapse(bool persist, bool showConfigurationOnFailure);
    void returnToCollapsedBar(const std::string& why) override;
    bool owesCollapse() const override;
    // Makes the owed collapse once nothing holds the bar open (Configure, a recording, an apply).
    void collapseIfOwed();
    bool collapse(bool persist) override;
    bool collapseAfterLostAccess() override;
    void reportMovesNeedAccess() override;
    void expand(bool persist) override;
    bool isBarCollapsed() const override { return isCollapsed.get(); }
    void markCollapsed(bool collapsed) override { isCollapsed = collapsed; }
    void storeStartCollapsed(bool collapsed) override;
    bool isCollapsePending() const override { return collapseRequests_.isPending(); }
    bool isApplyRunning() const override { return isApplyingConfiguration.get(); }
    bool isPreparingForTermination() const override { return isPreparingForTermination_; }
    std::optional<double> lastExpandUptime() const override { return lastExpandUptime_; }
    const std::set<std::string>& hiddenRules() const override { return hiddenItemIdentifiers.get(); }
    void adoptHiddenRules(const std::set<std::string>& rules) override;
    void adoptPlacedElsewhere(const std::set<std::string>& identifiers, MenuBarZone zone) override;
    LayoutSync& layoutSync() const override;
    rt::Publisher<std::set<std::string>> hiddenRulesChanges() const override;
    void replaceHiddenRules(std::set<std::string> rules) override;
    void reportProgress(std::string text) override { applyProgress = std::move(text); }
    const std::vector<MenuBarItem>& scannedItems() const override { return detectedItems.get(); }
    void publishScannedItems(std::vector<MenuBarItem> items) override;
    rt::Task<std::optional<std::vector<MenuBarItemSnapshot>>> hostedBarItems() override;
    void reportError(std::string message) override { errorMessage = std::move(message); }
    void clearError() override { errorMessage = std::nullopt; }
    void withdrawError(std::string_view message) override {
        if (errorMessage.get() == message) errorMessage = std::nullopt;
    }
    void withdrawRefusedShow(const std::string& itemName) override;
    // Takes the line of an apply's report about the item's move to that side; whether there was one.
    bool withdrawReportedMove(const std::string& itemName, MenuBarZone targetZone);
    double collapsedSpacerLength() const;
    const CollapseRequestTracker& collapseRequests() const { return collapseRequests_; }

    // --- Configured-hidden set ------------------------------------------------------------------
    bool isConfiguredHidden(const MenuBarItem& item) const;
    std::vector<MenuBarItem> visibleItems() const;
    std::vector<MenuBarItem> hiddenItems() const;
    VarnholtPolicy collapsePolicy() const;
    void assignItem(const MenuBarItem& item, bool hidden) override;
    void assignItems(const std::vector<MenuBarItem>& items, bool hidden);
    void persistHiddenItemIdentifiers() override;
    bool resolveEarlierPlaceRules() override;
    std::set<std::string> storedHiddenRules() const override;
    bool setItems(const std::vector<std::string>& identifiers, bool hidden);
    void relayoutAfterHiddenChange(const std::vector<MenuBarItem>& items) override;
    // After a scan: moves the items found of an application its bare rule hides as a whole.
    void placeFoundItemsOfApplicationRules();
    void noteAskedIntoView(const std::vector<std::string>& identifiers) override;
    // After a scan pass of a collapsed bar: moves back a configured-hidden item found on the visible
    // side, and brings into view an arrival the user chose to show that stands on the hidden side.
    void rehideAfterCollapsedScan();
    void retryRefusedShows();
    // After a scan pass of a collapsed bar: brings into view an item owed a move there that its
    // application put back behind the spacer, where no scan finds it. Whether such an item is still
    // unseen while its application runs.
    bool showOwedItemsBehindSpacer();
    // Looks again every few seconds while that holds and the bar stays collapsed.
    rt::Task<void> owedItemsBehindSpacerWatch();

    // --- Scans ----------------------------------------------------------------------------------
    rt::Task<void> refreshItemsNow() override;
    void scanMenuBarItems();
    bool hasCompletedScan() const override;
    rt::Task<std::vector<ExtrasMenuBarPresence>>
    queryExtrasPresence(std::vector<RunningApplicationSnapshot> candidates, std::set<std::int32_t> running,
                        std::set<std::int32_t> askedAnyway) override;
    void noteScanCompleted() override;

    // --- Own status items: forwards to OwnStatusItems (hiding/OwnStatusItems.hpp) --------------
    OwnStatusItems& statusItems() { return *statusItems_; }
    const OwnStatusItems& statusItems() const { return *statusItems_; }
    void configureStatusItems(bool forcePositionSeed) override;
    void removeStatusItems() override;
    const StatusItemRef& controlItem() const override;
    const StatusItemRef& spacerItem() const;
    ui::StatusBarButton* controlButton() const override;

    // --- Layout repair --------------------------------------------------------------------------
    rt::Task<bool> ensureExpandedStatusItemGeometry() override;
    rt::Task<bool> bringControlBackIntoLane() override;
    // The control may be on its way back into the lane: the layout repair or the keeper is under
    // way, the start's own check of the layout is still to come (the control is made wherever the
    // bar last kept it, which a narrower or fuller bar may have put behind the notch), or a native
    // collapse has yet to pin it beside the notch.
    bool isRepairingStatusItemLayout() const;
    std::optional<Rect> validControlGlyphFrame() const override;
    std::optional<Rect> controlButtonScreenFrame() const override;
    bool isSpacerLeftOfControl() const override;
    bool isSpacerWidened() const override;
    bool isLayingOutOwnItems() const override;
    void removeSupersededStatusItemDefaults() override;

    // --- Geometry -------------------------------------------------------------------------------
    std::vector<MenuBarScreenGeometry> menuBarScreenGeometries() const override;
    bool hasNotchedDisplay() const;
    std::optional<Rect> statusItemButtonScreenFrame(const StatusItemRef& item) const;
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
    // The hint it may show is the app shell's (controlShell()).
    rt::Task<void> applyFirstRunDefaultIfReady();
    // The first run's apply, begun now or by a run that quit during it: then the hint, or the
    // configuration with what the apply reported.
    rt::Task<void> finishFirstRunApply();

    // --- Applying a configuration ---------------------------------------------------------------
    void applyConfigurationAndHide();
    rt::Task<void> applyConfiguration();
    rt::Task<bool> waitForMoveVerification(MenuBarItemSnapshot item, MenuBarZone targetZone) override;
    rt::Task<ItemPlacementOutcome> placeItems(std::optional<std::vector<MenuBarItemSnapshot>> only) override;
    rt::Task<MenuBarCommandDragResult>
    holdHostedDrag(std::function<MenuBarCommandDragResult()> drag) override;

    // --- Control item and configuration popover: ControlItemController (app/) ------------------
    // What the hiding core asks of it: the configuration's state and closing, the first-run hint.
    ControlShell& controlShell();
    const ControlShell& controlShell() const;
    void showConfiguration();
    const std::shared_ptr<ui::Popover>& configurationPopover() const;
    void popoverDidClose(ui::Popover* popover);
    void updateControlIcon() override;
    void handleControlClick();
    void showContextMenu(ui::Button& button);
    void pulseControl(CoralPulseTrigger trigger);
    std::vector<HungryApp> bannerHungryApps() const;
    void revealHungryApps();
    void appendHungryApps(ui::Menu& menu);
    NewArrivalsManager* newArrivals() const { return newArrivals_.get(); }
    HungryIconsMonitor* hungryIcons() const { return hungryIcons_.get(); }
    // The features' pending arrivals and energy monitor as the app shell's views read them.
    AttentionSources attentionSources() const;
    CloudSyncService* cloudSync() const { return cloudSync_.get(); }
    AppUpdates* updates() const { return updates_.get(); }

    // --- Tray: the panel's side and the activation (tray/NotchTrayController, TrayActivationController)
    void syncNotchTray() { tray_->sync(); }
    void scheduleNotchTraySettle() { tray_->scheduleSettle(); }
    void stopObservingNotch();
    bool cancelPendingTrayActivation();
    bool cancelPendingTrayRehide(bool shouldRestoreTrayActivationSpace);
    void cancelTrayPress();
    rt::Task<bool> ensureTrayActivationCleanup();
    rt::Task<void> returnTrayItemsLeftInView();
    void returnTrayItemsLeftInViewWhenFree();
    // A collapse that takes effect withdraws the text of one refused before.
    void withdrawCollapseRefusal();
    void noteTrayAccessGranted();
    // The same for the moves to the hidden side that a change of the hidden set owed when Corvane
    // quit (noted until seen through), and for an arrival Corvane hid itself that stands in view.
    rt::Task<void> returnOwedItemsLeftInView();
    // Notes the items a change sends to the hidden side, and drops those a scan sees placed.
    void noteOwedHiddenMoves(const std::vector<MenuBarItemAssignment>& assignments);
    void noteOwedHiddenMoves(const std::vector<MenuBarItem>& items) override;
    void dropSettledOwedHiddenMoves();
    // The collapse's pending moves less those Corvane owes itself (another Mac's hide, an arrival):
    // these are the user's edits awaiting Apply; the owed ones the collapse makes.
    std::vector<MenuBarItemAssignment> movesAwaitingApply() const;
    // The same with the shows the user made: what a run would carry out that only Apply may.
    bool hasEditsAwaitingApply() const;
    // Configure's lists placed the items on a side: the move there waits for Apply.
    void noteConfigureEdit(const std::vector<MenuBarItem>& items, bool hidden);
    // The user put the item on that side in Configure and has not applied it since, and no change
    // of the hidden set owes it the same move: a run for a change leaves it where it stands.
    bool editAwaitsApply(const std::string& id, MenuBarZone zone) const;
    // Configure is open on edits awaiting Apply: a change of the hidden set waits for its close.
    bool holdsChangeForConfiguration();
    // Configure closed without Apply: a change of the hidden set it held is carried out now.
    void placeChangeHeldForConfiguration();
    // A change of the hidden set whose items already stand where the set wants them: what a failed
    // run said and left behind for them is taken back.
    void settleChangeWithNothingToMove(const std::vector<MenuBarItem>& changed);
    std::vector<MenuBarTrayEntry> trayEntries() const;
    Rect trayAnchorFrame() const;
    void tuckTray();
    void activateTrayEntry(const MenuBarTrayEntry& entry);
    NotchTrayController& notchTray() const;
    TrayActivationController& trayActivation() { return *trayActivation_; }
    // The native mode's tray click and its reveal (native/NativeVisibilityController.hpp).
    const std::optional<std::string>& revealedTrayItemIdentifier() const;
    void activateNativeTrayEntry(const MenuBarTrayEntry& entry);

    // --- Native visibility: forwards to NativeVisibilityController (native/) ---------------------
    NativeVisibilityController& nativeVisibility() { return *nativeVisibility_; }
    const NativeVisibilityController& nativeVisibility() const { return *nativeVisibility_; }
    rt::Task<NativeCollapseOutcome> performNativeCollapse(bool persist);
    rt::TaskHandle<void> syncExpandedRestriction();
    void prepareExpandedRestriction();
    void updateExpandedRescue(bool releaseLanded, bool measuredUnrestrictedBar,
                              const std::vector<MenuBarItemSnapshot>& laidOutItems);
    static std::set<std::string> savedRescuedItemIdentifiers();
    void reapplyHidingAfterLayoutChange() override;
    void suspendExpandedRescue();
    bool presentsLatchedItems() const;
    std::set<std::string> hiddenItemsReturningOnExpand() const;

    // --- Features (features/MenuBarFeaturesController.hpp) ----------------------------------------
    MenuBarFeaturesController& features() { return *features_; }
    void observeFeatures();
    void hungryAppsDidChange();
    // The running applications behind hidden or notch-covered icons, in the workspace's order.
    std::vector<HungryCandidate> hungryCandidates() const;
    void showNewArrivals();
    void stopNotificationPopoverMonitorsIfIdle();
    const std::shared_ptr<ui::Popover>& newArrivalsPopover() const;
    const std::shared_ptr<ui::Popover>& hungryAppsPopover() const;

    // --- Pin recording hooks --------------------------------------------------------------------
    void prepareForPinRecording();
    void pinRecordingDidEnd();

    // --- Sync (sync/MenuBarSyncController.hpp, the service's local state) ------------------------
    MenuBarSyncController& syncController() { return *sync_; }
    rt::Task<bool> applyPendingSyncedItemOrder();
    void recordAppliedItemOrder();
    const std::optional<std::vector<std::string>>& syncedItemOrder() const;

    // Collaborators.
    PinnedActionsController& pinnedActions() { return *pinnedActions_; }
    AccessibilityPermission& accessibilityPermission() { return accessibilityPermission_; }
    ToggleShortcutController* toggleShortcut() { return toggleShortcut_.get(); }

    // Reaches private state for tests; defined only in the tests' support (Tests/support).
    struct TestAccess;

    // The bundle identifier Corvane runs under ("com.brimloft.corvane" for a bare executable).
    static std::string ownBundleIdentifier();

  private:
    bool collapse(bool persist, bool needsCurrentScan);
    MenuBarManager(std::shared_ptr<AppUpdates> updates, CorvaneFeatures features, ShowSettings showSettings);
    void construct();

    // The manager is main-actor state: its entry points check it in builds with actor checks.
    [[no_unique_address]] rt::MainActorChecker actor_;

    // Construction steps.
    void configureToggleShortcut();
    void configureTray();
    // The energy monitor's part of the tray, which the features' side fills.
    void configureTrayEnergy();
    void installPinCallbacks();
    void observeDisplayChanges();
    void observeApplicationLaunches();
    void observeAccessibilityPermission();
    void observeCollapseForControl();
    void refreshAccessibilityTrust();
    void expandForPinRecording();

    // A cancelled tray press drops the native mode's reveal without re-applying the expanded plan.
    void forgetTrayReveal();
    // The pins' side of the tray: a running recording hears of the item a cell opens, and the
    // recording panel keeps out of the tray's way (hiding/+Observers).
    void tellPinsTrayItemWillActivate(const MenuBarItemSnapshot& item);
    void keepRecordingPanelClearOfTray();

    // The native mode, for the rest of the manager (native/MenuBarManager+Native.cpp).
    NativeMode& nativeMode() const;
    // The native mode runs, with its controller made.
    bool isNativeModeActive() const;

    // Start and its tasks (spawned through tasks_).
    rt::Task<void> startTask();
    rt::Task<void> requestCollapseTask(std::int64_t id, bool persist, bool showConfigurationOnFailure);
    rt::Task<void> trayPathCollapseTask();
    rt::Task<void> pinRecordingExpandTask();
    rt::Task<void> trustGrantedTask();
    rt::Task<void> displayChangedTask();

    // Collaborators and construction arguments.
    std::unique_ptr<PinnedActionsController> pinnedActions_;
    std::shared_ptr<AppUpdates> updates_;
    ShowSettings showSettings_;
    std::shared_ptr<NewArrivalsManager> newArrivals_;
    std::shared_ptr<HungryIconsMonitor> hungryIcons_;
    std::shared_ptr<CloudSyncService> cloudSync_;
    AccessibilityPermission& accessibilityPermission_;
    std::unique_ptr<ToggleShortcutController> toggleShortcut_;

    // Own status items and their layout repair (hiding/OwnStatusItems.hpp).
    SubsystemPtr<OwnStatusItems> statusItems_;
    SubsystemPtr<OwnStatusItems> makeStatusItems();
    // The keeper brought the control back into the lane: a collapsed bar's spacer, made anew beside
    // it, widens again, and the items' places are read off the bar as it stands now.
    void controlReturnedToLane();

    // State.
    MenuBarRuntimeMode runtimeMode_ = MenuBarRuntimeMode::divider;
    bool launchedAsFreshInstall_ = false;
    bool isAwaitingFirstRunDefault_ = false;
    bool isAwaitingInitialState_ = true;
    // The start has not yet looked at the layout of the items it made.
    bool isStartLayoutCheckPending_ = true;
    std::optional<double> lastExpandUptime_;
    CollapseRequestTracker collapseRequests_;
    bool collapsesAfterPinRecording_ = false;
    // Items meant to be shown that an apply left on the hidden side, with their process: macOS
    // kept them there, and a collapsed scan does not try them again while that process runs. Only
    // those that stood there as the run began: one that came back there during it (its application
    // opened again) was not tried.
    using ProcessItem = std::pair<std::string, std::int32_t>;
    std::set<ProcessItem> showingTried_;
    // The items a scan found of applications their bare rule hides as a whole, while it does.
    std::set<ProcessItem> applicationRulesPlaced_;
    // Items owed a move into view that stood unseen behind the spacer at the last collapsed scan,
    // with their process: each is brought out once while it stands there, not again after a move
    // macOS refused until it leaves and comes back.
    std::set<ProcessItem> owedShowsBehindSpacer_;
    rt::ReplaceableTask<> owedBehindSpacerWatch_;
    static constexpr double owedBehindSpacerWatchSeconds = 5;
    // Stored rules in an earlier version's count of places, kept out of the rules read until a scan
    // tells what they named; stored beside the rules until then.
    std::set<std::string> earlierPlaceRules_;
    // Items the user moved to a side in Configure without an Apply since, with that side: a run for
    // a change of the hidden set leaves them where they stand, and Configure open on one holds such
    // a run back until it closes.
    std::map<std::string, MenuBarZone> editsAwaitingApply_;
    // A change of the hidden set was held back for Configure open on such edits: its close runs it.
    bool hiddenChangeHeldForConfiguration_ = false;
    // Items meant to be shown that the control passed on its way back into the lane (the bar filled
    // it) went to the hidden side for want of room: each is owed a move into view in the ledger, so
    // that a collapsed scan brings it back once the lane beside the control has room, in this run or
    // after a quit. Those that stood in view at the last look; with no look yet (the start's repair),
    // those that now stand left of the control within the stretch it crossed.
    rt::Task<void> notePassedByKeeper(std::optional<std::set<ProcessItem>> shownInView);
    std::set<ProcessItem> shownItemsHiddenAtApplyStart_;
    std::set<ProcessItem> shownItemsOnHiddenSide() const;
    void noteApplyRunning(bool running);
    // Items the user asked into view whose way there is not yet known (their application quit
    // meanwhile, or no run has ended since): one found left out for room is said, once.
    void sayLeftOutForRoom(const std::vector<MenuBarItem>& leftOut);
    // The native mode lays the items out itself: after a scan of the collapsed bar, an item the user
    // asked into view that stands out of reach (behind the notch, without a slot) is said once, and
    // one in reach (or hidden by the user since) is no longer owed.
    void settleOwedShowsLaidOutNatively();

    // Control item and configuration popover (app/ControlItemController.hpp).
    SubsystemPtr<ControlItemController> control_;
    SubsystemPtr<ControlItemController> makeControlItem();
    // The feature popovers, for the tray.
    void closeHungryAppsPopoverForTray();

    // Set once quitting has begun: no apply starts and a running one posts no further drag.
    bool isPreparingForTermination_ = false;

    // Sync (sync/MenuBarSyncController.hpp); shared, as the sync service holds it weakly.
    std::shared_ptr<MenuBarSyncController> sync_;
    void configureSync();

    // Observers.
    std::optional<ns::Observation> screenObserver_;
    rt::Subscription accessibilityObservation_;
    rt::Subscription collapseObservation_;

    // The controllers the manager owns, each with its own tasks; they go after the manager's tasks
    // and before the state they reach through HidingCore.
    SubsystemPtr<TrayActivationController> trayActivation_;
    // The tray's panel side, made with the activation by configureTray (tray/).
    std::unique_ptr<NotchTray> tray_;
    // Shared: the features' popovers and the energy monitor hold it weakly.
    std::shared_ptr<MenuBarFeaturesController> features_;
    void configureFeatures();
    HidingFeatures& hidingFeatures() const;
    SubsystemPtr<NativeVisibilityController> nativeVisibility_;
    SubsystemPtr<NativeVisibilityController> makeNativeVisibility();
    // The scans (hiding/MenuBarScanLoop.hpp) and the launches (hiding/LaunchWatch.hpp): the rescans
    // after a launch go before the scan loop they wait for, and both before the native mode.
    SubsystemPtr<MenuBarScanLoop> scanLoop_;
    SubsystemPtr<MenuBarScanLoop> makeScanLoop();
    SubsystemPtr<LaunchWatch> launchWatch_;
    SubsystemPtr<LaunchWatch> makeLaunchWatch();
    // Applying a configuration (hiding/ConfigurationApply.hpp): its runs use everything above.
    SubsystemPtr<ConfigurationApply> apply_;
    SubsystemPtr<ConfigurationApply> makeApply();

    // A scan's follow-up that something held back (an apply running, the tray holding an item in
    // view): the bar is scanned again once nothing does, so that the follow-up is not lost.
    void rescanWhenFree();
    bool rescanOwed_ = false;
    rt::ReplaceableTask<> rescanWhenFreeTask_;
    rt::Task<void> rescanOnceFree();

    // Waits, looking every `poll`, until no apply runs and the tray holds nothing of the bar; false
    // when the wait was cut or Corvane is leaving. Looked at rather than told: the holds end on many
    // roads (an apply's end, the tray's re-hide or its clean-up, a cancellation), and none of them
    // has to remember to ask. `whileHeld` runs after each look that finds the bar still held.
    rt::Task<bool> untilBarFree(rt::Duration poll, std::function<void()> whileHeld = {});

    // A change of the hidden set that came while the tray held the bar: its run starts once the
    // tray has given the bar back.
    bool isTrayHoldingBar() const;
    bool isCollapsedForUser() const;
    void applyHiddenChangeOnceTrayFree();
    // A move of a change of the hidden set is still owed (from this run or the last).
    bool owesHiddenChange() const;
    bool hiddenChangeHeldForTray_ = false;
    rt::ReplaceableTask<> heldHiddenChangeTask_;
    rt::Task<void> applyHeldHiddenChange();
    void sayHiddenChangeHeldForTray();
    // The name an owed item is said by; the names scans saw this session, by identifier and by
    // bundle identifier.
    std::string owedItemName(const std::string& item) const;
    std::map<std::string, std::string> namesSeen_;

    // Every task the manager starts. Last, so that the tasks go before anything they use.
    rt::TaskScope tasks_;
};
