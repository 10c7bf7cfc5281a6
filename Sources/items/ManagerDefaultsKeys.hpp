#pragma once

// The user-defaults keys the manager keeps its own state under. Every reader and writer names them
// from here, so a key cannot drift between the file that stores it and the one that reads it back.
// They live in items/, the leaf layer, because the first-run state there reads two of them.
namespace manager_defaults {

// The configured-hidden set, a list of item identifiers and bundle rules.
inline constexpr const char* hiddenItemIdentifiers = "Varnholt.hiddenItemIdentifiers";
// The rules of the set above that an earlier version numbered by an item's place among all of its
// application's items, identified ones included, and that no scan has told yet (see
// ConfiguredHiddenRules::earlierPlaceRules). Absent: the set was last written by such a version.
inline constexpr const char* hiddenItemEarlierPlaceRules = "Varnholt.hiddenItemEarlierPlaceRules";
// Whether the bar starts collapsed on the next launch.
inline constexpr const char* shouldStartCollapsed = "Varnholt.shouldStartCollapsed";
// Set once the configuration has been presented (or the first-run default applied).
inline constexpr const char* didPresentInitialConfiguration = "Varnholt.didPresentInitialConfiguration";
// The first run chose its hidden set and its apply has not ended yet: a start finds it true when
// Corvane quit during that apply, and finishes it.
inline constexpr const char* pendingFirstRunApply = "Varnholt.pendingFirstRunApply";
// The first-run hint waits to be shown under the control item.
inline constexpr const char* pendingFirstRunHint = "Varnholt.pendingFirstRunHint";
// The version suffix of the own status items' autosave names.
inline constexpr const char* statusItemAutosaveVersion = "Varnholt.statusItemAutosaveVersion";
// What Corvane owes the bar and has not seen through yet (see OwedWork): a list of entries, each
// what, which item, since when and why.
inline constexpr const char* owedWork = "Varnholt.owedWork";
// The older note of owed moves to the hidden side (item identifiers, sorted): read as entries of
// the ledger above and removed once the ledger is written.
inline constexpr const char* owedHiddenMoveIdentifiers = "Varnholt.owedHiddenMoveIdentifiers";
// The older note of the items a tray click brought into view and had not yet put back (item
// identifiers, sorted): read as the ledger's owed put-backs and removed once the ledger is written.
inline constexpr const char* trayRelocatedItemIdentifiers = "Varnholt.trayRelocatedItemIdentifiers";
// The items the expanded rescue holds out of the bar, sorted; the older key is dropped unread.
inline constexpr const char* rescuedItemIdentifiers = "Varnholt.rescuedItemIdentifiers.v2";
inline constexpr const char* legacyRescuedItemIdentifiers = "Varnholt.rescuedItemIdentifiers";

} // namespace manager_defaults
