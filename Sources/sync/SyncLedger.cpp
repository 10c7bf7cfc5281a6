#include "Sources/sync/SyncLedger.hpp"

#include "Sources/hiding/ConfiguredHiddenRules.hpp"

#include <algorithm>
#include <chrono>

namespace SyncLedger {

std::string bundleIdentifier(const std::string& itemIdentifier) {
    const auto separator = itemIdentifier.find("::");
    return separator == std::string::npos ? itemIdentifier : itemIdentifier.substr(0, separator);
}

namespace {
std::optional<std::string> lookup(const std::map<std::string, std::string>& names, const std::string& key) {
    const auto it = names.find(key);
    if (it == names.end()) return std::nullopt;
    return it->second;
}
} // namespace

// Never at or before the stamp it replaces: two changes within one millisecond, a clock behind the
// Mac that last changed the entry, or one held at the latest date a stamp takes from it, would
// otherwise give a change that ties with or loses to the version it replaces, and Macs holding either
// version would keep their own. Past the date the clock gives, the renewal goes on; only at the last
// date a stamp holds does it stay there, and the merge settles such a tie the same way on every Mac.
// The change also passes the copy that only carries a name along (`justAfter`), which the Mac of
// `replaced` may send meanwhile: the user made this change after seeing the copy, and that renewal
// must not undo it. With every clock held at one date, nothing else would tell the two apart.
SyncStamp renewed(const SyncStamp& stamp, const SyncStamp& replaced) {
    // By date and device: whether the change is a choice is its own, not the replaced entry's.
    SyncStamp carried = justAfter(replaced);
    carried.chosen = stamp.chosen;
    if (carried < stamp) return stamp;
    return {justAfter(carried).modifiedAt, stamp.deviceID, stamp.chosen};
}

SyncStamp justAfter(const SyncStamp& replaced) {
    using std::chrono::milliseconds;
    // Compared before adding: a millisecond past the last one a stamp holds is past what the
    // clock's units count.
    const rt::WallTime cut = SyncStamp::bounded(std::chrono::floor<milliseconds>(replaced.modifiedAt));
    return {cut < SyncStamp::latest() ? cut + milliseconds(1) : SyncStamp::latest(), replaced.deviceID,
            replaced.chosen};
}

SyncStamp yielding(const SyncStamp* replaced, const std::string& deviceID) {
    if (!replaced) return {rt::WallTime{}, deviceID, false};
    return {SyncStamp::bounded(std::chrono::floor<std::chrono::milliseconds>(replaced->modifiedAt) -
                               std::chrono::milliseconds(1)),
            deviceID, false};
}

bool choosesNow(bool unchosen, const SyncStamp& ledger) {
    return !unchosen && !ledger.chosen;
}

SyncedLayout joined(SyncedLayout local, const SyncedLayout& account) {
    std::erase_if(local.preferences, [&](const auto& entry) {
        return !entry.second.stamp.chosen && account.preferences.contains(entry.first);
    });
    if (local.order && !local.order->stamp.chosen && account.order) local.order.reset();
    return local;
}

bool isChoice(const SyncedItemRule& rule) {
    return rule.stamp.chosen;
}

bool isChoice(const SyncedOrder& order) {
    return order.stamp.chosen;
}

bool holdsChosenRule(const SyncedLayout& layout, const std::string& itemIdentifier) {
    for (const auto& key : {itemIdentifier, bundleIdentifier(itemIdentifier)})
        if (const auto rule = layout.items.find(key); rule != layout.items.end() && isChoice(rule->second))
            return true;
    return false;
}

namespace {
// Whether the layout shows an item of the application by a choice: the application's rules there
// were narrowed to some of its items, not added to.
bool showsItemOf(const SyncedLayout& layout, const std::string& bundle) {
    const std::string prefix = bundle + "::";
    for (auto it = layout.items.lower_bound(prefix);
         it != layout.items.end() && it->first.starts_with(prefix); ++it)
        if (isChoice(it->second) && it->second.placement == SyncedPlacement::visible) return true;
    return false;
}
} // namespace

std::set<std::string> hiddenHere(const SyncedLayout& layout, const std::set<std::string>& hiddenNow,
                                 const std::vector<MenuBarItem>& items) {
    std::set<std::string> hidden;
    for (const auto& [identifier, rule] : layout.items)
        if (isChoice(rule) && rule.placement == SyncedPlacement::hidden) hidden.insert(identifier);
    for (const auto& identifier : hiddenNow) {
        const auto rule = layout.items.find(identifier);
        if (rule == layout.items.end() || !isChoice(rule->second)) hidden.insert(identifier);
    }
    // An item another Mac hides by its own rule that the bare rule here hides already, with the rest
    // of its application: its rule beside the bare one would keep that from standing for the whole
    // application, and bring the application's other items into view. Hidden here it is, so the
    // set stays as it is, as for an item the user here hides again.
    std::erase_if(hidden, [&](const std::string& identifier) {
        const std::string bundle = bundleIdentifier(identifier);
        return identifier != bundle && ConfiguredHiddenRules::hidesWholeApplication(hiddenNow, bundle) &&
               hidden.contains(bundle) && !showsItemOf(layout, bundle);
    });
    // An item a user showed, after the bare rule that hides its application whole here was chosen,
    // with no rule in the layout for the application's other items (a Mac that never held the bare
    // rule showed it, or sent only the show): the show narrows the bare rule as it would had the
    // user here shown the item, and the application's other items running here keep their hide by
    // their places. Left standing alone, the bare rule would hide the item the user showed last.
    std::map<std::string, std::set<std::string>> shownOut;
    for (const auto& [identifier, rule] : layout.items) {
        const std::string bundle = bundleIdentifier(identifier);
        if (identifier == bundle || !isChoice(rule) || rule.placement != SyncedPlacement::visible ||
            !ConfiguredHiddenRules::hidesWholeApplication(hidden, bundle))
            continue;
        const auto bare = layout.items.find(bundle);
        if (bare == layout.items.end() || !isChoice(bare->second) || bare->second.stamp < rule.stamp)
            shownOut[bundle].insert(identifier);
    }
    for (const auto& [bundle, shown] : shownOut)
        for (const auto& item : items) {
            const auto& s = item.snapshot;
            if (s.bundleIdentifier == bundle && s.isMovable &&
                ConfiguredHiddenRules::namesItem(shown, s, items) &&
                ConfiguredHiddenRules::hides(hidden, s, items))
                hidden = ConfiguredHiddenRules::assigning(hidden, s, false, items);
        }
    return hidden;
}

namespace {
// The stamp of a change the user made at `changedAt`, for a pass stamping at `stamp`: that date,
// bounded as the clock's dates are, and never later than the pass (a clock set back since).
SyncStamp madeWhen(const SyncStamp& stamp, rt::WallTime changedAt) {
    return {std::min(stamp.modifiedAt, SyncStamp::fromClock(changedAt)), stamp.deviceID, stamp.chosen};
}
// When the user here changed the entry, on the stamps' clock, where that was after the ledger's
// copy was stamped: a change made again, also back to the copy's value.
std::optional<rt::WallTime> changedSince(const std::map<std::string, rt::WallTime>& times,
                                         const std::string& key, const SyncStamp& ledgerStamp) {
    const auto found = times.find(key);
    if (found == times.end()) return std::nullopt;
    const auto at = SyncStamp::fromClock(found->second);
    return at > ledgerStamp.modifiedAt ? std::optional(at) : std::nullopt;
}
// Whether the ledger's chosen bare rule for an application, which the set here no longer holds, was
// given up only for later shows of its items the ledger holds (other Macs' choices, which narrow the
// rule on every Mac as they did here), with no change of the user's here to it since.
bool narrowedElsewhere(const CloudSyncLocalSnapshot& snapshot, const SyncedLayout& ledger,
                       const std::string& bundle, const SyncedItemRule& bare) {
    if (bare.placement != SyncedPlacement::hidden || !isChoice(bare) || bundle != bundleIdentifier(bundle) ||
        snapshot.shownItems.contains(bundle) || changedSince(snapshot.changedAt.items, bundle, bare.stamp))
        return false;
    const std::string prefix = bundle + "::";
    for (auto it = ledger.items.lower_bound(prefix);
         it != ledger.items.end() && it->first.starts_with(prefix); ++it)
        if (isChoice(it->second) && it->second.placement == SyncedPlacement::visible &&
            bare.stamp < it->second.stamp)
            return true;
    return false;
}
} // namespace

SyncedLayout layout(const CloudSyncLocalSnapshot& snapshot, const SyncedLayout& ledger,
                    const SyncStamp& given, std::optional<rt::WallTime> notedUntil) {
    // A clock set past the latest date a stamp takes from it stamps at that date.
    const SyncStamp stamp{SyncStamp::fromClock(given.modifiedAt), given.deviceID};
    // What a noted change time is bounded by: the pass's date, also where the pass stamps what it
    // finds unnoted earlier (a join, at the epoch).
    const SyncStamp noted{SyncStamp::fromClock(notedUntil.value_or(given.modifiedAt)), given.deviceID};
    SyncedLayout result;

    // A change made here at the date the snapshot gives for it: a change keeps its own time, bounded
    // as the clock's dates are and never past this pass, wherever it was made.
    auto madeAt = [&](const std::map<std::string, rt::WallTime>& times, const std::string& key) {
        const auto found = times.find(key);
        return found == times.end() ? stamp : madeWhen(noted, found->second);
    };
    // Whether the user here changed the entry after the ledger's copy was stamped, and back to that
    // copy's value (a choice made again while another Mac's change was on its way): the later choice
    // goes up with its own date. A date past this pass (a clock set back since) is left alone, so
    // that a pass does not stamp the same value anew each time.
    auto madeAgain = [&](const std::map<std::string, rt::WallTime>& times, const std::string& key,
                         const SyncStamp& ledgerStamp) {
        const auto at = changedSince(times, key, ledgerStamp);
        return at && *at <= noted.modifiedAt;
    };
    // An entry that differs from the ledger's: a change made here outranks the ledger's entry; one
    // this Mac holds without the user choosing it (a default, a value kept or learnt) yields to it
    // and to every chosen value, so that a pass never sends it as a choice (a sign-in, sync switched
    // on again or a restart is none).
    auto changed = [&](bool unchosen, const SyncStamp* replaced, const SyncStamp& made) {
        if (unchosen) return yielding(replaced, stamp.deviceID);
        return replaced ? renewed(made, *replaced) : made;
    };

    // An order held without a choice follows the bar it records, whose items come and go: where it
    // replaces this Mac's own unchosen order, it takes that one's place, still unchosen. Yielding to
    // it instead would put back an older recording of this very bar, and the Mac would hold an order
    // the account lacks. Another Mac's order, or a chosen one, it still yields to.
    auto orderStamp = [&](bool unchosen, const SyncStamp* replaced) {
        if (unchosen && replaced && !replaced->chosen && replaced->deviceID == stamp.deviceID)
            return renewed(SyncStamp{stamp.modifiedAt, stamp.deviceID, false}, *replaced);
        return changed(unchosen, replaced,
                       snapshot.changedAt.order ? madeWhen(stamp, *snapshot.changedAt.order) : stamp);
    };
    // A rule for an item hidden now, given the ledger's rule for it if there is one.
    auto hiddenRule = [&](const std::string& identifier, const SyncedItemRule* ledgerRule) {
        const bool unchosen = snapshot.unchosenHiddenItems.contains(identifier);
        if (ledgerRule && ledgerRule->placement == SyncedPlacement::hidden &&
            !choosesNow(unchosen, ledgerRule->stamp) &&
            (unchosen || !madeAgain(snapshot.changedAt.items, identifier, ledgerRule->stamp))) {
            // Filling a missing name keeps the stamp: the rule itself did not change. Merging
            // settles which copy of an equally stamped rule wins, so that Macs that know the
            // name and Macs that do not still agree.
            SyncedItemRule rule = *ledgerRule;
            if (!rule.ownerName) rule.ownerName = lookup(snapshot.ownerNames, identifier);
            return rule;
        }
        std::optional<std::string> ownerName = lookup(snapshot.ownerNames, identifier);
        if (!ownerName && ledgerRule) ownerName = ledgerRule->ownerName;
        return SyncedItemRule{SyncedPlacement::hidden, bundleIdentifier(identifier), std::move(ownerName),
                              changed(unchosen, ledgerRule ? &ledgerRule->stamp : nullptr,
                                      madeAt(snapshot.changedAt.items, identifier))};
    };
    // The ledger's rule for an item not hidden now. A rule nobody chose (another Mac's default, or
    // one this Mac learnt) hid nothing here: it stays as it was, unless the user showed the item here.
    auto notHiddenRule = [&](const std::string& identifier, const SyncedItemRule& rule) {
        SyncedItemRule kept = rule;
        // An item its application's bare rule hides whole here is hidden, its own rule held or not.
        if (kept.placement == SyncedPlacement::hidden &&
            ConfiguredHiddenRules::hidesByName(snapshot.hiddenItemIdentifiers, identifier))
            return kept;
        // A bare rule this Mac narrowed, or gave up, only for other Macs' later shows of its items:
        // nobody here showed the application. The shows narrow the rule on every Mac as they did
        // here; a "visible" for the whole application in its place would show all of it everywhere.
        if (narrowedElsewhere(snapshot, ledger, identifier, rule)) return kept;
        if (kept.placement == SyncedPlacement::hidden &&
            (rule.stamp.chosen || snapshot.shownItems.contains(identifier))) {
            kept.placement = SyncedPlacement::visible;
            kept.stamp = renewed(madeAt(snapshot.changedAt.items, identifier), rule.stamp);
        } else if (kept.placement == SyncedPlacement::visible && rule.stamp.chosen &&
                   madeAgain(snapshot.changedAt.items, identifier, rule.stamp)) {
            kept.stamp = madeAt(snapshot.changedAt.items, identifier);
        }
        return kept;
    };
    // The hidden items and the ledger's rules are both sorted by identifier: one walk over both
    // appends every rule at the end of the result.
    auto hidden = snapshot.hiddenItemIdentifiers.begin();
    const auto hiddenEnd = snapshot.hiddenItemIdentifiers.end();
    auto ledgerRule = ledger.items.begin();
    while (hidden != hiddenEnd || ledgerRule != ledger.items.end()) {
        const int order = hidden == hiddenEnd                ? 1
                          : ledgerRule == ledger.items.end() ? -1
                                                             : hidden->compare(ledgerRule->first);
        if (order < 0) {
            result.items.emplace_hint(result.items.end(), *hidden, hiddenRule(*hidden, nullptr));
            ++hidden;
        } else if (order > 0) {
            result.items.emplace_hint(result.items.end(), ledgerRule->first,
                                      notHiddenRule(ledgerRule->first, ledgerRule->second));
            ++ledgerRule;
        } else {
            result.items.emplace_hint(result.items.end(), *hidden, hiddenRule(*hidden, &ledgerRule->second));
            ++hidden;
            ++ledgerRule;
        }
    }

    // An item the user showed after a default or sync hid it is a choice even without a ledger rule:
    // otherwise another Mac's default for it would be the only rule there is, and hide it here again.
    // So is an item the user showed here at a noted time that the ledger holds no rule for (one
    // joining an account, whose rules it does not hold yet): the account's older hide yields to it.
    auto shownHere = [&](const std::string& identifier) {
        if (!snapshot.hiddenItemIdentifiers.contains(identifier) && !result.items.contains(identifier))
            result.items.emplace(identifier,
                                 SyncedItemRule{SyncedPlacement::visible, bundleIdentifier(identifier),
                                                lookup(snapshot.ownerNames, identifier),
                                                madeAt(snapshot.changedAt.items, identifier)});
    };
    for (const auto& identifier : snapshot.shownItems)
        shownHere(identifier);
    for (const auto& [identifier, at] : snapshot.changedAt.items)
        shownHere(identifier);

    // An entry keeps the ledger's copy while it holds the same value, unless the user has now chosen
    // a value that, in the ledger, nobody had: then it goes up as a choice.
    if (!snapshot.order)
        result.order = ledger.order;
    else if (!ledger.order || ledger.order->identifiers != *snapshot.order ||
             choosesNow(snapshot.orderUnchosen, ledger.order->stamp))
        result.order =
            SyncedOrder{*snapshot.order,
                        orderStamp(snapshot.orderUnchosen, ledger.order ? &ledger.order->stamp : nullptr)};
    else
        result.order = ledger.order;

    if (snapshot.pinsKnown) {
        std::set<std::string> presentKeys;
        for (const auto& pin : snapshot.pins)
            presentKeys.insert(pin.id.text());
        // Merging edits from several Macs can leave gaps or ties in the positions; the pin list
        // holds that same order as 0, 1, 2… While the list is in the ledger's order, no pin moved
        // and each keeps its position, so that a Mac does not send a move nobody made. A pin the
        // ledger files only under another spelling of its id is written anew under its own.
        const bool inLedgerOrder =
            std::ranges::equal(snapshot.pins, ledger.livePins(),
                               [](const SyncedPin& a, const SyncedPin& b) { return a.id == b.id; }) &&
            std::ranges::all_of(snapshot.pins,
                                [&](const SyncedPin& pin) { return ledger.pins.contains(pin.id.text()); });
        for (std::size_t index = 0; index < snapshot.pins.size(); ++index) {
            const SyncedPin& pin = snapshot.pins[index];
            const std::string key = pin.id.text();
            const auto ledgerRecord = ledger.pins.find(key);
            const auto position =
                inLedgerOrder ? ledgerRecord->second.position : static_cast<std::int64_t>(index);
            if (ledgerRecord != ledger.pins.end() && ledgerRecord->second.pin == pin &&
                ledgerRecord->second.position == position &&
                !madeAgain(snapshot.changedAt.pins, key, ledgerRecord->second.stamp))
                result.pins[key] = ledgerRecord->second;
            else
                result.pins[key] = SyncedPinRecord{
                    pin, position,
                    ledgerRecord != ledger.pins.end()
                        ? renewed(madeAt(snapshot.changedAt.pins, key), ledgerRecord->second.stamp)
                        : madeAt(snapshot.changedAt.pins, key)};
        }
        for (const auto& [key, record] : ledger.pins) {
            if (presentKeys.contains(key)) continue;
            result.pins[key] =
                record.pin ? SyncedPinRecord{std::nullopt, record.position,
                                             renewed(madeAt(snapshot.changedAt.pins, key), record.stamp)}
                           : record;
        }
    } else {
        // This Mac cannot tell which pins the user has (its pin document was unreadable): what the
        // ledger holds stays as it was, so that no pin is deleted everywhere for it.
        result.pins = ledger.pins;
    }

    for (const auto& [key, value] : snapshot.preferenceValues) {
        const auto ledgerPreference = ledger.preferences.find(key);
        const bool unchosen = snapshot.unchosenPreferences.contains(key);
        if (ledgerPreference != ledger.preferences.end() && ledgerPreference->second.value == value &&
            !choosesNow(unchosen, ledgerPreference->second.stamp) &&
            (unchosen || !madeAgain(snapshot.changedAt.preferences, key, ledgerPreference->second.stamp)))
            result.preferences[key] = ledgerPreference->second;
        else
            result.preferences[key] = SyncedPreference{
                value, changed(unchosen,
                               ledgerPreference != ledger.preferences.end() ? &ledgerPreference->second.stamp
                                                                            : nullptr,
                               madeAt(snapshot.changedAt.preferences, key))};
    }
    for (const auto& [key, preference] : ledger.preferences)
        result.preferences.emplace(key, preference);

    result.version = 1;
    return result;
}

bool keepsLedger(const CloudSyncLocalSnapshot& snapshot, const SyncedLayout& ledger) {
    if (ledger.version != 1) return false;
    // A change made here after the ledger's copy, even back to its value, is a choice to send.
    for (const auto& [identifier, rule] : ledger.items)
        if (rule.stamp.chosen && changedSince(snapshot.changedAt.items, identifier, rule.stamp)) return false;
    for (const auto& [key, record] : ledger.pins)
        if (changedSince(snapshot.changedAt.pins, key, record.stamp)) return false;
    for (const auto& [key, preference] : ledger.preferences)
        if (changedSince(snapshot.changedAt.preferences, key, preference.stamp)) return false;
    // Items: the hidden ones are exactly the ledger's hidden rules, none of which gains a name.
    auto hidden = snapshot.hiddenItemIdentifiers.begin();
    const auto hiddenEnd = snapshot.hiddenItemIdentifiers.end();
    for (const auto& [identifier, rule] : ledger.items) {
        if (rule.placement != SyncedPlacement::hidden) continue;
        if (hidden == hiddenEnd || *hidden != identifier) {
            // A rule nobody chose for an item this Mac shows stays as it is (see `layout`).
            if (!rule.stamp.chosen && !snapshot.shownItems.contains(identifier)) continue;
            if (narrowedElsewhere(snapshot, ledger, identifier, rule)) continue;
            return false;
        }
        if (!rule.ownerName && snapshot.ownerNames.contains(identifier)) return false;
        if (choosesNow(snapshot.unchosenHiddenItems.contains(identifier), rule.stamp)) return false;
        ++hidden;
    }
    if (hidden != hiddenEnd) return false;
    for (const auto& identifier : snapshot.shownItems)
        if (!snapshot.hiddenItemIdentifiers.contains(identifier) && !ledger.items.contains(identifier))
            return false;
    for (const auto& [identifier, at] : snapshot.changedAt.items)
        if (!snapshot.hiddenItemIdentifiers.contains(identifier) && !ledger.items.contains(identifier))
            return false;
    // The order, when there is one, is the ledger's.
    if (snapshot.order && (!ledger.order || ledger.order->identifiers != *snapshot.order ||
                           choosesNow(snapshot.orderUnchosen, ledger.order->stamp)))
        return false;
    // The pins are the ledger's live ones, in its order, and no other live record is filed.
    if (snapshot.pinsKnown) {
        if (snapshot.pins != ledger.livePins()) return false;
        const auto liveRecords = std::count_if(ledger.pins.begin(), ledger.pins.end(), [](const auto& entry) {
            return entry.second.pin.has_value();
        });
        if (static_cast<std::size_t>(liveRecords) != snapshot.pins.size()) return false;
        // Each filed under its own id, as itself.
        for (const auto& pin : snapshot.pins) {
            const auto record = ledger.pins.find(pin.id.text());
            if (record == ledger.pins.end() || record->second.pin != pin) return false;
        }
    }
    // Every preference has the ledger's value.
    return std::all_of(
        snapshot.preferenceValues.begin(), snapshot.preferenceValues.end(), [&](const auto& entry) {
            const auto preference = ledger.preferences.find(entry.first);
            return preference != ledger.preferences.end() && preference->second.value == entry.second &&
                   !choosesNow(snapshot.unchosenPreferences.contains(entry.first), preference->second.stamp);
        });
}

SyncedLayout keptBack(const SyncedLayout& merged, const SyncedLayout& fitted) {
    SyncedLayout kept;
    for (const auto& [key, rule] : merged.items) {
        const auto held = fitted.items.find(key);
        if (held == fitted.items.end() || held->second.placement != rule.placement ||
            held->second.stamp != rule.stamp || held->second.bundleIdentifier != rule.bundleIdentifier)
            kept.items.emplace_hint(kept.items.end(), key, rule);
    }
    for (const auto& [key, record] : merged.pins) {
        const auto held = fitted.pins.find(key);
        if (held == fitted.pins.end() || held->second != record)
            kept.pins.emplace_hint(kept.pins.end(), key, record);
    }
    kept.version = 1;
    return kept;
}

SyncedLayout withKeptBack(SyncedLayout ledger, const SyncedLayout& keptBack) {
    for (const auto& [key, rule] : keptBack.items)
        ledger.items.insert_or_assign(key, rule);
    for (const auto& [key, record] : keptBack.pins)
        ledger.pins.insert_or_assign(key, record);
    return ledger;
}

} // namespace SyncLedger
