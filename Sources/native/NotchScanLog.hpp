#pragma once

#include "Sources/items/AccessibilityMenuBarScanner.hpp"

#include <cstdint>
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
