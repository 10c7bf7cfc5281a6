#pragma once

#include <optional>
#include <string>

// The one way the pins engine compares menu titles of other applications: punctuation variants,
// case, accents, character width and extra blanks do not count.
namespace MenuTitle {

// The comparable form of a title, or nothing when the title has no comparable content.
std::optional<std::string> normalized(const std::optional<std::string>& title);

} // namespace MenuTitle
