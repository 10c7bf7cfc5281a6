// The manager's side of the tray: when it shows, what it shows, and how a tucked tray comes back.
// Opening the item behind a chosen cell is TrayActivationController's; the manager forwards to it.
#include "Sources/tray/MenuBarManager+TrayState.hpp"

#include "Platform/api/Preferences.hpp"
#include "Platform/api/Screens.hpp"
#include "Platform/runtime/MainLoop.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Popover.hpp"
#include "Sources/app/MenuBarControlDecorations.hpp"
#include "Sources/hiding/ControlShell.hpp"
#include "Sources/hiding/MenuBarScanLoop.hpp"
#include "Sources/hiding/NotchRescue.hpp"
#include "Sources/hiding/SubsystemStateDefinition.hpp"
#include "Sources/pins/PinnedActionsController.hpp"
#include "Sources/tray/MenuBarTrayContents.hpp"
#include "Sources/tray/TrayPanelPlacement.hpp"

#include <algorithm>
#include <chrono>
#include <set>

template class SubsystemState<MenuBarManager::TrayState>;
template struct SubsystemDeleter<TrayActivationController>;

namespace {
constexpr const char* dismissHintShownKey = "Varnholt.hasShownNotchTrayDismissHint";
} // namespace

// The tray's callbacks: activating an entry, the panel closing, tucking, and the energy rows.
void MenuBarManager::configureTray() {
    // The controller lives no longer than the manager: its hooks use `this`.
    trayActivation_.reset(new TrayActivationController(
        *this, {.closeTray = [this] { closeTray(); },
                .itemWillActivate =
                    [this](const MenuBarItemSnapshot& item) {
                        if (pinnedActions_) pinnedActions_->trayItemWillActivate(item);
                    },
                .activateNative = [this](const MenuBarTrayEntry& entry) { activateNativeTrayEntry(entry); },
                .forgetReveal = [this] { forgetTrayReveal(); }}));
    std::weak_ptr<MenuBarManager> weak = weak_from_this();
    tray_->controller = std::make_unique<MenuBarTrayController>(
        [weak](const MenuBarTrayEntry& entry) {
            if (auto self = weak.lock()) self->activateTrayEntry(entry);
        },
        [weak] {
            if (auto self = weak.lock()) {
                self->isTrayVisible = false;
                self->updateControlIcon();
            }
        },
        [weak] {
            if (auto self = weak.lock()) self->tuckTray();
        });
    // The pin recording panel keeps out of the tray's way.
    tray_->controller->onLayoutChange = [weak] {
        auto self = weak.lock();
        if (!self || !self->pinnedActions_) return;
        self->pinnedActions_->recordingHUD.reposition();
    };
    tray_->controller->onQuitHungryApp = [weak](const HungryApp& app) {
        auto self = weak.lock();
        if (!self || !self->hungryIcons_) return;
        // A refused quit (or no such process) keeps the row: the application still runs.
        const bool ended =
            self->hungryIcons_->terminate && self->hungryIcons_->terminate(app.processIdentifier);
        if (ended) self->hungryIcons_->forget(app);
    };
    tray_->controller->onQuitHungryApps = [weak] {
        auto self = weak.lock();
        if (self && self->hungryIcons_) self->hungryIcons_->quitHungryOnes();
    };
}

void MenuBarManager::syncNotchTray() {
    const auto entries = trayEntries();
    std::set<std::string> trapped;
    for (const auto& entry : entries)
        trapped.insert(entry.id);
    const auto newlyTrapped = tray_->notchRescue.update(trapped);

    const bool mayShow = !isAwaitingInitialState_ && !tray_->notchTrayTuck.isTucked &&
                         !collapseRequests_.isPending() && !controlShell().isConfigurationOpening() &&
                         !controlShell().isConfigurationShown() && !isCollapsed.get() &&
                         !isApplyingConfiguration.get() && !entries.empty();
    auto* tray = tray_->controller.get();
    if (mayShow && tray) {
        if (!isTrayVisible.get()) {
            showTray(entries);
        } else {
            tray->update(entries, bannerHungryApps());
            if (!newlyTrapped.empty())
                pulseControl(CoralPulseTrigger::newlyTrapped(static_cast<int>(newlyTrapped.size())));
        }
    } else if (!mayShow && isTrayVisible.get()) {
        if (tray) tray->close();
        isTrayVisible = false;
        tray_->notchTrayTuck = {};
        stopObservingNotch();
    }
    if (hungryIcons_) hungryIcons_->reconcileCandidates();
}

void MenuBarManager::showTray(const std::vector<MenuBarTrayEntry>& entries) {
    auto* tray = tray_->controller.get();
    if (!tray) return;
    closeHungryAppsPopoverForTray();

    auto& defaults = ns::standardUserDefaults();
    // Without a screen to place the tray on, the hint would be spent unseen: it waits for a show
    // that has one.
    const bool hintDue = !tray_->isPinRecording && !defaults.boolValue(dismissHintShownKey).value_or(false) &&
                         !ns::screens().empty();
    if (hintDue) defaults.set(dismissHintShownKey, true);
    tray->show(entries, bannerHungryApps(), trayAnchorFrame(), hintDue);
    isTrayVisible = true;
    updateControlIcon();
    pulseControl(CoralPulseTrigger::trayShown());
}

void MenuBarManager::scheduleNotchTraySettle() {
    tray_->notchTraySettleTask.start(tasks_, notchTraySettleTask());
}

rt::Task<void> MenuBarManager::notchTraySettleTask() {
    for (int milliseconds : NotchTrayPolicy::settleScanDelays) {
        // An interrupted sleep counts as finished; the checks below decide.
        const bool slept = co_await rt::sleepFor(std::chrono::milliseconds(milliseconds));
        (void)slept;
        if (rt::isCancelled() || isCollapsed.get()) co_return;
        co_await refreshItemsNow();
    }
}

void MenuBarManager::stopObservingNotch() {
    tray_->notchTrayTuckMonitors.clear();
}

std::optional<Rect> MenuBarManager::notchZone() const {
    if (!tray_->controller) return std::nullopt;
    const Rect anchor = trayAnchorFrame();
    const auto screen = TrayPanelPlacement::screen(anchor, ns::screens(), ns::mainScreen());
    if (!screen) return std::nullopt;
    double minX = screen->frame.midX() - 100;
    double maxX = screen->frame.midX() + 100;
    if (TrayPanelPlacement::hasNotch(*screen)) {
        minX = screen->auxiliaryTopLeftArea->maxX();
        maxX = screen->auxiliaryTopRightArea->minX();
    }
    const double bottom =
        std::clamp(MenuBarTrayLayout::menuBarBottom(anchor, screen->frame, screen->visibleFrame),
                   screen->frame.minY(), screen->frame.maxY());
    return Rect(minX, bottom, maxX - minX, screen->frame.maxY() - bottom);
}

void MenuBarManager::observeNotchWhileTucked() {
    stopObservingNotch();
    tray_->notchSwipeGesture = {};
    ui::Application* app = ui::Application::current();
    if (!app) return;
    std::weak_ptr<MenuBarManager> weak = weak_from_this();
    // The handlers only take the pointer and the scroll, and leave the work to the next turn.
    auto forward = [weak](const ui::InputEvent& event) {
        ui::Application* current = ui::Application::current();
        rt::MainLoop* loop = rt::MainLoop::current();
        if (!current || !loop) return;
        const Point at = current->mouseLocation();
        std::optional<TrayScrollSample> sample;
        if (event.type == ui::EventType::scrollWheel) sample = TrayScrollSample(event);
        loop->post([weak, at, sample] {
            if (auto self = weak.lock()) self->handleNotchEvent(at, sample ? &*sample : nullptr);
        });
    };
    const ui::EventMask mask =
        ui::EventMasks::mouseMoved | ui::EventMasks::leftMouseDragged | ui::EventMasks::scrollWheel;
    tray_->notchTrayTuckMonitors.push_back(app->addGlobalMonitor(mask, forward));
    tray_->notchTrayTuckMonitors.push_back(app->addLocalMonitor(mask, [forward](const ui::InputEvent& event) {
        forward(event);
        return std::optional<ui::InputEvent>(event);
    }));
}

void MenuBarManager::handleNotchEvent(Point at, const TrayScrollSample* scroll) {
    const auto zone = notchZone();
    if (!tray_->notchTrayTuck.isTucked || isCollapsed.get() || !zone) {
        // With no screen to watch, nothing could bring the tray back: the tuck is dropped, and the
        // next sync shows the tray when it may.
        if (!zone && !isCollapsed.get()) tray_->notchTrayTuck = {};
        stopObservingNotch();
        return;
    }
    if (!scroll) {
        if (!zone->contains(at)) {
            tray_->notchTrayTuck.hasLeftNotch = true;
            return;
        }
        if (!tray_->notchTrayTuck.hasLeftNotch) return;
    } else {
        const auto swipe = tray_->notchSwipeGesture.feed(*scroll);
        if (!swipe) return;
        // Near the notch: 80 pt either side and 28 pt below it, the top unchanged.
        const Rect near(zone->minX() - 80, zone->minY() - 28, zone->width() + 160, zone->height() + 28);
        if (*swipe != TraySwipe::down || !near.contains(at)) return;
    }
    untuckTray();
}

std::vector<MenuBarTrayEntry> MenuBarManager::trayEntries() const {
    auto entries = MenuBarTrayContents::notchEntries(detectedItems.get(), menuBarScreenGeometries());
    // Read off a collapsed bar, every hidden item stands beyond the screen's edge, where the
    // collapse put it: the notch traps none of them. Listing them would show the whole hidden set
    // in the tray on the next expand, until the first rescan after it.
    if (scanLoop().lastScanSawBarCollapsed())
        std::erase_if(entries, [](const MenuBarTrayEntry& entry) {
            return entry.itemSnapshot.zone == MenuBarZone::hidden;
        });
    if (!hungryIcons_) return entries;
    return MenuBarTrayContents::withEnergyDetails(std::move(entries), *hungryIcons_);
}

Rect MenuBarManager::trayAnchorFrame() const {
    if (auto button = controlButtonScreenFrame()) return *button;
    for (const auto& screen : menuBarScreenGeometries()) {
        if (!screen.isNotched()) continue;
        const Rect& l = *screen.leftMenuBarArea;
        const Rect& r = *screen.rightMenuBarArea;
        return {l.maxX(), std::min(l.minY(), r.minY()), r.minX() - l.maxX(),
                std::max(l.height(), r.height())};
    }
    return Rect::null();
}

void MenuBarManager::tuckTray() {
    if (!isTrayVisible.get() || isCollapsed.get()) return;
    const auto zone = notchZone();
    ui::Application* app = ui::Application::current();
    const bool outside = !zone || !app || !zone->contains(app->mouseLocation());
    tray_->notchTrayTuck = {true, outside};
    if (tray_->controller) tray_->controller->tuck();
    isTrayVisible = false;
    updateControlIcon();
    observeNotchWhileTucked();
}

MenuBarTrayController* MenuBarManager::trayController() const {
    return tray_->controller.get();
}

// ---- For the rest of the manager ----------------------------------------------------------------

void MenuBarManager::closeTray() {
    closeTrayPanel();
    isTrayVisible = false;
    tray_->notchTrayTuck = {};
    stopObservingNotch();
}

void MenuBarManager::closeTrayPanel() {
    if (tray_->controller) tray_->controller->close();
}

void MenuBarManager::cancelNotchTraySettle() {
    tray_->notchTraySettleTask.cancel();
}

bool MenuBarManager::isTrayTucked() const {
    return tray_->notchTrayTuck.isTucked;
}

void MenuBarManager::untuckTray() {
    tray_->notchTrayTuck = {};
    stopObservingNotch();
    syncNotchTray();
}

void MenuBarManager::reshowTray() {
    if (!tray_->controller) return;
    const auto entries = trayEntries();
    // A display change that took the notch away leaves nothing to show: the tray closes as a sync
    // would close it, rather than staying up empty.
    if (entries.empty()) {
        syncNotchTray();
        return;
    }
    // The banner keeps its applications across the new placement.
    tray_->controller->show(entries, bannerHungryApps(), trayAnchorFrame(), false);
}

void MenuBarManager::dropTrayDismissHint() {
    if (tray_->controller) tray_->controller->hideDismissHint();
}

std::optional<Rect> MenuBarManager::trayOccupiedFrame() const {
    return tray_->controller ? tray_->controller->occupiedFrame() : std::nullopt;
}

void MenuBarManager::notePinRecording(bool running) {
    tray_->isPinRecording = running;
}

bool MenuBarManager::isTrayBusy() const {
    return trayActivation_->isBusy();
}

// ---- Tray activation (TrayActivationController) ---------------------------------------------------

void MenuBarManager::activateTrayEntry(const MenuBarTrayEntry& entry) {
    actor_.check("MenuBarManager");
    trayActivation_->activate(entry);
}

MenuBarItemSnapshot MenuBarManager::activationSnapshot(const MenuBarTrayEntry& entry) const {
    return trayActivation_->activationSnapshot(entry);
}

void MenuBarManager::activateTrayEntryInPlace(const MenuBarTrayEntry& entry) {
    trayActivation_->activateInPlace(entry);
}

void MenuBarManager::cancelTrayPress() {
    trayActivation_->cancelPress();
}

bool MenuBarManager::cancelPendingTrayActivation() {
    return trayActivation_->cancelPendingActivation();
}

bool MenuBarManager::cancelPendingTrayRehide(bool shouldRestoreTrayActivationSpace) {
    return trayActivation_->cancelPendingRehide(shouldRestoreTrayActivationSpace);
}

rt::Task<bool> MenuBarManager::ensureTrayActivationCleanup() {
    return trayActivation_->ensureCleanup();
}

bool MenuBarManager::holdsRelocatedTrayItem() const {
    return trayActivation_->holdsRelocatedItem();
}

void MenuBarManager::shutDownTrayActivation() {
    trayActivation_->shutdown();
}
