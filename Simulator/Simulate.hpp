#pragma once

#include "Simulator/Session.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace corvane_cli {

// Seeded user days: a generator drives the Macs of a session through a user's day in virtual time
// by emitting the command language's own words, with the invariants on (see InvariantMonitor).
// A broken invariant ends the day; the commands that led to it are shortened by delta debugging
// into a scenario file that reproduces it.

// How far delta debugging may go shortening one failure. Each of its runs replays the day, which
// under the sanitizers takes minutes for a long one: past either bound it stops and gives the
// shortest script found so far, so that a failure is printed as itself, not lost to a watchdog.
struct ShorteningBudget {
    int runs = 200;
    // Wall time: it is checked before each run, so the last run may end past it.
    std::chrono::steady_clock::duration wallTime = std::chrono::seconds(120);
    std::function<std::chrono::steady_clock::time_point()> now = [] {
        return std::chrono::steady_clock::now();
    };
};

struct ShortenedScript {
    std::vector<std::string> lines;
    int runs = 0;
    // The budget ran out before delta debugging had tried every cut: `lines` is the shortest
    // failing script found by then, not the shortest it could find.
    bool budgetSpent = false;
};

struct DayOptions {
    std::uint64_t seed = 1;
    int days = 1;
    std::string profile = "default";
    int macs = 1;
    // The OS major version every Mac starts the day at (the profile's when absent); 27 and later
    // start in the native mode.
    std::optional<int> osMajor;
    // The user's actions in one waking day, each followed by a pause.
    int stepsPerDay = 60;
    // At least this many applications with status items on every Mac at the start of the day: the
    // preamble launches more when the profile has fewer (a crowded bar).
    int applications = 0;
    ShorteningBudget shortening;
    // Print each day's whole script, as a scenario file, after its line.
    bool printScript = false;
};

struct DayReport {
    std::uint64_t seed = 0;
    int days = 0;
    std::size_t steps = 0;  // commands run
    std::size_t faults = 0; // fault words among them
    std::uint64_t traceHash = 0;
    std::vector<std::string> script;    // every command that ran, in order
    std::size_t preambleSize = 0;       // the first lines of `script`, which build the Macs
    std::optional<std::string> failure; // the broken invariant
    std::string reproduction;           // a scenario file, when one broke
};

// What a word of the generator sees while it decides what to say: the session, the seeded
// randomness, and what this generator remembers (applications it quit and may launch again).
class DayContext {
  public:
    DayContext(Session& session, std::uint64_t seed) : session(session), random_(seed) {}

    Session& session;
    // The Mac the word acts on now (its lines go to it).
    std::string mac;
    // `app launch` lines of applications quit on each Mac, by bundle identifier.
    std::map<std::string, std::map<std::string, std::string>> quitApplications;

    std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : random_() % n; }
    bool chance(int percent) { return static_cast<int>(below(100)) < percent; }
    template <typename T> const T& pick(const std::vector<T>& from) { return from[below(from.size())]; }

    bool corvaneRunning() const;
    // Whether Corvane's configuration (its Apply button) is on screen.
    bool configurationShown() const;
    // The applications of other makers with status items, running now (bundle identifiers).
    std::vector<std::string> runningApplications() const;
    // Status items a person may click, by a name `click` resolves.
    std::vector<std::string> clickableItems() const;
    // Items of Corvane's last scan that a row drag may move, by item identifier.
    std::vector<std::string> movableRows() const;
    // The `app launch` line that brings that application back as it was.
    std::string launchLine(const std::string& bundleIdentifier) const;

  private:
    std::mt19937_64 random_;
};

// One word of the generator's vocabulary. `lines` answers the commands it says now, or nothing
// when it does not apply (Corvane not running, no configuration shown, …). Subsystems add theirs
// to the table in SimulateVocabulary.cpp.
struct SimulatedWord {
    const char* name;
    int weight;
    bool fault; // counts as a fault injected
    std::function<std::vector<std::string>(DayContext&)> lines;
};
const std::vector<SimulatedWord>& simulatedVocabulary();

// One day, its reproduction left empty; then, when it failed, the reproduction's two parts: the
// header says the command that replays the day and what broke (cheap, printed at once), the
// scenario is what delta debugging made of the day within its budget. simulateDay does all three.
DayReport playDay(const DayOptions& options);
std::string reproductionHeader(const DayOptions& options, const DayReport& report);
std::string shortenedScenario(const DayOptions& options, const DayReport& report);
DayReport simulateDay(const DayOptions& options);

// Delta debugging: the shortest sublist of `lines` found within the budget that, after the
// preamble, still breaks the invariant named.
ShortenedScript minimizeScript(const std::vector<std::string>& preamble, std::vector<std::string> lines,
                               const std::string& invariant, const SessionOptions& options,
                               const ShorteningBudget& budget);

// `corvane simulate`: runs `count` seeds from options.seed; prints a line per seed (and the
// reproduction of each failure), then the table. Answers the exit status: 0 when every seed held,
// 1 when one failed, 2 (with one line on `err`, before any day) when the profile does not load.
int runSimulation(const DayOptions& options, int count, std::ostream& out, std::ostream& err);

} // namespace corvane_cli
