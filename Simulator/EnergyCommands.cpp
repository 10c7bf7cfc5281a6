// The words for power, process load and quitting faults, and for what the energy monitor and the
// new-arrivals memory hold: `power`, `app load`, the energy `fault`s, `show energy|arrivals`,
// `expect [not] hungry`, `expect [no] arrival`, `expect [not] running`.
#include "Simulator/Commands.hpp"

#include "Platform/runtime/Date.hpp"
#include "Platform/sim/SimPower.hpp"
#include "Simulator/CommandLine.hpp"
#include "Sources/features/HungryIcons.hpp"
#include "Sources/features/NewArrivals.hpp"
#include "Sources/hiding/MenuBarManager.hpp"

#include <cmath>
#include <sstream>

namespace corvane_cli {

namespace {

// Gives back the words `power` takes, so a source printed by `show energy` can be typed as it
// stands.
const char* sourceName(power::ProvidingSource source) {
    switch (source) {
    case power::ProvidingSource::battery:
        return "battery";
    case power::ProvidingSource::ac:
        return "ac";
    case power::ProvidingSource::none:
        return "none";
    }
    // Reached by a value outside the three enumerators; without it such a value would run off the
    // end of the function, which is undefined.
    return "?";
}

// A std::set walks in sorted order, so the same contents print the same way on every run: {"b",
// "a"} gives "a, b". An empty set gives "none", which keeps the line it ends from looking cut off.
std::string joined(const std::set<std::string>& items) {
    std::string text;
    for (const auto& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text.empty() ? "none" : text;
}

} // namespace

CommandResult CommandInterpreter::powerCommand(const std::vector<std::string>& w) {
    if (w.size() != 2) return usage("power");
    // Left without a value here: each branch below either assigns it or returns, and a new word
    // needs its own assignment.
    power::ProvidingSource source;
    if (w[1] == "battery")
        source = power::ProvidingSource::battery;
    else if (w[1] == "ac")
        source = power::ProvidingSource::ac;
    else if (w[1] == "none")
        source = power::ProvidingSource::none;
    else
        return usage("power");
    session_.mac().service<sim::PowerState>().setSource(source);
    session_.settle();
    return CommandResult::success();
}

// The bundle is followed by word and number pairs, so a full command has an odd count of words: 5,
// 7 or 9 with each rate named once. The load is stored after the last pair has been read, so a bad
// number late in the line leaves the stored load as it was.
CommandResult CommandInterpreter::appLoad(const std::vector<std::string>& w) {
    // app load BUNDLE cpu PCT [wakeups N] [watts W]
    if (w.size() < 5 || w.size() % 2 == 0 || w[3] != "cpu") return usage("app");
    // Starts afresh on each command: a rate left out goes in with the default of ProcessLoad, not
    // with what an earlier `app load` gave it.
    sim::ProcessLoad load;
    // Ties each word to the field it fills and the range it must keep, so one loop reads them all.
    // A further rate needs a row here and no new branch.
    static const struct {
        const char* word;
        double sim::ProcessLoad::*rate;
        NumberRange range;
    } rates[] = {{"cpu", &sim::ProcessLoad::cpuPercent, ranges::cpuPercent},
                 {"wakeups", &sim::ProcessLoad::wakeupsPerSecond, ranges::wakeups},
                 {"watts", &sim::ProcessLoad::watts, ranges::watts}};
    // Begins at the "cpu" checked above. With `app load B cpu 50 watts 3` (7 words) it reads pairs
    // at 3 and 5. After cpu the order is free, and a word given twice keeps its last number.
    for (std::size_t i = 3; i + 1 < w.size(); i += 2) {
        const auto rate =
            std::find_if(std::begin(rates), std::end(rates), [&](const auto& r) { return w[i] == r.word; });
        if (rate == std::end(rates)) return usage("app");
        const auto value = readNumber(w[i + 1], rate->range);
        // The refusal names the word and its range, where an unknown word gets the usage text
        // instead.
        if (!value) return CommandResult::failure(numberRefusal("app load " + w[i], w[i + 1], rate->range));
        load.*(rate->rate) = *value;
    }
    session_.mac().service<sim::ProcessUsageModel>().setLoad(w[2], load);
    return CommandResult::success();
}

// Each form is told by its word count together with its words, so a known word with the wrong
// count falls through to the usage text at the end. The faults for quitting add up over several
// commands until `terminate off`.
CommandResult CommandInterpreter::energyFault(const std::vector<std::string>& w) {
    sim::Mac& mac = session_.mac();
    if (w.size() == 3 && w[1] == "power-notices" && (w[2] == "on" || w[2] == "off")) {
        mac.service<sim::PowerState>().noticesFail = w[2] == "on";
        return CommandResult::success();
    }
    if (w.size() == 4 && w[1] == "usage") {
        auto& model = mac.service<sim::ProcessUsageModel>();
        // The first three words choose a Fault value for w[3]; "backwards" is no Fault value and
        // goes through a call of its own.
        if (w[2] == "no-energy")
            model.setFault(w[3], sim::ProcessUsageModel::Fault::noEnergy);
        else if (w[2] == "unreadable")
            model.setFault(w[3], sim::ProcessUsageModel::Fault::unreadable);
        else if (w[2] == "off")
            model.setFault(w[3], sim::ProcessUsageModel::Fault::none);
        else if (w[2] == "backwards")
            model.setBack(w[3]);
        else
            return usage("fault");
        return CommandResult::success();
    }
    auto& quitting = mac.service<sim::TerminationFaults>();
    if (w.size() == 3 && w[1] == "terminate-refused") {
        quitting.refused.insert(w[2]);
        return CommandResult::success();
    }
    if (w.size() == 4 && w[1] == "terminate-late") {
        const auto seconds = readDuration(w[3], ranges::faultDelay);
        if (!seconds)
            return CommandResult::failure(numberRefusal("fault terminate-late", w[3], ranges::faultDelay));
        // Keyed by the same word as the refusals; a second delay for that key replaces the first.
        quitting.late[w[2]] = rt::seconds(*seconds);
        return CommandResult::success();
    }
    // Assigns through the reference, so the service itself goes back to its defaults: refusals and
    // delays are dropped together, for every application at once.
    if (w.size() == 3 && w[1] == "terminate" && w[2] == "off") {
        quitting = {};
        return CommandResult::success();
    }
    return usage("fault");
}

// The power source belongs to the Mac and is printed whether or not Corvane runs; all that follows
// is the monitor's and needs a running Corvane.
CommandResult CommandInterpreter::showEnergy() {
    sim::Mac& mac = session_.mac();
    std::ostringstream out;
    auto& model = mac.service<sim::ProcessUsageModel>();
    out << "power: " << sourceName(mac.service<sim::PowerState>().source());
    if (mac.service<sim::PowerState>().noticesFail) out << " (notices fail)";
    out << "\n";
    // Held for the whole method: the monitor is a plain pointer reached through the manager, so
    // the manager must outlive its use.
    auto manager = session_.manager();
    HungryIconsMonitor* monitor = manager ? manager->hungryIcons() : nullptr;
    if (!monitor) return CommandResult::success(out.str() + "Corvane is not running\n");
    out << "on battery: " << (monitor->isOnBattery.get() ? "yes" : "no") << "\n";
    out << "candidates:\n";
    // The load is looked up by bundle identifier, the baseline and streak by process identifier.
    // Two processes of one bundle therefore print the same load but each its own streak, 0 when
    // none is kept.
    for (const auto& candidate : manager->hungryCandidates()) {
        const auto load = model.load(candidate.bundleIdentifier);
        const auto streak = monitor->streaks().find(candidate.processIdentifier);
        out << "  " << candidate.name << " (" << candidate.bundleIdentifier << ", pid "
            << candidate.processIdentifier << "): load "
            << energyDetail({load.cpuPercent, load.wakeupsPerSecond, load.watts}) << ", baseline "
            << (monitor->baselines().contains(candidate.processIdentifier) ? "yes" : "no") << ", streak "
            << (streak == monitor->streaks().end() ? 0 : streak->second) << "\n";
    }
    out << "flagged:\n";
    // Prints the rate held with the flagged application, which may differ from the load printed
    // for it above, taken from the model.
    for (const auto& app : monitor->hungryApps.get())
        out << "  " << app.name << " (" << app.bundleIdentifier << ", pid " << app.processIdentifier
            << "): " << energyDetail(app.rate) << "\n";
    out << "ignored: " << joined(monitor->ignoredBundleIdentifiers.get()) << "\n";
    out << "style: " << HungryGlyphIndicatorStyles::rawValue(monitor->indicatorStyle.get()) << "\n";
    return CommandResult::success(out.str());
}

CommandResult CommandInterpreter::showArrivals() {
    auto manager = session_.manager();
    NewArrivalsManager* arrivals = manager ? manager->newArrivals() : nullptr;
    if (!arrivals) return CommandResult::success("Corvane is not running\n");
    std::ostringstream out;
    out << "auto-hide: " << (arrivals->autoHideNewArrivals.get() ? "on" : "off") << "\n";
    const auto baseline = arrivals->baselineDate();
    out << "baseline: " << (baseline ? rt::formatISO8601(*baseline) : "none") << "\n";
    out << "known: " << joined(arrivals->knownBundleIdentifiers()) << "\n";
    out << "pending:\n";
    for (const auto& arrival : arrivals->pending.get()) {
        // One line for each arrival, such as "  Name (bundle) hidden: id1 id2"; "hidden" appears
        // when the arrival was hidden automatically.
        out << "  " << arrival.name << " (" << arrival.bundleIdentifier << ")"
            << (arrival.wasAutoHidden ? " hidden" : "") << ":";
        for (const auto& item : arrival.itemIdentifiers)
            out << " " << item;
        out << "\n";
    }
    return CommandResult::success(out.str());
}

// No value means the words are none of these forms, wrong counts included, which is distinct from
// an expectation that was read and not met.
std::optional<CommandResult> CommandInterpreter::expectFeature(const std::vector<std::string>& w) {
    // expect hungry "NAME" ["DETAIL"] | expect not hungry "NAME"
    const bool hungry = w.size() >= 3 && w.size() <= 4 && w[1] == "hungry";
    const bool notHungry = w.size() == 4 && w[1] == "not" && w[2] == "hungry";
    if (hungry || notHungry) {
        const std::string& name = hungry ? w[2] : w[3];
        const std::string expected =
            std::string("expected ") + (hungry ? "" : "not ") + "hungry \"" + name + "\"";
        auto manager = session_.manager();
        HungryIconsMonitor* monitor = manager ? manager->hungryIcons() : nullptr;
        // Unmet for `not hungry` as well: with no monitor, an empty list would prove nothing.
        if (!monitor) return CommandResult::unmet(expected + ", saw Corvane not running");
        std::string seen;
        std::optional<HungryApp> found;
        // Runs to the end even after a match, so that an unmet expectation can report everything
        // flagged. Of several applications with one name, the first is kept.
        for (const auto& app : monitor->hungryApps.get()) {
            seen += (seen.empty() ? "" : ", ") + app.name + " \"" + energyDetail(app.rate) + "\"";
            if (!found && app.name == name) found = app;
        }
        if (seen.empty()) seen = "nothing flagged";
        if (notHungry)
            return found ? CommandResult::unmet(expected + ", saw " + seen) : CommandResult::success();
        if (!found) return CommandResult::unmet(expected + ", saw " + seen);
        // The detail is compared as the text energyDetail makes, not as numbers, so it must be
        // written exactly as `show energy` prints it.
        if (w.size() == 4 && energyDetail(found->rate) != w[3])
            return CommandResult::unmet(expected + " \"" + w[3] + "\", saw " + seen);
        return CommandResult::success();
    }
    // expect running "NAME" | expect not running "NAME": an application of that name runs.
    const bool running = w.size() == 3 && w[1] == "running";
    const bool notRunning = w.size() == 4 && w[1] == "not" && w[2] == "running";
    if (running || notRunning) {
        const std::string& name = w.back();
        std::string seen;
        bool found = false;
        // Asks the Mac and not Corvane, so this form works with Corvane quit. All processes of the
        // name are gathered, to list each pid when `not running` fails.
        for (const sim::Process* p : session_.mac().runningProcesses()) {
            if (p->spec.name != name) continue;
            found = true;
            seen += (seen.empty() ? "pid " : ", pid ") + std::to_string(p->pid);
        }
        // One comparison serves both forms: for `not running`, running is false, so finding
        // nothing (false == false) succeeds and finding a process does not.
        if (found == running) return CommandResult::success();
        return CommandResult::unmet(std::string("expected ") + (running ? "" : "not ") + "running \"" + name +
                                    "\", saw " + (found ? seen : "none of that name"));
    }
    // expect arrival "NAME" | expect no arrival "NAME"
    const bool arrival = w.size() == 3 && w[1] == "arrival";
    const bool noArrival = w.size() == 4 && w[1] == "no" && w[2] == "arrival";
    if (arrival || noArrival) {
        const std::string& name = w.back();
        const std::string expected =
            std::string("expected ") + (arrival ? "" : "no ") + "arrival \"" + name + "\"";
        auto manager = session_.manager();
        NewArrivalsManager* arrivals = manager ? manager->newArrivals() : nullptr;
        // As with hungry, `no arrival` is not met by Corvane being absent.
        if (!arrivals) return CommandResult::unmet(expected + ", saw Corvane not running");
        std::string seen;
        bool found = false;
        for (const auto& pending : arrivals->pending.get()) {
            seen += (seen.empty() ? "" : ", ") + pending.name;
            found = found || pending.name == name;
        }
        // Equality again covers both forms: `no arrival` makes arrival false and succeeds when no
        // pending name matched.
        if (found == arrival) return CommandResult::success();
        return CommandResult::unmet(expected + ", saw " + (seen.empty() ? "none pending" : seen));
    }
    return std::nullopt;
}

} // namespace corvane_cli
