#pragma once

#include "Platform/api/Geometry.hpp"
#include "Platform/runtime/Logger.hpp"
#include "Platform/runtime/Task.hpp"
#include "Platform/runtime/TaskScope.hpp"
#include "Platform/runtime/WeakOwner.hpp"
#include "Sources/app/ControlClickRouting.hpp"
#include "Sources/app/ControlMenuPlan.hpp"
#include "Sources/app/MenuBarControlDecorations.hpp"
#include "Sources/hiding/ControlShell.hpp"
#include "Sources/hiding/HidingCore.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ui {
class Button;
class Menu;
class Popover;
class PopoverDelegate;
namespace view {
class HostingController;
class HostingView;
} // namespace view
} // namespace ui

class AppUpdates;

// The control item as the user sees and uses it: its glyph, tooltip, badges, tray pill and glow,
// where a click goes, the right-click menu; and the popovers that hang from it: the configuration
// popover (opened on an expanded, rescanned bar and closed with the bar put back into the collapsed
// state it had) and the first-run hint.
//
// Owned by the manager, which it reaches through HidingCore; what it needs of the tray, the
// features, the pins and the settings comes through hooks. The callbacks it hands out (the menu's
// actions, the popovers' delegate, the hint's button) reach it through its anchor and do nothing
// once it is gone; its delayed work runs in its own scope.
class ControlItemController final : public ControlShell {
  public:
    struct Hooks {
        // The tray: whether it shows (the control then draws as active); ending a pending tray
        // activation and re-hide before the configuration opens (true when one was cancelled, and
        // the opening then waits for the tray's cleanup); that cleanup; closing the tray.
        std::function<bool()> isTrayVisible;
        std::function<bool()> cancelTrayWork;
        std::function<rt::Task<bool>()> trayCleanup;
        std::function<void()> closeTray;
        // The configuration closed on a bar that stays expanded: the native restriction and the tray
        // follow the bar again.
        std::function<void()> configurationDidCloseExpanded;
        // The configuration is closed and no longer presented (a press that closed it is
        // released), after the bar's return has been set going: work it held may go ahead.
        std::function<void()> configurationDidClose;
        // The configuration is about to open: a collapse held back for a pin recording is dropped.
        std::function<void()> configurationWillOpen;
        // The control glyph on screen, in AppKit coordinates.
        std::function<std::optional<Rect>()> controlGlyphScreenFrame;
        // The first-run hint closed, whoever closed it.
        std::function<void()> firstRunHintDidClose;
        // The content of the configuration popover, built once; its pin button opens the pins
        // window through the callable it is given.
        std::function<std::shared_ptr<ui::view::HostingController>(std::function<void()> showPinnedActions)>
            configurationContent;

        // The menu's commands that belong elsewhere: a rescan and the settings window.
        std::function<void()> rescan;
        std::function<void()> showSettings;
    };

    // What the control shows of the features and the pins, attached by the features once they are
    // wired: the badges on the glyph, the counts the click routing and the menu read, the features'
    // popovers, the energy and pins sections of the menu, the pins window, and what the
    // configuration's view follows.
    struct FeatureHooks {
        std::function<MenuBarGlyphBadges()> glyphBadges;
        std::function<ControlMenuAttention()> attention;
        std::function<bool()> isNewArrivalsShown;
        std::function<bool()> isHungryAppsShown;
        std::function<void()> closeNewArrivals;
        std::function<void()> showNewArrivals;
        std::function<void()> revealHungryApps;
        std::function<void(ui::Menu&)> appendHungryApps;
        std::function<void(ui::Menu&)> appendPinnedActions;
        std::function<void()> showPinnedActions;
        // A popover at the control closed that is neither the configuration nor the hint.
        std::function<void(ui::Popover*)> popoverDidClose;
        // The configuration's view draws again when these change.
        std::function<void(ui::view::HostingView&)> followedByConfiguration;
    };

    // `bundleIdentifier` names the log the click routing writes to.
    ControlItemController(HidingCore& core, AppUpdates* updates, std::string bundleIdentifier, Hooks hooks);
    ~ControlItemController();
    ControlItemController(const ControlItemController&) = delete;
    ControlItemController& operator=(const ControlItemController&) = delete;
    // Before the first redraw, click or popover.
    void attachFeatures(FeatureHooks hooks) { features_ = std::move(hooks); }

    // --- Appearance --------------------------------------------------------------------------------
    // Redraws the glyph, tooltip, accessibility text, badges and the tray pill from the present state.
    void updateControlIcon();
    // The coral glow: items newly trapped (rate-limited) or the tray shown.
    void pulseControl(CoralPulseTrigger trigger);
    MenuBarControlDecorations& decorations() { return decorations_; }
    const CoralPulseScheduler& coralPulse() const { return coralPulse_; }

    // --- Clicks and the right-click menu ---------------------------------------------------------
    void handleControlClick();
    void showContextMenu(ui::Button& button);
    // The collapse a Configure closed by the right press owed, once the menu it opened has closed.
    void returnAfterMenu();
    // The menu's own commands.
    void showSettingsFromMenu();
    void showAboutPanel();
    void checkForUpdatesFromMenu();
    void toggleAutomaticUpdatesFromMenu();
    void quitApplication();

    // --- The configuration popover and the popovers' delegate ------------------------------------
    void showConfiguration() { openConfiguration(false); }
    const std::shared_ptr<ui::Popover>& configurationPopover() const { return popover_; }
    void popoverDidShow(ui::Popover* popover);
    void popoverDidClose(ui::Popover* popover);
    // The delegate of every popover at the control item, made on first use.
    const std::shared_ptr<ui::PopoverDelegate>& popoverDelegate();
    // A primary press on the control closed a feature popover: the release of that same press must
    // not act again.
    void markControlPress();

    // --- What the hiding core asks ---------------------------------------------------------------
    void configurePopover() override;
    bool isConfigurationShown() const override { return isConfigurationShown_; }
    bool isConfigurationOpening() const override { return isConfigurationOpening_; }
    std::int64_t latestConfigurationRequest() const override { return configurationPresentationRequest_; }
    bool isConfigurationPresented() const override {
        return isConfigurationOpening_ || isConfigurationShown_ || configurationClosedByPress_;
    }
    void showConfigurationKeepingError() override { openConfiguration(true); }
    void closeConfiguration() override;
    bool closeConfigurationReopenedForAccess() override;
    void cancelPendingConfiguration() override;
    bool restoresCollapsedStateAfterConfiguration() const override {
        return restoreCollapsedStateAfterConfiguration_;
    }
    bool collapsesAfterConfiguration() const override;
    void dropCollapsedStateRestore() override;
    void cancelPendingPopoverRestore() override;
    void showFirstRunHintIfPending() override;
    void dismissFirstRunHint() override;
    bool isFirstRunHintShown() const override { return isFirstRunHintShown_; }
    void shutdown() override { tasks_.shutdown(); }

    // Reaches private state for tests; defined only in the tests' support (Tests/support).
    struct TestAccess;

  private:
    // The badges as the control can carry them where it stands (see the definition).
    MenuBarGlyphBadges fittedBadges() const;
    std::shared_ptr<ui::Image> controlImage(const std::string& symbolName,
                                            const std::string& description) const;
    void placeTrayPill();
    void addMenuEntry(const ControlMenuEntry& entry, ui::Menu& menu);
    // `keepsError`: the text on show stays (opening clears it otherwise). `returnsCollapsed`: the
    // state the bar goes back to on close, when not the bar as it is now (Corvane reopens Configure
    // on a refused close: the bar the user had before it first opened still stands).
    void openConfiguration(bool keepsError, std::optional<bool> returnsCollapsed = std::nullopt);
    rt::Task<void> showConfigurationAfterTrayCleanup(bool keepsError, std::optional<bool> returnsCollapsed);
    rt::Task<void> configurationOpeningTask(std::int64_t request);
    rt::Task<void> popoverRestoreTask();
    // Configure closed with the bar expanded: the restriction and the tray take the bar back.
    void configurationClosedExpanded();
    // Configure is closed and presented no more: what it held back may go ahead.
    void configurationClosed();
    // The release of the press that closed Configure does nothing else (or never came).
    void finishConfigurationClosedByPress();
    rt::Task<void> releaseWatchTask();

    HidingCore& core_;
    AppUpdates* updates_;
    rt::Logger log_;
    Hooks hooks_;
    FeatureHooks features_;

    MenuBarControlDecorations decorations_;
    CoralPulseScheduler coralPulse_;

    // The configuration popover and its presentation.
    std::shared_ptr<ui::Popover> popover_;
    std::shared_ptr<ui::PopoverDelegate> popoverDelegate_;
    rt::ReplaceableTask<> pendingPopoverRestoreTask_;
    rt::ReplaceableTask<> pendingConfigurationTask_;
    std::int64_t configurationPresentationRequest_ = 0;
    bool isConfigurationShown_ = false;
    bool isConfigurationOpening_ = false;
    bool restoreCollapsedStateAfterConfiguration_ = false;
    // A press on the control closed Configure: what the bar does is left to its release, and the
    // watch hands the bar back should that release land elsewhere.
    bool configurationClosedByPress_ = false;
    // That Configure was to return to the collapsed bar: a right press goes on to the menu, and the
    // return waits for the menu to close (a recording started from it plans its own).
    bool closedByPressReturnsCollapsed_ = false;
    bool returnsCollapsedAfterMenu_ = false;
    bool contextMenuShown_ = false;
    // This Configure was opened again on a refused close.
    bool reopenedOnRefusal_ = false;
    // And the refusal was for want of access: once access is back, the close it refused is made.
    bool reopenedForAccess_ = false;
    rt::ReplaceableTask<> releaseWatch_;

    // The first-run hint while it exists, and the press on the glyph that closed it.
    std::shared_ptr<ui::Popover> firstRunHint_;
    bool isFirstRunHintShown_ = false;
    std::optional<double> firstRunHintClosedByControlPressAt_;

    // The mark of a press that closed a feature popover (read and cleared by the next click).
    ControlPressMark noticeControlPress_;

    // The handle its callbacks hold: they stop before the popovers and their delegate go.
    rt::WeakAnchor<ControlItemController> weak_{this};
    // Every task of the controller. Last, so that the tasks go before anything they use.
    rt::TaskScope tasks_;
};
