#pragma once

#include "Simulator/Session.hpp"

#include <iosfwd>
#include <string>
#include <vector>

namespace corvane_cli {

// Runs scenario files: each line a command; the first failure ends that file and is reported as
// FILE:LINE: what was expected and what was seen. Answers the number of files that failed.
int runScenarioFiles(const std::vector<std::string>& files, const SessionOptions& options, std::ostream& out,
                     std::ostream& err);

// Runs one scenario text (for tests); errors go to `err` as NAME:LINE: message. True when it held.
bool runScenarioText(const std::string& text, const std::string& name, const SessionOptions& options,
                     std::ostream& out, std::ostream& err);

// The main road, step by step, printing the screen after each step.
int runDemo(const SessionOptions& options, std::ostream& out);

// Interactive: typed commands with history and completion.
int runShell(const SessionOptions& options);

}  // namespace corvane_cli
