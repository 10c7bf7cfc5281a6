// The control item as the user's handle, and the configuration popover's presence, as far as the
// hiding engine needs them. The control's full appearance, its click routing and the popover's
// content belong to the app shell.
#include "Sources/hiding/MenuBarManager.hpp"

#include "Platform/api/Preferences.hpp"
#include "Platform/ui/StatusBar.hpp"

void MenuBarManager::handleControlClick() {
    toggleCollapse();
}

void MenuBarManager::updateControlIcon() {
    if (!controlItem_ || !controlItem_->button()) return;
    // The square control settles its length here.
    controlItem_->setLength(ui::StatusItem::squareLength);
    controlItem_->button()->setAccessibilityLabel(isCollapsed.get() ? "Show hidden menu bar items"
                                                                    : "Hide menu bar items");
}

void MenuBarManager::showConfiguration() {
    cancelPendingConfiguration();
    collapsesAfterPinRecording_ = false;
    errorMessage = std::nullopt;
    isConfigurationShown_ = true;
    ns::standardUserDefaults().set("Varnholt.didPresentInitialConfiguration", true);
}

void MenuBarManager::closeConfiguration() {
    isConfigurationShown_ = false;
}
