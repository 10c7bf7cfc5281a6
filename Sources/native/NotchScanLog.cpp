/*
 * Builds the texts of the notch log lines and hands out the logger meant for them. The builders
 * return strings and write nothing themselves, so the caller decides when a line goes out. The
 * longer lines are put together from shared formatters for rectangles, text lists and number
 * lists, which keeps a value's form the same from line to line. Missing optional values are
 * spelled out as words, so a line keeps its fields.
 */
#include "Sources/native/NotchScanLog.hpp"

#include "Platform/runtime/Logger.hpp"
#include "Sources/items/MenuBarItemMover.hpp"

#include <cstdio>

namespace NotchScanLog {

const rt::Logger& notchLog() {
    // Fixed, not the bundle's: the lines are found under this name whatever the build is called.
    static const rt::Logger log("com.brimloft.corvane", "notch");
    return log;
}

namespace {

std::string yesNo(bool value) {
    return value ? "yes" : "no";
}

std::string trueFalse(bool value) {
    return value ? "true" : "false";
}

bool hasArea(const Rect& frame) {
    return frame.width() > 0 && frame.height() > 0;
}

std::string describe(const Decision& decision) {
    switch (decision.kind) {
    case Decision::Kind::trapped:
        // The reason is read for this kind alone; in the others it just holds its default.
        return "trapped (" + std::string(NotchRescuePolicy::rawValue(decision.reason)) + ")";
    case Decision::Kind::laidOut:
        return "laid out";
    case Decision::Kind::waitsForSlot:
        return "waits for its slot after launch";
    case Decision::Kind::returning:
        return "returning after expand";
    }
    // Reached only by a value outside the enumeration. Without a default case, a compiler can warn
    // when a new kind is not handled above.
    return {};
}

// A set iterates in ascending order, so equal sets give equal text and lines from different scans
// can be compared.
std::string sortedTextList(const std::set<std::string>& texts) {
    return textList(std::vector<std::string>(texts.begin(), texts.end()));
}

} // namespace

std::string describe(const std::optional<Rect>& rect) {
    return rect ? rectangle(*rect) : "none";
}

std::string describe(const MenuBarScreenGeometry& screen) {
    std::string gap = "none";
    // The gap's ends are read from both optional areas without a further check, so this relies on
    // isNotched() being true only when both are set.
    if (screen.isNotched()) {
        char text[96];
        std::snprintf(text, sizeof text, "%.1f...%.1f", screen.leftMenuBarArea->maxX(),
                      screen.rightMenuBarArea->minX());
        gap = text;
    }
    // The lane is described apart from the notch test: a right area that is set gets printed even
    // when the gap reads "none".
    return "frame " + rectangle(screen.frame) + " notch " + gap + " lane " +
           describe(screen.rightMenuBarArea);
}

// An absent owner reads "unknown", while an absent role, subrole or identifier reads "none". The
// pid pair is the content process first, then the slot process.
std::string slotLine(const MenuBarAgentSlotRecord& slot) {
    return "Slot window " + std::to_string(slot.windowIndex) + " " + describe(slot.windowFrame) + ", frame " +
           describe(slot.frame) + (slot.isLaidOut ? "" : " unsized") + ", role " +
           slot.role.value_or("none") + ", subrole " + slot.subrole.value_or("none") + ", id " +
           slot.identifier.value_or("none") + ", owner " + slot.ownerBundleIdentifier.value_or("unknown") +
           ", pid " + std::to_string(slot.contentProcessIdentifier) + "/" +
           std::to_string(slot.slotProcessIdentifier);
}

std::string itemLine(const MenuBarItemSnapshot& item, const std::string& source, const Decision& decision,
                     const std::vector<MenuBarScreenGeometry>& screens, bool isInGrace, bool isHeld) {
    // "slot" tells only that the frame has an area; "hosted" also needs the item not to be parked.
    // A parked item of 24 x 24 thus reads slot yes, parked yes, hosted no.
    const bool sized = hasArea(item.frame);
    return "Item " + item.id + " pid " + std::to_string(item.processIdentifier) + " from " + source +
           ", frame " + rectangle(item.frame) + ", slot " + yesNo(sized) + ", parked " +
           yesNo(item.isParked) + ", hosted " + yesNo(!item.isParked && sized) + ", on menu bar " +
           yesNo(MenuBarItemMover::menuBarScreen(item.frame, screens).has_value()) + ", in lane " +
           yesNo(MenuBarItemMover::isFullyVisibleInStatusLane(item.frame, screens, 1)) + ", in grace " +
           yesNo(isInGrace) + ", held " + yesNo(isHeld) + " -> " + describe(decision);
}

std::string scanHeader(std::size_t scanned, std::size_t crowdedOut, bool isRestricted, bool releaseLanded,
                       const std::set<std::string>& latched, const std::set<std::int32_t>& watched,
                       const std::vector<MenuBarScreenGeometry>& screens) {
    std::vector<std::string> displays;
    for (const auto& screen : screens)
        displays.push_back(describe(screen));
    // Flags read true or false here and yes or no in the item lines; a search of the log has to
    // allow for both.
    return "Scan: " + std::to_string(scanned) + " scanned, " + std::to_string(crowdedOut) +
           " crowded out, restricted " + trueFalse(isRestricted) + ", release landed " +
           trueFalse(releaseLanded) + ", latched " + sortedTextList(latched) + ", watched pids " +
           numberList(watched) + ", displays " + textList(displays);
}

std::string trayLatchLine(const NativeExpandedRescueLatch& latch, const std::set<std::string>& released,
                          const std::vector<std::string>& tray, bool latching, bool releaseLanded,
                          const std::optional<std::string>& revealing, bool eligible) {
    // The set-based lists come out sorted, but the tray keeps the caller's order and any
    // duplicates.
    return "Tray latch: " + sortedTextList(latch.identifiers) + ", confirming " +
           sortedTextList(latch.unconfirmedIdentifiers) + ", released " + sortedTextList(released) +
           "; tray " + textList(tray) + ", latching " + trueFalse(latching) + " (release landed " +
           trueFalse(releaseLanded) + ", revealing " + revealing.value_or("none") + ", eligible " +
           trueFalse(eligible) + ")";
}

std::string rectangle(const Rect& rect) {
    char text[128];
    // Rounding can hide a small size: a width of 0.04 prints as 0.0, yet an item line still says
    // "slot yes" for it. snprintf cuts text that is too long for the buffer and still terminates
    // it.
    std::snprintf(text, sizeof text, "(%.1f, %.1f, %.1f x %.1f)", rect.minX(), rect.minY(), rect.width(),
                  rect.height());
    return text;
}

std::string textList(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        out += i ? ", \"" : "\"";
        for (char c : texts[i]) {
            // The backslash is escaped too, or a text ending in one would seem to escape its
            // closing quote. UTF-8 letters pass through whole, as their multi-byte sequences
            // contain neither character.
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "]";
}

std::string numberList(const std::set<std::int32_t>& numbers) {
    std::string out = "[";
    for (auto it = numbers.begin(); it != numbers.end(); ++it)
        out += (it == numbers.begin() ? "" : ", ") + std::to_string(*it);
    return out + "]";
}

std::string extrasLine(const ExtrasMenuBarPresence& presence) {
    std::vector<std::string> frames;
    for (const Rect& frame : presence.frames)
        frames.push_back(rectangle(frame));
    // The count comes from the presence itself, not from the number of frames listed after it.
    return "Extras " + presence.bundleIdentifier + " pid " + std::to_string(presence.processIdentifier) +
           ": " + std::to_string(presence.itemCount) + " items at " + textList(frames);
}

std::string launchWatchLine(const std::set<std::int32_t>& watched,
                            const std::vector<ExtrasMenuBarPresence>& presences) {
    std::vector<std::string> icons;
    for (const auto& presence : presences)
        icons.push_back(extrasLine(presence));
    // Each extras line already holds quoted frames, so quoting it again escapes them: a frame
    // shows up as \"(1200.0, 0.0, 24.0 x 24.0)\" inside the icons list.
    return "Launch watch scans; watched pids " + numberList(watched) + ", icons: " + textList(icons);
}

} // namespace NotchScanLog
