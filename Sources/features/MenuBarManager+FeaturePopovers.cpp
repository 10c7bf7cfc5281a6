// The feature popovers at the control item (new arrivals, energy), the press watch that closes them
// when the user clicks elsewhere, and the energy section of the right-click menu.
#include "Sources/app/MenuBarManager+ControlState.hpp"

#include "Platform/runtime/Clock.hpp"
#include "Platform/runtime/MainLoop.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Menu.hpp"
#include "Platform/ui/Popover.hpp"
#include "Platform/ui/StatusBar.hpp"
#include "Platform/ui/view/HostingView.hpp"
#include "Sources/features/CorvaneFeatureViews.hpp"
#include "Sources/features/HungryIcons.hpp"
#include "Sources/features/NewArrivals.hpp"
#include "Sources/hiding/StatusItemGeometry.hpp"

#include <any>
#include <utility>

namespace {

// The pointer on screen and whether the press is the primary button's, as the watch reads them.
std::pair<Point, bool> pressOf(const ui::InputEvent& event) {
    const ui::Application* app = ui::Application::current();
    return {app ? app->mouseLocation() : event.location, event.type == ui::EventType::leftMouseDown};
}

bool isShown(const std::shared_ptr<ui::Popover>& popover) {
    return popover && popover->isShown();
}

} // namespace

// ---- Opening -------------------------------------------------------------------------------------

void MenuBarManager::showNewArrivals() {
    showFeaturePopover(true);
}

void MenuBarManager::showHungryApps() {
    showFeaturePopover(false);
}

void MenuBarManager::showFeaturePopover(bool arrivals) {
    if (arrivals ? (!newArrivals_ || newArrivals_->pending.get().empty()) : bannerHungryApps().empty())
        return;
    if (!hungryIcons_ || (arrivals && !newArrivals_)) return;
    ui::StatusBarButton* button = controlItem_ ? controlItem_->button() : nullptr;
    if (!button || !button->window()) return;
    std::shared_ptr<ui::Popover>& field = arrivals ? control_->newArrivals : control_->hungryApps;
    closeFeaturePopover(field);

    auto popover = ui::Popover::make();
    popover->setBehavior(ui::PopoverBehavior::transient);
    popover->setDelegate(managerPopoverDelegate());

    std::weak_ptr<MenuBarManager> weak = weak_from_this();
    NewArrivalsManager* newArrivals = newArrivals_.get();
    HungryIconsMonitor* hungryIcons = hungryIcons_.get();
    std::shared_ptr<ui::view::HostingController> controller;
    if (arrivals) {
        // The toggle's title is the one that fits now; it is not updated while the popover shows.
        const std::string toggleTitle = isCollapsed.get() ? "Show All Items" : "Hide Configured Items";
        NewArrivalsDecide decide = [weak](const std::string& id, NewArrivalDecision decision) {
            if (auto self = weak.lock()) self->resolveNewArrival(id, decision);
        };
        auto toggle = [weak] {
            auto self = weak.lock();
            if (!self) return;
            self->closeFeaturePopover(self->control_->newArrivals);
            self->toggleCollapse();
        };
        controller = ui::view::HostingController::make(
            [=] { return NewArrivalsPopoverView(*newArrivals, *hungryIcons, toggleTitle, decide, toggle); });
        controller->hostingView()->observe(newArrivals->pending);
    } else {
        controller =
            ui::view::HostingController::make([hungryIcons] { return HungryAppsPopoverView(*hungryIcons); });
    }
    controller->hostingView()->observe(hungryIcons->hungryApps);
    popover->setContentViewController(controller);
    field = popover;

    if (auto* app = ui::Application::current()) app->activateIgnoringOtherApps(true);
    // The popover hangs below the control glyph.
    const Rect glyph =
        StatusItemGeometryPolicy::glyphRect(button->bounds(), ui::StatusBar::system().thickness());
    popover->show(glyph, *button, ui::RectEdge::minY);
    if (ui::Window* window = popover->window()) window->makeKeyWindow();
    startNotificationPopoverMonitors();
}

void MenuBarManager::revealHungryApps() {
    // Hidden icons come back first, so that the flagged applications can be seen. An expansion that
    // does not take effect at once opens nothing, and an open tray shows its own banner.
    if (isCollapsed.get()) toggleCollapse();
    if (!isCollapsed.get() && !isTrayVisible.get()) showHungryApps();
}

// ---- Closing and the press watch ---------------------------------------------------------------

void MenuBarManager::closeFeaturePopover(std::shared_ptr<ui::Popover>& field) {
    if (auto popover = std::exchange(field, nullptr)) popover->performClose();
    stopNotificationPopoverMonitorsIfIdle();
}

void MenuBarManager::stopNotificationPopoverMonitorsIfIdle() {
    if (isShown(control_->newArrivals) || isShown(control_->hungryApps)) return;
    auto monitors = std::exchange(control_->notificationPopoverMonitors, {});
    for (auto& monitor : monitors)
        monitor.cancel();
}

void MenuBarManager::startNotificationPopoverMonitors() {
    if (!control_->notificationPopoverMonitors.empty()) return;
    auto* app = ui::Application::current();
    if (!app) return;
    std::weak_ptr<MenuBarManager> weak = weak_from_this();
    // Presses in other applications reach the manager a turn later, from the main loop.
    control_->notificationPopoverMonitors.push_back(
        app->addGlobalMonitor(ui::EventMasks::anyMouseDown, [weak](const ui::InputEvent& event) {
            // Named copies: clang 14 cannot capture structured bindings.
            const auto press = pressOf(event);
            const Point point = press.first;
            const bool primary = press.second;
            auto* loop = rt::MainLoop::current();
            if (!loop) return;
            loop->post([weak, point, primary] {
                if (auto self = weak.lock()) self->handleNotificationPopoverClick(point, primary);
            });
        }));
    // Presses in Corvane itself, the control item included, are seen before their target and go on.
    control_->notificationPopoverMonitors.push_back(app->addLocalMonitor(
        ui::EventMasks::anyMouseDown, [weak](const ui::InputEvent& event) -> std::optional<ui::InputEvent> {
            const auto [point, primary] = pressOf(event);
            if (auto self = weak.lock()) self->handleNotificationPopoverClick(point, primary);
            return event;
        }));
}

void MenuBarManager::handleNotificationPopoverClick(Point point, bool isPrimaryButton) {
    std::vector<Rect> frames;
    bool anyShown = false;
    for (const auto* popover : {&control_->newArrivals, &control_->hungryApps}) {
        if (!isShown(*popover)) continue;
        anyShown = true;
        if (ui::Window* window = (*popover)->window()) frames.push_back(window->frame());
    }
    if (!anyShown) {
        stopNotificationPopoverMonitorsIfIdle();
        return;
    }
    if (frames.empty()) return;
    bool togglesBar = isShown(control_->hungryApps);
    for (const Rect& frame : frames)
        if (frame.contains(point)) return;

    const std::optional<Rect> control = statusItemButtonScreenFrame(controlItem_);
    if (isPrimaryButton && control && control->contains(point))
        // The release of this same press must not act again: the click routing swallows it.
        control_->noticeControlPress.markedAt = ns::systemUptime();
    else
        togglesBar = false;
    closeFeaturePopover(control_->newArrivals);
    closeFeaturePopover(control_->hungryApps);
    if (togglesBar) toggleCollapse();
}

const std::shared_ptr<ui::Popover>& MenuBarManager::newArrivalsPopover() const {
    return control_->newArrivals;
}

const std::shared_ptr<ui::Popover>& MenuBarManager::hungryAppsPopover() const {
    return control_->hungryApps;
}

std::size_t MenuBarManager::notificationPopoverMonitorCount() const {
    return control_->notificationPopoverMonitors.size();
}

// ---- The energy section of the right-click menu -------------------------------------------------

void MenuBarManager::appendHungryApps(ui::Menu& menu) {
    if (!hungryIcons_) return;
    std::weak_ptr<MenuBarManager> weak = weak_from_this();
    auto forward = [weak](void (MenuBarManager::*member)(ui::MenuItem&)) {
        return [weak, member](ui::MenuItem& item) {
            if (auto self = weak.lock()) ((*self).*member)(item);
        };
    };
    menu.addItem("Quit the Hungry Ones",
                 [weak](ui::MenuItem&) {
                     if (auto self = weak.lock()) self->quitHungryOnesFromMenu();
                 })
        ->setImage(ui::Image::systemSymbol("leaf.fill"));
    for (const auto& app : hungryIcons_->hungryApps.get()) {
        const std::string detail = HungryIconsPolicy::detail(app.rate);
        auto* item = menu.addItem(app.name);
        item->setIndentationLevel(1);
        item->setToolTip(app.name + ": " + detail);
        // Each choice names its application by bundle identifier: by the time one is chosen the
        // application may no longer be flagged, and then nothing happens.
        auto choices = ui::Menu::make();
        choices->addItem(detail)->setEnabled(false);
        choices->addSeparator();
        choices->addItem("Quit " + app.name, forward(&MenuBarManager::quitHungryAppFromMenu))
            ->setRepresentedObject(app.bundleIdentifier);
        choices->addItem("Ignore on Battery", forward(&MenuBarManager::ignoreHungryAppFromMenu))
            ->setRepresentedObject(app.bundleIdentifier);
        item->setSubmenu(choices);
    }
}

void MenuBarManager::quitHungryOnesFromMenu() {
    if (hungryIcons_) hungryIcons_->quitHungryOnes();
}

namespace {

std::optional<HungryApp> flaggedApp(HungryIconsMonitor* monitor, const ui::MenuItem& item) {
    const auto* bundleIdentifier = std::any_cast<std::string>(&item.representedObject());
    if (!monitor || !bundleIdentifier) return std::nullopt;
    return monitor->hungryApp(*bundleIdentifier);
}

} // namespace

void MenuBarManager::quitHungryAppFromMenu(ui::MenuItem& item) {
    if (auto app = flaggedApp(hungryIcons_.get(), item)) quitHungryApp(*hungryIcons_, *app);
}

void MenuBarManager::ignoreHungryAppFromMenu(ui::MenuItem& item) {
    if (auto app = flaggedApp(hungryIcons_.get(), item)) ignoreOnBattery(*hungryIcons_, *app);
}
