#pragma once

#include "Sources/items/MenuBarItem.hpp"
#include "Sources/sync/CloudSyncLocalState.hpp"
#include "Sources/sync/SyncedLayout.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace SyncLedger {

// The owning bundle identifier of an item identifier: the text before the first "::".
std::string bundleIdentifier(const std::string& itemIdentifier);

// Stamps the snapshot against the layout of the last sync: what did not change keeps the ledger's
// entry and stamp, what changed or is new gets `stamp`. Nothing of the ledger is ever dropped: a
// rule no longer hidden turns visible (but one nobody chose, which hid nothing here), a pin no
// longer present turns into a tombstone, and a preference no longer reported stays as it was. What
// the snapshot reports as no choice of the user's enters unchosen, yielding to the ledger's entry.
// A change is stamped later than the entry it replaces even when `stamp` is not, so it wins over
// that entry on every Mac. A change the snapshot gives a time for keeps that time, bounded by
// `notedUntil` (by default `stamp`'s date): a pass that stamps what it finds at another date than
// its own (a join, at the epoch) still gives a choice made before it its own time.
SyncedLayout layout(const CloudSyncLocalSnapshot& snapshot, const SyncedLayout& ledger,
                    const SyncStamp& stamp, std::optional<rt::WallTime> notedUntil = std::nullopt);

// The stamp of a change to an entry stamped `replaced`: `stamp`, or just after `replaced` when
// `stamp` is not later, so that the change never ties with or loses to what it replaces, nor to
// `justAfter(replaced)` (but for one that replaces a stamp at the last date a stamp holds).
SyncStamp renewed(const SyncStamp& stamp, const SyncStamp& replaced);

// The earliest stamp of `replaced`'s Mac that is later than it: one millisecond on, as stamps
// hold milliseconds (at the last date a stamp holds, that date). For an entry that changes nothing but what
// it carries along, so that it outranks the copy it replaces and nothing made after that copy.
SyncStamp justAfter(const SyncStamp& replaced);

// The stamp of an entry this Mac holds without the user choosing it (the snapshot's unchosen
// items, preferences and order), in place of one stamped `replaced`: unchosen, and just before that
// one, so that it yields to what the other Macs chose, to anything later, and on a Mac that does not
// read the flag still to what it replaces. With nothing to replace (null), the epoch.
SyncStamp yielding(const SyncStamp* replaced, const std::string& deviceID);

// Whether a value the snapshot reports as chosen (not `unchosen`) goes up as a choice although the
// ledger holds the same value: when nobody had chosen it there.
bool choosesNow(bool unchosen, const SyncStamp& ledger);

// This Mac's stamped layout as it joins an account that already holds `account`. A preference or
// order no user chose here gives way where the account holds one. Item rules stay, to be merged as
// usual: one nobody chose changes what no Mac shows (`hiddenHere`), so this Mac's own default
// reaches the account where it says nothing of the item, and yields to any choice it holds.
SyncedLayout joined(SyncedLayout local, const SyncedLayout& account);

// Whether a user chose the rule: one nobody chose (a default, one kept or learnt) decides nothing on
// another Mac.
bool isChoice(const SyncedItemRule& rule);
bool isChoice(const SyncedOrder& order);

// Whether `layout` holds a rule a user chose for the item, by its own identifier or its
// application's.
bool holdsChosenRule(const SyncedLayout& layout, const std::string& itemIdentifier);

// What this Mac hides once it takes `layout`, given what it hides now: what a user chose anywhere
// (a rule with a chosen stamp), and for an item no user chose a rule for, what this Mac does now. A
// value nobody chose, another Mac's default or one learnt there, never changes what a Mac shows.
// A show of an item later than the bare rule that hides its application whole here narrows that
// rule to the application's other items among `items` (the ones running here).
std::set<std::string> hiddenHere(const SyncedLayout& layout, const std::set<std::string>& hiddenNow,
                                 const std::vector<MenuBarItem>& items = {});

// Whether the snapshot leaves the ledger as it is: when true, `layout(snapshot, ledger, any stamp)`
// equals `ledger`. It may answer false for some snapshots that would leave it so.
bool keepsLedger(const CloudSyncLocalSnapshot& snapshot, const SyncedLayout& ledger);

// What a pass kept off the account to fit the byte budget: the item rules and pin records of
// `merged` that `fitted` lacks or holds in another version (a name stripped aside). Only this Mac
// holds it, beside the ledger, which stays the account's copy.
SyncedLayout keptBack(const SyncedLayout& merged, const SyncedLayout& fitted);

// The layout a pass stamps the snapshot against: the ledger with what the last pass kept back in
// place of the account's copies. Stamped against the account's copy alone, a rule kept back would
// come back with a new stamp, or an older one than it had, and fight the other Macs' copies.
SyncedLayout withKeptBack(SyncedLayout ledger, const SyncedLayout& keptBack);

} // namespace SyncLedger
