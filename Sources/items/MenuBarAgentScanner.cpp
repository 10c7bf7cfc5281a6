// The native-mode scan: the status items the system menu bar agent draws in its windows, reduced to
// one snapshot per hosting application and one per system extra.
#include "Sources/items/MenuBarAgentScanner.hpp"

#include "Sources/items/AccessibilityMenuBarScanner.hpp"
#include "Sources/items/LocalizedText.hpp"
#include "Sources/items/MenuBarItemScanPolicy.hpp"
#include "Sources/items/MenuBarSystemItem.hpp"

#include <cmath>
#include <functional>
#include <set>
#include <tuple>

namespace MenuBarAgentSlotPolicy {

namespace {

// Both sides must be above zero: a slot collapsed to zero width still passes isUsableRawFrame, but
// it can neither anchor a proxy nor be picked as leading by position.
bool hasArea(const Rect& r) {
    return r.width() > 0 && r.height() > 0;
}

} // namespace

// Reduces one application's slots to those that stand for it. If there are buttons, they stay, and
// a proxy joins them only when it lies just left of its window's leftmost button on the same row;
// without buttons every slot stays. The leading slot and the icon count are then taken from what
// is left, not from the input.
Representatives representativeSlots(const std::vector<MenuBarAgentSlot>& slots) {
    using Kind = MenuBarAgentSlot::Kind;
    Representatives result;

    std::vector<MenuBarAgentSlot> buttons;
    for (const auto& slot : slots)
        if (slot.kind == Kind::button) buttons.push_back(slot);

    // An application that shows nothing but proxies is still represented, by these proxies;
    // dropping them here would make it vanish from the scan result.
    if (buttons.empty()) {
        result.slots = slots;
    } else {
        result.slots = buttons;
        for (const auto& proxy : slots) {
            // A proxy without an area has no edges to compare with a button, so it is left out as
            // soon as the application has a button.
            if (proxy.kind != Kind::proxy || !hasArea(proxy.frame)) continue;
            // The window's leftmost button with a size; the first on ties.
            const MenuBarAgentSlot* leftmost = nullptr;
            for (const auto& button : buttons) {
                if (button.windowIndex != proxy.windowIndex || !hasArea(button.frame)) continue;
                if (!leftmost || button.frame.minX() < leftmost->frame.minX()) leftmost = &button;
            }
            // The anchor has to be in the proxy's own window: a button in window 0 does not keep a
            // proxy in window 1.
            if (!leftmost) continue;
            const Rect& b = leftmost->frame;
            // The midlines may differ by up to one button height: with a button 24 high and midY
            // 12, a proxy at midY 30 stays and one at 40 goes. The floor of 1 keeps the tolerance
            // from shrinking to almost nothing for a very flat button.
            const double rowTolerance = b.height() <= 1 ? 1 : b.height();
            if (std::fabs(proxy.frame.midY() - b.midY()) > rowTolerance) continue;
            // The proxy has to end where the button begins, with one point of overlap allowed: for
            // a button starting at 100, a proxy ending at 101 stays and one ending at 102 goes.
            if (proxy.frame.maxX() > b.minX() + 1) continue;
            result.slots.push_back(proxy);
        }
    }

    // The leftmost slot with an area leads, across windows; on equal left edges the strict
    // comparison keeps the earlier one.
    for (const auto& slot : result.slots) {
        if (!hasArea(slot.frame)) continue;
        if (!result.leading || slot.frame.minX() < result.leading->frame.minX()) result.leading = slot;
    }
    // With no area anywhere the first slot leads, so any non-empty input has a leading slot. The
    // scan relies on this: an application without one gets no snapshot.
    if (!result.leading && !result.slots.empty()) result.leading = result.slots.front();

    // The count is the largest number in one window, not the sum: slots in windows 0, 0 and 1 give
    // 2, so an application standing in several windows is not reported with more icons than one
    // window shows.
    std::map<int, int> perWindow;
    for (const auto& slot : result.slots)
        result.iconCount = std::max(result.iconCount, ++perWindow[slot.windowIndex]);
    return result;
}

// Zero sizes pass, so a collapsed slot still has a position, while negative or non-finite values
// do not. The upper limits are exclusive: a width of 999 passes and 1000 fails. The origin only
// has to be finite and may be negative.
bool isUsableRawFrame(Point origin, Size size) {
    return std::isfinite(origin.x) && std::isfinite(origin.y) && std::isfinite(size.width) &&
           std::isfinite(size.height) && size.width >= 0 && size.width < 1000 && size.height >= 0 &&
           size.height < 100;
}

} // namespace MenuBarAgentSlotPolicy

namespace MenuBarAgentScanner {

// The first running application with the agent's bundle identifier wins; without one the result is
// empty and there is nothing to scan.
std::optional<std::int32_t> menuBarAgentProcessIdentifier() {
    for (const auto& app : ns::runningApplications())
        if (app.bundleIdentifier == agentBundleIdentifier) return app.processIdentifier;
    return std::nullopt;
}

namespace {

// System extras are reported under this bundle identifier, and both the final sort and
// forEachCandidate recognize them by it, so the three places have to use the same value.
constexpr const char* controlCenterBundleIdentifier = "com.apple.controlcenter";

// One reading of an element's position and size, judged both ways.
struct FrameReading {
    std::optional<Rect> valid; // passes the frame test
    std::optional<Rect> raw;   // usable, perhaps empty

    // Both fields hold the same rectangle when both are set, so this choice never changes the
    // coordinates, only whether there is a frame at all.
    std::optional<Rect> any() const { return valid ? valid : raw; }
};

// The two tests are made independently of each other, and a missing rectangle leaves both fields
// empty. Callers that need a laid-out element look at `valid`; those that only need a place use
// any().
FrameReading judgeFrame(const std::optional<Rect>& rect) {
    FrameReading reading;
    if (!rect) return reading;
    if (MenuBarItemScanPolicy::isValidFrame(*rect)) reading.valid = rect;
    if (MenuBarAgentSlotPolicy::isUsableRawFrame(rect->origin, rect->size)) reading.raw = rect;
    return reading;
}

// For callers that hold only an element. The walk's visitors have already read position and size
// along with other attributes and pass them to judgeFrame directly, which saves a message.
FrameReading readFrame(const ax::Element& element) {
    return judgeFrame(AccessibilityMenuBarScanner::positionAndSize(element));
}

// What one message asks of each element the scan meets: a window (its slots and its frame), a slot
// (its frame and its content), a slot's content (everything the scan may read of it, the members of
// a system extra's group included) and a member of such a group.
constexpr std::string_view windowAttributes[] = {"AXChildren", "AXPosition", "AXSize"};
constexpr std::string_view slotAttributes[] = {"AXPosition", "AXSize", "AXChildren"};
constexpr std::string_view contentAttributes[] = {
    "AXRole", "AXSubrole", "AXIdentifier", "AXTitle", "AXDescription", "AXPosition", "AXSize", "AXChildren"};
constexpr std::string_view extraAttributes[] = {"AXRole", "AXIdentifier", "AXDescription", "AXPosition",
                                                "AXSize"};

// Empty for a null element or a failed query. Comparing that empty result with a process
// identifier gives false, so an element whose process is unknown is not taken for anyone's.
std::optional<std::int32_t> processOf(const ax::Element& element) {
    std::int32_t pid = 0;
    if (!element || ax::getPid(element, pid) != ax::Error::success) return std::nullopt;
    return pid;
}

// A slot's content: the first of its children.
std::optional<ax::Element> contentOf(const ElementAttributes& slot) {
    auto children = slot.elements("AXChildren", 1);
    if (children.empty()) return std::nullopt;
    return children.front();
}

// In the scan a role that is neither of these nor "AXGroup" makes the slot a proxy; when looking
// for live elements of an application's item, only these roles count.
bool isButtonRole(const std::string& role) {
    return role == "AXButton" || role == "AXMenuBarItem";
}

// The first "AXMenuBarItem" among a system extra group's children, with its readings.
std::optional<std::pair<ax::Element, ElementAttributes>> firstMenuBarItem(const ElementAttributes& group) {
    // Each child costs one message until the first match. The readings are returned with the
    // element so that the caller need not ask for its identifier, description and frame again.
    for (auto& child : group.elements("AXChildren", maximumChildrenPerWindow)) {
        auto read = ElementAttributes::read(child, extraAttributes);
        if (read.string("AXRole") == "AXMenuBarItem")
            return std::make_pair(std::move(child), std::move(read));
    }
    return std::nullopt;
}

// How a walk of the agent's windows ended.
enum class WalkEnd {
    stopped, // the visitor found what it looked for
    whole,   // every window was read to its last slot
    cut,     // a window or slot limit ended the read: what it did not reach may still stand there
};

// The agent's windows, in the order the agent lists them: one per hosting application, in bar
// order, so the clock's window and any application's stand wherever the bar puts them.
std::optional<std::vector<ax::Element>> agentWindows(std::int32_t agentProcessIdentifier) {
    const ax::Element application = ax::createApplication(agentProcessIdentifier);
    if (!application) return std::nullopt;
    // Set before the windows are asked for, so that this first query is already bound by the
    // timeout.
    ax::setMessagingTimeout(application, messagingTimeout);
    // A failed read and an empty list are treated alike: callers learn that nothing could be seen,
    // not that the bar has no items.
    auto windows = elementArray("AXWindows", application);
    if (!windows || windows->empty()) return std::nullopt;
    return windows;
}

// The one read of the agent's windows that every reader goes through: window after window, each
// read in one message, and each of its slots handed to `visit` until it returns true. Nothing when
// the agent cannot be read or shows no windows.
using SlotVisitor =
    std::function<bool(int windowIndex, const ElementAttributes& window, const ax::Element& slot)>;
// The visitor sees slots in window order and, within a window, in the order of its children. A
// stop is reported as `stopped` even if a limit was already hit, since what was looked for has
// been found.
std::optional<WalkEnd> walkAgentSlots(std::int32_t agentProcessIdentifier, const SlotVisitor& visit) {
    const auto windows = agentWindows(agentProcessIdentifier);
    if (!windows) return std::nullopt;
    // Noted before the loop, because the loop itself only reaches the windows within the limit and
    // could not tell that more exist.
    bool cut = windows->size() > static_cast<std::size_t>(maximumWindows);
    const std::size_t count = std::min(windows->size(), static_cast<std::size_t>(maximumWindows));
    for (std::size_t w = 0; w < count; ++w) {
        const auto windowRead = ElementAttributes::read((*windows)[w], windowAttributes);
        // One more than the limit is requested: getting that extra element is the proof that the
        // window holds more than may be read. It is cut off again below and not visited.
        auto slots = windowRead.elements("AXChildren", maximumChildrenPerWindow + 1);
        if (slots.size() > static_cast<std::size_t>(maximumChildrenPerWindow)) {
            cut = true;
            slots.resize(static_cast<std::size_t>(maximumChildrenPerWindow));
        }
        for (const ax::Element& slot : slots)
            if (visit(static_cast<int>(w), windowRead, slot)) return WalkEnd::stopped;
    }
    return cut ? WalkEnd::cut : WalkEnd::whole;
}

// One slot of a hosting application as the walk found it. Several entries may share a process;
// they are reduced to one snapshot after the walk.
struct HostedEntry {
    std::int32_t processIdentifier = 0;
    std::optional<std::string> canonicalIdentifier;
    // Like the label, filled in for buttons only. For Apple's own applications both help to find
    // the canonical identifier.
    std::optional<std::string> rawIdentifier;
    std::optional<std::string> label;
    Rect frame;
    // Carries the same frame as the entry. Representative slots are matched back to their entries
    // by comparing this value, so the two must not be changed separately.
    MenuBarAgentSlot slot;
};

// One system extra, taken from its first appearance in the walk; later ones with the same
// identifier add no entry.
struct SystemEntry {
    std::string identifier; // lower-cased
    std::optional<std::string> label;
    Rect frame;
};

} // namespace

// Empty for a null element or when the attribute cannot be copied, so a caller can tell a failed
// read from a list without elements.
std::optional<std::vector<ax::Element>> elementArray(const std::string& attribute,
                                                     const ax::Element& element) {
    if (!element) return std::nullopt;
    ax::Value value;
    if (ax::copyAttributeValue(element, attribute, value) != ax::Error::success) return std::nullopt;
    return value.elements();
}

// Only a frame that passes the scan policy's test; use rawFrame where a collapsed element's
// position is still of use.
std::optional<Rect> frame(const ax::Element& element) {
    return readFrame(element).valid;
}

std::optional<Rect> rawFrame(const ax::Element& element) {
    return readFrame(element).raw;
}

// Works in three steps: the walk sorts slots into hosted and system entries, each application's
// entries are reduced to one snapshot, and the snapshots are ordered by kind and name. The result
// is empty only when the walk could not start; if isWhole is false, an item's absence from the
// result does not show that it is gone.
std::optional<MenuBarAgentScanResult>
scan(std::int32_t agentProcessIdentifier, std::int32_t ownProcessIdentifier,
     const std::map<std::int32_t, RunningApplicationSnapshot>& applications, bool recordsSlots) {
    MenuBarAgentScanResult result;
    std::vector<HostedEntry> hosted;
    std::vector<SystemEntry> system;
    std::set<std::string> seenSystem;
    // Owner, window, rounded left edge of the slot, and button or proxy. Slots of one owner at
    // 99.8 and 100.2 both round to 100 and count once, while a button and a proxy at the same
    // place remain two entries.
    std::set<std::tuple<std::int32_t, int, long long, bool>> seenKeys;

    auto bundleOf = [&](std::optional<std::int32_t> pid) -> std::optional<std::string> {
        if (!pid) return std::nullopt;
        auto it = applications.find(*pid);
        if (it == applications.end()) return std::nullopt;
        return it->second.bundleIdentifier;
    };

    // Returns false on every path, since true would end the walk early and leave the remaining
    // slots unread.
    auto readSlot = [&](int windowIndex, const ElementAttributes& windowRead, const ax::Element& child) {
        const std::optional<Rect> windowFrame =
            recordsSlots ? judgeFrame(windowRead.positionAndSize()).any() : std::nullopt;
        const auto childRead = ElementAttributes::read(child, slotAttributes);
        const FrameReading childFrame = judgeFrame(childRead.positionAndSize());
        const std::optional<ax::Element> content = contentOf(childRead);
        const ElementAttributes contentRead =
            content ? ElementAttributes::read(*content, contentAttributes) : ElementAttributes();
        const std::optional<std::string> role = contentRead.string("AXRole");
        const std::optional<std::int32_t> contentProcess = content ? processOf(*content) : std::nullopt;

        // Recorded ahead of the filters below, so the records also contain slots that yield no
        // item, such as Corvane's own or those without content.
        if (recordsSlots) {
            MenuBarAgentSlotRecord record;
            record.windowIndex = windowIndex;
            record.windowFrame = windowFrame;
            record.frame = childFrame.any();
            // The frame above may be valid or merely usable; this flag keeps the difference, which
            // the rectangle alone does not show.
            record.isLaidOut = childFrame.valid.has_value();
            const std::optional<std::int32_t> slotProcess = processOf(child);
            // Zero stands for a process that could not be read.
            record.contentProcessIdentifier = contentProcess.value_or(0);
            record.slotProcessIdentifier = slotProcess.value_or(0);
            if (content) {
                record.role = role;
                record.subrole = contentRead.string("AXSubrole");
                record.identifier = contentRead.string("AXIdentifier");
            }
            record.ownerBundleIdentifier = bundleOf(contentProcess);
            // The content's process comes first; the slot's own is asked only when the content's
            // is unknown or not among the running applications.
            if (!record.ownerBundleIdentifier) record.ownerBundleIdentifier = bundleOf(slotProcess);
            result.slots.push_back(std::move(record));
        }

        const std::optional<Rect> childAny = childFrame.any();
        // A collapsed slot gets past this point thanks to its raw frame; only the group branch
        // below insists on a valid one.
        if (!childAny || !content || !role) return false;

        // Corvane's own items: counted when laid out, never reported.
        if (contentProcess && *contentProcess == ownProcessIdentifier) {
            if (childFrame.valid) ++result.ownItemCount;
            return false;
        }

        if (*role == "AXGroup") {
            // A system menu extra: its identity is on the menu bar item inside the group.
            if (!childFrame.valid) return false;
            auto item = firstMenuBarItem(contentRead);
            if (!item) return false;
            const ElementAttributes& itemRead = item->second;
            auto identifier = itemRead.string("AXIdentifier");
            if (!identifier) return false;
            std::string lowered = LocalizedText::lowercased(*identifier);
            // Tested on the lower-cased text, so the identifier's capitals do not matter. Groups
            // with any other identifier are skipped and do not fall through to the hosted items.
            if (!lowered.starts_with("com.apple.menuextra.")) return false;
            // The extra's own frame is preferred, and the slot's stands in if the extra's fails
            // the test.
            const Rect extraFrame = judgeFrame(itemRead.positionAndSize()).valid.value_or(*childFrame.valid);
            // Has to come before the duplicate check: the clock in a second window is dropped as
            // an item, yet its frame is still collected.
            if (lowered == "com.apple.menuextra.clock") result.clockFrames.push_back(extraFrame);
            if (!seenSystem.insert(lowered).second) return false;
            system.push_back({std::move(lowered), itemRead.string("AXDescription"), extraFrame});
            return false;
        }

        const bool isButton = isButtonRole(*role);
        std::int32_t owner = contentProcess.value_or(0);
        // A proxy's content may belong to a process that is not a known application; then the
        // slot's process is tried. A button gets no such second chance and is judged by its
        // content alone.
        if (!isButton && !applications.contains(owner))
            if (auto slotProcess = processOf(child)) owner = *slotProcess;
        // An unknown process is 0 here and drops out, as does one missing from `applications`; the
        // later lookups by owner rely on that.
        if (owner < 1 || owner == ownProcessIdentifier || !applications.contains(owner)) return false;
        // Proxies of the agent or of Control Center stand for no hosted application. Buttons are
        // exempt from this test.
        if (!isButton && (owner == agentProcessIdentifier ||
                          applications.at(owner).bundleIdentifier == controlCenterBundleIdentifier))
            return false;

        const auto key = std::make_tuple(owner, windowIndex, std::llround(childAny->minX()), isButton);
        if (!seenKeys.insert(key).second) return false;

        HostedEntry entry;
        entry.processIdentifier = owner;
        if (isButton) {
            // The title is preferred to the description, but one made up of white space only trims
            // to nothing and lets the description take its place.
            for (std::string_view attribute : {"AXTitle", "AXDescription"}) {
                if (auto text = contentRead.string(attribute)) {
                    std::string trimmed = LocalizedText::trimmed(*text);
                    if (!trimmed.empty()) {
                        entry.label = std::move(trimmed);
                        break;
                    }
                }
            }
            entry.rawIdentifier = contentRead.string("AXIdentifier");
            // The button's own frame if valid, otherwise the slot's, so every entry has a frame
            // even while its content is not laid out.
            entry.frame = judgeFrame(contentRead.positionAndSize()).valid.value_or(*childAny);
        } else {
            entry.frame = *childAny;
        }
        entry.slot = {isButton ? MenuBarAgentSlot::Kind::button : MenuBarAgentSlot::Kind::proxy, windowIndex,
                      entry.frame};
        hosted.push_back(std::move(entry));
        return false;
    };
    const std::optional<WalkEnd> walked = walkAgentSlots(agentProcessIdentifier, readSlot);
    if (!walked) return std::nullopt;
    // Callers need this to tell an item that is gone from one standing beyond a window or slot
    // limit.
    result.isWhole = *walked == WalkEnd::whole;

    // One snapshot per hosting application, in the order the applications were first seen.
    std::vector<std::int32_t> owners;
    for (const auto& entry : hosted)
        if (std::find(owners.begin(), owners.end(), entry.processIdentifier) == owners.end())
            owners.push_back(entry.processIdentifier);

    for (std::int32_t owner : owners) {
        auto app = applications.find(owner);
        if (app == applications.end()) continue;
        std::vector<const HostedEntry*> entries;
        std::vector<MenuBarAgentSlot> slots;
        for (const auto& entry : hosted) {
            if (entry.processIdentifier != owner) continue;
            entries.push_back(&entry);
            slots.push_back(entry.slot);
        }
        const auto representatives = MenuBarAgentSlotPolicy::representativeSlots(slots);
        std::vector<const HostedEntry*> members;
        // Goes through the entries rather than the representatives, so members keep the walk
        // order, which decides below whose identifier is tried first.
        for (const HostedEntry* entry : entries)
            if (std::find(representatives.slots.begin(), representatives.slots.end(), entry->slot) !=
                representatives.slots.end())
                members.push_back(entry);
        const HostedEntry* lead = nullptr;
        for (const HostedEntry* member : members)
            if (representatives.leading && member->slot == *representatives.leading) {
                lead = member;
                break;
            }
        if (!lead) continue;

        const RunningApplicationSnapshot& application = app->second;
        std::optional<std::string> canonical;
        // Only Apple's applications get a canonical identifier, from the first member that yields
        // one; for others accessibilityIdentifier stays empty.
        if (application.bundleIdentifier.starts_with("com.apple.")) {
            for (const HostedEntry* member : members) {
                canonical = MenuBarItemScanPolicy::canonicalIdentifier(application.bundleIdentifier,
                                                                       member->rawIdentifier, member->label,
                                                                       member->frame.width());
                if (canonical) break;
            }
        }

        MenuBarItemSnapshot snapshot;
        // The bundle identifier alone is the identity, so all icons of the application share this
        // one snapshot.
        snapshot.id = application.bundleIdentifier;
        snapshot.name =
            MenuBarItemScanPolicy::displayName(application.localizedName, canonical, std::nullopt, 0, 1);
        // Three representative slots in one window add "3 icons hide together" to the name; a
        // single icon leaves it as it is. The sort below sees the longer name.
        if (representatives.iconCount >= 2)
            snapshot.name += " \u00B7 " + std::to_string(representatives.iconCount) + " icons hide together";
        snapshot.applicationName = application.localizedName;
        snapshot.bundleIdentifier = application.bundleIdentifier;
        snapshot.processIdentifier = owner;
        snapshot.accessibilityIdentifier = canonical;
        snapshot.statusItemIndex = 0;
        // The leading slot's frame stands for the whole group, not a union of the members' frames.
        snapshot.frame = lead->frame;
        snapshot.zone = MenuBarZone::visible;
        snapshot.isMovable = true;
        snapshot.isParked = representatives.isProxyOnly();
        result.items.push_back(std::move(snapshot));
    }

    for (const auto& entry : system) {
        MenuBarItemSnapshot snapshot;
        snapshot.id = MenuBarItemIdentity::systemItemIdentifier(entry.identifier);
        snapshot.name = MenuBarItemScanPolicy::displayName("macOS", entry.identifier, entry.label, 0, 1);
        snapshot.applicationName = "macOS";
        snapshot.bundleIdentifier = controlCenterBundleIdentifier;
        // System extras carry the agent's process identifier, paired with Control Center's bundle
        // identifier above.
        snapshot.processIdentifier = agentProcessIdentifier;
        snapshot.accessibilityIdentifier = entry.identifier;
        snapshot.statusItemIndex = 0;
        snapshot.frame = entry.frame;
        snapshot.zone = MenuBarZone::visible;
        auto known = MenuBarSystemItem::item(entry.identifier);
        // An extra missing from the list of known system items is reported but counts as not
        // movable, just like a fixed one.
        snapshot.isMovable = known && !known->isFixed;
        snapshot.isParked = false;
        result.items.push_back(std::move(snapshot));
    }

    // Applications' items first, then the system's; each group by name as the user's locale sorts it.
    std::vector<std::string> keys;
    // Each name's key is built once, so the sort compares plain bytes instead of running the
    // collator for every pair.
    keys.reserve(result.items.size());
    for (const auto& item : result.items)
        keys.push_back(LocalizedText::caseInsensitiveSortKey(item.name));
    // Positions are sorted instead of the snapshots, because the comparison looks up keys and
    // items by the same index; moving items during the sort would break that match.
    std::vector<std::size_t> order(result.items.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Stable, so items of the same kind whose names the locale finds equal keep the order in which
    // they were added.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const bool aSystem = result.items[a].bundleIdentifier == controlCenterBundleIdentifier;
        const bool bSystem = result.items[b].bundleIdentifier == controlCenterBundleIdentifier;
        if (aSystem != bSystem) return !aSystem;
        return keys[a] < keys[b];
    });
    std::vector<MenuBarItemSnapshot> sorted;
    sorted.reserve(order.size());
    // The order holds each position exactly once, so no snapshot is moved from twice.
    for (std::size_t i : order)
        sorted.push_back(std::move(result.items[i]));
    result.items = std::move(sorted);
    return result;
}

// Has three answers: true as soon as one laid-out slot of the process is met, false only after a
// whole walk without one, and empty when the agent could not be read or a limit cut the walk.
std::optional<bool> isProcessItemLaidOut(std::int32_t agentProcessIdentifier,
                                         std::int32_t processIdentifier) {
    const auto walked =
        walkAgentSlots(agentProcessIdentifier, [&](int, const ElementAttributes&, const ax::Element& slot) {
            // Laid out as the scan counts Corvane's own items: the slot has a frame that passes the frame
            // test, and its content belongs to the process.
            const auto slotRead = ElementAttributes::read(slot, slotAttributes);
            if (!judgeFrame(slotRead.positionAndSize()).valid) return false;
            const auto content = contentOf(slotRead);
            return content && processOf(*content) == processIdentifier;
        });
    if (!walked || *walked == WalkEnd::cut) return std::nullopt;
    return *walked == WalkEnd::stopped;
}

namespace {

// Every live element of the agent's windows that stands for the item, with its frame: for a system
// item the one with its identifier, for an application's item every button of its process.
void forEachCandidate(const MenuBarItemSnapshot& item, std::int32_t agentProcessIdentifier,
                      const std::function<void(ax::Element, Rect)>& consider) {
    // Tells the two kinds of snapshot apart by the fields the scan gives a system extra; a Control
    // Center snapshot without an identifier is looked up by process like an application's item.
    const bool systemItem =
        item.bundleIdentifier == controlCenterBundleIdentifier && item.accessibilityIdentifier;
    const std::string wanted = item.accessibilityIdentifier
                                   ? LocalizedText::lowercased(*item.accessibilityIdentifier)
                                   : std::string();

    // Walks to the end, as there may be a match in more than one window. If the agent cannot be
    // read, `consider` is simply not called.
    walkAgentSlots(agentProcessIdentifier, [&](int, const ElementAttributes&, const ax::Element& child) {
        const auto childRead = ElementAttributes::read(child, slotAttributes);
        const FrameReading childFrame = judgeFrame(childRead.positionAndSize());
        const auto childAny = childFrame.any();
        if (!childAny) return false;
        auto content = contentOf(childRead);
        if (!content) return false;
        const auto contentRead = ElementAttributes::read(*content, contentAttributes);
        auto role = contentRead.string("AXRole");
        if (!role) return false;

        if (systemItem) {
            if (!childFrame.valid || *role != "AXGroup") return false;
            // Looks through the group's members for the wanted identifier, where the scan takes
            // the first menu bar item whatever it is called.
            for (const auto& extra : contentRead.elements("AXChildren", maximumChildrenPerWindow)) {
                const auto extraRead = ElementAttributes::read(extra, extraAttributes);
                if (extraRead.string("AXRole") != "AXMenuBarItem") continue;
                auto identifier = extraRead.string("AXIdentifier");
                if (!identifier || LocalizedText::lowercased(*identifier) != wanted) continue;
                consider(extra, judgeFrame(extraRead.positionAndSize()).valid.value_or(*childFrame.valid));
                // At most one candidate per slot; the walk then goes on with the next slot.
                break;
            }
        } else {
            // Proxies are no candidates, so an application that currently shows only proxies
            // resolves to nothing here.
            if (!isButtonRole(*role)) return false;
            if (processOf(*content) != item.processIdentifier) return false;
            consider(*content, judgeFrame(contentRead.positionAndSize()).valid.value_or(*childAny));
        }
        return false;
    });
}

} // namespace

// Picks one live element for the item, or none without a candidate. A frame that passes the test
// beats one that does not, whatever their positions: a valid one at 900 wins over an invalid one
// at 50. Between two of the same standing the leftmost wins, and the earlier one on a tie.
std::optional<std::pair<ax::Element, Rect>> resolveElement(const MenuBarItemSnapshot& item,
                                                           std::int32_t agentProcessIdentifier) {
    std::optional<std::pair<ax::Element, Rect>> best;
    forEachCandidate(item, agentProcessIdentifier, [&](ax::Element element, Rect candidateFrame) {
        const bool candidateValid = MenuBarItemScanPolicy::isValidFrame(candidateFrame);
        bool replace = false;
        if (!best) {
            replace = true;
        } else {
            const bool currentValid = MenuBarItemScanPolicy::isValidFrame(best->second);
            if (currentValid && !candidateValid)
                replace = false;
            else if (candidateValid && !currentValid)
                replace = true;
            else
                replace = candidateFrame.minX() < best->second.minX();
        }
        if (replace) best = std::make_pair(std::move(element), candidateFrame);
    });
    return best;
}

// Frames of every candidate in walk order, including those that fail the frame test; empty when
// the item has no live element or the agent cannot be read.
std::vector<Rect> candidateFrames(const MenuBarItemSnapshot& item, std::int32_t agentProcessIdentifier) {
    std::vector<Rect> frames;
    forEachCandidate(item, agentProcessIdentifier, [&](ax::Element, Rect frame) { frames.push_back(frame); });
    return frames;
}

} // namespace MenuBarAgentScanner
