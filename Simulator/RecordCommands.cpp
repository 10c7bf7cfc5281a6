// The words of Record a Pin: clicks through other applications' menus the way a person makes
// them (a press, a moment, a release), a drag from an item onto a row, the fault that refuses
// Corvane's click watch, and what the recording and its pin look like.

#include "Simulator/Commands.hpp"

#include "Platform/sim/MenuKnobs.hpp"
#include "Platform/sim/SimEvents.hpp"
#include "Simulator/CommandLine.hpp"
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/pins/PinnedActionsController.hpp"

namespace corvane_cli {

namespace {

// Time handed to the session's advance: humanPause follows the press and the release of a click
// and the release that ends a drag, menuWait follows the press that starts a drag, dragStep
// follows each move onto a row.
constexpr double humanPause = 0.1, menuWait = 0.3, dragStep = 0.05;

CommandResult expectationFailed(std::string message) {
    CommandResult r = CommandResult::failure(std::move(message));
    r.isExpectation = true;
    return r;
}

Point centre(const Rect& r) {
    return {r.midX(), r.midY()};
}

// The index of the first entry of that title among a menu's entries.
std::optional<int> entryIndex(const std::vector<sim::MenuItemSpec>& entries, const std::string& title) {
    // Separators never match, even with an equal title, but they still count in the index, which
    // serves both as a path step and as a row position.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!entries[i].separator && entries[i].title == title) return int(i);
    return std::nullopt;
}

// The rows that lead through a status item's menu to the last title, as screen frames.
std::optional<std::vector<Rect>> statusRows(sim::Mac& mac, sim::ItemID id,
                                            const std::vector<std::string>& titles, std::string& error) {
    const sim::StatusItem* item = mac.statusItem(id);
    // Holds the indices chosen so far. It grows only after a title's row is measured, so menuAt
    // and statusMenuFrame are asked about the menu that contains the title, not the one it opens.
    std::vector<int> path;
    std::vector<Rect> rows;
    for (const auto& title : titles) {
        // A path that leads to no menu gives null, and is reported like a missing title: the entry
        // asked for cannot be reached.
        const auto* entries = sim::menuAt(item->spec.menu, path);
        const auto index = entries ? entryIndex(*entries, title) : std::nullopt;
        if (!index) {
            error = "no entry \"" + title + "\"";
            return std::nullopt;
        }
        const Rect menu = sim::statusMenuFrame(mac, *item, path);
        // Rows are 22 high under a top margin of 5. In a menu whose minY is 100, index 2 starts at
        // 100 + 5 + 44 = 149 and its centre lies at 160, where the mouse goes.
        rows.emplace_back(menu.minX(), menu.minY() + 5 + 22.0 * *index, menu.width(), 22);
        path.push_back(*index);
    }
    return rows;
}

// The one wording of a pin that `show recorded-pin` prints and `expect recorded-pin` compares, so
// printed text can be copied into an expectation.
std::string pinText(const PinnedAction& pin) {
    std::string text = pin.applicationName + " > " + pin.pathDescription();
    if (pin.origin() == PinnedMenuOrigin::appMenuBar) text += " menubar";
    return text;
}

} // namespace

// A click as a person makes it: the press, a moment in which watchers look, the release.
void CommandInterpreter::humanClick(Point at) {
    sim::Mac& mac = session_.mac();
    sim::userMouse(mac, cg::EventType::leftMouseDown, at);
    session_.advance(humanPause);
    sim::userMouse(mac, cg::EventType::leftMouseUp, at);
    // Time also passes after the release, so that a caller looking for the next menu row does so
    // once the click has had a moment to act.
    session_.advance(humanPause);
}

std::optional<CommandResult> CommandInterpreter::recordWords(const std::vector<std::string>& w) {
    if (w.size() < 2 || !session_.hasMac()) return std::nullopt;
    sim::Mac& mac = session_.mac();
    const std::string& verb = w[0];
    const std::string& what = w[1];

    if (verb == "click" && what == "at") {
        if (w.size() != 4) return usage("record");
        // Gives either the refusal's text or the two numbers, so the text must be ruled out before
        // the pair is read.
        const auto point = readNumberPair("click at", w[2], ranges::coordinate, w[3], ranges::coordinate);
        if (auto* refusal = std::get_if<std::string>(&point)) return CommandResult::failure(*refusal);
        const auto [x, y] = std::get<std::pair<double, double>>(point);
        humanClick({x, y});
        return CommandResult::success();
    }
    if ((verb == "click" && what == "menu" && w.size() >= 4) || (verb == "drag-choose" && w.size() >= 3)) {
        const bool drag = verb == "drag-choose";
        const std::string& name = drag ? w[1] : w[2];
        const auto id = namedStatusItem(session_, name);
        if (!id) return CommandResult::failure(verb + ": no status item named " + name);
        // The titles start after the item's name: at word 3 for `click menu NAME A B`, at word 2
        // for `drag-choose NAME A B`. The length tests above leave at least one title.
        const std::vector<std::string> titles(w.begin() + (drag ? 2 : 3), w.end());
        // A drag that finds no row to end on is let go where it stands, as a person would, so a
        // failed line leaves no button down.
        std::optional<Point> held;
        // Sees `held` by reference, so it lets go at the latest point reached. Clicks never set
        // `held`, and then only the message is returned.
        auto fail = [&](const std::string& text) {
            if (held) {
                sim::userMouse(mac, cg::EventType::leftMouseUp, *held);
                session_.advance(humanPause);
            }
            return CommandResult::failure(verb + ": " + text);
        };
        if (drag) {
            held = sim::itemCenter(mac, *id);
            if (!held) return CommandResult::failure(verb + ": the item is not laid out");
            sim::userMouse(mac, cg::EventType::leftMouseDown, *held);
            session_.advance(menuWait);
        }
        // `click menu` does not open the item's menu itself; an earlier line must have done so.
        // For a drag, the press just made has to have opened it.
        if (!mac.isMenuOpen(*id)) return fail(name + "'s menu is not open");
        std::string error;
        // Submenus open as the rows before them are chosen, so each level is found in turn.
        for (std::size_t level = 0; level < titles.size(); ++level) {
            // Takes the titles up to this level: with A, B, C, level 1 looks up A and B, and the
            // last frame found is B's. A wrong title further on is thus noticed only after the
            // rows before it were chosen.
            const std::vector<std::string> upTo(titles.begin(), titles.begin() + std::ptrdiff_t(level) + 1);
            const auto rows = statusRows(mac, *id, upTo, error);
            if (!rows) return fail(error);
            const Point at = centre(rows->back());
            if (drag) {
                sim::userMouse(mac, cg::EventType::leftMouseDragged, at);
                session_.advance(dragStep);
                // Moved along only after the drag event, so a failure at the next level releases
                // on this row.
                held = at;
            } else {
                humanClick(at);
            }
        }
        if (drag) {
            // The last row is measured again after the move and its pause, so the release lands
            // where the row is now. If it is gone, the button is still let go at `held`.
            const auto rows = statusRows(mac, *id, titles, error);
            if (!rows) return fail(error);
            sim::userMouse(mac, cg::EventType::leftMouseUp, centre(rows->back()));
            session_.advance(humanPause);
        }
        return CommandResult::success();
    }
    if (verb == "click" && what == "appmenu" && w.size() >= 3) {
        const auto titles = sim::menuBarTitles(mac);
        const auto top =
            std::find_if(titles.begin(), titles.end(), [&](const auto& t) { return t.first == w[2]; });
        if (top == titles.end()) return CommandResult::failure("click appmenu: no menu \"" + w[2] + "\"");
        const int index = int(top - titles.begin());
        humanClick(centre(top->second));
        const auto* process = mac.process(mac.activePid());
        // The path starts with the title's place in the menu bar, then gains one row index per
        // word. With only a title given, the loop does not run and the title is just clicked.
        std::vector<int> path = {index};
        for (std::size_t i = 3; i < w.size(); ++i) {
            const auto* entries = sim::menuAt(process->spec.mainMenu, path);
            const auto row = entries ? entryIndex(*entries, w[i]) : std::nullopt;
            if (!row) return CommandResult::failure("click appmenu: no entry \"" + w[i] + "\"");
            // The depth is the path's length less one: 0 for a row of the menu under the title, 1
            // for a row of its first submenu. The row is added to the path after its click, so the
            // next word is sought inside it.
            humanClick(centre(sim::menuBarRowFrame(mac, index, *row, path.size() - 1)));
            path.push_back(*row);
        }
        return CommandResult::success();
    }
    if (verb == "fault" && what == "global-monitor") {
        if (w.size() != 3 || (w[2] != "fails" && w[2] != "off")) return usage("record");
        // The check above leaves just `fails` and `off`, so whatever is not `fails` lifts the
        // fault.
        sim::eventFaults(mac).globalMonitorsRefused = w[2] == "fails";
        return CommandResult::success();
    }

    const bool aboutRecording =
        (verb == "expect" && (what == "recording" || what == "recorded-pin" ||
                              (what == "not" && w.size() == 3 && w[2] == "recording"))) ||
        (verb == "show" && what == "recorded-pin");
    if (!aboutRecording) return std::nullopt;
    const auto manager = session_.manager();
    if (!manager) return CommandResult::failure(verb + " " + what + ": Corvane is not running");
    PinnedActionsController& pins = manager->pinnedActions();
    const auto state = pins.recorder->state.get();
    // Only `expect not recording` gets here with this word, as the test of the line's shape let no
    // other `not` through.
    if (what == "not") {
        if (state.isRecording) return expectationFailed("expected no recording, one runs");
        return CommandResult::success();
    }
    if (what == "recording") {
        if (w.size() > 3) return usage("record");
        if (!state.isRecording) return expectationFailed("expected a recording, none runs");
        // The notice is optional, and an absent one differs from every text, so asking for a
        // notice fails when there is none. Without a third word any running recording passes.
        if (w.size() == 3 && state.notice != w[2])
            return expectationFailed("expected the notice \"" + w[2] + "\", saw " +
                                     (state.notice ? "\"" + *state.notice + "\"" : "none"));
        return CommandResult::success();
    }
    const auto& pin = pins.recordedPin.get();
    if (verb == "show") return CommandResult::success((pin ? pinText(*pin) : "none") + "\n");
    if (w.size() < 3 || w.size() > 4 || (w.size() == 4 && w[3] != "menubar")) return usage("record");
    const std::string seen = pin ? pinText(*pin) : "none";
    // Builds the same form as pinText: `expect recorded-pin "App > File" menubar` wants "App >
    // File menubar". With no pin recorded, `expect recorded-pin none` passes.
    const std::string wanted = w[2] + (w.size() == 4 ? " menubar" : "");
    if (seen != wanted) return expectationFailed("expected recorded-pin " + wanted + ", saw " + seen);
    return CommandResult::success();
}

} // namespace corvane_cli
