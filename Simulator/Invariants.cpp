#include "Simulator/Invariants.hpp"

#include "Platform/runtime/PropertyList.hpp"
#include "Platform/runtime/UserDefaults.hpp"
#include "Platform/sim/SimCloud.hpp"
#include "Platform/sim/SimEvents.hpp"
#include "Simulator/CommandLine.hpp"
#include "Simulator/Commands.hpp"
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/items/ManagerDefaultsKeys.hpp"

#include <sstream>

namespace corvane_cli {

namespace {

const char* const corvaneDomain = "com.brimloft.corvane";

// The words by which the user edits the configuration: a row dragged or chosen across, a button
// of the configuration or of a new arrival, a value written by hand.
// How long an item opened from the tray may stand in view: the re-hide waits 15 s before it looks
// whether what the click opened has closed, then moves the item back.
constexpr double trayActivationGrace = 20;
// How long one press of Corvane's own (a click, a Command-drag) may hold the button.
constexpr double pressGrace = 5;

bool editsConfiguration(const std::string& word) {
    return word == "drag" || word == "choose" || word == "press" || word == "defaults" || word == "mac";
}

// The native mode keeps an application's items by its bundle identifier, the divider mode each
// item by its own identifier ("bundle::…"): a change of mode rewrites one form into the other.
bool storedInOtherForm(const std::string& id, const std::set<std::string>& stored) {
    const auto separator = id.find("::");
    if (separator != std::string::npos) return stored.contains(id.substr(0, separator));
    const auto after = stored.lower_bound(id + "::");
    return after != stored.end() && after->rfind(id + "::", 0) == 0;
}

// Whether the layout of the Mac's iCloud account shows the item: another Mac of the account made it
// visible, and this one adopted that.
bool shownByAccountLayout(sim::Mac& mac, const std::string& id) {
    std::string why;
    const auto layout = accountLayout(mac.service<sim::CloudClient>(), why);
    if (!layout) return false;
    const std::string bundle = id.substr(0, id.find("::"));
    for (const auto& [key, rule] : layout->items)
        if ((key == id || key == bundle) && rule.placement != SyncedPlacement::hidden) return true;
    return false;
}

std::set<std::string> storedHiddenSet(rt::UserDefaults& defaults) {
    auto stored = defaults.stringArray(manager_defaults::hiddenItemIdentifiers);
    return stored ? std::set<std::string>(stored->begin(), stored->end()) : std::set<std::string>{};
}

std::string joined(const std::set<std::string>& names) {
    std::string out;
    for (const auto& n : names)
        out += (out.empty() ? "" : ", ") + n;
    return out;
}

} // namespace

void InvariantMonitor::fold(const std::string& text) {
    for (unsigned char c : text) {
        hash_ ^= c;
        hash_ *= 1099511628211ull;
    }
    hash_ ^= 0xff;
    hash_ *= 1099511628211ull;
}

std::optional<std::string> InvariantMonitor::afterCommand(const std::vector<std::string>& words) {
    if (words.empty()) return std::nullopt;
    ++commands_;
    std::string line;
    for (const auto& w : words)
        line += w + " ";
    fold(line);
    // `on NAME COMMAND…` acted on that Mac; everything else on the target.
    std::string actedOn = session_.target();
    std::vector<std::string> command = words;
    if (words[0] == "on" && words.size() > 2) {
        actedOn = words[1];
        command.assign(words.begin() + 2, words.end());
    }
    std::optional<std::string> broken;
    for (const std::string& name : session_.macNames()) {
        std::optional<std::string> found;
        session_.on(name, [&] { found = checkMac(name, command, name == actedOn); });
        if (found && !broken)
            broken = "invariant " + *found + (session_.macNames().size() > 1 ? " (on " + name + ")" : "");
    }
    return broken;
}

std::optional<std::string>
InvariantMonitor::checkMac(const std::string& name, const std::vector<std::string>& w, bool commandWasHere) {
    sim::Mac& mac = session_.mac();
    MacState& state = macs_[name];
    if (state.mac != &mac) state = MacState{&mac, storedHiddenSet(mac.defaults(corvaneDomain)), 0, false};
    auto manager = session_.manager();
    const bool applying = manager && manager->isApplyingConfiguration.get();

    // The trace: the menu bar and every new event.
    fold(mac.menuBarPicture());
    const auto& log = sim::eventLog(mac);
    // The log drops its oldest quarter when full; what was seen shifts with it.
    while (state.eventsSeen > log.size())
        state.eventsSeen = state.eventsSeen >= 5000 ? state.eventsSeen - 5000 : 0;
    std::optional<std::string> broken;
    for (std::size_t i = state.eventsSeen; i < log.size(); ++i) {
        const sim::EventLogEntry& entry = log[i];
        fold(sim::describe(entry));
        // Only Corvane hides the cursor, for a drag of its own, and shows it again a moment after
        // the release.
        if (entry.kind == sim::EventLogEntry::Kind::cursorHidden && !state.ownCursorHiddenAt)
            state.ownCursorHiddenAt = entry.at;
        if (entry.kind == sim::EventLogEntry::Kind::cursorShown && entry.hideCount <= 0)
            state.ownCursorHiddenAt.reset();
        if (entry.kind != sim::EventLogEntry::Kind::event || entry.route == sim::EventRoute::hardware)
            continue;
        // Corvane's own presses (a move, or a click on an item it opens): when the button went down.
        if (entry.type() == cg::EventType::leftMouseDown && !state.ownPressAt)
            state.ownPressAt = mac.uptime();
        if (entry.type() == cg::EventType::leftMouseUp) state.ownPressAt.reset();
        if (entry.type() == cg::EventType::leftMouseDown && entry.effect == sim::EventEffect::moveStarted) {
            // A move presses through a tap and then the same press to the process. When a click of
            // the user's came between and ended the first, the system takes the second as a press
            // of its own; it is still the one move.
            const bool secondHalf =
                state.moveUnderWay && !state.movePostedToProcess && entry.route == sim::EventRoute::process &&
                entry.postedToPid == state.movePid && entry.targetWindow == state.moveWindow;
            if (state.moveUnderWay && !secondHalf && !broken)
                broken =
                    "one-apply: a Command-drag started while another was under way: " + sim::describe(entry);
            state.moveUnderWay = true;
            state.movePostedToProcess = entry.route == sim::EventRoute::process;
            state.movePid = entry.targetPid;
            state.moveWindow = entry.targetWindow;
        } else if (entry.type() == cg::EventType::leftMouseUp) {
            state.moveUnderWay = false;
        }
    }
    state.eventsSeen = log.size();
    if (broken) return broken;

    // Defaults: the domain writes and reads back, and nothing was set aside.
    rt::UserDefaults& defaults = mac.defaults(corvaneDomain);
    const rt::PlistValue domain(defaults.dictionaryRepresentation());
    const auto bytes = rt::encodePropertyList(domain);
    if (!bytes) return "defaults-decodable: the domain cannot be written as a property list";
    const auto back = rt::decodePropertyList(*bytes);
    if (!back.value || !(*back.value == domain)) return "defaults-decodable: the domain does not read back";
    for (const std::string& key : defaults.keys())
        if (key.ends_with(".unreadable")) return "defaults-decodable: " + key + " was set aside";

    // The configured-hidden set loses nothing the user did not take out.
    const std::set<std::string> stored = storedHiddenSet(defaults);
    std::set<std::string> lost;
    for (const auto& id : state.stored)
        if (!stored.contains(id) && !storedInOtherForm(id, stored) && !shownByAccountLayout(mac, id))
            lost.insert(id);
    if (!lost.empty() && !(commandWasHere && editsConfiguration(w[0])) && manager) {
        // Items nobody can move leave the set when a scan finds them.
        for (const MenuBarItem& item : manager->detectedItems.get())
            if (!item.snapshot.isMovable) lost.erase(item.id());
    }
    if (!lost.empty() && !(commandWasHere && editsConfiguration(w[0])))
        return "configuration-kept: " + joined(lost) + " left the stored configuration";
    state.stored = stored;

    const bool afterWait = w[0] == "wait" && w.size() == 2 && parseDurationSeconds(w[1]).value_or(0) >= 1;
    const bool afterQuit = commandWasHere && w[0] == "corvane" && w.size() == 2 && w[1] == "quit";
    // Corvane's own presses outside an apply (the native mode keeps its control at the leading
    // edge by a Command-drag, the tray clicks an item) hold the button for a moment; one held
    // longer than that is stuck.
    const bool ownPressHeld = state.ownPressAt && mac.uptime() - *state.ownPressAt < rt::seconds(pressGrace);
    if ((afterWait && !applying && !ownPressHeld) || afterQuit) {
        if (sim::pressedMouseButtons(mac) != 0)
            return "mouse-released: a mouse button is down with no drag under way";
        const bool ownCursorHidden =
            state.ownCursorHiddenAt && mac.uptime() - *state.ownCursorHiddenAt < rt::seconds(pressGrace);
        if (!sim::cursorVisible(mac) && (!ownCursorHidden || afterQuit))
            return "mouse-released: the cursor is hidden with no drag under way";
    }
    if (afterQuit) {
        for (const sim::Process* p : mac.runningProcesses())
            for (sim::ItemID id : mac.itemsOf(p->pid))
                if (mac.itemPlacement(id) == sim::ItemPlacement::offscreen)
                    return "quit-restores: " + mac.itemName(id) +
                           " is beyond the screen's edge after Corvane quit";
    }
    if (auto hides = checkCollapsedHides(mac, state, w, commandWasHere, afterWait)) return hides;
    return std::nullopt;
}

std::optional<std::string> InvariantMonitor::checkCollapsedHides(sim::Mac& mac, MacState& state,
                                                                 const std::vector<std::string>& w,
                                                                 bool commandWasHere, bool afterWait) {
    auto manager = session_.manager();
    // An item opened from the tray while collapsed is brought into view on purpose, and with it the
    // whole bar when Corvane took its own items out to make room. All of it goes back once the
    // re-hide's delay has passed and what the click opened has closed.
    const bool fromTray = (w[0] == "tray" && w.size() >= 2 && w[1] == "activate") ||
                          (w[0] == "press" && w.size() >= 2 && w[1] == "cell");
    if (commandWasHere && fromTray) state.trayActivatedAt = mac.uptime();
    if (state.trayActivatedAt && mac.uptime() - *state.trayActivatedAt < rt::seconds(trayActivationGrace))
        return std::nullopt;
    if (!afterWait || !manager || !manager->isCollapsed.get() || manager->isApplyingConfiguration.get() ||
        manager->isScanning.get() || manager->runtimeMode() != MenuBarRuntimeMode::divider)
        return std::nullopt;
    for (const MenuBarItem& item : manager->detectedItems.get()) {
        if (!manager->isConfiguredHidden(item)) continue;
        for (sim::ItemID id : mac.itemsOf(item.snapshot.processIdentifier))
            if (standsFor(mac, id, item.snapshot) && mac.itemPlacement(id) == sim::ItemPlacement::visible &&
                !mac.isMenuOpen(id))
                return "collapsed-hides: " + item.id() + " shows while collapsed";
    }
    return std::nullopt;
}

} // namespace corvane_cli
