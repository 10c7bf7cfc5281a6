/*
 * Tracks short-lived facts about running processes, keyed by process identifier. One part compares
 * two sets of identifiers, one remembers which applications lately reported no extras items, and
 * one holds back items of fresh launches that have no place in the menu bar yet. Times come in as
 * `now` in seconds, so the callers of one object must use one clock. The two stores grow through
 * their record methods and shrink through `retain`, while the filters are const and change
 * nothing.
 */
#include "Sources/native/NotchRescue.hpp"

#include <algorithm>

RunningProcessChanges::RunningProcessChanges(const std::set<std::int32_t>& previous,
                                             const std::set<std::int32_t>& current) {
    // std::set_difference needs sorted ranges, which std::set provides. With previous {3, 5} and
    // current {5, 8}, launched becomes {8} and terminated {3}. An identifier in both sets counts
    // as unchanged.
    std::set_difference(current.begin(), current.end(), previous.begin(), previous.end(),
                        std::inserter(launched, launched.end()));
    std::set_difference(previous.begin(), previous.end(), current.begin(), current.end(),
                        std::inserter(terminated, terminated.end()));
}

void ExtrasPresenceCache::retain(const std::set<std::int32_t>& processIdentifiers) {
    // Without this, a new process that is given a reused identifier would inherit the old one's
    // empty mark and be skipped.
    std::erase_if(emptySince, [&](const auto& entry) { return !processIdentifiers.contains(entry.first); });
}

std::vector<RunningApplicationSnapshot>
ExtrasPresenceCache::applicationsToQuery(const std::vector<RunningApplicationSnapshot>& apps,
                                         double now) const {
    std::vector<RunningApplicationSnapshot> result;
    for (const auto& app : apps) {
        auto it = emptySince.find(app.processIdentifier);
        // An empty answer at 100 with the lifetime of 20 skips the application at 119.9 and asks
        // again at 120. No entry means ask now.
        if (it != emptySince.end() && now - it->second < lifetime) continue;
        result.push_back(app);
    }
    return result;
}

// Pass just the applications that were really asked: one without a matching presence is marked
// empty, so a skipped one would have its wait renewed.
void ExtrasPresenceCache::record(const std::vector<RunningApplicationSnapshot>& queried,
                                 const std::vector<ExtrasMenuBarPresence>& presences, double now) {
    for (const auto& app : queried) {
        const bool hasItems =
            std::any_of(presences.begin(), presences.end(), [&](const ExtrasMenuBarPresence& p) {
                return p.processIdentifier == app.processIdentifier && p.itemCount > 0;
            });
        // A single answer with items drops the mark, so the application is asked on every round
        // until it reports none again.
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
        // The grace start is tested apart from the launch, so a later one can outlast the 15 s:
        // launch at 100 and grace start at 112 still keep the entry at 116.
        const bool young =
            now - it->second < 15 || (grace != graceStartedAt.end() && now - grace->second < 5);
        if (running.contains(pid) && young) {
            ++it;
            continue;
        }
        graceStartedAt.erase(pid);
        iconCounts.erase(pid);
        // erase returns the next entry; advancing an erased iterator would be undefined.
        it = launchedAt.erase(it);
    }
}

namespace {

// The height of the strip at the top of a screen where the menu bar and its items stand.
constexpr double menuBarBandHeight = 44;

// Whether an Accessibility frame stands in some screen's menu bar band. Screens are in AppKit
// coordinates; the first one is the primary screen that the Accessibility origin belongs to.
bool isOnMenuBar(const Rect& frame, const std::vector<MenuBarScreenGeometry>& screens) {
    if (screens.empty()) return false;
    const double primaryMaxY = screens.front().frame.maxY();
    const double midX = frame.midX();
    const double midY = frame.midY();
    for (const auto& screen : screens) {
        // Accessibility y grows downwards from the primary screen's top. With a primary maxY of
        // 900 and another screen's of 1080, that screen's band runs from -180 to -136.
        const double top = primaryMaxY - screen.frame.maxY();
        if (midX >= screen.frame.minX() && midX < screen.frame.maxX() && midY >= top &&
            midY <= top + menuBarBandHeight)
            return true;
    }
    return false;
}

} // namespace

std::vector<MenuBarItemSnapshot>
NativeLaunchGrace::withoutUnplacedItems(const std::vector<MenuBarItemSnapshot>& items,
                                        const std::vector<MenuBarScreenGeometry>& screens, double now,
                                        const std::function<bool(const std::string&)>& isHeld) const {
    std::vector<MenuBarItemSnapshot> result;
    for (const auto& item : items) {
        auto grace = graceStartedAt.find(item.processIdentifier);
        const bool inGrace = grace != graceStartedAt.end() && now < grace->second + 5;
        const bool hasSlot =
            item.frame.width() > 0 && item.frame.height() > 0 && isOnMenuBar(item.frame, screens);
        // An empty `isHeld` holds nothing; it is tested first because calling an empty
        // std::function throws.
        if (inGrace && !hasSlot && !(isHeld && isHeld(item.id))) continue;
        result.push_back(item);
    }
    return result;
}

namespace NotchRescuePolicy {

std::vector<MenuBarItemSnapshot> trappedItems(const std::vector<MenuBarItemSnapshot>&,
                                              const std::vector<MenuBarScreenGeometry>&) {
    // The tray is not part of this build: nothing is treated as trapped.
    return {};
}

} // namespace NotchRescuePolicy
