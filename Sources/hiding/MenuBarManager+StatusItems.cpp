// Corvane's own status items: the control item and, in the divider mode, the spacer just left of
// it. Their remembered positions are seeded before they are created, so that they land where the
// layout needs them.
#include "Platform/runtime/WeakOwner.hpp"
#include "Sources/hiding/MenuBarManager.hpp"

#include "Platform/ui/StatusBar.hpp"
#include "Platform/ui/Window.hpp"
#include "Sources/hiding/StatusItemPositionDefaults.hpp"

using namespace StatusItemPositionDefaults;

void MenuBarManager::configureStatusItems(bool forcePositionSeed) {
    const std::string separatorName = separatorAutosaveName(statusItemAutosaveVersion_);
    const std::string controlName = controlAutosaveName(statusItemAutosaveVersion_);
    const bool divider = runtimeMode_ == MenuBarRuntimeMode::divider;
    migrateLegacySeparator(separatorName, controlName, divider && !forcePositionSeed);
    // A control the menu bar has no position for stands at the left end of a full bar, which on a
    // notched screen is behind the notch, out of the user's and the pointer's reach. In the native
    // mode it is seeded too, but only where nothing is remembered: the user's place for it stays.
    seed(0, controlName, divider && forcePositionSeed);

    controlItem_ = makeStatusItem(ui::StatusItem::squareLength, controlName);
    if (auto* button = controlItem_->button()) {
        button->setAction(rt::weakOwner(*this).bind([this](ui::Button&) { handleControlClick(); }));
        button->sendActionOn(ui::EventMasks::leftMouseUp | ui::EventMasks::rightMouseUp);
        updateControlIcon();
    }
    if (divider) configureSpacerItem();
}

void MenuBarManager::configureSpacerItem() {
    const double position =
        spacerPosition(preferredPosition(controlAutosaveName(statusItemAutosaveVersion_)));
    const std::string spacerName = spacerAutosaveName(statusItemAutosaveVersion_);
    seed(position, spacerName, true);
    spacerItem_ = makeStatusItem(0, spacerName);
    if (auto* button = spacerItem_->button()) button->setAccessibilityElement(false);
}

void MenuBarManager::removeStatusItems() {
    if (spacerItem_) removeFromStatusBar(spacerItem_);
    spacerItem_.reset();
    // The control keeps its reference until the next configureStatusItems replaces it.
    if (controlItem_) removeFromStatusBar(controlItem_);
}

MenuBarManager::StatusItemRef MenuBarManager::makeStatusItem(double length, const std::string& autosaveName) {
    auto item = ui::StatusBar::system().statusItem(length);
    item->setAutosaveName(autosaveName);
    item->setVisible(true);
    return item;
}

void MenuBarManager::removeFromStatusBar(const StatusItemRef& item) {
    ui::StatusBar::system().removeStatusItem(item);
}

void MenuBarManager::setLength(const StatusItemRef& item, double length) {
    if (item) item->setLength(length);
}

std::optional<Rect> MenuBarManager::statusItemButtonScreenFrame(const StatusItemRef& item) const {
    if (!item || !item->button()) return std::nullopt;
    auto* button = item->button();
    auto* window = button->window();
    if (!window) return std::nullopt;
    return window->convertRectToScreen(button->convertToWindow(button->bounds()));
}

std::optional<Rect> MenuBarManager::statusItemWindowFrame(const StatusItemRef& item) const {
    if (!item || !item->button()) return std::nullopt;
    auto* window = item->button()->window();
    if (!window) return std::nullopt;
    return window->frame();
}
