/*
 * Keeps the set of items held out of the expanded bar and decides when some may come back.
 * `update` takes the result of a scan: it latches what two latching scans in a row found trapped,
 * drops stopped applications and maintains the frontier, a lane in which nothing new was trapped.
 * `releaseFitting` compares the present lane with that frontier and gives back one unit at a time;
 * a later latching `update` lets the give-back stand or undoes it. Both take the time from the
 * caller and need the same clock.
 */
#include "Sources/native/NativeExpandedRescueLatch.hpp"

#include "Sources/items/LocalizedText.hpp"
#include "Sources/native/NativeVisibilityPolicy.hpp"

#include <algorithm>

namespace {

// How long a give-back has to land before a latching scan may judge it.
constexpr double releaseLandingTime = 1.0;
// How much more room than at a failed give-back is needed to try that unit again.
constexpr double retryExtraRoom = 14;
// Room kept free when the lane holds no fewer items than at the frontier.
constexpr double releaseMargin = 8;
// The width assumed for an item never measured in the lane.
constexpr double unmeasuredWidth = 28;

// System identifiers count as running without a lookup. For the others the set must hold
// lower-cased bundle identifiers, or they would be taken for stopped.
bool isRunning(std::string_view identifier, const std::set<std::string>& runningBundleIdentifiers) {
    if (NativeVisibilityPolicy::isSystemIdentifier(identifier)) return true;
    return runningBundleIdentifiers.contains(
        LocalizedText::lowercased(NativeVisibilityPolicy::owner(identifier)));
}

} // namespace

// The unit is what is latched and released as a whole: a system item by itself, any other item
// together with everything of the same owner.
std::string NativeExpandedRescueLatch::unit(std::string_view identifier) {
    if (NativeVisibilityPolicy::isSystemIdentifier(identifier)) return LocalizedText::lowercased(identifier);
    return LocalizedText::lowercased(NativeVisibilityPolicy::owner(identifier));
}

// Compares units, not ids: once one item of an application is latched, a second trapped item of
// the same application is not new.
std::set<std::string> NativeExpandedRescueLatch::newlyTrapped(const std::set<std::string>& trapped) const {
    std::set<std::string> latchedUnits;
    for (const auto& id : identifiers)
        latchedUnits.insert(unit(id));
    std::set<std::string> newly;
    for (const auto& id : trapped)
        if (!latchedUnits.contains(unit(id))) newly.insert(id);
    return newly;
}

bool NativeExpandedRescueLatch::update(const std::set<std::string>& trappedIdentifiers,
                                       const std::set<std::string>& runningBundleIdentifiers, bool isLatching,
                                       bool replacesExisting,
                                       const std::optional<NotchRescuePolicy::LaneLayout>& lane, double now) {
    const auto before = identifiers;
    if (isLatching)
        latch(trappedIdentifiers, replacesExisting, lane, now);
    else
        unconfirmedIdentifiers.clear(); // a scan that may not latch forgets half-confirmed items
    // Runs after latching, so an item confirmed by this very scan is dropped again if its
    // application has stopped. Forgetting the failed room too lets a restarted application be
    // tried afresh.
    const auto stopped = [&](const std::string& id) { return !isRunning(id, runningBundleIdentifiers); };
    std::erase_if(identifiers, stopped);
    std::erase_if(unconfirmedIdentifiers, stopped);
    std::erase_if(failedReleaseRooms, [&](const auto& entry) { return stopped(entry.first); });
    // Reports changes to the latched set alone; a new frontier or a half-confirmed item does not
    // count.
    return identifiers != before;
}

void NativeExpandedRescueLatch::latch(const std::set<std::string>& trapped, bool replacesExisting,
                                      const std::optional<NotchRescuePolicy::LaneLayout>& lane, double now) {
    if (pendingRelease) {
        // With a give-back at 10.0, a scan at 10.6 is ignored and one at 11.0 is judged.
        // Half-confirmed items are cleared as well, so sightings from before and after the
        // give-back never add up to a confirmation.
        if (now - pendingRelease->time < releaseLandingTime) {
            unconfirmedIdentifiers.clear();
            return;
        }
        // Copied first, because the reset destroys the value that the rollback below still reads.
        const PendingRelease release = *pendingRelease;
        pendingRelease.reset();
        // The released unit is no longer latched at this point, so finding it trapped again counts
        // as a failure too.
        if (!newlyTrapped(trapped).empty()) {
            // The give-back crowded something out: take it back and remember the room it failed at.
            identifiers.insert(release.identifiers.begin(), release.identifiers.end());
            failedReleaseRooms[release.unit] = release.room;
            unconfirmedIdentifiers.clear();
            frontier.reset();
            return;
        }
    }
    // A first sighting only becomes unconfirmed; the item is latched if the next latching scan
    // finds it trapped again. An item missing from that scan starts over.
    const auto newly = newlyTrapped(trapped);
    std::set<std::string> confirmed;
    for (const auto& id : newly)
        if (unconfirmedIdentifiers.contains(id)) confirmed.insert(id);
    unconfirmedIdentifiers.clear();
    for (const auto& id : newly)
        if (!confirmed.contains(id)) unconfirmedIdentifiers.insert(id);
    if (replacesExisting) {
        std::set<std::string> trappedUnits;
        for (const auto& id : trapped)
            trappedUnits.insert(unit(id));
        // Keeps a latched item as long as anything of its unit is still trapped, so an application
        // is not split.
        std::erase_if(identifiers, [&](const std::string& id) { return !trappedUnits.contains(unit(id)); });
    }
    identifiers.insert(confirmed.begin(), confirmed.end());
    if (newly.empty() && lane) {
        // On the same screen frame the smaller leading edge wins: with the frontier at 900, a lane
        // at 920 leaves it alone and a lane at 880 replaces it. A different screen frame starts a
        // new frontier, since edges from two layouts cannot be compared.
        const bool keepsFrontier = frontier && frontier->screenFrame == lane->screenFrame &&
                                   frontier->leadingEdge <= lane->leadingEdge;
        if (!keepsFrontier) frontier = lane;
    }
}

std::set<std::string> NativeExpandedRescueLatch::releaseFitting(
    const std::optional<NotchRescuePolicy::LaneLayout>& lane, const std::vector<MenuBarItemSnapshot>& catalog,
    const std::map<std::string, double>& measuredWidths, const std::vector<std::string>& order, double now) {
    // One give-back at a time: while one is unsettled or an item is half-confirmed, the lane does
    // not yet show a settled state to measure against.
    if (pendingRelease || !unconfirmedIdentifiers.empty() || identifiers.empty() || !frontier || !lane ||
        frontier->screenFrame != lane->screenFrame)
        return {};
    // How far the lane now falls short of the frontier: edges at 900 then and 960 now give a room
    // of 60.
    const double room = lane->leadingEdge - frontier->leadingEdge;
    if (!(room > 0)) return {};
    const double margin = frontier->laidOutCount <= lane->laidOutCount ? releaseMargin : 0;

    std::vector<std::string> units;
    const auto consider = [&](const std::string& id) {
        if (!identifiers.contains(id)) return;
        auto u = unit(id);
        if (std::find(units.begin(), units.end(), u) == units.end()) units.push_back(std::move(u));
    };
    // The caller's order sets the priority; latched items it does not mention follow in ascending
    // order, so none is passed over.
    for (const auto& id : order)
        consider(id);
    for (const auto& id : identifiers)
        consider(id); // a std::set walks in ascending order

    for (const auto& u : units) {
        // After a failure at a room of 30 the unit waits for a room of 44. Skipping it still lets
        // a later unit have its turn.
        if (auto failed = failedReleaseRooms.find(u);
            failed != failedReleaseRooms.end() && failed->second + retryExtraRoom > room)
            continue;
        std::vector<double> widths;
        // Counts every catalogued item of the unit, latched or not, because the application comes
        // back as a whole.
        for (const auto& item : catalog) {
            if (unit(item.id) != u) continue;
            auto measured = measuredWidths.find(item.id);
            widths.push_back(measured != measuredWidths.end() ? measured->second : unmeasuredWidth);
        }
        if (widths.empty()) widths.push_back(unmeasuredWidth);
        double needed = 0;
        for (double w : widths)
            needed += lane->itemSpacing + std::max(w, 0.0);
        // With a spacing of 6, widths of 24 and 28 need 64; with the margin of 8 a room of 71.5 is
        // just enough, the half point being tolerance. A unit that does not fit leaves the turn to
        // the next.
        if (margin + needed <= room + 0.5) {
            std::set<std::string> released;
            for (const auto& id : identifiers)
                if (unit(id) == u) released.insert(id);
            for (const auto& id : released)
                identifiers.erase(id);
            // Remembers what to latch again and at which room, should a later scan find something
            // newly trapped.
            pendingRelease = PendingRelease{u, released, room, now};
            return released;
        }
    }
    return {};
}

// Takes the bundle set as an argument so that callers walking a list derive it once. An ordinary
// item is held through its bundle even if its own id was never latched; a system item needs its
// own id.
bool NativeExpandedRescueLatch::isHeld(const MenuBarItemSnapshot& item,
                                       const std::set<std::string>& hiddenBundles) const {
    if (identifiers.contains(item.id)) return true;
    return !NativeVisibilityPolicy::isSystemIdentifier(item.id) &&
           hiddenBundles.contains(LocalizedText::lowercased(item.bundleIdentifier));
}

// Mixes two kinds of entry: bundle identifiers for applications and lower-cased item ids for
// system items.
std::set<std::string> NativeExpandedRescueLatch::keptOutIdentifiers() const {
    auto kept = NativeVisibilityPolicy::hiddenBundleIdentifiers(identifiers);
    for (const auto& id : identifiers)
        if (NativeVisibilityPolicy::isSystemIdentifier(id)) kept.insert(LocalizedText::lowercased(id));
    return kept;
}

bool NativeExpandedRescueLatch::holds(const MenuBarItemSnapshot& item) const {
    return isHeld(item, NativeVisibilityPolicy::hiddenBundleIdentifiers(identifiers));
}

namespace {

MenuBarItemSnapshot placeholder(MenuBarItemSnapshot item) {
    item.frame = Rect::zero();
    item.zone = MenuBarZone::visible;
    item.isParked = false;
    return item;
}

} // namespace

std::vector<MenuBarItemSnapshot>
NativeExpandedRescueLatch::pendingItems(const std::vector<MenuBarItemSnapshot>& catalog,
                                        const std::set<std::string>& presentIdentifiers,
                                        const std::set<std::string>& runningBundleIdentifiers) const {
    const auto hiddenBundles = NativeVisibilityPolicy::hiddenBundleIdentifiers(identifiers);
    std::set<std::string> taken;
    std::vector<MenuBarItemSnapshot> result;
    for (const auto& item : catalog) {
        if (!isHeld(item, hiddenBundles)) continue;
        if (!NativeVisibilityPolicy::isSystemIdentifier(item.id) &&
            !runningBundleIdentifiers.contains(LocalizedText::lowercased(item.bundleIdentifier)))
            continue;
        // The presence test comes first, so `taken` collects just the ids that are reported, each
        // once and in catalog order.
        if (presentIdentifiers.contains(item.id) || !taken.insert(item.id).second) continue;
        result.push_back(placeholder(item));
    }
    return result;
}

std::vector<MenuBarItemSnapshot>
NativeExpandedRescueLatch::presenting(const std::vector<MenuBarItemSnapshot>& items,
                                      const std::vector<MenuBarScreenGeometry>& screens) const {
    const auto reasons = NotchRescuePolicy::trapReasons(items, screens);
    const auto hiddenBundles = NativeVisibilityPolicy::hiddenBundleIdentifiers(identifiers);
    std::vector<MenuBarItemSnapshot> result;
    result.reserve(items.size());
    // `reasons` runs parallel to `items`, and each item yields one result, so order and count are
    // preserved.
    for (std::size_t k = 0; k < items.size(); ++k) {
        // Held is tested before stacked: a latched item that is also stacked becomes an unparked
        // placeholder. Items trapped for another reason pass through unchanged.
        if (isHeld(items[k], hiddenBundles)) {
            result.push_back(placeholder(items[k]));
        } else if (reasons[k] == NotchRescuePolicy::TrapReason::stacked) {
            auto parked = items[k];
            parked.isParked = true;
            result.push_back(std::move(parked));
        } else {
            result.push_back(items[k]);
        }
    }
    return result;
}
