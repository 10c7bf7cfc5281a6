/*
 * Polls one menu bar item's Accessibility frame until it has held still, then either presses the
 * item or drags it into view and measures again. The inner loop reads and judges the frame; the
 * outer loop restarts that reading with fresh counters after a posted drag. One end time, fixed
 * before the first pass, bounds both loops, and every sleep is also a point where cancellation
 * takes effect.
 */
#include "Sources/tray/TrayRelocationRetry.hpp"

#include "Platform/api/Accessibility.hpp"
#include "Platform/api/Events.hpp"
#include "Sources/items/AccessibilityMenuBarScanner.hpp"
#include "Sources/items/ActuationWaits.hpp"
#include "Sources/items/MenuBarItemMover.hpp"

#include <optional>

namespace TrayRelocationRetry {

MenuBarItemActivationResult activate(const MenuBarItemSnapshot& item,
                                     const std::vector<MenuBarScreenGeometry>& screens) {
    using ActuationWaits::isCancelled;
    using ActuationWaits::sleepUnlessCancelled;
    using Kind = MenuBarItemActivationResult::Kind;
    using Result = MenuBarItemActivationResult;
    const Result cancelled = Result::of(Kind::cancelled);

    if (isCancelled()) return cancelled;
    if (!ax::isProcessTrusted()) return Result::of(Kind::accessibilityDenied);
    // Spotlight leaves here before any frame is read, so neither the deadline nor the drag below
    // applies to it.
    if (MenuBarItemActivationPolicy::isSpotlight(item)) return MenuBarItemActivator::toggleSpotlight(item);

    const double end = ActuationWaits::uptime() + deadline;
    bool moved = false;
    for (;;) {
        // Each pass: an item never seen is unavailable, one seen (or dragged) but not clickable is
        // obscured.
        Kind timeout = moved ? Kind::obscured : Kind::itemUnavailable;
        // Counts the alike readings in a row, the newest included: 1 after a first or changed
        // frame, so two more matches make the 3 needed.
        int stable = 0;
        std::optional<Rect> previous;
        bool nextPass = false;
        while (!nextPass) {
            // Checked only before a reading, so a drag or sleep already under way may run a little
            // past the end; the next check then reports it.
            if (ActuationWaits::uptime() >= end) return Result::of(timeout);
            if (isCancelled()) return cancelled;
            const auto element = AccessibilityMenuBarScanner::resolveElement(item);
            const auto frame = element ? AccessibilityMenuBarScanner::trustedFrame(*element) : std::nullopt;
            if (!frame) {
                if (!sleepUnlessCancelled(0.05)) return cancelled;
                continue;
            }
            if (isCancelled()) return cancelled;
            if (!previous || !MenuBarItemActivator::framesAreStable(*previous, *frame)) {
                stable = 1;
                previous = frame;
                timeout = Kind::obscured;
                if (!sleepUnlessCancelled(0.05)) return cancelled;
                continue;
            }
            stable += 1;
            if (stable < 3) {
                previous = frame;
                if (!sleepUnlessCancelled(0.05)) return cancelled;
                continue;
            }
            if (MenuBarItemMover::isFullyVisibleInStatusLane(*frame, screens, 1)) {
                if (!MenuBarItemActivator::safeActivationPoint(*frame, screens, 2)) {
                    // In view but too narrow to click: read on until the deadline.
                    stable = 0;
                    previous.reset();
                    timeout = Kind::obscured;
                    if (!sleepUnlessCancelled(0.05)) return cancelled;
                    continue;
                }
                if (isCancelled()) return cancelled;
                return MenuBarItemActivator::activate(item, *element, screens);
            }
            // The one drag is spent. An item that has settled again and is still out of view ends
            // here instead of being dragged about.
            if (moved) return Result::of(Kind::obscured);
            const auto from = MenuBarItemActivator::safeActivationPoint(*frame, screens, 2);
            const auto to = MenuBarItemActivator::safeRepositioningDestination(*frame, screens);
            if (!from || !to) return Result::of(Kind::obscured);
            if (isCancelled()) return cancelled;
            switch (MenuBarItemMover::postCommandDrag({item.processIdentifier, *frame, *element}, *from, *to,
                                                      false)) {
            case MenuBarCommandDragResult::cancelled:
                return cancelled;
            case MenuBarCommandDragResult::eventCreationFailed:
                return Result::of(Kind::eventCreationFailed);
            case MenuBarCommandDragResult::itemMoved:
            case MenuBarCommandDragResult::cutByUser:
                // Both results land here without a posted drag. A button that is down now ends the
                // try; otherwise `moved` stays false, so the one drag is still to be had after
                // three new readings.
                if (cg::pressedMouseButtons() != 0) return Result::of(Kind::buttonHeld);
                // Nothing was pressed: read the item again until the deadline.
                stable = 0;
                previous.reset();
                if (!sleepUnlessCancelled(0.05)) return cancelled;
                continue;
            case MenuBarCommandDragResult::posted:
                break;
            }
            if (isCancelled()) return cancelled;
            if (!sleepUnlessCancelled(0.2)) return cancelled;
            // Set only after a posted drag: it forbids a second one and makes a timeout in the
            // next pass mean obscured, even if the item cannot be read again.
            moved = true;
            nextPass = true;
        }
    }
}

} // namespace TrayRelocationRetry
