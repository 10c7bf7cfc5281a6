#include "Sources/tray/MenuBarTray.hpp"

MenuBarTrayController::MenuBarTrayController(std::function<void(const MenuBarTrayEntry&)> onEntrySelected,
                                             std::function<void()> onClose,
                                             std::function<void()> onDismissRequested)
    : onEntrySelected_(std::move(onEntrySelected)), onClose_(std::move(onClose)),
      onDismissRequested_(std::move(onDismissRequested)) {}

void MenuBarTrayController::close() {
    showsDismissHint = false;
    if (!panelVisible_) return;
    panelVisible_ = false;
    if (onClose_) onClose_();
    if (onLayoutChange) onLayoutChange();
}

void MenuBarTrayController::show(const std::vector<MenuBarTrayEntry>& entries, const std::vector<HungryApp>&,
                                 const Rect& anchor, bool hint) {
    entries_ = entries;
    showsDismissHint = hint;
    panelFrame_ = Rect(anchor.midX() - 160, anchor.minY() - 120, 320, 120);
    panelVisible_ = true;
}

void MenuBarTrayController::positionPanel() {}

void MenuBarTrayController::updateHostedView() {}
