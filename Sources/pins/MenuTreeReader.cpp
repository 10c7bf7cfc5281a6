/*
 * Reads the menus of other processes through Accessibility, lists their status items, and presses
 * a path of steps in a menu. A read walks the live elements into a tree of PinnedMenuNode and
 * appends each element to `elements`; a node's elementIndex is its place in that list, which is
 * how a later press gets from a node back to something it can act on. `read` and `snapshotMenuBar`
 * clear the list, so a tree's indices hold only until the next one starts. Depth and a shared node
 * budget bound each read, and a level cut short is marked unread, so that it is not taken for an
 * empty one.
 */
#include "Sources/pins/MenuTreeReader.hpp"

#include "Platform/api/Workspace.hpp"
#include "Sources/items/ElementAttributes.hpp"
#include "Sources/items/LocalizedText.hpp"
#include "Sources/pins/MenuTitle.hpp"

#include <algorithm>
#include <set>

namespace {

// In seconds. It is set on an element before its attributes are read in bulk, so a process that
// hangs delays each message by a bounded time.
constexpr float messagingTimeout = 1.0f;
// Counts every element the walk looks at, containers included, not just the items it collects. At
// the limit the walk stops and what was collected so far is used.
constexpr std::size_t liveWalkLimit = 256;

// Everything a node of the tree needs of its element, asked in one message (each message is a
// round trip to the menu's process); the actions take a second one.
constexpr std::string_view nodeAttributes[] = {
    "AXRole",     "AXTitle",           "AXDescription",          "AXValue",
    "AXHelp",     "AXSubrole",         "AXIdentifier",           "AXEnabled",
    "AXChildren", "AXMenuItemCmdChar", "AXMenuItemCmdModifiers", "AXMenuItemMarkChar"};
// The walk needs just enough to tell an item from a container and to go on into the container; the
// rest is read later, for collected items alone.
constexpr std::string_view walkAttributes[] = {"AXRole", "AXChildren"};
constexpr std::string_view liveItemAttributes[] = {
    "AXIdentifier", "AXTitle", "AXDescription", "AXValue", "AXHelp", "AXPosition", "AXSize", "AXEnabled"};

// The first of title, description, value and help that is not blank, trimmed.
std::optional<std::string> labelOf(const ElementAttributes& read) {
    // The order is the preference, and a blank text falls through to the next: title " " with
    // description "Volume" gives "Volume".
    for (const char* attribute : {"AXTitle", "AXDescription", "AXValue", "AXHelp"}) {
        auto text = read.string(attribute);
        if (!text) continue;
        std::string trimmed = LocalizedText::trimmed(*text);
        if (!trimmed.empty()) return trimmed;
    }
    return std::nullopt;
}

// Nothing when the attribute is absent, so the caller picks the default; for AXEnabled the callers
// here take true.
std::optional<bool> booleanOf(const ElementAttributes& read, std::string_view attribute) {
    const ax::Value* v = read.value(attribute);
    return v ? v->boolean() : std::nullopt;
}

// A missing attribute and one that holds no element list both come out as no children.
std::vector<ax::Element> childrenOf(const ElementAttributes& read) {
    const ax::Value* v = read.value("AXChildren");
    if (!v) return {};
    return v->elements().value_or(std::vector<ax::Element>{});
}

// The key equivalent as the menu shows it: modifier glyphs, then the character.
std::optional<std::string> shortcutOf(const ElementAttributes& read) {
    // Without a character there is no shortcut, whatever the modifiers say.
    const auto character = read.string("AXMenuItemCmdChar");
    if (!character || character->empty()) return std::nullopt;
    std::string text;
    const ax::Value* modifiers = read.value("AXMenuItemCmdModifiers");
    const auto bits = modifiers ? modifiers->integer() : std::nullopt;
    // Bit 8 means "without Command", so Command shows unless that bit is set. With "S": 0 gives
    // ⌘S, 1 gives ⇧⌘S, 12 (8 + 4) gives ⌃S. When the modifiers cannot be read, the result is the
    // same as for 0.
    if (bits) {
        if (*bits & 4) text += "\u2303";
        if (*bits & 2) text += "\u2325";
        if (*bits & 1) text += "\u21e7";
        if (!(*bits & 8)) text += "\u2318";
    } else {
        text += "\u2318";
    }
    return text + *character;
}

// A menu item counts as checked with any mark character, so a dash counts as well as a tick. A
// check box must have the value 1 exactly; 2 is not checked.
bool isCheckedOf(const ElementAttributes& read, const std::string& role) {
    if (role == "AXMenuItem") return !read.string("AXMenuItemMarkChar").value_or("").empty();
    if (role == "AXCheckBox") {
        const ax::Value* v = read.value("AXValue");
        return v && v->integer() == 1;
    }
    return false;
}

// Every error becomes nothing, so callers cannot tell an attribute the element lacks from a
// process that did not answer.
std::optional<ax::Value> value(const std::string& attribute, const ax::Element& element) {
    ax::Value out;
    if (ax::copyAttributeValue(element, attribute, out) != ax::Error::success) return std::nullopt;
    return out;
}

} // namespace

namespace MenuAX {

std::optional<std::string> string(const std::string& attribute, const ax::Element& element) {
    auto read = value(attribute, element);
    return read ? read->string() : std::nullopt;
}

std::vector<ax::Element> children(const ax::Element& element) {
    auto read = value("AXChildren", element);
    if (!read) return {};
    return read->elements().value_or(std::vector<ax::Element>{});
}

// Position and size come in one message, so they belong to the same read.
std::optional<Rect> frame(const ax::Element& element) {
    static constexpr std::string_view frameAttributes[] = {"AXPosition", "AXSize"};
    return ElementAttributes::read(element, frameAttributes).positionAndSize();
}

std::optional<std::string> label(const ax::Element& element) {
    static constexpr std::string_view labels[] = {"AXTitle", "AXDescription", "AXValue", "AXHelp"};
    return labelOf(ElementAttributes::read(element, labels));
}

std::optional<ax::Element> element(const std::string& attribute, const ax::Element& of) {
    auto read = value(attribute, of);
    return read ? read->element() : std::nullopt;
}

std::optional<bool> boolean(const std::string& attribute, const ax::Element& element) {
    auto read = value(attribute, element);
    return read ? read->boolean() : std::nullopt;
}

std::vector<std::string> actions(const ax::Element& element) {
    std::vector<std::string> names;
    if (ax::copyActionNames(element, names) != ax::Error::success) return {};
    return names;
}

} // namespace MenuAX

// Makes the indices of any earlier tree from this reader meaningless. The budget goes down by
// reference, so the whole tree shares it rather than each branch having its own.
PinnedMenuNode MenuTreeReader::read(const ax::Element& element) {
    elements.clear();
    ranOutOfNodes = false;
    int budget = maximumNodes;
    return node(element, 0, budget);
}

// Goes depth first and records the element before its children, so elementIndex is the number of
// elements recorded earlier: root 0, its first child 1, that child's child 2, the root's second
// child 3. Each call spends one node of the budget, and checking that some is left is up to the
// caller.
PinnedMenuNode MenuTreeReader::node(const ax::Element& element, int depth, int& budget) {
    budget -= 1;
    ax::setMessagingTimeout(element, messagingTimeout);
    PinnedMenuNode result;
    result.elementIndex = static_cast<std::int64_t>(elements.size());
    elements.push_back(element);
    const auto read = ElementAttributes::read(element, nodeAttributes);
    result.role = read.string("AXRole").value_or("?");
    // A menu item is known by its title alone, so one without a title stays untitled and does not
    // borrow its help text. Other roles, such as menus and bar items, may take any label.
    result.title = result.role == "AXMenuItem" ? read.string("AXTitle") : labelOf(read);
    const auto children = childrenOf(read);
    // The children are already known here but not visited. The mark is set only if there are some,
    // so a level that is truly empty stays distinguishable from one left unread.
    if (depth >= maximumDepth) {
        if (!children.empty()) result.unread = PinnedMenuNode::Unread::pastDepth;
    } else {
        // The budget can be negative here, as the top level of a menu bar is read without checking
        // it; cast unclamped, it would become a huge size.
        result.children.reserve(std::min(children.size(), static_cast<std::size_t>(std::max(budget, 0))));
        for (const auto& child : children) {
            // With a budget of 3, the root and two childless children use it up; a third child
            // stops the loop and the root is marked. Ancestors that still have children to read
            // mark themselves in the same way.
            if (budget < 1) {
                ranOutOfNodes = true;
                result.unread = PinnedMenuNode::Unread::pastBudget;
                break;
            }
            result.children.push_back(node(child, depth + 1, budget));
        }
    }
    result.subrole = read.string("AXSubrole");
    result.identifier = read.string("AXIdentifier");
    result.isEnabled = booleanOf(read, "AXEnabled").value_or(true);
    result.actions = MenuAX::actions(element);
    result.shortcut = shortcutOf(read);
    result.isChecked = isCheckedOf(read, result.role);
    return result;
}

namespace {

// The node of `elementIndex` under `node` (at `depth`), and its depth.
std::pair<PinnedMenuNode*, int> nodeAt(PinnedMenuNode& node, std::int64_t elementIndex, int depth) {
    if (node.elementIndex == elementIndex) return {&node, depth};
    for (auto& child : node.children)
        if (auto found = nodeAt(child, elementIndex, depth + 1); found.first) return found;
    return {nullptr, 0};
}

} // namespace

// Reads again, without pressing anything, the levels along the path that came out empty. Each
// round can uncover one further level, hence at most one round per step. New elements are
// appended, never inserted, so the indices of the nodes that stay in the tree remain valid. For a
// node at index 40 and a maximum of 100, 60 nodes are left to spend.
void MenuTreeReader::fillEmptyLevels(PinnedMenuNode& root, const std::vector<PinnedMenuStep>& path) {
    for (std::size_t attempts = 0; attempts < path.size(); ++attempts) {
        const PinnedMenuNode* empty = root.emptyLevelParent(path);
        if (!empty) return;
        const std::int64_t index = empty->elementIndex;
        const auto [parent, depth] = nodeAt(root, index, 0);
        // Stops if the tree does not match this reader's current `elements`, before the index is
        // used.
        if (!parent || index < 0 || static_cast<std::size_t>(index) >= elements.size()) return;
        // The nodes a read takes before this one are those this read took: the menu above and
        // before it is the same.
        int budget = maximumNodes - static_cast<int>(index);
        // A copy: the read adds to `elements`.
        const ax::Element element = elements[static_cast<std::size_t>(index)];
        PinnedMenuNode again = node(element, depth, budget);
        // Still empty though read whole: another try would find the same node, so the loop ends. A
        // level that was cut short does replace the old one, so its unread mark reaches the
        // caller.
        if (again.labeledChildren().empty() && again.levelUnread() == PinnedMenuNode::Unread::none) return;
        *parent = std::move(again);
    }
}

// Reads the top level of the bar and, in full, only the one menu that `toward` matches, which
// spares the messages for all the others. Menus left closed keep their pastDepth mark if they have
// children.
PinnedMenuNode MenuTreeReader::snapshotMenuBar(const ax::Element& menuBar,
                                               const std::optional<PinnedMenuStep>& toward) {
    elements.clear();
    ranOutOfNodes = false;
    int budget = maximumNodes;
    // Starting at the maximum depth makes `node` read the element without descending; the loop
    // below then adds the top entries in the same way.
    PinnedMenuNode root = node(menuBar, maximumDepth, budget);
    for (const auto& child : MenuAX::children(menuBar))
        root.children.push_back(node(child, maximumDepth, budget));
    // The top level is read whole; only the menus below it wait for the step.
    root.unread = PinnedMenuNode::Unread::none;
    if (!toward) return root;
    // These point into root.children, which must not grow or move until the match has been used.
    std::vector<const PinnedMenuNode*> titled;
    for (const auto& child : root.children)
        if (child.isTitled()) titled.push_back(&child);
    // With no match, or more than one, the tree is returned with its top level only.
    const auto found = PinnedMenuNode::match(*toward, titled);
    if (const auto* one = std::get_if<PinnedMenuNode::One>(&found)) {
        // The match points into root.children, so subtracting its start gives the position to
        // replace. The menu is then read from depth 0 with what is left of the budget and recorded
        // a second time: with the bar at 0 and menus at 1 to 5, the deep copy starts at index 6.
        const std::size_t at = static_cast<std::size_t>(one->node - root.children.data());
        const ax::Element deep = elements[static_cast<std::size_t>(one->node->elementIndex)];
        root.children[at] = node(deep, 0, budget);
    }
    return root;
}

std::optional<std::string> MenuTreeReader::shortcut(const ax::Element& element) {
    static constexpr std::string_view keys[] = {"AXMenuItemCmdChar", "AXMenuItemCmdModifiers"};
    return shortcutOf(ElementAttributes::read(element, keys));
}

// The role is not read here, so it must be the element's own: it decides which of the two
// attributes counts.
bool MenuTreeReader::isChecked(const ax::Element& element, const std::string& role) {
    static constexpr std::string_view marks[] = {"AXMenuItemMarkChar", "AXValue"};
    return isCheckedOf(ElementAttributes::read(element, marks), role);
}

// The label is added only when it says more than the application's name, compared in normalized
// form: for "Clock", the label "clock…" gives "Clock" and "Timer" gives "Clock: Timer".
std::string LiveStatusItem::displayName() const {
    if (label && MenuTitle::normalized(label) != MenuTitle::normalized(applicationName))
        return applicationName + ": " + *label;
    return applicationName;
}

namespace LiveStatusItems {

std::vector<LiveStatusItem> items(std::int32_t processIdentifier) {
    const ax::Element application = ax::createApplication(processIdentifier);
    ax::setMessagingTimeout(application, messagingTimeout);
    const auto extras = MenuAX::element("AXExtrasMenuBar", application);
    if (!extras) return {};
    std::vector<ax::Element> stack = MenuAX::children(*extras);
    std::vector<ax::Element> collected;
    for (std::size_t looked = 0; !stack.empty() && looked < liveWalkLimit; ++looked) {
        const ax::Element next = stack.back();
        stack.pop_back();
        const auto read = ElementAttributes::read(next, walkAttributes);
        // An item is collected and not entered, so its menu is not walked; any other role is
        // treated as a container.
        if (read.string("AXRole") == "AXMenuBarItem") {
            collected.push_back(next);
        } else {
            auto inner = childrenOf(read);
            stack.insert(stack.end(), inner.rbegin(), inner.rend());
        }
    }
    const auto running = ns::runningApplication(processIdentifier);
    // A process without a bundle identifier still gets a distinct key, such as "pid:123", which
    // also serves as its name when it has none.
    const std::string bundle = running && running->bundleIdentifier
                                   ? *running->bundleIdentifier
                                   : "pid:" + std::to_string(processIdentifier);
    const std::string name = running && running->localizedName ? *running->localizedName : bundle;
    std::vector<LiveStatusItem> found;
    for (std::size_t i = 0; i < collected.size(); ++i) {
        const ax::Element& element = collected[i];
        ax::setMessagingTimeout(element, messagingTimeout);
        const auto read = ElementAttributes::read(element, liveItemAttributes);
        found.push_back({processIdentifier, bundle, name, element, static_cast<std::int64_t>(i),
                         read.string("AXIdentifier"), labelOf(read), read.positionAndSize(),
                         booleanOf(read, "AXEnabled").value_or(true), MenuAX::actions(element)});
    }
    return found;
}

// Several processes can share one bundle identifier, and each numbers its items from 0. Two
// processes with 2 and 1 items give 0, 1, 0, renumbered to 0, 1, 2 so that an index is unique
// within the bundle.
std::vector<LiveStatusItem> items(const std::string& bundleIdentifier) {
    std::vector<LiveStatusItem> found;
    for (const auto& application : ns::runningApplications(bundleIdentifier)) {
        auto more = items(application.processIdentifier);
        found.insert(found.end(), more.begin(), more.end());
    }
    for (std::size_t i = 0; i < found.size(); ++i)
        found[i].index = static_cast<std::int64_t>(i);
    return found;
}

// Keeps the order, so a position in the result is the same position in `items`.
std::vector<PinnedStatusItemReference::Candidate> candidates(const std::vector<LiveStatusItem>& items) {
    std::vector<PinnedStatusItemReference::Candidate> found;
    found.reserve(items.size());
    for (const auto& item : items)
        found.push_back({item.identifier, item.label});
    return found;
}

std::vector<LiveStatusItem> all() {
    const auto own = ns::currentProcessIdentifier();
    std::vector<std::string> bundles;
    std::set<std::string> seen;
    for (const auto& application : ns::runningApplications()) {
        if (application.processIdentifier == own ||
            application.activationPolicy == ns::ActivationPolicy::prohibited)
            continue;
        // One entry per bundle is enough, because `items` gathers all its processes; a second
        // would list the same items twice. Applications without a bundle identifier are left out.
        if (!application.bundleIdentifier || !seen.insert(*application.bundleIdentifier).second) continue;
        bundles.push_back(*application.bundleIdentifier);
    }
    std::vector<LiveStatusItem> found;
    for (const auto& bundle : bundles) {
        auto more = items(bundle);
        found.insert(found.end(), more.begin(), more.end());
    }
    // Left to right on screen, with items of unknown frame last in the order they were found: x of
    // 10, none and 5 becomes 5, 10, none. The `index` of an item is not changed and still counts
    // within its bundle.
    std::stable_sort(found.begin(), found.end(), [](const LiveStatusItem& a, const LiveStatusItem& b) {
        if (!a.frame || !b.frame) return a.frame.has_value() && !b.frame.has_value();
        return a.frame->origin.x < b.frame->origin.x;
    });
    return found;
}

} // namespace LiveStatusItems

// `snapshot` must read with this same reader, since the nodes it returns are looked up in
// `elements`. Every check comes before the final press, so a failure other than PressFailed means
// the target was not pressed, though parents of empty levels may have been. On success the result
// holds the titles found along the path.
PinnedPressResult MenuTreeReader::press(const std::vector<PinnedMenuStep>& path,
                                        const std::string& applicationName,
                                        const std::function<std::optional<PinnedMenuNode>()>& snapshot,
                                        const std::function<void(double seconds)>& pause) {
    auto tree = snapshot();
    if (!tree) return PinnedRunFailure{PinnedRunFailure::MenuDidNotOpen{applicationName}};
    auto resolution = tree->resolve(path);
    // Some applications fill a submenu only once it is opened. Each round opens at most one level,
    // so one round per step is enough.
    for (std::size_t attempts = 0; attempts < path.size(); ++attempts) {
        // Only a level read whole and empty fills when its parent is pressed: one the read cut
        // short stays cut however often its parent is pressed.
        const PinnedMenuNode* empty = tree->emptyLevelParent(path);
        if (!empty) break;
        ax::performAction(elements[static_cast<std::size_t>(empty->elementIndex)], "AXPress");
        // Gives the application time to fill the level before it is read again.
        pause(0.3);
        if (auto fresh = snapshot()) tree = std::move(fresh);
        // The outcome refers to nodes of the tree it came from, so it has to be worked out anew
        // once the tree is replaced.
        resolution = tree->resolve(path);
    }
    if (const auto* missing = std::get_if<PinnedMenuNode::Missing>(&resolution)) {
        // Unread entries may hold the item: the menu did not change, it was too large or too deep
        // to read.
        if (missing->unread == PinnedMenuNode::Unread::pastDepth)
            return PinnedRunFailure{PinnedRunFailure::MenuTooDeep{applicationName}};
        if (missing->unread == PinnedMenuNode::Unread::pastBudget)
            return PinnedRunFailure{PinnedRunFailure::MenuTooLarge{applicationName}};
        const std::string step = missing->stepIndex < path.size() ? path[missing->stepIndex].title : "";
        return PinnedRunFailure{PinnedRunFailure::ItemChanged{step, missing->offered}};
    }
    if (const auto* ambiguous = std::get_if<PinnedMenuNode::Ambiguous>(&resolution))
        return PinnedRunFailure{
            PinnedRunFailure::Ambiguous{path[ambiguous->stepIndex].title, ambiguous->count}};
    const auto& trail = std::get<PinnedMenuNode::Resolved>(resolution).trail;
    // Past this point the last node of the trail is used without a check.
    if (trail.empty())
        return PinnedRunFailure{PinnedRunFailure::ItemChanged{path.empty() ? "" : path.front().title, {}}};
    // Failures name the item as the menu shows it now, falling back on the stored title.
    const std::string name =
        trail.back()->title ? *trail.back()->title : (path.empty() ? "" : path.back().title);
    // Tested on the whole trail and ahead of the titles, so an excluded item is reported as
    // excluded even if it was also renamed.
    if (const auto reason = PinnedActionPolicy::exclusion(trail))
        return PinnedRunFailure{PinnedRunFailure::Excluded{name, *reason}};
    // A step found by its identifier under another title may be another command now: nothing is
    // pressed before the user has seen the new title.
    std::vector<std::string> found;
    bool retitled = false;
    // Pairs each node with the step of the same position. The comparison is normalized, so "Save
    // As…" against "save as..." is no change, while "Export" is.
    for (std::size_t i = 0; i < trail.size(); ++i) {
        found.push_back(trail[i]->title.value_or(""));
        retitled = retitled || MenuTitle::normalized(trail[i]->title) != MenuTitle::normalized(path[i].title);
    }
    if (retitled) return PinnedRunFailure{PinnedRunFailure::Retitled{found}};
    const ax::Error pressed =
        ax::performAction(elements[static_cast<std::size_t>(trail.back()->elementIndex)], "AXPress");
    // cannotComplete is also what comes back when the process does not answer in time, as when the
    // pressed item opens a modal dialog, so it counts as pressed. Treating it as a failure would
    // invite a second press of a command that already ran.
    if (pressed != ax::Error::success && pressed != ax::Error::cannotComplete)
        return PinnedRunFailure{PinnedRunFailure::PressFailed{name}};
    return found;
}
