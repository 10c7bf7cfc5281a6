/*
 * Decides what a recorded click means and words the refusals. A clicked chain is reduced to its
 * leaf, which gives both the kind of hit and the titles leading to it; steps() then turns the
 * clicked node, or failing that the titles, into a path or a refusal. A path built from a tree is
 * resolved against that tree again before it is accepted. Nothing is stored between calls, so the
 * outcome rests on the arguments alone.
 */
#include "Sources/recording/PinRecordingRules.hpp"

#include "Sources/pins/MenuTitle.hpp"

#include <algorithm>

namespace {

using namespace PinRecordingOwners;

std::string quoted(const std::string& title) {
    return "\"" + title + "\"";
}

// A title the engine could never match again (an image-only item, blanks) makes no path.
bool allComparable(const std::vector<std::string>& titles) {
    // An empty list passes this test, so fallback() checks for one separately.
    return std::all_of(titles.begin(), titles.end(),
                       [](const std::string& t) { return MenuTitle::normalized(t).has_value(); });
}

} // namespace

std::string PinRecordingRefusal::message() const {
    using NodeExclusion = PinnedActionPolicy::NodeExclusion;
    if (const auto* e = std::get_if<Excluded>(&reason)) {
        switch (e->exclusion) {
        case NodeExclusion::toggle:
            return quoted(e->title) +
                   " is a switch or checkbox, so it can't be pinned. Choose an item that does something.";
        case NodeExclusion::disabled:
            return quoted(e->title) + " is disabled right now. Choose another item.";
        case NodeExclusion::notPressable:
            return quoted(e->title) + " can't be pressed. Choose another item.";
        }
    }
    if (const auto* a = std::get_if<Ambiguous>(&reason))
        return "More than one item is called " + quoted(a->title) + ", so Corvane can't pin it reliably.";
    if (const auto* o = std::get_if<OutOfReach>(&reason))
        return quoted(o->title) +
               " is too far down a long menu for Corvane to reach, so it can't be pinned. Choose an item "
               "higher up.";
    if (const auto* d = std::get_if<TooDeep>(&reason))
        return quoted(d->title) +
               " is too many submenus deep for Corvane to reach, so it can't be pinned. Choose an item "
               "higher up.";
    // The other four alternatives have returned by now. A new alternative in `reason` needs its
    // own branch above, or std::get throws here.
    switch (std::get<Simple>(reason)) {
    case Simple::unsupportedPopup:
        return "Record a Pin works with apps that use standard Mac menus. Apps whose menu bar icon opens a "
               "custom popup window aren't supported.";
    case Simple::notFromMenuBar:
        return "Record a Pin works with menus opened from the menu bar. Click a menu bar item first.";
    case Simple::privateContent:
        return "The clock and Notification Center show private notifications, so they can't be pinned.";
    case Simple::unreadable:
        break;
    }
    return "Corvane couldn't read that menu. Open it and try again.";
}

namespace PinRecordingHits {

// The leaf may lie under the pointer's element, as when a text inside the item is hit: text, then
// menu item gives 1. A menu item at index 3 or beyond does not count.
std::optional<std::size_t> leafIndex(const std::vector<PinRecordingElement>& chain) {
    for (std::size_t i = 0; i < chain.size() && i < 3; ++i)
        if (chain[i].role == "AXMenuItem") return i;
    return std::nullopt;
}

PinRecordingHit classify(const std::vector<PinRecordingElement>& chain, PinRecordingAnchor anchor,
                         bool knownStatusMenu) {
    const auto leaf = leafIndex(chain);
    if (!leaf) return PinRecordingHit::notMenuItem;
    // Tested before the anchor, so an item that opens a submenu is no choice in either kind of
    // menu, and the recording waits for the next click.
    if (chain[*leaf].hasSubmenu) return PinRecordingHit::submenuOpener;
    if (anchor == PinRecordingAnchor::appMenuBar) return PinRecordingHit::appMenuItem;
    if (anchor == PinRecordingAnchor::statusItem || knownStatusMenu) return PinRecordingHit::statusMenuItem;
    return PinRecordingHit::unanchoredMenuItem;
}

// The chain runs from the leaf outwards, hence the reversal. Item "Export", its menu, then menu
// bar item "File" gives {"File", "Export"} for the application's menu bar, but {"Export"} for a
// status item, where the menu bar item's role is not accepted.
std::vector<std::string> titlePath(const std::vector<PinRecordingElement>& chain, PinnedMenuOrigin origin) {
    const auto leaf = leafIndex(chain);
    if (!leaf) return {};
    std::vector<std::string> titles;
    for (std::size_t i = *leaf; i < chain.size(); ++i) {
        const auto& e = chain[i];
        const bool accepted =
            e.role == "AXMenuItem" || (origin == PinnedMenuOrigin::appMenuBar && e.role == "AXMenuBarItem");
        if (accepted && e.title) titles.push_back(*e.title);
    }
    std::reverse(titles.begin(), titles.end());
    return titles;
}

} // namespace PinRecordingHits

namespace PinRecordingPath {

namespace {

Result fromTrail(const PinnedMenuNode& root, const std::vector<const PinnedMenuNode*>& trail,
                 const std::vector<std::string>& fallbackTitles) {
    if (trail.empty()) return PinRecordingRefusal::unreadable();
    const std::string name = trail.back()->title      ? *trail.back()->title
                             : fallbackTitles.empty() ? std::string()
                                                      : fallbackTitles.back();
    if (auto exclusion = PinnedActionPolicy::exclusion(trail))
        return PinRecordingRefusal::excluded(name, *exclusion);
    std::vector<PinnedMenuStep> path = root.steps(trail);
    // A path is worth keeping when it leads back to the clicked element. If two items are called
    // "Open", at indexes 4 and 7, and a click on 7 yields steps that resolve to 4, the pin would
    // run the wrong one, so it is refused.
    const auto check = root.resolve(path);
    if (const auto* found = std::get_if<PinnedMenuNode::Resolved>(&check)) {
        if (!found->trail.empty() && found->trail.back()->elementIndex == trail.back()->elementIndex)
            return path;
        return PinRecordingRefusal::ambiguous(name);
    }
    // Names the step that matched several items, which may be a parent menu rather than the
    // clicked item.
    if (const auto* many = std::get_if<PinnedMenuNode::Ambiguous>(&check);
        many && many->stepIndex < path.size())
        return PinRecordingRefusal::ambiguous(path[many->stepIndex].title);
    return PinRecordingRefusal::ambiguous(name);
}

// Refuses an empty list, so that callers may take back() of the path.
Result fallback(const std::vector<std::string>& titles) {
    if (titles.empty() || !allComparable(titles)) return PinRecordingRefusal::unreadable();
    std::vector<PinnedMenuStep> path;
    for (const auto& title : titles)
        path.push_back({title, std::nullopt});
    return path;
}

} // namespace

Result steps(const PinnedMenuNode* root, std::optional<std::int64_t> clickedElementIndex,
             const std::vector<std::string>& fallbackTitles, bool cutShort) {
    if (!root) return fallback(fallbackTitles);
    // An index without a trail in this tree is not an error; the titles are tried next.
    if (clickedElementIndex)
        if (auto trail = root->trail(*clickedElementIndex)) return fromTrail(*root, *trail, fallbackTitles);
    if (fallbackTitles.empty()) return PinRecordingRefusal::unreadable();
    const auto fallbackPath = fallback(fallbackTitles);
    if (std::holds_alternative<PinRecordingRefusal>(fallbackPath)) return fallbackPath;
    const auto resolution = root->resolve(std::get<std::vector<PinnedMenuStep>>(fallbackPath));
    // Going through fromTrail() applies the exclusions to an item found by its titles as well.
    if (const auto* found = std::get_if<PinnedMenuNode::Resolved>(&resolution))
        return fromTrail(*root, found->trail, fallbackTitles);
    if (const auto* many = std::get_if<PinnedMenuNode::Ambiguous>(&resolution);
        many && many->stepIndex < fallbackTitles.size())
        return PinRecordingRefusal::ambiguous(fallbackTitles[many->stepIndex]);
    // Titles the read does not hold usually name an item the menu gained since it opened, and a run
    // reads the menu afresh. But a level the read left partly unread is read no further by a run:
    // the item lies beyond it for good. Where the read ran out of nodes anywhere, only a level that
    // was read empty (one that fills when its parent is pressed) lets the titles stand.
    if (const auto* missing = std::get_if<PinnedMenuNode::Missing>(&resolution)) {
        using Unread = PinnedMenuNode::Unread;
        if (missing->unread == Unread::pastDepth) return PinRecordingRefusal::tooDeep(fallbackTitles.back());
        // Take two titles, a read that was cut short, and the second title missing (step 1). If
        // that level offered nothing, the titles stand; if it offered three other items, the item
        // is out of reach. A first title missing at step 0 is refused too, since no parent is
        // there to press.
        const bool fillsWhenPressed = missing->offered.empty() && missing->stepIndex >= 1;
        if (missing->unread == Unread::pastBudget || (cutShort && !fillsWhenPressed))
            return PinRecordingRefusal::outOfReach(fallbackTitles.back());
    }
    // These titles were not matched to a node, so the capture code reads the clicked item itself
    // before it accepts them.
    return fallbackPath;
}

} // namespace PinRecordingPath

namespace PinRecordingTrayPolicy {

// The order decides the reason given: an item with the clock's identifier counts as private even
// if its owner is also a panel owner. Unlike the check on a captured status item, the panel test
// here ignores whether the item is enabled or has a frame.
std::optional<PinnedActionPolicy::StatusItemExclusion> exclusion(const MenuBarItemSnapshot& item,
                                                                 const std::string& ownBundleIdentifier) {
    using E = PinnedActionPolicy::StatusItemExclusion;
    if (item.bundleIdentifier == ownBundleIdentifier) return E::corvane;
    if (item.accessibilityIdentifier == clockIdentifier) return E::privateContent;
    if (isPrivateOwner(item.bundleIdentifier)) return E::privateContent;
    if (isPanelOwner(item.bundleIdentifier)) return E::opensPanel;
    return std::nullopt;
}

} // namespace PinRecordingTrayPolicy
