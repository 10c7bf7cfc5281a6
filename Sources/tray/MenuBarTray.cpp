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

namespace MenuBarTrayLayout {

Rect occupiedFrame(const Rect& panelFrame, bool showsHint) {
    if (panelFrame.isNull()) return panelFrame;
    const double sideMargin = 12;
    const double hintBand = showsHint ? 28 : 0;
    return {panelFrame.minX() - sideMargin, panelFrame.minY() - hintBand, panelFrame.width() + 2 * sideMargin,
            panelFrame.height() + hintBand};
}

} // namespace MenuBarTrayLayout
