#include "Simulator/Commands.hpp"

#include "Platform/runtime/Logger.hpp"
#include "Platform/runtime/PropertyList.hpp"
#include "Platform/runtime/UserDefaults.hpp"
#include "Platform/sim/SimEvents.hpp"
#include "Platform/sim/SimKeyboard.hpp"
#include "Simulator/CommandLine.hpp"
#include "Sources/hiding/MenuBarManager.hpp"
#include "Platform/ui/StatusBar.hpp"

#include <algorithm>
#include <sstream>

namespace corvane_cli {

namespace {

const char* const kCorvaneDomain = "com.brimloft.corvane";

struct CommandHelp {
    const char* name;
    const char* usage;
    const char* text;
};

const std::vector<CommandHelp>& commandTable() {
    static const std::vector<CommandHelp> table = {
        {"mac", "mac [PROFILE]", "start a fresh simulated Mac (\"default\", \"plain\", \"notch\" or a JSON file)"},
        {"os", "os N", "the OS major version, before `corvane start`"},
        {"trust", "trust on|off", "Accessibility permission for Corvane"},
        {"fault", "fault ignore-moves N|always|off", "the system ignores the next N Command-drag moves (or every one)"},
        {"app", "app launch BUNDLE \"NAME\" [IDENT:WIDTH...] | app quit BUNDLE", "launch or quit an application"},
        {"defaults", "defaults write KEY JSON | defaults delete KEY", "seed one of Corvane's defaults"},
        {"corvane", "corvane start | corvane quit", "start or quit Corvane"},
        {"wait", "wait DURATION", "advance virtual time (250ms, 2s) and run what is due"},
        {"click", "click control [right] | click \"ITEM\"", "click Corvane's control item, or another status item"},
        {"key", "key COMBO", "a key press: ctrl+opt+h, escape, return"},
        {"press", "press \"TEXT\"", "press the button with that title, label or tooltip"},
        {"choose", "choose \"TITLE\" [\"SUBTITLE\"...]", "choose that item in the open menu"},
        {"drag", "drag \"ITEM\" to \"Shown\"|\"Hidden\"", "drag a row between the configuration lists"},
        {"show", "show menubar|items|ui|defaults|log|events|screen", "print what the simulated Mac shows"},
        {"expect", "expect visible|hidden \"ITEM\" | expect [no] text \"TEXT\" | expect defaults KEY JSON | expect collapsed|expanded | expect [not] detected \"ITEM\"",
         "check the state; a failure stops a scenario"},
        {"help", "help", "this list"},
    };
    return table;
}

// A status item of the simulated Mac named as a person or Corvane would name it: its name in the
// menu bar picture, its Accessibility identifier, its autosave name, or Corvane's item identifier
// (bundle, bundle::identifier:X, bundle::status-item:N).
std::optional<sim::ItemID> resolveItem(sim::Mac& mac, const std::string& name) {
    for (const sim::Process* p : mac.runningProcesses()) {
        std::vector<sim::ItemID> items = mac.itemsOf(p->pid);
        for (std::size_t i = 0; i < items.size(); ++i) {
            const sim::StatusItem* item = mac.statusItem(items[i]);
            if (!item) continue;
            const auto& spec = item->spec;
            const std::string& bundle = p->spec.bundleIdentifier;
            if (mac.itemName(items[i]) == name || spec.autosaveName == name ||
                (spec.identifier && *spec.identifier == name) ||
                (spec.identifier && bundle + "::identifier:" + *spec.identifier == name) ||
                bundle + "::status-item:" + std::to_string(i) == name ||
                (items.size() == 1 && (bundle == name || p->spec.name == name)))
                return items[i];
        }
    }
    return std::nullopt;
}

std::optional<sim::ItemID> controlItemOnMac(Session& session) {
    auto manager = session.manager();
    if (!manager || !manager->controlItem()) return std::nullopt;
    const auto& item = manager->controlItem();
    if (!item->isInStatusBar()) return std::nullopt;
    return static_cast<sim::ItemID>(item->hostID());
}

bool screenShows(Session& session, const std::string& text) {
    if (session.driver().find(ui::Query::byText(text).containing())) return true;
    if (session.driver().find(ui::Query::byLabel(text).containing())) return true;
    return screenText(session).find(text) != std::string::npos;
}

CommandResult expectationFailed(std::string message) {
    CommandResult r = CommandResult::failure(std::move(message));
    r.isExpectation = true;
    return r;
}

std::string defaultsText(rt::UserDefaults& defaults) {
    std::ostringstream out;
    for (const std::string& key : defaults.keys()) {
        auto value = defaults.object(key);
        out << key << " = " << (value ? value->toJSON().dump() : "?") << "\n";
    }
    return out.str();
}

}  // namespace

std::string screenText(Session& session) {
    std::ostringstream out;
    out << session.mac().menuBarPicture();
    for (const auto& window : session.app().visibleWindows()) {
        out << session.driver().render(*window);
    }
    if (session.driver().openMenu()) out << session.driver().renderOpenMenu();
    return out.str();
}

std::vector<std::string> CommandInterpreter::commandNames() {
    std::vector<std::string> names;
    for (const auto& c : commandTable()) names.push_back(c.name);
    return names;
}

std::string CommandInterpreter::help() {
    std::ostringstream out;
    for (const auto& c : commandTable()) out << "  " << c.usage << "\n      " << c.text << "\n";
    return out.str();
}

CommandResult CommandInterpreter::execute(const std::string& rawLine) {
    std::string line = trim(rawLine);
    if (line.empty() || line[0] == '#') return CommandResult::success();
    // `defaults write KEY JSON` and `expect defaults KEY JSON` take the JSON as typed, quotes and
    // all, so that `"s"` is the string s rather than the bare word s.
    Words words = splitWords(line, 4);
    const bool rawJSON = !words.error && words.items.size() == 4 &&
                         ((words.items[0] == "defaults" && words.items[1] == "write") ||
                          (words.items[0] == "expect" && words.items[1] == "defaults"));
    if (!rawJSON) words = splitWords(line);
    if (words.error) return CommandResult::failure(*words.error);
    if (words.items.empty()) return CommandResult::success();
    return run(words.items);
}

CommandResult CommandInterpreter::needMac() { return CommandResult::failure("no simulated Mac: say `mac` first"); }

CommandResult CommandInterpreter::run(const std::vector<std::string>& w) {
    const std::string& verb = w[0];
    auto arity = [&](std::size_t min, std::size_t max) { return w.size() >= min && w.size() <= max; };
    auto usage = [&](const std::string& name) {
        for (const auto& c : commandTable())
            if (name == c.name) return CommandResult::failure(std::string("usage: ") + c.usage);
        return CommandResult::failure("unknown command");
    };

    if (verb == "help") return CommandResult::success(help());
    if (verb == "mac") {
        if (!arity(1, 2)) return usage("mac");
        if (auto error = session_.startMac(w.size() > 1 ? w[1] : session_.options().profile))
            return CommandResult::failure(*error);
        return CommandResult::success();
    }
    if (!session_.isCorvaneRunning() && !(verb == "expect" || verb == "show" || verb == "os" || verb == "trust" ||
                                          verb == "app" || verb == "defaults" || verb == "corvane" ||
                                          verb == "wait" || verb == "key" || verb == "click")) {
        // Commands that act on Corvane's own windows need it running.
        if (verb == "press" || verb == "choose" || verb == "drag") return CommandResult::failure("Corvane is not running");
    }
    if (verb == "os") {
        if (!arity(2, 2)) return usage("os");
        int major = 0;
        try {
            major = std::stoi(w[1]);
        } catch (...) {
            return CommandResult::failure("os: not a number: " + w[1]);
        }
        if (session_.isCorvaneRunning()) return CommandResult::failure("os: Corvane is already running");
        session_.mac().setOSMajorVersion(major);
        return CommandResult::success();
    }
    if (verb == "fault") {
        if (!arity(3, 3) || w[1] != "ignore-moves") return usage("fault");
        int count = 0;
        if (w[2] == "always") {
            count = -1;
        } else if (w[2] != "off") {
            try {
                count = std::stoi(w[2]);
            } catch (...) {
                return CommandResult::failure("fault: not a count: " + w[2]);
            }
            if (count < 0) return CommandResult::failure("fault: not a count: " + w[2]);
        }
        session_.mac().faults().ignoredMoves = count;
        return CommandResult::success();
    }
    if (verb == "trust") {
        if (!arity(2, 2) || (w[1] != "on" && w[1] != "off")) return usage("trust");
        session_.mac().setTrusted(w[1] == "on");
        session_.settle();
        return CommandResult::success();
    }
    if (verb == "app") {
        if (w.size() >= 4 && w[1] == "launch") {
            sim::ApplicationSpec spec;
            spec.bundleIdentifier = w[2];
            spec.name = w[3];
            for (std::size_t i = 4; i < w.size(); ++i) {
                auto colon = w[i].rfind(':');
                if (colon == std::string::npos) return CommandResult::failure("app launch: an item is IDENT:WIDTH, not " + w[i]);
                sim::StatusItemSpec item;
                std::string ident = w[i].substr(0, colon);
                try {
                    item.width = std::stod(w[i].substr(colon + 1));
                } catch (...) {
                    return CommandResult::failure("app launch: bad width in " + w[i]);
                }
                if (!(item.width > 0 && item.width <= 500)) // NaN fails too
                    return CommandResult::failure("app launch: width out of range in " + w[i]);
                if (ident != "-") item.identifier = ident;
                item.autosaveName = "Item-" + std::to_string(i - 4);
                item.description = spec.name;
                item.menu = {sim::MenuItemSpec{.title = "Open " + spec.name}, sim::MenuItemSpec{.title = "Quit " + spec.name}};
                spec.items.push_back(item);
            }
            session_.mac().launch(spec);
            session_.settle();
            return CommandResult::success();
        }
        if (w.size() == 3 && w[1] == "quit") {
            sim::Pid pid = session_.mac().pidOf(w[2]);
            if (!pid) return CommandResult::failure("app quit: not running: " + w[2]);
            session_.mac().quit(pid);
            session_.settle();
            return CommandResult::success();
        }
        return usage("app");
    }
    if (verb == "defaults") {
        rt::UserDefaults& defaults = session_.mac().defaults(kCorvaneDomain);
        if (w.size() == 4 && w[1] == "write") {
            auto value = rt::PlistValue::parseJSON(w[3]);
            if (!value) return CommandResult::failure("defaults write: not a JSON value: " + w[3]);
            if (!defaults.set(w[2], *value)) return CommandResult::failure("defaults write: cannot store " + w[3]);
            return CommandResult::success();
        }
        if (w.size() == 3 && w[1] == "delete") {
            defaults.remove(w[2]);
            return CommandResult::success();
        }
        return usage("defaults");
    }
    if (verb == "corvane") {
        if (!arity(2, 2)) return usage("corvane");
        if (w[1] == "start") {
            if (auto error = session_.startCorvane()) return CommandResult::failure(*error);
            return CommandResult::success();
        }
        if (w[1] == "quit") {
            if (auto error = session_.quitCorvane()) return CommandResult::failure(*error);
            return CommandResult::success();
        }
        return usage("corvane");
    }
    if (verb == "wait") {
        if (!arity(2, 2)) return usage("wait");
        auto seconds = parseDurationSeconds(w[1]);
        if (!seconds || *seconds < 0 || *seconds > 86400) return CommandResult::failure("wait: not a duration: " + w[1]);
        session_.advance(*seconds);
        return CommandResult::success();
    }
    if (verb == "click") {
        if (!arity(2, 3)) return usage("click");
        std::optional<sim::ItemID> item;
        if (w[1] == "control") {
            item = controlItemOnMac(session_);
            if (!item) return CommandResult::failure("click: Corvane's control item is not in the menu bar");
        } else {
            item = resolveItem(session_.mac(), w[1]);
            if (!item) return CommandResult::failure("click: no status item named " + w[1]);
        }
        bool right = w.size() == 3 && w[2] == "right";
        if (w.size() == 3 && !right) return usage("click");
        auto center = sim::itemCenter(session_.mac(), *item);
        if (!center) return CommandResult::failure("click: the item is not laid out");
        sim::userClick(session_.mac(), *center, cg::EventFlag::none, right ? cg::MouseButton::right : cg::MouseButton::left);
        session_.settle();
        return CommandResult::success();
    }
    if (verb == "key") {
        if (!arity(2, 2)) return usage("key");
        auto combo = sim::parseKeyCombination(w[1]);
        if (!combo) return CommandResult::failure("key: not a key combination: " + w[1]);
        sim::userKey(session_.mac(), combo->keyCode, combo->modifiers.rawValue);
        session_.settle();
        return CommandResult::success();
    }
    if (verb == "press") {
        if (!arity(2, 2)) return usage("press");
        auto& driver = session_.driver();
        ui::DriveResult result = driver.press(ui::Query::byText(w[1]));
        if (result.status == ui::DriveResult::Status::notFound) result = driver.press(ui::Query::byLabel(w[1]));
        if (result.status == ui::DriveResult::Status::notFound) result = driver.press(ui::Query::byTooltip(w[1]));
        if (!result) return CommandResult::failure("press \"" + w[1] + "\": " + result.message);
        session_.settle();
        return CommandResult::success();
    }
    if (verb == "choose") {
        if (w.size() < 2) return usage("choose");
        std::vector<std::string> path(w.begin() + 1, w.end());
        ui::DriveResult result = session_.driver().chooseMenuItem(path);
        if (!result) return CommandResult::failure("choose: " + result.message);
        session_.settle();
        return CommandResult::success();
    }
    if (verb == "drag") {
        if (w.size() != 4 || w[2] != "to" || (w[3] != "Shown" && w[3] != "Hidden")) return usage("drag");
        auto& driver = session_.driver();
        auto from = driver.find(ui::Query::byText(w[1]));
        if (!from) from = driver.find(ui::Query::byLabel(w[1]).containing());
        if (!from) return CommandResult::failure("drag: no row named " + w[1]);
        auto to = driver.find(ui::Query::byIdentifier(w[3] == "Shown" ? "list.shown" : "list.hidden"));
        if (!to) to = driver.find(ui::Query::byText(w[3]));
        if (!to) return CommandResult::failure("drag: no list named " + w[3]);
        ui::DriveResult result = driver.drag(*from, *to);
        if (!result) return CommandResult::failure("drag: " + result.message);
        session_.settle();
        return CommandResult::success();
    }
    if (verb == "show") {
        if (!arity(2, 2)) return usage("show");
        return show(w[1]);
    }
    if (verb == "expect") return expect(w);
    return CommandResult::failure("unknown command: " + verb + " (try `help`)");
}

CommandResult CommandInterpreter::show(const std::string& what) {
    sim::Mac& mac = session_.mac();
    if (what == "menubar") return CommandResult::success(mac.menuBarPicture());
    if (what == "items") return CommandResult::success(mac.menuBarTable());
    if (what == "ui" || what == "screen") return CommandResult::success(screenText(session_));
    if (what == "defaults") return CommandResult::success(defaultsText(mac.defaults(kCorvaneDomain)));
    if (what == "log") {
        std::ostringstream out;
        for (const auto& entry : rt::LogSink::shared().entries()) out << rt::format(entry) << "\n";
        return CommandResult::success(out.str());
    }
    if (what == "events") return CommandResult::success(sim::eventLogText(mac));
    return CommandResult::failure("show: menubar, items, ui, defaults, log or events");
}

CommandResult CommandInterpreter::expect(const std::vector<std::string>& w) {
    if (w.size() < 2) return CommandResult::failure("usage: expect visible|hidden|text|no text|defaults|collapsed|expanded|detected");
    sim::Mac& mac = session_.mac();
    const std::string& what = w[1];
    if ((what == "visible" || what == "hidden") && w.size() == 3) {
        auto item = resolveItem(mac, w[2]);
        if (!item) return expectationFailed("expected " + what + " \"" + w[2] + "\", saw no such status item");
        sim::ItemPlacement placement = mac.itemPlacement(*item);
        bool visible = placement == sim::ItemPlacement::visible;
        if (visible == (what == "visible")) return CommandResult::success();
        return expectationFailed("expected " + what + " \"" + w[2] + "\", saw it " + sim::placementName(placement));
    }
    if (what == "text" && w.size() == 3) {
        if (screenShows(session_, w[2])) return CommandResult::success();
        return expectationFailed("expected text \"" + w[2] + "\", saw:\n" + screenText(session_));
    }
    if (what == "no" && w.size() == 4 && w[2] == "text") {
        if (!screenShows(session_, w[3])) return CommandResult::success();
        return expectationFailed("expected no text \"" + w[3] + "\", saw:\n" + screenText(session_));
    }
    if (what == "defaults" && w.size() == 4) {
        auto stored = mac.defaults(kCorvaneDomain).object(w[2]);
        std::string seen = stored ? stored->toJSON().dump() : "absent";
        if (w[3] == "absent") {
            if (!stored) return CommandResult::success();
            return expectationFailed("expected defaults " + w[2] + " absent, saw " + seen);
        }
        auto wanted = rt::PlistValue::parseJSON(w[3]);
        if (!wanted) return CommandResult::failure("expect defaults: not a JSON value: " + w[3]);
        if (stored && *stored == *wanted) return CommandResult::success();
        return expectationFailed("expected defaults " + w[2] + " " + wanted->toJSON().dump() + ", saw " + seen);
    }
    if ((what == "collapsed" || what == "expanded") && w.size() == 2) {
        auto manager = session_.manager();
        if (!manager) return expectationFailed("expected " + what + ", saw Corvane not running");
        bool collapsed = manager->isCollapsed.get();
        if (collapsed == (what == "collapsed")) return CommandResult::success();
        return expectationFailed(std::string("expected ") + what + ", saw " + (collapsed ? "collapsed" : "expanded"));
    }
    // Whether Corvane's last scan found an item, by its name or its item identifier.
    if ((what == "detected" && w.size() == 3) || (what == "not" && w.size() == 4 && w[2] == "detected")) {
        const std::string& name = w.back();
        const bool wanted = what == "detected";
        auto manager = session_.manager();
        if (!manager)
            return expectationFailed("expected " + std::string(wanted ? "" : "not ") + "detected \"" + name +
                                     "\", saw Corvane not running");
        bool found = false;
        std::string seen;
        for (const MenuBarItem& item : manager->detectedItems.get()) {
            if (item.snapshot.name == name || item.id() == name) found = true;
            seen += (seen.empty() ? "" : ", ") + item.snapshot.name;
        }
        if (found == wanted) return CommandResult::success();
        return expectationFailed("expected " + std::string(wanted ? "" : "not ") + "detected \"" + name +
                                 "\", saw: " + (seen.empty() ? "nothing detected" : seen));
    }
    return CommandResult::failure(
        "usage: expect visible|hidden \"ITEM\" | expect [no] text \"TEXT\" | expect defaults KEY JSON | "
        "expect collapsed|expanded | expect [not] detected \"ITEM\"");
}

}  // namespace corvane_cli
