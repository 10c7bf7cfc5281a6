#include "Sources/app/ControlItemController.hpp"

#include "Platform/api/Events.hpp"
#include "Platform/api/Preferences.hpp"
#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Logger.hpp"
#include "Platform/runtime/MainLoop.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Menu.hpp"
#include "Platform/ui/Popover.hpp"
#include "Platform/ui/StatusBar.hpp"
#include "Platform/ui/Window.hpp"
#include "Platform/ui/view/HostingView.hpp"
#include "Sources/app/AppUpdates.hpp"
#include "Sources/app/CollapsedMenuView.hpp"
#include "Sources/hiding/FirstRunHintView.hpp"
#include "Sources/hiding/StatusItemGeometry.hpp"
#include "Sources/items/EventGate.hpp"
#include "Sources/items/ManagerDefaultsKeys.hpp"

#include <cctype>
#include <utility>

namespace {

constexpr const char* controlMovedWhileOpening =
    "The menu bar control moved while Configure was opening. Try again.";

double statusBarThickness(const std::shared_ptr<ui::StatusItem>& item) {
    if (item && item->statusBar()) return item->statusBar()->thickness();
    if (auto* app = ui::Application::current()) return app->statusBar().thickness();
    return 0;
}

// Where a click went, in the log: the shell and the tests read it to follow a click whose target
// shows nothing of its own.
const char* routeName(ControlClickRoute route) {
    switch (route) {
    case ControlClickRoute::showConfiguration:
        return "showConfiguration";
    case ControlClickRoute::showNewArrivals:
        return "showNewArrivals";
    case ControlClickRoute::revealHungryApps:
        return "revealHungryApps";
    case ControlClickRoute::toggleCollapse:
        return "toggleCollapse";
    }
    return "unknown";
}

ui::View* contentViewOf(ui::Button* button) {
    ui::Window* window = button ? button->window() : nullptr;
    return window ? window->contentView().get() : nullptr;
}

// Forwards the popovers' delegate calls to the controller while it lives.
class ControlPopoverDelegate final : public ui::PopoverDelegate {
  public:
    explicit ControlPopoverDelegate(rt::WeakOwner<ControlItemController> control)
        : control_(std::move(control)) {}
    // Dies with the controller, before the toggle shortcut controller: a popover still on screen is
    // closed now, so that a shortcut recording in it ends while its controller is still there.
    ~ControlPopoverDelegate() override {
        if (auto popover = shownPopover.lock(); popover && popover->isShown()) popover->close();
    }
    std::weak_ptr<ui::Popover> shownPopover;
    void popoverDidShow(ui::Popover& popover) override {
        control_.bind (&ControlItemController::popoverDidShow)(&popover);
    }
    void popoverDidClose(ui::Popover& popover) override {
        control_.bind (&ControlItemController::popoverDidClose)(&popover);
    }

  private:
    rt::WeakOwner<ControlItemController> control_;
};

// Whether the event being handled is a press with the pointer on `area` (screen coordinates): a
// primary press, or with `orSecondary` a right press too. A status item reaches the top of the
// screen, where the pointer rests when it is thrown at the menu bar, and that row counts too (a
// half-open rectangle would leave it out).
bool isPressOn(const std::optional<Rect>& area, bool orSecondary) {
    const auto* app = ui::Application::current();
    const ui::InputEvent* event = app ? app->currentEvent() : nullptr;
    if (!event || !area) return false;
    const bool press = event->type == ui::EventType::leftMouseDown ||
                       (orSecondary && event->type == ui::EventType::rightMouseDown);
    const Point location = app->mouseLocation();
    return press && location.x >= area->minX() && location.x < area->maxX() && location.y >= area->minY() &&
           location.y <= area->maxY();
}

// The rectangle the popover hangs from: the glyph part of the button.
Rect glyphBounds(const ui::Button& button) {
    double thickness = 0;
    if (auto* app = ui::Application::current()) thickness = app->statusBar().thickness();
    return controlGlyphRect(button.bounds(), thickness);
}

} // namespace

ControlItemController::ControlItemController(HidingCore& core, AppUpdates* updates,
                                             std::string bundleIdentifier, Hooks hooks)
    : core_(core), updates_(updates), log_(std::move(bundleIdentifier), "notch"), hooks_(std::move(hooks)) {}

ControlItemController::~ControlItemController() = default;

// ---- Appearance ---------------------------------------------------------------------------------

ui::ImagePtr ControlItemController::controlImage(const std::string& symbolName,
                                                 const std::string& description) const {
    if (auto named = ui::Image::named("MenuBarIcon")) {
        // The bundle's image is shared: describe a copy, never the original.
        auto image = named->copy();
        image->setAccessibilityDescription(description);
        return image;
    }
    return ui::Image::systemSymbol(symbolName, description);
}

MenuBarGlyphBadges ControlItemController::fittedBadges() const {
    MenuBarGlyphBadges badges = features_.glyphBadges();
    const auto& item = core_.controlItem();
    const auto pill = badges.hungryPillWidth();
    const auto button = core_.controlButtonScreenFrame();
    if (!item || !pill || !button) return badges;
    // The count pill widens the control leftwards, and the bar makes that room by pushing the control
    // towards the notch. Where the widened control would no longer hold the lane, the keeper would
    // carry it back past the items beside it, taking shown items out of view for a decoration: the
    // corner dot says the same without widening.
    const auto screens = core_.menuBarScreenGeometries();
    const double widened = controlItemLength(badges, statusBarThickness(item));
    const Rect wide{button->maxX() - widened, button->minY(), widened, button->height()};
    if (StatusItemGeometryPolicy::validGlyphFrame(*button, screens) &&
        !StatusItemGeometryPolicy::validGlyphFrame(wide, screens))
        badges.hungryStyle = HungryGlyphIndicatorStyle::cornerBadgeDot;
    return badges;
}

void ControlItemController::updateControlIcon() {
    const auto& item = core_.controlItem();
    if (!item || !item->button()) return;
    ui::StatusBarButton* button = item->button();
    const bool collapsed = core_.isBarCollapsed();
    const auto texts = ControlItemTexts::forState(collapsed);
    button->setToolTip(texts.toolTip);
    button->setAccessibilityLabel(texts.accessibilityLabel);

    const MenuBarGlyphBadges badges = fittedBadges();
    if (auto note = badges.accessibilityNote()) {
        button->setAccessibilityLabel(texts.accessibilityLabel + "; " + *note);
        std::string sentence = *note;
        if (!sentence.empty())
            sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
        button->setToolTip(button->toolTip() + "\n" + sentence + ".");
    }

    const double thickness = statusBarThickness(item);
    const double length = controlItemLength(badges, thickness);
    const bool lengthChanged = item->length() != length;
    if (lengthChanged) item->setLength(length);

    const bool tinted =
        badges.hungryCount > 0 && badges.hungryStyle == HungryGlyphIndicatorStyle::tintedGlyph;
    ui::ImagePtr image = controlImage(texts.symbolName, texts.accessibilityLabel);
    std::string title;
    if (image) {
        image->setTemplate(true);
        if (tinted) image = EnergyIndicatorStyle::tinted(image, EnergyIndicatorStyle::amber());
        image = EnergyIndicatorStyle::trailing(image, thickness, length);
    } else {
        title = texts.fallbackTitle;
    }
    button->setTitle(title);
    button->setImage(image);
    button->setImagePosition(ui::ImagePosition::imageOnly);
    button->setAlphaValue(controlItemAlpha(collapsed, badges));

    placeTrayPill();
    decorations_.setBadges(badges, button);

    if (lengthChanged) {
        // The button's frame follows the new length only once the bar has laid it out again, so
        // the overlays are placed once more on the next turn.
        if (auto* loop = rt::MainLoop::current()) {
            loop->post(weak_.bind([this] {
                const auto& item = core_.controlItem();
                if (!item || !item->button()) return;
                placeTrayPill();
                decorations_.setBadges(fittedBadges(), item->button());
            }));
        }
    }
}

void ControlItemController::placeTrayPill() {
    const auto& item = core_.controlItem();
    ui::StatusBarButton* button = item ? item->button() : nullptr;
    if (!button) return;
    auto& pill = decorations_.pillView;
    if (!hooks_.isTrayVisible()) {
        pill->setHidden(true);
        button->highlight(false);
        return;
    }
    ui::View* content = contentViewOf(button);
    std::optional<Rect> frame;
    if (content) {
        const Rect glyph =
            controlGlyphRect(button->convert(button->bounds(), content), statusBarThickness(item));
        frame = MenuBarControlDecorations::decorationFrame(Size{32, 22}, glyph, content->bounds());
    }
    if (!frame) {
        button->highlight(true);
        return;
    }
    if (pill->superview() != content) content->addSubview(pill, ui::View::Ordering::below);
    pill->setAutoresizingMask(ui::Autoresizing::minXMargin);
    button->highlight(false);
    pill->setFrame(*frame);
    pill->setHidden(false);
}

void ControlItemController::pulseControl(CoralPulseTrigger trigger) {
    const double now = ns::systemUptime();
    auto& pulse = coralPulse_;
    if (trigger.kind == CoralPulseTrigger::Kind::newlyTrapped) {
        if (trigger.count < 1) return;
        if (pulse.lastPulseTime && now - *pulse.lastPulseTime < pulse.minimumInterval) return;
    }
    pulse.lastPulseTime = now;

    const auto& item = core_.controlItem();
    ui::StatusBarButton* button = item ? item->button() : nullptr;
    ui::View* content = contentViewOf(button);
    if (!content) return;
    const Rect glyph = controlGlyphRect(button->convert(button->bounds(), content), statusBarThickness(item));
    auto frame = MenuBarControlDecorations::decorationFrame(Size{34, 26}, glyph, content->bounds());
    if (!frame) return;
    auto& glow = decorations_.glowView;
    if (glow->superview() != content) content->addSubview(glow, ui::View::Ordering::below);
    glow->setAutoresizingMask(ui::Autoresizing::minXMargin);
    glow->setFrame(*frame);
    glow->pulse(ns::accessibilityDisplayShouldReduceMotion());
}

// ---- Click routing ------------------------------------------------------------------------------

void ControlItemController::handleControlClick() {
    const bool hintWasShown = firstRunHint_ && firstRunHint_->isShown();
    const double now = ns::systemUptime();

    // A press that closed the hint (or a notice) has done its work; its release must not act again,
    // nor cancel the collapse owed by the Configure that the hint's press opened on a collapsed bar.
    const auto hintMark = std::exchange(firstRunHintClosedByControlPressAt_, std::nullopt);
    if (ControlClickRouting::swallows(hintMark, now)) {
        finishConfigurationClosedByPress();
        return;
    }
    const auto noticeMark = std::exchange(noticeControlPress_.markedAt, std::nullopt);
    if (ControlClickRouting::swallows(noticeMark, now)) {
        finishConfigurationClosedByPress();
        return;
    }
    // The press of this click closed Configure and left the bar to the release.
    const bool closedConfiguration = std::exchange(configurationClosedByPress_, false);
    const bool returnsCollapsed = std::exchange(closedByPressReturnsCollapsed_, false) && closedConfiguration;
    releaseWatch_.cancel();
    // What Configure held starts before the click acts on the bar: a toggle now waits for it.
    if (closedConfiguration) configurationClosed();

    cancelPendingPopoverRestore();

    if (ns::standardUserDefaults().boolValue(manager_defaults::pendingFirstRunHint).value_or(false) ||
        firstRunHint_)
        dismissFirstRunHint();

    const ui::Application* app = ui::Application::current();
    const ui::InputEvent* event = app ? app->currentEvent() : nullptr;
    if (event && event->type == ui::EventType::rightMouseUp) {
        // The right press is the way to the menu from Configure, not a choice of the bar: the bar
        // Configure was to return to comes back once the menu closes.
        if (closedConfiguration && !returnsCollapsed) configurationClosedExpanded();
        returnsCollapsedAfterMenu_ = returnsCollapsed;
        const auto& item = core_.controlItem();
        if (item && item->button()) showContextMenu(*item->button());
        if (!contextMenuShown_) returnAfterMenu();
        return;
    }

    if (features_.isNewArrivalsShown()) {
        if (closedConfiguration) configurationClosedExpanded();
        features_.closeNewArrivals();
        return;
    }

    const ControlMenuAttention attention = features_.attention();
    ControlClickRouting::Inputs inputs;
    inputs.firstRunHintWasShown = hintWasShown;
    inputs.pendingArrivalCount = attention.newArrivalCount;
    inputs.hungryAppCount = attention.hungryAppCount;
    inputs.isCollapsed = core_.isBarCollapsed();
    inputs.isTrayVisible = hooks_.isTrayVisible();
    inputs.isHungryAppsPopoverShown = features_.isHungryAppsShown();
    const ControlClickRoute route = ControlClickRouting::route(inputs);
    log_.debug(std::string("Control click routed to ") + routeName(route));
    // Closed while expanded, Configure hands the bar back to the tray and the restriction, unless
    // this click collapses it: that tray would only flash up, and spend its one-time hint.
    if (closedConfiguration && !(route == ControlClickRoute::toggleCollapse && !inputs.isCollapsed))
        configurationClosedExpanded();
    switch (route) {
    case ControlClickRoute::showConfiguration:
        showConfiguration();
        break;
    case ControlClickRoute::showNewArrivals:
        features_.showNewArrivals();
        break;
    case ControlClickRoute::revealHungryApps:
        features_.revealHungryApps();
        break;
    case ControlClickRoute::toggleCollapse:
        core_.toggleCollapse();
        break;
    }
}

void ControlItemController::markControlPress() {
    noticeControlPress_.markedAt = ns::systemUptime();
}

// ---- Right-click menu ---------------------------------------------------------------------------

void ControlItemController::showContextMenu(ui::Button& button) {
    auto menu = ui::Menu::make();
    for (const auto& section : ControlMenuPlan::sections(features_.attention())) {
        // A section that contributed nothing (no pins yet) leaves no doubled or leading separator.
        const std::size_t count = menu->numberOfItems();
        if (count > 0 && !menu->item(count - 1)->isSeparatorItem()) menu->addSeparator();
        for (const auto& entry : section)
            addMenuEntry(entry, *menu);
    }
    const std::size_t count = menu->numberOfItems();
    if (count > 0 && menu->item(count - 1)->isSeparatorItem()) menu->removeItemAt(count - 1);

    // The menu hangs 4 points below the button, whichever way the button's y axis runs.
    const Rect bounds = button.bounds();
    const Rect glyph = controlGlyphRect(bounds, statusBarThickness(core_.controlItem()));
    const double below = button.isFlipped() ? bounds.maxY() + 4 : bounds.minY() - 4;
    contextMenuShown_ =
        menu->popUp(nullptr, Point{glyph.minX(), below}, &button, weak_.bind([this](ui::MenuItem*) {
            contextMenuShown_ = false;
            returnAfterMenu();
        }));
}

void ControlItemController::returnAfterMenu() {
    // Taken over meanwhile by what the menu opened (Configure, a recording), or by a click.
    if (!std::exchange(returnsCollapsedAfterMenu_, false)) return;
    pendingPopoverRestoreTask_.start(tasks_, popoverRestoreTask());
}

void ControlItemController::addMenuEntry(const ControlMenuEntry& entry, ui::Menu& menu) {
    using K = ControlMenuEntry::Kind;
    // Each command runs only while the controller lives; hooks are read when it runs.
    auto act = [this](auto command) { return weak_.bind([command](ui::MenuItem&) { command(); }); };
    switch (entry.kind) {
    case K::reviewNewArrivals:
        menu.addItem(ControlMenuPlan::reviewNewArrivalsTitle(entry.count),
                     act([this] { features_.showNewArrivals(); }));
        break;
    case K::hungryApps:
        features_.appendHungryApps(menu);
        break;
    case K::pinnedActions:
        features_.appendPinnedActions(menu);
        break;
    case K::configureItems:
        menu.addItem("Configure Items\u2026", act([this] { showConfiguration(); }));
        break;
    case K::toggleHiding:
        menu.addItem(core_.isBarCollapsed() ? "Show All Items" : "Hide Configured Items",
                     act([this] { core_.toggleCollapse(); }));
        break;
    case K::refreshItems:
        menu.addItem("Refresh Item List", act([this] { hooks_.rescan(); }), "r");
        break;
    case K::settings:
        menu.addItem("Settings\u2026", act([this] { showSettingsFromMenu(); }), ",");
        break;
    case K::version: {
        auto* item = menu.addItem(AppVersion::display(AppVersion::mainBundleInfo()));
        item->setEnabled(false);
        break;
    }
    case K::about:
        menu.addItem("About Corvane", act([this] { showAboutPanel(); }));
        break;
    case K::checkForUpdates:
        menu.addItem("Check for Updates\u2026", act([this] { checkForUpdatesFromMenu(); }));
        break;
    case K::automaticUpdates: {
        auto* item =
            menu.addItem("Automatically Update Corvane", act([this] { toggleAutomaticUpdatesFromMenu(); }));
        const bool automatic = updates_ && updates_->isAutomatic.get();
        item->setState(automatic ? ui::ControlState::on : ui::ControlState::off);
        break;
    }
    case K::quit:
        menu.addItem("Quit Corvane", act([this] { quitApplication(); }), "q");
        break;
    }
}

void ControlItemController::showSettingsFromMenu() {
    if (hooks_.showSettings) hooks_.showSettings();
}

void ControlItemController::showAboutPanel() {
    auto* app = ui::Application::current();
    if (!app) return;
    app->activateIgnoringOtherApps(true);
    app->orderFrontStandardAboutPanel();
}

void ControlItemController::checkForUpdatesFromMenu() {
    if (updates_) updates_->checkForUpdates();
}

void ControlItemController::toggleAutomaticUpdatesFromMenu() {
    if (updates_) updates_->setAutomatic(!updates_->isAutomatic.get());
}

void ControlItemController::quitApplication() {
    if (auto* app = ui::Application::current()) app->terminate();
}

// ---- The configuration popover ------------------------------------------------------------------

void ControlItemController::configurePopover() {
    popover_ = ui::Popover::make();
    popover_->setBehavior(ui::PopoverBehavior::transient);
    popover_->setContentSize(Size{CollapsedMenuView::width, CollapsedMenuView::height});
    popover_->setDelegate(popoverDelegate());
    static_cast<ControlPopoverDelegate*>(popoverDelegate_.get())->shownPopover = popover_;
    auto content = hooks_.configurationContent(features_.showPinnedActions);
    if (features_.followedByConfiguration) features_.followedByConfiguration(*content->hostingView());
    popover_->setContentViewController(content);
}

const std::shared_ptr<ui::PopoverDelegate>& ControlItemController::popoverDelegate() {
    if (!popoverDelegate_) popoverDelegate_ = std::make_shared<ControlPopoverDelegate>(weak_.owner());
    return popoverDelegate_;
}

void ControlItemController::openConfiguration(bool keepsError, std::optional<bool> returnsCollapsed) {
    hooks_.configurationWillOpen();

    if (hooks_.cancelTrayWork()) {
        tasks_.spawn(showConfigurationAfterTrayCleanup(keepsError, returnsCollapsed));
        return;
    }

    const auto& item = core_.controlItem();
    ui::StatusBarButton* button = item ? item->button() : nullptr;
    if (!button || !button->window()) return;
    if (!popover_) configurePopover();
    if (popover_->isShown()) return;

    hooks_.closeTray();

    restoreCollapsedStateAfterConfiguration_ =
        returnsCollapsed.value_or(core_.isBarCollapsed() || std::exchange(returnsCollapsedAfterMenu_, false));
    // Opened by the user, not again on a refused close.
    if (!returnsCollapsed) reopenedOnRefusal_ = false;
    reopenedForAccess_ = false;
    pendingConfigurationTask_.cancel();
    configurationPresentationRequest_ += 1;
    isConfigurationOpening_ = true;
    const auto request = configurationPresentationRequest_;

    core_.expand(false);
    if (!keepsError) core_.clearError();
    pendingConfigurationTask_.start(tasks_, configurationOpeningTask(request));
}

rt::Task<void>
ControlItemController::showConfigurationAfterTrayCleanup(bool keepsError,
                                                         std::optional<bool> returnsCollapsed) {
    const bool cleaned = co_await hooks_.trayCleanup();
    if (!cleaned) co_return;
    openConfiguration(keepsError, returnsCollapsed);
}

rt::Task<void> ControlItemController::configurationOpeningTask(std::int64_t request) {
    // An interrupted sleep goes on like a finished one; the checks below decide.
    co_await rt::sleepFor(rt::seconds(0.18));
    if (rt::isCancelled()) co_return;
    if (core_.runtimeMode() == MenuBarRuntimeMode::divider) {
        const bool sound = co_await core_.ensureExpandedStatusItemGeometry();
        if (!sound) {
            if (configurationPresentationRequest_ == request) isConfigurationOpening_ = false;
            co_return;
        }
    }
    co_await core_.refreshItemsNow();
    const bool latest = configurationPresentationRequest_ == request;
    if (latest && !core_.isBarCollapsed() && !(popover_ && popover_->isShown())) {
        const auto& item = core_.controlItem();
        ui::StatusBarButton* button = item ? item->button() : nullptr;
        if (button && button->window() && popover_ &&
            popover_->show(glyphBounds(*button), *button, ui::RectEdge::minY)) {
            // Only a popover the user actually got to see counts as the first presentation.
            ns::standardUserDefaults().set(manager_defaults::didPresentInitialConfiguration, true);
        } else {
            core_.reportError(controlMovedWhileOpening);
        }
    }
    if (configurationPresentationRequest_ == request) isConfigurationOpening_ = false;
}

void ControlItemController::popoverDidShow(ui::Popover* popover) {
    if (popover && popover == popover_.get()) isConfigurationShown_ = true;
}

void ControlItemController::popoverDidClose(ui::Popover* popover) {
    if (popover && popover != popover_.get()) {
        if (firstRunHint_ && popover == firstRunHint_.get()) {
            ns::standardUserDefaults().set(manager_defaults::pendingFirstRunHint, false);
            firstRunHint_.reset();
            isFirstRunHintShown_ = false;
            // A primary press on the glyph closed the hint: it opens Configure, and the release of
            // that same press must not act again (the click routing swallows it). A right press
            // goes on to open the menu; Escape or Got It with the pointer resting there does nothing.
            if (isPressOn(hooks_.controlGlyphScreenFrame(), false)) {
                firstRunHintClosedByControlPressAt_ = ns::systemUptime();
                showConfiguration();
            }
            if (hooks_.firstRunHintDidClose) hooks_.firstRunHintDidClose();
            return;
        }
        features_.popoverDidClose(popover);
        return;
    }
    isConfigurationShown_ = false;
    // A press on the control closed it: the click decides what the bar does once it is released.
    // The automatic collapse would run while the button is still held, and the release would then
    // toggle the bar open again; a tray shown now would stand only as long as the button is down.
    const auto& item = core_.controlItem();
    if (item && isPressOn(item->frameOnScreen(), true)) {
        closedByPressReturnsCollapsed_ = restoreCollapsedStateAfterConfiguration_;
        restoreCollapsedStateAfterConfiguration_ = false;
        configurationClosedByPress_ = true;
        releaseWatch_.start(tasks_, releaseWatchTask());
        return;
    }
    if (!restoreCollapsedStateAfterConfiguration_) {
        configurationClosedExpanded();
        configurationClosed();
        return;
    }
    restoreCollapsedStateAfterConfiguration_ = false;
    pendingPopoverRestoreTask_.start(tasks_, popoverRestoreTask());
    configurationClosed();
}

rt::Task<void> ControlItemController::popoverRestoreTask() {
    co_await rt::sleepFor(rt::seconds(0.08));
    if (rt::isCancelled()) co_return;
    if (core_.runtimeMode() == MenuBarRuntimeMode::divider) {
        const bool sound = co_await core_.ensureExpandedStatusItemGeometry();
        // A click on the control while the geometry was checked or the bar rescanned cancels the
        // restore; collapsing afterwards would undo what that click asked for.
        if (!sound || rt::isCancelled()) co_return;
        co_await core_.refreshItemsNow();
        if (rt::isCancelled()) co_return;
        // Closing Configure asked for the bar the user had: a refusal is told as the toggle's is,
        // with Configure open on its text, not left in the popover that just closed; that Configure
        // still returns to the collapsed bar. Closed again on the same refusal, the bar stays
        // expanded. Without access the collapse is owed until access comes back.
        if (core_.collapse(false)) co_return;
        if (!core_.isAccessibilityTrusted()) core_.returnToCollapsedBar("configure");
        if (std::exchange(reopenedOnRefusal_, false)) {
            configurationClosedExpanded();
            co_return;
        }
        reopenedOnRefusal_ = true;
        openConfiguration(true, true);
        reopenedForAccess_ = !core_.isAccessibilityTrusted();
        co_return;
    }
    core_.collapse(false);
}

void ControlItemController::configurationClosedExpanded() {
    if (!core_.isBarCollapsed()) hooks_.configurationDidCloseExpanded();
}

void ControlItemController::configurationClosed() {
    if (hooks_.configurationDidClose) hooks_.configurationDidClose();
}

void ControlItemController::finishConfigurationClosedByPress() {
    releaseWatch_.cancel();
    if (!std::exchange(configurationClosedByPress_, false)) return;
    configurationClosedExpanded();
    configurationClosed();
}

rt::Task<void> ControlItemController::releaseWatchTask() {
    // The press that closed Configure may end away from the control, where its release reaches no
    // click routing: once no button is down, the bar is handed back as after any other close.
    do {
        const bool slept = co_await rt::sleepFor(rt::seconds(0.1));
        (void)slept;
        if (rt::isCancelled()) co_return;
    } while (EventGate::isHandDown());
    if (!std::exchange(configurationClosedByPress_, false)) co_return;
    configurationClosedExpanded();
    configurationClosed();
}

bool ControlItemController::collapsesAfterConfiguration() const {
    return (restoreCollapsedStateAfterConfiguration_ && isConfigurationPresented()) ||
           pendingPopoverRestoreTask_.isRunning() || returnsCollapsedAfterMenu_;
}

void ControlItemController::dropCollapsedStateRestore() {
    pendingPopoverRestoreTask_.cancel();
    returnsCollapsedAfterMenu_ = false;
    restoreCollapsedStateAfterConfiguration_ = false;
}

void ControlItemController::cancelPendingPopoverRestore() {
    pendingPopoverRestoreTask_.cancel();
    returnsCollapsedAfterMenu_ = false;
    restoreCollapsedStateAfterConfiguration_ = false;
    if (popover_ && popover_->isShown()) popover_->performClose();
}

void ControlItemController::closeConfiguration() {
    if (popover_ && popover_->isShown()) popover_->performClose();
    isConfigurationShown_ = false;
}

bool ControlItemController::closeConfigurationReopenedForAccess() {
    if (!reopenedForAccess_ || !popover_ || !popover_->isShown()) return false;
    reopenedForAccess_ = false;
    // Its close goes on as the user's own: back to the collapsed bar.
    closeConfiguration();
    return true;
}

void ControlItemController::cancelPendingConfiguration() {
    pendingConfigurationTask_.cancel();
    configurationPresentationRequest_ += 1;
    isConfigurationOpening_ = false;
}

// ---- First-run hint -----------------------------------------------------------------------------

void ControlItemController::showFirstRunHintIfPending() {
    if (!ns::standardUserDefaults().boolValue(manager_defaults::pendingFirstRunHint).value_or(false)) return;
    if (!core_.isBarCollapsed() || isConfigurationShown_) return;
    // A hint that closed by itself is gone, whoever kept the reference.
    if (firstRunHint_ && !firstRunHint_->isShown()) firstRunHint_.reset();
    if (firstRunHint_) return;
    const auto& item = core_.controlItem();
    if (!item || !item->button() || !item->button()->window()) return;

    auto popover = ui::Popover::make();
    popover->setBehavior(ui::PopoverBehavior::transient);
    if (popoverDelegate_) popover->setDelegate(popoverDelegate_);
    FirstRunHintView view{weak_.bind(&ControlItemController::dismissFirstRunHint)};
    popover->setContentViewController(ui::view::HostingController::make([view] { return view.body(); }));
    auto* button = item->button();
    const Rect glyph =
        StatusItemGeometryPolicy::glyphRect(button->bounds(), ui::StatusBar::system().thickness());
    if (!popover->show(glyph, *button, ui::RectEdge::minY)) return;
    firstRunHint_ = std::move(popover);
    isFirstRunHintShown_ = true;
}

void ControlItemController::dismissFirstRunHint() {
    ns::standardUserDefaults().set(manager_defaults::pendingFirstRunHint, false);
    auto popover = std::exchange(firstRunHint_, nullptr);
    isFirstRunHintShown_ = false;
    if (!popover) return;
    popover->close();
    if (hooks_.firstRunHintDidClose) hooks_.firstRunHintDidClose();
}
