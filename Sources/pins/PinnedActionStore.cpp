/*
 * Holds the list of pins in memory and mirrors it in user defaults as one versioned JSON document.
 * The constructor loads that document; later changes are made on a copy of the list and go through
 * `publishAndSave`, which replaces `pins` before it writes. Edits made through `update` are
 * dropped when they change nothing. `add`, `rename` and `setHotKey` also emit `madeHere`, after
 * the list has been replaced, while `replaceAll` takes in a whole list without emitting it.
 * Loading, `add` and `replaceAll` renumber repeated ids, since lookups stop at the first match.
 */
#include "Sources/pins/PinnedActionStore.hpp"

#include "Sources/items/LocalizedText.hpp"

#include "Platform/runtime/JsonRead.hpp"
#include "Platform/runtime/MainLoop.hpp"
#include "Platform/runtime/Sha256.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

using nlohmann::json;

PinnedActionStore::PinnedActionStore(rt::UserDefaults& defaults) : defaults(defaults) {
    Loaded loaded = load(defaults);
    startedFromUnreadableDocument_ = loaded.setAside;
    pins.set(std::move(loaded.pins));
    // Written back at once, so that the next start finds the same ids.
    if (loaded.renumbered) save();
}

namespace {
// The id a pin repeating another's id takes: drawn from the repeated id and what the pin presses,
// so that Macs holding the same document (one copied to a new Mac, say) give each repeat the same
// id and their pins meet in iCloud as one, while different pins under one id stay apart. `attempt`
// moves on from an id the list already holds.
rt::Uuid derivedID(const PinnedAction& pin, int attempt) {
    // Only what the pin presses goes in, so a renamed copy or one with another shortcut still gets
    // the same id. The JSON object sorts its keys, which keeps the dumped text, and with it the
    // digest, the same everywhere.
    const json target{{"id", pin.id.text()},          {"bundleIdentifier", pin.bundleIdentifier},
                      {"statusItem", pin.statusItem}, {"path", pin.path},
                      {"origin", pin.origin()},       {"attempt", attempt}};
    const std::string digest = rt::sha256Hex(target.dump());
    rt::Uuid::Bytes bytes{};
    // Two hex digits make one byte, so the first 32 of the digest's 64 are used: a digest starting
    // "a3f0" gives 0xA3, then 0xF0.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(std::stoi(digest.substr(2 * i, 2), nullptr, 16));
    // The low four bits stay from the digest: 0x5C becomes 0x8C.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x80); // version 8: a custom layout
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // the standard variant
    return rt::Uuid(bytes);
}
} // namespace

bool PinnedActionStore::giveRepeatsFreshIDs(std::vector<PinnedAction>& list) {
    std::set<rt::Uuid> taken;
    bool changed = false;
    for (auto& pin : list) {
        // The first pin with an id keeps it; only later ones are renumbered.
        if (taken.insert(pin.id).second) continue;
        // Each attempt must hash the repeated id, not the one just tried, so the pin is copied
        // before its id changes. Of three equal pins under one id, the second takes attempt 0; the
        // third meets that id as taken and moves on to attempt 1.
        const PinnedAction repeat = pin;
        int attempt = 0;
        do
            pin.id = derivedID(repeat, attempt++);
        while (!taken.insert(pin.id).second);
        changed = true;
    }
    return changed;
}

PinnedActionStore::Loaded PinnedActionStore::load(rt::UserDefaults& defaults) {
    const auto bytes = defaults.data(defaultsKey);
    // No stored value is an ordinary first start: an empty list with nothing set aside.
    if (!bytes) return {};
    try {
        const json document = json::parse(bytes->begin(), bytes->end());
        rt::jsonread::requireObject(document, "pin document");
        const std::int64_t version = rt::jsonread::int64Member(document, "version");
        const json& list = rt::jsonread::member(document, "pins");
        if (!list.is_array()) throw json::type_error::create(302, "pins must be an array", &list);
        // A document with a higher version is not read in part; it falls through to be set aside
        // like a malformed one.
        if (version <= documentVersion) {
            Loaded loaded;
            // One malformed pin throws and gives up the whole document, so a partly read list is
            // never returned.
            for (const json& coded : list)
                loaded.pins.push_back(coded.get<PinnedAction>());
            loaded.renumbered = giveRepeatsFreshIDs(loaded.pins);
            return loaded;
        }
    } catch (const json::exception&) {
    }
    // The original bytes are kept under a second key, because the next save writes a new document
    // over `defaultsKey`.
    defaults.set(unreadableKey, rt::PlistValue(*bytes));
    return {{}, true};
}

std::vector<std::uint8_t> PinnedActionStore::encode(const std::vector<PinnedAction>& list) {
    json document = json::object();
    document["version"] = documentVersion;
    document["pins"] = list;
    // Strict handling throws on invalid UTF-8 instead of replacing characters, so `save` leaves
    // the stored document alone rather than writing altered text.
    const std::string text = document.dump(-1, ' ', false, json::error_handler_t::strict);
    return {text.begin(), text.end()};
}

void PinnedActionStore::save() {
    try {
        defaults.set(defaultsKey, rt::PlistValue(encode(pins.get())));
    } catch (const json::exception&) {
        // A text that is no valid UTF-8 cannot be encoded; the stored value stays as it was.
    }
}

void PinnedActionStore::publishAndSave(std::vector<PinnedAction> list) {
    // `save` encodes what `pins` holds, so the new list has to be set first.
    pins.set(std::move(list));
    save();
}

std::optional<PinnedAction> PinnedActionStore::pin(const rt::Uuid& id) const {
    for (const auto& pin : pins.get())
        if (pin.id == id) return pin;
    return std::nullopt;
}

// The change runs on a copy of the pin, and an unknown id does nothing.
void PinnedActionStore::update(const rt::Uuid& id, const std::function<void(PinnedAction&)>& change) {
    const auto& list = pins.get();
    const auto found =
        std::find_if(list.begin(), list.end(), [&](const PinnedAction& pin) { return pin.id == id; });
    if (found == list.end()) return;
    PinnedAction changed = *found;
    change(changed);
    // Without this, recording the same failure twice would publish and write the whole list again.
    if (changed == *found) return;
    std::vector<PinnedAction> copy = list;
    copy[static_cast<std::size_t>(found - list.begin())] = std::move(changed);
    publishAndSave(std::move(copy));
}

// A pin with the same target as a stored one is not added: the stored pin comes back with its own
// name and id. Callers must use the returned pin, since a new one may also have been given another
// id.
PinnedAction PinnedActionStore::add(const PinnedAction& pin) {
    for (const auto& stored : pins.get())
        if (stored.hasSameTarget(pin)) {
            // The copy stays valid even if the list is replaced while `madeHere` is being emitted.
            const PinnedAction found = stored;
            madeHere.emit(found.id);
            return found;
        }
    std::vector<PinnedAction> list = pins.get();
    list.push_back(pin);
    giveRepeatsFreshIDs(list);
    PinnedAction added = list.back();
    publishAndSave(std::move(list));
    madeHere.emit(added.id);
    return added;
}

void PinnedActionStore::rename(const rt::Uuid& id, const std::string& name) {
    const std::string trimmed = LocalizedText::trimmed(name);
    // A blank name is ignored and the pin keeps the one it has.
    if (trimmed.empty()) return;
    const rt::Uuid renamed = id; // `id` may name a pin of the list this replaces
    std::vector<PinnedAction> list = pins.get();
    for (auto& pin : list) {
        if (pin.id != renamed) continue;
        pin.name = trimmed;
        publishAndSave(std::move(list));
        madeHere.emit(renamed);
        return;
    }
}

void PinnedActionStore::remove(const rt::Uuid& id) {
    std::vector<PinnedAction> list = pins.get();
    std::erase_if(list, [&](const PinnedAction& pin) { return pin.id == id; });
    publishAndSave(std::move(list));
}

// `destination` counts in the list as it is before the move, and offsets outside the list are
// ignored. Moving offsets 0 and 2 of A, B, C, D to 3 takes out A and C, both below 3, so they go
// in at 3 - 2 = 1 of B, D: the result is B, A, C, D.
void PinnedActionStore::move(const std::set<std::int64_t>& offsets, std::int64_t destination) {
    const auto& list = pins.get();
    const auto count = static_cast<std::int64_t>(list.size());
    std::vector<PinnedAction> taken;
    std::vector<PinnedAction> remaining;
    std::int64_t below = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        if (offsets.contains(i)) {
            taken.push_back(list[static_cast<std::size_t>(i)]);
            if (i < destination) ++below;
        } else {
            remaining.push_back(list[static_cast<std::size_t>(i)]);
        }
    }
    if (taken.empty()) return;
    const std::int64_t at =
        std::clamp<std::int64_t>(destination - below, 0, static_cast<std::int64_t>(remaining.size()));
    remaining.insert(remaining.begin() + at, taken.begin(), taken.end());
    publishAndSave(std::move(remaining));
}

void PinnedActionStore::move(const rt::Uuid& id, std::int64_t by) {
    std::vector<PinnedAction> list = pins.get();
    const auto found =
        std::find_if(list.begin(), list.end(), [&](const PinnedAction& pin) { return pin.id == id; });
    if (found == list.end()) return;
    const std::int64_t from = found - list.begin();
    const std::int64_t to = from + by;
    // A target outside the list leaves the order alone instead of stopping at the end.
    if (to < 0 || to >= static_cast<std::int64_t>(list.size())) return;
    // The two pins trade places and those between stay: moving A by 2 in A, B, C gives C, B, A.
    std::swap(list[static_cast<std::size_t>(from)], list[static_cast<std::size_t>(to)]);
    publishAndSave(std::move(list));
}

bool PinnedActionStore::fillIcons(std::vector<PinnedAction>& list, const IconSource& icon) {
    if (!icon) return false;
    // Misses are remembered as well, so the source is asked once per application in a call,
    // however many pins it has.
    std::map<std::string, std::optional<std::vector<std::uint8_t>>> drawn;
    bool filled = false;
    for (auto& pin : list) {
        if (pin.iconPNG) continue;
        auto found = drawn.find(pin.bundleIdentifier);
        if (found == drawn.end())
            found = drawn.emplace(pin.bundleIdentifier, icon(pin.bundleIdentifier)).first;
        if (!found->second) continue;
        pin.iconPNG = found->second;
        filled = true;
    }
    return filled;
}

void PinnedActionStore::fillMissingIcons(const IconSource& icon) {
    std::vector<PinnedAction> list = pins.get();
    if (fillIcons(list, icon)) publishAndSave(std::move(list));
}

void PinnedActionStore::clearFailures(const std::string& message) {
    // The ids are gathered first because each `update` replaces the list this loop walks over.
    std::vector<rt::Uuid> failed;
    for (const auto& pin : pins.get())
        if (pin.lastFailure == message) failed.push_back(pin.id);
    for (const auto& id : failed)
        update(id, [](PinnedAction& pin) { pin.lastFailure.reset(); });
}

// An absent failure clears the one from an earlier run.
void PinnedActionStore::recordRun(const rt::Uuid& id, const std::optional<std::string>& failure) {
    update(id, [&](PinnedAction& pin) { pin.lastFailure = failure; });
}

bool PinnedActionStore::confirm(const PinnedAction& asked,
                                const std::optional<std::vector<std::string>>& titles) {
    PinnedAction shown = asked;
    if (titles) {
        // The titles replace the path's step by step, so a differing count cannot be matched and
        // confirms nothing.
        if (titles->size() != shown.path.size()) return false;
        for (std::size_t i = 0; i < titles->size(); ++i)
            shown.path[i].title = (*titles)[i];
    }
    const auto stored = pin(asked.id);
    // The stored pin may lead to the path as asked or already have the shown titles. If it was
    // changed to lead elsewhere or removed in the meantime, the confirmation does not apply and
    // nothing is written.
    if (!stored || !(stored->hasIdenticalTarget(asked) || stored->hasIdenticalTarget(shown))) return false;
    update(asked.id, [&](PinnedAction& pin) {
        pin.path = shown.path;
        pin.hasConfirmedFirstRun = true;
    });
    return true;
}

void PinnedActionStore::setHotKey(const rt::Uuid& id, const std::optional<HotKeyShortcut>& shortcut) {
    const rt::Uuid pinID = id; // `id` may name a pin of the list the update replaces
    // Dates follow the loop's clock, so that virtual time reaches them too.
    auto* loop = rt::MainLoop::current();
    const rt::WallTime now = loop ? loop->clock().now() : std::chrono::system_clock::now();
    update(pinID, [&](PinnedAction& pin) {
        // Setting the same shortcut again keeps its old time, so it does not count as a later
        // choice. Removing one is a change and gets a new time.
        if (pin.hotKey == shortcut) return;
        pin.hotKey = shortcut;
        pin.hotKeySetAt = PinnedAction::shortcutTime(now);
    });
    madeHere.emit(pinID);
}

void PinnedActionStore::replaceAll(std::vector<PinnedAction> list, const IconSource& icon) {
    // Ids and icons are settled before the comparison; otherwise a list arriving without icons
    // would differ from the stored one and be written again each time.
    giveRepeatsFreshIDs(list);
    fillIcons(list, icon);
    if (list == pins.get()) return;
    publishAndSave(std::move(list));
}
