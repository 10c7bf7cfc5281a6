// The configuration popover: built once, opened under the control glyph after the bar has been
// expanded and rescanned, and closed with the bar put back into the collapsed state it had.
#include "Sources/hiding/MenuBarManager.hpp"

#include "Platform/api/Preferences.hpp"
#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Popover.hpp"
#include "Platform/ui/StatusBar.hpp"
#include "Platform/ui/view/HostingView.hpp"
#include "Sources/app/AppUpdates.hpp"
#include "Sources/app/CollapsedMenuView.hpp"
#include "Sources/app/ToggleShortcut.hpp"
#include "Sources/features/NewArrivals.hpp"

namespace {

constexpr const char* didPresentInitialConfigurationKey = "Varnholt.didPresentInitialConfiguration";
constexpr const char* pendingFirstRunHintKey = "Varnholt.pendingFirstRunHint";
constexpr const char* controlMovedWhileOpening =
    "The menu bar control moved while Configure was opening. Try again.";

// Forwards the popovers' delegate calls to the manager without keeping it alive.
class ManagerPopoverDelegate final : public ui::PopoverDelegate {
  public:
    explicit ManagerPopoverDelegate(std::weak_ptr<MenuBarManager> manager) : manager_(std::move(manager)) {}
    // Dies with the manager, before the toggle shortcut controller: a popover still on screen is
    // closed now, so that a shortcut recording in it ends while its controller is still there.
    ~ManagerPopoverDelegate() override {
        if (auto popover = popover_.lock(); popover && popover->isShown()) popover->close();
    }
    std::weak_ptr<ui::Popover> popover_;
    void popoverDidShow(ui::Popover& popover) override {
        if (auto manager = manager_.lock()) manager->popoverDidShow(&popover);
    }
    void popoverDidClose(ui::Popover& popover) override {
        if (auto manager = manager_.lock()) manager->popoverDidClose(&popover);
    }

  private:
    std::weak_ptr<MenuBarManager> manager_;
};

// Whether the pointer stands on the control glyph (screen coordinates). The glyph reaches the top of
// the screen, where the pointer rests when it is thrown at the menu bar, and that row counts too
// (a half-open rectangle would leave it out).
bool isOnGlyph(const Rect& glyph, Point location) {
    return location.x >= glyph.minX() && location.x < glyph.maxX() && location.y >= glyph.minY() &&
           location.y <= glyph.maxY();
}

// The rectangle the popover hangs from: the glyph part of the button.
Rect glyphBounds(const ui::Button& button) {
    double thickness = 0;
    if (auto* app = ui::Application::current()) thickness = app->statusBar().thickness();
    return controlGlyphRect(button.bounds(), thickness);
}

} // namespace

void MenuBarManager::configurePopover() {
    popover_ = ui::Popover::make();
    popover_->setBehavior(ui::PopoverBehavior::transient);
    popover_->setContentSize(Size{CollapsedMenuView::width, CollapsedMenuView::height});
    if (!popoverDelegate_) popoverDelegate_ = std::make_shared<ManagerPopoverDelegate>(weak_from_this());
    popover_->setDelegate(popoverDelegate_);
    static_cast<ManagerPopoverDelegate*>(popoverDelegate_.get())->popover_ = popover_;

    auto view = std::make_shared<CollapsedMenuView>(weak_from_this(), accessibilityPermission_);
    auto controller = ui::view::HostingController::make([view] { return view->body(); });
    auto hosting = controller->hostingView();
    // The view follows everything it reads: the manager, the permission, its own drop marker and
    // the objects whose rows and cards it shows.
    std::weak_ptr<ui::View> weakHosting = hosting;
    auto invalidate = [weakHosting] {
        if (auto h = weakHosting.lock()) static_cast<ui::view::HostingView*>(h.get())->invalidate();
    };
    hosting->keep(std::make_shared<rt::Subscription>(objectWillChange().connect(invalidate)));
    hosting->observe(accessibilityPermission_.isTrusted);
    hosting->observe(view->targetedSection);
    if (newArrivals_) hosting->observe(newArrivals_->pending);
    if (hungryIcons_) hosting->observe(hungryIcons_->hungryApps);
    if (toggleShortcut_)
        hosting->keep(
            std::make_shared<rt::Subscription>(toggleShortcut_->objectWillChange().connect(invalidate)));
    if (auto* row = view->toggleShortcutSettings()) hosting->observe(*row);
    if (updates_) hosting->observe(updates_->isAutomatic);
    popover_->setContentViewController(controller);
}

void MenuBarManager::showConfiguration() {
    collapsesAfterPinRecording_ = false;

    const bool activationCancelled = cancelPendingTrayActivation();
    const bool rehideCancelled = cancelPendingTrayRehide(true);
    if (activationCancelled || rehideCancelled) {
        tasks_.spawn(showConfigurationAfterTrayCleanup());
        return;
    }

    ui::StatusBarButton* button = controlItem_ ? controlItem_->button() : nullptr;
    if (!button || !button->window()) return;
    if (!popover_) configurePopover();
    if (popover_->isShown()) return;

    if (trayController_) trayController_->close();
    isTrayVisible = false;
    notchTrayTuck_ = {};
    stopObservingNotch();

    restoreCollapsedStateAfterConfiguration_ = isCollapsed.get();
    pendingConfigurationTask_.cancel();
    configurationPresentationRequest_ += 1;
    isConfigurationOpening_ = true;
    const auto request = configurationPresentationRequest_;

    expand(false);
    errorMessage = std::nullopt;
    pendingConfigurationTask_.start(tasks_, configurationOpeningTask(request));
}

rt::Task<void> MenuBarManager::showConfigurationAfterTrayCleanup() {
    const bool cleaned = co_await ensureTrayActivationCleanup();
    if (!cleaned) co_return;
    showConfiguration();
}

rt::Task<void> MenuBarManager::configurationOpeningTask(std::int64_t request) {
    // An interrupted sleep goes on like a finished one; the checks below decide.
    co_await rt::sleepFor(rt::seconds(0.18));
    if (rt::isCancelled()) co_return;
    if (runtimeMode_ == MenuBarRuntimeMode::divider) {
        const bool sound = co_await ensureExpandedStatusItemGeometry();
        if (!sound) {
            if (configurationPresentationRequest_ == request) isConfigurationOpening_ = false;
            co_return;
        }
    }
    co_await refreshItemsNow();
    const bool latest = configurationPresentationRequest_ == request;
    if (latest && !isCollapsed.get() && !(popover_ && popover_->isShown())) {
        ui::StatusBarButton* button = controlItem_ ? controlItem_->button() : nullptr;
        if (button && button->window() && popover_ &&
            popover_->show(glyphBounds(*button), *button, ui::RectEdge::minY)) {
            // Only a popover the user actually got to see counts as the first presentation.
            ns::standardUserDefaults().set(didPresentInitialConfigurationKey, true);
        } else {
            errorMessage = std::string(controlMovedWhileOpening);
        }
    }
    if (configurationPresentationRequest_ == request) isConfigurationOpening_ = false;
}

void MenuBarManager::popoverDidShow(ui::Popover* popover) {
    if (popover && popover == popover_.get()) isConfigurationShown_ = true;
}

void MenuBarManager::popoverDidClose(ui::Popover* popover) {
    if (popover && popover != popover_.get()) {
        if (firstRunHintPopover && popover == firstRunHintPopover.get()) {
            ns::standardUserDefaults().set(pendingFirstRunHintKey, false);
            firstRunHintPopover.reset();
            isFirstRunHintShown_ = false;
            // A press on the glyph closed the hint: it opens Configure, and the release of that
            // same press must not act again (the click routing swallows it).
            const auto* app = ui::Application::current();
            const auto glyph = controlGlyphScreenFrame();
            if (app && glyph && isOnGlyph(*glyph, app->mouseLocation())) {
                firstRunHintClosedByControlPressAt = ns::systemUptime();
                showConfiguration();
            }
            return;
        }
        if (popover == newArrivalsPopover.get() || popover == hungryAppsPopover.get()) {
            if (popover == newArrivalsPopover.get())
                newArrivalsPopover.reset();
            else
                hungryAppsPopover.reset();
            stopNotificationPopoverMonitorsIfIdle();
        }
        return;
    }
    isConfigurationShown_ = false;
    if (!restoreCollapsedStateAfterConfiguration_) {
        syncExpandedRestriction();
        syncNotchTray();
        scheduleNotchTraySettle();
        return;
    }
    restoreCollapsedStateAfterConfiguration_ = false;
    pendingPopoverRestoreTask_.start(tasks_, popoverRestoreTask());
}

rt::Task<void> MenuBarManager::popoverRestoreTask() {
    co_await rt::sleepFor(rt::seconds(0.08));
    if (rt::isCancelled()) co_return;
    if (runtimeMode_ == MenuBarRuntimeMode::divider) {
        const bool sound = co_await ensureExpandedStatusItemGeometry();
        // A click on the control while the geometry was checked or the bar rescanned cancels the
        // restore; collapsing afterwards would undo what that click asked for.
        if (!sound || rt::isCancelled()) co_return;
        co_await refreshItemsNow();
        if (rt::isCancelled()) co_return;
    }
    collapse(false);
}

void MenuBarManager::cancelPendingPopoverRestore() {
    pendingPopoverRestoreTask_.cancel();
    restoreCollapsedStateAfterConfiguration_ = false;
    if (popover_ && popover_->isShown()) popover_->performClose();
}

void MenuBarManager::closeConfiguration() {
    if (popover_ && popover_->isShown()) popover_->performClose();
    isConfigurationShown_ = false;
}
