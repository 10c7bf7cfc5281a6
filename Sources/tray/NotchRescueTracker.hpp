#pragma once

#include <set>
#include <string>

// Which trapped items are new since the last scan; the first update only sets the baseline.
struct NotchRescueTracker {
    std::set<std::string> trappedIdentifiers;
    bool hasBaseline = false;

    std::set<std::string> update(const std::set<std::string>& trapped) {
        std::set<std::string> newly;
        if (hasBaseline)
            for (const auto& id : trapped)
                if (!trappedIdentifiers.contains(id)) newly.insert(id);
        trappedIdentifiers = trapped;
        hasBaseline = true;
        return newly;
    }
    friend bool operator==(const NotchRescueTracker&, const NotchRescueTracker&) = default;
};
