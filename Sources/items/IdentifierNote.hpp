#pragma once

#include "Platform/api/Preferences.hpp"

#include <set>
#include <string>
#include <vector>

// A note of item identifiers kept in the user defaults across a quit, as a sorted list; an empty
// note removes its key.
namespace IdentifierNote {

inline std::set<std::string> read(const char* key) {
    std::set<std::string> identifiers;
    // A value that is no array reads as empty; elements that are no text are skipped.
    if (const auto stored = ns::standardUserDefaults().array(key))
        for (const auto& element : *stored)
            if (const auto* text = element.stringValue()) identifiers.insert(*text);
    return identifiers;
}

inline void write(const char* key, const std::set<std::string>& identifiers) {
    auto& defaults = ns::standardUserDefaults();
    if (identifiers.empty())
        defaults.remove(key);
    else
        defaults.set(key, std::vector<std::string>(identifiers.begin(), identifiers.end()));
}

} // namespace IdentifierNote
