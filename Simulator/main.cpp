#include "Platform/ui/TextRenderer.hpp"
#include "Simulator/CommandLine.hpp"
#include "Simulator/Runner.hpp"
#include "Simulator/Simulate.hpp"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

// The `corvane` command: Corvane on a simulated Mac.
//   corvane demo                 the main road, step by step (--pictures DIR: a PNG per step)
//   corvane shell                drive the Mac by typed commands
//   corvane run FILE...          run scenario files; exit 0 only when every expectation holds
//   corvane simulate             seeded user days with invariants (--days D --macs K --count C,
//                                --shorten S: seconds delta debugging may spend on one failure)
// Options: --profile NAME|FILE, --home DIR, --os N, --seed N.
namespace {

void usage(std::ostream& out) {
    out << "usage: corvane [--profile NAME|FILE] [--home DIR] [--os N] [--seed N] demo [--pictures DIR] | "
           "shell | run FILE... | simulate [--days D] [--macs K] [--count C] [--steps S] [--apps A] "
           "[--shorten SECONDS] [--script]\n";
}

// The options only some commands read, with the commands that read them; every command reads
// --profile, --os and --seed. Another command refuses such an option, as it refuses files: `run
// --count 3` would otherwise run each file once without a word.
bool readsOption(const std::string& command, const std::string& option) {
    static const std::map<std::string_view, std::set<std::string_view>> readers = {
        {"--pictures", {"demo"}},    {"--home", {"demo", "shell", "run"}},
        {"--days", {"simulate"}},    {"--macs", {"simulate"}},
        {"--count", {"simulate"}},   {"--steps", {"simulate"}},
        {"--apps", {"simulate"}},    {"--script", {"simulate"}},
        {"--shorten", {"simulate"}},
    };
    const auto it = readers.find(option);
    return it == readers.end() || it->second.contains(command);
}

} // namespace

int main(int argc, char** argv) {
    corvane_cli::SessionOptions options;
    std::string command;
    std::vector<std::string> files;
    corvane_cli::DayOptions day;
    int count = 1;
    std::vector<std::string> given;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.starts_with("--")) given.push_back(arg);
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::cerr << "corvane: " << name << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--profile")
            options.profile = value("--profile");
        else if (arg == "--pictures")
            options.pictures = value("--pictures");
        else if (arg == "--home")
            options.home = value("--home");
        else if (arg == "--os") {
            const std::string text = value("--os");
            const auto major = corvane_cli::parseOSMajorVersion(text);
            if (!major) {
                std::cerr << "corvane: --os takes an OS major version from 1 to 999, not '" << text << "'\n";
                return 2;
            }
            options.osMajor = *major;
        } else if (arg == "--seed") {
            const std::string text = value("--seed");
            const auto seed = corvane_cli::parseWholeNumber(text);
            if (!seed) {
                std::cerr << "corvane: --seed takes a whole number from 0, not '" << text << "'\n";
                return 2;
            }
            options.seed = *seed;
        } else if (arg == "--days" || arg == "--macs" || arg == "--count" || arg == "--steps") {
            const auto n = corvane_cli::parseWholeNumber(
                value(arg.c_str()), 1, arg == "--macs" ? 3 : std::numeric_limits<int>::max());
            if (!n) {
                std::cerr << "corvane: " << arg << " takes a number from 1"
                          << (arg == "--macs" ? " to 3\n" : "\n");
                return 2;
            }
            (arg == "--days"    ? day.days
             : arg == "--macs"  ? day.macs
             : arg == "--count" ? count
                                : day.stepsPerDay) = static_cast<int>(*n);
        } else if (arg == "--apps") {
            const auto n = corvane_cli::parseWholeNumber(value("--apps"), 0, 200);
            if (!n) {
                std::cerr << "corvane: --apps takes a number from 0 to 200\n";
                return 2;
            }
            day.applications = static_cast<int>(*n);
        } else if (arg == "--shorten") {
            const auto n = corvane_cli::parseWholeNumber(value("--shorten"), 0, 86400);
            if (!n) {
                std::cerr << "corvane: --shorten takes a number of seconds from 0 to 86400\n";
                return 2;
            }
            day.shortening.wallTime = std::chrono::seconds(*n);
        } else if (arg == "--script") {
            day.printScript = true;
        } else if (arg == "-h" || arg == "--help" || arg == "help") {
            usage(std::cout);
            return 0;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // Never a file or a command: a misspelt option would otherwise be run past unheard.
            std::cerr << "corvane: unknown option '" << arg << "'\n";
            usage(std::cerr);
            return 2;
        } else if (command.empty())
            command = arg;
        else
            files.push_back(arg);
    }
    if (command.empty()) command = "demo";
    if (command != "demo" && command != "shell" && command != "run" && command != "simulate") {
        std::cerr << "corvane: unknown command '" << command << "'\n";
        usage(std::cerr);
        return 2;
    }
    if (command != "run" && !files.empty()) {
        std::cerr << "corvane " << command << ": takes no files, not '" << files.front() << "'\n";
        usage(std::cerr);
        return 2;
    }
    for (const std::string& option : given)
        if (!readsOption(command, option)) {
            std::cerr << "corvane " << command << ": takes no " << option << "\n";
            usage(std::cerr);
            return 2;
        }
    if (command == "simulate") {
        day.seed = options.seed.value_or(1);
        day.profile = options.profile;
        day.osMajor = options.osMajor;
        return corvane_cli::runSimulation(day, count, std::cout, std::cerr);
    }
    if (command == "run" && files.empty()) {
        std::cerr << "corvane run: name at least one scenario file\n";
        return 2;
    }
    // Checked before anything runs: with a home that cannot hold preferences every write would
    // fail while the run still passed.
    if (!options.home.empty()) {
        if (auto error = corvane_cli::prepareHome(options.home)) {
            std::cerr << "corvane: " << *error << "\n";
            return 2;
        }
    }
    // Styles and colours in the text pictures only when a person reads them on a terminal.
    ui::TextRenderer::setColors(command != "run" && ::isatty(STDOUT_FILENO));
    if (command == "demo") return corvane_cli::runDemo(options, std::cout, std::cerr);
    if (command == "shell") return corvane_cli::runShell(options);
    return corvane_cli::runScenarioFiles(files, options, std::cout, std::cerr) == 0 ? 0 : 1;
}
