// The pointer, scroll and screen words, and the words about the notch tray.

#include "Platform/sim/SimEvents.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/view/Resolved.hpp"
#include "Simulator/CommandLine.hpp"
#include "Simulator/Commands.hpp"
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/tray/MenuBarTray.hpp"
#include "Sources/tray/MenuBarTrayContents.hpp"
#include "Sources/tray/MenuBarTrayLayout.hpp"
#include "Sources/tray/NotchTrayController.hpp"
#include "Sources/tray/TrayPanelPlacement.hpp"

#include <cmath>
#include <sstream>

namespace corvane_cli {

namespace {

// Turns script words into simulated pointer, button, scroll and screen input, and reads back the
// notch tray, menus and activations. resolvePlace turns a place in a script into a point in
// top-left screen coordinates, taken from the tray, the notch, the first screen or a status item
// as they stand at that moment; the pointer and mouse words send an event there and settle the
// session. The checks answer with a failure marked as an expectation when the state differs, and
// with a plain failure when the words are malformed. Places inside the tray exist only while its
// panel is visible.
std::string number(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

// Origin first, then size. The numbers use the stream's default of six significant digits, so
// 1512.1234 prints as 1512.12 and 100.0 as 100.
std::string frameText(const Rect& r) {
    return "(" + number(r.minX()) + ", " + number(r.minY()) + ", " + number(r.width()) + ", " +
           number(r.height()) + ")";
}

// Null when Corvane is not running or the notch tray has no panel controller, so each caller has
// to test it. The pointer is borrowed; the words ask for it afresh each time instead of keeping
// it.
MenuBarTrayController* trayOf(Session& session) {
    auto manager = session.manager();
    return manager ? manager->notchTray().panelController() : nullptr;
}

// The tray window's content rectangle in top-left screen coordinates.
std::optional<Rect> trayContent(Session& session) {
    auto* tray = trayOf(session);
    // A panel that is not visible gives no rectangle, so no click can be aimed at the spot where
    // it would be.
    if (!tray || !tray->isPanelVisible()) return std::nullopt;
    return session.mac().toAccessibility(tray->panel()->frame());
}

std::optional<Point> chevronPoint(Session& session) {
    auto* tray = trayOf(session);
    const auto content = trayContent(session);
    if (!tray || !content) return std::nullopt;
    // The rectangle is relative to the tray's content, which is why the content's origin is added
    // below: content at (500, 0) and a chevron centred on (120, 10) give (620, 10). It is computed
    // from the tab, width and hint of the moment, so it follows the tray as that changes.
    const Rect chevron =
        TrayPanelPlacement::chevronRect(tray->tabMidX(), tray->panelSize().width, tray->showsDismissHint());
    return Point{content->minX() + chevron.midX(), content->minY() + chevron.midY()};
}

// The centre of a cell, by the display title of its entry (or its identifier).
std::optional<Point> cellPoint(Session& session, const std::string& name) {
    auto* tray = trayOf(session);
    if (!tray || !tray->isPanelVisible()) return std::nullopt;
    const auto& hosting = tray->hostingView();
    for (const auto& entry : tray->entries()) {
        // A title or an identifier will do. When two entries share a title, the first one that has
        // a node in the view wins: a matching entry without a node does not end the search.
        if (entry.displayTitle() != name && entry.id != name) continue;
        for (const auto* node : hosting->nodes()) {
            if (node->n().id != entry.id) continue;
            // The node's frame is turned into top-left coordinates, the same ones trayContent
            // gives.
            const Rect frame = session.mac().toAccessibility(hosting->screenFrame(*node));
            return Point{frame.midX(), frame.midY()};
        }
    }
    return std::nullopt;
}

// X Y as a point of the pointer words, or the line refusing it.
std::variant<Point, std::string> readPoint(const std::string& word, const std::string& x,
                                           const std::string& y) {
    // Both words are read in one call, so the caller gets either a whole point or one line of
    // refusal, never half a point.
    auto point = readNumberPair(word, x, ranges::coordinate, y, ranges::coordinate);
    if (auto* refusal = std::get_if<std::string>(&point)) return *refusal;
    const auto [px, py] = std::get<std::pair<double, double>>(point);
    return Point{px, py};
}

// AT: notch | chevron | desktop | "ITEM" | cell "NAME" | X Y, for the word `word`. `used` is how
// many words it took; `error` is the whole line refusing it.
std::optional<Point> resolvePlace(Session& session, const std::string& word,
                                  const std::vector<std::string>& w, std::size_t at, std::size_t& used,
                                  std::string& error) {
    used = 0;
    // With no word at `at` the result is empty and `error` is left untouched, so callers make sure
    // there is a word before they ask.
    if (at >= w.size()) return std::nullopt;
    sim::Mac& mac = session.mac();
    // A number first is X Y, and the pair is read as one: `5 nan` is a point refused with its
    // range, never a place named 5 (an item named 5 alone is still found by its name).
    if (at + 1 < w.size() && spelledAsNumber(w[at])) {
        used = 2;
        auto point = readPoint(word, w[at], w[at + 1]);
        if (auto* refusal = std::get_if<std::string>(&point)) error = *refusal;
        if (auto* p = std::get_if<Point>(&point)) return *p;
        return std::nullopt;
    }
    used = 1;
    if (w[at] == "notch") {
        auto gap = sim::notchGap(mac);
        auto band = sim::menuBarBand(mac);
        if (!gap || !band) error = word + ": the screen has no notch";
        if (!gap || !band) return std::nullopt;
        // Halfway between the two edges of the notch and halfway down the menu bar: edges at 600
        // and 800 give x 700.
        return Point{(gap->first + gap->second) / 2, band->midY()};
    }
    if (w[at] == "chevron") {
        auto p = chevronPoint(session);
        if (!p) error = word + ": the tray is not shown";
        return p;
    }
    if (w[at] == "desktop") {
        auto screens = mac.screens();
        if (screens.empty()) error = word + ": no screen";
        if (screens.empty()) return std::nullopt;
        const Rect f = mac.toAccessibility(screens.front().frame);
        // Middle of the first screen, three quarters of the way down: on a screen 1000 high whose
        // top is at 0, y is 750.
        return Point{f.midX(), f.minY() + f.height() * 0.75};
    }
    if (w[at] == "cell") {
        if (at + 1 >= w.size()) {
            error = word + ": cell needs a name";
            return std::nullopt;
        }
        // The word `cell` and the name after it both count as used, so the caller can tell whether
        // anything is left over.
        used = 2;
        auto p = cellPoint(session, w[at + 1]);
        if (!p) error = word + ": no tray cell named " + w[at + 1];
        return p;
    }
    // Anything else is taken as a status item's name. The words above come first, so an item
    // called notch, chevron, desktop or cell cannot be reached by that name here.
    auto p = statusItemCenter(session, w[at]);
    // For `control`, the reason is given only when no such status item exists. If the item is
    // there but has no centre, the general answer below is used.
    if (!p && w[at] == "control" && !namedStatusItem(session, "control"))
        error = word + ": " + controlItemAbsence(session);
    else if (!p && spelledAsNumber(w[at]))
        // A number with nothing after it is a point whose Y is missing, not the name of a place.
        error = word + ": " + w[at] + " needs a Y: give a place, or X Y";
    else if (!p)
        error = word + ": no place named " + w[at];
    return p;
}

CommandResult pointerWord(Session& session, const std::vector<std::string>& w) {
    if (w.size() < 3 || (w[1] != "move" && w[1] != "to"))
        return CommandResult::failure("usage: pointer move X Y | pointer to PLACE");
    std::size_t used = 0;
    std::string error;
    std::optional<Point> p;
    if (w[1] == "move") {
        if (w.size() != 4) return CommandResult::failure("usage: pointer move X Y");
        auto point = readPoint("pointer move", w[2], w[3]);
        if (auto* refusal = std::get_if<std::string>(&point)) return CommandResult::failure(*refusal);
        p = std::get<Point>(point);
    } else {
        p = resolvePlace(session, "pointer", w, 2, used, error);
        if (!p) return CommandResult::failure(error);
        // Words left over after the place are refused. `pointer to cell "A" B` has five words, but
        // 2 + 2 are used, so it gets the usage line and the pointer stays where it was.
        if (2 + used != w.size()) return CommandResult::failure("usage: pointer to PLACE");
    }
    sim::userMouse(session.mac(), cg::EventType::mouseMoved, *p);
    session.settle();
    return CommandResult::success();
}

CommandResult mouseWord(Session& session, const std::vector<std::string>& w) {
    if (w.size() < 2 || (w[1] != "down" && w[1] != "up"))
        return CommandResult::failure("usage: mouse down [right] [AT] | mouse up [AT]");
    sim::Mac& mac = session.mac();
    std::size_t next = 2;
    bool right = false;
    // `right` is a button only after `down`. After `up` the same word would be read as the name of
    // a place, because the button to lift is worked out from what is held.
    if (w[1] == "down" && next < w.size() && w[next] == "right") {
        right = true;
        ++next;
    }
    // Bit 1 stands for the left button and bit 2 for the right. A mask of 2 lifts the right
    // button; 3, with both held, lifts the left, and a second `mouse up` can then lift the right.
    // With nothing held the event is a left one.
    if (w[1] == "up")
        right = (sim::userHeldMouseButtons(mac) & 2u) != 0 && !(sim::userHeldMouseButtons(mac) & 1u);
    // Without a place, the event happens where the cursor already is.
    Point p = sim::cursorLocation(mac);
    if (next < w.size()) {
        std::size_t used = 0;
        std::string error;
        auto place = resolvePlace(session, "mouse " + w[1], w, next, used, error);
        if (!place) return CommandResult::failure(error);
        if (next + used != w.size())
            return CommandResult::failure("usage: mouse down [right] [AT] | mouse up [AT]");
        p = *place;
    }
    using T = cg::EventType;
    const T type = w[1] == "down" ? (right ? T::rightMouseDown : T::leftMouseDown)
                                  : (right ? T::rightMouseUp : T::leftMouseUp);
    sim::userMouse(mac, type, p);
    session.settle();
    return CommandResult::success();
}

CommandResult scrollWord(Session& session, const std::vector<std::string>& w) {
    const char* usage = "usage: scroll DX DY [began|changed|ended|none] [momentum] [coarse]";
    if (w.size() < 3) return CommandResult::failure(usage);
    const auto deltas = readNumberPair("scroll", w[1], ranges::scrollDelta, w[2], ranges::scrollDelta);
    if (auto* refusal = std::get_if<std::string>(&deltas)) return CommandResult::failure(*refusal);
    const auto [dx, dy] = std::get<std::pair<double, double>>(deltas);
    // Left empty until a phase word is read, so that an explicit `none` can be told from no phase
    // at all; the default depends on that.
    std::optional<cg::ScrollPhaseMask> phase;
    bool momentum = false;
    bool coarse = false;
    // The words may come in any order, and a later phase replaces an earlier one: `began ended`
    // scrolls with ended.
    for (std::size_t i = 3; i < w.size(); ++i) {
        if (w[i] == "began")
            phase = cg::ScrollPhase::began;
        else if (w[i] == "changed")
            phase = cg::ScrollPhase::changed;
        else if (w[i] == "ended")
            phase = cg::ScrollPhase::ended;
        else if (w[i] == "none")
            phase = cg::ScrollPhase::none;
        else if (w[i] == "momentum")
            momentum = true;
        else if (w[i] == "coarse")
            coarse = true;
        else
            return CommandResult::failure(usage);
    }
    // Momentum scrolls after the fingers lift: the gesture's own phase is then none.
    const cg::ScrollPhaseMask gesture =
        phase.value_or(momentum ? cg::ScrollPhase::none : cg::ScrollPhase::changed);
    // The gesture's phase and the momentum's phase travel separately. `scroll 0 5` sends changed
    // and none; `scroll 0 5 momentum` sends none and changed. `coarse` turns off the last flag.
    sim::userScroll(session.mac(), dx, dy, gesture,
                    momentum ? cg::ScrollPhase::changed : cg::ScrollPhase::none, !coarse);
    session.settle();
    return CommandResult::success();
}

CommandResult swipeWord(Session& session, const std::vector<std::string>& w) {
    const char* usage = "usage: swipe up|down [POINTS]";
    if (w.size() < 2 || w.size() > 3 || (w[1] != "up" && w[1] != "down"))
        return CommandResult::failure(usage);
    // Without a length the swipe is 30 points, three steps of 10. Only a word that was given can
    // be refused, so reading w[2] in the refusal is within bounds.
    const auto points = w.size() == 3 ? readNumber(w[2], ranges::swipeLength) : std::optional<double>(30);
    if (!points) return CommandResult::failure(numberRefusal("swipe", w[2], ranges::swipeLength));
    // One precise gesture: the fingers land, move in three steps and lift.
    const double step = (w[1] == "up" ? 1 : -1) * *points / 3;
    sim::Mac& mac = session.mac();
    // The opening and closing events carry only a phase and no distance, so the steps between them
    // add up to the whole length. The session is settled once, after the lift, and not between the
    // steps.
    sim::userScroll(mac, 0, 0, cg::ScrollPhase::began);
    for (int i = 0; i < 3; ++i)
        sim::userScroll(mac, 0, step, cg::ScrollPhase::changed);
    sim::userScroll(mac, 0, 0, cg::ScrollPhase::ended);
    session.settle();
    return CommandResult::success();
}

CommandResult screenWord(Session& session, const std::vector<std::string>& w) {
    const char* usage = "usage: screen set W H [notched] | screen add W H [notched]";
    if (w.size() < 4 || w.size() > 5 || (w[1] != "set" && w[1] != "add"))
        return CommandResult::failure(usage);
    if (w.size() == 5 && w[4] != "notched") return CommandResult::failure(usage);
    const auto size = readScreenSize("screen " + w[1], w[2], w[3]);
    if (auto* refusal = std::get_if<std::string>(&size)) return CommandResult::failure(*refusal);
    const auto [width, height] = std::get<Size>(size);
    sim::Mac& mac = session.mac();
    // The frames are gathered with the new size in them and tested before the Mac is touched, so a
    // refused size leaves the screens as they were.
    std::vector<Rect> frames;
    for (const auto& s : mac.screenSpecs())
        frames.push_back(s.frame);
    // `set` on a Mac without screens has no frame to replace, so it adds one just as `add` does.
    if (w[1] == "add" || frames.empty())
        frames.push_back(Rect(0, 0, width, height));
    else
        frames.front() = Rect(0, 0, width, height);
    if (auto refusal = sim::screensSpanRefusal(frames))
        return CommandResult::failure("screen " + w[1] + ": " + *refusal);
    sim::ScreenSpec spec;
    spec.notched = w.size() == 5;
    if (w[1] == "set") {
        // Another display takes the primary's place, and its name.
        spec.frame = Rect(0, 0, width, height);
        if (mac.screenSpecs().empty()) {
            mac.addScreen(spec);
        } else {
            // The old name is read before the replacement removes it. The new screen takes index 0
            // and the other screens are not changed.
            spec.name = mac.screenSpecs().front().name;
            mac.replaceScreen(0, spec);
        }
    } else {
        // The new screen starts at the rightmost edge of those present: screens 1512 and 1920
        // wide, side by side from 0, put it at x 3432. With no screens it stands at the origin.
        double right = 0;
        for (const auto& s : mac.screenSpecs())
            right = std::max(right, s.frame.maxX());
        // Numbered by count, so the screen added to a Mac with one is "Display 2".
        spec.name = "Display " + std::to_string(mac.screenSpecs().size() + 1);
        spec.frame = Rect(right, 0, width, height);
        mac.addScreen(spec);
    }
    session.settle();
    return CommandResult::success();
}

} // namespace

// Chooses by the first word, which is read without a size check, so the list must not be empty.
CommandResult inputWords(Session& session, const std::vector<std::string>& w) {
    if (w[0] == "pointer") return pointerWord(session, w);
    if (w[0] == "mouse") return mouseWord(session, w);
    if (w[0] == "scroll") return scrollWord(session, w);
    if (w[0] == "swipe") return swipeWord(session, w);
    if (w[0] == "scrolling") {
        if (w.size() != 2 || (w[1] != "natural" && w[1] != "classic"))
            return CommandResult::failure("usage: scrolling natural|classic");
        // This sets how scrolling behaves and sends no event, so it returns without settling the
        // session.
        sim::setNaturalScrolling(session.mac(), w[1] == "natural");
        return CommandResult::success();
    }
    if (w[0] == "screen") return screenWord(session, w);
    return CommandResult::failure("unknown command: " + w[0]);
}

CommandResult clickChevron(Session& session, bool right) {
    // The point is worked out from the tray at the moment of the click; a hidden tray refuses the
    // word before any event is sent.
    auto p = chevronPoint(session);
    if (!p) return CommandResult::failure("click chevron: the tray is not shown");
    sim::userClick(session.mac(), *p, cg::EventFlag::none,
                   right ? cg::MouseButton::right : cg::MouseButton::left);
    session.settle();
    return CommandResult::success();
}

// What a click at a point lands on when that is not one of Corvane's windows (another
// application's open menu or window over the tray); nothing when Corvane's window is in front.
std::optional<std::string> coveringWindow(sim::Mac& mac, Point at) {
    // The first window that passes the tests below is taken as the one in front, so the answer
    // depends on the list running from front to back.
    for (const cg::WindowInfo& window : mac.windowList()) {
        if (!window.isOnScreen || window.layer == cg::WindowLevel::desktop || !window.bounds.contains(at))
            continue;
        // A window that ignores the mouse lets the click through, so it covers nothing.
        if (const sim::Window* w = mac.window(window.number); w && w->ignoresMouse) continue;
        // Once Corvane's own window is met, whatever lies behind it no longer matters, and the
        // search ends with nothing in the way.
        if (window.ownerPID == mac.ownPid()) return std::nullopt;
        if (mac.itemForWindow(window.number)) continue; // the menu bar lies above the tray, not over it
        // The owner may have no process entry; the name recorded with the window then stands in
        // for it.
        const sim::Process* process = mac.process(window.ownerPID);
        const std::string owner = process ? process->spec.name : window.ownerName;
        // A menu is told from a plain window in two ways: it is the menu window of one of the
        // owner's status items, or, failing that, it lies at the pop-up menu level. Other windows
        // are named with their title if they have one.
        for (sim::ItemID id : mac.itemsOf(window.ownerPID))
            if (const sim::StatusItem* item = mac.statusItem(id); item && item->menuWindow == window.number)
                return owner + "'s open menu";
        if (window.layer == cg::WindowLevel::popUpMenu) return owner + "'s open menu";
        return owner + "'s window" + (window.name.empty() ? "" : " \"" + window.name + "\"");
    }
    return std::nullopt;
}

CommandResult pressCell(Session& session, const std::string& name) {
    // Finds the cell on the visible panel only. `tray activate` is the word that works without the
    // panel.
    auto p = cellPoint(session, name);
    if (!p) return CommandResult::failure("press cell: no tray cell named " + name);
    // A person cannot click a cell through what covers it.
    if (auto cover = coveringWindow(session.mac(), *p))
        return CommandResult::failure("press cell: \"" + name + "\" is covered by " + *cover);
    sim::userClick(session.mac(), *p);
    session.settle();
    return CommandResult::success();
}

std::string trayState(Session& session) {
    auto manager = session.manager();
    if (!manager) return "not running";
    // Tucked is asked first and wins over the visible flag. A Corvane that is not running has its
    // own answer, so `expect tray hidden` is not met by its absence.
    if (manager->notchTray().isTucked()) return "tucked";
    return manager->isTrayVisible.get() ? "shown" : "hidden";
}

CommandResult trayText(Session& session) {
    auto manager = session.manager();
    auto* tray = trayOf(session);
    if (!manager || !tray) return CommandResult::failure("show tray: Corvane is not running");
    std::ostringstream out;
    // The state comes from the manager and the rest from the panel itself. They are printed side
    // by side because they can differ, for example while the tray is tucking.
    out << "tray " << trayState(session) << (tray->isTucking() ? " (tucking)" : "")
        << (tray->isPanelVisible() ? ", panel on screen" : ", panel ordered out") << "\n";
    if (tray->isPanelVisible()) {
        // The window's frame is printed as the panel holds it, without the conversion trayContent
        // makes, so its y is not one to copy into `pointer move`.
        out << "panel " << frameText(tray->panelFrame()) << " tabMidX " << number(tray->tabMidX()) << "\n"
            << "window " << frameText(tray->panel()->frame()) << " level " << tray->panel()->level() << "\n";
    }
    out << "hint " << (tray->showsDismissHint() ? "shown" : "none") << "\n";
    out << "cells";
    for (const auto& entry : tray->entries())
        out << " \"" << entry.displayTitle() << "\"";
    out << "\n";
    // The hovered identifier is looked up among the current entries; if it is no longer there, no
    // hover line is printed.
    if (auto hovered = tray->hoveredEntryID()) {
        for (const auto& entry : tray->entries())
            if (entry.id == *hovered) out << "hover label \"" << entry.hoverTitle() << "\"\n";
    }
    return CommandResult::success(out.str());
}

CommandResult expectPointer(Session& session, const std::vector<std::string>& w) {
    constexpr const char* usage = "usage: expect pointer AT (as for `pointer to`, or X Y)";
    if (w.size() < 3) return CommandResult::failure(usage);
    std::optional<Point> wanted;
    // Four words may be X Y or `cell NAME`, so a refusal here is not yet an error. `cell "A"`
    // fails as a pair and is resolved as a place below; `5 nan` fails here too, and resolvePlace
    // then gives the refusal with its range.
    if (w.size() == 4) {
        auto point = readPoint("expect pointer", w[2], w[3]);
        if (auto* p = std::get_if<Point>(&point)) wanted = *p;
    }
    if (!wanted) {
        std::size_t used = 0;
        std::string error;
        wanted = resolvePlace(session, "expect pointer", w, 2, used, error);
        if (!wanted) return CommandResult::failure(error);
        if (2 + used != w.size()) return CommandResult::failure(usage);
    }
    const Point seen = sim::cursorLocation(session.mac());
    // One point of difference on each axis is allowed: for a wanted x of 100, 100.6 passes and
    // 101.5 does not.
    if (std::abs(seen.x - wanted->x) <= 1 && std::abs(seen.y - wanted->y) <= 1)
        return CommandResult::success();
    std::ostringstream text;
    text << "expected the pointer at (" << wanted->x << ", " << wanted->y << "), saw it at (" << seen.x
         << ", " << seen.y << ")";
    CommandResult r = CommandResult::failure(text.str());
    // Marks the failure as a check that did not hold, which sets it apart from the usage and place
    // errors above.
    r.isExpectation = true;
    return r;
}

CommandResult expectTray(Session& session, const std::vector<std::string>& w) {
    auto* tray = trayOf(session);
    if (w.size() == 3 && (w[2] == "shown" || w[2] == "hidden" || w[2] == "tucked")) {
        const std::string seen = trayState(session);
        if (seen == w[2]) return CommandResult::success();
        CommandResult r = CommandResult::failure("expected tray " + w[2] + ", saw it " + seen);
        r.isExpectation = true;
        return r;
    }
    if (w.size() >= 3 && w[2] == "cells") {
        // No names after `cells` means an empty tray is expected, and that also holds when there
        // is no tray at all. Titles are compared in order, and identifiers do not count here.
        std::vector<std::string> wanted(w.begin() + 3, w.end());
        std::vector<std::string> seen;
        if (tray)
            for (const auto& entry : tray->entries())
                seen.push_back(entry.displayTitle());
        if (seen == wanted) return CommandResult::success();
        std::string text;
        for (const auto& s : seen)
            text += " \"" + s + "\"";
        CommandResult r = CommandResult::failure("expected other tray cells, saw:" +
                                                 (text.empty() ? std::string(" none") : text));
        r.isExpectation = true;
        return r;
    }
    if (w.size() == 4 && w[2] == "hover") {
        // The hover label's text, or none.
        std::string seen = "none";
        // Stays "none" when the panel is not visible or when the hovered identifier matches no
        // entry.
        if (tray && tray->isPanelVisible())
            if (auto hovered = tray->hoveredEntryID())
                for (const auto& entry : tray->entries())
                    if (entry.id == *hovered) seen = entry.hoverTitle();
        if (seen == w[3]) return CommandResult::success();
        CommandResult r = CommandResult::failure("expected tray hover " + w[3] + ", saw " + seen);
        r.isExpectation = true;
        return r;
    }
    return CommandResult::failure(
        "usage: expect tray shown|hidden|tucked | expect tray cells \"A\" \"B\"... | "
        "expect tray hover \"NAME\"|none");
}

CommandResult trayWords(Session& session, const std::vector<std::string>& w) {
    if (w.size() != 3 || w[1] != "activate") return CommandResult::failure("usage: tray activate \"NAME\"");
    auto manager = session.manager();
    if (!manager) return CommandResult::failure("tray activate: Corvane is not running");
    // The entry the tray holds for the item now, whether or not the panel shows. A collapsed bar's
    // tray lists none of its hidden items; a cell chosen just before the bar collapsed still names
    // one: the items of the scan that stand out of sight.
    auto entries = manager->trayEntries();
    if (manager->isCollapsed.get()) {
        auto seen = MenuBarTrayContents::notchEntries(manager->detectedItems.get(),
                                                      manager->menuBarScreenGeometries());
        // Added after the tray's own entries, so when both lists hold the same name the loop below
        // meets the tray's entry first.
        entries.insert(entries.end(), seen.begin(), seen.end());
    }
    for (const auto& entry : entries) {
        if (entry.displayTitle() != w[2] && entry.id != w[2]) continue;
        // The entry goes straight to the manager with no click, so unlike `press cell` nothing
        // lying over the tray can block it.
        manager->activateTrayEntry(entry);
        session.settle();
        return CommandResult::success();
    }
    return CommandResult::failure("tray activate: no tray entry named " + w[2]);
}

CommandResult menuWords(Session& session, const std::vector<std::string>& w) {
    if (w.size() != 3 || w[1] != "close") return CommandResult::failure("usage: menu close \"ITEM\"");
    sim::Mac& mac = session.mac();
    auto item = namedStatusItem(session, w[2]);
    if (!item) return CommandResult::failure("menu close: no status item named " + w[2]);
    const sim::StatusItem* live = mac.statusItem(*item);
    // An item can show a menu, a window of its own, or both. The window is noted before anything
    // is closed, so closing the menu cannot change the decision about the window.
    const bool windowOpen = live && live->reactionWindow != 0;
    // Closing something that is not open is refused, so a script learns that the menu it counted
    // on never appeared.
    if (!mac.isMenuOpen(*item) && !windowOpen)
        return CommandResult::failure("menu close: " + w[2] + " shows no menu");
    if (mac.isMenuOpen(*item)) mac.closeMenu(*item);
    if (windowOpen) mac.closeItemWindow(*item);
    session.settle();
    return CommandResult::success();
}

CommandResult controlWindowFault(Session& session, const std::vector<std::string>& w) {
    if (w.size() != 3 || (w[2] != "missing" && w[2] != "present"))
        return CommandResult::failure("usage: fault control-window missing|present");
    // This is a lasting state and not a single event: it is set by `missing` and cleared by
    // `present`.
    session.mac().faults().ownItemsLackWindows = w[2] == "missing";
    session.settle();
    return CommandResult::success();
}

// Reads w[1] without a size check, so it needs at least two words. Anything but menu, frontmost or
// activations returns nothing, which leaves the words to the caller.
std::optional<CommandResult> expectActivation(Session& session, const std::vector<std::string>& w) {
    auto failed = [](const std::string& text) {
        CommandResult r = CommandResult::failure(text);
        r.isExpectation = true;
        return r;
    };
    sim::Mac& mac = session.mac();
    if (w[1] == "menu") {
        if (w.size() != 4 || (w[2] != "open" && w[2] != "closed"))
            return CommandResult::failure("usage: expect menu open|closed \"ITEM\"");
        auto item = namedStatusItem(session, w[3]);
        // An item that does not exist meets neither `open` nor `closed`, so a mistyped name cannot
        // pass as a closed menu.
        if (!item) return failed("expected menu " + w[2] + " \"" + w[3] + "\", saw no such status item");
        const bool open = mac.isMenuOpen(*item);
        if (open == (w[2] == "open")) return CommandResult::success();
        return failed("expected menu " + w[2] + " \"" + w[3] + "\", saw it " + (open ? "open" : "closed"));
    }
    if (w[1] == "frontmost") {
        if (w.size() != 3) return CommandResult::failure("usage: expect frontmost BUNDLE");
        const sim::Process* front = mac.process(mac.activePid());
        // With no active process the word seen is "nothing", so `expect frontmost nothing` checks
        // for that.
        const std::string seen = front ? front->spec.bundleIdentifier : "nothing";
        if (seen == w[2]) return CommandResult::success();
        return failed("expected frontmost " + w[2] + ", saw " + seen);
    }
    if (w[1] == "activations") {
        if (w.size() != 4) return CommandResult::failure("usage: expect activations BUNDLE N");
        const auto wanted = readNumber(w[3], ranges::count);
        if (!wanted) return CommandResult::failure(numberRefusal("expect activations", w[3], ranges::count));
        // Adds up all running processes that share the bundle identifier: two of them with 2 and 1
        // activations count 3. A process that has ended is not in the list and adds nothing.
        int seen = 0;
        for (const sim::Process* process : mac.runningProcesses())
            if (process->spec.bundleIdentifier == w[2]) seen += mac.activationCount(process->pid);
        if (seen == static_cast<int>(*wanted)) return CommandResult::success();
        return failed("expected activations " + w[2] + " " + w[3] + ", saw " + std::to_string(seen));
    }
    return std::nullopt;
}

// Hands the session to trayWords, which checks the count and spelling of the words itself.
CommandResult CommandInterpreter::trayCommand(const std::vector<std::string>& words) {
    return trayWords(session_, words);
}

CommandResult CommandInterpreter::menuCommand(const std::vector<std::string>& words) {
    return menuWords(session_, words);
}

} // namespace corvane_cli
