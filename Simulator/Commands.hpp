#pragma once

#include "Simulator/Session.hpp"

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
};

// The command language of `corvane shell` and scenario files.
class CommandInterpreter {
  public:
    explicit CommandInterpreter(Session& session) : session_(session) {}

    // Runs one line; comments and blank lines do nothing.
    CommandResult execute(const std::string& line);

    // The names of the commands, for completion; and the help text.
    static std::vector<std::string> commandNames();
    static std::string help();

  private:
    CommandResult run(const std::vector<std::string>& words);
    CommandResult expect(const std::vector<std::string>& words);
    CommandResult show(const std::string& what);
    CommandResult needMac();

    Session& session_;
};

// What a person sees now: the menu bar and every window, popover, panel and open menu.
std::string screenText(Session& session);

}  // namespace corvane_cli
