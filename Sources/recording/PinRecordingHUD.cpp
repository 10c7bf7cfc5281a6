#include "Sources/recording/PinRecordingHUD.hpp"

namespace PinRecordingHUDLayout {

Point origin(Size panelSize, const Rect& visibleFrame, const std::optional<Rect>& tray) {
    const double margin = 12;
    Point p{visibleFrame.maxX() - panelSize.width - margin, visibleFrame.maxY() - panelSize.height - margin};
    const Rect panel(p, panelSize);
    if (tray && !tray->isNull() && panel.intersects(*tray)) p.y = tray->minY() - panelSize.height - margin;
    return p;
}

} // namespace PinRecordingHUDLayout
