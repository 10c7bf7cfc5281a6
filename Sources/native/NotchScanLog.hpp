#pragma once

#include "Sources/hiding/NotchRescue.hpp"
#include "Sources/items/AccessibilityMenuBarScanner.hpp"
#include "Sources/items/MenuBarAgentScanner.hpp"
#include "Sources/items/MenuBarScreenGeometry.hpp"
#include "Sources/native/NativeExpandedRescueLatch.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Texts of the "notch" log lines that tell what the native rescue saw.
namespace rt {
class Logger;
}

namespace NotchScanLog {

// The "notch" category of Corvane's log, where the native rescue writes what it saw.
const rt::Logger& notchLog();

// What a scan concluded about one item.
struct Decision {
    enum class Kind { trapped, laidOut, waitsForSlot, returning };
    Kind kind = Kind::laidOut;
    NotchRescuePolicy::TrapReason reason = NotchRescuePolicy::TrapReason::noSlot; // for `trapped`

    static Decision trapped(NotchRescuePolicy::TrapReason reason) { return {Kind::trapped, reason}; }
    static Decision laidOut() { return {Kind::laidOut}; }
    static Decision waitsForSlot() { return {Kind::waitsForSlot}; }
    static Decision returning() { return {Kind::returning}; }
    friend bool operator==(const Decision& a, const Decision& b) {
        return a.kind == b.kind && (a.kind != Kind::trapped || a.reason == b.reason);
    }
};

// "none", or the rectangle.
std::string describe(const std::optional<Rect>& rect);
// "frame (...) notch 700.0...812.0 lane (...)"; "none" for a missing notch gap or lane.
std::string describe(const MenuBarScreenGeometry& screen);
// "Slot window 0 (...), frame (...)[ unsized], role R, subrole S, id I, owner B, pid C/S".
std::string slotLine(const MenuBarAgentSlotRecord& slot);
// "Item ID pid N from SOURCE, frame (...), slot yes, parked no, hosted yes, on menu bar yes, in lane
// yes, in grace no, held no -> laid out".
std::string itemLine(const MenuBarItemSnapshot& item, const std::string& source, const Decision& decision,
                     const std::vector<MenuBarScreenGeometry>& screens, bool isInGrace, bool isHeld);
// "Scan: N scanned, N crowded out, restricted B, release landed B, latched [...], watched pids [...],
// displays [...]".
std::string scanHeader(std::size_t scanned, std::size_t crowdedOut, bool isRestricted, bool releaseLanded,
                       const std::set<std::string>& latched, const std::set<std::int32_t>& watched,
                       const std::vector<MenuBarScreenGeometry>& screens);
// "Tray latch: [...], confirming [...], released [...]; tray [...], latching B (release landed B,
// revealing ID, eligible B)".
std::string trayLatchLine(const NativeExpandedRescueLatch& latch, const std::set<std::string>& released,
                          const std::vector<std::string>& tray, bool latching, bool releaseLanded,
                          const std::optional<std::string>& revealing, bool eligible);

// "(1200.0, 0.0, 24.0 x 24.0)": minimum x, minimum y, width and height, one decimal each.
std::string rectangle(const Rect& rect);
// ["a", "b"]: each text quoted, quotes and backslashes escaped; "[]" when empty.
std::string textList(const std::vector<std::string>& texts);
// [12, 40]: process identifiers in ascending order.
std::string numberList(const std::set<std::int32_t>& numbers);
// "Extras BUNDLE pid PID: N items at [frames]".
std::string extrasLine(const ExtrasMenuBarPresence& presence);

// "Launch watch scans; watched pids [..], icons: [..]": the watched processes and each presence's
// extras line, written before the launch watch rescans.
std::string launchWatchLine(const std::set<std::int32_t>& watched,
                            const std::vector<ExtrasMenuBarPresence>& presences);

} // namespace NotchScanLog
