#pragma once

#include "Simulator/Session.hpp"

#include <cstddef>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace corvane_cli {

// Runs scenario files: each line a command; the first failure ends that file and is reported as
// FILE:LINE: what was expected and what was seen. Answers the number of files that failed. Only
// regular files of at most `maxScenarioBytes` are read; a file without a command fails ("no
// commands"), so that an empty or wrong file cannot pass.
inline constexpr std::size_t maxScenarioBytes = 4 * 1024 * 1024;
int runScenarioFiles(const std::vector<std::string>& files, const SessionOptions& options, std::ostream& out,
                     std::ostream& err);

// Runs one scenario text (for tests); errors go to `err` as NAME:LINE: message. True when it held.
bool runScenarioText(const std::string& text, const std::string& name, const SessionOptions& options,
                     std::ostream& out, std::ostream& err);

// The main road, step by step, printing the screen after each step. A profile that does not load
// is one line on `err` and answers 2.
int runDemo(const SessionOptions& options, std::ostream& out, std::ostream& err);

// Makes sure `--home DIR` can keep the Mac's preferences: creates the folder when missing. An
// error when it is not a folder, cannot be created or cannot be written to, since otherwise every
// write of the run would fail while the run itself still passed.
std::optional<std::string> prepareHome(const std::filesystem::path& home);

// Interactive: typed commands with history and completion.
int runShell(const SessionOptions& options);

} // namespace corvane_cli
