// The control-in-lane invariant: once an apply and the layout repair are done, Corvane's control
// stands in the status lane of the bar, where it can be clicked, collapsed or expanded.

#include "Simulator/Invariants.hpp"

#include "Sources/hiding/HidingTexts.hpp"
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/native/NativeVisibilityController.hpp"
#include "Sources/tray/TrayActivationController.hpp"

#include <algorithm>

namespace corvane_cli {

namespace {

// Corvane's control item, by its autosave name; none while it is not laid out.
std::optional<sim::ItemID> laidOutControl(const sim::Mac& mac) {
    for (sim::ItemID id : mac.menuBarOrder())
        if (const sim::StatusItem* item = mac.statusItem(id);
            item && item->isOwn && item->spec.autosaveName.starts_with("Varnholt.Main.v"))
            return id;
    return std::nullopt;
}

} // namespace

std::optional<std::string> InvariantMonitor::checkControlInLane(sim::Mac& mac, MacState& state,
                                                                bool afterWait) {
    auto manager = session_.manager();
    if (!afterWait || !manager || manager->isApplyingConfiguration.get() ||
        manager->isRepairingStatusItemLayout() || !manager->isAccessibilityTrusted())
        return std::nullopt;
    // The knobs that keep the control out on purpose: controls that land behind the notch for their
    // life, own items without windows, and an allow list that drops Corvane's own items too.
    if (mac.faults().controlLandsInNotch != 0 || mac.faults().ownItemsLackWindows ||
        mac.visibilityFaults().dropsOwnItems)
        return std::nullopt;
    // Where the system ignored every move that would bring the control back, Corvane cannot: it
    // must then have told the user what to do.
    const std::string said = manager->errorMessage.get().value_or("");
    if (said == HidingTexts::repairControlFailed || said == HidingTexts::repairControlFailedPlain)
        return std::nullopt;
    // An item opened from the tray may take Corvane's own items out of the bar to make room for it,
    // until the re-hide puts them back.
    const bool trayGrace = state.trayActivatedAt && mac.uptime() - *state.trayActivatedAt < rt::seconds(20);
    if (trayGrace || manager->trayActivation().holdsRelocatedItem()) return std::nullopt;
    // In the native mode an expanded bar is the system's whole bar (the configuration open, the
    // allow list lifted): a crowded one pushes everything left, Corvane's control too, and the
    // expanded rescue and the tray answer for what the notch takes. Collapsed, the control is
    // pinned at the lane's leading edge.
    // A click on the clock lifts the collapsed bar's allow list too, while Notification Center is
    // open: the bar is then the whole bar as well, until the list comes back.
    if (manager->runtimeMode() == MenuBarRuntimeMode::nativeVisibility &&
        (!manager->isCollapsed.get() || manager->nativeVisibility().isLiftedForClock()))
        return std::nullopt;
    const auto screens = mac.screens();
    if (screens.empty()) return std::nullopt;

    const auto control = laidOutControl(mac);
    const std::string when = manager->isCollapsed.get() ? "collapsed" : "expanded";
    if (!control) return "control-in-lane: Corvane's control is not in the menu bar (" + when + ")";
    // A control the fault knob put behind the notch stays there for its life.
    if (mac.statusItem(*control)->forcedIntoNotch) return std::nullopt;
    // Its glyph, the part that takes the click, at the right end of its button, a point inside the
    // lane: right of the notch on a notched screen, else on the screen.
    const Rect frame = *mac.itemFrame(*control);
    const double glyphWidth = std::min(std::max(mac.menuBarThickness(), 0.0), frame.width());
    const ns::Screen& primary = screens.front();
    const double laneMinX =
        primary.auxiliaryTopRightArea ? primary.auxiliaryTopRightArea->minX() : primary.frame.minX();
    const double glyphMinX = frame.maxX() - glyphWidth;
    if (glyphMinX < laneMinX + 1 || frame.maxX() > primary.frame.maxX() - 1 ||
        mac.itemPlacement(*control) != sim::ItemPlacement::visible)
        return "control-in-lane: Corvane's control stands " +
               std::string(sim::placementName(mac.itemPlacement(*control))) + " at x " +
               std::to_string(int(frame.minX())) + " (" + when + "), out of the user's reach";
    return std::nullopt;
}

} // namespace corvane_cli
