#include "Sources/tray/NotchTrayController.hpp"

#include "Platform/api/Preferences.hpp"
#include "Platform/api/Screens.hpp"
#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/MainLoop.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Platform/ui/Application.hpp"
#include "Sources/app/MenuBarControlDecorations.hpp"
#include "Sources/tray/MenuBarTray.hpp"
#include "Sources/tray/MenuBarTrayContents.hpp"
#include "Sources/tray/TrayActivationController.hpp"
#include "Sources/tray/TrayPanelPlacement.hpp"

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <utility>

namespace {
constexpr const char* dismissHintShownKey = "Varnholt.hasShownNotchTrayDismissHint";
} // namespace

NotchTrayController::NotchTrayController(HidingCore& core, TrayActivationController& activation,
                                         rt::Published<bool>& isVisible, Hooks hooks)
    : core_(core), activation_(activation), isVisible_(isVisible), hooks_(std::move(hooks)) {
    panel_ = std::make_unique<MenuBarTrayController>(
        weak_.bind([this](const MenuBarTrayEntry& entry) { activation_.activate(entry); }),
        weak_.bind([this] {
            isVisible_ = false;
            core_.updateControlIcon();
        }),
        weak_.bind(&NotchTrayController::tuck));
    panel_->onLayoutChange = weak_.bind([this] {
        if (hooks_.layoutDidChange) hooks_.layoutDidChange();
    });
    panel_->onQuitHungryApp = weak_.bind([this](const HungryApp& app) {
        if (energy_.quitHungryApp) energy_.quitHungryApp(app);
    });
    panel_->onQuitHungryApps = weak_.bind([this] {
        if (energy_.quitHungryApps) energy_.quitHungryApps();
    });
}

NotchTrayController::~NotchTrayController() = default;

void NotchTrayController::sync() {
    const auto cells = entries();
    std::set<std::string> trapped;
    for (const auto& entry : cells)
        trapped.insert(entry.id);
    const auto newlyTrapped = notchRescue_.update(trapped);

    const bool configurationPresented = hooks_.isConfigurationPresented && hooks_.isConfigurationPresented();
    const bool mayShow = !core_.isAwaitingInitialState() && !tuck_.isTucked && !core_.isCollapsePending() &&
                         !configurationPresented && !core_.isBarCollapsed() && !core_.isApplyRunning() &&
                         !cells.empty() && isTrustedNow();
    if (mayShow) {
        if (!isVisible_.get()) {
            show(cells);
        } else {
            panel_->update(cells, bannerHungryApps());
            if (!newlyTrapped.empty())
                pulseControl(CoralPulseTrigger::newlyTrapped(static_cast<int>(newlyTrapped.size())));
        }
    } else if (isVisible_.get()) {
        panel_->close();
        isVisible_ = false;
        tuck_ = {};
        stopObservingNotch();
    }
    if (energy_.reconcileEnergyCandidates) energy_.reconcileEnergyCandidates();
}

// Without Accessibility no cell could be opened, and the cells may still be those of a scan made
// before access went, which Corvane otherwise notices only at its next scan: asked afresh, so that
// no tray (and no one-time hint) flashes up only for that scan to take it away.
bool NotchTrayController::isTrustedNow() const {
    return hooks_.refreshAccessibilityTrust ? hooks_.refreshAccessibilityTrust()
                                            : core_.isAccessibilityTrusted();
}

void NotchTrayController::show(const std::vector<MenuBarTrayEntry>& cells) {
    if (hooks_.closeHungryAppsPopover) hooks_.closeHungryAppsPopover();

    auto& defaults = ns::standardUserDefaults();
    // Without a screen to place the tray on, the hint would be spent unseen: it waits for a show
    // that has one.
    const bool hintDue = !isPinRecording_ && !defaults.boolValue(dismissHintShownKey).value_or(false) &&
                         !ns::screens().empty();
    if (hintDue) defaults.set(dismissHintShownKey, true);
    panel_->show(cells, bannerHungryApps(), anchorFrame(), hintDue);
    isVisible_ = true;
    core_.updateControlIcon();
    pulseControl(CoralPulseTrigger::trayShown());
}

std::vector<HungryApp> NotchTrayController::bannerHungryApps() const {
    return energy_.bannerHungryApps ? energy_.bannerHungryApps() : std::vector<HungryApp>{};
}

void NotchTrayController::pulseControl(CoralPulseTrigger trigger) {
    if (hooks_.pulseControl) hooks_.pulseControl(trigger);
}

void NotchTrayController::scheduleSettle() {
    settle_.start(tasks_, settleTask());
}

void NotchTrayController::cancelSettle() {
    settle_.cancel();
}

rt::Task<void> NotchTrayController::settleTask() {
    for (int milliseconds : NotchTrayPolicy::settleScanDelays) {
        // An interrupted sleep counts as finished; the checks below decide.
        const bool slept = co_await rt::sleepFor(std::chrono::milliseconds(milliseconds));
        (void)slept;
        if (rt::isCancelled() || core_.isBarCollapsed()) co_return;
        co_await core_.refreshItemsNow();
    }
}

namespace {

// The application behind a cell still runs: its process, or one that runs it again since the scan
// (a press then finds it under its new process).
bool runsItsApplication(const MenuBarTrayEntry& entry, const std::vector<ns::RunningApplication>& running) {
    const auto& item = entry.itemSnapshot;
    return std::ranges::any_of(running, [&](const ns::RunningApplication& app) {
        return app.processIdentifier == item.processIdentifier ||
               (!item.bundleIdentifier.empty() && app.bundleIdentifier == item.bundleIdentifier);
    });
}

} // namespace

void NotchTrayController::applicationsDidQuit() {
    if (!isVisible_.get()) return;
    const auto running = ns::runningApplications();
    if (!std::ranges::all_of(panel_->entries(), [&](const MenuBarTrayEntry& entry) {
            return runsItsApplication(entry, running);
        }))
        sync();
}

std::vector<MenuBarTrayEntry> NotchTrayController::entries() const {
    auto cells = MenuBarTrayContents::notchEntries(core_.scannedItems(), core_.menuBarScreenGeometries());
    // The items of the last scan may belong to applications that have quit since (while collapsed,
    // no scan follows a quit): their cells would open nothing, and an expand would drop a tray
    // that the next scan takes away again.
    const auto running = ns::runningApplications();
    std::erase_if(cells, [&](const MenuBarTrayEntry& entry) { return !runsItsApplication(entry, running); });
    // Read off a collapsed bar, every hidden item stands beyond the screen's edge, where the
    // collapse put it: the notch traps none of them. Listing them would show the whole hidden set
    // in the tray on the next expand, until the first rescan after it.
    if (hooks_.lastScanSawBarCollapsed && hooks_.lastScanSawBarCollapsed())
        std::erase_if(cells, [](const MenuBarTrayEntry& entry) {
            return entry.itemSnapshot.zone == MenuBarZone::hidden;
        });
    if (!energy_.withEnergyDetails) return cells;
    return energy_.withEnergyDetails(std::move(cells));
}

Rect NotchTrayController::anchorFrame() const {
    if (auto button = core_.controlButtonScreenFrame()) return *button;
    for (const auto& screen : core_.menuBarScreenGeometries()) {
        if (!screen.isNotched()) continue;
        const Rect& l = *screen.leftMenuBarArea;
        const Rect& r = *screen.rightMenuBarArea;
        return {l.maxX(), std::min(l.minY(), r.minY()), r.minX() - l.maxX(),
                std::max(l.height(), r.height())};
    }
    return Rect::null();
}

// ---- The tuck ------------------------------------------------------------------------------------

void NotchTrayController::tuck() {
    if (!isVisible_.get() || core_.isBarCollapsed()) return;
    const auto zone = notchZone();
    ui::Application* app = ui::Application::current();
    const bool outside = !zone || !app || !zone->contains(app->mouseLocation());
    tuck_ = {true, outside};
    panel_->tuck();
    isVisible_ = false;
    core_.updateControlIcon();
    observeNotchWhileTucked();
}

void NotchTrayController::stopObservingNotch() {
    tuckMonitors_.clear();
}

std::optional<Rect> NotchTrayController::notchZone() const {
    const Rect anchor = anchorFrame();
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

void NotchTrayController::observeNotchWhileTucked() {
    stopObservingNotch();
    swipeGesture_ = {};
    ui::Application* app = ui::Application::current();
    if (!app) return;
    // The handlers only take the pointer and the scroll, and leave the work to the next turn.
    auto forward = [owner = weak_.owner()](const ui::InputEvent& event) {
        ui::Application* current = ui::Application::current();
        rt::MainLoop* loop = rt::MainLoop::current();
        if (!current || !loop) return;
        const Point at = current->mouseLocation();
        std::optional<TrayScrollSample> sample;
        if (event.type == ui::EventType::scrollWheel) sample = TrayScrollSample(event);
        loop->post(owner.bind([at, sample](NotchTrayController& tray) {
            tray.handleNotchEvent(at, sample ? &*sample : nullptr);
        }));
    };
    const ui::EventMask mask =
        ui::EventMasks::mouseMoved | ui::EventMasks::leftMouseDragged | ui::EventMasks::scrollWheel;
    tuckMonitors_.push_back(app->addGlobalMonitor(mask, forward));
    tuckMonitors_.push_back(app->addLocalMonitor(mask, [forward](const ui::InputEvent& event) {
        forward(event);
        return std::optional<ui::InputEvent>(event);
    }));
}

void NotchTrayController::handleNotchEvent(Point at, const TrayScrollSample* scroll) {
    const auto zone = notchZone();
    const bool collapsed = core_.isBarCollapsed();
    if (!tuck_.isTucked || collapsed || !zone) {
        // With no screen to watch, nothing could bring the tray back: the tuck is dropped, and the
        // next sync shows the tray when it may.
        if (!zone && !collapsed) tuck_ = {};
        stopObservingNotch();
        return;
    }
    if (!scroll) {
        if (!zone->contains(at)) {
            tuck_.hasLeftNotch = true;
            return;
        }
        if (!tuck_.hasLeftNotch) return;
    } else {
        const auto swipe = swipeGesture_.feed(*scroll);
        if (!swipe) return;
        // Near the notch: 80 pt either side and 28 pt below it, the top unchanged.
        const Rect near(zone->minX() - 80, zone->minY() - 28, zone->width() + 160, zone->height() + 28);
        if (*swipe != TraySwipe::down || !near.contains(at)) return;
    }
    untuck();
}

// ---- For the rest of the manager ----------------------------------------------------------------

void NotchTrayController::close() {
    closePanel();
    isVisible_ = false;
    tuck_ = {};
    stopObservingNotch();
}

void NotchTrayController::closePanel() {
    panel_->close();
}

void NotchTrayController::untuck() {
    tuck_ = {};
    stopObservingNotch();
    sync();
}

void NotchTrayController::reshow() {
    const auto cells = entries();
    // A display change that took the notch away leaves nothing to show: the tray closes as a sync
    // would close it, rather than staying up empty.
    if (cells.empty()) {
        sync();
        return;
    }
    // The banner keeps its applications across the new placement.
    panel_->show(cells, bannerHungryApps(), anchorFrame(), false);
}

void NotchTrayController::dropDismissHint() {
    panel_->hideDismissHint();
}

std::optional<Rect> NotchTrayController::occupiedFrame() const {
    return panel_->occupiedFrame();
}

bool NotchTrayController::isActivationBusy() const {
    return activation_.isBusy();
}

bool NotchTrayController::holdsRelocatedItem() const {
    return activation_.holdsRelocatedItem();
}

bool NotchTrayController::waitsToRetryWayBack() const {
    return activation_.waitsToRetryWayBack();
}

std::optional<std::string> NotchTrayController::relocatedItem() const {
    const auto& held = activation_.state().pendingRelocatedItem;
    return held ? std::optional<std::string>(held->id) : std::nullopt;
}

bool NotchTrayController::returnsItemsLeftInView() const {
    return activation_.isReturningNotedItems();
}

void NotchTrayController::shutDown() {
    tasks_.shutdown();
    activation_.shutdown();
}
