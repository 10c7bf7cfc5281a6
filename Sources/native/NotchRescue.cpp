#include "Sources/native/NotchRescue.hpp"

#include <algorithm>

RunningProcessChanges::RunningProcessChanges(const std::set<std::int32_t>& previous,
                                             const std::set<std::int32_t>& current) {
    std::set_difference(current.begin(), current.end(), previous.begin(), previous.end(),
                        std::inserter(launched, launched.end()));
    std::set_difference(previous.begin(), previous.end(), current.begin(), current.end(),
                        std::inserter(terminated, terminated.end()));
}

void ExtrasPresenceCache::retain(const std::set<std::int32_t>& processIdentifiers) {
    std::erase_if(emptySince, [&](const auto& entry) { return !processIdentifiers.contains(entry.first); });
}

std::vector<RunningApplicationSnapshot>
ExtrasPresenceCache::applicationsToQuery(const std::vector<RunningApplicationSnapshot>& apps,
                                         double now) const {
    std::vector<RunningApplicationSnapshot> result;
    for (const auto& app : apps) {
        auto it = emptySince.find(app.processIdentifier);
        if (it != emptySince.end() && now - it->second < lifetime) continue;
        result.push_back(app);
    }
    return result;
}

void ExtrasPresenceCache::record(const std::vector<RunningApplicationSnapshot>& queried,
                                 const std::vector<ExtrasMenuBarPresence>& presences, double now) {
    for (const auto& app : queried) {
        const bool hasItems =
            std::any_of(presences.begin(), presences.end(), [&](const ExtrasMenuBarPresence& p) {
                return p.processIdentifier == app.processIdentifier && p.itemCount > 0;
            });
        if (hasItems)
            emptySince.erase(app.processIdentifier);
        else
            emptySince[app.processIdentifier] = now;
    }
}

void NativeLaunchGrace::recordLaunch(const std::set<std::int32_t>& processIdentifiers, double now) {
    for (auto pid : processIdentifiers) {
        launchedAt[pid] = now;
        graceStartedAt[pid] = now;
        iconCounts.erase(pid);
    }
}

void NativeLaunchGrace::retain(const std::set<std::int32_t>& running, double now) {
    for (auto it = launchedAt.begin(); it != launchedAt.end();) {
        const auto pid = it->first;
        auto grace = graceStartedAt.find(pid);
        const bool young =
            now - it->second < 15 || (grace != graceStartedAt.end() && now - grace->second < 5);
        if (running.contains(pid) && young) {
            ++it;
            continue;
        }
        graceStartedAt.erase(pid);
        iconCounts.erase(pid);
        it = launchedAt.erase(it);
    }
}

namespace NotchRescuePolicy {

std::vector<MenuBarItemSnapshot> trappedItems(const std::vector<MenuBarItemSnapshot>&,
                                              const std::vector<MenuBarScreenGeometry>&) {
    // The tray is not part of this build: nothing is treated as trapped.
    return {};
}

} // namespace NotchRescuePolicy
