// Corvane's own status items. Their remembered positions are seeded before they are created, so
// that they land where the layout needs them; the repair waits for the layout to settle, recreates
// the spacer, and at last recreates both items under a new autosave version.
#include "Sources/hiding/OwnStatusItems.hpp"
#include "Sources/items/ManagerDefaultsKeys.hpp"

#include "Platform/api/Accessibility.hpp"
#include "Platform/api/Preferences.hpp"
#include "Platform/api/Screens.hpp"
#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Detached.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/NotificationCenter.hpp"
#include "Platform/ui/StatusBar.hpp"
#include "Platform/ui/Window.hpp"
#include "Sources/hiding/HidingPolicy.hpp"
#include "Sources/hiding/HidingTexts.hpp"
#include "Sources/hiding/StatusItemGeometry.hpp"
#include "Sources/hiding/StatusItemPositionDefaults.hpp"
#include "Sources/items/ControlLanePolicy.hpp"
#include "Sources/items/EventGate.hpp"
#include "Sources/items/NotificationCenterPanel.hpp"
#include "Sources/items/WindowServerStatusItemBridge.hpp"

using namespace StatusItemPositionDefaults;

OwnStatusItems::OwnStatusItems(HidingCore& core, Hooks hooks)
    : core_(core), hooks_(std::move(hooks)),
      autosaveVersion_(effectiveAutosaveVersion(
          ns::standardUserDefaults().integer(manager_defaults::statusItemAutosaveVersion))) {}

OwnStatusItems::~OwnStatusItems() = default;

// --- Making and removing ---------------------------------------------------------------------------

void OwnStatusItems::configureStatusItems(bool forcePositionSeed) {
    const std::string separatorName = separatorAutosaveName(autosaveVersion_);
    const std::string controlName = controlAutosaveName(autosaveVersion_);
    const bool divider = core_.runtimeMode() == MenuBarRuntimeMode::divider;
    migrateLegacySeparator(separatorName, controlName, divider && !forcePositionSeed);
    // A control the menu bar has no position for stands at the left end of a full bar, which on a
    // notched screen is behind the notch, out of the user's and the pointer's reach. In the native
    // mode it is seeded too, but only where nothing is remembered: the user's place for it stays.
    seed(0, controlName, divider && forcePositionSeed);

    controlItem_ = makeStatusItem(ui::StatusItem::squareLength, controlName);
    if (auto* button = controlItem_->button()) {
        button->setAction(weak_.bind([this](ui::Button&) { hooks_.controlClicked(); }));
        button->sendActionOn(ui::EventMasks::leftMouseUp | ui::EventMasks::rightMouseUp);
        core_.updateControlIcon();
    }
    if (divider) configureSpacerItem();
    observeControlFrame();
}

void OwnStatusItems::configureSpacerItem() {
    makeSpacer(spacerPosition(preferredPosition(controlAutosaveName(autosaveVersion_)),
                              preferredPosition(spacerAutosaveName(autosaveVersion_))),
               0);
}

void OwnStatusItems::makeSpacer(double position, double length) {
    const std::string spacerName = spacerAutosaveName(autosaveVersion_);
    seed(position, spacerName, true);
    spacerItem_ = makeStatusItem(length, spacerName);
    if (auto* button = spacerItem_->button()) button->setAccessibilityElement(false);
}

void OwnStatusItems::removeStatusItems() {
    if (spacerItem_) removeFromStatusBar(spacerItem_);
    spacerItem_.reset();
    // The control keeps its reference until the next configureStatusItems replaces it.
    if (controlItem_) removeFromStatusBar(controlItem_);
}

void OwnStatusItems::setSpacerLength(double length) {
    if (spacerItem_) spacerItem_->setLength(length);
}

ui::StatusBarButton* OwnStatusItems::controlButton() const {
    return controlItem_ ? controlItem_->button() : nullptr;
}

OwnStatusItems::StatusItemRef OwnStatusItems::makeStatusItem(double length, const std::string& autosaveName) {
    auto item = ui::StatusBar::system().statusItem(length);
    item->setAutosaveName(autosaveName);
    item->setVisible(true);
    return item;
}

void OwnStatusItems::removeFromStatusBar(const StatusItemRef& item) {
    ui::StatusBar::system().removeStatusItem(item);
}

// --- Geometry --------------------------------------------------------------------------------------

std::optional<Rect> OwnStatusItems::statusItemButtonScreenFrame(const StatusItemRef& item) {
    if (!item || !item->button()) return std::nullopt;
    auto* button = item->button();
    auto* window = button->window();
    if (!window) return std::nullopt;
    return window->convertRectToScreen(button->convertToWindow(button->bounds()));
}

std::optional<Rect> OwnStatusItems::statusItemWindowFrame(const StatusItemRef& item) {
    if (!item || !item->button()) return std::nullopt;
    auto* window = item->button()->window();
    if (!window) return std::nullopt;
    return window->frame();
}

std::optional<Rect> OwnStatusItems::controlGlyphScreenFrame() const {
    auto button = controlButtonScreenFrame();
    if (!button) return std::nullopt;
    return StatusItemGeometryPolicy::glyphRect(*button, ns::statusBarThickness());
}

std::optional<MenuBarMoveGeometry> OwnStatusItems::currentMoveGeometry() const {
    auto controlFrame = controlButtonScreenFrame();
    if (!controlFrame) return std::nullopt;
    MenuBarMoveGeometry geometry;
    geometry.controlFrame = *controlFrame;
    geometry.screens = core_.menuBarScreenGeometries();
    const double thickness = ns::statusBarThickness();
    const Rect glyph = StatusItemGeometryPolicy::glyphRect(*controlFrame, thickness);
    if (auto axGlyph = MenuBarItemMover::accessibilityFrame(glyph, geometry.screens)) {
        std::vector<Rect> frames;
        for (const auto& item : core_.scannedItems())
            frames.push_back(item.snapshot.frame);
        geometry.visibleNeighborAccessibilityFrame =
            StatusItemGeometryPolicy::nearestVisibleNeighbor(*axGlyph, frames, 1);
    }
    geometry.glyphWidth = thickness;
    geometry.spacerFrame = statusItemButtonScreenFrame(spacerItem_);
    return geometry;
}

std::optional<Rect> OwnStatusItems::validControlGlyphFrame() const {
    auto button = controlButtonScreenFrame();
    if (!button) return std::nullopt;
    // The whole button must be in the lane: the energy indicator beside the glyph is clicked too,
    // and a button the notch cuts reads as behind it.
    if (!StatusItemGeometryPolicy::validGlyphFrame(*button, core_.menuBarScreenGeometries()))
        return std::nullopt;
    return StatusItemGeometryPolicy::glyphRect(*button, ns::statusBarThickness());
}

rt::Task<bool> OwnStatusItems::isItemBetweenSpacerAndControl() const {
    if (core_.runtimeMode() != MenuBarRuntimeMode::divider) co_return false;
    const auto spacer = statusItemWindowFrame(spacerItem_);
    const auto control = statusItemWindowFrame(controlItem_);
    const auto screens = core_.menuBarScreenGeometries();
    if (!spacer || !control || screens.empty() || spacer->maxX() >= control->minX()) co_return false;
    // Asked of the system at points of the control's row, without a scan (the start's check comes
    // before its first one).
    const double fromX = spacer->maxX();
    const double toX = control->minX();
    const double rowY = ScreenCoordinates::accessibilityRect(*control, screens.front().frame).midY();
    auto finding = rt::detached(
        [fromX, toX, rowY] { return AccessibilityMenuBarScanner::firstItemFrom(fromX, toX, rowY); });
    const std::optional<Rect> found = co_await finding;
    co_return found && found->maxX() <= toX + 1;
}

bool OwnStatusItems::isSpacerLeftOfControl() const {
    if (core_.runtimeMode() == MenuBarRuntimeMode::nativeVisibility) return true;
    auto spacer = statusItemWindowFrame(spacerItem_);
    auto control = statusItemWindowFrame(controlItem_);
    if (!spacer || !control) return false;
    return StatusItemGeometryPolicy::isSpacerLeftOf(*spacer, *control);
}

// --- Keeping the control in the lane ---------------------------------------------------------------

void OwnStatusItems::observeControlFrame() {
    if (controlMoves_.isActive()) return;
    ui::Application* app = ui::Application::current();
    if (!app) return;
    // The control's window is made anew with each item, so the observers match it when they hear.
    auto heard = weak_.bind([this](const ui::Notification& notification) {
        const ui::StatusBarButton* button = controlButton();
        if (button && button->window() && notification.object == static_cast<const void*>(button->window()))
            controlFrameDidChange();
    });
    controlMoves_ = app->notificationCenter().addObserver(ui::Notifications::windowDidMove, nullptr, heard);
    controlResizes_ =
        app->notificationCenter().addObserver(ui::Notifications::windowDidResize, nullptr, heard);
}

void OwnStatusItems::controlFrameDidChange() {
    if (core_.isPreparingForTermination()) return;
    if (hooks_.controlWindowMoved) hooks_.controlWindowMoved();
    // A keeper under way looks again before it ends; its own move is heard here too.
    if (keeperTask_.isRunning()) {
        controlMovedAgain_ = true;
        return;
    }
    controlMovedAgain_ = false;
    keeperTask_.start(tasks_, keepControlInLane());
}

rt::Task<void> OwnStatusItems::keepControlInLane() {
    int failedMoves = 0;
    bool again = true;
    while (again) {
        controlMovedAgain_ = false;
        // The bar settles first: a launch or a new screen lays it out more than once.
        const bool settled = co_await rt::sleepFor(rt::seconds(0.5));
        if (!settled) co_return;
        // An apply and the layout repair keep the control themselves, and a start repairs first.
        // Without Accessibility nothing can be moved: the control is looked at again once it is back.
        // Configure's popover would close under the drag's press, taking the user's edits with it.
        // A collapse under way owns the bar until its hiding is in force (and pins the control
        // itself): the bar it leaves is the one to judge. What the user has open in the native mode
        // (Notification Center through the clock, the first-run hint, a tray press) keeps the control
        // where it stands: a pin it declines is no refusal.
        while (core_.isApplyRunning() || pendingGeometryTask_.isRunning() || core_.isAwaitingInitialState() ||
               core_.isCollapsePending() || !core_.isAccessibilityTrusted() ||
               (hooks_.isConfigurationPresented && hooks_.isConfigurationPresented()) ||
               (hooks_.isControlHeld && hooks_.isControlHeld())) {
            if (core_.isPreparingForTermination()) co_return;
            const bool waited = co_await rt::sleepFor(rt::seconds(0.5));
            if (!waited) co_return;
        }
        if (core_.isPreparingForTermination() || !controlItem_) co_return;
        const bool native = core_.runtimeMode() == MenuBarRuntimeMode::nativeVisibility;
        const bool inLane = validControlGlyphFrame().has_value();
        if (inLane) {
            controlIsBack();
            if (hooks_.controlMovedInLane) hooks_.controlMovedInLane();
        }
        if (inLane || (native && !core_.isBarCollapsed() && !controlButtonScreenFrame())) {
            again = controlMovedAgain_;
            continue;
        }
        // The user's hand first: a move under it would mix with theirs.
        const bool handUp = co_await EventGate::released(std::nullopt);
        if (!handUp || rt::isCancelled()) co_return;
        bool back = false;
        if (native) {
            // The native mode pins the control beside the notch (collapsed) or rescues it (expanded);
            // its move is heard again here.
            const bool collapsed = core_.isBarCollapsed();
            if (hooks_.nativeControlMoved) co_await hooks_.nativeControlMoved();
            if (rt::isCancelled()) co_return;
            const bool laidOut = co_await rt::sleepFor(rt::seconds(0.3));
            if (!laidOut) co_return;
            const bool held = hooks_.isControlHeld && hooks_.isControlHeld();
            if (collapsed) {
                // Collapsed, the pin must land: one macOS refused counts as a refused move below.
                // The bar expanded or left the native mode meanwhile: look again as it stands now.
                if (!core_.isBarCollapsed() || core_.runtimeMode() != MenuBarRuntimeMode::nativeVisibility) {
                    failedMoves = 0;
                    again = true;
                    continue;
                }
                // Held since the hand came up (a press on the clock lifts the restriction): the pin
                // was not made, so nothing was refused; the wait above comes first.
                if (held) {
                    again = true;
                    continue;
                }
            } else if (held || core_.isBarCollapsed() || !hooks_.nativeRescueRefused ||
                       !hooks_.nativeRescueRefused()) {
                // Expanded, only a rescue macOS refused counts as a refused move below; one with
                // nothing to aim at leaves the control to the scans, whose latch holds items out to
                // make room, and a collapse meanwhile pins it itself.
                again = controlMovedAgain_;
                continue;
            }
        } else {
            back = co_await bringControlIntoLane();
            if (rt::isCancelled()) co_return;
        }
        if (back || validControlGlyphFrame()) {
            failedMoves = 0;
            controlIsBack();
            if (hooks_.controlReturned) hooks_.controlReturned();
            again = controlMovedAgain_;
            continue;
        }
        // macOS refused the move (or it landed elsewhere): again after a longer pause each time, and
        // when it refuses them all the user is told what to do.
        if (++failedMoves >= refusedMovesBeforeTelling) {
            core_.reportError(controlFailureText());
            co_return;
        }
        const bool paused = co_await rt::sleepFor(rt::seconds(pauseAfterRefusedMoves(failedMoves)));
        if (!paused) co_return;
        again = true;
    }
}

bool OwnStatusItems::waitsForAccess() {
    if (core_.isPreparingForTermination() || core_.confirmAccessibilityTrust()) return false;
    // Without Accessibility no move can be made, and none failed: the keeper brings the control back
    // once access is granted, and the one recreation of the run is kept for a real refusal.
    controlFrameDidChange();
    return true;
}

void OwnStatusItems::controlIsBack() {
    // Whichever screen the failure was said on, it no longer holds; nor does a collapse refused for
    // want of the control in the status area.
    core_.withdrawError(HidingTexts::repairControlFailed);
    core_.withdrawError(HidingTexts::repairControlFailedPlain);
    core_.withdrawError(HidingTexts::controlOutsideStatusArea);
}

std::string OwnStatusItems::controlFailureText() const {
    const auto button = controlButtonScreenFrame();
    const auto screens = core_.menuBarScreenGeometries();
    const auto screen = button ? ControlLanePolicy::screenOfControl(*button, screens) : std::nullopt;
    const bool notched = screen ? screen->isNotched() : (!screens.empty() && screens.front().isNotched());
    return std::string(notched ? HidingTexts::repairControlFailed : HidingTexts::repairControlFailedPlain);
}

// --- Layout repair ---------------------------------------------------------------------------------

void OwnStatusItems::removeSupersededStatusItemDefaults() {
    removeSupersededDefaults({controlAutosaveName(autosaveVersion_), spacerAutosaveName(autosaveVersion_)});
}

rt::Task<bool> OwnStatusItems::ensureExpandedStatusItemGeometry() {
    if (!pendingGeometryTask_.isRunning())
        pendingGeometryTask_ = rt::SharedTask<bool>::start(tasks_, performExpandedStatusItemGeometryRepair());
    auto running = pendingGeometryTask_;
    co_return co_await running;
}

rt::Task<bool> OwnStatusItems::performExpandedStatusItemGeometryRepair() {
    auto sound = [this] { return validControlGlyphFrame().has_value() && isSpacerLeftOfControl(); };
    auto succeed = [this] {
        controlIsBack();
        removeSupersededStatusItemDefaults();
        return true;
    };
    // Brought back past what filled the lane, as the keeper brings it: what it passed is noted the
    // same way.
    auto returned = [this, &succeed] {
        succeed();
        if (hooks_.controlReturned) hooks_.controlReturned();
        return true;
    };

    // The spacer made again beside the control: whatever stood between the two is on the hidden side
    // now, where the items it shows are named as overflow and come back once the lane has room.
    auto reseated = [this, succeed] {
        if (hooks_.controlReturned) hooks_.controlReturned();
        return succeed();
    };

    co_await rt::sleepFor(rt::seconds(0.3));
    if (rt::isCancelled()) co_return false;

    if (sound()) {
        // An item remembered between the two places (a spacer kept from an older layout, a drop
        // that landed as the bar moved) counts as in view and stands wherever the lane ends,
        // behind the notch while collapsed.
        const bool apart = co_await isItemBetweenSpacerAndControl();
        if (rt::isCancelled()) co_return false;
        if (!apart) {
            const bool stable = co_await waitForStableStatusItemGeometry();
            if (stable) co_return succeed();
        } else {
            // The items' places read first (the start's check comes before its first scan), so that
            // those the new spacer passes are known and come back once the lane has room.
            co_await core_.refreshItemsNow();
            if (rt::isCancelled()) co_return false;
        }
    }
    if (validControlGlyphFrame()) {
        const bool reseat = co_await reseatSpacer();
        if (reseat) co_return reseated();
    }

    // Recreating the items under a new autosave version is done once per run of the app: when it
    // did not help, the menu bar will not place the control, and every further attempt would only
    // raise the version and leave another set of position keys behind. The message asks the user
    // to reopen the app, which retries.
    if (hasFailedRecreate_) {
        const bool broughtBack = co_await bringControlIntoLanePaced();
        if (broughtBack) co_return returned();
        if (waitsForAccess()) co_return false;
        core_.reportError(validControlGlyphFrame() ? std::string(HidingTexts::repairSpacerFailed)
                                                   : controlFailureText());
        co_return false;
    }

    removeStatusItems();
    autosaveVersion_ += 1;
    ns::standardUserDefaults().set(manager_defaults::statusItemAutosaveVersion, autosaveVersion_);
    configureStatusItems(true);
    co_await rt::sleepFor(rt::seconds(0.3));

    if (rt::isCancelled()) co_return false;
    bool placed = validControlGlyphFrame().has_value();
    if (placed) placed = co_await waitForStableStatusItemGeometry();
    if (!placed) {
        // The items right of the new control may fill the lane (a bar saved with the control pushed
        // out): it goes back past them.
        const bool broughtBack = co_await bringControlIntoLanePaced();
        if (broughtBack) co_return returned();
        if (waitsForAccess()) co_return false;
        hasFailedRecreate_ = true;
        core_.reportError(controlFailureText());
        co_return false;
    }
    if (isSpacerLeftOfControl()) co_return succeed();
    const bool reseat = co_await reseatSpacer();
    if (reseat) co_return reseated();
    hasFailedRecreate_ = true;
    core_.reportError(std::string(HidingTexts::repairSpacerFailed));
    co_return false;
}

rt::Task<bool> OwnStatusItems::waitForStableStatusItemGeometry() {
    const double deadline = ns::systemUptime() + 1.2;
    if (ns::systemUptime() >= deadline) co_return false;
    HidingPolicy::GlyphStabilitySampler sampler(validControlGlyphFrame());
    while (true) {
        co_await rt::sleepFor(rt::seconds(0.05));
        if (ns::systemUptime() >= deadline) co_return false;
        if (sampler.add(validControlGlyphFrame())) co_return true;
    }
}

rt::Task<bool> OwnStatusItems::bringControlIntoLane() {
    // Cleared however the move ends, cancelled too.
    struct Carrying {
        bool& flag;
        explicit Carrying(bool& f) : flag(f) { flag = true; }
        ~Carrying() { flag = false; }
        Carrying(const Carrying&) = delete;
        Carrying& operator=(const Carrying&) = delete;
    } carrying{isCarryingControl_};
    // A move the user's hand met (held before it, or came down while it was out) did not fail: it is
    // planned again from the bar as it stands once the hand is up.
    // Back in the lane, the control may still have an item between the spacer and it: a second
    // copy's item shares its stored place with its twin, and the control dropped on the twin's left
    // edge takes that same place. It goes on past the item beside it, once, so that both twins
    // stand on the hidden side.
    // Notification Center the user opened on the clock would close under the drag's press: the move
    // waits until it has closed, and one it opened during the planning is planned again after.
    bool pastTwin = false;
    for (int plan = 0; plan < 4;) {
        if (rt::isCancelled() || (validControlGlyphFrame() && !pastTwin) || !core_.isAccessibilityTrusted() ||
            core_.isPreparingForTermination())
            co_return false;
        const bool closed = co_await NotificationCenterPanel::closed();
        if (!closed) co_return false;
        const bool handUp = co_await EventGate::released(std::nullopt);
        if (!handUp || rt::isCancelled()) co_return false;
        const auto button = controlButtonScreenFrame();
        const auto screens = core_.menuBarScreenGeometries();
        if (!button || screens.empty()) co_return false;
        const auto screen = ControlLanePolicy::screenOfControl(*button, screens);
        if (!screen) co_return false;
        const Rect control = ScreenCoordinates::accessibilityRect(*button, screens.front().frame);
        // The whole button goes into the lane, the energy indicator beside the glyph too.
        const double glyphWidth = button->width();
        const double laneMinX = MenuBarBands::laneMinX(*screen);
        const double laneMaxX = screen->frame.maxX();
        // The first item far enough into the lane, as the bar stands now: asked of the system at
        // points of the control's row, without a scan (none may have run yet, and the repair comes
        // first).
        // Past the twin: the item after the one beside the control (that one starts at its edge).
        const double fromX = pastTwin ? control.maxX() + 1 : laneMinX + 1 + glyphWidth;
        const double rowY = control.midY();
        auto finding = rt::detached([fromX, laneMaxX, rowY] {
            return AccessibilityMenuBarScanner::firstItemFrom(fromX, laneMaxX, rowY);
        });
        const std::optional<Rect> found = co_await finding;
        if (rt::isCancelled() || !found || (validControlGlyphFrame() && !pastTwin)) co_return false;
        if (NotificationCenterPanel::isOpen()) continue;
        const std::vector<Rect> frames{*found};
        const auto anchor =
            pastTwin ? found
                     : ControlLanePolicy::rescueAnchor(control, glyphWidth, frames, laneMinX, laneMaxX);
        if (!anchor) co_return false;
        // Where it stands the control cannot be picked up by the pointer; the window server
        // addresses its window instead, and drops it on the anchor's left edge.
        const Rect onto = *anchor;
        rt::Task<MenuBarCommandDragResult> moving =
            core_.holdHostedDrag([control, onto] { return MenuBarItemMover::moveOwnControl(control, onto); });
        const MenuBarCommandDragResult moved = co_await moving;
        ++plan;
        if (moved == MenuBarCommandDragResult::cutByUser || moved == MenuBarCommandDragResult::itemMoved)
            continue;
        if (moved != MenuBarCommandDragResult::posted) co_return false;
        lastPassedWidth_ = std::max(0.0, onto.minX() - control.maxX());
        co_await rt::sleepFor(rt::seconds(0.3));
        if (rt::isCancelled() || !validControlGlyphFrame()) co_return false;
        // The spacer stayed where the control was: it is made again beside it, so that what the
        // control passed stands on the hidden side rather than between the two, counted in view.
        if (core_.runtimeMode() != MenuBarRuntimeMode::divider)
            co_return co_await waitForStableStatusItemGeometry();
        const bool reseated = co_await reseatSpacer();
        if (!reseated || rt::isCancelled()) co_return false;
        const bool apart = co_await isItemBetweenSpacerAndControl();
        if (!apart || pastTwin) co_return true;
        pastTwin = true;
    }
    co_return false;
}

rt::Task<bool> OwnStatusItems::bringControlBack() {
    if (core_.runtimeMode() != MenuBarRuntimeMode::divider || !controlItem_) co_return false;
    if (validControlGlyphFrame()) co_return true;
    const bool back = co_await bringControlIntoLanePaced();
    if (!back || rt::isCancelled()) co_return false;
    controlIsBack();
    if (hooks_.controlReturned) hooks_.controlReturned();
    co_return true;
}

rt::Task<bool> OwnStatusItems::bringControlIntoLanePaced() {
    for (int refused = 1;; ++refused) {
        const bool back = co_await bringControlIntoLane();
        if (back) co_return true;
        // Without Accessibility nothing was refused: the caller leaves the control to the keeper,
        // which waits for access.
        if (refused >= refusedMovesBeforeTelling || rt::isCancelled() || validControlGlyphFrame() ||
            core_.isPreparingForTermination() || !core_.confirmAccessibilityTrust())
            co_return false;
        const bool paused = co_await rt::sleepFor(rt::seconds(pauseAfterRefusedMoves(refused)));
        if (!paused) co_return false;
    }
}

rt::Task<bool> OwnStatusItems::reseatSpacer() {
    if (core_.runtimeMode() != MenuBarRuntimeMode::divider || !spacerItem_) co_return false;
    // The new spacer keeps the old one's length: one made narrow under a collapsed bar would show
    // the hidden items until it is widened again.
    const double length = spacerItem_->length();
    const auto control = preferredPosition(controlAutosaveName(autosaveVersion_));
    removeFromStatusBar(spacerItem_);
    spacerItem_.reset();
    makeSpacer(spacerPositionBeside(control), length);
    co_await rt::sleepFor(rt::seconds(0.3));
    if (rt::isCancelled() || !validControlGlyphFrame() || !isSpacerLeftOfControl()) co_return false;
    co_return co_await waitForStableStatusItemGeometry();
}
