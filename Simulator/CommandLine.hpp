#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvane_cli {

// One typed line, split into words. Double quotes group words with spaces; a backslash inside
// quotes escapes the next character. JSON arguments keep their own quotes when they are not the
// whole word (`["a","b"]`).
struct Words {
    std::vector<std::string> items;
    std::optional<std::string> error;  // unbalanced quotes and the like
};

Words splitWords(const std::string& line);

// Durations as scenario files write them: "250ms", "2s", "1.5s", "3m", "1h".
std::optional<double> parseDurationSeconds(const std::string& text);

std::string trim(const std::string& text);

}  // namespace corvane_cli
