/*
 * Works out which items of running applications are absent from a scan and hands them back as
 * visible, unparked snapshots. A pass over the extras adds one entry per application; a pass over
 * the catalog then adds Control Center items, the items of latched applications, and applications
 * whose extras showed nothing. Both passes share one set of bundles already accounted for, so
 * their order decides which source describes an application. Nothing is kept between calls.
 */
#include "Sources/native/NativeCrowdedOutPolicy.hpp"

#include "Sources/items/LocalizedText.hpp"
#include "Sources/native/NativeVisibilityPolicy.hpp"

namespace NativeCrowdedOutPolicy {

namespace {

constexpr const char* controlCenter = "com.apple.controlcenter";

std::string lowered(std::string_view text) {
    return LocalizedText::lowercased(text);
}

// A catalogued or queried item reported as crowded out: shown, never parked, at `frame`.
MenuBarItemSnapshot placed(MenuBarItemSnapshot snapshot, const Rect& frame) {
    snapshot.frame = frame;
    snapshot.zone = MenuBarZone::visible;
    snapshot.isParked = false;
    return snapshot;
}

} // namespace

std::vector<MenuBarItemSnapshot>
missingItems(const std::vector<MenuBarItemSnapshot>& scanned,
             const std::vector<ExtrasMenuBarPresence>& extras,
             const std::vector<MenuBarItemSnapshot>& catalog, const std::set<std::string>& hiddenIdentifiers,
             bool includesConfiguredHidden, const std::set<std::string>& latchedIdentifiers,
             const std::map<std::string, std::int32_t>& runningProcessIdentifiers,
             const std::set<std::int32_t>& launchingProcessIdentifiers,
             const std::optional<std::string>& ownBundleIdentifier) {
    std::set<std::string> scannedBundles;
    std::set<std::string> scannedIdentifiers;
    for (const auto& item : scanned) {
        scannedBundles.insert(lowered(item.bundleIdentifier));
        scannedIdentifiers.insert(item.id);
    }
    const std::set<std::string> latchedBundles =
        NativeVisibilityPolicy::hiddenBundleIdentifiers(latchedIdentifiers);
    std::set<std::string> catalogBundles;
    for (const auto& item : catalog)
        catalogBundles.insert(lowered(item.bundleIdentifier));

    // The first presence with items of each bundle lends its frames.
    std::map<std::string, const ExtrasMenuBarPresence*> presences;
    // `try_emplace` leaves an existing entry untouched, so a second presence of the same bundle
    // changes nothing. The map holds pointers into `extras`, which outlives it.
    for (const auto& presence : extras)
        if (presence.itemCount >= 1) presences.try_emplace(lowered(presence.bundleIdentifier), &presence);
    // Frames without area are passed over: of x = 0 with no width, x = 940 and x = 910, the last
    // wins. A bundle with no presence or no usable frame gets a default Rect.
    const auto leftmostFrame = [&presences](const std::string& bundle) {
        const auto found = presences.find(bundle);
        if (found == presences.end()) return Rect();
        std::optional<Rect> leftmost;
        for (const Rect& frame : found->second->frames)
            if (frame.width() > 0 && frame.height() > 0 && (!leftmost || frame.minX() < leftmost->minX()))
                leftmost = frame;
        return leftmost.value_or(Rect());
    };

    // Bundles that need no entry or already have one. Inserting a key below both tests and claims
    // it, which holds an unlatched application to one entry across the two passes.
    std::set<std::string> accounted = scannedBundles;
    if (ownBundleIdentifier) accounted.insert(lowered(*ownBundleIdentifier));
    // A configured-hidden application counts as crowded out only while it is latched.
    if (!includesConfiguredHidden)
        for (const auto& bundle : NativeVisibilityPolicy::hiddenBundleIdentifiers(hiddenIdentifiers))
            if (!latchedBundles.contains(bundle)) accounted.insert(bundle);

    std::vector<MenuBarItemSnapshot> result;
    for (const auto& presence : extras) {
        if (presence.itemCount < 1) continue;
        const std::string key = lowered(presence.bundleIdentifier);
        if (key == controlCenter) continue;
        // Left to the catalog pass, which can report the items one by one. A latched application
        // the catalog does not know still gets its single entry here.
        if (latchedBundles.contains(key) && catalogBundles.contains(key)) continue;
        const auto running = runningProcessIdentifiers.find(key);
        if (running == runningProcessIdentifiers.end()) continue;
        if (!accounted.insert(key).second) continue;
        MenuBarItemSnapshot snapshot;
        // The entry stands for the whole application, so its id is the bundle identifier. With
        // three items the label becomes the application's name followed by "3 icons hide
        // together".
        snapshot.id = presence.bundleIdentifier;
        snapshot.name = presence.applicationName;
        snapshot.applicationName = presence.itemCount == 1
                                       ? presence.applicationName
                                       : presence.applicationName + " \u00B7 " +
                                             std::to_string(presence.itemCount) + " icons hide together";
        snapshot.bundleIdentifier = presence.bundleIdentifier;
        snapshot.processIdentifier = presence.processIdentifier;
        snapshot.statusItemIndex = 0;
        snapshot.isMovable = true;
        result.push_back(placed(snapshot, latchedBundles.contains(key) ? Rect() : leftmostFrame(key)));
    }

    for (const auto& item : catalog) {
        const std::string key = lowered(item.bundleIdentifier);
        if (key == controlCenter) {
            // Control Center items share one bundle, so they are judged by their own id, and no
            // running process is asked for. The insert below drops both scanned ids and catalog
            // duplicates.
            const bool counts = latchedIdentifiers.contains(item.id) ||
                                (includesConfiguredHidden && hiddenIdentifiers.contains(item.id));
            if (counts && scannedIdentifiers.insert(item.id).second) result.push_back(placed(item, Rect()));
            continue;
        }
        const auto running = runningProcessIdentifiers.find(key);
        if (running == runningProcessIdentifiers.end()) continue;
        if (latchedBundles.contains(key)) {
            // One scanned item of the bundle is enough to leave out all its catalogued items;
            // otherwise each id passes once.
            if (scannedBundles.contains(key) || !scannedIdentifiers.insert(item.id).second) continue;
            accounted.insert(key);
            MenuBarItemSnapshot copy = placed(item, Rect());
            // The catalog comes from earlier scans, so the process identifier is taken from the
            // current run.
            copy.processIdentifier = running->second;
            result.push_back(copy);
            continue;
        }
        // A freshly launched application is not reported until its extras show items.
        if (launchingProcessIdentifiers.contains(running->second) && !presences.contains(key)) continue;
        // An unlatched application whose extras show items was claimed in the first pass. What
        // gets through here has no presence, so its first catalogued item stands for it, with an
        // empty frame.
        if (!accounted.insert(key).second) continue;
        MenuBarItemSnapshot copy = placed(item, leftmostFrame(key));
        copy.processIdentifier = running->second;
        result.push_back(copy);
    }
    return result;
}

} // namespace NativeCrowdedOutPolicy
