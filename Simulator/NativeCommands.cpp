// The native mode's words: the visibility interface's fault knobs, the allow list in force, and the
// checks a native scenario makes (the allow list, Corvane's error text, the control, the bar's order,
// the posted events).
#include "Simulator/CommandLine.hpp"
#include "Simulator/Commands.hpp"

#include "Platform/runtime/Logger.hpp"
#include "Platform/sim/SimEvents.hpp"
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/hiding/NotchRescue.hpp"
#include "Sources/native/NativeVisibilityController.hpp"
#include "Sources/native/NotchScanLog.hpp"

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>

namespace corvane_cli {

namespace {

using Faults = sim::Mac::VisibilityFaults;

// Sets the mark that tells a check that did not hold from a command that was malformed or could
// not run; failures made without this helper below lack it.
CommandResult failedExpectation(std::string message) {
    CommandResult r = CommandResult::failure(std::move(message));
    r.isExpectation = true;
    return r;
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// The latched identifiers that ITEM names: an identifier itself, or the name or application name of
// an item Corvane knows (scanned or catalogued) whose identifier is latched.
std::set<std::string> latchedMatching(const MenuBarManager& manager, const std::string& name) {
    const auto& latched = manager.nativeVisibility().expandedRescue().identifiers;
    std::set<std::string> found;
    if (latched.contains(name)) found.insert(name);
    const auto consider = [&](const MenuBarItemSnapshot& item) {
        // The bundle identifier counts as a name too, so one name can gather several latched
        // identifiers, for instance of two items of one application.
        if ((item.name == name || item.applicationName == name || item.bundleIdentifier == name) &&
            latched.contains(item.id))
            found.insert(item.id);
    };
    for (const auto& item : manager.detectedItems.get())
        consider(item.snapshot);
    // An item may be both detected and in the catalogue; the set keeps its identifier once.
    for (const auto& [id, item] : manager.nativeVisibility().itemCatalog())
        consider(item.snapshot);
    return found;
}

std::string laneText(const std::optional<NotchRescuePolicy::LaneLayout>& lane) {
    if (!lane) return "none";
    char text[128];
    std::snprintf(text, sizeof text, "leading edge %.1f, spacing %.1f, %d laid out on ", lane->leadingEdge,
                  lane->itemSpacing, lane->laidOutCount);
    return text + NotchScanLog::rectangle(lane->screenFrame);
}

} // namespace

// Words of four carry a value (`reject`, `late`), words of three throw a switch, and `slot-delay`
// has its own place among the Mac's general faults. Switches add up until `off`, except those that
// share one field.
CommandResult CommandInterpreter::visibilityFault(const std::vector<std::string>& w) {
    if (w[1] == "slot-delay") {
        // Items appearing from now on get their slot from the menu bar agent this late.
        if (w.size() != 3) return usage("fault");
        // "off" is not a number, so it is looked for before the duration is read; it stands for a
        // delay of zero.
        if (w[2] == "off") {
            session_.mac().faults().slotDelay = rt::Duration::zero();
            return CommandResult::success();
        }
        const auto seconds = readDuration(w[2], ranges::faultDelay);
        if (!seconds)
            return CommandResult::failure(numberRefusal("fault slot-delay", w[2], ranges::faultDelay));
        session_.mac().faults().slotDelay = rt::seconds(*seconds);
        return CommandResult::success();
    }
    Faults& faults = session_.mac().visibilityFaults();
    if (w.size() == 4 && w[2] == "reject") {
        faults.rejection = w[3];
        return CommandResult::success();
    }
    if (w.size() == 4 && w[2] == "late") {
        const auto seconds = readDuration(w[3], ranges::faultDelay);
        // A duration that is refused returns before the knob is touched, so the earlier delay
        // stays in force.
        if (!seconds)
            return CommandResult::failure(numberRefusal("fault visibility late", w[3], ranges::faultDelay));
        faults.lateBy = rt::seconds(*seconds);
        return CommandResult::success();
    }
    // `reject` or `late` without its value also comes this far, matches no knob below and gets the
    // usage text.
    if (w.size() != 3) return usage("fault");
    const std::string& knob = w[2];
    // This knob and the next two write the same field, so the last one set replaces the others:
    // `absent` and then `no-class` leaves only the configuration class missing.
    if (knob == "absent") {
        faults.absence = Faults::Absence::framework;
    } else if (knob == "no-class") {
        faults.absence = Faults::Absence::configurationClass;
    } else if (knob == "no-selector") {
        faults.absence = Faults::Absence::selector;
    } else if (knob == "nil-config") {
        faults.nilConfiguration = true;
    } else if (knob == "nil-assertion") {
        faults.nilAssertion = true;
    } else if (knob == "silent") {
        faults.silent = true;
    } else if (knob == "twice") {
        faults.answersTwice = true;
    } else if (knob == "drop-control") {
        faults.dropsOwnItems = true;
        // The bar is laid out anew because this fault bears on which items stand in it; the other
        // switches only set their field.
        session_.mac().setNeedsLayout();
    } else if (knob == "off") {
        // Read before the reset, which clears it. Without this copy the bar would not be laid out
        // again after the control's fault ends. The reset also drops a rejection and a lateness,
        // but not the slot delay, which is kept elsewhere.
        const bool dropped = faults.dropsOwnItems;
        faults = {};
        if (dropped) session_.mac().setNeedsLayout();
    } else {
        return usage("fault");
    }
    return CommandResult::success();
}

// The two lists run in opposite senses: bundles are printed when they are allowed, system item
// numbers when they are not.
CommandResult CommandInterpreter::allowListText() {
    sim::Mac& mac = session_.mac();
    std::ostringstream out;
    if (const auto& allow = mac.visibilityAllowList()) {
        out << "bundles allowed:";
        for (const std::string& bundle : allow->bundleIdentifiers)
            out << " " << bundle;
        out << "\nnumbers withheld:";
        bool any = false;
        // Walks the numbers 0 to 255 and prints those missing from the allowed set: with all but 3
        // and 7 allowed the line reads "numbers withheld: 3 7", and with none missing it ends in
        // "none". A number outside that range is not reported.
        for (int number = 0; number < 256; ++number)
            if (!allow->systemItems.count(number)) {
                out << " " << number;
                any = true;
            }
        out << (any ? "\n" : " none\n");
    } else {
        out << "no allow list\n";
    }
    // Printed with or without an allow list in force, so that ended and waiting assertions can be
    // seen too. The tests go from the last state back: one that is marked both active and
    // invalidated reads "ended".
    for (const auto& assertion : mac.visibilityAssertions())
        out << "assertion " << assertion.number << ": "
            << (assertion.invalidated     ? "ended"
                : assertion.active        ? "holds"
                : assertion.configuration ? "waiting"
                                          : "made")
            << "\n";
    return CommandResult::success(out.str());
}

// Shows the state that keeps items latched while the bar is expanded. The `latched` checks add
// this text to their failure message, so it has to be readable by itself.
CommandResult CommandInterpreter::latchText() {
    auto manager = session_.manager();
    if (!manager) return CommandResult::failure("show latch: Corvane is not running");
    const auto& latch = manager->nativeVisibility().expandedRescue();
    const auto list = [](const std::set<std::string>& ids) {
        return NotchScanLog::textList(std::vector<std::string>(ids.begin(), ids.end()));
    };
    std::ostringstream out;
    out << "identifiers " << list(latch.identifiers) << "\n";
    out << "unconfirmed " << list(latch.unconfirmedIdentifiers) << "\n";
    if (const auto& pending = latch.pendingRelease) {
        char text[96];
        std::snprintf(text, sizeof text, " at room %.1f, uptime %.3f", pending->room, pending->time);
        out << "pending release " << pending->unit << " " << list(pending->identifiers) << text << "\n";
    } else {
        out << "pending release none\n";
    }
    out << "frontier " << laneText(latch.frontier) << "\n";
    out << "failed rooms";
    // One room for each unit whose release failed, printed as the unit and then the room to one
    // decimal.
    for (const auto& [unit, room] : latch.failedReleaseRooms) {
        char text[48];
        std::snprintf(text, sizeof text, " %.1f", room);
        out << " " << unit << text;
    }
    out << (latch.failedReleaseRooms.empty() ? " none\n" : "\n");
    return CommandResult::success(out.str());
}

// Tries each form in turn and answers null when the words fit none of them, so the caller can tell
// "not one of these" from a failed check. Reads w[1] unchecked, so at least two words are needed.
// The negated forms share their branch with the plain ones and differ by `wanted`.
std::optional<CommandResult> CommandInterpreter::expectNative(const std::vector<std::string>& w) {
    sim::Mac& mac = session_.mac();
    const std::string& what = w[1];
    if ((what == "latched" && w.size() == 3) || (what == "not" && w.size() == 4 && w[2] == "latched")) {
        const bool wanted = what == "latched";
        const std::string& name = w.back();
        auto manager = session_.manager();
        // Fails for `not latched` as well: without a running Corvane there is no latch to judge,
        // and a missing one must not pass for an empty one.
        if (!manager) return failedExpectation("expected a latch, saw Corvane not running");
        // Passes when "nothing found" and `wanted` differ. One match with `latched` gives false !=
        // true and passes; no match with `not latched` gives true != false and passes too.
        if (latchedMatching(*manager, name).empty() != wanted) return CommandResult::success();
        return failedExpectation("expected " + std::string(wanted ? "" : "not ") + "latched " + quoted(name) +
                                 ", saw:\n" + latchText().output);
    }
    if (what == "allowlist" && w.size() == 3 && w[2] == "none") {
        if (!mac.visibilityAllowList()) return CommandResult::success();
        return failedExpectation("expected allowlist none, saw:\n" + allowListText().output);
    }
    if (what == "allowlist" && w.size() == 4 && (w[2] == "hides" || w[2] == "allows")) {
        const std::string expected = "expected allowlist " + w[2] + " " + quoted(w[3]);
        auto item = namedStatusItem(session_, w[3]);
        if (!item) return failedExpectation(expected + ", saw no such status item");
        // `allows` needs a list in force just as `hides` does; an item that is in the bar merely
        // because nothing is restricted does not pass.
        if (!mac.visibilityAllowList()) return failedExpectation(expected + ", saw no allow list");
        if (mac.keptOutByAllowList(*item) == (w[2] == "hides")) return CommandResult::success();
        return failedExpectation(expected + ", saw it " + (w[2] == "hides" ? "allowed" : "kept out"));
    }
    if ((what == "visible" || what == "hidden") && w.size() == 3 && w[2] == "control") {
        const auto control = namedStatusItem(session_, "control");
        // A control that does not exist counts as not laid out, so `hidden control` passes for it
        // and `visible control` fails.
        const sim::ItemPlacement placement =
            control ? mac.itemPlacement(*control) : sim::ItemPlacement::notLaidOut;
        // Every placement other than `visible` counts as hidden, whatever the reason.
        if ((placement == sim::ItemPlacement::visible) == (what == "visible"))
            return CommandResult::success();
        return failedExpectation("expected " + what + " control, saw it " +
                                 (control ? sim::placementName(placement) : "missing"));
    }
    // `error` is taken at any length so that a wrong count gets the usage text below. `no` must
    // name its third word, because `no log` and `no event` begin alike and are handled further
    // down.
    if (what == "error" || (what == "no" && w.size() == 3 && w[2] == "error")) {
        auto manager = session_.manager();
        if (!manager) return failedExpectation("expected an error text, saw Corvane not running");
        const auto message = manager->errorMessage.get();
        const std::string seen = message ? quoted(*message) : "no error";
        if (what == "no") {
            if (!message) return CommandResult::success();
            return failedExpectation("expected no error, saw " + seen);
        }
        if (w.size() != 3) return usage("expect");
        // With no error shown the optional is unset and equals no text, not even an empty one.
        if (message == w[2]) return CommandResult::success();
        return failedExpectation("expected error " + quoted(w[2]) + ", saw " + seen);
    }
    if (what == "order" && w.size() >= 4) {
        const std::vector<sim::ItemID> bar = mac.menuBarOrder();
        std::string wanted;
        std::vector<std::ptrdiff_t> places;
        for (std::size_t i = 2; i < w.size(); ++i) {
            wanted += (i > 2 ? " " : "") + quoted(w[i]);
            auto item = namedStatusItem(session_, w[i]);
            if (!item) return failedExpectation("expected order: no status item named " + w[i]);
            // The item's index in the bar. One that exists but has no place there gets the bar's
            // size, as `std::find` then returns the end.
            places.push_back(std::find(bar.begin(), bar.end(), *item) - bar.begin());
        }
        const bool laidOut = std::none_of(places.begin(), places.end(),
                                          [&](std::ptrdiff_t p) { return p == std::ptrdiff_t(bar.size()); });
        // Only the relative order counts, so other items may stand between. In a bar A, B, C,
        // asking for A C gives 0, 2 and passes; C A gives 2, 0 and fails. A A gives 0, 0, which is
        // sorted, so the search for equal neighbours is what refuses a name given twice or two
        // names for one item.
        if (laidOut && std::is_sorted(places.begin(), places.end()) &&
            std::adjacent_find(places.begin(), places.end()) == places.end())
            return CommandResult::success();
        return failedExpectation("expected order " + wanted + ", saw:\n" + mac.menuBarPicture());
    }
    if (what == "notification-center" && w.size() == 3 && (w[2] == "open" || w[2] == "closed")) {
        const bool open = mac.isNotificationCenterOpen();
        if (open == (w[2] == "open")) return CommandResult::success();
        return failedExpectation("expected notification-center " + w[2] + ", saw it " +
                                 (open ? "open" : "closed"));
    }
    if ((what == "log" && w.size() == 3) || (what == "no" && w.size() == 4 && w[2] == "log")) {
        const std::string& text = w.back();
        const bool wanted = what == "log";
        // The sink is shared by the whole process, so the check covers all the entries it holds,
        // not only those of the last command. An earlier line can satisfy `log` or break `no log`.
        if (rt::LogSink::shared().contains(text) == wanted) return CommandResult::success();
        std::string log;
        for (const auto& entry : rt::LogSink::shared().entries())
            log += rt::format(entry) + "\n";
        return failedExpectation("expected " + std::string(wanted ? "" : "no ") + "log " + quoted(text) +
                                 ", saw:\n" + log);
    }
    if ((what == "event" && w.size() == 3) || (what == "no" && w.size() == 4 && w[2] == "event")) {
        const std::string& text = w.back();
        const bool wanted = what == "event";
        const std::string log = sim::eventLogText(mac);
        // A plain search in the printed event log, so a short text also matches inside a longer
        // one: "12" is found in "512". The wanted text should hold enough of the line to be
        // unmistakable.
        if ((log.find(text) != std::string::npos) == wanted) return CommandResult::success();
        return failedExpectation("expected " + std::string(wanted ? "" : "no ") + "event " + quoted(text) +
                                 ", saw:\n" + log);
    }
    // None of the native forms fitted; this is no verdict on the words.
    return std::nullopt;
}

} // namespace corvane_cli
