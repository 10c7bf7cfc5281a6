#pragma once

#include "Platform/api/Geometry.hpp"
#include "Platform/api/Observation.hpp"
#include "Platform/runtime/Subscription.hpp"
#include "Platform/runtime/Task.hpp"
#include "Platform/runtime/TaskScope.hpp"
#include "Sources/hiding/HidingCore.hpp"
#include "Sources/hiding/HidingFeatures.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ui {
class Menu;
class MenuItem;
class Popover;
class PopoverDelegate;
} // namespace ui

struct HungryApp;
struct HungryCandidate;
class HungryIconsMonitor;
enum class NewArrivalDecision;
class NewArrivalsManager;
class PinnedActionsController;
class PinnedNoticePresenter;
class ToggleShortcutController;

// The features beside the hiding core, tied to the rest of the system: the control item refreshed
// when arrivals or flags change, the reaction to a changed list of flagged applications (the tray,
// the popovers, an energy notice), the applications the energy monitor watches, the sync service
// told of every changed synced setting, a decision on a new arrival applied to the hidden set; and
// what shows the features from the control item: the new-arrivals and energy popovers, the watch on
// mouse presses that closes them, and the energy section of the right-click menu.
//
// Owned by the manager, which it reaches through HidingCore; what it needs of the tray, the app
// shell and sync comes through hooks. Shared, so that the popovers' and the notice's actions and
// the energy monitor's candidates (which outlive it) hold it weakly; the reactions to the features'
// publishers and the presses seen by the global monitor run as tasks in its own scope.
class MenuBarFeaturesController final : public std::enable_shared_from_this<MenuBarFeaturesController>,
                                        public HidingFeatures {
  public:
    // The features and the settings whose changes sync; each may be missing.
    struct Collaborators {
        std::shared_ptr<NewArrivalsManager> newArrivals;
        std::shared_ptr<HungryIconsMonitor> hungryIcons;
        PinnedActionsController* pinnedActions = nullptr;
        ToggleShortcutController* toggleShortcut = nullptr;
    };
    // What the features need of the tray, the app shell and sync.
    struct Hooks {
        // Whether the tray shows, and bringing an open tray up to date (its energy lines).
        std::function<bool()> isTrayVisible;
        std::function<void()> refreshTray;
        // The delegate of every popover at the control item.
        std::function<std::shared_ptr<ui::PopoverDelegate>()> popoverDelegate;
        // A primary press on the control item closed a feature popover: the click routing swallows
        // the release of that same press.
        std::function<void()> markControlPress;
        // A synced setting changed (at once, and a turn later); the pin list changed.
        std::function<void()> syncedStateIsChanging;
        std::function<void()> syncedStateDidChange;
        std::function<void()> pinListDidChange;
    };

    MenuBarFeaturesController(HidingCore& core, std::string ownBundleIdentifier, Collaborators collaborators,
                              Hooks hooks);
    ~MenuBarFeaturesController();
    MenuBarFeaturesController(const MenuBarFeaturesController&) = delete;
    MenuBarFeaturesController& operator=(const MenuBarFeaturesController&) = delete;

    // --- The wiring ----------------------------------------------------------------------------
    bool hidesNewArrivals() const override;
    bool keptVisibleOnArrival(const std::string& bundleIdentifier) const override;
    void hiddenRulesStored() override;
    void reportUndone(UndoneNotice notice) override;
    void prepareForTermination() override;
    // Subscribes to the features' publishers and starts the energy monitor; once.
    void observeFeatures();
    void hungryAppsDidChange();
    // The running applications behind hidden or notch-covered icons, in the workspace's order.
    std::vector<HungryCandidate> hungryCandidates() const;
    // After every scan pass: hides the items of applications that are new, records them as waiting
    // for the user's decision, and keeps later items of such an application hidden while it waits.
    void processNewArrivals();
    void resolveNewArrival(const std::string& id, NewArrivalDecision decision);
    // The flagged list as the tray banner, the popovers, the click routing and the menu show it.
    std::vector<HungryApp> bannerHungryApps() const;
    // The presenter of energy notices, beside the pins' one.
    PinnedNoticePresenter& energyNotice() { return *energyNotice_; }
    // The presenter of what Corvane could not do.
    PinnedNoticePresenter& undoneNotice() { return *undoneNotice_; }

    // --- The popovers and the press watch --------------------------------------------------------
    void showNewArrivals();
    void showHungryApps();
    void revealHungryApps();
    void stopNotificationPopoverMonitorsIfIdle();
    void startNotificationPopoverMonitors();
    void handleNotificationPopoverClick(Point point, bool isPrimaryButton);
    // Takes the popover out of its field, closes it and ends an idle press watch.
    void closeNewArrivals();
    // The tray takes the energy popover down whenever it shows (closed, not performed).
    void closeHungryAppsForTray();
    // The system closed a popover at the control item: a feature popover leaves its field.
    void popoverDidClose(ui::Popover* popover);
    const std::shared_ptr<ui::Popover>& newArrivalsPopover() const { return newArrivalsPopover_; }
    const std::shared_ptr<ui::Popover>& hungryAppsPopover() const { return hungryAppsPopover_; }
    std::size_t notificationPopoverMonitorCount() const { return notificationPopoverMonitors_.size(); }

    // --- The energy section of the right-click menu ----------------------------------------------
    void appendHungryApps(ui::Menu& menu);
    void quitHungryOnesFromMenu();
    void quitHungryAppFromMenu(ui::MenuItem& item);
    void ignoreHungryAppFromMenu(ui::MenuItem& item);

  private:
    void refreshControlIcon();
    void syncedStateDidChange();
    void showPopover(bool newArrivals);
    void closePopover(std::shared_ptr<ui::Popover>& field);
    // A reaction to a publisher runs as a turn of its own, after the change has completed.
    void later(void (MenuBarFeaturesController::*react)());
    rt::Task<void> reaction(void (MenuBarFeaturesController::*react)());
    rt::Task<void> pressElsewhere(Point point, bool isPrimaryButton);

    HidingCore& core_;
    std::string ownBundleIdentifier_;
    Collaborators c_;
    Hooks hooks_;

    std::unique_ptr<PinnedNoticePresenter> energyNotice_;
    // What Corvane could not do: a card of its own, so that an energy warning does not hide it.
    std::unique_ptr<PinnedNoticePresenter> undoneNotice_;
    // The card saying flagged applications did not quit, and theirs: it goes once none is flagged.
    std::uint64_t refusedToQuitCard_ = 0;
    std::set<std::string> refusedToQuit_;
    // The lower-cased bundle identifiers flagged as of the last reaction to the energy flags.
    std::set<std::string> announcedHungryIdentifiers_;
    std::vector<rt::Subscription> featureObservations_;
    std::shared_ptr<ui::Popover> newArrivalsPopover_;
    std::shared_ptr<ui::Popover> hungryAppsPopover_;
    // The press watch while a feature popover shows: the global monitor, then the local one.
    std::vector<ns::Observation> notificationPopoverMonitors_;

    // Every task of the controller. Last, so that the tasks go before anything they use.
    rt::TaskScope tasks_;
};
