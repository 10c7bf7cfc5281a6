#include "Simulator/Simulate.hpp"

#include <algorithm>

// The vocabulary of simulated days: what a user and their Mac do, each word in the command
// language's own terms. A subsystem that adds words to the language adds its rows here.
namespace corvane_cli {

namespace {

using Lines = std::vector<std::string>;

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Applications that come and go during the day besides the profile's own.
struct PoolApplication {
    const char* bundle;
    const char* name;
    Lines items;
};
const std::vector<PoolApplication>& pool() {
    static const std::vector<PoolApplication> apps = {
        {"com.example.driftwood", "Driftwood", {"-:24"}},
        {"com.example.tallyho", "Tallyho", {"com.example.tallyho.main:28"}},
        {"com.example.kestrel", "Kestrel", {"kestrel.a:22", "kestrel.b:30"}},
        {"com.example.marrow", "Marrow", {"-:26", "-:24"}},
        {"com.example.ombra", "Ombra", {"ombra.status:40:\"Ombra Status\""}},
    };
    return apps;
}

// An application to launch: one of the pool, or one quit earlier today, that is not running.
Lines launchSomething(DayContext& c) {
    Lines candidates;
    const auto running = c.runningApplications();
    auto isRunning = [&](const std::string& b) {
        return std::find(running.begin(), running.end(), b) != running.end();
    };
    for (const auto& app : pool()) {
        if (isRunning(app.bundle)) continue;
        std::string line = std::string("app launch ") + app.bundle + " " + quoted(app.name);
        for (const auto& item : app.items)
            line += " " + item;
        candidates.push_back(line);
    }
    for (const auto& [bundle, line] : c.quitApplications[c.mac])
        if (!isRunning(bundle)) candidates.push_back(line);
    if (candidates.empty()) return {};
    return {c.pick(candidates)};
}

Lines quitSomething(DayContext& c) {
    const auto running = c.runningApplications();
    if (running.empty()) return {};
    const std::string bundle = c.pick(running);
    const std::string again = c.launchLine(bundle);
    if (!again.empty()) c.quitApplications[c.mac][bundle] = again;
    return {"app quit " + bundle};
}

std::string size(DayContext& c) {
    static const std::vector<std::string> sizes = {"1280 800",  "1440 900",  "1512 982", "1920 1080",
                                                   "2560 1440", "3840 2160", "1024 768"};
    return c.pick(sizes);
}

} // namespace

const std::vector<SimulatedWord>& simulatedVocabulary() {
    static const std::vector<SimulatedWord> words = {
        // Applications.
        {"launch", 6, false, launchSomething},
        {"quit application", 4, false, quitSomething},
        {"quit during a scan", 2, false,
         [](DayContext& c) -> Lines {
             Lines lines = launchSomething(c);
             Lines quit = quitSomething(c);
             if (lines.empty() || quit.empty()) return {};
             lines.push_back(c.chance(50) ? "wait 300ms" : "wait 450ms");
             lines.push_back(quit[0]);
             return lines;
         }},
        {"quit during an apply's drags", 2, false,
         [](DayContext& c) -> Lines {
             if (!c.configurationShown()) return {};
             Lines change = c.chance(50) ? quitSomething(c) : launchSomething(c);
             if (change.empty()) return {};
             return {"press \"Apply & Hide\"", c.chance(50) ? "wait 150ms" : "wait 700ms", change[0]};
         }},
        // The control item, its menu and the hot key.
        {"click control", 8, false,
         [](DayContext& c) -> Lines { return c.corvaneRunning() ? Lines{"click control"} : Lines{}; }},
        {"control menu", 2, false,
         [](DayContext& c) -> Lines {
             return c.corvaneRunning() ? Lines{"click control right", "key escape"} : Lines{};
         }},
        {"configure", 3, false,
         [](DayContext& c) -> Lines {
             return c.corvaneRunning() ? Lines{"click control right", "choose \"Configure Items…\""}
                                       : Lines{};
         }},
        {"hot key", 6, false, [](DayContext&) -> Lines { return {"key ctrl+opt+h"}; }},
        {"escape", 2, false, [](DayContext&) -> Lines { return {"key escape"}; }},
        {"click an item", 3, false,
         [](DayContext& c) -> Lines {
             const auto items = c.clickableItems();
             if (items.empty()) return {};
             return {"click " + quoted(c.pick(items)), "key escape"};
         }},
        // The configuration.
        {"drag a row", 8, false,
         [](DayContext& c) -> Lines {
             if (!c.configurationShown()) return {};
             const auto rows = c.movableRows();
             if (rows.empty()) return {};
             return {"drag " + quoted(c.pick(rows)) + " to " + (c.chance(50) ? "\"Hidden\"" : "\"Shown\"")};
         }},
        {"edit the configuration", 4, false,
         [](DayContext& c) -> Lines {
             if (!c.corvaneRunning()) return {};
             Lines lines;
             if (!c.configurationShown()) lines = {"click control right", "choose \"Configure Items…\""};
             const auto rows = c.movableRows();
             for (std::uint64_t i = 0, n = rows.empty() ? 0 : 1 + c.below(3); i < n; ++i)
                 lines.push_back("drag " + quoted(c.pick(rows)) + " to " +
                                 (c.chance(50) ? "\"Hidden\"" : "\"Shown\""));
             if (c.chance(60)) lines.push_back("press \"Apply & Hide\"");
             return lines;
         }},
        {"quit Corvane during an apply", 1, false,
         [](DayContext& c) -> Lines {
             if (!c.configurationShown()) return {};
             return {"press \"Apply & Hide\"", c.chance(50) ? "wait 100ms" : "wait 400ms", "corvane quit",
                     "corvane start"};
         }},
        {"apply", 4, false,
         [](DayContext& c) -> Lines {
             return c.configurationShown() ? Lines{"press \"Apply & Hide\""} : Lines{};
         }},
        {"restart Corvane", 1, false,
         [](DayContext& c) -> Lines {
             return c.corvaneRunning() ? Lines{"corvane quit", "corvane start"} : Lines{"corvane start"};
         }},
        // Displays.
        {"screen", 2, false,
         [](DayContext& c) -> Lines {
             const std::size_t count = c.session.mac().screenSpecs().size();
             const auto roll = c.below(3);
             if (roll == 0 && count < 3) return {"screen add " + size(c)};
             if (roll == 1 && count > 1) return {"screen remove " + std::to_string(1 + c.below(count - 1))};
             return {"screen resize " + std::to_string(c.below(count)) + " " + size(c)};
         }},
        // The Mac's faults.
        {"trust revoked", 2, true,
         [](DayContext& c) -> Lines { return c.session.mac().isTrusted() ? Lines{"trust off"} : Lines{}; }},
        {"trust granted", 3, false,
         [](DayContext& c) -> Lines { return c.session.mac().isTrusted() ? Lines{} : Lines{"trust on"}; }},
        {"ignored moves", 1, true,
         [](DayContext& c) -> Lines {
             return {c.chance(20) ? "fault ignore-moves always"
                                  : "fault ignore-moves " + std::to_string(1 + c.below(3))};
         }},
        {"moves work again", 1, false, [](DayContext&) -> Lines { return {"fault ignore-moves off"}; }},
        {"event creation fails", 1, true,
         [](DayContext& c) -> Lines { return {"fault event-creation " + std::to_string(1 + c.below(3))}; }},
        {"control behind the notch", 1, true,
         [](DayContext& c) -> Lines {
             if (!c.corvaneRunning()) return {};
             return {"fault control-in-notch 1", "corvane quit", "corvane start"};
         }},
    };
    return words;
}

} // namespace corvane_cli
