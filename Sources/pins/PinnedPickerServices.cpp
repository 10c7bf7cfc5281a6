// The controller's services for the item picker and for pin icons.

#include "Platform/api/Workspace.hpp"
#include "Sources/app/ItemIconImage.hpp"
#include "Sources/pins/MenuSessions.hpp"
#include "Sources/pins/PinnedActionsController.hpp"
#include "Sources/pins/PinnedIcon.hpp"

#include <algorithm>
#include <map>

namespace {

// Gives null when no application runs under that process or it has no icon. makePin then falls
// back to the bundle's icon, while loadStatusItems leaves the entry without one.
ui::ImagePtr runningIcon(std::int32_t processIdentifier) {
    const auto app = ns::runningApplication(processIdentifier);
    return app && app->icon ? itemIconImage(*app->icon) : nullptr;
}

} // namespace

// Reads the live items on the queue, then walks them twice. The first walk has to finish before
// the second starts, because a reference is recorded against the full candidate list of its
// application, later items included.
rt::Task<std::vector<PinnableStatusItem>> PinnedActionsController::loadStatusItems() {
    const std::string own = ns::mainBundleIdentifier().value_or("com.brimloft.corvane");
    auto listing = queue.run([] { return LiveStatusItems::all(); });
    std::vector<LiveStatusItem> live = co_await listing;
    // Each application's items in their own order, as a run will number them: a reference is
    // decided among these, the way Record a Pin decides it.
    std::map<std::string, std::vector<PinnedStatusItemReference::Candidate>> byApplication;
    for (const auto& item : live) {
        auto& candidates = byApplication[item.bundleIdentifier];
        // An item's slot is its index, with a negative index counted as 0. If index 2 comes first,
        // the list grows to three slots and 0 and 1 stay blank candidates until their items
        // arrive, so the order of the listing doesn't matter.
        const auto at = static_cast<std::size_t>(std::max<std::int64_t>(item.index, 0));
        if (candidates.size() <= at) candidates.resize(at + 1);
        candidates[at] = {item.identifier, item.label};
    }
    std::vector<PinnableStatusItem> items;
    items.reserve(live.size());
    for (auto& item : live) {
        PinnableStatusItem entry;
        entry.icon = runningIcon(item.processIdentifier);
        entry.exclusion = PinnedActionPolicy::statusItemExclusion(item.bundleIdentifier, item.identifier,
                                                                  item.frame, item.isEnabled, own);
        entry.reference = PinnedStatusItemReference::recording(
            byApplication[item.bundleIdentifier],
            static_cast<std::size_t>(std::max<std::int64_t>(item.index, 0)));
        // Moved last: the icon, the exclusion and the reference above are all read from `item`.
        entry.item = std::move(item);
        items.push_back(std::move(entry));
    }
    co_return items;
}

// Answers with the menu's tree or a failure. Permission is asked for again on each read, before
// any work is queued.
rt::Task<PinnedMenuRead> PinnedActionsController::readMenu(LiveStatusItem item) {
    if (!accessibilityPermission.refresh())
        co_return PinnedRunFailure{PinnedRunFailure::AccessibilityDenied{}};
    auto reading = queue.run([item]() -> PinnedMenuRead {
        StatusMenuSession session(item);
        std::optional<PinnedMenuNode> tree;
        // The snapshot is taken while the menu is open, and close() follows whether or not open()
        // succeeded. An empty `tree` therefore covers both a menu that didn't open and one that
        // gave no snapshot, and both are answered as MenuDidNotOpen.
        if (session.open(menuOpenTimeout)) tree = session.snapshot();
        session.close();
        if (tree) return std::move(*tree);
        return PinnedRunFailure{PinnedRunFailure::MenuDidNotOpen{item.applicationName}};
    });
    PinnedMenuRead read = co_await reading;
    co_return read;
}

// Builds the pin but doesn't store it. It is named after the last item of the trail, or after the
// application when the trail is empty or that item has no title.
PinnedAction PinnedActionsController::makePin(const PinnableStatusItem& chosen, const PinnedMenuNode& root,
                                              const std::vector<const PinnedMenuNode*>& trail) const {
    const LiveStatusItem& item = chosen.item;
    PinnedAction pin;
    pin.id = rt::Uuid::generate();
    pin.name = !trail.empty() && trail.back()->title ? *trail.back()->title : item.applicationName;
    pin.bundleIdentifier = item.bundleIdentifier;
    pin.applicationName = item.applicationName;
    pin.statusItem = chosen.reference;
    pin.path = root.steps(trail);
    ui::ImagePtr icon = runningIcon(item.processIdentifier);
    if (!icon) icon = applicationIconImage(item.bundleIdentifier);
    pin.iconPNG = PinnedIcon::pngData(icon);
    return pin;
}

// Compares targets rather than ids, since makePin generates a new id each time and the same item
// chosen twice would never match by id. The first stored match is returned as a copy.
std::optional<PinnedAction> PinnedActionsController::existingPin(const PinnedAction& pin) const {
    for (const auto& stored : store->pins.get())
        if (stored.hasSameTarget(pin)) return stored;
    return std::nullopt;
}

namespace {
// Handed to the store as a function by both fillMissingIcons and adoptPins, so the store decides
// for which bundles an icon is drawn.
std::optional<std::vector<std::uint8_t>> drawnIcon(const std::string& bundle) {
    return PinnedIcon::pngData(applicationIconImage(bundle));
}
} // namespace

void PinnedActionsController::fillMissingIcons() {
    store->fillMissingIcons(drawnIcon);
}

void PinnedActionsController::adoptPins(std::vector<PinnedAction> pins) {
    store->replaceAll(std::move(pins), drawnIcon);
}
