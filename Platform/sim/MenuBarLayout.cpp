// The menu bar: status items of every process in one order kept by preferred positions, laid out
// right to left from the primary screen's right edge; Corvane's own items; menus and reactions.

#include "Platform/runtime/UserDefaults.hpp"
#include "Platform/sim/Mac.hpp"
#include "Platform/sim/MenuKnobs.hpp"
#include "Platform/sim/UIHost.hpp"
#include "Platform/ui/TextMeasure.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace sim {

namespace {

// Builds the key for an item's stored position in its owner's defaults: the shared prefix, then
// the menu extra's bundle identifier if there is one, else the autosave name. Two items of one
// process with the same autosave name therefore share one position.
std::string positionKeyName(const StatusItem& item) {
    return std::string(preferredPositionKeyPrefix) + (item.spec.menuExtraBundleIdentifier
                                                          ? *item.spec.menuExtraBundleIdentifier
                                                          : item.spec.autosaveName);
}

std::string lowered(std::string s) {
    // The parameter is an unsigned char because std::tolower is undefined for negative values,
    // which plain char can yield for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// The numbers by which the visibility restriction names the system's own extras.
std::optional<int> systemItemNumber(const std::string& identifier) {
    // The keys must be in lower case, since the lookup lowers the identifier first.
    static const std::map<std::string, int> numbers = {{"com.apple.menuextra.battery", 0},
                                                       {"com.apple.menuextra.bluetooth", 1},
                                                       {"com.apple.menuextra.clock", 2},
                                                       {"com.apple.menuextra.display", 3},
                                                       {"com.apple.menuextra.keyboardbrightness", 4},
                                                       {"com.apple.menuextra.sound", 5},
                                                       {"com.apple.menuextra.wifi", 6},
                                                       {"com.apple.menuextra.screenmirroring", 7},
                                                       {"com.apple.menuextra.controlcenter", 8}};
    auto it = numbers.find(lowered(identifier));
    // No number is an ordinary answer: keptOutByAllowList then falls back to the owner's bundle
    // identifier.
    if (it == numbers.end()) return std::nullopt;
    return it->second;
}

// Prints whole values without decimals and others with two: 1440 gives "1440", 12.5 gives "12.50".
// The limit on the size keeps the plain form well inside the buffer.
std::string formatNumber(double v) {
    char buf[32];
    if (v == std::floor(v) && std::fabs(v) < 1e12)
        std::snprintf(buf, sizeof buf, "%.0f", v);
    else
        std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

} // namespace

const char* placementName(ItemPlacement placement) {
    switch (placement) {
    case ItemPlacement::notLaidOut:
        return "not laid out";
    case ItemPlacement::visible:
        return "visible";
    case ItemPlacement::behindNotch:
        return "behind notch";
    case ItemPlacement::leftOfNotch:
        return "left of notch";
    case ItemPlacement::offscreen:
        return "off screen";
    }
    // Reached by a value that matches none of the enumerators.
    return "?";
}

// Appends "_v6" and lowers the first letter after the first underscore; later underscores play no
// part. "Bar_Main_Two" becomes "Bar_main_Two_v6", and "Main" becomes "Main_v6".
std::string Mac::byHostAutosaveName(const std::string& name) {
    auto underscore = name.find('_');
    if (underscore == std::string::npos) return name + "_v6";
    std::string head = name.substr(0, underscore);
    std::string tail = name.substr(underscore + 1);
    if (!tail.empty()) tail[0] = char(std::tolower(static_cast<unsigned char>(tail[0])));
    return head + "_" + tail + "_v6";
}

// ---- Items --------------------------------------------------------------------------------------

ItemID Mac::addStatusItem(Pid owner, const StatusItemSpec& spec) {
    Process* p = process(owner);
    // 0 means that no item was added; pressMenuEntry likewise takes 0 as no item.
    if (!p || !p->running) return 0;
    StatusItem item;
    item.id = nextItem_++;
    item.owner = owner;
    item.spec = spec;
    item.isOwn = owner == ownPid_;
    // Grows with every addition, so it settles ties in layoutNow: of two items that rank equally,
    // the earlier one stands further right.
    item.arrival = ++arrivalSeq_;
    // Items of other processes can be made to wait for their slot. The layout requested below may
    // pass over such an item, so a second request is posted for the moment the wait ends.
    if (faults_.slotDelay > rt::Duration::zero() && !item.isOwn) {
        item.slotFrom = uptime() + faults_.slotDelay;
        loop_->postAfter(faults_.slotDelay, weak_.bind(&Mac::setNeedsLayout));
    }
    // The wished position only seeds the defaults. One already stored, by a drag or an earlier
    // item with the same key, wins. An owner without a bundle identifier has no domain to store it
    // in.
    if (spec.preferredPosition && !p->spec.bundleIdentifier.empty()) {
        rt::UserDefaults& domain = defaults(p->spec.bundleIdentifier);
        std::string key = positionKeyName(item);
        if (!domain.contains(key)) domain.set(key, rt::PlistValue(*spec.preferredPosition));
    }
    ItemID id = item.id;
    items_.emplace(id, std::move(item));
    // The order of addition matters here: itemName numbers a process's items by it.
    p->items.push_back(id);
    setNeedsLayout();
    return id;
}

void Mac::removeStatusItem(ItemID id) {
    auto it = items_.find(id);
    if (it == items_.end()) return;
    StatusItem& item = it->second;
    if (item.menuWindow) removeWindow(item.menuWindow);
    // The panel in spotlightPanel_ is shared state that openItemWindow merely borrows, so it
    // outlives the item.
    if (item.reactionWindow && item.reactionWindow != spotlightPanel_) removeWindow(item.reactionWindow);
    if (Process* p = process(item.owner)) std::erase(p->items, id);
    items_.erase(it);
    // The id leaves the order at once, because the layout that rebuilds the order runs later.
    std::erase(order_, id);
    setNeedsLayout();
}

// The pointer leads into items_, so it must not be kept across removeStatusItem, which erases the
// entry.
StatusItem* Mac::statusItem(ItemID id) {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : &it->second;
}
const StatusItem* Mac::statusItem(ItemID id) const {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : &it->second;
}

void Mac::setItemWidth(ItemID id, double width) {
    StatusItem* item = statusItem(id);
    if (!item) return;
    // A NaN, infinite or negative width becomes 0. A NaN would otherwise spread through the
    // layout's running x to the items further left, and would never compare equal in the test
    // below.
    width = std::isfinite(width) ? std::max(0.0, width) : 0.0;
    if (item->spec.width == width) return;
    item->spec.width = width;
    setNeedsLayout();
}

void Mac::setItemVisible(ItemID id, bool visible) {
    StatusItem* item = statusItem(id);
    if (!item || item->spec.visible == visible) return;
    item->spec.visible = visible;
    // A hidden item gets no frame in the next layout, so an open menu would have nothing to
    // follow.
    if (!visible) closeMenu(id);
    setNeedsLayout();
}

// Gives the order of the last layout, left to right; changes still waiting for a layout don't show
// yet.
std::vector<ItemID> Mac::menuBarOrder() const {
    std::vector<ItemID> out;
    for (ItemID id : order_)
        if (const StatusItem* item = statusItem(id); item && item->placement != ItemPlacement::notLaidOut)
            out.push_back(id);
    return out;
}

std::vector<ItemID> Mac::itemsOf(Pid pid) const {
    const Process* p = process(pid);
    return p ? p->items : std::vector<ItemID>{};
}

// Returns the first match in the order of items_, so a name shared by several items finds one of
// them. The computed name is tried last, which makes labels such as "App 2" work.
std::optional<ItemID> Mac::findItem(const std::string& name) const {
    for (const auto& [id, item] : items_) {
        if (item.spec.autosaveName == name || item.spec.title == name || item.spec.description == name ||
            itemName(id) == name)
            return id;
    }
    return std::nullopt;
}

std::string Mac::itemName(ItemID id) const {
    const StatusItem* item = statusItem(id);
    if (!item) return "?";
    if (item->spec.description && !item->spec.description->empty()) return *item->spec.description;
    if (item->spec.title && !item->spec.title->empty()) return *item->spec.title;
    const Process* p = process(item->owner);
    std::string app = p ? p->spec.name : "?";
    if (item->isOwn) return item->spec.autosaveName.empty() ? app : item->spec.autosaveName;
    // The number is the item's place among its process's items, counted from 1. It isn't stable:
    // with two items, removing the first turns "App 2" into plain "App".
    if (p && p->items.size() > 1) {
        auto pos = std::find(p->items.begin(), p->items.end(), id) - p->items.begin();
        return app + " " + std::to_string(pos + 1);
    }
    return app;
}

std::optional<Rect> Mac::itemFrame(ItemID id) const {
    const StatusItem* item = statusItem(id);
    if (!item || item->placement == ItemPlacement::notLaidOut) return std::nullopt;
    return item->frame;
}

std::optional<Rect> Mac::itemAccessibilityFrame(ItemID id) const {
    auto frame = itemFrame(id);
    if (!frame) return std::nullopt;
    return toAccessibility(*frame);
}

// An unknown id reads as not laid out, so callers can't tell it from an item without a place.
ItemPlacement Mac::itemPlacement(ItemID id) const {
    const StatusItem* item = statusItem(id);
    return item ? item->placement : ItemPlacement::notLaidOut;
}

// ---- Positions ----------------------------------------------------------------------------------

std::optional<double> Mac::preferredPosition(ItemID id) const {
    const StatusItem* item = statusItem(id);
    if (!item) return std::nullopt;
    const Process* p = process(item->owner);
    if (!p || p->spec.bundleIdentifier.empty()) return std::nullopt;
    // The defaults accessors aren't const, though this method only reads through them.
    auto& self = const_cast<Mac&>(*this);
    rt::UserDefaults& domain = self.defaults(p->spec.bundleIdentifier);
    std::string key = positionKeyName(*item);
    if (domain.contains(key)) return domain.doubleValue(key);
    // Corvane's items have a second place to look, under the by-host name, which
    // setPreferredPosition writes together with the first.
    if (item->isOwn) {
        std::string byHostKey =
            std::string(preferredPositionKeyPrefix) + byHostAutosaveName(item->spec.autosaveName);
        return self.byHostGlobalDefaults().doubleValue(byHostKey);
    }
    return std::nullopt;
}

void Mac::setPreferredPosition(ItemID id, double position) {
    StatusItem* item = statusItem(id);
    if (!item) return;
    const Process* p = process(item->owner);
    if (!p || p->spec.bundleIdentifier.empty()) return;
    // A larger position stands further left, as layoutNow sorts upwards while it places from the
    // right.
    defaults(p->spec.bundleIdentifier).set(positionKeyName(*item), rt::PlistValue(position));
    // Both stores are written so that the fallback in preferredPosition doesn't return an outdated
    // place.
    if (item->isOwn)
        byHostGlobalDefaults().set(std::string(preferredPositionKeyPrefix) +
                                       byHostAutosaveName(item->spec.autosaveName),
                                   rt::PlistValue(position));
    setNeedsLayout();
}

std::vector<Mac::StandingItem> Mac::standingItems(ItemID except) const {
    // The movable items as they stand, left to right, with the positions the layout gave them.
    std::vector<StandingItem> entries;
    // Starting point for the made-up positions. If the largest stored one is 300, the rightmost
    // item without a position gets 301 and the next one to its left 302; with none stored they
    // count from 1.
    double largest = 0;
    for (ItemID other : menuBarOrder()) {
        const StatusItem* item = statusItem(other);
        // A fixed rank or a forced place in the notch decides where these stand, whatever their
        // position says, so they can't serve as neighbours for a drop. The item and its frame need
        // no check, since menuBarOrder returns laid-out items and layoutNow gives each of those a
        // frame.
        if (other == except || item->spec.fixedRank || item->forcedIntoNotch) continue;
        auto p = preferredPosition(other);
        if (p) largest = std::max(largest, *p);
        entries.push_back({other, item->frame->midX(), p, !p.has_value(), item->frame->minX(),
                           item->frame->maxX(), item->placement == ItemPlacement::offscreen});
    }
    // Left to right as they stand on screen: a zero-width item (an expanded bar's spacer) shares its
    // left edge with its neighbour and may come after it in the order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const StandingItem& a, const StandingItem& b) { return a.midX < b.midX; });
    // Items without a stored position stand left of every positioned one: give them positions
    // beyond the largest, growing leftwards.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (!it->position) it->position = (largest += 1);
    // From here on every entry has a position, so callers may dereference it; the implicit flag
    // still tells which ones were made up.
    return entries;
}

double Mac::positionForDrop(ItemID id, double x, std::optional<double> fromX) const {
    // The dragged item is left out, so that its own old place can't count as a neighbour.
    const std::vector<StandingItem> entries = standingItems(id);
    // Drop left of the first item whose middle is right of x. An item cut off by the screen's left
    // edge (a divider widened to push items off the screen) has its middle beyond any pointer's
    // reach: an item dragged onto it from the right passes it, as it passes a narrow item once the
    // pointer is over its left half.
    const bool leftwards = fromX && *fromX > x;
    auto goesLeftOf = [&](const StandingItem& entry) {
        if (entry.midX > x) return true;
        // For example, a divider from -5000 to 900 has its middle at -2050. A drag from 1000 to
        // 880 lands left of it, while a drag from 850 to 880 lands right of it.
        return leftwards && entry.cutOff && entry.minX <= x && x < entry.maxX;
    };
    std::size_t index = 0;
    while (index < entries.size() && !goesLeftOf(entries[index]))
        ++index;
    const StandingItem* left = index > 0 ? &entries[index - 1] : nullptr;
    const StandingItem* right = index < entries.size() ? &entries[index] : nullptr;
    // Halfway between the neighbours: between 300 and 100 the result is 200, which sorts between
    // them without moving either.
    if (left && right) return (*left->position + *right->position) / 2;
    // Left of everything, so one more than the largest.
    if (right) return *right->position + 1;
    // Right of everything. Halving keeps a positive position positive, 80 giving 40; from 0 or
    // below it steps down by one, 0 giving -1.
    if (left) return *left->position > 0 ? *left->position / 2 : *left->position - 1;
    return 0;
}

// This matters because layoutNow puts any item with a stored position right of all those without.
// An item dropped left of one without a position would get a larger number and still jump back to
// its right, unless the neighbour's made-up position is stored too.
void Mac::rememberStandingPositions(ItemID except) {
    // After a drag the menu bar remembers where every item stands, so that an item dropped beside
    // one that had no place of its own stays where it was dropped.
    for (const StandingItem& entry : standingItems(except))
        if (entry.implicit) setPreferredPosition(entry.id, *entry.position);
}

// ---- Layout -------------------------------------------------------------------------------------

void Mac::setNeedsLayout() {
    // Requests made before the posted layout runs fold into one, so a burst of changes costs a
    // single pass.
    if (layoutPending_) return;
    layoutPending_ = true;
    layoutTimer_ = loop_->post(weak_.bind([this] {
        // Forgotten before the layout, so that layoutNow doesn't try to cancel the timer that is
        // just running.
        layoutTimer_.reset();
        if (layoutPending_) layoutNow();
    }));
}

bool Mac::keptOutByAllowList(ItemID id) const {
    const StatusItem* item = statusItem(id);
    const Process* p = item ? process(item->owner) : nullptr;
    // Without a list nobody is kept out.
    if (!allowList_ || !p) return false;
    // Corvane's items aren't looked up in the list; one fault switch decides for all of them.
    if (item->isOwn) return visibilityFaults_.dropsOwnItems;
    // The control center owns several extras, which are allowed one by one by number. An
    // identifier missing from the table is judged by bundle identifier like any other item.
    if (item->owner == controlCenterPid_ && item->spec.identifier) {
        if (auto number = systemItemNumber(*item->spec.identifier))
            return !allowList_->systemItems.count(*number);
    }
    // The identifier is lowered before the lookup, so entries of the list match only when written
    // in lower case.
    return !allowList_->bundleIdentifiers.count(lowered(p->spec.bundleIdentifier));
}

void Mac::layoutNow() {
    // A direct call also settles a request already posted: the flag is cleared and the timer
    // cancelled, so no second pass follows.
    layoutPending_ = false;
    if (layoutTimer_) {
        loop_->cancel(*layoutTimer_);
        layoutTimer_.reset();
    }
    // Everything starts without a place, so an item skipped further down simply stays that way and
    // keeps no old frame.
    for (auto& [id, item] : items_) {
        item.placement = ItemPlacement::notLaidOut;
        item.frame.reset();
    }
    order_.clear();
    if (screens_.empty()) return;
    // A square item takes the thickness of the bar it is laid out in (another main display may
    // have brought another one).
    for (auto& [id, item] : items_)
        if (item.square) item.spec.width = squareItemWidth();

    // The first screen is the primary one. The reference below points into this vector, which must
    // live until the method ends.
    const std::vector<ns::Screen> all = screens();
    const ns::Screen& primary = all.front();
    const double thickness = menuBarThickness();
    // A notch is a real gap between the two auxiliary areas; areas that touch or overlap count as
    // none.
    const bool notched = primary.auxiliaryTopLeftArea && primary.auxiliaryTopRightArea &&
                         primary.auxiliaryTopLeftArea->maxX() < primary.auxiliaryTopRightArea->minX();

    struct Candidate {
        ItemID id;
        int group; // 0 fixed, 1 positioned, 2 without a position
        // The fixed rank in group 0 and the stored position in group 1. In group 2 it is the same
        // for all, which leaves the order to arrival.
        double key;
        std::uint64_t arrival;
    };
    std::vector<Candidate> candidates;
    std::vector<ItemID> forced;
    for (auto& [id, item] : items_) {
        const Process* p = process(item.owner);
        if (!p || !p->running || !item.spec.visible) continue;
        if (keptOutByAllowList(id) || item.spec.noSlot) continue;
        // The wait for a slot counts from major version 27 on; earlier systems place the item
        // straight away.
        if (osMajor_ >= 27 && uptime() < item.slotFrom) continue;
        // Without a notch these items go through the ordinary ranking below.
        if ((item.forcedIntoNotch || item.spec.staysInNotch) && notched) {
            forced.push_back(id);
            continue;
        }
        if (item.spec.fixedRank) {
            candidates.push_back({id, 0, double(*item.spec.fixedRank), item.arrival});
        } else if (auto position = preferredPosition(id)) {
            candidates.push_back({id, 1, *position, item.arrival});
        } else {
            candidates.push_back({id, 2, 0, item.arrival});
        }
    }
    // The result runs from right to left. A fixed item, items at 50 and 200 and one without a
    // position stand in just that order from the screen's right edge. Arrival numbers differ, so
    // no two items tie.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.group != b.group) return a.group < b.group;
        if (a.key != b.key) return a.key < b.key;
        return a.arrival < b.arrival;
    });

    const Rect frame = primary.frame;
    // Screen coordinates grow upwards, so the bar hangs down from the frame's top edge.
    const double y = frame.maxY() - thickness;
    auto classify = [&](const Rect& r) {
        // Tested first: an item even partly beyond the left edge counts as off screen, notch or
        // not.
        if (r.minX() < frame.minX()) return ItemPlacement::offscreen;
        if (!notched) return ItemPlacement::visible;
        if (r.minX() >= primary.auxiliaryTopRightArea->minX()) return ItemPlacement::visible;
        // Any overlap with the gap counts as behind it. With a notch from 650 to 850, an item from
        // 840 to 870 is behind it, one from 620 to 650 is left of it and one starting at 850 is
        // visible.
        if (r.maxX() > primary.auxiliaryTopLeftArea->maxX()) return ItemPlacement::behindNotch;
        return ItemPlacement::leftOfNotch;
    };

    // Moves left by each item's width: from 1440, widths 30 and 24 give x 1410 and 1386. It
    // doesn't jump over the notch, which is how items come to lie behind it.
    double cursor = frame.maxX();
    std::optional<double> neighbourMinX; // the item laid out just right of this one
    for (const Candidate& c : candidates) {
        StatusItem& item = items_.at(c.id);
        double w = std::max(0.0, item.spec.width);
        // The first item has no neighbour to lie on and takes room of its own.
        if (item.spec.stacked && neighbourMinX) {
            // Drawn over its neighbour rather than beside it; takes no room of its own.
            item.frame = Rect(*neighbourMinX + 2, y, w, thickness);
        } else {
            cursor -= w;
            item.frame = Rect(cursor, y, w, thickness);
        }
        item.placement = classify(*item.frame);
        // A stacked item becomes the neighbour in turn, so a run of them fans out by 2 points
        // each.
        neighbourMinX = item.frame->minX();
        // Comes after the placement is decided: the item is judged by its slot on the bar and
        // keeps that slot's width, while its frame is moved below the bar.
        if (item.spec.offBar) item.frame = Rect(item.frame->minX(), y - 2 * thickness, w, thickness);
    }
    // These share the middle of the gap and may cover one another. The list is filled only when
    // there is a notch, so both areas can be read. A gap from 650 to 850 puts an item 30 wide at
    // 735.
    for (ItemID id : forced) {
        StatusItem& item = items_.at(id);
        double gapMid = (primary.auxiliaryTopLeftArea->maxX() + primary.auxiliaryTopRightArea->minX()) / 2;
        double w = std::max(0.0, item.spec.width);
        item.frame = Rect(gapMid - w / 2, y, w, thickness);
        item.placement = ItemPlacement::behindNotch;
    }
    for (auto& [id, item] : items_) {
        if (item.placement == ItemPlacement::notLaidOut) continue;
        // The window number is given at the first layout and kept, so hiding or moving the item
        // doesn't change it.
        if (item.window == 0) item.window = nextWindow_++;
        order_.push_back(id);
    }
    // Sorted by left edge because stacked and forced items don't stand where their rank would put
    // them. Items with the same edge keep the order of items_.
    std::stable_sort(order_.begin(), order_.end(), [&](ItemID a, ItemID b) {
        return items_.at(a).frame->minX() < items_.at(b).frame->minX();
    });
    // An open menu follows its item.
    for (auto& [id, item] : items_) {
        if (!item.menuWindow) continue;
        // Only the origin moves; the menu keeps its size. In accessibility coordinates y grows
        // downwards, so the frame's maxY is the item's lower edge. A menu whose item lost its
        // frame stays where it was.
        if (auto* w = const_cast<Window*>(window(item.menuWindow)); w && item.frame) {
            Rect f = toAccessibility(*item.frame);
            w->bounds = Rect(f.minX(), f.maxY(), w->bounds.width(), w->bounds.height());
        }
    }
    // So do Corvane's popovers, shown from its items.
    if (uiHost_) uiHost_->menuBarDidLayOut();
}

// ---- Corvane's own items ------------------------------------------------------------------------

double Mac::squareItemWidth() const {
    return std::max(menuBarThickness(), 22.0);
}

ItemID Mac::addOwnStatusItem(const std::string& autosaveName, double length) {
    StatusItemSpec spec;
    spec.autosaveName = autosaveName;
    // A length of -2 asks for a square, -1 becomes 22 points, and any other negative length
    // becomes 0.
    spec.width = length == -2 ? squareItemWidth() : (length == -1 ? 22 : std::max(0.0, length));
    spec.reaction = ClickReaction::never; // Corvane's UI layer handles its own clicks
    ItemID id = addStatusItem(ownPid_, spec);
    // Marks the item so that layoutNow works out its width anew on each pass. The lookup can fail,
    // as addStatusItem returns 0 when Corvane's process isn't running.
    if (StatusItem* item = statusItem(id)) item->square = length == -2;
    if (StatusItem* item = statusItem(id); item && length == -2 && faults_.controlLandsInNotch != 0) {
        item->forcedIntoNotch = true;
        // A positive count is used up by one square item at a time; a negative one is never
        // lowered and applies to every further square item.
        if (faults_.controlLandsInNotch > 0) --faults_.controlLandsInNotch;
    }
    return id;
}

void Mac::setOwnStatusItemLength(ItemID id, double length) {
    // Must come before -2 is replaced by a width. Clearing the mark for other lengths keeps
    // layoutNow from overwriting them.
    if (StatusItem* item = statusItem(id)) item->square = length == -2;
    if (length == -2) length = squareItemWidth();
    if (length == -1) length = 22;
    setItemWidth(id, length);
}

void Mac::setOwnStatusItemVisible(ItemID id, bool visible) {
    setItemVisible(id, visible);
}

void Mac::setOwnStatusItemAutosaveName(ItemID id, const std::string& autosaveName) {
    StatusItem* item = statusItem(id);
    if (!item || item->spec.autosaveName == autosaveName) return;
    item->spec.autosaveName = autosaveName;
    // The name is part of the position's key, so a rename can change which stored position
    // applies. The old position isn't carried over.
    setNeedsLayout();
}

// None of this affects the geometry, so no layout is requested, but the title and description do
// change what itemName returns.
void Mac::setOwnStatusItemAccessibility(ItemID id, std::optional<std::string> title,
                                        std::optional<std::string> description, bool isAccessibilityElement) {
    StatusItem* item = statusItem(id);
    if (!item) return;
    item->spec.title = std::move(title);
    item->spec.description = std::move(description);
    item->isAccessibilityElement = isAccessibilityElement;
}

void Mac::removeOwnStatusItem(ItemID id) {
    removeStatusItem(id);
}

// The item keeps its window number while it has no place, but callers get 0 until it is laid out
// again.
WindowNumber Mac::ownStatusItemWindow(ItemID id) const {
    const StatusItem* item = statusItem(id);
    return item && item->placement != ItemPlacement::notLaidOut ? item->window : 0;
}

// ---- Menus and reactions ------------------------------------------------------------------------

bool Mac::openMenu(ItemID id) {
    StatusItem* item = statusItem(id);
    if (!item || item->spec.menu.empty()) return false;
    // Asking again is harmless: the answer is still true and no second window is made.
    if (item->menuOpen) return true;
    item->menuOpen = true;
    // Without a frame the menu hangs from the left end of the bar, until a layout gives the item a
    // frame to follow.
    Rect anchor = item->frame ? toAccessibility(*item->frame) : Rect(0, 0, 0, menuBarThickness());
    // Three entries make a menu 76 points high.
    double height = 22.0 * double(item->spec.menu.size()) + 10;
    item->menuWindow = addWindow(item->owner, Rect(anchor.minX(), anchor.maxY(), 240, height),
                                 cg::WindowLevel::popUpMenu, "");
    return true;
}

bool Mac::closeMenu(ItemID id) {
    StatusItem* item = statusItem(id);
    if (!item || !item->menuOpen) return false;
    item->menuOpen = false;
    // Open submenus are forgotten too, so the menu doesn't come back with them open. The service
    // may not exist yet, hence the check.
    if (auto* knobs = existingService<MenuKnobs>()) knobs->openSubmenus.erase({item->owner, id});
    if (item->menuWindow) removeWindow(item->menuWindow);
    item->menuWindow = 0;
    return true;
}

bool Mac::isMenuOpen(ItemID id) const {
    const StatusItem* item = statusItem(id);
    return item && item->menuOpen;
}

WindowNumber Mac::openItemWindow(ItemID id) {
    StatusItem* item = statusItem(id);
    if (!item) return 0;
    // The remembered number counts only while its window exists; after that a new one is opened.
    if (item->reactionWindow && window(item->reactionWindow)) return item->reactionWindow;
    if (item->owner == spotlightPid_) {
        // The panel isn't created here. The notification asks for it, and the result is 0 if
        // nothing has set spotlightPanel_ by the time it is read.
        if (spotlightPanel_ == 0) postDistributedNotification({.name = spotlightToggleNotification});
        item->reactionWindow = spotlightPanel_;
        return spotlightPanel_;
    }
    const Process* p = process(item->owner);
    Rect anchor = item->frame ? toAccessibility(*item->frame) : Rect(0, 0, 0, menuBarThickness());
    item->reactionWindow = addWindow(item->owner, Rect(anchor.minX() - 100, anchor.maxY() + 4, 320, 240),
                                     cg::WindowLevel::floating, p ? p->spec.name : "");
    return item->reactionWindow;
}

bool Mac::closeItemWindow(ItemID id) {
    StatusItem* item = statusItem(id);
    if (!item || !item->reactionWindow) return false;
    // The shared number is cleared as well, so that the next opening asks for a new panel.
    if (item->reactionWindow == spotlightPanel_) spotlightPanel_ = 0;
    removeWindow(item->reactionWindow);
    item->reactionWindow = 0;
    return true;
}

void Mac::closeAllMenus() {
    for (auto& [id, item] : items_)
        if (item.menuOpen) closeMenu(id);
}

void Mac::react(ItemID id, Trigger trigger) {
    StatusItem* item = statusItem(id);
    if (!item) return;
    const bool down = trigger == Trigger::mouseDown;
    const bool up = trigger == Trigger::mouseUp;
    const bool ax = trigger == Trigger::accessibilityPress;
    switch (item->spec.reaction) {
    case ClickReaction::opensOnPress:
        // A second press closes an open menu, while an accessibility press leaves it open.
        if (down && item->menuOpen)
            closeMenu(id);
        else if (down || ax)
            openMenu(id);
        break;
    case ClickReaction::opensOnClick:
        if (up || ax) openMenu(id);
        break;
    case ClickReaction::opensOnBoth:
        // The release after a press finds the menu open already, and openMenu then does nothing
        // more.
        if (down || up || ax) openMenu(id);
        break;
    case ClickReaction::opensLate:
        if (up || ax) {
            // The id is captured rather than the pointer, because the item may be gone when the
            // delay ends; openMenu then just returns false.
            loop_->postAfter(item->spec.lateDelay, weak_.bind([this, id] { openMenu(id); }));
        }
        break;
    case ClickReaction::never:
        break;
    case ClickReaction::opensWindow:
        if (up || ax) openItemWindow(id);
        break;
    }
}

void Mac::pressMenuEntry(Pid pid, ItemID item, std::vector<std::string> path, bool byAccessibility) {
    // The choice is recorded with its time before the menu closes. An item of 0 stands for an
    // entry outside the status items, with no menu to close here.
    menuActions_.push_back({pid, item, std::move(path), clock_->uptime(), byAccessibility});
    if (item) closeMenu(item);
}

ax::Error Mac::performItemAction(ItemID id, const std::string& action) {
    if (!statusItem(id)) return ax::Error::invalidUIElement;
    // An installed handler takes over every action, but only for items that exist.
    if (itemActionHandler_) return itemActionHandler_(id, action);
    if (action == "AXPress" || action == "AXShowMenu") {
        react(id, Trigger::accessibilityPress);
        // Success means that the press was delivered, not that something opened: an item that
        // never reacts gives the same answer.
        return ax::Error::success;
    }
    if (action == "AXCancel") {
        // Succeeds even when no menu was open.
        closeMenu(id);
        return ax::Error::success;
    }
    return ax::Error::actionUnsupported;
}

// ---- Pictures -----------------------------------------------------------------------------------

std::string Mac::menuBarPicture(const std::set<ItemID>& blank) const {
    std::ostringstream out;
    auto all = screens();
    if (all.empty()) return "(no screens)\n";
    for (std::size_t i = 0; i < all.size(); ++i) {
        const ns::Screen& s = all[i];
        out << s.localizedName << " " << formatNumber(s.frame.width()) << "x"
            << formatNumber(s.frame.height());
        if (s.auxiliaryTopLeftArea) out << " notched";
        out << ": ";
        // Status items are laid out on the primary screen alone, so the others get a fixed note.
        if (i > 0) {
            out << "(no status items)\n";
            continue;
        }
        std::vector<std::string> off, left, notch, right;
        std::string offBlank;
        for (ItemID id : menuBarOrder()) {
            std::string name = itemName(id);
            // An item that draws nothing (Corvane's spacer) reads as the blank it leaves on the bar,
            // one column per 6 points of its part on screen (the text picture's scale).
            const StatusItem* item = statusItem(id);
            if (item && blank.contains(id) && item->frame) {
                // Only the part within the screen counts: an item from -40 to 60 on a screen
                // starting at 0 shows 60 points, which makes 10 columns. Below 3 points it rounds
                // to none and the item is left out.
                const double shown = std::max(0.0, std::min(item->frame->maxX(), s.frame.maxX()) -
                                                       std::max(item->frame->minX(), s.frame.minX()));
                const auto columns = static_cast<std::size_t>(std::lround(shown / 6));
                if (columns == 0) continue;
                name = std::string(columns, ' ');
                if (itemPlacement(id) == ItemPlacement::offscreen) {
                    // Kept apart from the off-screen names, since its visible part belongs after
                    // the bracketed list. If there are several, the last one stands.
                    offBlank = name;
                    continue;
                }
            }
            switch (itemPlacement(id)) {
            case ItemPlacement::offscreen:
                off.push_back(name);
                break;
            case ItemPlacement::leftOfNotch:
                left.push_back(name);
                break;
            case ItemPlacement::behindNotch:
                notch.push_back(name);
                break;
            case ItemPlacement::visible:
                right.push_back(name);
                break;
            case ItemPlacement::notLaidOut:
                break;
            }
        }
        auto join = [](const std::vector<std::string>& v, const char* sep) {
            std::string r;
            for (std::size_t k = 0; k < v.size(); ++k)
                r += (k ? sep : "") + v[k];
            return r;
        };
        std::vector<std::string> parts;
        if (!off.empty()) parts.push_back("[off: " + join(off, ", ") + "]");
        if (!offBlank.empty()) parts.push_back(offBlank);
        if (!left.empty()) parts.push_back(join(left, " "));
        if (s.auxiliaryTopLeftArea)
            parts.push_back(notch.empty() ? "|notch|" : "|notch: " + join(notch, ", ") + "|");
        if (!right.empty()) parts.push_back(join(right, " "));
        out << join(parts, " ") << "\n";
    }
    return out.str();
}

namespace {

// The text in exactly that many terminal columns: cut between two characters when it is wider,
// whatever script it is written in, and padded with spaces.
std::string inColumns(std::string_view text, std::size_t columns) {
    const auto [head, used] = ui::headWithinColumns(text, columns);
    // The subtraction is unsigned, so it relies on the head never being wider than the columns
    // asked for.
    return std::string(head) + std::string(columns - used, ' ');
}

} // namespace

std::string Mac::menuBarTable() const {
    std::ostringstream out;
    char line[256];
    std::snprintf(line, sizeof line, "%-24s %-26s %8s %7s %9s  %s\n", "item", "owner", "x", "width",
                  "position", "state");
    out << line;
    // Laid-out items come first, left to right, and those without a place follow in the order of
    // items_.
    std::vector<ItemID> ids = menuBarOrder();
    for (const auto& [id, item] : items_)
        if (item.placement == ItemPlacement::notLaidOut) ids.push_back(id);
    for (ItemID id : ids) {
        const StatusItem* item = statusItem(id);
        const Process* p = process(item->owner);
        std::string owner = p ? p->spec.bundleIdentifier : "?";
        std::string x = item->frame ? formatNumber(item->frame->minX()) : "-";
        auto position = preferredPosition(id);
        // A fixed rank hides any stored position, just as it overrides it in layoutNow.
        std::string pos = item->spec.fixedRank ? "fixed" : (position ? formatNumber(*position) : "-");
        std::string state = placementName(item->placement);
        // Replaces "not laid out", which would leave the reason unsaid.
        if (!item->spec.visible) state = "hidden";
        if (item->menuOpen) state += ", menu open";
        // Names and owners are padded by hand because printf counts bytes, not columns, and text
        // outside ASCII would push the later columns out of line. The numbers after them are plain
        // ASCII and can use printf widths.
        out << inColumns(itemName(id), 24) << ' ' << inColumns(owner, 26);
        std::snprintf(line, sizeof line, " %8s %7s %9s  %s\n", x.c_str(),
                      formatNumber(item->spec.width).c_str(), pos.c_str(), state.c_str());
        out << line;
    }
    return out.str();
}

} // namespace sim
