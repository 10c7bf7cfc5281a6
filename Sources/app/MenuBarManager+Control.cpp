// The control item as the user sees and uses it: its appearance for the current state, the tray
// pill, badges and glow, what a click does, and the right-click menu.
#include "Platform/runtime/WeakOwner.hpp"
#include "Sources/app/MenuBarManager+ControlState.hpp"
#include "Sources/hiding/SubsystemStateDefinition.hpp"
#include "Sources/items/ManagerDefaultsKeys.hpp"

#include "Platform/api/Preferences.hpp"
#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Logger.hpp"
#include "Platform/runtime/MainLoop.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Menu.hpp"
#include "Platform/ui/Popover.hpp"
#include "Platform/ui/StatusBar.hpp"
#include "Platform/ui/Window.hpp"
#include "Sources/app/AppUpdates.hpp"
#include "Sources/app/ControlMenuPlan.hpp"
#include "Sources/features/NewArrivals.hpp"
#include "Sources/pins/PinnedActionsController.hpp"

#include <any>
#include <cctype>
#include <utility>

template class SubsystemState<MenuBarManager::ControlState>;

namespace {

double statusBarThickness(const MenuBarManager::StatusItemRef& item) {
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

const rt::Logger& controlLog() {
    static const rt::Logger log(MenuBarManager::ownBundleIdentifier(), "notch");
    return log;
}

ui::View* contentViewOf(ui::Button* button) {
    ui::Window* window = button ? button->window() : nullptr;
    return window ? window->contentView().get() : nullptr;
}

} // namespace

// ---- Appearance ---------------------------------------------------------------------------------

MenuBarGlyphBadges MenuBarManager::glyphBadges() const {
    MenuBarGlyphBadges badges;
    if (newArrivals_) badges.hasNewArrivals = !newArrivals_->pending.get().empty();
    if (hungryIcons_) {
        badges.hungryCount = static_cast<int>(hungryIcons_->hungryApps.get().size());
        badges.hungryStyle = hungryIcons_->indicatorStyle.get();
    }
    return badges;
}

ui::ImagePtr MenuBarManager::controlImage(const std::string& symbolName,
                                          const std::string& description) const {
    if (auto named = ui::Image::named("MenuBarIcon")) {
        // The bundle's image is shared: describe a copy, never the original.
        auto image = named->copy();
        image->setAccessibilityDescription(description);
        return image;
    }
    return ui::Image::systemSymbol(symbolName, description);
}

void MenuBarManager::updateControlIcon() {
    if (!controlItem_ || !controlItem_->button()) return;
    ui::StatusBarButton* button = controlItem_->button();
    const auto texts = ControlItemTexts::forState(isCollapsed.get());
    button->setToolTip(texts.toolTip);
    button->setAccessibilityLabel(texts.accessibilityLabel);

    const MenuBarGlyphBadges badges = glyphBadges();
    if (auto note = badges.accessibilityNote()) {
        button->setAccessibilityLabel(texts.accessibilityLabel + "; " + *note);
        std::string sentence = *note;
        if (!sentence.empty())
            sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
        button->setToolTip(button->toolTip() + "\n" + sentence + ".");
    }

    const double thickness = statusBarThickness(controlItem_);
    const double length = controlItemLength(badges, thickness);
    const bool lengthChanged = controlItem_->length() != length;
    if (lengthChanged) controlItem_->setLength(length);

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
    button->setAlphaValue(controlItemAlpha(isCollapsed.get(), badges));

    placeTrayPill();
    control_->decorations.setBadges(badges, button);

    if (lengthChanged) {
        // The button's frame follows the new length only once the bar has laid it out again, so
        // the overlays are placed once more on the next turn.
        if (auto* loop = rt::MainLoop::current()) {
            loop->post(rt::weakOwner(*this).bind([this] {
                if (!controlItem_ || !controlItem_->button()) return;
                placeTrayPill();
                control_->decorations.setBadges(glyphBadges(), controlItem_->button());
            }));
        }
    }
}

void MenuBarManager::placeTrayPill() {
    ui::StatusBarButton* button = controlItem_ ? controlItem_->button() : nullptr;
    if (!button) return;
    auto& pill = control_->decorations.pillView;
    if (!isTrayVisible.get()) {
        pill->setHidden(true);
        button->highlight(false);
        return;
    }
    ui::View* content = contentViewOf(button);
    std::optional<Rect> frame;
    if (content) {
        const Rect glyph =
            controlGlyphRect(button->convert(button->bounds(), content), statusBarThickness(controlItem_));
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

void MenuBarManager::pulseControl(CoralPulseTrigger trigger) {
    const double now = ns::systemUptime();
    auto& pulse = control_->coralPulse;
    if (trigger.kind == CoralPulseTrigger::Kind::newlyTrapped) {
        if (trigger.count < 1) return;
        if (pulse.lastPulseTime && now - *pulse.lastPulseTime < pulse.minimumInterval) return;
    }
    pulse.lastPulseTime = now;

    ui::StatusBarButton* button = controlItem_ ? controlItem_->button() : nullptr;
    ui::View* content = contentViewOf(button);
    if (!content) return;
    const Rect glyph =
        controlGlyphRect(button->convert(button->bounds(), content), statusBarThickness(controlItem_));
    auto frame = MenuBarControlDecorations::decorationFrame(Size{34, 26}, glyph, content->bounds());
    if (!frame) return;
    auto& glow = control_->decorations.glowView;
    if (glow->superview() != content) content->addSubview(glow, ui::View::Ordering::below);
    glow->setAutoresizingMask(ui::Autoresizing::minXMargin);
    glow->setFrame(*frame);
    glow->pulse(ns::accessibilityDisplayShouldReduceMotion());
}

// ---- Click routing ------------------------------------------------------------------------------

void MenuBarManager::handleControlClick() {
    cancelPendingPopoverRestore();
    const bool hintWasShown = control_->firstRunHint && control_->firstRunHint->isShown();
    const double now = ns::systemUptime();

    // A press that closed the hint (or a notice) has done its work; its release must not act again.
    const auto hintMark = std::exchange(control_->firstRunHintClosedByControlPressAt, std::nullopt);
    if (ControlClickRouting::swallows(hintMark, now)) return;
    const auto noticeMark = std::exchange(control_->noticeControlPress.markedAt, std::nullopt);
    if (ControlClickRouting::swallows(noticeMark, now)) return;

    if (ns::standardUserDefaults().boolValue(manager_defaults::pendingFirstRunHint).value_or(false) ||
        control_->firstRunHint)
        dismissFirstRunHint();

    const ui::Application* app = ui::Application::current();
    const ui::InputEvent* event = app ? app->currentEvent() : nullptr;
    if (event && event->type == ui::EventType::rightMouseUp) {
        if (controlItem_ && controlItem_->button()) showContextMenu(*controlItem_->button());
        return;
    }

    if (control_->newArrivals && control_->newArrivals->isShown()) {
        auto shown = std::exchange(control_->newArrivals, nullptr);
        shown->performClose();
        stopNotificationPopoverMonitorsIfIdle();
        return;
    }

    ControlClickRouting::Inputs inputs;
    inputs.firstRunHintWasShown = hintWasShown;
    inputs.pendingArrivalCount = newArrivals_ ? static_cast<int>(newArrivals_->pending.get().size()) : 0;
    inputs.hungryAppCount = static_cast<int>(bannerHungryApps().size());
    inputs.isCollapsed = isCollapsed.get();
    inputs.isTrayVisible = isTrayVisible.get();
    inputs.isHungryAppsPopoverShown = control_->hungryApps && control_->hungryApps->isShown();
    const ControlClickRoute route = ControlClickRouting::route(inputs);
    controlLog().debug(std::string("Control click routed to ") + routeName(route));
    switch (route) {
    case ControlClickRoute::showConfiguration:
        showConfiguration();
        break;
    case ControlClickRoute::showNewArrivals:
        showNewArrivals();
        break;
    case ControlClickRoute::revealHungryApps:
        revealHungryApps();
        break;
    case ControlClickRoute::toggleCollapse:
        toggleCollapse();
        break;
    }
}

// ---- Right-click menu ---------------------------------------------------------------------------

void MenuBarManager::showContextMenu(ui::Button& button) {
    auto menu = ui::Menu::make();
    ControlMenuAttention attention;
    attention.newArrivalCount = newArrivals_ ? static_cast<int>(newArrivals_->pending.get().size()) : 0;
    attention.hungryAppCount = hungryIcons_ ? static_cast<int>(hungryIcons_->hungryApps.get().size()) : 0;
    for (const auto& section : ControlMenuPlan::sections(attention)) {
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
    const Rect glyph = controlGlyphRect(bounds, statusBarThickness(controlItem_));
    const double below = button.isFlipped() ? bounds.maxY() + 4 : bounds.minY() - 4;
    menu->popUp(nullptr, Point{glyph.minX(), below}, &button);
}

void MenuBarManager::addMenuEntry(const ControlMenuEntry& entry, ui::Menu& menu) {
    using K = ControlMenuEntry::Kind;
    auto act = [owner = rt::weakOwner(*this), this](void (MenuBarManager::*member)()) {
        return owner.bind([this, member](ui::MenuItem&) { (this->*member)(); });
    };
    switch (entry.kind) {
    case K::reviewNewArrivals:
        menu.addItem(ControlMenuPlan::reviewNewArrivalsTitle(entry.count),
                     act(&MenuBarManager::showNewArrivals));
        break;
    case K::hungryApps:
        appendHungryApps(menu);
        break;
    case K::pinnedActions:
        pinnedActions_->appendMenuSection(menu);
        break;
    case K::configureItems:
        menu.addItem("Configure Items\u2026", act(&MenuBarManager::showConfiguration));
        break;
    case K::toggleHiding:
        menu.addItem(isCollapsed.get() ? "Show All Items" : "Hide Configured Items",
                     act(&MenuBarManager::toggleFromMenu));
        break;
    case K::refreshItems:
        menu.addItem("Refresh Item List", act(&MenuBarManager::refreshFromMenu), "r");
        break;
    case K::settings:
        menu.addItem("Settings\u2026", act(&MenuBarManager::showSettingsFromMenu), ",");
        break;
    case K::version: {
        auto* item = menu.addItem(AppVersion::display(AppVersion::mainBundleInfo()));
        item->setEnabled(false);
        break;
    }
    case K::about:
        menu.addItem("About Corvane", act(&MenuBarManager::showAboutPanel));
        break;
    case K::checkForUpdates:
        menu.addItem("Check for Updates\u2026", act(&MenuBarManager::checkForUpdatesFromMenu));
        break;
    case K::automaticUpdates: {
        auto* item = menu.addItem("Automatically Update Corvane",
                                  act(&MenuBarManager::toggleAutomaticUpdatesFromMenu));
        const bool automatic = updates_ && updates_->isAutomatic.get();
        item->setState(automatic ? ui::ControlState::on : ui::ControlState::off);
        break;
    }
    case K::quit:
        menu.addItem("Quit Corvane", act(&MenuBarManager::quitApplication), "q");
        break;
    }
}

void MenuBarManager::toggleFromMenu() {
    toggleCollapse();
}

void MenuBarManager::refreshFromMenu() {
    scanMenuBarItems();
}

void MenuBarManager::showSettingsFromMenu() {
    if (showSettings_) showSettings_(std::nullopt);
}

void MenuBarManager::showAboutPanel() {
    auto* app = ui::Application::current();
    if (!app) return;
    app->activateIgnoringOtherApps(true);
    app->orderFrontStandardAboutPanel();
}

void MenuBarManager::checkForUpdatesFromMenu() {
    if (updates_) updates_->checkForUpdates();
}

void MenuBarManager::toggleAutomaticUpdatesFromMenu() {
    if (updates_) updates_->setAutomatic(!updates_->isAutomatic.get());
}

void MenuBarManager::quitApplication() {
    if (auto* app = ui::Application::current()) app->terminate();
}

// ---- Energy hooks the routing and the menu rely on ------------------------------------------------

std::vector<HungryApp> MenuBarManager::bannerHungryApps() const {
    return hungryIcons_ ? hungryIcons_->hungryApps.get() : std::vector<HungryApp>{};
}

MenuBarControlDecorations& MenuBarManager::controlDecorations() {
    return control_->decorations;
}

const CoralPulseScheduler& MenuBarManager::coralPulse() const {
    return control_->coralPulse;
}
