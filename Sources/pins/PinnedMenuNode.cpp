/*
 * Models an application's menu as a tree, finds a pinned entry in it again by a stored path, and
 * decides which entries may be pinned. A chosen element becomes a trail of titled nodes, steps
 * turns that trail into storable titles and identifiers, and resolve later walks those steps down
 * a freshly read tree. Each walk looks through untitled nodes, so wrappers around a submenu never
 * appear in a path. The pointers handed out point into the tree, which must outlive them and stay
 * unchanged. The policy functions at the end judge nodes, status items and titles without changing
 * them.
 */
#include "Sources/pins/PinnedMenuNode.hpp"

#include "Sources/items/LocalizedText.hpp"
#include "Sources/pins/MenuTitle.hpp"

#include <unicode/unistr.h>

#include <algorithm>
#include <deque>

bool PinnedMenuNode::isTitled() const {
    return MenuTitle::normalized(title).has_value();
}

// Walks breadth first and opens only untitled nodes, so a titled node ends its branch and its own
// children belong to the next level. Shallower entries come first: for children [untitled holding
// A, B] the result is B, A. steps and resolve both use this list, so what counts as a sibling is
// the same when a path is stored and when it is followed.
std::vector<const PinnedMenuNode*> PinnedMenuNode::labeledChildren() const {
    std::vector<const PinnedMenuNode*> result;
    std::deque<const PinnedMenuNode*> queue;
    for (const auto& child : children)
        queue.push_back(&child);
    while (!queue.empty()) {
        const PinnedMenuNode* node = queue.front();
        queue.pop_front();
        if (node->isTitled())
            result.push_back(node);
        else
            for (const auto& child : node->children)
                queue.push_back(&child);
    }
    return result;
}

// The node's own mark wins; otherwise the first mark found under untitled children counts, because
// labeledChildren reads those as part of this level. Titled children are left out, since their
// contents form a level of their own.
PinnedMenuNode::Unread PinnedMenuNode::levelUnread() const {
    if (unread != Unread::none) return unread;
    for (const auto& child : children)
        if (!child.isTitled())
            if (const Unread below = child.levelUnread(); below != Unread::none) return below;
    return Unread::none;
}

// Searches depth first below this node, which is not tested itself. Titled ancestors are put in
// front as the recursion returns, so the trail runs from the outermost entry to the target, with
// untitled wrappers left out. A target without a title gives no trail, as no step could name it.
std::optional<std::vector<const PinnedMenuNode*>> PinnedMenuNode::trail(std::int64_t target) const {
    for (const auto& child : children) {
        if (child.elementIndex == target) {
            if (!child.isTitled()) return std::nullopt;
            return std::vector<const PinnedMenuNode*>{&child};
        }
        if (auto below = child.trail(target)) {
            if (child.isTitled()) below->insert(below->begin(), &child);
            return below;
        }
    }
    return std::nullopt;
}

// An identifier is worth storing only if it singles out one sibling, so a blank one, one starting
// with "_NS:" or one that two siblings carry gives nullopt, and the step then relies on its title.
std::optional<std::string>
PinnedMenuNode::stableIdentifier(const std::vector<const PinnedMenuNode*>& siblings) const {
    if (!identifier) return std::nullopt;
    std::string trimmed = LocalizedText::trimmed(*identifier);
    if (trimmed.empty() || trimmed.starts_with("_NS:")) return std::nullopt;
    const auto sharing = std::count_if(siblings.begin(), siblings.end(), [&](const PinnedMenuNode* sibling) {
        return sibling->identifier == trimmed;
    });
    if (sharing != 1) return std::nullopt;
    return trimmed;
}

// Each node is compared with the labelled children of the node before it, starting from this one,
// so the trail must begin at this node's level and have no gaps.
std::vector<PinnedMenuStep> PinnedMenuNode::steps(const std::vector<const PinnedMenuNode*>& trail) const {
    std::vector<PinnedMenuStep> path;
    const PinnedMenuNode* parent = this;
    for (const PinnedMenuNode* node : trail) {
        path.push_back({node->title.value_or(""), node->stableIdentifier(parent->labeledChildren())});
        parent = node;
    }
    return path;
}

// An identifier decides only when exactly one candidate has it. With no match or several, the
// title is tried, so an entry whose identifier changed is still found by name. Two candidates with
// the wanted title give Many{2} rather than a guess at the first.
PinnedMenuNode::StepMatch PinnedMenuNode::match(const PinnedMenuStep& step,
                                                const std::vector<const PinnedMenuNode*>& candidates) {
    if (step.identifier) {
        const PinnedMenuNode* found = nullptr;
        std::size_t count = 0;
        for (const PinnedMenuNode* node : candidates)
            if (node->identifier == step.identifier) found = node, ++count;
        if (count == 1) return One{found};
    }
    const auto wanted = MenuTitle::normalized(step.title);
    if (!wanted) return None{};
    const PinnedMenuNode* found = nullptr;
    std::size_t count = 0;
    for (const PinnedMenuNode* node : candidates)
        if (MenuTitle::normalized(node->title) == wanted) found = node, ++count;
    if (count == 0) return None{};
    if (count == 1) return One{found};
    return Many{count};
}

namespace {
std::vector<std::string> rawTitles(const std::vector<const PinnedMenuNode*>& nodes) {
    std::vector<std::string> titles;
    for (const PinnedMenuNode* node : nodes)
        if (node->title) titles.push_back(*node->title);
    return titles;
}
} // namespace

PinnedMenuNode::Resolution PinnedMenuNode::resolve(const std::vector<PinnedMenuStep>& path) const {
    // An empty path names no entry, so it counts as missing at step 0 instead of resolving to an
    // empty trail.
    if (path.empty()) return Missing{0, rawTitles(labeledChildren())};
    Resolved resolved;
    const PinnedMenuNode* current = this;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto offered = current->labeledChildren();
        const StepMatch found = match(path[i], offered);
        if (const auto* one = std::get_if<One>(&found)) {
            resolved.trail.push_back(one->node);
            current = one->node;
        } else if (const auto* many = std::get_if<Many>(&found)) {
            return Ambiguous{i, many->count};
        } else {
            // stepIndex tells how many steps succeeded before this one, while the offered titles
            // and the unread mark describe the level where the walk stopped.
            return Missing{i, rawTitles(offered), current->levelUnread()};
        }
    }
    return resolved;
}

const PinnedMenuNode* PinnedMenuNode::emptyLevelParent(const std::vector<PinnedMenuStep>& path) const {
    const auto resolution = resolve(path);
    const auto* missing = std::get_if<Missing>(&resolution);
    if (!missing || !missing->offered.empty() || missing->stepIndex < 1 || missing->unread != Unread::none)
        return nullptr;
    // Resolves just the steps that succeeded. For a path of three steps that fails at index 2 with
    // nothing offered, the first two are followed again and the second one's node is the candidate
    // parent.
    const auto above =
        resolve({path.begin(), path.begin() + static_cast<std::ptrdiff_t>(missing->stepIndex)});
    const auto* reached = std::get_if<Resolved>(&above);
    if (!reached || reached->trail.empty()) return nullptr;
    // Only a submenu fills when its entry is pressed. An entry that holds none acts by itself
    // (an application rebuilt it from a submenu into a plain command): pressing it to "fill" it
    // would run it.
    const PinnedMenuNode* parent = reached->trail.back();
    return parent->holdsSubmenu() ? parent : nullptr;
}

bool PinnedMenuNode::holdsSubmenu() const {
    return std::any_of(children.begin(), children.end(),
                       [](const PinnedMenuNode& child) { return child.role == "AXMenu"; });
}

namespace PinnedActionPolicy {

// Compared as whole words with the output of MenuTitle::normalized, so a new phrase must be in
// that form, with single spaces and no punctuation.
const std::array<const char*, 21> disruptivePhrases = {
    "quit",      "exit",      "sign out", "log out", "logout", "disconnect", "turn off",
    "restart",   "shut down", "delete",   "remove",  "erase",  "reset",      "clear",
    "uninstall", "eject",     "pause",    "stop",    "send",   "share",      "publish"};

std::string reason(NodeExclusion exclusion) {
    switch (exclusion) {
    case NodeExclusion::toggle:
        return "Switches, checkboxes and sliders can't be pinned";
    case NodeExclusion::disabled:
        return "Disabled right now";
    case NodeExclusion::notPressable:
        return "Can't be pressed";
    }
    return {};
}

bool isExcludedRole(const std::string& role) {
    static const std::array<const char*, 6> roles = {"AXCheckBox", "AXSwitch",      "AXToggle",
                                                     "AXSlider",   "AXRadioButton", "AXIncrementor"};
    return std::any_of(roles.begin(), roles.end(), [&](const char* excluded) { return role == excluded; });
}

// The order picks the reason shown: a disabled checkbox is reported as a toggle, not as disabled.
// A plain entry with a check mark also counts as a toggle, whatever its role.
std::optional<NodeExclusion> exclusion(const PinnedMenuNode& node) {
    if (isExcludedRole(node.role) || (node.subrole && isExcludedRole(*node.subrole)))
        return NodeExclusion::toggle;
    if (node.isChecked) return NodeExclusion::toggle;
    if (!node.isEnabled) return NodeExclusion::disabled;
    if (std::find(node.actions.begin(), node.actions.end(), "AXPress") == node.actions.end())
        return NodeExclusion::notPressable;
    return std::nullopt;
}

// Entries above the last are tested by role only, so a disabled or unpressable parent does not
// exclude the target. The last one must pass the full check.
std::optional<NodeExclusion> exclusion(const std::vector<const PinnedMenuNode*>& trail) {
    if (trail.empty()) return std::nullopt;
    for (std::size_t i = 0; i + 1 < trail.size(); ++i)
        if (isExcludedRole(trail[i]->role)) return NodeExclusion::toggle;
    return exclusion(*trail.back());
}

// The first matching rule wins. The clock is therefore reported as private content even when it
// has no frame, and a Control Center item without a usable frame is unavailable rather than one
// that opens a panel.
std::optional<StatusItemExclusion> statusItemExclusion(const std::string& bundleIdentifier,
                                                       const std::optional<std::string>& identifier,
                                                       const std::optional<Rect>& frame, bool isEnabled,
                                                       const std::string& ownBundleIdentifier) {
    if (bundleIdentifier == ownBundleIdentifier) return StatusItemExclusion::corvane;
    if (identifier == "com.apple.menuextra.clock") return StatusItemExclusion::privateContent;
    if (bundleIdentifier == "com.apple.notificationcenterui") return StatusItemExclusion::privateContent;
    // Written as !(x > 0) so that a NaN size is refused along with zero and negative ones.
    if (!frame || !(frame->width() > 0) || !(frame->height() > 0) || !isEnabled)
        return StatusItemExclusion::unavailable;
    if (bundleIdentifier == "com.apple.controlcenter" || bundleIdentifier == "com.apple.Spotlight")
        return StatusItemExclusion::opensPanel;
    return std::nullopt;
}

bool looksDisruptive(const std::vector<std::string>& titles) {
    for (const auto& title : titles) {
        const auto normalized = MenuTitle::normalized(title);
        if (!normalized) continue;
        const icu::UnicodeString text = icu::UnicodeString::fromUTF8(*normalized);
        // Each title is rebuilt as words with one space on both sides, so a phrase matches only at
        // word boundaries: "log-out" becomes " log out " and matches, while "stopwatch" does not
        // match "stop".
        icu::UnicodeString words(u" ");
        bool inWord = false;
        for (int32_t i = 0; i < text.length();) {
            const UChar32 c = text.char32At(i);
            // A character outside the basic plane takes two UTF-16 units, so the index moves by
            // the character's length.
            i += U16_LENGTH(c);
            if (LocalizedText::isAlphanumeric(static_cast<char32_t>(c))) {
                words.append(c);
                inWord = true;
            } else if (inWord) {
                words.append(u' ');
                inWord = false;
            }
        }
        if (inWord) words.append(u' ');
        std::string spaced;
        words.toUTF8String(spaced);
        for (const char* phrase : disruptivePhrases)
            if (spaced.find(" " + std::string(phrase) + " ") != std::string::npos) return true;
    }
    return false;
}

} // namespace PinnedActionPolicy
