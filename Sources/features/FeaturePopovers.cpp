// The feature popovers at the control item (new arrivals, energy), the press watch that closes them
// when the user clicks elsewhere, and the energy section of the right-click menu.
#include "Sources/features/MenuBarFeaturesController.hpp"

#include "Platform/runtime/Clock.hpp"
#include "Platform/runtime/MainLoop.hpp"
#include "Platform/runtime/WeakOwner.hpp"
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

void MenuBarFeaturesController::showNewArrivals() {
    showPopover(true);
}

void MenuBarFeaturesController::showHungryApps() {
    showPopover(false);
}

void MenuBarFeaturesController::showPopover(bool arrivals) {
    if (arrivals ? (!c_.newArrivals || c_.newArrivals->pending.get().empty()) : bannerHungryApps().empty())
        return;
    if (!c_.hungryIcons || (arrivals && !c_.newArrivals)) return;
    ui::StatusBarButton* button = core_.controlButton();
    if (!button || !button->window()) return;
    std::shared_ptr<ui::Popover>& field = arrivals ? newArrivalsPopover_ : hungryAppsPopover_;
    closePopover(field);

    auto popover = ui::Popover::make();
    popover->setBehavior(ui::PopoverBehavior::transient);
    popover->setDelegate(hooks_.popoverDelegate());

    // The popover may outlive the controller: its actions hold it weakly.
    const auto owner = rt::weakOwner(*this);
    NewArrivalsManager* newArrivals = c_.newArrivals.get();
    HungryIconsMonitor* hungryIcons = c_.hungryIcons.get();
    std::shared_ptr<ui::view::HostingController> controller;
    if (arrivals) {
        // The toggle's title is the one that fits now; it is not updated while the popover shows.
        const std::string toggleTitle = core_.isBarCollapsed() ? "Show All Items" : "Hide Configured Items";
        NewArrivalsDecide decide = owner.bind(&MenuBarFeaturesController::resolveNewArrival);
        auto toggle = owner.bind([](MenuBarFeaturesController& self) {
            self.closeNewArrivals();
            self.core_.toggleCollapse();
        });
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

void MenuBarFeaturesController::revealHungryApps() {
    // Hidden icons come back first, so that the flagged applications can be seen. An expansion that
    // does not take effect at once opens nothing, and an open tray shows its own banner.
    if (core_.isBarCollapsed()) core_.toggleCollapse();
    if (!core_.isBarCollapsed() && !hooks_.isTrayVisible()) showHungryApps();
}

// ---- Closing and the press watch ---------------------------------------------------------------

void MenuBarFeaturesController::closePopover(std::shared_ptr<ui::Popover>& field) {
    if (auto popover = std::exchange(field, nullptr)) popover->performClose();
    stopNotificationPopoverMonitorsIfIdle();
}

void MenuBarFeaturesController::closeNewArrivals() {
    closePopover(newArrivalsPopover_);
}

void MenuBarFeaturesController::closeHungryAppsForTray() {
    if (auto popover = std::exchange(hungryAppsPopover_, nullptr)) popover->close();
    stopNotificationPopoverMonitorsIfIdle();
}

void MenuBarFeaturesController::popoverDidClose(ui::Popover* popover) {
    if (!popover || (popover != newArrivalsPopover_.get() && popover != hungryAppsPopover_.get())) return;
    if (popover == newArrivalsPopover_.get())
        newArrivalsPopover_.reset();
    else
        hungryAppsPopover_.reset();
    stopNotificationPopoverMonitorsIfIdle();
}

void MenuBarFeaturesController::stopNotificationPopoverMonitorsIfIdle() {
    if (isShown(newArrivalsPopover_) || isShown(hungryAppsPopover_)) return;
    auto monitors = std::exchange(notificationPopoverMonitors_, {});
    for (auto& monitor : monitors)
        monitor.cancel();
}

void MenuBarFeaturesController::startNotificationPopoverMonitors() {
    if (!notificationPopoverMonitors_.empty()) return;
    auto* app = ui::Application::current();
    if (!app) return;
    // Presses in other applications reach the controller a turn later, from the main loop. The
    // monitors are the controller's own and end with it.
    notificationPopoverMonitors_.push_back(
        app->addGlobalMonitor(ui::EventMasks::anyMouseDown, [this](const ui::InputEvent& event) {
            const auto [point, primary] = pressOf(event);
            if (auto* loop = rt::MainLoop::current()) tasks_.spawn(*loop, pressElsewhere(point, primary));
        }));
    // Presses in Corvane itself, the control item included, are seen before their target and go on.
    notificationPopoverMonitors_.push_back(app->addLocalMonitor(
        ui::EventMasks::anyMouseDown, [this](const ui::InputEvent& event) -> std::optional<ui::InputEvent> {
            const auto [point, primary] = pressOf(event);
            handleNotificationPopoverClick(point, primary);
            return event;
        }));
}

rt::Task<void> MenuBarFeaturesController::pressElsewhere(Point point, bool isPrimaryButton) {
    handleNotificationPopoverClick(point, isPrimaryButton);
    co_return;
}

void MenuBarFeaturesController::handleNotificationPopoverClick(Point point, bool isPrimaryButton) {
    std::vector<Rect> frames;
    bool anyShown = false;
    for (const auto* popover : {&newArrivalsPopover_, &hungryAppsPopover_}) {
        if (!isShown(*popover)) continue;
        anyShown = true;
        if (ui::Window* window = (*popover)->window()) frames.push_back(window->frame());
    }
    if (!anyShown) {
        stopNotificationPopoverMonitorsIfIdle();
        return;
    }
    if (frames.empty()) return;
    bool togglesBar = isShown(hungryAppsPopover_);
    for (const Rect& frame : frames)
        if (frame.contains(point)) return;

    const std::optional<Rect> control = core_.controlButtonScreenFrame();
    if (isPrimaryButton && control && control->contains(point))
        // The release of this same press must not act again: the click routing swallows it.
        hooks_.markControlPress();
    else
        togglesBar = false;
    closePopover(newArrivalsPopover_);
    closePopover(hungryAppsPopover_);
    if (togglesBar) core_.toggleCollapse();
}

// ---- The energy section of the right-click menu -------------------------------------------------

void MenuBarFeaturesController::appendHungryApps(ui::Menu& menu) {
    if (!c_.hungryIcons) return;
    // The menu may outlive the controller: its actions hold it weakly.
    const auto owner = rt::weakOwner(*this);
    menu.addItem("Quit the Hungry Ones", owner.bind([](MenuBarFeaturesController& self, ui::MenuItem&) {
            self.quitHungryOnesFromMenu();
        }))
        ->setImage(ui::Image::systemSymbol("leaf.fill"));
    for (const auto& app : c_.hungryIcons->hungryApps.get()) {
        const std::string detail = energyDetail(app.rate);
        auto* item = menu.addItem(app.name);
        item->setIndentationLevel(1);
        item->setToolTip(app.name + ": " + detail);
        // Each choice names the flag it was made for, its process with its application: two copies
        // of one application each have their own. By the time one is chosen that process may no
        // longer be flagged, and then nothing happens.
        auto choices = ui::Menu::make();
        choices->addItem(detail)->setEnabled(false);
        choices->addSeparator();
        choices->addItem("Quit " + app.name, owner.bind(&MenuBarFeaturesController::quitHungryAppFromMenu))
            ->setRepresentedObject(app);
        choices->addItem("Ignore on Battery", owner.bind(&MenuBarFeaturesController::ignoreHungryAppFromMenu))
            ->setRepresentedObject(app);
        item->setSubmenu(choices);
    }
}

void MenuBarFeaturesController::quitHungryOnesFromMenu() {
    if (c_.hungryIcons) c_.hungryIcons->quitHungryOnes();
}

namespace {

std::optional<HungryApp> flaggedApp(HungryIconsMonitor* monitor, const ui::MenuItem& item) {
    const auto* named = std::any_cast<HungryApp>(&item.representedObject());
    if (!monitor || !named) return std::nullopt;
    return monitor->hungryApp(named->processIdentifier, named->bundleIdentifier);
}

} // namespace

void MenuBarFeaturesController::quitHungryAppFromMenu(ui::MenuItem& item) {
    if (auto app = flaggedApp(c_.hungryIcons.get(), item)) c_.hungryIcons->quitApp(*app);
}

void MenuBarFeaturesController::ignoreHungryAppFromMenu(ui::MenuItem& item) {
    if (auto app = flaggedApp(c_.hungryIcons.get(), item)) c_.hungryIcons->ignoreAppOnBattery(*app);
}
