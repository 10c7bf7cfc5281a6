#pragma once

#include "Platform/runtime/SharedTask.hpp"
#include "Platform/runtime/Task.hpp"
#include "Platform/runtime/TaskScope.hpp"
#include "Sources/hiding/HidingCore.hpp"
#include "Sources/items/MenuBarItemActivator.hpp"
#include "Sources/tray/MenuBarTrayEntry.hpp"
#include "Sources/tray/TrayPressTracker.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>

// Opening the item behind a chosen tray cell. Expanded, the item is pressed where it stands.
// Collapsed, a hidden item is first brought into view (with Corvane's own items taken out of the
// bar when there is no other room), pressed, and once what it opened has closed, put back on the
// hidden side by one cleanup that every caller shares, before the bar collapses again. The native
// mode's road presses through the same press (startPress).
//
// Owned by the manager, which it reaches through HidingCore. Every piece of work that presses or
// drags is held by a member here, so that it ends with the controller.
class TrayActivationController {
  public:
    // What the activation needs of the tray panel, the pins and the native mode.
    struct Hooks {
        // Closes the tray panel and forgets a tuck: a relocation takes the tray down.
        std::function<void()> closeTray;
        // The item about to be opened (a running pin recording watches for it).
        std::function<void(const MenuBarItemSnapshot&)> itemWillActivate;
        // The native mode's own road for a click.
        std::function<void(const MenuBarTrayEntry&)> activateNative;
        // A cancelled press takes the native mode's reveal with it.
        std::function<void()> forgetReveal;
    };

    TrayActivationController(HidingCore& core, Hooks hooks);
    ~TrayActivationController();
    TrayActivationController(const TrayActivationController&) = delete;
    TrayActivationController& operator=(const TrayActivationController&) = delete;

    // A click on a cell: the native road, the in-place press or the relocation.
    void activate(const MenuBarTrayEntry& entry);
    // The item behind an entry as it stands now: the last scan's snapshot, under the process that
    // runs its application now.
    MenuBarItemSnapshot activationSnapshot(const MenuBarTrayEntry& entry) const;
    // Presses the item where it stands (expanded bar).
    void activateInPlace(const MenuBarTrayEntry& entry);
    // Brings the item's application to the front: by process, else by bundle identifier.
    static void activateOwningApplication(const MenuBarItemSnapshot& item);

    // Starts a press: the optional steps before and after it run on the main actor, the activation
    // in detached work. Callers end the running press first (cancelPress).
    using PressStep = std::function<rt::Task<void>()>;
    using PressFollowUp = std::function<rt::Task<void>(MenuBarItemActivationResult)>;
    void startPress(MenuBarItemSnapshot item, bool activatesOwningApplicationOnFailure,
                    PressStep beforeActivation, PressFollowUp afterActivation,
                    std::function<MenuBarItemActivationResult()> activation);
    void cancelPress();

    // How long a tray click keeps its moment while the user holds a button elsewhere: an
    // activation that held back its click or move under the button goes on after a release within
    // it; after a longer drag or selection a menu opening would come as a surprise, so the click
    // then opens nothing, quietly.
    static constexpr double heldClickPatience = 3.0;
    // How many times a relocation plans again when the screens changed under it; beyond that the
    // item goes back unopened.
    static constexpr int screenChangeReplans = 3;
    // How long the way back waits for Corvane's own items to stand in the lane again (a new screen
    // put them behind the notch, and the layout repair is bringing them back).
    static constexpr double ownItemsPatience = 8.0;
    // A way back that failed (access away, moves refused) is tried again this long after, as many
    // times at most: macOS may stop refusing without telling anyone, and only a try shows it. The
    // bar stays expanded between the tries, so one refused for good costs a drag now and then, not
    // a flicker; past the last try the user's next collapse tries again.
    static constexpr double wayBackRetryInterval = 30.0;
    static constexpr int wayBackRetries = 10;
    // How long the way back waits for a held button before the bar, showing its hidden side while
    // Corvane's own items are not yet in place, is called expanded rather than collapsed.
    static constexpr double wayBackHoldPatience = 3.0;

    bool cancelPendingActivation();
    bool cancelPendingRehide(bool shouldRestoreActivationSpace);
    rt::Task<bool> ensureCleanup();
    // The start: items an earlier run brought into view for a tray click and could not see back to
    // the hidden side are put back if they still stand in view against the configuration.
    // Run again whenever nothing else is under way and a noted item may be put back (a scan found it,
    // it may still appear). An item a run could not put back is held as a tray click's way back that
    // failed, and tried again as that one is.
    rt::Task<void> returnItemsLeftInView();
    void returnItemsLeftInViewWhenFree();
    // Access came back: every noted item is worth a try again.
    void accessibilityGranted();
    // Items an earlier run left in view are being put back (or found refused, and held).
    bool isReturningNotedItems() const { return state_.noteDrain.isRunning(); }
    // How long a noted item whose application runs may stay unseen before its note goes: an item
    // appears a few seconds after its application starts.
    static constexpr double unseenItemPatience = 15.0;
    // A press, a pending relocation or the space reserved for one.
    bool isBusy() const;
    // Busy, or an item still out of its place: a re-hide or the cleanup pending.
    bool holdsRelocatedItem() const;
    // An item is still out of its place after a way back that failed, and only a later try (or the
    // user) will see it back: nothing is under way with it now.
    bool waitsToRetryWayBack() const;
    // Ends every task and every piece of work of the controller (quitting).
    void shutdown();

    struct Interaction {
        MenuBarItemSnapshot item;
        MenuBarItemActivationReceipt receipt;
    };
    struct State {
        // The press of the in-place and native roads; only the press whose number is the latest acts.
        TrayPressTracker presses;
        rt::ReplaceableTask<> pressTask;
        rt::ReplaceableTask<MenuBarItemActivationResult> pressWorker;
        // A relocation of a hidden item for a collapsed tray click: its task while it runs, and its
        // blocking worker, kept after a cancellation until the cleanup has waited for it.
        rt::ReplaceableTask<> pendingActivationTask;
        bool hasPendingActivationTask = false;
        rt::ReplaceableTask<MenuBarItemActivationResult> pendingActivationWorker;
        // The item brought into view that must go back to the hidden side, and the drag that does.
        std::optional<MenuBarItemSnapshot> pendingRelocatedItem;
        rt::ReplaceableTask<MenuBarMoveResult> returnDrag;
        rt::ReplaceableTask<> pendingRehideTask;
        // The later try of a way back that failed, and how many such tries were made since.
        rt::ReplaceableTask<> wayBackRetry;
        int wayBackRetriesMade = 0;
        // Whether the bar collapses once the item is back: always after a tray click (the bar was
        // collapsed for it); after the start's put-back only where the user keeps it collapsed.
        bool collapsesAfterWayBack = true;
        // The one cleanup every caller shares; cleared by its creator unless a newer one replaced it.
        std::optional<rt::SharedTask<bool>> pendingCleanupTask;
        std::int64_t activationGeneration = 0;
        std::int64_t rehideGeneration = 0;
        std::int64_t cleanupGeneration = 0;
        // Corvane's own items were removed to make room for a relocated item; restoring: made again,
        // their geometry not yet confirmed.
        bool isActivationSpaceReserved = false;
        bool isActivationSpaceRestoring = false;
        // How wide the control stood when its room was given: what the lane must hold to take it back.
        std::optional<double> reservedControlWidth;
        // The control stood in the lane with its spacer beside it when its room was given: its
        // stored place is a sound one to come back to.
        bool reservedFromSoundPlace = false;
        bool tucksWhateverTheRoom = false;
        // The relocated item the tuck took to the lane's leading edge, left of where Corvane's own
        // items come back.
        std::optional<std::string> tuckedItem;
        // The run putting back items noted in view; the noted items it tried, by process; those not
        // seen yet though their application runs, since when.
        rt::ReplaceableTask<> noteDrain;
        std::set<std::pair<std::string, std::int32_t>> notedTried;
        std::map<std::string, double> notedUnseenSince;
        rt::ReplaceableTask<> unseenWatch;
    };
    const State& state() const { return state_; }

  private:
    rt::Task<void> pressTask(std::int64_t press, MenuBarItemSnapshot item, bool activatesOnFailure,
                             PressStep beforeActivation, PressFollowUp afterActivation,
                             std::function<MenuBarItemActivationResult()> activation);
    void startRelocation(const MenuBarTrayEntry& entry);
    rt::Task<void> relocationTask(std::int64_t generation, MenuBarItemSnapshot item,
                                  std::vector<MenuBarScreenGeometry> screens);
    rt::Task<void> waitForScreensToSettle(const std::uint64_t& screenChanges);
    void reserveActivationSpace();
    void giveBackActivationSpace();
    void scheduleRehide(double after, std::optional<Interaction> interaction, bool restoringActivationSpace);
    rt::Task<void> rehideTask(std::int64_t generation, double after, std::optional<Interaction> interaction,
                              bool restoringActivationSpace);
    void retryWayBackLater();
    rt::Task<void> wayBackRetryTask();
    // Runs the way back again now, unless something else is already under way with the item.
    void retryWayBackNow();
    rt::Task<void> waitForInteractionDismissal(MenuBarItemSnapshot item,
                                               MenuBarItemActivationReceipt receipt);
    rt::Task<bool> sharedCleanup(std::int64_t generation);
    rt::Task<bool> performCleanup();
    rt::Task<void> waitForPendingWorker();
    // Waits while the user holds a mouse button, until the task is cancelled or, given a limit,
    // that many seconds have passed; whether the button is up (and the task not cancelled).
    rt::Task<bool> waitForButtonRelease(std::optional<double> limit);
    // The way back's wait for the user's hand to come up: past a moment the bar is expanded.
    rt::Task<void> waitForHandOnWayBack();
    rt::Task<bool> performActivationSpaceRestoration();
    rt::Task<void> tuckRelocatedItemBesideHiddenSide();
    rt::Task<void> waitForOwnItemsInLane();
    rt::Task<bool> restorePendingRelocatedItem(bool reportingFailure);
    // Takes back what a failed try at the item's way back said.
    void withdrawWayBackErrors(const std::string& itemName);
    rt::Task<bool> standsInViewAsOwed(MenuBarItemSnapshot item);
    rt::Task<bool> bringsTuckedOwedShowIntoView(MenuBarItemSnapshot item);
    // The items brought into view and not yet seen back, as Corvane's defaults keep them across a
    // quit.
    static std::set<std::string> notedItemsInView();
    static void noteItemsInView(const std::set<std::string>& identifiers);
    static void forgetNotedItems(const std::set<std::string>& identifiers);
    rt::Task<bool> putNotedItemBack(MenuBarItemSnapshot item);
    rt::Task<void> watchForUnseenNotedItems();

    HidingCore& core_;
    Hooks hooks_;
    State state_;
    // Every task of the controller. Last, so that the tasks go before anything they use.
    rt::TaskScope tasks_;
};
