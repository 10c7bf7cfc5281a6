/*
 * Works out which menu bar items can't be seen on a notched screen and when a freshly launched
 * process is due another look. Small records keyed by process identifier remember launches, grace
 * periods, icon counts and processes that showed no extras; the caller passes in the time, so one
 * clock has to serve all calls on a record. The policy functions keep no state: they give each
 * item a trap reason or none from its frame and the screens. Both the launch grace and the lane
 * layout build on those reasons, the first to hold back items without a place, the second to
 * measure only items that stand in the lane.
 */
#include "Sources/hiding/NotchRescue.hpp"

#include "Sources/items/MenuBarItemMover.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

// Both differences rely on the sorted order of std::set. Going from {1, 2} to {2, 3} gives
// launched {3} and terminated {1}.
RunningProcessChanges::RunningProcessChanges(const std::set<std::int32_t>& previous,
                                             const std::set<std::int32_t>& current) {
    std::set_difference(current.begin(), current.end(), previous.begin(), previous.end(),
                        std::inserter(launched, launched.end()));
    std::set_difference(previous.begin(), previous.end(), current.begin(), current.end(),
                        std::inserter(terminated, terminated.end()));
}

// Forgetting ended processes also keeps a reused identifier from inheriting an old empty mark.
void ExtrasPresenceCache::retain(const std::set<std::int32_t>& processIdentifiers) {
    std::erase_if(emptySince, [&](const auto& entry) { return !processIdentifiers.contains(entry.first); });
}

// An application is skipped only while its empty mark is younger than the lifetime. One that had
// items when last recorded carries no mark and is therefore asked each time.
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

// A queried application without an entry in the presences counts as empty, just like one that
// reported zero items. Each empty answer restarts the lifetime from now.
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
        launchTimes[pid] = now;
        graceStarts[pid] = now;
        // Without a recorded count, the first icon seen after this launch counts as growth in
        // watch().
        iconCounts.erase(pid);
    }
}

std::set<std::int32_t> NativeLaunchGrace::watchedProcesses(double now) const {
    std::set<std::int32_t> watched;
    for (const auto& [pid, launched] : launchTimes)
        if (now - launched < 15) watched.insert(pid);
    return watched;
}

namespace {
// The literal 15 and 5 in watchedProcesses() and retain() are these same spans and have to change
// with them.
constexpr double graceSpan = 5;
constexpr double watchSpan = 15;
constexpr double checkInterval = 1.5;
} // namespace

// The interval is open at its start and closed at its end, so back-to-back checks report an end
// once. A grace begun at 100 ends at 105: a check over 103 to 105 reports it, the next over 105 to
// 107 does not.
bool NativeLaunchGrace::didGraceEnd(double after, double through) const {
    return std::any_of(graceStarts.begin(), graceStarts.end(), [&](const auto& entry) {
        const double end = entry.second + graceSpan;
        return end > after && end <= through;
    });
}

// Returns true when a grace ran out since the previous check or a watched process has shown an
// icon. Growth is taken in first, so a grace renewed in this call is not reported as ended at its
// former time.
bool NativeLaunchGrace::watch(const std::map<std::int32_t, int>& counts, double now) {
    for (const auto& [pid, count] : counts) {
        const auto launched = launchTimes.find(pid);
        if (launched == launchTimes.end() || !(now - launched->second < watchSpan)) continue;
        const auto recorded = iconCounts.find(pid);
        // The record holds the highest count seen, since a lower one never replaces it. After 2
        // icons, a drop to 1 and a return to 2 renew nothing; a third icon does.
        const bool grew = recorded != iconCounts.end() ? count > recorded->second : count >= 1;
        if (!grew) continue;
        graceStarts[pid] = now;
        iconCounts[pid] = count;
    }
    // On the first check the lower bound is minus infinity, so a grace that ended at any earlier
    // time still counts.
    const bool ended = didGraceEnd(lastCheck.value_or(-std::numeric_limits<double>::infinity()), now);
    lastCheck = now;
    if (ended) return true;
    for (std::int32_t pid : watchedProcesses(now)) {
        const auto recorded = iconCounts.find(pid);
        if (recorded != iconCounts.end() && recorded->second > 0) return true;
    }
    return false;
}

// Gives the earliest time after t worth a check, or none once every grace and watch is over. For a
// launch at 100: at t = 101 the candidates are 105 and 102.5, so 102.5; at t = 114 the step is
// capped at the watch's end, 115; at 115 nothing remains.
std::optional<double> NativeLaunchGrace::nextCheck(double t) const {
    std::optional<double> next;
    const auto consider = [&next](double time) {
        if (!next || time < *next) next = time;
    };
    for (const auto& [pid, start] : graceStarts)
        if (start + graceSpan > t) consider(start + graceSpan);
    std::optional<double> latestWatchEnd;
    for (const auto& [pid, launched] : launchTimes)
        if (launched + watchSpan > t)
            latestWatchEnd = std::max(latestWatchEnd.value_or(launched + watchSpan), launched + watchSpan);
    if (latestWatchEnd) consider(std::min(t + checkInterval, *latestWatchEnd));
    return next;
}

// The launch times drive the sweep, and a process leaves all three maps together. A grace renewed
// late in the watch keeps its entry past 15: renewed at 14 after the launch, it stays until 19.
void NativeLaunchGrace::retain(const std::set<std::int32_t>& running, double now) {
    for (auto it = launchTimes.begin(); it != launchTimes.end();) {
        const auto pid = it->first;
        auto grace = graceStarts.find(pid);
        const bool young = now - it->second < 15 || (grace != graceStarts.end() && now - grace->second < 5);
        if (running.contains(pid) && young) {
            ++it;
            continue;
        }
        graceStarts.erase(pid);
        iconCounts.erase(pid);
        it = launchTimes.erase(it);
    }
}

std::vector<MenuBarItemSnapshot>
NativeLaunchGrace::withoutUnplacedItems(const std::vector<MenuBarItemSnapshot>& items,
                                        const std::vector<MenuBarScreenGeometry>& screens, double now,
                                        const std::function<bool(const MenuBarItemSnapshot&)>& isHeld) const {
    // With no grace on record nothing can be dropped, so the geometry is not computed.
    if (graceStarts.empty()) return items;
    // Placed is what the rescue itself calls placed: a frame of its own that stands on some menu bar
    // (or behind the notch, which the tray takes care of).
    const auto reasons = NotchRescuePolicy::trapReasons(items, screens);
    std::vector<MenuBarItemSnapshot> result;
    for (std::size_t k = 0; k < items.size(); ++k) {
        const MenuBarItemSnapshot& item = items[k];
        // Without a notched screen no item gets a reason, and then only an empty frame makes an
        // item unplaced.
        const bool placed = item.frame.width() > 0 && item.frame.height() > 0 &&
                            reasons[k] != NotchRescuePolicy::TrapReason::offMenuBar;
        const auto grace = graceStarts.find(item.processIdentifier);
        const bool inGrace = grace != graceStarts.end() && now - grace->second < graceSpan;
        // An item is dropped only if it is unplaced, in grace and not held; an empty isHeld holds
        // nothing. Ended graces may still be in the map until retain() runs, hence the age test
        // above.
        if (!placed && inGrace && !(isHeld && isHeld(item))) continue;
        result.push_back(item);
    }
    return result;
}

namespace NotchRescuePolicy {
namespace {

bool hasArea(const Rect& r) {
    return !r.isNull() && r.width() > 0 && r.height() > 0;
}

// The first screen, in order, whose menu bar band overlaps the frame.
std::optional<MenuBarScreenGeometry> bandScreen(const Rect& frame,
                                                const std::vector<MenuBarScreenGeometry>& screens) {
    if (frame.isNull()) return std::nullopt;
    return MenuBarItemMover::menuBarScreen(frame, screens);
}

// Two items stack when they share a row and their left edges are less than 4 apart: 800 and 803
// do, 800 and 804 do not. The row tolerance is this item's own height, at least 1.
bool isStacked(const MenuBarItemSnapshot& item, const std::vector<MenuBarItemSnapshot>& items) {
    const Rect& f = item.frame;
    const double rowTolerance = std::max(f.height(), 1.0);
    return std::any_of(items.begin(), items.end(), [&](const MenuBarItemSnapshot& other) {
        return other.id != item.id && hasArea(other.frame) &&
               std::fabs(other.frame.midY() - f.midY()) <= rowTolerance &&
               std::fabs(other.frame.minX() - f.minX()) < 4;
    });
}

// The first matching test wins, so the order sets the reason: a parked item whose frame lies
// behind the notch is reported as behindNotch.
std::optional<TrapReason> reasonFor(const MenuBarItemSnapshot& item,
                                    const std::vector<MenuBarItemSnapshot>& items,
                                    const std::vector<MenuBarScreenGeometry>& screens,
                                    bool someItemOnNotchedBar) {
    const Rect& f = item.frame;
    const auto onBand = bandScreen(f, screens);
    auto screen = onBand;
    // This fallback serves the notch test alone. The offMenuBar and stacked tests below use
    // onBand, the band the frame really overlaps.
    if (!screen && !f.isNull()) screen = MenuBarItemMover::notchedMenuBarScreen(f, screens);
    // The lane of a notched screen ends at the screen's edge, which hides nothing: the item at the
    // very end of the bar sits flush with it. Only the notch side needs the point to spare.
    const Rect towardNotch(f.minX(), f.minY(), std::max(0.0, f.width() - 1), f.height());
    // With a screen edge at 1728, an item from 1700 to 1728 is tested as 1700 to 1727 and keeps
    // its point to spare on the right.
    if (screen && screen->isNotched() &&
        !MenuBarItemMover::isFullyVisibleInStatusLane(towardNotch, screens, 1))
        return TrapReason::behindNotch;
    if (item.isParked) return TrapReason::parked;
    if (!hasArea(f)) return TrapReason::noSlot;
    // Being off every band counts only if another item does stand on a notched bar; otherwise a
    // read with no item on such a bar would mark them all.
    if (someItemOnNotchedBar && !onBand) return TrapReason::offMenuBar;
    if (onBand && onBand->isNotched() && isStacked(item, items)) return TrapReason::stacked;
    return std::nullopt;
}

} // namespace

std::string_view rawValue(TrapReason reason) {
    switch (reason) {
    case TrapReason::behindNotch:
        return "behindNotch";
    case TrapReason::parked:
        return "parked";
    case TrapReason::noSlot:
        return "noSlot";
    case TrapReason::offMenuBar:
        return "offMenuBar";
    case TrapReason::stacked:
        return "stacked";
    }
    return "";
}

// The inverse of rawValue(). A new reason has to be added to this list too, or its text yields
// none.
std::optional<TrapReason> trapReason(std::string_view raw) {
    for (auto r : {TrapReason::behindNotch, TrapReason::parked, TrapReason::noSlot, TrapReason::offMenuBar,
                   TrapReason::stacked})
        if (rawValue(r) == raw) return r;
    return std::nullopt;
}

// The result runs parallel to the items, one entry each in the same order, and callers index it
// that way. Without a notched screen every entry is empty.
std::vector<std::optional<TrapReason>> trapReasons(const std::vector<MenuBarItemSnapshot>& items,
                                                   const std::vector<MenuBarScreenGeometry>& screens) {
    std::vector<std::optional<TrapReason>> reasons(items.size());
    const bool anyNotch = std::any_of(screens.begin(), screens.end(),
                                      [](const MenuBarScreenGeometry& s) { return s.isNotched(); });
    if (!anyNotch) return reasons;
    const bool someItemOnNotchedBar =
        std::any_of(items.begin(), items.end(), [&](const MenuBarItemSnapshot& i) {
            if (!hasArea(i.frame)) return false;
            const auto screen = bandScreen(i.frame, screens);
            return screen && screen->isNotched();
        });
    for (std::size_t k = 0; k < items.size(); ++k)
        reasons[k] = reasonFor(items[k], items, screens, someItemOnNotchedBar);
    return reasons;
}

std::vector<MenuBarItemSnapshot> trappedItems(const std::vector<MenuBarItemSnapshot>& items,
                                              const std::vector<MenuBarScreenGeometry>& screens) {
    const auto reasons = trapReasons(items, screens);
    std::vector<MenuBarItemSnapshot> trapped;
    for (std::size_t k = 0; k < items.size(); ++k)
        if (reasons[k]) trapped.push_back(items[k]);
    return trapped;
}

// Measures the first notched screen's lane: its leftmost occupied edge, the usual gap and the
// number of frames. None without a notched screen or when no frame qualifies.
std::optional<LaneLayout> laneLayout(const std::vector<MenuBarItemSnapshot>& items,
                                     const std::vector<Rect>& laneFrames,
                                     const std::vector<MenuBarScreenGeometry>& screens) {
    auto notched = std::find_if(screens.begin(), screens.end(),
                                [](const MenuBarScreenGeometry& s) { return s.isNotched(); });
    if (notched == screens.end()) return std::nullopt;
    std::set<std::string> trapped;
    for (const auto& t : trappedItems(items, screens))
        trapped.insert(t.id);

    std::vector<Rect> frames;
    for (const auto& item : items)
        if (!trapped.contains(item.id)) frames.push_back(item.frame);
    // The extra lane frames skip the trap test but still have to pass the area and screen checks
    // below.
    frames.insert(frames.end(), laneFrames.begin(), laneFrames.end());

    const Rect& area = *notched->rightMenuBarArea;
    std::vector<Rect> kept;
    for (const auto& f : frames) {
        // A frame has to lie wholly inside the area right of the notch; one that crosses either
        // edge is left out.
        if (!hasArea(f) || f.minX() < area.minX() || f.maxX() > area.maxX()) continue;
        const auto screen = MenuBarItemMover::menuBarScreen(f, screens);
        if (screen && screen->frame == notched->frame) kept.push_back(f.standardized());
    }
    if (kept.empty()) return std::nullopt;
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Rect& a, const Rect& b) { return a.minX() < b.minX(); });

    std::vector<double> gaps;
    for (std::size_t k = 1; k < kept.size(); ++k) {
        const double gap = std::max(0.0, kept[k].minX() - kept[k - 1].maxX());
        // Wider gaps are taken as breaks, not spacing. Frames at 1000–1030, 1040–1070 and
        // 1130–1160 have gaps of 10 and 60, and only the 10 counts. Overlapping neighbours give 0.
        if (gap < 28) gaps.push_back(gap);
    }
    std::sort(gaps.begin(), gaps.end());
    // The median, the upper one for an even number: gaps of 8 and 10 give 10. A single frame has
    // no gap and gives 0.
    const double spacing = gaps.empty() ? 0 : gaps[gaps.size() / 2];
    return LaneLayout{notched->frame, kept.front().minX(), spacing, static_cast<int>(kept.size())};
}

} // namespace NotchRescuePolicy
