#pragma once

#include "Platform/runtime/Clock.hpp"
#include "Platform/runtime/Uuid.hpp"
#include "Sources/app/HotKeyShortcut.hpp"
#include "Sources/pins/PinnedAction.hpp"

#include <algorithm>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

// When and on which Mac an entry of the synced layout last changed, and whether a user chose its
// value. A value nobody chose (a default, one kept in place of a synced one, one learnt from another
// Mac) ranks below every chosen one, whatever the dates; among equals, stamps order by date, then by
// device identifier, so every Mac ranks two changes the same way.
struct SyncStamp {
    rt::WallTime modifiedAt;
    std::string deviceID;
    // Written only when false ("chosen": false in the stamp object): Corvane before this version
    // ignores the member, and a stamp without it, as that Corvane writes, speaks of a change a user
    // made on its Mac.
    bool chosen = true;

    // The latest date a stamp holds, 2262-04-11T23:47:16.854Z: the clock's last whole millisecond.
    // Every Mac reads a stamp up to it, and none is written past it.
    static rt::WallTime latest();
    // The latest date a stamp takes from the clock, 2199-01-01T00:00:00Z: a clock set past it
    // stamps there. A change stamped after the entry it replaces may pass it, so that it always
    // outranks that entry; and stamps stay at or below 2200-01-01T00:00:00Z, the last date that
    // Corvane before this version reads, for billions of changes after a clock reached it.
    static rt::WallTime latestFromClock();
    // The earliest, 1677-09-21T00:12:43.146Z: the first whole millisecond the clock holds. Its
    // first millisecond begins before the clock's range, so a date in it cannot be cut to the
    // millisecond as stamps are.
    static rt::WallTime earliest();
    static rt::WallTime bounded(rt::WallTime date) { return std::clamp(date, earliest(), latest()); }
    // A date of the clock as a stamp takes it.
    static rt::WallTime fromClock(rt::WallTime date) {
        return std::clamp(date, earliest(), latestFromClock());
    }
    // The date as a stamp holds it once written: cut to the millisecond, within earliest() and
    // latest(). What the layout writes, and what it reads from a date it accepts.
    static rt::WallTime written(rt::WallTime date);

    friend bool operator==(const SyncStamp&, const SyncStamp&) = default;
    friend std::strong_ordering operator<=>(const SyncStamp& a, const SyncStamp& b) {
        if (a.chosen != b.chosen)
            return a.chosen ? std::strong_ordering::greater : std::strong_ordering::less;
        if (auto byDate = a.modifiedAt <=> b.modifiedAt; byDate != 0) return byDate;
        return a.deviceID.compare(b.deviceID) <=> 0;
    }
};

enum class SyncedPlacement { visible, hidden };

// The rule for one menu bar item, keyed by its item identifier.
struct SyncedItemRule {
    SyncedPlacement placement = SyncedPlacement::hidden;
    std::string bundleIdentifier;
    std::optional<std::string> ownerName;
    SyncStamp stamp;
    friend bool operator==(const SyncedItemRule&, const SyncedItemRule&) = default;
};

// The left-to-right order of the menu bar items.
struct SyncedOrder {
    std::vector<std::string> identifiers;
    SyncStamp stamp;
    friend bool operator==(const SyncedOrder&, const SyncedOrder&) = default;
};

// The part of a pin that travels between Macs.
struct SyncedPin {
    rt::Uuid id;
    std::string name;
    std::string bundleIdentifier;
    std::string applicationName;
    PinnedStatusItemReference statusItem;
    std::vector<PinnedMenuStep> path;
    std::optional<HotKeyShortcut> hotKey;
    PinnedMenuOrigin origin = PinnedMenuOrigin::statusItem;
    // When the shortcut was given ("hotKeySetAt", left out when unknown): a Mac that does not
    // read it takes the pin as before, and one that reads a pin without it goes by the record's
    // stamp.
    std::optional<rt::WallTime> hotKeySetAt;

    friend bool operator==(const SyncedPin&, const SyncedPin&) = default;

    // The synced part of a local pin: its device-local fields stay behind.
    static SyncedPin from(const PinnedAction& pin);
    // The pin this Mac keeps: every synced field from here, the device-local ones from `local`
    // (the caller passes the local pin of the same id, or none).
    PinnedAction pinnedAction(const PinnedAction* keeping) const;
    // The pins this Mac keeps for a synced list, in its order: each keeps the local fields of the
    // first local pin with its id.
    static std::vector<PinnedAction> pinnedActions(const std::vector<SyncedPin>& synced,
                                                   const std::vector<PinnedAction>& local);
};

// One pin slot, keyed by the pin's UUID text. Without a pin it is a tombstone: the deletion
// travels so that other Macs drop the pin too.
struct SyncedPinRecord {
    std::optional<SyncedPin> pin;
    std::int64_t position = 0;
    SyncStamp stamp;
    friend bool operator==(const SyncedPinRecord&, const SyncedPinRecord&) = default;
};

// The value of one synced preference.
struct SyncedValue {
    struct Shortcut {
        std::optional<HotKeyShortcut> shortcut;
        friend bool operator==(const Shortcut&, const Shortcut&) = default;
    };
    std::variant<bool, std::string, std::vector<std::string>, Shortcut> value;

    static SyncedValue boolean(bool value) { return {value}; }
    static SyncedValue string(std::string value) { return {std::move(value)}; }
    static SyncedValue strings(std::vector<std::string> value) { return {std::move(value)}; }
    static SyncedValue shortcut(std::optional<HotKeyShortcut> value) { return {Shortcut{value}}; }

    friend bool operator==(const SyncedValue&, const SyncedValue&) = default;
};

struct SyncedPreference {
    SyncedValue value;
    SyncStamp stamp;
    friend bool operator==(const SyncedPreference&, const SyncedPreference&) = default;
};

// Why a document could not become a layout. `newerVersion` carries the text the user sees; a
// malformed document carries the decoder's own description.
struct CloudSyncError {
    enum class Kind { newerVersion, malformed };
    Kind kind = Kind::malformed;
    std::string description;

    static CloudSyncError newerVersion();
    friend bool operator==(const CloudSyncError&, const CloudSyncError&) = default;
};

// The one record layout sync moves between Macs, and this Mac's ledger of the last sync.
struct SyncedLayout {
    static constexpr const char* storeKey = "Corvane.layout.v1";

    std::int64_t version = 1;
    std::map<std::string, SyncedItemRule> items;
    std::optional<SyncedOrder> order;
    std::map<std::string, SyncedPinRecord> pins;
    std::map<std::string, SyncedPreference> preferences;

    friend bool operator==(const SyncedLayout&, const SyncedLayout&) = default;

    // The compact JSON form: members sorted, no whitespace, dates in UTC to the millisecond.
    std::string encoded() const;
    // Never throws: the layout, or the error with its text. A newer version is reported only
    // once the whole document has read as this version's record.
    static std::variant<SyncedLayout, CloudSyncError> decoded(std::string_view bytes);
    // Whether the bytes are a JSON object whose "version" is a whole number above this one's,
    // whatever else they hold: a newer version's record, even when it does not read as this one's.
    static bool announcesNewerVersion(std::string_view bytes);

    std::set<std::string> hiddenItemIdentifiers() const;
    // The pins of the live records in pin-list order (position, then id text). An id counts once,
    // so a layout from another Mac can never hand the pin list a repeated id: the record under the
    // id's canonical key speaks for it (a tombstone there too), and of records filed only under
    // other spellings of the id the latest stamp's. A record filed under another pin's id is a pin
    // of its own: when its pin's id is held or deleted elsewhere, it takes the id its key names
    // (or the first free one after it), the same on every Mac.
    std::vector<SyncedPin> livePins() const;
    std::map<std::string, SyncedValue> preferenceValues() const;
};
