/*
 * Writes and reads pins as JSON, finds the live status item a stored reference means, and compares
 * pins by what they press. A new reference comes from `recording`, which narrows it through
 * `selecting` and adds twins where nothing else tells the item apart. `select` later resolves it
 * against the live candidates, and `isUndecidedAmong` says whether an empty answer means
 * look-alikes or a missing item. The candidates must come in live order both times, since the
 * index and the twins' positions count along it. Nothing here keeps state between calls.
 */
#include "Sources/pins/PinnedAction.hpp"

#include "Platform/runtime/Base64.hpp"
#include "Platform/runtime/Date.hpp"
#include "Platform/runtime/JsonRead.hpp"
#include "Sources/pins/MenuTitle.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

using nlohmann::json;

// Only optionals that are present become keys, and the twins nest as an object of their own, so a
// reference with just a label and a place is {"index": 1, "label": "Sync"}.
void to_json(json& coded, const PinnedStatusItemReference& reference) {
    coded = json::object();
    if (reference.identifier) coded["identifier"] = *reference.identifier;
    if (reference.label) coded["label"] = *reference.label;
    coded["index"] = reference.index;
    if (const auto& twins = reference.twins) {
        json place = json::object();
        if (twins->identifier) place["identifier"] = *twins->identifier;
        if (twins->label) place["label"] = *twins->label;
        place["position"] = twins->position;
        place["count"] = twins->count;
        coded["twins"] = std::move(place);
    }
}

void from_json(const json& coded, PinnedStatusItemReference& reference) {
    rt::jsonread::requireObject(coded, "status item reference");
    reference.identifier = rt::jsonread::optionalString(coded, "identifier");
    reference.label = rt::jsonread::optionalString(coded, "label");
    reference.index = rt::jsonread::int64Member(coded, "index");
    // The target may already hold twins; without the reset they would survive a document that has
    // none.
    reference.twins.reset();
    if (const json* place = rt::jsonread::optionalMember(coded, "twins")) {
        rt::jsonread::requireObject(*place, "status item twins");
        reference.twins = PinnedStatusItemReference::Twins{
            rt::jsonread::optionalString(*place, "identifier"), rt::jsonread::optionalString(*place, "label"),
            rt::jsonread::int64Member(*place, "position"), rt::jsonread::int64Member(*place, "count")};
    }
}

void to_json(json& coded, const PinnedMenuStep& step) {
    coded = json::object();
    coded["title"] = step.title;
    if (step.identifier) coded["identifier"] = *step.identifier;
}

void from_json(const json& coded, PinnedMenuStep& step) {
    rt::jsonread::requireObject(coded, "menu step");
    step.title = rt::jsonread::stringMember(coded, "title");
    step.identifier = rt::jsonread::optionalString(coded, "identifier");
}

void to_json(json& coded, PinnedMenuOrigin origin) {
    coded = origin == PinnedMenuOrigin::appMenuBar ? "appMenuBar" : "statusItem";
}

void from_json(const json& coded, PinnedMenuOrigin& origin) {
    if (!coded.is_string()) throw json::type_error::create(302, "menu origin must be a string", &coded);
    const auto& text = coded.get_ref<const std::string&>();
    // The match is exact, case included: "StatusItem" is refused, not read as the default origin.
    if (text == "statusItem")
        origin = PinnedMenuOrigin::statusItem;
    else if (text == "appMenuBar")
        origin = PinnedMenuOrigin::appMenuBar;
    else
        throw json::other_error::create(501, "unknown menu origin \"" + text + "\"", &coded);
}

// The status item, path steps, shortcut and origin are written by their own `to_json` overloads,
// so a change of their form belongs there. Bytes and dates, for which JSON has no type, become
// text.
void to_json(json& coded, const PinnedAction& pin) {
    coded = json::object();
    coded["id"] = pin.id.text();
    coded["name"] = pin.name;
    coded["bundleIdentifier"] = pin.bundleIdentifier;
    coded["applicationName"] = pin.applicationName;
    coded["statusItem"] = pin.statusItem;
    coded["path"] = pin.path;
    coded["hasConfirmedFirstRun"] = pin.hasConfirmedFirstRun;
    if (pin.lastFailure) coded["lastFailure"] = *pin.lastFailure;
    if (pin.iconPNG) coded["iconPNG"] = rt::base64Encode(*pin.iconPNG);
    if (pin.hotKey) coded["hotKey"] = *pin.hotKey;
    // Written only when set: a pin without a stored origin stays without one, although `origin()`
    // answers `statusItem` for it.
    if (pin.menuOrigin) coded["menuOrigin"] = *pin.menuOrigin;
    if (pin.hotKeySetAt) coded["hotKeySetAt"] = rt::formatISO8601(*pin.hotKeySetAt);
}

void from_json(const json& coded, PinnedAction& pin) {
    namespace read = rt::jsonread;
    read::requireObject(coded, "pin");
    const auto& idText = read::asString(read::member(coded, "id"), "id");
    auto id = rt::Uuid::parse(idText);
    // Text that is a valid JSON string but no UUID is still raised as a JSON exception, so one
    // catch of `json::exception` covers it along with wrong types.
    if (!id) throw json::other_error::create(501, "malformed pin id \"" + idText + "\"", &coded);
    // Everything is decoded into a local pin and moved out at the end, so a member that throws
    // halfway leaves the caller's `pin` as it was.
    PinnedAction decoded;
    decoded.id = *id;
    decoded.name = read::stringMember(coded, "name");
    decoded.bundleIdentifier = read::stringMember(coded, "bundleIdentifier");
    decoded.applicationName = read::stringMember(coded, "applicationName");
    decoded.statusItem = read::member(coded, "statusItem").get<PinnedStatusItemReference>();
    const json& path = read::member(coded, "path");
    if (!path.is_array()) throw json::type_error::create(302, "pin path must be an array", &path);
    // Steps keep the order of the array. An empty array is accepted and gives a pin with an empty
    // path.
    for (const json& step : path)
        decoded.path.push_back(step.get<PinnedMenuStep>());
    const json& confirmed = read::member(coded, "hasConfirmedFirstRun");
    if (!confirmed.is_boolean())
        throw json::type_error::create(302, "hasConfirmedFirstRun must be a Boolean", &confirmed);
    decoded.hasConfirmedFirstRun = confirmed.get<bool>();
    decoded.lastFailure = read::optionalString(coded, "lastFailure");
    if (const json* icon = read::optionalMember(coded, "iconPNG")) {
        auto bytes = rt::base64Decode(read::asString(*icon, "iconPNG"));
        if (!bytes) throw json::other_error::create(501, "iconPNG is not standard Base64", icon);
        decoded.iconPNG = std::move(*bytes);
    }
    if (const json* hotKey = read::optionalMember(coded, "hotKey"))
        decoded.hotKey = hotKey->get<HotKeyShortcut>();
    if (const json* origin = read::optionalMember(coded, "menuOrigin"))
        decoded.menuOrigin = origin->get<PinnedMenuOrigin>();
    if (const json* setAt = read::optionalMember(coded, "hotKeySetAt")) {
        const auto& text = read::asString(*setAt, "hotKeySetAt");
        const auto date = rt::parseISO8601(text);
        if (!date) throw json::other_error::create(501, "hotKeySetAt is no ISO 8601 date: " + text, setAt);
        // The text may carry finer fractions than a pin keeps. Cutting it here makes the date
        // equal to the one `setHotKey` stores for the same millisecond, which the member-wise `==`
        // relies on.
        decoded.hotKeySetAt = PinnedAction::shortcutTime(*date);
    }
    pin = std::move(decoded);
}

namespace {

// The positions of the candidates that look as the twins do: the same identifier, and labels that
// compare equal (two that compare as nothing count as equal).
std::vector<std::size_t> twinsAmong(const PinnedStatusItemReference::Twins& twins,
                                    const std::vector<PinnedStatusItemReference::Candidate>& candidates) {
    const auto label = MenuTitle::normalized(twins.label);
    // Filled in ascending order, so a place in this group follows live order.
    std::vector<std::size_t> group;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (candidates[i].identifier == twins.identifier &&
            MenuTitle::normalized(candidates[i].label) == label)
            group.push_back(i);
    return group;
}

// An identifier that names the item across launches: AppKit's generated "_NS:" ones do not.
std::optional<std::string> lastingIdentifier(const std::optional<std::string>& identifier) {
    // An absent result counts as no evidence in `contradictedBy`, so "_NS:12" recorded against
    // "_NS:30" live is no contradiction.
    if (!identifier || identifier->starts_with("_NS:")) return std::nullopt;
    return identifier;
}

} // namespace

// Goes from the strongest evidence to the weakest and falls through when an identifier or label
// matches nothing or several items. With live labels "Sync", "Sync" and "Mail" and no identifiers,
// a recorded "Mail" gives 2. A recorded "Sync" without twins gives nothing: it matches twice, more
// than one item is left, and the index is passed over because a label was recorded.
std::optional<std::size_t> PinnedStatusItemReference::select(const std::vector<Candidate>& candidates) const {
    auto unique = [&](auto&& matches) -> std::optional<std::size_t> {
        std::optional<std::size_t> found;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (!matches(candidates[i])) continue;
            // A second match ends the search with the same empty answer as no match at all.
            if (found) return std::nullopt;
            found = i;
        }
        return found;
    };
    // A shared identifier does not settle the matter, but the label may: two items with one
    // identifier and different labels are still told apart below.
    if (identifier) {
        if (auto found = unique([&](const Candidate& c) { return c.identifier == identifier; })) return found;
    }
    if (const auto wanted = MenuTitle::normalized(label)) {
        if (auto found = unique([&](const Candidate& c) { return MenuTitle::normalized(c.label) == wanted; }))
            return found;
    }
    // A twin is proven only by its place among as many twins as it was recorded among: with one
    // more or one fewer, any of them may be another item, the only one left included.
    if (twins) {
        const auto group = twinsAmong(*twins, candidates);
        // Returning here also keeps the weaker rules below from guessing. With twins at live
        // positions 0, 2 and 3 and a recorded position 1 of 3, the answer is 2; once a fourth twin
        // appears there is none. The range check guards the access to `group`, since both numbers
        // can come from stored JSON.
        if (static_cast<std::int64_t>(group.size()) != twins->count || twins->position < 0 ||
            twins->position >= twins->count)
            return std::nullopt;
        return group[static_cast<std::size_t>(twins->position)];
    }
    // The only item left is the pinned one only where nothing recorded says otherwise: an item
    // with another lasting identifier, or another label, is the application's other item and the
    // pinned one is gone.
    if (candidates.size() == 1 && !contradictedBy(candidates.front())) return 0;
    // The index decides only for a reference with neither identifier nor label. One outside the
    // list, negative included, gives no answer.
    if (!identifier && !label && index >= 0 && static_cast<std::uint64_t>(index) < candidates.size())
        return static_cast<std::size_t>(index);
    return std::nullopt;
}

bool PinnedStatusItemReference::contradictedBy(const Candidate& candidate) const {
    const auto recordedIdentifier = lastingIdentifier(identifier);
    const auto liveIdentifier = lastingIdentifier(candidate.identifier);
    if (recordedIdentifier && liveIdentifier && recordedIdentifier != liveIdentifier) return true;
    // An only item recorded at index 0 as "10:41" is still accepted when it now reads "10:42";
    // recorded at index 1, the same change rules it out.
    if (index <= 0) return false;
    const auto recordedLabel = MenuTitle::normalized(label);
    const auto liveLabel = MenuTitle::normalized(candidate.label);
    return recordedLabel && liveLabel && recordedLabel != liveLabel;
}

bool PinnedStatusItemReference::isUndecidedAmong(const std::vector<Candidate>& candidates) const {
    // One look-alike is enough here, because `select` refuses twins as soon as their number
    // changes. For an identifier or label it takes two, since a single match would have been
    // selected.
    if (twins) return !twinsAmong(*twins, candidates).empty();
    auto several = [&](auto&& matches) {
        return std::count_if(candidates.begin(), candidates.end(), matches) > 1;
    };
    if (identifier && several([&](const Candidate& c) { return c.identifier == identifier; })) return true;
    const auto wanted = MenuTitle::normalized(label);
    return wanted && several([&](const Candidate& c) { return MenuTitle::normalized(c.label) == wanted; });
}

PinnedStatusItemReference PinnedStatusItemReference::selecting(const std::vector<Candidate>& candidates,
                                                               std::size_t position) {
    // A position past the end gives a reference with the index alone, and no candidate is read.
    if (position >= candidates.size())
        return {std::nullopt, std::nullopt, static_cast<std::int64_t>(position)};
    const Candidate& chosen = candidates[position];
    PinnedStatusItemReference reference{chosen.identifier, chosen.label, static_cast<std::int64_t>(position)};
    // The full reference is tried on the very list it was made from. An identifier shared with
    // another item is kept when the label is unique, because `select` then reaches the item by its
    // label; trimming starts only when the reference misses its own item.
    if (reference.select(candidates) == position) return reference;
    // The chosen candidate counts itself, so exactly one match means the value is its alone.
    auto sharedBy = [&](auto&& same) {
        return std::count_if(candidates.begin(), candidates.end(), same) != 1;
    };
    if (reference.identifier &&
        sharedBy([&](const Candidate& c) { return c.identifier == reference.identifier; }))
        reference.identifier.reset();
    // A useless label has to go as well as a shared identifier, because `select` turns to the
    // index only when both are absent. Two items that both have identifier "x" and label "Sync"
    // leave a reference with nothing but the index.
    const auto label = MenuTitle::normalized(reference.label);
    if (!label || sharedBy([&](const Candidate& c) { return MenuTitle::normalized(c.label) == label; }))
        reference.label.reset();
    return reference;
}

PinnedStatusItemReference PinnedStatusItemReference::recording(const std::vector<Candidate>& candidates,
                                                               std::size_t position) {
    PinnedStatusItemReference reference = selecting(candidates, position);
    // Whatever `selecting` kept is enough to find the item, so twins are added only to a reference
    // that has the index alone.
    if (reference.identifier || reference.label || position >= candidates.size()) return reference;
    Twins twins{candidates[position].identifier, candidates[position].label, 0, 0};
    const auto group = twinsAmong(twins, candidates);
    twins.count = static_cast<std::int64_t>(group.size());
    // The chosen item matches its own identifier and label, so it is in `group` and the search
    // finds it. Choosing live position 2 among twins at 0, 2 and 3 records position 1 and count 3.
    twins.position = std::find(group.begin(), group.end(), position) - group.begin();
    reference.twins = std::move(twins);
    return reference;
}

rt::WallTime PinnedAction::shortcutTime(rt::WallTime date) {
    using namespace std::chrono;
    // `floor` goes towards the earlier date on both sides of the epoch: 12.3456 s becomes 12.345
    // s, and -0.0004 s becomes -0.001 s.
    const auto cut = floor<milliseconds>(date);
    // The bounds are rounded inwards, the earliest up and the latest down, so a clamped date is a
    // whole millisecond too and cutting it again changes nothing.
    return std::clamp(cut, ceil<milliseconds>(rt::earliestDate()), floor<milliseconds>(rt::latestDate()));
}

std::string PinnedAction::pathDescription() const {
    std::string text;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i > 0) text += " > ";
        text += path[i].title;
    }
    return text;
}

PinnedAction PinnedAction::sharedFields() const {
    PinnedAction shared = *this;
    shared.hasConfirmedFirstRun = false;
    shared.lastFailure.reset();
    shared.iconPNG.reset();
    // `origin()` treats an absent origin and a stored `statusItem` alike, but the member-wise `==`
    // does not. Dropping the stored value makes such pins compare equal.
    if (origin() == PinnedMenuOrigin::statusItem) shared.menuOrigin.reset();
    return shared;
}

bool PinnedAction::hasSameTarget(const PinnedAction& other) const {
    if (bundleIdentifier != other.bundleIdentifier || origin() != other.origin()) return false;
    // The reference is compared as stored, index and twins included, so one menu item reached
    // through two differently recorded references counts as two targets.
    if (!(statusItem == other.statusItem) || path.size() != other.path.size()) return false;
    for (std::size_t i = 0; i < path.size(); ++i) {
        // Two titles without comparable content count as equal here.
        if (MenuTitle::normalized(path[i].title) != MenuTitle::normalized(other.path[i].title)) return false;
    }
    return true;
}

// Stricter than `hasSameTarget`, which `add` uses to find duplicates: `confirm` uses this one to
// see that the stored pin is still the one asked about.
bool PinnedAction::hasIdenticalTarget(const PinnedAction& other) const {
    return bundleIdentifier == other.bundleIdentifier && origin() == other.origin() &&
           statusItem == other.statusItem && path == other.path;
}
