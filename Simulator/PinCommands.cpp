// The words that reach other applications' menus as pins do: reading and pressing a status item's
// menu or an application's menu bar, the pin store's document, what the applications saw pressed,
// and the knobs that make their menus misbehave.

#include "Simulator/Commands.hpp"

#include "Platform/runtime/Detached.hpp"
#include "Platform/runtime/UserDefaults.hpp"
#include "Platform/sim/HotKeyRegistry.hpp"
#include "Platform/sim/MenuKnobs.hpp"
#include "Platform/sim/OpenedURLs.hpp"
#include "Platform/sim/SimKeyboard.hpp"
#include "Platform/ui/Driver.hpp"
#include "Simulator/CommandLine.hpp"
#include "Sources/features/MenuBarFeaturesController.hpp"
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/pins/MenuSessions.hpp"
#include "Sources/pins/PinnedActionStore.hpp"
#include "Sources/pins/PinnedActionsController.hpp"
#include "Sources/pins/PinnedNotice.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <sstream>

namespace corvane_cli {

namespace {

// The preferences domain behind every word that reads or writes stored data, so the pin store's
// document and arbitrary defaults keys are looked up in the same place.
const char* const kCorvaneDomain = "com.brimloft.corvane";

// Marks the failure as an unmet expectation, which keeps a wrong outcome apart from a command that
// could not run at all, such as one naming an application that is not running.
CommandResult expectationFailed(std::string message) {
    CommandResult r = CommandResult::failure(std::move(message));
    r.isExpectation = true;
    return r;
}

// Each step carries a title and nothing else, because titles are all a command line gives; the
// second member stays empty. The order of the titles is the order of descent through the menus.
std::vector<PinnedMenuStep> stepsOf(const std::vector<std::string>& titles) {
    std::vector<PinnedMenuStep> path;
    for (const auto& title : titles)
        path.push_back({title, std::nullopt});
    return path;
}

// Puts both outcomes of a press into one line. A failure gives its own message, while a success
// gives "ok:" followed by the quoted titles, so File then New reads ok: "File" "New". The "ok:"
// prefix matters: expect pin-result ok tests for exactly that.
std::string resultText(const PinnedPressResult& result) {
    if (const auto* failure = std::get_if<PinnedRunFailure>(&result)) return failure->message();
    std::string text = "ok:";
    for (const auto& title : std::get<std::vector<std::string>>(result))
        text += " \"" + title + "\"";
    return text;
}

// Writes one line per node, parent before children, and recurses one level deeper for each child.
// Optional parts are left out when the node lacks them, so a bare node prints just its role.
void printTree(std::ostringstream& out, const PinnedMenuNode& node, int depth) {
    // Two spaces per level: a node at depth 2 starts after four spaces.
    out << std::string(std::size_t(depth) * 2, ' ') << node.role;
    if (node.title) out << " \"" << *node.title << "\"";
    if (node.identifier) out << " #" << *node.identifier;
    if (node.shortcut) out << " " << *node.shortcut;
    if (node.isChecked) out << " checked";
    // An entry the policy excludes is still printed, with the reason in brackets, and its children
    // are still walked, so the output shows the whole tree and not just what can be pinned.
    if (const auto excluded = PinnedActionPolicy::exclusion(node))
        out << " [" << PinnedActionPolicy::reason(*excluded) << "]";
    out << "\n";
    for (const auto& child : node.children)
        printTree(out, child, depth + 1);
}

// The live status item a person names: its label, identifier or display name, or its application.
std::optional<LiveStatusItem> liveItem(sim::Mac& mac, const std::string& name) {
    // The list is asked for on the Mac's own loop, and this call blocks until the answer is there.
    auto all = rt::runBlocking(mac.loop(), [] { return LiveStatusItems::all(); });
    // All four names are tried on one item before the next is looked at, so list order decides: an
    // earlier item that matches by bundle identifier wins over a later one that matches by label.
    for (const auto& item : all)
        if (item.label == name || item.identifier == name || item.displayName() == name ||
            item.bundleIdentifier == name)
            return item;
    return std::nullopt;
}

// Decodes the pins straight from the stored bytes, without going through a running store. Missing
// data means an empty list, while an empty optional means a document that cannot be read: bad
// JSON, a missing or mistyped field, or too new a version. Callers must keep the two apart.
std::optional<std::vector<PinnedAction>> storedPins(rt::UserDefaults& defaults) {
    const auto bytes = defaults.data(PinnedActionStore::defaultsKey);
    if (!bytes) return std::vector<PinnedAction>{};
    try {
        const auto document = nlohmann::json::parse(bytes->begin(), bytes->end());
        // A version above the one this build knows is refused before its pins are decoded, since
        // their layout may differ. An equal or older version goes on to decoding.
        if (document.at("version").get<std::int64_t>() > PinnedActionStore::documentVersion)
            return std::nullopt;
        return document.at("pins").get<std::vector<PinnedAction>>();
    } catch (const nlohmann::json::exception&) {
        // Both parse errors and the errors thrown by at() and get() derive from this type, so all
        // of them end as an unreadable document instead of escaping into the command.
        return std::nullopt;
    }
}

// The stored data as text, or nothing.
std::optional<std::string> dataText(rt::UserDefaults& defaults, const std::string& key) {
    const auto bytes = defaults.data(key);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// Compares by meaning when both texts are JSON, so spacing and the order of object keys do not
// matter: {"a":1,"b":2} equals {"b":2,"a":1}. Text that is not JSON matches only when it is
// identical.
bool sameJSONText(const std::string& a, const std::string& b) {
    if (a == b) return true;
    // The false argument turns parse exceptions off; bad input comes back as a discarded value,
    // which the return line tests for on both sides before comparing.
    const auto left = nlohmann::json::parse(a, nullptr, false);
    const auto right = nlohmann::json::parse(b, nullptr, false);
    return !left.is_discarded() && !right.is_discarded() && left == right;
}

} // namespace

// Tries each form in turn and returns from the first that fits. An empty optional means the words
// are not among those handled here, which is different from a usage error for a known word with
// the wrong arguments. Words that change the simulated applications settle the session before
// returning, so the next word sees the result. Longer checks are passed on to pinHotKey,
// expectNotice, expectEntry and menuFault.
std::optional<CommandResult> CommandInterpreter::pinWords(const std::vector<std::string>& w) {
    // This guard makes w[0] and w[1] valid below and comes before the Mac is fetched, since every
    // word here needs one.
    if (w.size() < 2 || !session_.hasMac()) return std::nullopt;
    sim::Mac& mac = session_.mac();
    rt::UserDefaults& defaults = mac.defaults(kCorvaneDomain);
    const std::string& verb = w[0];
    const std::string& what = w[1];

    if (verb == "show" && what == "menubar" && w.size() == 2) {
        std::string text = mac.menuBarPicture();
        const auto titles = sim::menuBarTitles(mac);
        // The line of menu titles is added only when there are any; otherwise the picture stands
        // alone.
        if (!titles.empty()) {
            text += mac.process(mac.activePid())->spec.name + "'s menus:";
            for (const auto& [title, frame] : titles)
                text += " " + title;
            text += "\n";
        }
        return CommandResult::success(text);
    }
    if (verb == "app" && (what == "start" || what == "activate")) {
        if (w.size() != 3) return usage("pin");
        if (what == "activate") {
            // Activating needs a process that is already running; a pid of zero means there is
            // none. Starting instead looks the bundle identifier up among the applications of the
            // Mac's profile.
            const sim::Pid pid = mac.pidOf(w[2]);
            if (!pid) return CommandResult::failure("app activate: not running: " + w[2]);
            mac.activate(pid);
        } else {
            const auto& apps = mac.profile().applications;
            const auto found = std::find_if(apps.begin(), apps.end(), [&](const sim::ApplicationSpec& a) {
                return a.bundleIdentifier == w[2];
            });
            if (found == apps.end()) return CommandResult::failure("app start: no such application: " + w[2]);
            mac.launch(*found);
        }
        session_.settle();
        return CommandResult::success();
    }
    if (verb == "app" && what == "flatten") {
        // app flatten "ITEM" "TITLE"... | app flatten menubar BUNDLE "TITLE"...: the application
        // rebuilds its menu, and the entry at that path acts by itself, its submenu gone.
        const bool menuBar = w.size() >= 4 && w[2] == "menubar";
        // The index of the first title. In app flatten menubar BUNDLE "File" the titles begin at
        // 4, after the bundle; in app flatten "ITEM" "File" they begin at 3. Having no word at
        // that index is a usage error, so the walk below has at least one title to follow.
        const std::size_t first = menuBar ? 4 : 3;
        if (w.size() <= first) return usage("pin");
        // Points into the live specification of the process or status item, not at a copy, so
        // clearing the submenu at the end changes the menu the application really has.
        std::vector<sim::MenuItemSpec>* level = nullptr;
        if (menuBar) {
            sim::Process* process = mac.process(mac.pidOf(w[3]));
            if (!process) return CommandResult::failure("app flatten: not running: " + w[3]);
            level = &process->spec.mainMenu;
        } else {
            const auto id = mac.findItem(w[2]);
            sim::StatusItem* item = id ? mac.statusItem(*id) : nullptr;
            if (!item) return CommandResult::failure("app flatten: no item \"" + w[2] + "\"");
            level = &item->spec.menu;
        }
        sim::MenuItemSpec* entry = nullptr;
        // Goes down one level per title. For "File" "Recent" it finds File in the top level, moves
        // to File's submenu and finds Recent there, leaving entry on Recent. A missing title stops
        // the walk before anything has been changed.
        for (std::size_t i = first; i < w.size(); ++i) {
            const auto found = std::find_if(level->begin(), level->end(),
                                            [&](const sim::MenuItemSpec& e) { return e.title == w[i]; });
            if (found == level->end())
                return CommandResult::failure("app flatten: no entry \"" + w[i] + "\"");
            entry = &*found;
            // The pointer stays valid because no vector is changed until the walk has ended.
            level = &entry->submenu;
        }
        entry->submenu.clear();
        entry->lazy = false;
        session_.settle();
        return CommandResult::success();
    }
    if (verb == "defaults" && what == "write-data") {
        if (w.size() != 4) return usage("pin");
        const std::string& text = w[3];
        // The text is stored byte for byte without being parsed, so a script can plant a malformed
        // or too new document and see how it is received.
        defaults.set(w[2], rt::PlistValue(rt::PlistValue::Data(text.begin(), text.end())));
        return CommandResult::success();
    }
    if (verb == "expect" && what == "defaults-data") {
        if (w.size() != 4) return usage("pin");
        const auto stored = dataText(defaults, w[2]);
        const std::string seen = stored ? *stored : "absent";
        // The word absent asks that the key hold no data at all. Any other word needs stored data
        // that is equal as text or as JSON.
        const bool matches = w[3] == "absent" ? !stored : stored && sameJSONText(*stored, w[3]);
        if (!matches)
            return expectationFailed("expected defaults-data " + w[2] + " " + w[3] + ", saw " + seen);
        return CommandResult::success();
    }
    if ((verb == "show" || verb == "expect") && what == "pins") {
        const auto pins = storedPins(defaults);
        std::vector<std::string> names;
        std::ostringstream out;
        // An unreadable document yields no names here, and the line added after the loop tells it
        // apart from an empty list in the output.
        for (const auto& pin : pins.value_or(std::vector<PinnedAction>{})) {
            names.push_back(pin.name);
            out << "\"" << pin.name << "\" " << pin.bundleIdentifier << " " << pin.pathDescription() << "\n";
        }
        if (!pins) out << "(the stored document cannot be read)\n";
        // "none" is printed only for a document that was read, or is missing, and has no pins.
        if (verb == "show") return CommandResult::success(names.empty() && pins ? "none\n" : out.str());
        // Only names are compared, and in stored order, so the same pins in another order do not
        // match. The single word none stands for the empty list.
        std::vector<std::string> wanted(w.begin() + 2, w.end());
        if (wanted == std::vector<std::string>{"none"}) wanted.clear();
        if (wanted != names) return expectationFailed("expected pins as listed, saw:\n" + out.str());
        return CommandResult::success();
    }
    if (verb == "expect" && what == "pin-ids") {
        // One word per stored pin, in order: its id, or `new` for an id no other stored pin has
        // and none of the listed ones is.
        const auto pins = storedPins(defaults);
        if (!pins) return expectationFailed("expected pin-ids, but the stored document cannot be read");
        std::ostringstream seen;
        // Counts how often each id is stored, so that new can refuse a duplicate.
        std::map<rt::Uuid, int> count;
        for (const auto& pin : *pins) {
            seen << " " << pin.id.text();
            ++count[pin.id];
        }
        const std::vector<std::string> wanted(w.begin() + 2, w.end());
        // The number of words must equal the number of pins before any are compared, which also
        // keeps the index into the pins within range.
        bool matches = wanted.size() == pins->size();
        for (std::size_t i = 0; matches && i < wanted.size(); ++i) {
            const rt::Uuid& id = (*pins)[i].id;
            // With pins A and B stored, the words A new pass. They fail when both pins have the id
            // A, because its count is 2, and new also fails for an id that is written out
            // elsewhere in the list.
            if (wanted[i] == "new")
                matches =
                    count[id] == 1 && std::find(wanted.begin(), wanted.end(), id.text()) == wanted.end();
            else
                matches = rt::Uuid::parse(wanted[i]) == id;
        }
        if (!matches) return expectationFailed("expected pin-ids as listed, saw" + seen.str());
        return CommandResult::success();
    }
    if (verb == "pin" && (what == "read" || what == "press")) {
        if (w.size() < 3) return usage("pin");
        // The menu bar form has its own session type and names a bundle in w[3], so it must be
        // told apart before w[2] is looked up as a status item.
        if (what == "press" && w[2] == "menubar") {
            if (w.size() < 4) return usage("pin");
            const auto application = ns::runningApplication(mac.pidOf(w[3]));
            if (!application || !mac.pidOf(w[3]))
                return CommandResult::failure("pin press: not running: " + w[3]);
            const auto path = stepsOf({w.begin() + 4, w.end()});
            // The outcome is kept as well as printed, so that a later expect pin-result can check
            // it.
            lastPinResult_ = resultText(
                rt::runBlocking(mac.loop(), [&] { return AppMenuBarSession(*application).press(path); }));
            session_.settle();
            // A press that failed is still a successful command: its message is the output, and
            // judging it is left to expect pin-result.
            return CommandResult::success(*lastPinResult_ + "\n");
        }
        const auto item = liveItem(mac, w[2]);
        // Asked before any menu is opened, so an unknown name fails the command and leaves the
        // last press result as it was.
        if (!item) return CommandResult::failure("pin " + what + ": no live status item \"" + w[2] + "\"");
        const auto path = stepsOf({w.begin() + 3, w.end()});
        const bool reading = what == "read";
        // The whole session, from opening to closing, runs inside one blocking call on the Mac's
        // loop. That call does not return before the work is done, which is what lets the lambda
        // capture the item and path by reference.
        const std::string text = rt::runBlocking(mac.loop(), [&] {
            StatusMenuSession session(*item);
            // A menu that did not open still has its session closed, and the answer is the same
            // message a pin run would give for that application.
            if (!session.open(1.2)) {
                session.close();
                return PinnedRunFailure{PinnedRunFailure::MenuDidNotOpen{item->applicationName}}.message();
            }
            std::string answer;
            if (reading) {
                std::ostringstream out;
                // Without a snapshot the tree is simply left out, and the session is closed either
                // way.
                if (auto tree = session.snapshot()) printTree(out, *tree, 0);
                session.close();
                return out.str();
            }
            answer = resultText(session.press(path));
            // A press normally makes the menu go away by itself. Closing is the fallback for one
            // still open after the wait, so it does not linger into the next word.
            if (!session.waitUntilMenuCloses(0.4)) session.close();
            return answer;
        });
        // Reading leaves the last press result alone, so a pin read may stand between a press and
        // the check of its result.
        if (!reading) lastPinResult_ = text;
        session_.settle();
        return CommandResult::success(text + (reading ? "" : "\n"));
    }
    if (verb == "expect" && what == "menus-closed" && w.size() == 2) {
        // Only windows at the pop-up menu level count, and those owned by the Mac's own pid are
        // passed over, because the question is whether another application's menu was left open.
        for (const auto& window : mac.windowList())
            if (window.layer == cg::WindowLevel::popUpMenu && window.ownerPID != mac.ownPid())
                return expectationFailed("expected menus-closed, saw a menu of " + window.ownerName +
                                         " open");
        return CommandResult::success();
    }
    if (verb == "expect" && what == "pin-result") {
        if (w.size() != 3) return usage("pin");
        const std::string seen = lastPinResult_.value_or("nothing pressed yet");
        // The word ok accepts any success, whatever path was pressed. Anything else must equal the
        // whole text, so a particular failure is checked by its full message.
        const bool ok = w[2] == "ok" ? seen.rfind("ok:", 0) == 0 : seen == w[2];
        if (!ok) return expectationFailed("expected pin-result " + w[2] + ", saw " + seen);
        return CommandResult::success();
    }
    // The entries pressed in one application's menus, or in one status item's (by its autosave name).
    auto actionLines = [&mac](const std::string& bundle) {
        // Pairs of the owner's bundle identifier and the pressed path, in the order the Mac
        // recorded them. The path joins the titles, so File then New becomes File > New, and
        // expectations must be written in that form.
        std::vector<std::pair<std::string, std::string>> lines;
        for (const auto& action : mac.menuActions()) {
            const sim::Process* process = mac.process(action.pid);
            // The process may have gone since the press; its action is still listed, with a
            // question mark as its owner.
            const std::string owner = process ? process->spec.bundleIdentifier : "?";
            const sim::StatusItem* item = action.item ? mac.statusItem(action.item) : nullptr;
            // An empty filter keeps every action. Otherwise an action stays if either its
            // application's bundle identifier or its status item's autosave name equals the
            // filter.
            if (!bundle.empty() && owner != bundle && !(item && item->spec.autosaveName == bundle)) continue;
            std::string path;
            for (const auto& title : action.path)
                path += (path.empty() ? "" : " > ") + title;
            lines.emplace_back(owner, path);
        }
        return lines;
    };
    if (verb == "show" && what == "actions") {
        std::ostringstream out;
        for (const auto& [owner, path] : actionLines(""))
            out << owner << " \"" << path << "\"\n";
        return CommandResult::success(out.str());
    }
    if (verb == "expect" && (what == "action" || (what == "no" && w.size() >= 3 && w[2] == "action"))) {
        if (what == "no") {
            // expect no action [BUNDLE ["A > B"]]
            if (w.size() > 5) return usage("pin");
            auto lines = actionLines(w.size() >= 4 ? w[3] : "");
            // With a path given, presses of other entries are dropped first, so they do not count
            // against the expectation.
            if (w.size() == 5) std::erase_if(lines, [&](const auto& line) { return line.second != w[4]; });
            if (!lines.empty())
                return expectationFailed(
                    "expected no action" + (w.size() == 5 ? " \"" + w[4] + "\"" : "") + ", saw " +
                    lines.front().first + " \"" + lines.front().second + "\"" +
                    (lines.size() > 1 ? " " + std::to_string(lines.size()) + " times" : ""));
            return CommandResult::success();
        }
        if (w.size() != 4 && w.size() != 5) return usage("pin");
        // The count is exact and defaults to one: an entry pressed twice fails a check that gives
        // no number.
        std::size_t wanted = 1;
        if (w.size() == 5) {
            const auto times = readNumber(w[4], ranges::count);
            if (!times) return CommandResult::failure(numberRefusal("expect action", w[4], ranges::count));
            wanted = static_cast<std::size_t>(*times);
        }
        std::size_t seen = 0;
        for (const auto& line : actionLines(w[2]))
            seen += line.second == w[3];
        if (seen != wanted)
            return expectationFailed("expected action " + w[2] + " \"" + w[3] + "\" " +
                                     std::to_string(wanted) + " time(s), saw it " + std::to_string(seen) +
                                     " time(s)");
        return CommandResult::success();
    }
    if (verb == "expect" && (what == "notice" || (what == "no" && w.size() == 3 && w[2] == "notice")))
        return expectNotice(w);
    if (verb == "expect" && what == "entry" && w.size() >= 4) return expectEntry(w);
    if (verb == "expect" && what == "url-opened" && w.size() == 3) {
        const auto urls = mac.service<sim::OpenedURLs>().urls();
        // Any URL opened so far satisfies the check, not just the latest, though a mismatch
        // reports only the last one.
        if (std::find(urls.begin(), urls.end(), w[2]) == urls.end())
            return expectationFailed("expected url-opened \"" + w[2] + "\", saw " +
                                     (urls.empty() ? std::string("none") : "\"" + urls.back() + "\""));
        return CommandResult::success();
    }
    if (verb == "hotkey" && (what == "claim" || what == "release") && w.size() == 4) {
        // The key is claimed or released in the name of another running application, which is how
        // a script sets up a combination that is already taken.
        const sim::Pid pid = mac.pidOf(w[2]);
        if (!pid) return CommandResult::failure("hotkey " + what + ": not running: " + w[2]);
        const auto combo = sim::parseKeyCombination(w[3]);
        if (!combo) return CommandResult::failure("hotkey " + what + ": not a key combination: " + w[3]);
        auto& registry = mac.service<sim::HotKeyRegistry>();
        // The registry keeps Carbon modifier bits, so the parsed modifiers are converted before
        // either call; claim and release must use the same form to refer to the same key.
        const auto modifiers = sim::HotKeyRegistry::carbonModifiers(combo->modifiers);
        if (what == "release") {
            registry.relinquish(pid, combo->keyCode, modifiers);
        } else if (!registry.claim(pid, combo->keyCode, modifiers)) {
            return CommandResult::failure("hotkey claim: " + w[3] + " is held already");
        }
        session_.settle();
        return CommandResult::success();
    }
    if ((verb == "hotkey" && what == "assign" && w.size() == 4) ||
        (verb == "expect" && what == "hotkey-error" && w.size() == 4))
        return pinHotKey(w);
    if (verb == "show" && what == "hotkeys" && w.size() == 2) {
        std::ostringstream out;
        for (const auto& registration : mac.service<sim::HotKeyRegistry>().registrations()) {
            const sim::Process* owner = mac.process(registration.process);
            // Translates the registered Carbon bits back into the flags HotKeyShortcut takes, one
            // modifier at a time. For example 0x1100 has the bits 0x1000 and 0x100 and becomes
            // 0x40000 plus 0x100000, or 0x140000. Other bits are dropped.
            std::uint64_t flags = 0;
            if (registration.carbonModifiers & 0x1000) flags |= 0x40000;
            if (registration.carbonModifiers & 0x800) flags |= 0x80000;
            if (registration.carbonModifiers & 0x200) flags |= 0x20000;
            if (registration.carbonModifiers & 0x100) flags |= 0x100000;
            out << (owner ? owner->spec.bundleIdentifier : "?") << " "
                << HotKeyShortcut(registration.keyCode, flags).displayString() << " "
                << registration.hotKeyID.id << "\n";
        }
        return CommandResult::success(out.str());
    }
    // Only the faults of other applications' menus; the other fault words have their own handlers.
    static const std::set<std::string> menuFaults = {"ax-busy",         "entry-fails", "stubborn-menu",
                                                     "press-ignored",   "menu-shape",  "unresponsive",
                                                     "activation-delay"};
    if (verb == "fault" && menuFaults.contains(what)) return menuFault(w);
    return std::nullopt;
}

// Gives a pin a shortcut as the pins settings do, or checks the error its hot key shows.
CommandResult CommandInterpreter::pinHotKey(const std::vector<std::string>& w) {
    // Both words act on the live controller of a running Corvane and not on the stored document,
    // so they fail without a manager.
    const auto manager = session_.manager();
    if (!manager) return CommandResult::failure(w[0] + " " + w[1] + ": Corvane is not running");
    PinnedActionsController& pins = manager->pinnedActions();
    const auto& all = pins.store->pins.get();
    // Pins are found by name, and the first one wins if several share it.
    const auto pin =
        std::find_if(all.begin(), all.end(), [&](const PinnedAction& p) { return p.name == w[2]; });
    if (pin == all.end()) return CommandResult::failure(w[0] + " " + w[1] + ": no pin \"" + w[2] + "\"");
    // The id is copied out here because assigning and settling run later, and nothing after this
    // point should depend on the iterator into the store's list.
    const rt::Uuid id = pin->id;
    if (w[0] == "expect") {
        const auto& errors = pins.hotKeys.errors.get();
        const auto found = errors.find(id);
        // A pin with no entry in the error map reads as "none", so expecting none checks that its
        // hot key shows no error.
        const std::string seen = found == errors.end() ? "none" : found->second;
        if (seen != w[3])
            return expectationFailed("expected hotkey-error \"" + w[3] + "\", saw \"" + seen + "\"");
        return CommandResult::success();
    }
    const auto combo = sim::parseKeyCombination(w[3]);
    if (!combo) return CommandResult::failure("hotkey assign: not a key combination: " + w[3]);
    // A conflict is printed as the output of a successful command, so a script can show the
    // refusal and go on.
    const auto conflict = pins.hotKeys.assign(HotKeyShortcut(combo->keyCode, combo->modifiers), id);
    session_.settle();
    return CommandResult::success(conflict ? conflict->message() + "\n" : std::string());
}

// Gathers the texts of every card on screen, then matches the wanted words against them. Without a
// running Corvane it fails even for expect no notice, since there is nothing that could have shown
// a card.
CommandResult CommandInterpreter::expectNotice(const std::vector<std::string>& w) {
    const auto manager = session_.manager();
    if (!manager) return expectationFailed("expected a notice, saw Corvane not running");
    // The pins' card, the energy card and the card of what Corvane could not do, each with the
    // texts it shows.
    std::vector<std::pair<PinnedNoticePresenter*, std::vector<std::string>>> shown;
    for (PinnedNoticePresenter* presenter :
         {&manager->pinnedActions().notice(), &manager->pinnedActions().refusalNotice(),
          &manager->features().energyNotice(), &manager->features().undoneNotice()}) {
        if (!presenter->isShowing()) continue;
        std::vector<std::string> texts;
        // The search is limited to the presenter's own panel, so the texts of one card are not
        // mixed with those of another.
        for (const auto& element :
             session_.driver().findAll(ui::Query::byRole(ui::view::Role::text), presenter->panel().get()))
            texts.push_back(element.text());
        // A panel that is showing but has no text yet is not counted as a notice.
        if (!texts.empty()) shown.emplace_back(presenter, std::move(texts));
    }
    // Starts empty when there are cards, which lets the loop leave the comma off the first: two
    // cards read notice "A" "B", notice "C".
    std::string seen = shown.empty() ? "no notice" : "";
    for (const auto& [presenter, texts] : shown) {
        seen += seen.empty() ? "notice" : ", notice";
        for (const auto& text : texts)
            seen += " \"" + text + "\"";
    }
    if (w[1] == "no") {
        if (!shown.empty()) return expectationFailed("expected no notice, saw " + seen);
        return CommandResult::success();
    }
    // expect notice "TITLE" ["MESSAGE"] [at X Y]
    std::vector<std::string> wanted(w.begin() + 2, w.end());
    std::optional<Point> at;
    // The position is recognised from the end, by at standing third from last. From "Title" at 10
    // 20 the last three words are taken off and only the title is left to match. With at 10 20
    // alone nothing remains, which is a usage error.
    if (wanted.size() >= 3 && wanted[wanted.size() - 3] == "at") {
        const auto point = readNumberPair("expect notice at", wanted[wanted.size() - 2], ranges::coordinate,
                                          wanted.back(), ranges::coordinate);
        if (auto* refusal = std::get_if<std::string>(&point)) return CommandResult::failure(*refusal);
        const auto [x, y] = std::get<std::pair<double, double>>(point);
        at = Point{x, y};
        wanted.resize(wanted.size() - 3);
    }
    if (wanted.empty() || wanted.size() > 2) return usage("pin");
    // The wanted texts must be the first ones on a card, in order, so a title alone matches a card
    // that also has a message. The first card that fits is used, and only its position is checked.
    const auto match = std::find_if(shown.begin(), shown.end(), [&](const auto& entry) {
        const auto& texts = entry.second;
        return texts.size() >= wanted.size() && std::equal(wanted.begin(), wanted.end(), texts.begin());
    });
    if (match == shown.end()) return expectationFailed("expected notice \"" + wanted[0] + "\", saw " + seen);
    if (at) {
        const Point origin = match->first->panel()->frame().origin;
        // The coordinates are compared exactly, with no tolerance.
        if (origin.x != at->x || origin.y != at->y)
            return expectationFailed("expected the notice at " + w[w.size() - 2] + " " + w.back() +
                                     ", saw it at " + std::to_string(origin.x) + " " +
                                     std::to_string(origin.y));
    }
    return CommandResult::success();
}

// Looks the entry up by title in the menu that is open now. With no Mac or no open menu there is
// no entry, so absent passes and every other check fails with a message saying which of the two
// was missing.
CommandResult CommandInterpreter::expectEntry(const std::vector<std::string>& w) {
    // expect entry "TITLE" enabled|disabled|absent | tooltip "TEXT" | image "DESCRIPTION"
    ui::Menu* menu = session_.hasMac() ? session_.driver().openMenu() : nullptr;
    ui::MenuItem* item = menu ? menu->itemWithTitle(w[2]) : nullptr;
    const std::string& check = w[3];
    // Has to come before the test for a missing entry, because here a missing entry is the wanted
    // outcome.
    if (check == "absent") {
        if (item) return expectationFailed("expected entry \"" + w[2] + "\" absent, saw it");
        return CommandResult::success();
    }
    if (!item)
        return expectationFailed("expected entry \"" + w[2] + "\", saw " + (menu ? "none" : "no open menu"));
    if ((check == "enabled" || check == "disabled") && w.size() == 4) {
        const bool enabled = item->isEffectivelyEnabled();
        if (enabled != (check == "enabled"))
            return expectationFailed("expected entry \"" + w[2] + "\" " + check + ", saw it " +
                                     (enabled ? "enabled" : "disabled"));
        return CommandResult::success();
    }
    if (check == "tooltip" && w.size() == 5) {
        if (item->toolTip() != w[4])
            return expectationFailed("expected tooltip \"" + w[4] + "\", saw \"" + item->toolTip() + "\"");
        return CommandResult::success();
    }
    if (check == "image" && w.size() == 5) {
        // An entry without an image reads as "no image", so that text can be expected too.
        const std::string seen = item->image() ? item->image()->accessibilityDescription() : "no image";
        if (seen != w[4]) return expectationFailed("expected image \"" + w[4] + "\", saw \"" + seen + "\"");
        return CommandResult::success();
    }
    return usage("pin");
}

// Sets or lifts one knob that changes how other applications' menus behave. The forms that take no
// status item are handled first; the rest share one lookup of the item in w[2].
CommandResult CommandInterpreter::menuFault(const std::vector<std::string>& w) {
    sim::Mac& mac = session_.mac();
    sim::MenuKnobs& knobs = mac.service<sim::MenuKnobs>();
    const std::string& what = w[1];
    // The last word decides, whatever the fault, so each form below reads off in its own final
    // position.
    const bool off = w.back() == "off";
    // A lambda, so that the lookup waits until the forms in which w[2] is a delay or an
    // application have been dealt with.
    auto item = [&]() -> std::optional<sim::ItemID> {
        if (w.size() < 3) return std::nullopt;
        return mac.findItem(w[2]);
    };
    auto duration = [](const std::string& text) -> std::optional<rt::Duration> {
        const auto seconds = readDuration(text, ranges::faultDelay);
        if (!seconds) return std::nullopt;
        return rt::seconds(*seconds);
    };
    if (what == "activation-delay" && w.size() == 3) {
        // Here off takes the place of the delay itself and means zero; it is tested first so the
        // word is not read as a number.
        const auto delay = off ? std::optional(rt::Duration::zero()) : duration(w[2]);
        if (!delay)
            return CommandResult::failure(numberRefusal("fault activation-delay", w[2], ranges::faultDelay));
        knobs.activationDelay = *delay;
        return CommandResult::success();
    }
    if (what == "unresponsive" && (w.size() == 3 || (w.size() == 4 && off))) {
        const sim::Pid pid = mac.pidOf(w[2]);
        if (!pid) return CommandResult::failure("fault unresponsive: not running: " + w[2]);
        // The argument says whether the application answers: setting the fault passes false, and
        // off passes true to make it answer again.
        mac.setAnswersAccessibility(pid, off);
        return CommandResult::success();
    }
    const auto id = item();
    // An empty id has two causes, told apart here: no item was named, or the named item does not
    // exist.
    if (!id)
        return w.size() < 3 ? usage("pin")
                            : CommandResult::failure("fault " + what + ": no item \"" + w[2] + "\"");
    if (what == "ax-busy" && w.size() == 4) {
        const auto busy = duration(w[3]);
        // Tested before the duration, because off is not a number and would otherwise be refused.
        // Lifting the fault removes the item's entry instead of storing a zero.
        if (off)
            knobs.busyAfterPress.erase(*id);
        else if (busy)
            knobs.busyAfterPress[*id] = *busy;
        else
            return CommandResult::failure(numberRefusal("fault ax-busy", w[3], ranges::faultDelay));
        return CommandResult::success();
    }
    if (what == "entry-fails" && w.size() == 4) {
        // Since off stands where the title would be, it lifts the fault from every entry of this
        // item at once and leaves those of other items in place.
        if (off)
            std::erase_if(knobs.failingEntries, [&](const auto& entry) { return entry.first == *id; });
        else
            knobs.failingEntries.insert({*id, w[3]});
        return CommandResult::success();
    }
    if ((what == "stubborn-menu" || what == "press-ignored") && (w.size() == 3 || (w.size() == 4 && off))) {
        // Both faults are plain sets of items handled alike, so a reference picks the set; setting
        // a fault twice or lifting one that is not set changes nothing.
        auto& set = what == "stubborn-menu" ? knobs.stubbornMenus : knobs.pressIgnored;
        if (off)
            set.erase(*id);
        else
            set.insert(*id);
        return CommandResult::success();
    }
    if (what == "menu-shape" && w.size() == 4 && (w[3] == "child" || w[3] == "shown" || off)) {
        // Lifting this fault stores the shape both instead of erasing the entry; child and shown
        // each choose a single form.
        knobs.shapes[*id] = off               ? sim::MenuKnobs::Shape::both
                            : w[3] == "child" ? sim::MenuKnobs::Shape::childOnly
                                              : sim::MenuKnobs::Shape::shownOnly;
        return CommandResult::success();
    }
    return usage("pin");
}

} // namespace corvane_cli
