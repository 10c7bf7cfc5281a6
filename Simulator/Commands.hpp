#pragma once

#include "Simulator/Invariants.hpp"
#include "Simulator/Session.hpp"
#include "Sources/items/MenuBarItem.hpp"
#include "Sources/sync/SyncedLayout.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace sim {
class CloudClient;
}
struct CloudSyncStatus;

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
// after it, and what runs it. The table of these is the one source of dispatch, `help`, the lists
// a command answers a word it does not take with, and completion.
struct Command {
    using Handler = CommandResult (CommandInterpreter::*)(const std::vector<std::string>& words);
    // A second word that picks one form of the command (`show png`), with that form's usage when
    // it takes more words.
    struct Form {
        const char* word;
        const char* usage = nullptr;
    };
    const char* name;
    const char* usage; // null for a command whose forms say it
    const char* help;
    std::vector<const char*> arguments; // words completion offers besides the command names
    Handler handler;
    bool needsMac = true;      // acts on the target Mac
    bool needsCorvane = false; // acts on Corvane's own windows
    std::vector<Form> forms;

    // "show menubar|items|… | show log [CATEGORY] | …" from the forms, else `usage`.
    std::string usageLine() const;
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
    // What completion offers for a word begun after `before` (the line typed ahead of it): a
    // command's name first, any word of the language after it.
    static std::vector<std::string> completions(const std::string& before, const std::string& word);
    static std::string help();

    // Where files named with a relative path (`mac FILE`, `@FILE`) are read from: a scenario's own
    // folder; empty in the shell, which reads them from the working folder.
    std::filesystem::path filesDirectory;
    static constexpr const char* filesNote =
        "Files (mac FILE, mac add NAME FILE, @FILE) are read relative to the scenario's folder in a "
        "scenario, and to the working folder in the shell.";

    // The invariants checked after every command since `invariants on`; null while off.
    const InvariantMonitor* invariants() const { return invariants_.get(); }

  private:
    CommandResult run(const std::vector<std::string>& words);
    static CommandResult usage(const std::string& name);
    // A command's answer to a second word it has no form for, or its usage of that form.
    static CommandResult formUsage(const std::string& name, const std::string& word);
    // A profile as `mac` names it: a built-in name, or a file found as `filesDirectory` says.
    std::string profileArgument(const std::string& name) const;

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
    CommandResult clockCommand(const std::vector<std::string>& words);
    CommandResult clickCommand(const std::vector<std::string>& words);
    CommandResult keyCommand(const std::vector<std::string>& words);
    CommandResult pressCommand(const std::vector<std::string>& words);
    CommandResult pickCommand(const std::vector<std::string>& words);
    CommandResult chooseCommand(const std::vector<std::string>& words);
    CommandResult dragCommand(const std::vector<std::string>& words);
    CommandResult showCommand(const std::vector<std::string>& words);
    CommandResult showPicture(const std::vector<std::string>& words);
    CommandResult appearanceCommand(const std::vector<std::string>& words);
    CommandResult reduceMotionCommand(const std::vector<std::string>& words);
    CommandResult expectCommand(const std::vector<std::string>& words);
    CommandResult layoutCommand(const std::vector<std::string>& words);
    CommandResult inputCommand(const std::vector<std::string>& words);
    CommandResult screenCommand(const std::vector<std::string>& words);
    CommandResult invariantsCommand(const std::vector<std::string>& words);
    // Opening items from the tray (TrayCommands.cpp).
    CommandResult trayCommand(const std::vector<std::string>& words);
    CommandResult menuCommand(const std::vector<std::string>& words);
    CommandResult showLayout(const std::string& name);
    // The words about pins and other applications' menus (PinCommands.cpp); nothing for other words.
    std::optional<CommandResult> pinWords(const std::vector<std::string>& words);
    CommandResult menuFault(const std::vector<std::string>& words);
    // The "Pinned" window's words (PinWindowCommands.cpp); nothing for other words.
    std::optional<CommandResult> pinWindowWords(const std::vector<std::string>& words);
    CommandResult pinHotKey(const std::vector<std::string>& words);
    CommandResult expectNotice(const std::vector<std::string>& words);
    CommandResult expectEntry(const std::vector<std::string>& words);
    // The words of Record a Pin (RecordCommands.cpp); nothing for other words.
    std::optional<CommandResult> recordWords(const std::vector<std::string>& words);
    void humanClick(Point at);
    CommandResult recordCommand(const std::vector<std::string>& words) {
        return recordWords(words).value_or(usage("record"));
    }
    CommandResult pinCommand(const std::vector<std::string>& words) {
        return pinWords(words).value_or(usage("pin"));
    }
    CommandResult expectLayout(const std::vector<std::string>& words);
    // The native mode's words (NativeCommands.cpp).
    CommandResult visibilityFault(const std::vector<std::string>& words);
    CommandResult allowListText();
    CommandResult latchText();
    std::optional<CommandResult> expectNative(const std::vector<std::string>& words);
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
    std::optional<std::string> lastPinResult_;
    std::unique_ptr<InvariantMonitor> invariants_;
};

// The text of an argument, or of the file an "@FILE" argument names (relative to `directory`);
// nothing when that file cannot be read.
std::optional<std::string> argumentText(const std::string& argument, const std::filesystem::path& directory);

// A synced layout as `show layout` prints it: its encoding, its size with the store key, the
// hidden set, the live pins and the order.
std::string layoutText(const SyncedLayout& layout);

// The layout iCloud holds for that Mac's account, or why there is none.
std::optional<SyncedLayout> accountLayout(sim::CloudClient& client, std::string& why);
// A sync status as `expect sync` names it: "upToDate", "failed \"TEXT\"", ….
std::string syncStatusName(const CloudSyncStatus& status);

// A status item of the target Mac by any ITEM name, or Corvane's control item for "control".
std::optional<sim::ItemID> namedStatusItem(Session& session, const std::string& name);
// Why Corvane's control item cannot be found: Corvane not running (and how to start it), or the
// item not in the menu bar.
std::string controlItemAbsence(Session& session);
// What a word that needs Corvane answers while it is not running.
inline constexpr const char* corvaneNotRunning = "Corvane is not running (`corvane start` starts it)";

// Whether an item of Corvane's last scan stands for that status item of the simulated Mac.
bool standsFor(sim::Mac& mac, sim::ItemID id, const MenuBarItemSnapshot& snapshot);

// What a person sees now: the menu bar and every window, popover, panel and open menu.
std::string screenText(Session& session);

// The middle of a status item named as the words name items (top-left coordinates).
std::optional<Point> statusItemCenter(Session& session, const std::string& name);

// A display's size as the screen words give it (W H), or the line refusing it.
std::variant<Size, std::string> readScreenSize(const std::string& word, const std::string& width,
                                               const std::string& height);
// The pointer, scroll and screen words (pointer, mouse, scroll, swipe, scrolling, screen).
CommandResult inputWords(Session& session, const std::vector<std::string>& words);
// Presses the control a person would press for a name (its text, label or tooltip), anywhere or in
// the row showing a text; several that a person could press make the press fail, naming their rows.
CommandResult pressControl(Session& session, const std::string& name);
CommandResult pressControlInRow(Session& session, const std::string& name, const std::string& row);
// The notch tray's words: click chevron, press cell, show tray, expect tray.
CommandResult clickChevron(Session& session, bool right);
CommandResult pressCell(Session& session, const std::string& name);
CommandResult trayText(Session& session);
CommandResult expectTray(Session& session, const std::vector<std::string>& words);
// Opening items from the tray and what it leaves behind: tray activate, menu close, fault
// control-window, expect menu open|closed, expect frontmost, expect activations.
CommandResult trayWords(Session& session, const std::vector<std::string>& words);
CommandResult menuWords(Session& session, const std::vector<std::string>& words);
CommandResult controlWindowFault(Session& session, const std::vector<std::string>& words);
std::optional<CommandResult> expectActivation(Session& session, const std::vector<std::string>& words);

} // namespace corvane_cli
