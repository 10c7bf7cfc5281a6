// The configuration popover: built once, opened under the control glyph after the bar has been
// expanded and rescanned, and closed with the bar put back into the collapsed state it had.
#include "Platform/runtime/WeakOwner.hpp"
#include "Sources/app/MenuBarManager+ControlState.hpp"
#include "Sources/items/ManagerDefaultsKeys.hpp"

#include "Platform/api/Preferences.hpp"
#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Popover.hpp"
#include "Platform/ui/StatusBar.hpp"
#include "Platform/ui/view/HostingView.hpp"
#include "Sources/app/AccessibilityPermission.hpp"
#include "Sources/app/AppUpdates.hpp"
#include "Sources/app/CollapsedMenuView.hpp"
#include "Sources/app/ToggleShortcut.hpp"
#include "Sources/features/HungryIcons.hpp"
#include "Sources/features/NewArrivals.hpp"
#include "Sources/hiding/FirstRunHintView.hpp"
#include "Sources/hiding/StatusItemGeometry.hpp"

namespace {

constexpr const char* controlMovedWhileOpening =
    "The menu bar control moved while Configure was opening. Try again.";

// Forwards the popovers' delegate calls to the manager without keeping it alive.
class ManagerPopoverDelegate final : public ui::PopoverDelegate {
  public:
    explicit ManagerPopoverDelegate(rt::WeakOwner<MenuBarManager> manager) : manager_(std::move(manager)) {}
    // Dies with the manager, before the toggle shortcut controller: a popover still on screen is
    // closed now, so that a shortcut recording in it ends while its controller is still there.
    ~ManagerPopoverDelegate() override {
        if (auto popover = shownPopover.lock(); popover && popover->isShown()) popover->close();
    }
    std::weak_ptr<ui::Popover> shownPopover;
    void popoverDidShow(ui::Popover& popover) override {
        manager_.bind (&MenuBarManager::popoverDidShow)(&popover);
    }
    void popoverDidClose(ui::Popover& popover) override {
        manager_.bind (&MenuBarManager::popoverDidClose)(&popover);
    }

  private:
    rt::WeakOwner<MenuBarManager> manager_;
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
    control_->popover = ui::Popover::make();
    control_->popover->setBehavior(ui::PopoverBehavior::transient);
    control_->popover->setContentSize(Size{CollapsedMenuView::width, CollapsedMenuView::height});
    control_->popover->setDelegate(managerPopoverDelegate());
    static_cast<ManagerPopoverDelegate*>(control_->popoverDelegate.get())->shownPopover = control_->popover;

    auto view = std::make_shared<CollapsedMenuView>(rt::weakOwner(*this), accessibilityPermission_);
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
    control_->popover->setContentViewController(controller);
}

const std::shared_ptr<ui::PopoverDelegate>& MenuBarManager::managerPopoverDelegate() {
    if (!control_->popoverDelegate)
        control_->popoverDelegate = std::make_shared<ManagerPopoverDelegate>(rt::weakOwner(*this));
    return control_->popoverDelegate;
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
    if (!control_->popover) configurePopover();
    if (control_->popover->isShown()) return;

    tray_->close();

    control_->restoreCollapsedStateAfterConfiguration = isCollapsed.get();
    control_->pendingConfigurationTask.cancel();
    control_->configurationPresentationRequest += 1;
    control_->isConfigurationOpening = true;
    const auto request = control_->configurationPresentationRequest;

    expand(false);
    errorMessage = std::nullopt;
    control_->pendingConfigurationTask.start(tasks_, configurationOpeningTask(request));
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
            if (control_->configurationPresentationRequest == request)
                control_->isConfigurationOpening = false;
            co_return;
        }
    }
    co_await refreshItemsNow();
    const bool latest = control_->configurationPresentationRequest == request;
    if (latest && !isCollapsed.get() && !(control_->popover && control_->popover->isShown())) {
        ui::StatusBarButton* button = controlItem_ ? controlItem_->button() : nullptr;
        if (button && button->window() && control_->popover &&
            control_->popover->show(glyphBounds(*button), *button, ui::RectEdge::minY)) {
            // Only a popover the user actually got to see counts as the first presentation.
            ns::standardUserDefaults().set(manager_defaults::didPresentInitialConfiguration, true);
        } else {
            errorMessage = std::string(controlMovedWhileOpening);
        }
    }
    if (control_->configurationPresentationRequest == request) control_->isConfigurationOpening = false;
}

void MenuBarManager::popoverDidShow(ui::Popover* popover) {
    if (popover && popover == control_->popover.get()) control_->isConfigurationShown = true;
}

void MenuBarManager::popoverDidClose(ui::Popover* popover) {
    if (popover && popover != control_->popover.get()) {
        if (control_->firstRunHint && popover == control_->firstRunHint.get()) {
            ns::standardUserDefaults().set(manager_defaults::pendingFirstRunHint, false);
            control_->firstRunHint.reset();
            control_->isFirstRunHintShown = false;
            // A primary press on the glyph closed the hint: it opens Configure, and the release of
            // that same press must not act again (the click routing swallows it). A right press
            // goes on to open the menu; Escape or Got It with the pointer resting there does nothing.
            const auto* app = ui::Application::current();
            const ui::InputEvent* event = app ? app->currentEvent() : nullptr;
            const bool primaryPress = event && event->type == ui::EventType::leftMouseDown;
            const auto glyph = controlGlyphScreenFrame();
            if (primaryPress && glyph && isOnGlyph(*glyph, app->mouseLocation())) {
                control_->firstRunHintClosedByControlPressAt = ns::systemUptime();
                showConfiguration();
            }
            return;
        }
        featurePopoverDidClose(popover);
        return;
    }
    control_->isConfigurationShown = false;
    if (!control_->restoreCollapsedStateAfterConfiguration) {
        syncExpandedRestriction();
        syncNotchTray();
        scheduleNotchTraySettle();
        return;
    }
    control_->restoreCollapsedStateAfterConfiguration = false;
    control_->pendingPopoverRestoreTask.start(tasks_, popoverRestoreTask());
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
    control_->pendingPopoverRestoreTask.cancel();
    control_->restoreCollapsedStateAfterConfiguration = false;
    if (control_->popover && control_->popover->isShown()) control_->popover->performClose();
}

void MenuBarManager::closeConfiguration() {
    if (control_->popover && control_->popover->isShown()) control_->popover->performClose();
    control_->isConfigurationShown = false;
}

void MenuBarManager::cancelPendingConfiguration() {
    control_->pendingConfigurationTask.cancel();
    control_->configurationPresentationRequest += 1;
    control_->isConfigurationOpening = false;
}

bool MenuBarManager::isConfigurationShown() const {
    return control_->isConfigurationShown;
}

bool MenuBarManager::isConfigurationOpening() const {
    return control_->isConfigurationOpening;
}

std::int64_t MenuBarManager::latestConfigurationRequest() const {
    return control_->configurationPresentationRequest;
}

bool MenuBarManager::restoresCollapsedStateAfterConfiguration() const {
    return control_->restoreCollapsedStateAfterConfiguration;
}

void MenuBarManager::dropCollapsedStateRestore() {
    control_->restoreCollapsedStateAfterConfiguration = false;
}

const std::shared_ptr<ui::Popover>& MenuBarManager::configurationPopover() const {
    return control_->popover;
}

// ---- First-run hint -----------------------------------------------------------------------------

void MenuBarManager::showFirstRunHintIfPending() {
    if (!ns::standardUserDefaults().boolValue(manager_defaults::pendingFirstRunHint).value_or(false)) return;
    if (!isCollapsed.get() || control_->isConfigurationShown) return;
    // A hint that closed by itself is gone, whoever kept the reference.
    if (control_->firstRunHint && !control_->firstRunHint->isShown()) control_->firstRunHint.reset();
    if (control_->firstRunHint) return;
    if (!controlItem_ || !controlItem_->button() || !controlItem_->button()->window()) return;

    auto popover = ui::Popover::make();
    popover->setBehavior(ui::PopoverBehavior::transient);
    if (control_->popoverDelegate) popover->setDelegate(control_->popoverDelegate);
    FirstRunHintView view{rt::weakOwner(*this).bind(&MenuBarManager::dismissFirstRunHint)};
    popover->setContentViewController(ui::view::HostingController::make([view] { return view.body(); }));
    auto* button = controlItem_->button();
    const Rect glyph =
        StatusItemGeometryPolicy::glyphRect(button->bounds(), ui::StatusBar::system().thickness());
    if (!popover->show(glyph, *button, ui::RectEdge::minY)) return;
    control_->firstRunHint = std::move(popover);
    control_->isFirstRunHintShown = true;
}

void MenuBarManager::dismissFirstRunHint() {
    ns::standardUserDefaults().set(manager_defaults::pendingFirstRunHint, false);
    auto popover = std::exchange(control_->firstRunHint, nullptr);
    control_->isFirstRunHintShown = false;
    if (popover) popover->close();
}

bool MenuBarManager::isFirstRunHintShown() const {
    return control_->isFirstRunHintShown;
}
