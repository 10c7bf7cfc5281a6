/*
 * Runs commands against a simulated Mac in three ways: from scenario files, as a fixed demo and at
 * an interactive prompt. Each run makes its own Session and a CommandInterpreter bound to it, and
 * the Mac has to be started before ordinary commands are executed. A scenario stops at its first
 * failing command, the demo gives up only the rest of that step, and the shell reports the error
 * and reads on. Results go to the given streams, or to the standard ones in the shell. A separate
 * check makes the home folder ready for use.
 */
#include "Simulator/Runner.hpp"

#include "Simulator/CommandLine.hpp"
#include "Simulator/Commands.hpp"

#include "Platform/sim/Profile.hpp"
#include "Platform/sim/ScreenPicture.hpp"
#include "Platform/ui/Raster.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <variant>

#include <unistd.h>

#ifdef CORVANE_HAVE_LIBEDIT
#include <editline/readline.h>
#endif

namespace corvane_cli {

// Returns true only if at least one command ran and none failed. The name labels error messages
// and its parent folder becomes the interpreter's files directory, so it should be the scenario's
// path.
bool runScenarioText(const std::string& text, const std::string& name, const SessionOptions& options,
                     std::ostream& out, std::ostream& err) {
    Session session(options);
    CommandInterpreter interpreter(session);
    interpreter.filesDirectory = std::filesystem::path(name).parent_path();
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    bool haveMac = false;
    bool ranCommand = false;
    while (std::getline(lines, line)) {
        // Blank and comment lines are counted too, so the number in an error is the line's place
        // in the text.
        ++number;
        std::string t = trim(line);
        if (t.empty() || t[0] == '#') continue;
        // A scenario that doesn't start its own Mac gets the one its options name.
        if (!haveMac && t.rfind("mac", 0) != 0) {
            // Happens at the first command only, and a failure is reported at that command's line,
            // though the profile came from the options.
            if (auto error = session.startMac(options.profile)) {
                err << name << ":" << number << ": " << *error << "\n";
                return false;
            }
        }
        // Set after the first command's check either way, so later lines never start the options'
        // Mac over one the scenario began with.
        haveMac = true;
        ranCommand = true;
        CommandResult result = interpreter.execute(t);
        // Output is written before the result is judged, so a failing command still shows what it
        // printed.
        if (!result.output.empty()) out << result.output;
        if (!result.ok) {
            err << name << ":" << number << ": " << result.error << "\n";
            return false;
        }
    }
    // An empty file (or the wrong file) would otherwise pass without checking anything.
    if (!ranCommand) {
        err << name << ": no commands\n";
        return false;
    }
    return true;
}

// Returns the number of files that failed, 0 when all held. A file that cannot be read counts as
// failed and the rest still run, each in a fresh session.
int runScenarioFiles(const std::vector<std::string>& files, const SessionOptions& options, std::ostream& out,
                     std::ostream& err) {
    int failed = 0;
    for (const std::string& file : files) {
        auto text = sim::readTextFile(file, maxScenarioBytes);
        if (auto* error = std::get_if<sim::ProfileError>(&text)) {
            err << error->message << "\n";
            out << "FAILED " << file << "\n";
            ++failed;
            continue;
        }
        bool held = runScenarioText(std::get<std::string>(text), file, options, out, err);
        out << (held ? "ok     " : "FAILED ") << file << "\n";
        if (!held) ++failed;
    }
    // The cast keeps the subtraction in one unsigned type; failed goes up at most once per file,
    // so it cannot fall below zero. Five files with two failures print "3 passed, 2 failed".
    out << (files.size() - static_cast<std::size_t>(failed)) << " passed, " << failed << " failed\n";
    return failed;
}

// Returns 2 when the picture folder or the Mac cannot be had, and 0 once the steps have been gone
// through; a command that fails is told in the output only.
int runDemo(const SessionOptions& options, std::ostream& out, std::ostream& err) {
    if (!options.pictures.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options.pictures, ec);
        // The folder itself is tested, not the result of making it, because create_directories
        // also returns false for one that already exists.
        if (!std::filesystem::is_directory(options.pictures, ec)) {
            err << "corvane: --pictures " << options.pictures.string() << ": not a folder that can be made\n";
            return 2;
        }
    }
    Session session(options);
    CommandInterpreter interpreter(session);
    // Beside each step's text, a picture of the screen (step-01.png, ...).
    auto picture = [&](int step) {
        if (options.pictures.empty()) return;
        char name[32];
        // Two digits keep the pictures in step order when sorted by name: step 3 becomes
        // step-03.png.
        std::snprintf(name, sizeof name, "step-%02d.png", step);
        const auto path = options.pictures / name;
        // A picture that cannot be written is reported and the demo goes on.
        if (auto error = ui::writePNG(path, sim::screenPicture(session.mac(), &session.app())))
            err << "corvane: " << *error << "\n";
        else
            out << "(picture: " << path.string() << ")\n";
    };
    // Every step needs the Mac: a profile that does not load ends the demo before it starts.
    out << "\n== 1. A Mac with a notched screen and a crowded menu bar, before Corvane runs\n$ mac "
        << options.profile << "\n";
    if (auto error = session.startMac(options.profile)) {
        err << "corvane: " << *error << "\n";
        return 2;
    }
    out << screenText(session);
    picture(1);
    struct Step {
        const char* narration;
        std::vector<std::string> commands;
        bool showScreen;
    };
    // The steps share one session and each builds on the state the one before left, so their order
    // matters: the items must be dragged into Shown before Apply & Hide can move them.
    const std::vector<Step> steps = {
        {"First run: Corvane starts, scans, hides every other app's item and shows its hint",
         {"corvane start", "wait 3s"},
         true},
        {"A click on the control item shows everything and opens the configuration",
         {"click control", "wait 1s"},
         true},
        {"Quillnote and Cinderbox are dragged into Shown",
         {"drag \"Quillnote\" to \"Shown\"", "drag \"Cinderbox\" to \"Shown\"", "wait 200ms"},
         true},
        {"Apply & Hide drags them across the divide and collapses",
         {"press \"Apply & Hide\"", "wait 10s"},
         true},
        {"A click on the control item expands the bar", {"click control", "wait 1s"}, true},
        {"The toggle hot key, Control-Option-H, collapses it again", {"key ctrl+opt+h", "wait 1s"}, true},
        {"A right click opens Corvane's menu", {"click control right", "wait 200ms"}, true},
        {"Quit Corvane: the hidden items come back", {"key escape", "corvane quit"}, true},
    };
    // Starting the Mac was step 1, so the count is raised before it is printed: the first entry of
    // the list is step 2 and the last is step 9.
    int n = 1;
    for (const Step& step : steps) {
        out << "\n== " << ++n << ". " << step.narration << "\n";
        bool ok = true;
        for (const std::string& command : step.commands) {
            out << "$ " << command << "\n";
            CommandResult result = interpreter.execute(command);
            if (!result.ok) {
                out << "  (" << result.error << ")\n";
                ok = false;
                // Leaves only this step's commands; its screen and picture still follow, and the
                // next step runs.
                break;
            }
        }
        (void)ok;
        if (step.showScreen) out << screenText(session);
        picture(n);
    }
    return 0;
}

// Gives nothing when the folder can be used, else a message ready to print.
std::optional<std::string> prepareHome(const std::filesystem::path& home) {
    std::error_code ec;
    if (!std::filesystem::exists(home, ec)) std::filesystem::create_directories(home, ec);
    const std::string prefix = "--home " + home.string() + ": ";
    // One test serves both calls above: the error is from looking for the folder or, if it was
    // missing, from making it.
    if (ec) return prefix + "cannot be created: " + ec.message();
    if (!std::filesystem::is_directory(home, ec)) return prefix + "not a directory";
    // Making files in a directory takes both write and search permission, hence the two flags.
    if (::access(home.c_str(), W_OK | X_OK) != 0) return prefix + "cannot be written to";
    return std::nullopt;
}

namespace {

#ifdef CORVANE_HAVE_LIBEDIT
// Readline calls this with state 0 for a new word, then again with other states until it gets
// null. The list and position are static to last between those calls, and each match is a strdup
// copy because readline frees it.
char* completeCommand(const char* text, int state) {
    static std::vector<std::string> matches;
    static std::size_t index = 0;
    if (state == 0) {
        // The line up to the word being completed tells a command's name from the words after it.
        const std::string line(rl_line_buffer, static_cast<std::size_t>(std::max(rl_point, 0)));
        // The word is cut off the end to leave what stands before it: for "click con" with "con"
        // being completed, "click " is passed on. The minimum keeps the subtraction from wrapping
        // round.
        const std::size_t typed = std::min(line.size(), std::strlen(text));
        matches = CommandInterpreter::completions(line.substr(0, line.size() - typed), text);
        index = 0;
    }
    if (index < matches.size()) return strdup(matches[index++].c_str());
    return nullptr;
}
#endif

bool readLine(const char* prompt, std::string& line) {
#ifdef CORVANE_HAVE_LIBEDIT
    char* raw = readline(prompt);
    // Null means end of input, which ends the shell's loop; an empty line comes back as an empty
    // string instead.
    if (!raw) return false;
    line = raw;
    if (!trim(line).empty()) add_history(raw);
    // The buffer belongs to the caller of readline; `line` holds its own copy by now.
    free(raw);
    return true;
#else
    // The prompt ends without a newline, so it is flushed to show before the wait for input.
    std::cout << prompt << std::flush;
    return static_cast<bool>(std::getline(std::cin, line));
#endif
}

} // namespace

int runShell(const SessionOptions& options) {
    useUTF8Input();
    Session session(options);
    CommandInterpreter interpreter(session);
#ifdef CORVANE_HAVE_LIBEDIT
    // Has to be set before the first readline call for Tab to complete command words.
    rl_completion_entry_function = completeCommand;
#endif
    if (auto error = session.startMac(options.profile)) {
        std::cerr << "corvane: " << *error << "\n";
        return 2;
    }
    std::cout << "A simulated Mac (" << options.profile
              << "). Type `help` for the commands, `exit` to leave.\n";
    std::cout << session.mac().menuBarPicture();
    std::string line;
    // The prompt names the Mac the commands go to once there is more than one.
    auto prompt = [&] {
        // With a second Mac and target `work`, the prompt reads "corvane work> ". It is built anew
        // for each line, so it follows a change of target.
        return session.macNames().size() > 1 ? "corvane " + session.target() + "> "
                                             : std::string("corvane> ");
    };
    while (readLine(prompt().c_str(), line)) {
        std::string t = trim(line);
        if (t == "exit" || t == "quit") break;
        CommandResult result = interpreter.execute(t);
        if (!result.output.empty()) std::cout << result.output;
        // The error is printed among the ordinary output and the loop goes on, so a mistyped
        // command does not cost the session.
        if (!result.ok) std::cout << "error: " << result.error << "\n";
    }
    return 0;
}

} // namespace corvane_cli
