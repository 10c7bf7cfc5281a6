/*
 * Keeps the promises as one list of dictionaries in the user defaults. Nothing is cached between
 * calls: an operation reads the list afresh, changes its own copy and hands the whole of it to
 * write, so a change lasts only once written. Reading also turns the older notes into entries, and
 * the next write that goes through stores them in the ledger and removes their keys. Moves are
 * bounded by number and by age, while a collapse stays until it is dropped explicitly.
 */
#include "Sources/items/OwedWork.hpp"

#include "Platform/api/Preferences.hpp"
#include "Platform/runtime/MainLoop.hpp"
#include "Sources/items/ManagerDefaultsKeys.hpp"
#include "Sources/items/MenuBarItem.hpp"

#include <algorithm>
#include <chrono>

namespace OwedWork {

namespace {

// These words are the stored form and parse matches against them, so renaming one makes entries
// already on disk unreadable.
const char* name(What what) {
    switch (what) {
    case What::hide:
        return "hide";
    case What::show:
        return "show";
    case What::collapse:
        return "collapse";
    case What::putBack:
        return "putBack";
    }
    return "hide";
}

// A new kind must join this list as well as the switch in name, or its stored entries are skipped
// on reading.
std::optional<What> parse(const std::string& text) {
    for (const What what : {What::hide, What::show, What::collapse, What::putBack})
        if (text == name(what)) return what;
    return std::nullopt;
}

double now() {
    // The loop's clock, so that virtual time reaches the stamp too.
    auto* loop = rt::MainLoop::current();
    const auto time = loop ? loop->clock().now() : std::chrono::system_clock::now();
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

std::optional<Entry> entryFrom(const rt::PlistValue& value) {
    const auto* dictionary = value.dictionaryValue();
    if (!dictionary) return std::nullopt;
    auto text = [&](const char* key) -> const std::string* {
        const auto found = dictionary->find(key);
        return found == dictionary->end() ? nullptr : found->second.stringValue();
    };
    const auto* what = text("what");
    const auto* item = text("item");
    // Kind and item are required; the other fields fall back to their defaults, so an entry
    // lacking them still loads.
    if (!what || !item || item->empty()) return std::nullopt;
    const auto kind = parse(*what);
    if (!kind) return std::nullopt;
    Entry entry{.what = *kind, .item = *item};
    if (const auto found = dictionary->find("since"); found != dictionary->end())
        entry.since = found->second.doubleValue().value_or(0);
    if (const auto* why = text("why")) entry.why = *why;
    if (const auto found = dictionary->find("said"); found != dictionary->end())
        entry.said = found->second.boolValue().value_or(false);
    if (const auto found = dictionary->find("seen"); found != dictionary->end())
        entry.seen = found->second.doubleValue().value_or(0);
    return entry;
}

rt::PlistValue valueOf(const Entry& entry) {
    rt::PlistValue::Dictionary dictionary;
    dictionary["what"] = name(entry.what);
    dictionary["item"] = entry.item;
    dictionary["since"] = entry.since;
    dictionary["why"] = entry.why;
    // Default values of said and seen are left out, and entryFrom restores the same defaults. An
    // entry therefore compares equal after a round trip, which write relies on to detect an
    // unchanged list.
    if (entry.said) dictionary["said"] = true;
    if (entry.seen != 0) dictionary["seen"] = entry.seen;
    return dictionary;
}

bool sameItem(const Entry& entry, What what, const std::string& item) {
    return entry.what == what && entry.item == item;
}

// Opposite promises for one item: the newer one stands.
bool opposes(const Entry& entry, What what, const std::string& item) {
    return entry.item == item && ((entry.what == What::hide && what == What::show) ||
                                  (entry.what == What::show && what == What::hide));
}

// Only moves are capped and aged; a collapse is exempt from both.
bool isMove(const Entry& entry) {
    return entry.what != What::collapse;
}

// The older notes, by identifier, each folded in as entries of one kind.
struct LegacyNote {
    const char* key;
    What what;
};
constexpr LegacyNote legacyNotes[] = {
    {manager_defaults::owedHiddenMoveIdentifiers, What::hide},
    {manager_defaults::trayRelocatedItemIdentifiers, What::putBack},
};

// When the promise was last known to matter: made, or its application seen since.
double lastKnown(const Entry& entry) {
    return std::max(entry.since, entry.seen);
}

// Keeps the newest `maximumMoves` moves (by made or seen; of equal times the later in the list),
// every other entry, and their order.
void capMoves(std::vector<Entry>& entries) {
    std::vector<std::size_t> moves;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (isMove(entries[i])) moves.push_back(i);
    if (moves.size() <= maximumMoves) return;
    // Sorts indices oldest first, leaving the entries in place. Stability makes the earlier of two
    // equal times go first, and undated entries, at 0, go before dated ones.
    std::stable_sort(moves.begin(), moves.end(), [&](std::size_t a, std::size_t b) {
        return lastKnown(entries[a]) < lastKnown(entries[b]);
    });
    // With 103 moves and a maximum of 100, the first three indices are dropped. The early return
    // above ensures there are more moves than the maximum, so the subtraction stays in range.
    std::set<std::size_t> dropped(moves.begin(), moves.end() - static_cast<std::ptrdiff_t>(maximumMoves));
    std::vector<Entry> kept;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!dropped.contains(i)) kept.push_back(std::move(entries[i]));
    entries = std::move(kept);
}

} // namespace

std::vector<Entry> read() {
    auto& defaults = ns::standardUserDefaults();
    std::vector<Entry> entries;
    // Elements that are no entry are skipped; a value that is no list reads as empty.
    if (const auto stored = defaults.array(manager_defaults::owedWork))
        for (const auto& element : *stored)
            if (auto entry = entryFrom(element)) entries.push_back(std::move(*entry));
    // The ledger comes first, so its entry, with its time and why, wins over an older note of the
    // same kind and item. A note taken in here has since 0 until seen stamps it with a seen time.
    for (const auto& legacy : legacyNotes)
        if (const auto stored = defaults.array(legacy.key))
            for (const auto& element : *stored)
                if (const auto* text = element.stringValue();
                    text && !text->empty() &&
                    std::none_of(entries.begin(), entries.end(),
                                 [&](const Entry& e) { return sameItem(e, legacy.what, *text); }))
                    entries.push_back({.what = legacy.what, .item = *text});
    return entries;
}

void write(const std::vector<Entry>& entries) {
    auto& defaults = ns::standardUserDefaults();
    const bool hadLegacy = std::any_of(std::begin(legacyNotes), std::end(legacyNotes),
                                       [&](const LegacyNote& note) { return defaults.contains(note.key); });
    // read() already includes the older notes, so an equal list does not prove that the ledger
    // holds them. While an older key exists, the write must go ahead.
    if (!hadLegacy && read() == entries) return;
    // Folded into the ledger the first time it is written.
    for (const auto& legacy : legacyNotes)
        defaults.remove(legacy.key);
    if (entries.empty()) {
        defaults.remove(manager_defaults::owedWork);
        return;
    }
    rt::PlistValue::Array values;
    for (const auto& entry : entries)
        values.push_back(valueOf(entry));
    defaults.set(manager_defaults::owedWork, std::move(values));
}

void note(What what, const std::string& item, const std::string& why) {
    if (item.empty()) return;
    auto entries = read();
    if (std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return sameItem(e, what, item); }))
        return;
    // Only hide and show cancel each other; a putBack for the same item stays beside either.
    std::erase_if(entries, [&](const Entry& e) { return opposes(e, what, item); });
    entries.push_back({.what = what, .item = item, .since = now(), .why = why});
    capMoves(entries);
    write(entries);
}

void seen(const std::set<std::string>& present) {
    constexpr double day = 24 * 60 * 60;
    auto entries = read();
    const double time = now();
    bool changed = false;
    for (auto& entry : entries) {
        if (!isMove(entry)) continue;
        // An entry may name an item or an application, so its owner is looked up too: the
        // application's presence counts even when the item itself is not listed.
        const bool found =
            present.contains(entry.item) || present.contains(MenuBarItemIdentity::owner(entry.item));
        // A promise without a time (the older note kept none) starts its clock now.
        if ((found && time - entry.seen >= day) || lastKnown(entry) <= 0) {
            // On a first sighting seen is 0, so the stamp is set at once; after that a day must
            // pass, which spares a write per scan.
            entry.seen = time;
            changed = true;
        }
    }
    const auto before = entries.size();
    // Must follow the stamping. An undated entry would otherwise measure its age from 0 and be
    // dropped at once, and a move last seen 61 days ago would go even though this scan found it.
    std::erase_if(entries,
                  [&](const Entry& e) { return isMove(e) && time - lastKnown(e) > staleAfterDays * day; });
    if (changed || entries.size() != before) write(entries);
}

void settle(What what, const std::string& item) {
    auto entries = read();
    const auto before = entries.size();
    std::erase_if(entries, [&](const Entry& e) { return sameItem(e, what, item); });
    if (entries.size() != before) write(entries);
}

void owe(What what, const std::set<std::string>& items, const std::string& why) {
    auto entries = read();
    // With A and B owed and B and C requested, A goes, B keeps its time, why and said mark, and C
    // is added. An empty set clears this kind.
    std::erase_if(entries, [&](const Entry& e) { return e.what == what && !items.contains(e.item); });
    for (const auto& item : items)
        if (!item.empty() && std::none_of(entries.begin(), entries.end(),
                                          [&](const Entry& e) { return sameItem(e, what, item); }))
            entries.push_back({.what = what, .item = item, .since = now(), .why = why});
    // The cap counts moves of all kinds together, so additions here can push out the oldest moves
    // of another kind.
    capMoves(entries);
    write(entries);
}

void settleAll(const std::string& why) {
    auto entries = read();
    const auto before = entries.size();
    // Compares the why first recorded. A promise already owed for another reason stays, even if it
    // was noted again with this one.
    std::erase_if(entries, [&](const Entry& e) { return e.why == why; });
    if (entries.size() != before) write(entries);
}

std::set<std::string> items(What what) {
    std::set<std::string> result;
    for (const auto& entry : read())
        if (entry.what == what) result.insert(entry.item);
    return result;
}

bool owes(What what, const std::string& itemIdentifier, const std::string& bundleIdentifier) {
    const auto owed = items(what);
    return owed.contains(itemIdentifier) || owed.contains(bundleIdentifier);
}

std::optional<double> age(What what, const std::string& item) {
    // Measures from since, not seen, so later sightings do not make a promise look younger.
    for (const auto& entry : read())
        if (sameItem(entry, what, item)) return std::max(0.0, now() - entry.since);
    return std::nullopt;
}

bool markSaid(What what, const std::string& item) {
    auto entries = read();
    for (auto& entry : entries) {
        // The mark is stored with the entry and so outlasts a restart. Settling the promise
        // removes it, and a later promise for the same item can be said again. An item that is not
        // owed gives false.
        if (!sameItem(entry, what, item) || entry.said) continue;
        entry.said = true;
        write(entries);
        return true;
    }
    return false;
}

} // namespace OwedWork
