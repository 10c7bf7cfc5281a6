// The Accessibility interface on the simulated Mac: elements resolved against the live model,
// typed attribute values, actions, messaging time-outs, trust, and counted messages.

#include "Platform/sim/SimAccessibility.hpp"

#include "Platform/runtime/Cancellation.hpp"
#include "Platform/sim/MenuKnobs.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace ax {

// Every field that names the target goes into the hash, and none of the target's present state
// does. Two handles made separately for the same item therefore hash alike, which is how a
// time-out set through one is found through the other. Menu paths count by index, not by title.
std::size_t ElementData::hashValue() const {
    std::size_t h = std::hash<const void*>()(mac);
    auto mix = [&](std::uint64_t v) {
        h ^= std::hash<std::uint64_t>()(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    };
    mix(std::uint64_t(kind));
    // The detour through 32 bits keeps a negative pid from being sign-extended: -1 mixes as
    // 4294967295.
    mix(std::uint64_t(std::uint32_t(pid)));
    mix(a);
    for (int p : path)
        mix(std::uint64_t(std::uint32_t(p)) + 1);
    return h;
}

// Two empty elements are equal and an empty one equals no other; sameAs is reached only when both
// have data.
bool operator==(const Element& a, const Element& b) {
    if (!a.data() || !b.data()) return a.data() == b.data();
    return a.data()->sameAs(*b.data());
}

// Empty elements share the hash 0, in step with the equality above.
std::size_t hash(const Element& element) {
    return element.data() ? element.data()->hashValue() : 0;
}

} // namespace ax

namespace sim {

using Kind = ax::ElementData::Kind;

// Builds an address, not a snapshot: nothing here checks that the target exists, and each message
// looks it up again. The const is cast away because messages sent through the element count
// statistics, press and quit. The plain pointer carries no lifetime, so the weak owner stored
// beside it has to be tested before the pointer is used.
ax::Element makeElement(const Mac& mac, Kind kind, Pid pid, std::uint64_t a, std::vector<int> path) {
    auto data = std::make_shared<ax::ElementData>();
    data->mac = const_cast<Mac*>(&mac);
    data->macOwner = mac.weakOwner();
    data->kind = kind;
    data->pid = pid;
    data->a = a;
    data->path = std::move(path);
    return ax::Element(std::move(data));
}

// The pid comes from the owner recorded with the node, so messages to the node are counted and
// timed against that process. An unknown id gives an empty element.
ax::Element Mac::elementForNode(NodeID id) const {
    auto it = internals_->nodes.find(id);
    if (it == internals_->nodes.end()) return {};
    return makeElement(*this, Kind::node, it->second.first, id);
}

// The item's owner becomes the element's pid. Should the id ever stand for an item of another
// owner, the resolver treats this element as gone.
ax::Element Mac::elementForItem(ItemID id) const {
    const StatusItem* item = statusItem(id);
    if (!item) return {};
    return makeElement(*this, Kind::statusItem, item->owner, id);
}

// Any pid is accepted, even one without a process; the first message to such an element answers
// invalidUIElement.
ax::Element Mac::applicationElement(Pid pid) const {
    return makeElement(*this, Kind::application, pid);
}

// Takes the next id from a counter that moves on with each node, so a new node does not share an
// id with an earlier one. The owner is recorded unchecked, and the node counts as existing only
// while that process runs.
NodeID Mac::addAXNode(Pid owner, AXNodeSpec spec) {
    NodeID id = internals_->nextNode++;
    internals_->nodes.emplace(id, std::make_pair(owner, std::move(spec)));
    return id;
}

// Gives the stored spec itself, not a copy, so a change made through the pointer shows in the next
// read of the node. Null for an unknown id.
AXNodeSpec* Mac::axNode(NodeID id) {
    auto it = internals_->nodes.find(id);
    return it == internals_->nodes.end() ? nullptr : &it->second.second;
}

// An empty root goes back to the bar derived from the process's items. The node id is not checked
// here: with an override naming no node, the process reports no extras bar at all. An unknown pid
// is ignored.
void Mac::setExtrasMenuBarOverride(Pid pid, std::optional<NodeID> root) {
    if (Process* p = process(pid)) p->extrasMenuBarOverride = root;
}

// Stores the time-out in one of three scopes: everything, one process, or one element by its hash.
// An application element is filed under its pid, so its value covers the whole process.
void Mac::setMessagingTimeout(std::size_t elementHash, Pid pid, bool isApplication, bool isSystemWide,
                              float s) {
    // Zero means "no value of its own", which removes the setting so that the next wider scope
    // applies again.
    std::optional<double> value = s > 0 ? std::optional<double>(s) : std::nullopt;
    auto apply = [&](auto& map, auto key) {
        if (value)
            map[key] = *value;
        else
            map.erase(key);
    };
    // The system-wide element is tested first and has no map entry: its value is the single global
    // one, and clearing it brings back the default.
    if (isSystemWide)
        internals_->globalTimeout = value;
    else if (isApplication)
        apply(internals_->applicationTimeouts, pid);
    else
        apply(internals_->elementTimeouts, elementHash);
}

// The narrowest setting wins. With 0.5 s on the element, 2 s on its application and 6 s globally
// the answer is 0.5; clear the element's and it is 2, clear that too and it is 6.
double Mac::messagingTimeout(std::size_t elementHash, Pid pid) const {
    if (auto it = internals_->elementTimeouts.find(elementHash); it != internals_->elementTimeouts.end())
        return it->second;
    if (auto it = internals_->applicationTimeouts.find(pid); it != internals_->applicationTimeouts.end())
        return it->second;
    return internals_->globalTimeout.value_or(defaultMessagingTimeout);
}

namespace {

// ---- The menu bar agent's windows (OS 27) ------------------------------------------------------------

struct AgentWindow {
    // The process whose items the window holds, not the agent, although the agent is the process
    // that lists the window.
    Pid owner = 0;
    std::vector<ItemID> items; // left to right
    // The union of the items' frames, so it also spans items of other owners that stand between
    // them.
    Rect frame;
};

// One window per owner, in the order of each owner's first item (linear in the bar: a bar of a
// thousand applications is read window by window).
std::vector<AgentWindow> agentWindows(const Mac& mac) {
    std::vector<AgentWindow> windows;
    std::unordered_map<Pid, std::size_t> indexOfOwner;
    // The windows follow the bar, not the pids: items owned by 7, 9, 7 give a window for 7 with
    // two items, then one for 9 with one. agentWindowIndex counts in the same order, so change
    // both together.
    for (ItemID id : mac.menuBarOrder()) {
        const StatusItem* item = mac.statusItem(id);
        // The bar order may list only items that exist and have a frame, since both are
        // dereferenced here.
        Rect f = *mac.itemAccessibilityFrame(id);
        // The size before the push is the index the new window will get; for an owner already
        // seen, try_emplace leaves the stored index alone.
        auto [it, isNew] = indexOfOwner.try_emplace(item->owner, windows.size());
        if (isNew) {
            windows.push_back({item->owner, {id}, f});
        } else {
            AgentWindow& w = windows[it->second];
            w.items.push_back(id);
            w.frame = w.frame.unionWith(f);
        }
    }
    return windows;
}

// One owner's window alone.
AgentWindow agentWindowOf(const Mac& mac, Pid owner) {
    // An owner without items in the bar gets an empty item list and a default frame; callers learn
    // whether there is a window from agentWindowIndex instead.
    AgentWindow window{owner, {}, Rect()};
    for (ItemID id : mac.menuBarOrder()) {
        if (mac.statusItem(id)->owner != owner) continue;
        Rect f = *mac.itemAccessibilityFrame(id);
        // The first frame is taken as it is, so that the default Rect does not enter the union.
        window.frame = window.items.empty() ? f : window.frame.unionWith(f);
        window.items.push_back(id);
    }
    return window;
}

// The index of an owner's window without building them all.
int agentWindowIndex(const Mac& mac, Pid owner) {
    // The index is the number of distinct owners met before this one: in a bar owned by 7, 9, 7, 5
    // the owner 5 has index 2. -1 means the owner has no window, which is how an agent window
    // element ceases to exist.
    std::unordered_set<Pid> owners;
    for (ItemID id : mac.menuBarOrder()) {
        const Pid itemOwner = mac.statusItem(id)->owner;
        if (itemOwner == owner) return int(owners.size());
        owners.insert(itemOwner);
    }
    return -1;
}

// Both conditions are needed: the item belongs to the control center process and its identifier
// starts with the system prefix in any letter case. Such items get one more level in the agent's
// tree.
bool isSystemExtra(const Mac& mac, const StatusItem& item) {
    if (item.owner != mac.controlCenterPid() || !item.spec.identifier) return false;
    std::string id = *item.spec.identifier;
    // The parameter is an unsigned char because tolower is undefined for negative values, which
    // plain chars of UTF-8 text can have.
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that does not scan the rest of the string.
    return id.rfind("com.apple.menuextra.", 0) == 0;
}

// ---- Resolution ---------------------------------------------------------------------------------

constexpr std::array<std::string_view, 3> commonAttributes = {"AXRole", "AXChildren", "AXParent"};
// These lists decide which error an absent value gives. An application without a main menu answers
// noValue for AXMenuBar because the name is listed; an unlisted name would give
// attributeUnsupported.
constexpr std::array<std::string_view, 4> applicationAttributes = {"AXTitle", "AXExtrasMenuBar", "AXMenuBar",
                                                                   "AXWindows"};
// Shared by the status item and the agent's two views of it. A kind that leaves one of these
// unread, as the agent's extra does with AXHelp, answers noValue for it.
constexpr std::array<std::string_view, 9> itemAttributes = {
    "AXPosition", "AXSize",     "AXIdentifier",        "AXTitle", "AXDescription", "AXHelp",
    "AXEnabled",  "AXExpanded", "AXShownMenuUIElement"};
// Several of these depend on the entry: the two shortcut names have a value only with a key
// equivalent, and AXValue only for the AXCheckBox role.
constexpr std::array<std::string_view, 12> menuEntryAttributes = {"AXTitle",
                                                                  "AXEnabled",
                                                                  "AXPosition",
                                                                  "AXSize",
                                                                  "AXMenuItemMarkChar",
                                                                  "AXMenuItemCmdChar",
                                                                  "AXMenuItemCmdModifiers",
                                                                  "AXValue",
                                                                  "AXIdentifier",
                                                                  "AXSubrole",
                                                                  "AXHelp",
                                                                  "AXDescription"};
// The fallback for kinds without a list of their own. The system-wide element and the main menu's
// submenus fall here too and have no frame to give, so both names answer noValue for them.
constexpr std::array<std::string_view, 2> frameAttributes = {"AXPosition", "AXSize"};

// Turns an element's address (kind, pid, a, path) into objects of the model and answers from them.
// exists() has to hold before reading or performing, because those follow the pointers without
// testing again. It keeps references and a looked-up item, so make a new one for each message.
class Resolver {
  public:
    Resolver(Mac& mac, const ax::ElementData& d) : mac_(mac), d_(d) {}

    // Whether the element still exists in the model.
    bool exists() const {
        // An element is gone when its process stops running or its target leaves the model. Menus
        // and entries are found by index path, so after a menu is rebuilt the same path can lead
        // to a different entry.
        switch (d_.kind) {
        case Kind::systemWide:
            return true;
        case Kind::application:
            return running(d_.pid);
        case Kind::extrasMenuBar:
            return running(d_.pid);
        case Kind::statusItem:
            // item() also covers the owner: it is null when the id is unknown, belongs to another
            // pid or its process is not running.
            return item() != nullptr;
        // A menu that closed stays readable through the elements read while it was open, as
        // the application keeps its menu objects.
        case Kind::itemMenu: {
            const StatusItem* i = item();
            return i && menuAt(i->spec.menu, d_.path);
        }
        // An entry needs at least one index, whereas the empty path is valid for a menu and means
        // the item's top menu.
        case Kind::itemMenuEntry: {
            const StatusItem* i = item();
            return i && !d_.path.empty() && entryAt(i->spec.menu, d_.path);
        }
        case Kind::mainMenuBar:
            return running(d_.pid);
        // The running test stands first because mainMenu() dereferences the process.
        case Kind::mainMenuBarItem:
        case Kind::mainMenuEntry:
            return running(d_.pid) && !d_.path.empty() && entryAt(mainMenu(), d_.path);
        case Kind::mainMenu:
            return running(d_.pid) && !d_.path.empty() && menuAt(mainMenu(), d_.path);
        case Kind::node: {
            auto it = mac_.internals().nodes.find(d_.a);
            return it != mac_.internals().nodes.end() && running(d_.pid);
        }
        // Here a holds the owner's pid, not an item id. The window disappears with the owner's
        // last item in the bar.
        case Kind::agentWindow:
            return running(mac_.menuBarAgentPid()) && agentWindowIndex() >= 0;
        case Kind::agentSlot:
        case Kind::agentContent:
        // Content and extra elements carry the item owner's pid, which begin() has checked, so the
        // agent that presents them is checked here. An item without a frame has no place in the
        // agent's tree.
        case Kind::agentExtra: {
            const StatusItem* i = mac_.statusItem(d_.a);
            return running(mac_.menuBarAgentPid()) && i && mac_.itemAccessibilityFrame(d_.a);
        }
        }
        return false;
    }

    // Writes to out only on success. Otherwise it separates an attribute the element has but
    // cannot answer now (noValue) from one it does not know.
    ax::Error attribute(std::string_view name, ax::Value& out) const {
        std::optional<ax::Value> v = read(name);
        if (!v) return supports(name) ? ax::Error::noValue : ax::Error::attributeUnsupported;
        out = std::move(*v);
        return ax::Error::success;
    }

    // Whether the element has the attribute at all (answered without building the list: scans ask
    // for many attributes that are absent).
    bool supports(std::string_view name) const {
        auto in = [&](std::span<const std::string_view> list) {
            return std::find(list.begin(), list.end(), name) != list.end();
        };
        // The common names count as supported for every kind, so asking an application for
        // AXParent gives noValue.
        if (in(commonAttributes) || in(kindAttributes())) return true;
        if (d_.kind != Kind::node) return false;
        const AXNodeSpec* node = nodeSpec();
        if (!node) return false;
        // A node tied to an item's frame has both names even when its own attribute map lists
        // neither.
        if (node->frameOf && (name == "AXPosition" || name == "AXSize")) return true;
        return node->attributes.find(name) != node->attributes.end();
    }

    // Lists what the element supports, including names without a value at the moment. The set
    // sorts them and folds a node's own names into the common ones.
    std::set<std::string> names() const {
        std::set<std::string> n(commonAttributes.begin(), commonAttributes.end());
        for (std::string_view name : kindAttributes())
            n.emplace(name);
        if (d_.kind == Kind::node)
            if (auto* node = nodeSpec()) {
                for (auto& [k, _] : node->attributes)
                    n.insert(k);
                if (node->frameOf) n.insert({"AXPosition", "AXSize"});
            }
        return n;
    }

    // What is listed here is also what perform() accepts, so a new action needs both places.
    std::vector<std::string> actions() const {
        switch (d_.kind) {
        case Kind::statusItem:
        case Kind::agentContent:
        case Kind::agentExtra:
            // The agent's views of an item offer the item's own actions, and perform() sends all
            // three kinds down the same path.
            return {"AXPress", "AXShowMenu", "AXCancel"};
        case Kind::itemMenuEntry:
        case Kind::mainMenuEntry:
        case Kind::mainMenuBarItem:
            return {"AXPress", "AXCancel"};
        case Kind::itemMenu:
        case Kind::mainMenu:
            return {"AXCancel"};
        case Kind::node:
            if (auto* node = nodeSpec()) return node->actions;
            return {};
        default:
            return {};
        }
    }

    ax::Error perform(const std::string& action) const {
        auto list = actions();
        // Checked before the switch, so each case below meets only actions that its kind lists.
        if (std::find(list.begin(), list.end(), action) == list.end()) return ax::Error::actionUnsupported;
        switch (d_.kind) {
        case Kind::statusItem:
        case Kind::agentContent:
        case Kind::agentExtra: {
            // existingService may give null, meaning no knob was set and the action goes through.
            const MenuKnobs* knobs = mac_.existingService<MenuKnobs>();
            // An ignored press still reports success, so a caller can't tell from the answer that
            // no menu opened and has to look at the item.
            if (knobs && action != "AXCancel" && knobs->pressIgnored.count(itemID()))
                return ax::Error::success;
            // A stubborn menu likewise acknowledges the cancel and stays open.
            if (knobs && action == "AXCancel" && knobs->stubbornMenus.count(itemID()))
                return ax::Error::success;
            return mac_.performItemAction(itemID(), action);
        }
        case Kind::itemMenu:
            // Here a is the item's id, so a cancel on a submenu closes the item's menu as a whole.
            if (!stubborn()) mac_.closeMenu(d_.a);
            return ax::Error::success;
        case Kind::itemMenuEntry: {
            const StatusItem* i = item();
            if (action == "AXCancel") {
                if (!stubborn()) mac_.closeMenu(d_.a);
                return ax::Error::success;
            }
            const MenuItemSpec* e = entryAt(i->spec.menu, d_.path);
            // Disabled entries and separators still list AXPress; it is refused here, before any
            // knob or action is reached.
            if (!e->enabled || e->separator) return ax::Error::cannotComplete;
            MenuKnobs& knobs = mac_.service<MenuKnobs>();
            // Keyed by item and title, so entries sharing a title in one item's menu fail
            // together.
            if (knobs.failingEntries.count({i->id, e->title})) return ax::Error::failure;
            if (!e->submenu.empty()) {
                // Pressing an entry with a submenu runs no action. It marks this path as filled,
                // after which a lazy submenu reports its entries; filled() looks up the same pid,
                // item and path.
                knobs.fill(i->owner, i->id, d_.path);
                return ax::Error::success;
            }
            // Copied before the press so that nothing after it reads the item again, as the press
            // may change the model.
            const Pid owner = i->owner;
            const auto busy = knobs.busyAfterPress.find(i->id);
            mac_.pressMenuEntry(owner, i->id, titlesAlong(i->spec.menu, d_.path), true);
            if (busy == knobs.busyAfterPress.end()) return ax::Error::success;
            // The application runs the action before it answers; a caller that stops waiting
            // first hears "cannot complete".
            const rt::Duration timeout = rt::seconds(mac_.messagingTimeout(d_.hashValue(), owner));
            // The busy period is recorded before the wait, so it runs from the press. With 3 s of
            // work and a 1 s time-out the caller waits 1 s and gets cannotComplete, and begin()
            // holds back further messages to the process for the other 2 s. With 0.5 s of work it
            // waits 0.5 s and succeeds.
            knobs.busyUntil[owner] = mac_.uptime() + busy->second;
            rt::blockingWait(std::min(busy->second, timeout));
            return busy->second > timeout ? ax::Error::cannotComplete : ax::Error::success;
        }
        case Kind::mainMenuEntry:
        case Kind::mainMenuBarItem: {
            // Cancelling from an entry at any depth closes the menu that is open from the bar.
            if (action == "AXCancel") {
                closeMenuBarMenu(mac_, d_.pid);
                return ax::Error::success;
            }
            const MenuItemSpec* e = entryAt(mainMenu(), d_.path);
            if (!e->enabled || e->separator) return ax::Error::cannotComplete;
            // A title opens its menu even though it has a submenu, so this test has to come before
            // the submenu one. Its path holds a single index, the title's position.
            if (d_.kind == Kind::mainMenuBarItem) {
                openMenuBarMenu(mac_, d_.pid, d_.path[0]);
            } else if (!e->submenu.empty()) {
                // Item 0 stands for the main menu in the knobs' keys; the mainMenu case of read()
                // passes the same 0.
                mac_.service<MenuKnobs>().fill(d_.pid, 0, d_.path);
            } else {
                // The press comes before the close, and both have taken place when the caller gets
                // its answer.
                mac_.pressMenuEntry(d_.pid, 0, titlesAlong(mainMenu(), d_.path), true);
                closeMenuBarMenu(mac_, d_.pid);
            }
            return ax::Error::success;
        }
        case Kind::mainMenu:
            return ax::Error::success;
        // A hand-built node only acknowledges the actions it lists; nothing in the model changes.
        case Kind::node:
            return ax::Error::success;
        default:
            return ax::Error::actionUnsupported;
        }
    }

    // Only hand-built nodes can be written; the other kinds are derived from the model. False
    // becomes attributeUnsupported for the caller.
    bool setAttribute(const std::string& name, const ax::Value& value) const {
        if (d_.kind != Kind::node) return false;
        // at() relies on begin() having found the node through exists().
        auto& node = mac_.internals().nodes.at(d_.a).second;
        // Role and children are read from fields of the spec, so a value stored in the attribute
        // map under these names would not be read back.
        if (name == "AXRole" || name == "AXChildren") return false;
        node.attributes[name] = value;
        return true;
    }

  private:
    // Valid only where a is an item id, as it is for the item menus and their entries that call
    // it.
    bool stubborn() const {
        const MenuKnobs* knobs = mac_.existingService<MenuKnobs>();
        return knobs && knobs->stubbornMenus.count(d_.a);
    }
    // Whether the submenu below `parent` has its entries yet: a lazy one fills once its entry was
    // pressed or opened.
    bool filled(const MenuItemSpec* parent, ItemID item) const {
        // A top menu has no parent entry and an ordinary submenu is not lazy; both count as filled
        // without asking the knobs.
        if (!parent || !parent->lazy) return true;
        const MenuKnobs* knobs = mac_.existingService<MenuKnobs>();
        return knobs && knobs->isFilled(d_.pid, item, d_.path);
    }
    // The attributes of the element's kind beyond the common ones (a hand-built node's are its own).
    std::span<const std::string_view> kindAttributes() const {
        // A new kind without a case here gets position and size by default.
        switch (d_.kind) {
        case Kind::application:
            return applicationAttributes;
        case Kind::statusItem:
        case Kind::agentContent:
        case Kind::agentExtra:
            return itemAttributes;
        case Kind::itemMenuEntry:
        case Kind::mainMenuEntry:
        case Kind::mainMenuBarItem:
            return menuEntryAttributes;
        case Kind::node:
            return {};
        default:
            return frameAttributes;
        }
    }

    bool running(Pid pid) const {
        const Process* p = mac_.process(pid);
        return p && p->running;
    }
    // Looked up once per message: a multi-attribute read asks for it once per attribute.
    const StatusItem* item() const {
        // A separate flag is needed because null is also a result: without it a missing item would
        // be looked up again for each attribute.
        if (!itemLooked_) {
            const StatusItem* i = mac_.statusItem(d_.a);
            // The owner has to match the element's pid and be running, so an element doesn't drift
            // to an item of another process.
            item_ = i && i->owner == d_.pid && running(i->owner) ? i : nullptr;
            itemLooked_ = true;
        }
        return item_;
    }
    ItemID itemID() const { return d_.a; }
    // Dereferences the process, so callers must know that it exists.
    const std::vector<MenuItemSpec>& mainMenu() const { return mac_.process(d_.pid)->spec.mainMenu; }
    const AXNodeSpec* nodeSpec() const {
        auto it = mac_.internals().nodes.find(d_.a);
        return it == mac_.internals().nodes.end() ? nullptr : &it->second.second;
    }
    // The owner's pid was packed into a as 32 unsigned bits; the cast to Pid undoes that.
    int agentWindowIndex() const { return sim::agentWindowIndex(mac_, Pid(d_.a)); }
    ax::Element el(Kind kind, Pid pid, std::uint64_t a = 0, std::vector<int> path = {}) const {
        return makeElement(mac_, kind, pid, a, std::move(path));
    }
    std::vector<ax::Value> items(std::vector<ax::Element> elements) const {
        return {elements.begin(), elements.end()};
    }
    // An item's frame as Accessibility reads it; the jitter fault moves every other read by 1 pt.
    std::optional<Rect> itemFrame(ItemID id, bool countRead) const {
        // Callers count a read only for AXPosition, so asking for position and size together is
        // one read. For an item at x = 100 successive position reads give 100, 101, 100, 101. The
        // increment stands last in the condition, so items without the fault don't advance the
        // counter.
        auto f = mac_.itemAccessibilityFrame(id);
        const StatusItem* i = mac_.statusItem(id);
        if (f && i && i->jitters && countRead && (i->frameReads++ % 2 == 1)) f = f->offsetBy(1, 0);
        return f;
    }
    // Any other name gives no value, which lets callers hand over whatever attribute they have not
    // matched themselves.
    std::optional<ax::Value> frameValue(std::string_view name, std::optional<Rect> f) const {
        if (!f) return std::nullopt;
        if (name == "AXPosition") return ax::Value(f->origin);
        if (name == "AXSize") return ax::Value(Size{f->width(), f->height()});
        return std::nullopt;
    }
    std::optional<ax::Value> text(const std::optional<std::string>& s) const {
        if (!s) return std::nullopt;
        return ax::Value(*s);
    }
    // Some items answer their texts as attributed strings, so callers must cope with both types
    // for the same attribute. The agent's views of the same item go through text() and give plain
    // strings.
    std::optional<ax::Value> itemText(const StatusItem& i, const std::optional<std::string>& s) const {
        if (!s) return std::nullopt;
        if (i.spec.attributedTexts) return ax::Value(ax::AttributedString{*s});
        return ax::Value(*s);
    }
    // Each row is 22 high with 5 spare above and below, and each level moves one menu width to the
    // right. Under an item at x = 1000 whose frame ends at y = 24, a first-level submenu of 3
    // entries gets x = 1240, y = 24 and height 76. Submenus keep the top of the first menu rather
    // than their parent row's.
    Rect menuFrame(const std::vector<MenuItemSpec>& entries, Rect anchor, std::size_t depth) const {
        return Rect(anchor.minX() + 240.0 * double(depth), anchor.maxY(), 240,
                    22.0 * double(entries.size()) + 10);
    }

    // Shared by the items' menus and the application's own menus; the caller works out the row,
    // since the two are laid out differently. Children and parents are handled before the call.
    std::optional<ax::Value> readEntry(std::string_view name, const MenuItemSpec& e, Rect row) const {
        if (name == "AXRole") return ax::Value(e.role);
        // A separator answers an empty title and, below, disabled, whatever its spec says.
        if (name == "AXTitle") return ax::Value(e.separator ? std::string() : e.title);
        if (name == "AXEnabled") return ax::Value(e.enabled && !e.separator);
        // An unchecked entry answers an empty string rather than no value, unlike the shortcut
        // attributes, which are absent without a key equivalent.
        if (name == "AXMenuItemMarkChar") return ax::Value(std::string(e.checked ? "\u2713" : ""));
        if (name == "AXMenuItemCmdChar")
            return e.keyEquivalent.empty() ? std::nullopt : text(e.keyEquivalent);
        if (name == "AXMenuItemCmdModifiers")
            return e.keyEquivalent.empty() ? std::nullopt : std::optional<ax::Value>(e.keyModifiers);
        if (name == "AXValue" && e.role == "AXCheckBox") return ax::Value(std::int64_t(e.checked ? 1 : 0));
        if (name == "AXPosition" || name == "AXSize") return frameValue(name, row);
        if (name == "AXIdentifier") return text(e.identifier);
        if (name == "AXSubrole") return text(e.subrole);
        if (name == "AXHelp") return text(e.help);
        if (name == "AXDescription") return text(e.description);
        return std::nullopt;
    }

    // Reads the live model on each call. Returning nothing isn't an error yet: attribute() picks
    // the error from the supported names.
    std::optional<ax::Value> read(std::string_view name) const {
        switch (d_.kind) {
        case Kind::systemWide:
            if (name == "AXRole") return ax::Value("AXSystemWide");
            return std::nullopt;

        case Kind::application: {
            const Process* p = mac_.process(d_.pid);
            if (name == "AXRole") return ax::Value("AXApplication");
            if (name == "AXTitle") return text(p->spec.name);
            if (name == "AXExtrasMenuBar") return extrasMenuBar();
            if (name == "AXMenuBar") {
                if (p->spec.mainMenu.empty()) return std::nullopt;
                return ax::Value(el(Kind::mainMenuBar, d_.pid));
            }
            if (name == "AXWindows") {
                std::vector<ax::Value> windows;
                // Only the agent lists windows; any other application answers an empty list, which
                // is a success and not noValue. The owner's pid takes the place of an item id in
                // these elements.
                if (d_.pid == mac_.menuBarAgentPid())
                    for (const AgentWindow& w : agentWindows(mac_))
                        windows.push_back(
                            el(Kind::agentWindow, d_.pid, std::uint64_t(std::uint32_t(w.owner))));
                return ax::Value(windows);
            }
            if (name == "AXChildren") {
                std::vector<ax::Value> children;
                // The main menu bar comes before the extras bar, and either is left out when the
                // process has none.
                if (!p->spec.mainMenu.empty()) children.push_back(el(Kind::mainMenuBar, d_.pid));
                if (auto extras = extrasMenuBar()) children.push_back(*extras);
                return ax::Value(children);
            }
            return std::nullopt;
        }

        case Kind::extrasMenuBar: {
            if (name == "AXRole") return ax::Value("AXMenuBar");
            if (name == "AXParent") return ax::Value(el(Kind::application, d_.pid));
            if (name == "AXChildren") {
                std::vector<ax::Value> children;
                // Uses the same two conditions as extrasMenuBar(), which offers the bar only if at
                // least one item passes them.
                for (ItemID id : mac_.itemsOf(d_.pid)) {
                    const StatusItem* i = mac_.statusItem(id);
                    if (i->spec.visible && i->isAccessibilityElement)
                        children.push_back(el(Kind::statusItem, d_.pid, id));
                }
                return ax::Value(children);
            }
            // Both bars span the primary screen's width at y = 0, whatever their contents. Without
            // a primary screen there is no frame to give.
            if (auto primary = mac_.primaryFrame())
                return frameValue(name, Rect(primary->minX(), 0, primary->width(), mac_.menuBarThickness()));
            return std::nullopt;
        }

        case Kind::statusItem: {
            const StatusItem* i = item();
            if (name == "AXRole") return ax::Value("AXMenuBarItem");
            // The size read is not counted for the jitter, as it belongs with the position read.
            if (name == "AXPosition" || name == "AXSize")
                return frameValue(name, itemFrame(i->id, name == "AXPosition"));
            if (name == "AXIdentifier") return itemText(*i, i->spec.identifier);
            if (name == "AXTitle") return itemText(*i, i->spec.title);
            if (name == "AXDescription") return itemText(*i, i->spec.description);
            if (name == "AXHelp") return itemText(*i, i->spec.help);
            if (name == "AXEnabled") return ax::Value(true);
            // An item counts as expanded by its menu or by a window it opened in reaction to a
            // press.
            if (name == "AXExpanded") return ax::Value(i->menuOpen || i->reactionWindow != 0);
            const MenuKnobs* knobs = mac_.existingService<MenuKnobs>();
            // The shape decides where an open menu can be found: under AXShownMenuUIElement, among
            // the children, or in both places when no knob says otherwise. A reader that tries
            // only one of them misses the menu of some items.
            const auto shape = knobs ? knobs->shape(i->id) : MenuKnobs::Shape::both;
            if (name == "AXShownMenuUIElement") {
                if (!i->menuOpen || shape == MenuKnobs::Shape::childOnly) return std::nullopt;
                return ax::Value(el(Kind::itemMenu, d_.pid, i->id));
            }
            if (name == "AXChildren") {
                std::vector<ax::Value> children;
                if (i->menuOpen && shape != MenuKnobs::Shape::shownOnly)
                    children.push_back(el(Kind::itemMenu, d_.pid, i->id));
                return ax::Value(children);
            }
            if (name == "AXParent") {
                // This may be the override node of the process rather than the derived bar. An
                // item whose process has neither hangs directly under the application.
                if (auto extras = extrasMenuBar()) return extras;
                return ax::Value(el(Kind::application, d_.pid));
            }
            return std::nullopt;
        }

        case Kind::itemMenu: {
            const StatusItem* i = item();
            // Can't be null here, because exists() resolved the same path.
            const std::vector<MenuItemSpec>* entries = menuAt(i->spec.menu, d_.path);
            if (name == "AXRole") return ax::Value("AXMenu");
            if (name == "AXChildren") {
                std::vector<ax::Value> children;
                // An unfilled lazy submenu answers an empty list with success, so readers see an
                // empty menu until its entry is pressed. The empty path is left out since a top
                // menu has no entry above it.
                if (!d_.path.empty() && !filled(entryAt(i->spec.menu, d_.path), i->id))
                    return ax::Value(children);
                for (std::size_t k = 0; k < entries->size(); ++k) {
                    auto path = d_.path;
                    path.push_back(int(k));
                    children.push_back(el(Kind::itemMenuEntry, d_.pid, i->id, path));
                }
                return ax::Value(children);
            }
            if (name == "AXParent") {
                // A submenu and the entry that opens it share one path and differ only in kind, so
                // going up from a submenu keeps the path and going up from an entry drops its last
                // index.
                if (d_.path.empty()) return ax::Value(el(Kind::statusItem, d_.pid, i->id));
                return ax::Value(el(Kind::itemMenuEntry, d_.pid, i->id, d_.path));
            }
            if (name == "AXEnabled") return ax::Value(true);
            // An item without a frame still gets a readable menu, placed at the left edge just
            // below the menu bar.
            Rect anchor = mac_.itemAccessibilityFrame(i->id).value_or(Rect(0, 0, 0, mac_.menuBarThickness()));
            return frameValue(name, menuFrame(*entries, anchor, d_.path.size()));
        }

        case Kind::itemMenuEntry: {
            const StatusItem* i = item();
            const MenuItemSpec* e = entryAt(i->spec.menu, d_.path);
            // exists() guarantees a non-empty path, so there is always a last index to drop. For a
            // top-level entry the parent path is empty.
            std::vector<int> parentPath(d_.path.begin(), d_.path.end() - 1);
            if (name == "AXChildren") {
                std::vector<ax::Value> children;
                // A lazy submenu is listed even before it is filled; the menu below answers with
                // no entries.
                if (!e->submenu.empty()) children.push_back(el(Kind::itemMenu, d_.pid, i->id, d_.path));
                return ax::Value(children);
            }
            if (name == "AXParent") return ax::Value(el(Kind::itemMenu, d_.pid, i->id, parentPath));
            Rect anchor = mac_.itemAccessibilityFrame(i->id).value_or(Rect(0, 0, 0, mac_.menuBarThickness()));
            Rect menu = menuFrame(*menuAt(i->spec.menu, parentPath), anchor, parentPath.size());
            // Matches menuFrame: 5 of margin, then 22 per row, so the entry at index 2 starts 49
            // below the menu's top.
            Rect row(menu.minX(), menu.minY() + 5 + 22.0 * d_.path.back(), menu.width(), 22);
            return readEntry(name, *e, row);
        }

        case Kind::mainMenuBar: {
            if (name == "AXRole") return ax::Value("AXMenuBar");
            if (name == "AXParent") return ax::Value(el(Kind::application, d_.pid));
            if (name == "AXChildren") {
                std::vector<ax::Value> children;
                for (std::size_t k = 0; k < mainMenu().size(); ++k)
                    children.push_back(el(Kind::mainMenuBarItem, d_.pid, 0, {int(k)}));
                return ax::Value(children);
            }
            if (auto primary = mac_.primaryFrame())
                return frameValue(name, Rect(primary->minX(), 0, primary->width(), mac_.menuBarThickness()));
            return std::nullopt;
        }

        case Kind::mainMenuBarItem:
        case Kind::mainMenuEntry: {
            const MenuItemSpec* e = entryAt(mainMenu(), d_.path);
            bool top = d_.kind == Kind::mainMenuBarItem;
            // A title in the bar has its own role; only the entries below it take the role of
            // their spec.
            if (name == "AXRole") return ax::Value(top ? std::string("AXMenuBarItem") : e->role);
            if (name == "AXChildren") {
                std::vector<ax::Value> children;
                if (!e->submenu.empty()) children.push_back(el(Kind::mainMenu, d_.pid, 0, d_.path));
                return ax::Value(children);
            }
            if (name == "AXParent") {
                if (top) return ax::Value(el(Kind::mainMenuBar, d_.pid));
                return ax::Value(
                    el(Kind::mainMenu, d_.pid, 0, std::vector<int>(d_.path.begin(), d_.path.end() - 1)));
            }
            // The first index is the title, the last one the row, and the rest are levels between:
            // path {1, 4} is row 4 at level 0 under title 1, and {1, 4, 2} is row 2 at level 1.
            Rect row = top ? menuBarTitleFrame(mac_, d_.path[0])
                           : menuBarRowFrame(mac_, d_.path[0], d_.path.back(), d_.path.size() - 2);
            return readEntry(name, *e, row);
        }

        case Kind::mainMenu: {
            const std::vector<MenuItemSpec>* entries = menuAt(mainMenu(), d_.path);
            if (name == "AXRole") return ax::Value("AXMenu");
            if (name == "AXChildren") {
                std::vector<ax::Value> children;
                // The path can't be empty in this kind, so there is an entry above to ask about.
                if (!filled(entryAt(mainMenu(), d_.path), 0)) return ax::Value(children);
                for (std::size_t k = 0; k < entries->size(); ++k) {
                    auto path = d_.path;
                    path.push_back(int(k));
                    children.push_back(el(Kind::mainMenuEntry, d_.pid, 0, path));
                }
                return ax::Value(children);
            }
            if (name == "AXParent") {
                // One index means the menu hangs under a title in the bar; a longer path means it
                // hangs under another entry.
                if (d_.path.size() == 1) return ax::Value(el(Kind::mainMenuBarItem, d_.pid, 0, d_.path));
                return ax::Value(el(Kind::mainMenuEntry, d_.pid, 0, d_.path));
            }
            return std::nullopt;
        }

        case Kind::node: {
            const AXNodeSpec* node = nodeSpec();
            if (name == "AXRole")
                return node->role.empty() ? std::nullopt : std::optional<ax::Value>(node->role);
            if (name == "AXChildren") {
                std::vector<ax::Value> children;
                // Child ids that name no node are skipped. Each child keeps its own recorded
                // owner, so a tree can cross from one process into another.
                for (NodeID child : node->children)
                    if (auto it = mac_.internals().nodes.find(child); it != mac_.internals().nodes.end())
                        children.push_back(el(Kind::node, it->second.first, child));
                return ax::Value(children);
            }
            // Taken before the stored attributes, so the item's live frame wins over a position
            // kept in the map.
            if (node->frameOf && (name == "AXPosition" || name == "AXSize"))
                return frameValue(name, itemFrame(*node->frameOf, name == "AXPosition"));
            if (auto it = node->attributes.find(name); it != node->attributes.end()) return it->second;
            return std::nullopt;
        }

        case Kind::agentWindow: {
            // Gathers only this owner's items instead of building all the windows, which keeps a
            // read of one window cheaper in a long bar.
            const AgentWindow w = agentWindowOf(mac_, Pid(d_.a));
            if (name == "AXRole") return ax::Value("AXWindow");
            if (name == "AXParent") return ax::Value(el(Kind::application, d_.pid));
            if (name == "AXChildren") {
                std::vector<ax::Value> children;
                for (ItemID id : w.items)
                    children.push_back(el(Kind::agentSlot, d_.pid, id));
                return ax::Value(children);
            }
            return frameValue(name, w.frame);
        }

        case Kind::agentSlot: {
            const StatusItem* i = mac_.statusItem(d_.a);
            if (name == "AXRole") return ax::Value("AXGroup");
            if (name == "AXParent")
                return ax::Value(el(Kind::agentWindow, d_.pid, std::uint64_t(std::uint32_t(i->owner))));
            if (name == "AXChildren") {
                // The tree crosses processes here: the slot has the agent's pid, its content the
                // item owner's. A message to the content is therefore counted against the owner
                // and waits if the owner is busy or silent.
                Pid contentPid = i->owner;
                return ax::Value(std::vector<ax::Value>{el(Kind::agentContent, contentPid, i->id)});
            }
            return frameValue(name, itemFrame(i->id, name == "AXPosition"));
        }

        case Kind::agentContent: {
            const StatusItem* i = mac_.statusItem(d_.a);
            // A system extra is wrapped in a group with the real item one level below; other items
            // are a button, or an image while parked.
            bool extra = isSystemExtra(mac_, *i);
            if (name == "AXRole")
                return ax::Value(extra ? "AXGroup" : (i->spec.parked ? "AXImage" : "AXButton"));
            // The way up returns to the agent's pid, whichever process owns the item.
            if (name == "AXParent") return ax::Value(el(Kind::agentSlot, mac_.menuBarAgentPid(), i->id));
            if (name == "AXChildren") {
                std::vector<ax::Value> children;
                if (extra) children.push_back(el(Kind::agentExtra, i->owner, i->id));
                return ax::Value(children);
            }
            if (name == "AXPosition" || name == "AXSize")
                return frameValue(name, itemFrame(i->id, name == "AXPosition"));
            // Groups and parked items give only role, family and frame. For an extra the texts are
            // found on its child, so a reader has to go down one level to identify it.
            if (extra || i->spec.parked) return std::nullopt;
            if (name == "AXIdentifier") return text(i->spec.identifier);
            if (name == "AXTitle") return text(i->spec.title);
            if (name == "AXDescription") return text(i->spec.description);
            if (name == "AXHelp") return text(i->spec.help);
            if (name == "AXEnabled") return ax::Value(true);
            if (name == "AXExpanded") return ax::Value(i->menuOpen || i->reactionWindow != 0);
            if (name == "AXShownMenuUIElement") {
                if (!i->menuOpen) return std::nullopt;
                // The menu is the same element that the status item gives, so its parent leads to
                // the status item and not back into the agent's tree.
                return ax::Value(el(Kind::itemMenu, i->owner, i->id));
            }
            return std::nullopt;
        }

        case Kind::agentExtra: {
            const StatusItem* i = mac_.statusItem(d_.a);
            if (name == "AXRole") return ax::Value("AXMenuBarItem");
            if (name == "AXParent") return ax::Value(el(Kind::agentContent, i->owner, i->id));
            // The extra ends its branch: an open menu is reachable only through
            // AXShownMenuUIElement, not as a child.
            if (name == "AXChildren") return ax::Value(std::vector<ax::Value>{});
            if (name == "AXPosition" || name == "AXSize")
                return frameValue(name, itemFrame(i->id, name == "AXPosition"));
            if (name == "AXIdentifier") return text(i->spec.identifier);
            if (name == "AXDescription") return text(i->spec.description);
            if (name == "AXTitle") return text(i->spec.title);
            if (name == "AXEnabled") return ax::Value(true);
            if (name == "AXExpanded") return ax::Value(i->menuOpen);
            if (name == "AXShownMenuUIElement") {
                if (!i->menuOpen) return std::nullopt;
                return ax::Value(el(Kind::itemMenu, i->owner, i->id));
            }
            return std::nullopt;
        }
        }
        return std::nullopt;
    }

    std::optional<ax::Value> extrasMenuBar() const {
        const Process* p = mac_.process(d_.pid);
        if (!p) return std::nullopt;
        // The override replaces the derived bar completely, whatever items the process has. If its
        // node does not exist the process has no extras bar, rather than falling back to the
        // derived one.
        if (p->extrasMenuBarOverride) {
            if (!mac_.internals().nodes.count(*p->extrasMenuBarOverride)) return std::nullopt;
            return ax::Value(el(Kind::node, d_.pid, *p->extrasMenuBarOverride));
        }
        // A process whose items are all hidden or left out of Accessibility reports no bar, not an
        // empty one.
        bool any = std::any_of(p->items.begin(), p->items.end(), [&](ItemID id) {
            const StatusItem* i = mac_.statusItem(id);
            return i->spec.visible && i->isAccessibilityElement;
        });
        if (!any) return std::nullopt;
        return ax::Value(el(Kind::extrasMenuBar, d_.pid));
    }

    Mac& mac_;
    // Only a reference, so the element's data has to outlive the resolver.
    const ax::ElementData& d_;
    // Mutable because const reads fill it. It goes stale when the process quits or the item is
    // removed, which is why a check after a quit uses a new resolver.
    mutable const StatusItem* item_ = nullptr;
    mutable bool itemLooked_ = false;
};

// ---- Messages ------------------------------------------------------------------------------------

// What every call that messages an element's process goes through: trust, the process being
// there and answering (or the time-out), counting, and the quit-after-N fault.
struct Message {
    ax::Error error = ax::Error::success;
    // Set only when the message was delivered; on an error this and data may be null, so callers
    // test the error first.
    Mac* mac = nullptr;
    const ax::ElementData* data = nullptr;
    // The process to quit once this message is answered, or 0 for none.
    Pid quitting = 0;

    // Quits a process whose message budget ran out, after its last answer.
    void finish() {
        // Every caller of begin() that got success must call this after reading its answer. Left
        // out, a process whose budget ran out would go on living; called too early, the answer
        // would come from a process that is gone.
        if (quitting && mac) mac->quit(quitting);
    }
};

// The round trip of one message on a real Mac, as the virtual latency says (none by default).
void travel(const Mac& mac) {
    if (mac.accessibilityLatency() > rt::Duration::zero()) rt::blockingWait(mac.accessibilityLatency());
}

// The order of the checks decides which error wins and what is counted. A missing element, a
// vanished Mac, lack of trust and a dead process all answer before anything is counted or waited
// for; after that the message costs a count and a round trip, whatever comes of it.
Message begin(const ax::Element& element) {
    Message m;
    if (!element) return {ax::Error::illegalArgument};
    m.data = element.data();
    // Must come before mac is used, because the plain pointer says nothing about whether the Mac
    // still exists.
    if (!m.data->macOwner) return {ax::Error::invalidUIElement};
    m.mac = m.data->mac;
    Mac& mac = *m.mac;
    if (!mac.isTrusted()) return {ax::Error::apiDisabled};
    const std::size_t h = m.data->hashValue();
    AccessibilityStats& stats = mac.accessibilityStats();
    // The system-wide element has no process, so it appears only in the total and by element, and
    // the busy, silent and quit steps don't apply to it.
    if (m.data->kind == Kind::systemWide) {
        ++stats.total;
        ++stats.byElement[h];
        travel(mac);
        return m;
    }
    Process* p = mac.process(m.data->pid);
    if (!p || !p->running) return {ax::Error::invalidUIElement};
    ++stats.total;
    ++stats.byProcess[p->pid];
    ++stats.byElement[h];
    travel(mac);
    // The process may have quit while the message travelled.
    p = mac.process(m.data->pid);
    if (!p || !p->running) return {ax::Error::invalidUIElement};
    if (const MenuKnobs* knobs = mac.existingService<MenuKnobs>();
        knobs && knobs->isBusy(p->pid, mac.uptime())) {
        // A busy application answers once it is done, or the caller gives up at its time-out.
        const rt::Duration left = knobs->busyUntil.at(p->pid) - mac.uptime();
        const rt::Duration timeout = rt::seconds(mac.messagingTimeout(h, p->pid));
        // Waits for the shorter of the two. With 3 s of work left and a 1 s time-out the caller
        // waits 1 s and fails; with 0.4 s left it waits 0.4 s and the message goes on.
        rt::blockingWait(std::min(left, timeout));
        if (left > timeout) {
            ++stats.timeouts;
            return {ax::Error::cannotComplete};
        }
    }
    // A process that doesn't answer costs its caller the full time-out, and the message is counted
    // under timeouts as well.
    if (!p->answersAccessibility) {
        ++stats.timeouts;
        double timeout = mac.messagingTimeout(h, p->pid);
        rt::blockingWait(rt::seconds(timeout));
        return {ax::Error::cannotComplete};
    }
    // With a budget of 2, the first message is answered and leaves 1; the second brings it to 0
    // and is still answered, and the process quits in finish(). A budget of 0 from the start quits
    // before answering.
    if (p->quitAfterMessages) {
        if (*p->quitAfterMessages == 0) {
            mac.quit(p->pid);
            return {ax::Error::invalidUIElement};
        }
        if (--*p->quitAfterMessages == 0) m.quitting = p->pid;
    }
    // Checked last, so asking about a vanished element still counts and uses up budget. Callers
    // skip finish() after an error, so a quit that is due has to happen here.
    if (!Resolver(mac, *m.data).exists()) {
        m.error = ax::Error::invalidUIElement;
        m.finish();
        return {ax::Error::invalidUIElement};
    }
    return m;
}

// Counts one attribute answered by a process; the quit-mid-message fault fires here. Answers
// whether the process quit.
bool answeredAttribute(Mac& mac, Pid pid) {
    Process* p = mac.process(pid);
    if (!p || !p->quitAfterAttributes) return false;
    // With a limit of 2, the first attribute leaves 1 and answers false; the second reaches 0,
    // quits the process and answers true. A limit of 0 quits on the first.
    if (*p->quitAfterAttributes > 0) --*p->quitAfterAttributes;
    if (*p->quitAfterAttributes > 0) return false;
    // Cleared before the quit, so the fault fires once per setting.
    p->quitAfterAttributes.reset();
    mac.quit(pid);
    return true;
}

} // namespace

} // namespace sim

namespace ax {

// Without a current Mac nothing is trusted.
bool isProcessTrusted() {
    sim::Mac* mac = sim::Mac::current();
    return mac && mac->isTrusted();
}

// The option is ignored: the answer is the present trust, and no prompt is shown.
bool isProcessTrustedWithOptions(bool) {
    return isProcessTrusted();
}

Element createApplication(std::int32_t processIdentifier) {
    sim::Mac* mac = sim::Mac::current();
    if (!mac) return {};
    return sim::makeElement(*mac, sim::Kind::application, processIdentifier);
}

// Pid 0 is only a filler, as this kind is handled before any process is looked up.
Element createSystemWide() {
    sim::Mac* mac = sim::Mac::current();
    if (!mac) return {};
    return sim::makeElement(*mac, sim::Kind::systemWide, 0);
}

// Leaves out untouched on any error, including noValue.
Error copyAttributeValue(const Element& element, const std::string& attribute, Value& out) {
    sim::Message m = sim::begin(element);
    if (m.error != Error::success) return m.error;
    Error e = sim::Resolver(*m.mac, *m.data).attribute(attribute, out);
    // The value was read before the process can quit, so the caller still gets it. The attribute
    // counts whether or not it had a value.
    if (const sim::Process* p = m.mac->process(m.data->pid); p && p->quitAfterAttributes)
        sim::answeredAttribute(*m.mac, m.data->pid);
    m.finish();
    return e;
}

Error copyMultipleAttributeValues(const Element& element, std::span<const std::string_view> attributes,
                                  std::vector<AttributeAnswer>& out) {
    out.clear();
    // There is one slot per requested name, in the same order, even when the message fails.
    out.resize(attributes.size());
    sim::Message m = sim::begin(element);
    if (m.error != Error::success) {
        // A failed message fills each slot with its error, so a caller reading only the slots sees
        // the failure too.
        for (AttributeAnswer& answer : out)
            answer.error = m.error;
        return m.error;
    }
    const sim::Process* process = m.mac->process(m.data->pid);
    // Read once up front, so that a process without this fault skips the counting in the loop.
    const bool mayQuit = process && process->quitAfterAttributes;
    // One message and one resolver serve all the names, so the item is looked up once and the
    // latency is paid once.
    sim::Resolver resolver(*m.mac, *m.data);
    bool gone = false;
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        if (gone) {
            out[i].error = Error::invalidUIElement;
            continue;
        }
        // The attribute that triggers the quit keeps its answer; those after it are lost. The
        // check that follows uses a fresh resolver because this one may hold the item from before
        // the quit.
        out[i].error = resolver.attribute(attributes[i], out[i].value);
        // A process that quits takes all its elements with it: the rest of the answers are lost.
        gone = mayQuit && sim::answeredAttribute(*m.mac, m.data->pid) &&
               !sim::Resolver(*m.mac, *m.data).exists();
    }
    m.finish();
    // Success means the message was answered; whether a given attribute was is told by its own
    // slot.
    return Error::success;
}

Error copyAttributeNames(const Element& element, std::vector<std::string>& out) {
    sim::Message m = sim::begin(element);
    if (m.error != Error::success) return m.error;
    // Comes from a sorted set, so the list is alphabetical and free of duplicates.
    auto names = sim::Resolver(*m.mac, *m.data).names();
    out.assign(names.begin(), names.end());
    m.finish();
    return Error::success;
}

Error setAttributeValue(const Element& element, const std::string& attribute, const Value& value) {
    sim::Message m = sim::begin(element);
    if (m.error != Error::success) return m.error;
    bool ok = sim::Resolver(*m.mac, *m.data).setAttribute(attribute, value);
    m.finish();
    return ok ? Error::success : Error::attributeUnsupported;
}

Error copyActionNames(const Element& element, std::vector<std::string>& out) {
    sim::Message m = sim::begin(element);
    if (m.error != Error::success) return m.error;
    out = sim::Resolver(*m.mac, *m.data).actions();
    m.finish();
    return Error::success;
}

Error performAction(const Element& element, const std::string& action) {
    sim::Message m = sim::begin(element);
    if (m.error != Error::success) return m.error;
    // The action has run, including any wait for a busy application, before finish() can quit the
    // process.
    Error e = sim::Resolver(*m.mac, *m.data).perform(action);
    m.finish();
    return e;
}

// Goes to the settings directly and not through begin(): it isn't counted, needs no trust and
// works for a process that isn't running. Zero is allowed and clears the setting; negative values
// are refused.
Error setMessagingTimeout(const Element& element, float seconds) {
    if (!element || seconds < 0) return Error::illegalArgument;
    const ElementData* d = element.data();
    if (!d->macOwner) return Error::invalidUIElement;
    d->mac->setMessagingTimeout(d->hashValue(), d->pid, d->kind == sim::Kind::application,
                                d->kind == sim::Kind::systemWide, seconds);
    return Error::success;
}

// Answers from the element itself without a message, so it works for a process that has quit,
// silent or not. The system-wide element has no process and is refused.
Error getPid(const Element& element, std::int32_t& out) {
    if (!element) return Error::illegalArgument;
    const ElementData* d = element.data();
    if (!d->macOwner) return Error::invalidUIElement;
    if (d->kind == sim::Kind::systemWide) return Error::illegalArgument;
    out = d->pid;
    return Error::success;
}

// Looks from front to back and stops at the first hit: open menus, then status items, then the
// titles in the menu bar.
Error copyElementAtPosition(const Element& element, float x, float y, Element& out) {
    sim::Message m = sim::begin(element);
    if (m.error != Error::success) return m.error;
    sim::Mac& mac = *m.mac;
    Point point{x, y};
    Element found;
    // An open menu (its open submenus in front) lies over everything else.
    if (auto hit = sim::openMenuAt(mac, point)) {
        // A hit with an item id lies in a status item's menu; id 0 means a menu of the
        // application's own menu bar.
        if (hit->item)
            found = sim::makeElement(mac, hit->isRow ? sim::Kind::itemMenuEntry : sim::Kind::itemMenu,
                                     hit->pid, hit->item, hit->path);
        else
            found = sim::makeElement(mac, hit->isRow ? sim::Kind::mainMenuEntry : sim::Kind::mainMenu,
                                     hit->pid, 0, hit->path);
    }
    if (!found)
        if (sim::ItemID id = mac.itemAt(point)) {
            const sim::StatusItem* item = mac.statusItem(id);
            // An item left out of Accessibility is passed over, so the search goes on to the
            // titles.
            if (item->isAccessibilityElement) found = mac.elementForItem(id);
        }
    // The frontmost application's menu bar titles.
    if (!found)
        if (auto top = sim::menuBarTitleAt(mac, point))
            found = sim::makeElement(mac, sim::Kind::mainMenuBarItem, mac.activePid(), 0, {*top});
    // Asked through an application element, only that application's elements count. What another
    // application has in front becomes noValue; the search does not look behind it.
    if (found && m.data->kind == sim::Kind::application && found.data()->pid != m.data->pid) found = {};
    m.finish();
    if (!found) return Error::noValue;
    out = found;
    return Error::success;
}

} // namespace ax
