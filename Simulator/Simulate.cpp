/*
 * Plays randomly drawn but seed-determined days on simulated Macs and boils any failure down to a
 * short replayable script. `playDay` builds a Session, asks a vocabulary of weighted words for
 * command lines, runs them through the interpreter and records the lines that count in the
 * report's script. The first lines of that script are the preamble, and `shortenedScenario` cuts
 * it at `preambleSize` so that `minimizeScript` drops only what follows. The DayContext queries
 * read the session's current target Mac, so a caller selects the Mac with `use` before asking.
 * `runSimulation` plays consecutive seeds and prints the results.
 */
#include "Simulator/Simulate.hpp"

#include "Platform/sim/SimCloud.hpp"
#include "Platform/ui/Driver.hpp"
#include "Simulator/CommandLine.hpp"
#include "Simulator/Commands.hpp"
#include "Simulator/Runner.hpp"
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/sync/CloudSync.hpp"

#include <iomanip>
#include <ostream>
#include <sstream>
#include <variant>

namespace corvane_cli {

namespace {

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// True for a bundle whose name begins with the prefix (`rfind` from position 0 can only match
// there) and for Corvane itself. The queries below leave these out of what a random day may act
// on.
bool isSystemBundle(const std::string& bundle) {
    return bundle.rfind("com.apple.", 0) == 0 || bundle == MenuBarManager::ownBundleIdentifier();
}

// The name of the invariant in a failure text ("… invariant NAME: …").
std::string invariantName(const std::string& failure) {
    // For "x invariant NAME: y" this gives NAME, skipping the 10 characters of "invariant ".
    // Without a colon the length becomes huge and `substr` stops at the end of the text; without
    // the marker the whole text is returned.
    const auto at = failure.find("invariant ");
    if (at == std::string::npos) return failure;
    const auto start = at + 10;
    return failure.substr(start, failure.find(':', start) - start);
}

// Each line ends with its newline, the last one too, so two joined blocks can be set one after the
// other without glue.
std::string joinedLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

// The pause after each action: mostly seconds, sometimes minutes, now and then most of an hour.
const char* pause(DayContext& context) {
    // The repeated entries are weights: under an even pick, 2s, 5s and 10s each come up twice as
    // often as 45m.
    static const std::vector<const char*> pauses = {"1s",  "2s", "2s", "3s", "5s",  "5s",  "10s", "10s",
                                                    "30s", "1m", "2m", "5m", "10m", "20m", "45m"};
    return context.pick(pauses);
}

} // namespace

bool DayContext::corvaneRunning() const {
    return session.isCorvaneRunning();
}

// The window is recognised by its "Apply & Hide" text. The driver is asked only when Corvane runs,
// since without a target Mac there is no driver to ask.
bool DayContext::configurationShown() const {
    return corvaneRunning() && session.driver().find(ui::Query::byText("Apply & Hide")).has_value();
}

// Applications without a status item are left out, so the count that `playDay` tops up to is of
// applications that take room in the bar. The target Mac must exist.
std::vector<std::string> DayContext::runningApplications() const {
    std::vector<std::string> out;
    sim::Mac& mac = session.mac();
    for (const sim::Process* p : mac.runningProcesses())
        if (!isSystemBundle(p->spec.bundleIdentifier) && !mac.itemsOf(p->pid).empty())
            out.push_back(p->spec.bundleIdentifier);
    return out;
}

std::vector<std::string> DayContext::clickableItems() const {
    std::vector<std::string> out;
    sim::Mac& mac = session.mac();
    for (const sim::Process* p : mac.runningProcesses()) {
        if (isSystemBundle(p->spec.bundleIdentifier)) continue;
        const auto items = mac.itemsOf(p->pid);
        // The index counts hidden items as well, so that it stays the item's position within its
        // process: with item 0 hidden and item 1 visible, the one entry ends in "::status-item:1".
        for (std::size_t i = 0; i < items.size(); ++i)
            if (mac.itemPlacement(items[i]) == sim::ItemPlacement::visible)
                out.push_back(p->spec.bundleIdentifier + "::status-item:" + std::to_string(i));
    }
    return out;
}

// Empty while there is no manager, which is the case when Corvane is not running or its delegate
// has not made one yet.
std::vector<std::string> DayContext::movableRows() const {
    std::vector<std::string> out;
    auto manager = session.manager();
    if (!manager) return out;
    for (const MenuBarItem& item : manager->detectedItems.get())
        if (item.snapshot.isMovable && !isSystemBundle(item.snapshot.bundleIdentifier))
            out.push_back(item.id());
    return out;
}

// Writes the command that would launch this application again with the items it has now, so it
// must be asked while the application still runs; otherwise the answer is empty. Each item becomes
// IDENTIFIER:WIDTH, with "-" for a missing identifier, followed by a quoted title if there is one.
// A title containing a quote is left out, because `quoted` does no escaping.
std::string DayContext::launchLine(const std::string& bundleIdentifier) const {
    sim::Mac& mac = session.mac();
    const sim::Pid pid = mac.pidOf(bundleIdentifier);
    if (!pid) return {};
    const sim::Process* process = nullptr;
    for (const sim::Process* p : mac.runningProcesses())
        if (p->pid == pid) process = p;
    if (!process) return {};
    std::ostringstream line;
    line << "app launch " << bundleIdentifier << " " << quoted(process->spec.name);
    for (sim::ItemID id : mac.itemsOf(pid)) {
        const sim::StatusItem* item = mac.statusItem(id);
        if (!item) continue;
        line << " " << item->spec.identifier.value_or("-") << ":" << item->spec.width;
        if (item->spec.title && item->spec.title->find('"') == std::string::npos &&
            !item->spec.title->empty())
            line << ":" << quoted(*item->spec.title);
    }
    return line.str();
}

// A day goes through the preamble, the crowd of applications, the steps and nights, and a final
// quit. The same options must lead to the same script, so random choices come from the context
// seeded here; adding, removing or reordering a draw changes what every later draw of a seed
// yields.
DayReport playDay(const DayOptions& options) {
    DayReport report;
    report.seed = options.seed;
    report.days = options.days;
    SessionOptions sessionOptions;
    sessionOptions.profile = options.profile;
    sessionOptions.seed = options.seed;
    Session session(sessionOptions);
    CommandInterpreter interpreter(session);
    DayContext context(session, options.seed);

    std::vector<std::string> macs = {Session::mainMacName};
    // With three Macs the names are main, mac2 and mac3.
    for (int i = 2; i <= options.macs; ++i)
        macs.push_back("mac" + std::to_string(i));
    std::vector<std::string> preamble = {"mac " + quoted(options.profile), "invariants all"};
    for (std::size_t i = 1; i < macs.size(); ++i)
        preamble.push_back("mac add " + macs[i] + " " + quoted(options.profile));
    if (options.osMajor)
        for (const auto& mac : macs)
            preamble.push_back((mac == Session::mainMacName ? "" : "on " + mac + " ") + "os " +
                               std::to_string(*options.osMajor));
    // Each Mac's sync names it by an identifier Corvane makes up at its first start; the days name
    // it from the seed instead, so that what another Mac writes back of the account's layout, and
    // so the day's script, is the same on every run of the seed.
    for (std::size_t i = 0; i < macs.size(); ++i) {
        char device[40];
        // Twelve digits complete the identifier to 36 characters, which fits the buffer with its
        // terminator. Each seed has eight slots, so up to eight Macs get distinct numbers that the
        // next seed does not reuse: seed 3 with its second Mac gives 3 * 8 + 1 = 25. The modulo
        // keeps large seeds within twelve digits.
        std::snprintf(device, sizeof device, "5EEDED00-0000-4000-8000-%012llu",
                      static_cast<unsigned long long>((options.seed * 8 + i) % 1000000000000ULL));
        // This has to be in the preamble, ahead of the first `corvane start`, so that the
        // identifier is already there when Corvane looks for one.
        preamble.push_back((i == 0 ? "" : "on " + macs[i] + " ") + "defaults write " +
                           CloudSyncService::deviceIDKey + " " + quoted(device));
    }

    // Runs one line; a command that does not apply now (the generator's guess was stale) is left
    // out of the script, a broken invariant ends the day.
    auto say = [&](const std::string& line) {
        CommandResult result = interpreter.execute(line);
        if (result.ok) {
            report.script.push_back(line);
            return true;
        }
        // The failing line is kept in the script, since a replay needs it to reach the failure.
        // Both kinds of refusal answer false; callers tell them apart by `report.failure`.
        if (result.isExpectation) {
            report.script.push_back(line);
            report.failure = result.error;
        }
        return false;
    };
    auto onMac = [&](const std::string& mac, const std::string& line) {
        // A wait moves the time line that the Macs share, so it needs no Mac named.
        if (mac == Session::mainMacName || line.rfind("wait ", 0) == 0) return line;
        return "on " + mac + " " + line;
    };

    // Without its Macs the day has nothing to act on: a preamble that fails ends it before it starts.
    for (const auto& line : preamble) {
        // Run directly and not through `say`, because here any refusal is fatal, not just a broken
        // expectation. `preambleSize` is not yet set at this return.
        CommandResult result = interpreter.execute(line);
        if (!result.ok) {
            report.failure = line + ": " + result.error;
            return report;
        }
        report.script.push_back(line);
    }
    // A crowded bar: applications of a few widths each, launched before Corvane starts, so that
    // they are part of every reproduction's preamble.
    for (const auto& mac : macs) {
        if (report.failure) break;
        session.use(mac);
        // Counted once, before launching: with 10 applications wanted and 4 already there, Crowd0
        // to Crowd5 are added, and none when there are enough. Their widths cycle through 20, 26,
        // 32 and 38.
        const int running = static_cast<int>(context.runningApplications().size());
        for (int k = 0; k < options.applications - running; ++k) {
            const std::string name = "Crowd" + std::to_string(k);
            const std::string line =
                onMac(mac, "app launch com.example.crowd" + std::to_string(k) + " " + quoted(name) +
                               " crowd" + std::to_string(k) + ".status:" + std::to_string(20 + 6 * (k % 4)));
            CommandResult result = interpreter.execute(line);
            if (!result.ok) {
                report.failure = line + ": " + result.error;
                return report;
            }
            report.script.push_back(line);
            // Script and preamble must grow together: `shortenedScenario` takes the first
            // `preambleSize` script lines to be the preamble.
            preamble.push_back(line);
        }
    }
    session.use(Session::mainMacName);
    const auto& vocabulary = simulatedVocabulary();
    int totalWeight = 0;
    for (const auto& word : vocabulary)
        totalWeight += word.weight;

    for (int day = 0; day < options.days && !report.failure; ++day) {
        double awake = 0;
        for (const auto& mac : macs) {
            // The context's Mac and the session's target are set together, as the queries read the
            // target while the lines are addressed by name.
            context.mac = mac;
            session.use(mac);
            // Someone with several Macs mostly has them all on their iCloud account, so that the
            // layout travels between them.
            if (!report.failure && macs.size() > 1 && !session.mac().service<sim::CloudClient>().account() &&
                context.chance(90))
                say(onMac(mac, "icloud account me"));
            // Done every morning, so a Corvane that quit or crashed the day before comes back.
            if (!context.corvaneRunning()) say(onMac(mac, "corvane start"));
        }
        if (!report.failure) say("wait 5s");
        for (int step = 0; step < options.stepsPerDay && !report.failure; ++step) {
            context.mac = macs[context.below(macs.size())];
            session.use(context.mac);
            // A word that does not apply now gives way to another draw.
            std::vector<std::string> lines;
            const SimulatedWord* chosen = nullptr;
            for (int attempt = 0; attempt < 8 && lines.empty(); ++attempt) {
                // A weighted draw: each word takes up as many numbers as its weight. With weights
                // 3, 5 and 2, a draw of 7 passes the first word, becomes 4 and falls within the
                // second. The weights must add up to more than zero, since a draw that matches no
                // word leaves `chosen` null.
                int draw = static_cast<int>(context.below(static_cast<std::uint64_t>(totalWeight)));
                for (const auto& word : vocabulary) {
                    if (draw < word.weight) {
                        chosen = &word;
                        break;
                    }
                    draw -= word.weight;
                }
                lines = chosen->lines(context);
            }
            // After eight draws without a line the step is used up, with no fault counted and no
            // pause.
            if (lines.empty()) continue;
            // Counted once per word, however many lines it gives.
            if (chosen->fault) ++report.faults;
            // A line that merely does not apply is skipped and the word's remaining lines still
            // run; only a recorded failure stops them.
            for (const auto& line : lines)
                if (!say(onMac(context.mac, line)) && report.failure) break;
            if (report.failure) break;
            const std::string wait = pause(context);
            awake += readDuration(wait, ranges::waitLength).value_or(0);
            say("wait " + wait);
        }
        // The night: the rest of the day's 24 hours.
        if (!report.failure) {
            session.use(Session::mainMacName);
            // At least an hour, long enough for the Macs of one account to show they settle.
            const long rest = std::max(3600L, 86400L - static_cast<long>(awake));
            say("wait " + std::to_string(rest) + "s");
        }
    }
    // At the end every Corvane quits, which must give every item back.
    for (const auto& mac : macs) {
        if (report.failure) break;
        session.use(mac);
        if (session.isCorvaneRunning()) say(onMac(mac, "corvane quit"));
    }
    // Counts every recorded line, preamble and waits included.
    report.steps = report.script.size();
    report.preambleSize = preamble.size();
    if (const InvariantMonitor* monitor = interpreter.invariants()) report.traceHash = monitor->traceHash();
    return report;
}

// The first line repeats the options as a command and the second gives the failure. Steps are left
// out at 60 and applications at 0.
std::string reproductionHeader(const DayOptions& options, const DayReport& report) {
    // A day whose Macs could not be built has nothing to replay: its failure says why.
    if (!report.failure || report.preambleSize == 0) return {};
    std::ostringstream out;
    out << "# corvane simulate --seed " << options.seed << " --days " << options.days << " --profile "
        << options.profile << " --macs " << options.macs
        << (options.osMajor ? " --os " + std::to_string(*options.osMajor) : "")
        << (options.stepsPerDay != 60 ? " --steps " + std::to_string(options.stepsPerDay) : "")
        << (options.applications ? " --apps " + std::to_string(options.applications) : "") << "\n# "
        << report.failure.value_or("") << "\n";
    return out.str();
}

std::string shortenedScenario(const DayOptions& options, const DayReport& report) {
    if (!report.failure || report.preambleSize == 0) return {};
    const auto bodyStart = report.script.begin() + static_cast<std::ptrdiff_t>(report.preambleSize);
    const std::vector<std::string> preamble(report.script.begin(), bodyStart);
    const std::vector<std::string> body(bodyStart, report.script.end());
    // The system version needs no option here, because the preamble carries it in its `os` lines.
    SessionOptions sessionOptions;
    sessionOptions.profile = options.profile;
    sessionOptions.seed = options.seed;
    // The search is tied to the invariant that broke, so that a shorter script failing for another
    // reason is not taken for the same failure.
    const auto shortened =
        minimizeScript(preamble, body, invariantName(*report.failure), sessionOptions, options.shortening);
    std::ostringstream out;
    out << "# " << shortened.lines.size() << " of " << body.size() << " commands kept by delta debugging";
    if (shortened.budgetSpent)
        out << " (stopped by its budget after " << shortened.runs << " runs: the shortest found by then)";
    out << "\n" << joinedLines(preamble) << joinedLines(shortened.lines);
    return out.str();
}

// Both parts are empty for a day that held, and so is the reproduction.
DayReport simulateDay(const DayOptions& options) {
    DayReport report = playDay(options);
    report.reproduction = reproductionHeader(options, report) + shortenedScenario(options, report);
    return report;
}

// Expects `lines` to fail after `preamble` and does not check it. A shorter list replaces the
// current one only after a run has shown the same failure, so the result is usable even when the
// budget ends the search early.
ShortenedScript minimizeScript(const std::vector<std::string>& preamble, std::vector<std::string> lines,
                               const std::string& invariant, const SessionOptions& options,
                               const ShorteningBudget& budget) {
    ShortenedScript result;
    const auto start = budget.now();
    // Looked at between runs, so a replay under way is finished even if it passes the wall time.
    auto spent = [&] { return result.runs >= budget.runs || budget.now() - start >= budget.wallTime; };
    auto fails = [&](const std::vector<std::string>& candidate) {
        ++result.runs;
        std::ostringstream out, err;
        std::vector<std::string> all = preamble;
        all.insert(all.end(), candidate.begin(), candidate.end());
        const bool held = runScenarioText(joinedLines(all), "day", options, out, err);
        // Failing is not enough: dropping a line can make a later one inapplicable, and such a
        // candidate must not count as a reproduction.
        return !held && err.str().find("invariant " + invariant) != std::string::npos;
    };
    // ddmin: drop ever smaller chunks while the failure stays.
    std::size_t chunks = 2;
    bool done = false;
    while (!done && !spent()) {
        // A single remaining line is kept without trying an empty script.
        if (lines.size() < 2) {
            done = true;
            break;
        }
        // Rounded up, so that the chunks cover every line: 10 lines in 4 chunks give sizes 3, 3, 3
        // and 1. The `min` below keeps that short last chunk within the list.
        const std::size_t size = (lines.size() + chunks - 1) / chunks;
        bool reduced = false;
        bool triedAll = true;
        for (std::size_t start = 0; start < lines.size(); start += size) {
            if (spent()) {
                triedAll = false;
                break;
            }
            std::vector<std::string> complement(lines.begin(),
                                                lines.begin() + static_cast<std::ptrdiff_t>(start));
            complement.insert(complement.end(),
                              lines.begin() +
                                  static_cast<std::ptrdiff_t>(std::min(lines.size(), start + size)),
                              lines.end());
            if (fails(complement)) {
                lines = std::move(complement);
                // One chunk fewer keeps the chunk size about the same: 8 lines in 4 chunks lose 2,
                // and the remaining 6 in 3 chunks are again tried in twos. The pass then starts
                // over, as `lines` has changed.
                chunks = std::max<std::size_t>(chunks - 1, 2);
                reduced = true;
                break;
            }
        }
        // Chunks are refined only after a full pass without success. For 8 lines the count goes 2,
        // 4, 8; at one line per chunk, a full pass has shown that no single line can be dropped,
        // and the search is done. A pass cut short by the budget proves nothing and leaves `done`
        // false.
        if (!reduced && triedAll) {
            if (chunks >= lines.size())
                done = true;
            else
                chunks = std::min(lines.size(), chunks * 2);
        }
    }
    result.budgetSpent = !done;
    result.lines = std::move(lines);
    return result;
}

// Answers 0 when every seed held, 1 when some failed and 2 when the profile does not load.
int runSimulation(const DayOptions& options, int count, std::ostream& out, std::ostream& err) {
    // Every day starts on this profile: one that does not load is the command's error, said once.
    if (auto profile = profileNamed(options.profile); auto* error = std::get_if<std::string>(&profile)) {
        err << "corvane: " << *error << "\n";
        return 2;
    }
    int failed = 0;
    std::size_t steps = 0, faults = 0;
    for (int i = 0; i < count; ++i) {
        DayOptions one = options;
        // Seeds are consecutive, so a failing one can be played again alone under its printed
        // number.
        one.seed = options.seed + static_cast<std::uint64_t>(i);
        const DayReport report = playDay(one);
        steps += report.steps;
        faults += report.faults;
        // The hash is padded to 16 hex digits. `hex` and `setfill` stay in force on the stream, so
        // both are set back before anything else is printed.
        out << "seed " << one.seed << ": " << report.days << (report.days == 1 ? " day, " : " days, ")
            << report.steps << " steps, " << report.faults << " faults, trace " << std::hex << std::setw(16)
            << std::setfill('0') << report.traceHash << std::dec << std::setfill(' ')
            << (report.failure ? ", FAILED: " + *report.failure : ", ok") << "\n";
        if (options.printScript) out << joinedLines(report.script);
        if (report.failure) {
            ++failed;
            // What broke and how to replay it go out before the shortening, which may take long:
            // a run stopped meanwhile still names its failure.
            out << reproductionHeader(one, report) << std::flush;
            out << shortenedScenario(one, report);
        }
        out << std::flush;
    }
    // The column widths are those of the headings with their two spaces: 7, 14, 7 and 17. The days
    // shown are those asked for, even where a failure ended a seed early.
    out << "\nseeds  virtual days  steps  faults injected  invariant failures\n"
        << std::left << std::setw(7) << count << std::setw(14) << count * options.days << std::setw(7)
        << steps << std::setw(17) << faults << failed << std::right << "\n";
    return failed == 0 ? 0 : 1;
}

} // namespace corvane_cli
