#pragma once

#include "Platform/runtime/Clock.hpp"
#include "Platform/runtime/PropertyList.hpp"
#include "Platform/runtime/UserDefaults.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

// What the account this Mac syncs with changed here, and what stood before each change: hidden
// rules, pins and preferences alike, one entry per "item:", "pin:" or "preference:" and the entry's
// key. Leaving the account walks the journal back; what the user edits here leaves the journal and
// is theirs from then on.
//
// An item's entry holds two flags: `set`, true while the account hides the item here, and
// `before`, true where this Mac hid it before the account showed it (with whether that was this
// Mac's default and when the user hid it); for an item this Mac showed before the account hid it,
// `beforeAt` is when the user showed it. A pin's holds the record the account left (none for a
// pin it removed) and the one this Mac had (none for a pin it brought), as a layout's pin text, with
// the place the pin had in the list and the pin as this Mac stored it. A preference's holds the values in the
// form the setting stores them; none before: the setting was never written, it held its default. An
// arrival's ("arrival:" and the application's lower-cased bundle identifier) holds, before, the
// card this Mac showed for a new application until another Mac of the account placed it.
class AccountJournal {
  public:
    static constexpr const char* key = "Corvane.cloudSync.accountJournal";
    // The notes an earlier Corvane kept, read once and carried into the journal.
    static constexpr const char* learntHiddenItemsKey = "Corvane.cloudSync.learntHiddenItems";
    static constexpr const char* learntShownItemsKey = "Corvane.cloudSync.learntShownItems";
    static constexpr const char* learntShownUnchosenKey = "Corvane.cloudSync.learntShownUnchosenItems";
    static constexpr const char* learntPinsKey = "Corvane.cloudSync.learntPins";
    static constexpr const char* learntPreferencesKey = "Corvane.cloudSync.learntPreferences";

    struct Entry {
        std::optional<rt::PlistValue> set;
        std::optional<rt::PlistValue> before;
        std::optional<rt::WallTime> beforeAt;
        bool beforeUnchosen = false;
        std::optional<std::int64_t> beforeIndex;
        // A pin's fields this Mac keeps for itself (its icon, a confirmed first run), as the pin list
        // stores the pin: given back with it.
        std::optional<std::string> beforeLocal;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    std::map<std::string, Entry> entries;

    // The journal as stored, with the notes of an earlier Corvane carried over. An entry that does
    // not read is left out; a journal that is no dictionary reads as empty.
    static AccountJournal load(const rt::UserDefaults& defaults);
    // Writes the journal (removing the key when empty) and the earlier notes it took in; whether the
    // stored journal changed.
    bool store(rt::UserDefaults& defaults) const;

    // Items: those the account hides here, and those this Mac hid before the account showed them
    // (of those, the ones it hid by a default).
    std::set<std::string> hiddenByAccount() const;
    std::set<std::string> hiddenBefore(bool onlyUnchosen = false) const;
    void setHiddenByAccount(const std::set<std::string>& identifiers);
    // Notes that the account showed the item, hidden here before (by a default when `unchosen`,
    // chosen at `at` where known); an item noted already keeps its first note.
    void noteHiddenBefore(const std::string& identifier, bool unchosen, std::optional<rt::WallTime> at);
    void forgetHiddenBefore(const std::string& identifier);
    // Notes when the user here showed an item the account hides now (none: no show of theirs is
    // noted); an item noted already keeps its first note.
    void noteShownBefore(const std::string& identifier, std::optional<rt::WallTime> at);

    // Pins and preferences: the account set `set` where `before` stood. The first note of an entry
    // keeps what stood before; a later one only moves what the account set. Back where it started,
    // the entry goes.
    void noteChange(const std::string& entry, std::optional<rt::PlistValue> set,
                    std::optional<rt::PlistValue> before, std::optional<rt::WallTime> beforeAt,
                    std::optional<std::int64_t> beforeIndex = std::nullopt,
                    std::optional<std::string> beforeLocal = std::nullopt);
    // The account took this card away unanswered (another Mac placed the application); the first
    // note stands.
    void noteArrivalTaken(const std::string& id, const std::string& card);
    const Entry* find(const std::string& entry) const;
    // The entries of one kind ("pin:" or "preference:"), by key without the prefix.
    std::map<std::string, Entry> ofKind(const std::string& prefix) const;
    void forget(const std::string& entry) { entries.erase(entry); }

    static std::string item(const std::string& identifier) { return "item:" + identifier; }
    static std::string pin(const std::string& id) { return "pin:" + id; }
    static std::string preference(const std::string& key) { return "preference:" + key; }
    static std::string arrival(const std::string& id) { return "arrival:" + id; }
};
