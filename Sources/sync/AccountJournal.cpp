/*
 * Keeps an in-memory map of what the sync account changed on this Mac and what stood before, and
 * moves that map to and from the user defaults. Loading reads the stored dictionary entry by entry
 * and then folds in the legacy keys without touching them. Storing removes those keys and writes
 * the whole map back, so edits made in between last only once it is stored. Item entries go when
 * neither of their flags is true any more, pin and preference entries when the account's value
 * equals the earlier one.
 */
#include "Sources/sync/AccountJournal.hpp"

#include <array>
#include <chrono>

namespace {
std::set<std::string> storedSet(const rt::UserDefaults& defaults, const char* key) {
    const auto stored = defaults.stringArray(key);
    return stored ? std::set<std::string>(stored->begin(), stored->end()) : std::set<std::string>{};
}

// An absent value, one that does not read as a boolean and a plain false all count as false.
bool flag(const std::optional<rt::PlistValue>& value) {
    return value && value->boolValue().value_or(false);
}

// Fields are read leniently, then the name's prefix decides whether the entry stands. An entry
// refused here is missing from the map, so the next store that writes the journal drops it from
// the defaults too.
std::optional<AccountJournal::Entry> readEntry(const std::string& name, const rt::PlistValue& value) {
    const auto* fields = value.dictionaryValue();
    if (!fields) return std::nullopt;
    AccountJournal::Entry entry;
    auto field = [&](const char* key) -> const rt::PlistValue* {
        const auto found = fields->find(key);
        return found == fields->end() ? nullptr : &found->second;
    };
    if (const auto* set = field("set")) entry.set = *set;
    if (const auto* before = field("before")) entry.before = *before;
    // A value that is no date leaves beforeAt empty and does not cost the whole entry.
    if (const auto* at = field("beforeAt"))
        if (const auto date = at->dateValue())
            entry.beforeAt = std::chrono::time_point_cast<rt::WallTime::duration>(*date);
    if (const auto* unchosen = field("beforeUnchosen"))
        entry.beforeUnchosen = unchosen->boolValue().value_or(false);
    if (const auto* index = field("beforeIndex")) entry.beforeIndex = index->integerValue();
    if (const auto* local = field("beforeLocal"))
        if (const auto* text = local->stringValue()) entry.beforeLocal = *text;
    // An item's entry is two flags; one that holds neither says nothing.
    if (name.starts_with("item:")) {
        // Both flags come out as real booleans: an entry stored with only a true set gets before
        // false, the same shape new item entries start with.
        if (!flag(entry.set) && !flag(entry.before)) return std::nullopt;
        entry.set = flag(entry.set);
        entry.before = flag(entry.before);
    } else if (name.starts_with("arrival:")) {
        // A card is the one thing an arrival's entry holds.
        if (!entry.before || !entry.before->stringValue()) return std::nullopt;
    } else if (!name.starts_with("pin:") && !name.starts_with("preference:")) {
        return std::nullopt;
    }
    return entry;
}

// Empty fields are left out, because readEntry tells "no value" by the missing key. beforeUnchosen
// is written only when true, since its absence reads as false.
rt::PlistValue written(const AccountJournal::Entry& entry) {
    rt::PlistValue::Dictionary fields;
    if (entry.set) fields["set"] = *entry.set;
    if (entry.before) fields["before"] = *entry.before;
    if (entry.beforeAt) fields["beforeAt"] = rt::PlistValue(*entry.beforeAt);
    if (entry.beforeUnchosen) fields["beforeUnchosen"] = rt::PlistValue(true);
    if (entry.beforeIndex) fields["beforeIndex"] = rt::PlistValue(*entry.beforeIndex);
    if (entry.beforeLocal) fields["beforeLocal"] = rt::PlistValue(*entry.beforeLocal);
    return rt::PlistValue(std::move(fields));
}

// Every legacy key that load reads has to be listed here: one left behind in the defaults would be
// folded in again at each load and bring back entries forgotten since.
constexpr std::array legacyKeys{AccountJournal::learntHiddenItemsKey, AccountJournal::learntShownItemsKey,
                                AccountJournal::learntShownUnchosenKey, AccountJournal::learntPinsKey,
                                AccountJournal::learntPreferencesKey};
} // namespace

AccountJournal AccountJournal::load(const rt::UserDefaults& defaults) {
    AccountJournal journal;
    if (const auto stored = defaults.dictionary(key))
        for (const auto& [name, value] : *stored)
            if (auto entry = readEntry(name, value)) journal.entries.emplace(name, std::move(*entry));
    // An earlier Corvane's notes, where they are still there: an entry the journal holds already
    // is newer than they are.
    for (const auto& identifier : storedSet(defaults, learntHiddenItemsKey)) {
        // An identifier in both the hidden and the shown list ends in one entry with both flags
        // true.
        auto& entry = journal.entries.try_emplace(item(identifier), Entry{false, false}).first->second;
        entry.set = true;
    }
    // This list only qualifies the shown items: an identifier found here alone makes no entry.
    const auto shownUnchosen = storedSet(defaults, learntShownUnchosenKey);
    for (const auto& identifier : storedSet(defaults, learntShownItemsKey)) {
        auto& entry = journal.entries.try_emplace(item(identifier), Entry{false, false}).first->second;
        if (flag(entry.before)) continue;
        entry.before = true;
        entry.beforeUnchosen = shownUnchosen.contains(identifier);
    }
    // A pin the account brought: gone again on leaving, whatever it holds then (true stands for that).
    for (const auto& id : storedSet(defaults, learntPinsKey))
        journal.entries.try_emplace(pin(id), Entry{rt::PlistValue(true), std::nullopt});
    // A preference learnt: nothing says what stood before, so it goes back to its default.
    if (const auto learnt = defaults.dictionary(learntPreferencesKey))
        for (const auto& [name, value] : *learnt)
            journal.entries.try_emplace(preference(name), Entry{value, std::nullopt});
    return journal;
}

// Removing legacy keys does not count in the result, which speaks of the journal key alone.
bool AccountJournal::store(rt::UserDefaults& defaults) const {
    for (const char* legacy : legacyKeys)
        if (defaults.contains(legacy)) defaults.remove(legacy);
    rt::PlistValue::Dictionary stored;
    for (const auto& [name, entry] : entries)
        stored.emplace(name, written(entry));
    const auto current = defaults.dictionary(key);
    if (stored.empty()) {
        // Asks for the key itself rather than for a dictionary, so a value of another type under
        // it is removed as well.
        if (!defaults.contains(key)) return false;
        defaults.remove(key);
        return true;
    }
    if (current == stored) return false;
    defaults.set(key, rt::PlistValue(std::move(stored)));
    return true;
}

std::set<std::string> AccountJournal::hiddenByAccount() const {
    std::set<std::string> hidden;
    for (const auto& [name, entry] : entries)
        if (name.starts_with("item:") && flag(entry.set)) hidden.insert(name.substr(5));
    return hidden;
}

std::set<std::string> AccountJournal::hiddenBefore(bool onlyUnchosen) const {
    std::set<std::string> hidden;
    for (const auto& [name, entry] : entries)
        if (name.starts_with("item:") && flag(entry.before) && (!onlyUnchosen || entry.beforeUnchosen))
            hidden.insert(name.substr(5));
    return hidden;
}

// With A hidden by the account only, B hidden by both, and identifiers holding just C: A is
// erased, B stays with set false, and C gets a new entry.
void AccountJournal::setHiddenByAccount(const std::set<std::string>& identifiers) {
    for (auto it = entries.begin(); it != entries.end();) {
        if (it->first.starts_with("item:") && !identifiers.contains(it->first.substr(5))) {
            it->second.set = false;
            if (!flag(it->second.before)) {
                // erase returns the next position, so the increment below must be skipped.
                it = entries.erase(it);
                continue;
            }
        }
        ++it;
    }
    for (const auto& identifier : identifiers)
        entries.try_emplace(item(identifier), Entry{false, false}).first->second.set = true;
}

// While before is still false, a date left by noteShownBefore is replaced, as beforeAt now tells
// when the item was hidden.
void AccountJournal::noteHiddenBefore(const std::string& identifier, bool unchosen,
                                      std::optional<rt::WallTime> at) {
    auto& entry = entries.try_emplace(item(identifier), Entry{false, false}).first->second;
    if (flag(entry.before)) return;
    entry.before = true;
    entry.beforeUnchosen = unchosen;
    entry.beforeAt = at;
}

void AccountJournal::noteShownBefore(const std::string& identifier, std::optional<rt::WallTime> at) {
    const auto found = entries.find(item(identifier));
    // Needs an entry to exist already. A call without a date leaves beforeAt empty, so a later
    // call can still fill it.
    if (found == entries.end() || flag(found->second.before) || found->second.beforeAt) return;
    found->second.beforeAt = at;
}

void AccountJournal::forgetHiddenBefore(const std::string& identifier) {
    const auto found = entries.find(item(identifier));
    if (found == entries.end()) return;
    if (!flag(found->second.set)) {
        entries.erase(found);
        return;
    }
    // The three go together: with before false, a leftover date would read as the time the user
    // showed the item.
    found->second.before = false;
    found->second.beforeUnchosen = false;
    found->second.beforeAt.reset();
}

// For example, a preference going from 1 to 2 is noted as set 2, before 1. A later change to 3
// gives set 3, before 1, ignoring the other arguments, and a change to 1 erases the entry.
void AccountJournal::noteChange(const std::string& name, std::optional<rt::PlistValue> set,
                                std::optional<rt::PlistValue> before, std::optional<rt::WallTime> beforeAt,
                                std::optional<std::int64_t> beforeIndex,
                                std::optional<std::string> beforeLocal) {
    auto found = entries.find(name);
    if (found == entries.end()) {
        if (set == before) return;
        entries.emplace(name, Entry{std::move(set), std::move(before), beforeAt, false, beforeIndex,
                                    std::move(beforeLocal)});
        return;
    }
    found->second.set = std::move(set);
    // Compares the stored value, as the parameter has just been moved from.
    if (found->second.set == found->second.before) entries.erase(found);
}

void AccountJournal::noteArrivalTaken(const std::string& id, const std::string& card) {
    entries.try_emplace(arrival(id), Entry{std::nullopt, rt::PlistValue(card)});
}

// The pointer leads into the map and holds until that entry is erased or the journal goes.
const AccountJournal::Entry* AccountJournal::find(const std::string& name) const {
    const auto found = entries.find(name);
    return found == entries.end() ? nullptr : &found->second;
}

std::map<std::string, AccountJournal::Entry> AccountJournal::ofKind(const std::string& prefix) const {
    std::map<std::string, Entry> kind;
    // Names are sorted, so those sharing a prefix stand together and the walk can stop at the
    // first that differs. The result is a copy, so entries may be forgotten while a caller goes
    // through it.
    for (auto it = entries.lower_bound(prefix); it != entries.end() && it->first.starts_with(prefix); ++it)
        kind.emplace(it->first.substr(prefix.size()), it->second);
    return kind;
}
