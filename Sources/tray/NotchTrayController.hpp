#pragma once

#include "Platform/api/Geometry.hpp"
#include "Platform/api/Observation.hpp"
#include "Platform/runtime/Published.hpp"
#include "Platform/runtime/Task.hpp"
#include "Platform/runtime/TaskScope.hpp"
#include "Platform/runtime/WeakOwner.hpp"
#include "Sources/app/EnergyValues.hpp"
#include "Sources/hiding/HidingCore.hpp"
#include "Sources/hiding/NotchTray.hpp"
#include "Sources/tray/MenuBarTrayEntry.hpp"
#include "Sources/tray/NotchRescueTracker.hpp"
#include "Sources/tray/NotchTrayTuck.hpp"
#include "Sources/tray/TrayGestures.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class MenuBarTrayController;
class TrayActivationController;
struct CoralPulseTrigger;

namespace NotchTrayPolicy {
// The rescans after an expand, in milliseconds, slept one after another: icons the notch traps late
// still reach the tray.
inline const std::vector<int> settleScanDelays{80, 120, 250, 450, 700};
} // namespace NotchTrayPolicy

// The notch tray's own side: when the panel shows, what it shows, the rescans that settle it after
// an expand, and how a tray the user tucked into the notch comes back. Opening the item behind a
// chosen cell is TrayActivationController's, which the panel's cells reach.
//
// Owned by the manager, which it reaches through HidingCore and the hooks below; it writes the
// manager's published tray visibility. Its tasks and its event monitors end with it.
class NotchTrayController final : public NotchTray {
  public:
    // What the tray needs of the app shell, the features and the pins.
    struct Hooks {
        // The configuration popover is being opened or is shown: the tray keeps out of its way.
        std::function<bool()> isConfigurationPresented;
        // The last scan read a collapsed bar: its hidden items stood where the collapse put them.
        std::function<bool()> lastScanSawBarCollapsed;
        // Asks the system afresh whether Corvane is trusted for Accessibility (the shared state
        // follows the answer).
        std::function<bool()> refreshAccessibilityTrust;
        // Closes the energy popover: the tray takes its place.
        std::function<void()> closeHungryAppsPopover;
        std::function<void(CoralPulseTrigger)> pulseControl;
        // The panel moved, grew or went (the pin recording panel keeps out of its way).
        std::function<void()> layoutDidChange;
    };

    // The energy monitor's part, which the features fill: the cells' energy lines, the banner's
    // applications, the candidates it samples, and the banner's quit buttons. Without them the
    // cells have no energy lines and the banner stays empty.
    struct EnergyHooks {
        std::function<std::vector<MenuBarTrayEntry>(std::vector<MenuBarTrayEntry>)> withEnergyDetails;
        std::function<std::vector<HungryApp>()> bannerHungryApps;
        std::function<void()> reconcileEnergyCandidates;
        std::function<void(const HungryApp&)> quitHungryApp;
        std::function<void()> quitHungryApps;
    };

    NotchTrayController(HidingCore& core, TrayActivationController& activation,
                        rt::Published<bool>& isVisible, Hooks hooks);
    ~NotchTrayController() override;
    NotchTrayController(const NotchTrayController&) = delete;
    NotchTrayController& operator=(const NotchTrayController&) = delete;
    // Before the first sync.
    void attachEnergy(EnergyHooks hooks) { energy_ = std::move(hooks); }

    // The hiding core's side.
    void sync() override;
    void applicationsDidQuit() override;
    void scheduleSettle() override;
    void cancelSettle() override;
    void close() override;
    void closePanel() override;
    bool isTucked() const override { return tuck_.isTucked; }
    void untuck() override;
    void reshow() override;
    void dropDismissHint() override;
    std::optional<Rect> occupiedFrame() const override;
    void notePinRecording(bool running) override { isPinRecording_ = running; }
    bool isActivationBusy() const override;
    bool holdsRelocatedItem() const override;
    bool waitsToRetryWayBack() const override;
    std::optional<std::string> relocatedItem() const override;
    bool returnsItemsLeftInView() const override;
    void shutDown() override;

    // The cells for the current items and screens, and the rectangle the panel hangs from (the
    // control button on screen, else the notch gap of the first notched screen).
    std::vector<MenuBarTrayEntry> entries() const;
    Rect anchorFrame() const;
    void show(const std::vector<MenuBarTrayEntry>& entries);
    // The user's dismiss gesture: the panel goes into the notch until the pointer or a swipe brings
    // it back.
    void tuck();
    void stopObservingNotch();
    // The area over the notch that a tucked tray watches; none without a screen for the anchor.
    std::optional<Rect> notchZone() const;

    // The panel itself (tests, the `corvane` command).
    MenuBarTrayController* panelController() const { return panel_.get(); }

  private:
    void observeNotchWhileTucked();
    void handleNotchEvent(Point at, const TrayScrollSample* scroll);
    bool isTrustedNow() const;
    rt::Task<void> settleTask();
    std::vector<HungryApp> bannerHungryApps() const;
    void pulseControl(CoralPulseTrigger trigger);

    HidingCore& core_;
    TrayActivationController& activation_;
    rt::Published<bool>& isVisible_;
    Hooks hooks_;
    EnergyHooks energy_;
    std::unique_ptr<MenuBarTrayController> panel_;
    rt::ReplaceableTask<> settle_;
    NotchTrayTuck tuck_;
    NotchRescueTracker notchRescue_;
    std::vector<ns::Observation> tuckMonitors_;
    TrayScrollGesture swipeGesture_;
    // A pin recording runs (between its start and end hooks): the dismiss hint waits.
    bool isPinRecording_ = false;
    // The panel's callbacks and the monitors' posted events reach the controller only while it lives.
    rt::WeakAnchor<NotchTrayController> weak_{this};
    // Every task of the controller. Last, so that the tasks go before anything they use.
    rt::TaskScope tasks_;
};
