#pragma once

#include "Simulator/Session.hpp"
#include "Sources/sync/SyncedLayout.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane_cli {

// What one command did: its printed output, and whether it failed (a bad command, or an
// expectation that did not hold).
struct CommandResult {
    bool ok = true;
    bool isExpectation = false;
    std::string output;
    std::string error;

    static CommandResult success(std::string out = {}) { return {true, false, std::move(out), {}}; }
    static CommandResult failure(std::string message) { return {false, false, {}, std::move(message)}; }
    // An expectation that did not hold.
    static CommandResult unmet(std::string message) { return {false, true, {}, std::move(message)}; }
};

class CommandInterpreter;

// One word of the command language: how it is written, what it does, the words completion offers
// after it, and what runs it. The table of these is the one source of dispatch, `help` and
// completion.
struct Command {
    using Handler = CommandResult (CommandInterpreter::*)(const std::vector<std::string>& words);
    const char* name;
    const char* usage;
    const char* help;
    std::vector<const char*> arguments; // words completion offers besides the command names
    Handler handler;
    bool needsMac = true;      // acts on the target Mac
    bool needsCorvane = false; // acts on Corvane's own windows
};

// The command language of `corvane shell` and scenario files.
class CommandInterpreter {
  public:
    explicit CommandInterpreter(Session& session) : session_(session) {}

    // Runs one line; comments and blank lines do nothing.
    CommandResult execute(const std::string& line);

    static const std::vector<Command>& commands();
    // The names of the commands; every word completion offers; the help text.
    static std::vector<std::string> commandNames();
    static std::vector<std::string> completionWords();
    static std::string help();

    // Where `@FILE` arguments with a relative name are read from: a scenario's own folder.
    std::filesystem::path filesDirectory;

  private:
    CommandResult run(const std::vector<std::string>& words);
    static CommandResult usage(const std::string& name);

    CommandResult helpCommand(const std::vector<std::string>& words);
    CommandResult macCommand(const std::vector<std::string>& words);
    CommandResult onCommand(const std::vector<std::string>& words);
    CommandResult useCommand(const std::vector<std::string>& words);
    CommandResult osCommand(const std::vector<std::string>& words);
    CommandResult trustCommand(const std::vector<std::string>& words);
    CommandResult faultCommand(const std::vector<std::string>& words);
    CommandResult appCommand(const std::vector<std::string>& words);
    CommandResult defaultsCommand(const std::vector<std::string>& words);
    CommandResult corvaneCommand(const std::vector<std::string>& words);
    CommandResult waitCommand(const std::vector<std::string>& words);
    CommandResult clickCommand(const std::vector<std::string>& words);
    CommandResult keyCommand(const std::vector<std::string>& words);
    CommandResult pressCommand(const std::vector<std::string>& words);
    CommandResult chooseCommand(const std::vector<std::string>& words);
    CommandResult dragCommand(const std::vector<std::string>& words);
    CommandResult showCommand(const std::vector<std::string>& words);
    CommandResult expectCommand(const std::vector<std::string>& words);
    CommandResult layoutCommand(const std::vector<std::string>& words);
    CommandResult showLayout(const std::string& name);
    CommandResult expectLayout(const std::vector<std::string>& words);
    // Power, process load, quitting faults, the energy monitor and new arrivals (EnergyCommands.cpp).
    CommandResult powerCommand(const std::vector<std::string>& words);
    CommandResult appLoad(const std::vector<std::string>& words);
    CommandResult energyFault(const std::vector<std::string>& words);
    CommandResult showEnergy();
    CommandResult showArrivals();
    std::optional<CommandResult> expectFeature(const std::vector<std::string>& words);
    // iCloud and layout sync (SyncCommands.cpp).
    CommandResult icloudCommand(const std::vector<std::string>& words);
    CommandResult entitlementCommand(const std::vector<std::string>& words);
    CommandResult showICloud();
    std::optional<CommandResult> expectSync(const std::vector<std::string>& words);

    Session& session_;
    // Named layouts of the `layout` words, and the text of the last `layout set` that failed.
    std::map<std::string, SyncedLayout> layouts_;
    std::optional<std::string> lastLayoutError_;
};

// The text of an argument, or of the file an "@FILE" argument names (relative to `directory`);
// nothing when that file cannot be read.
std::optional<std::string> argumentText(const std::string& argument, const std::filesystem::path& directory);

// A synced layout as `show layout` prints it: its encoding, its size with the store key, the
// hidden set, the live pins and the order.
std::string layoutText(const SyncedLayout& layout);

// What a person sees now: the menu bar and every window, popover, panel and open menu.
std::string screenText(Session& session);

} // namespace corvane_cli
