#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

// What Corvane owes the bar and has not yet seen through, kept in the user defaults so that a quit,
// an apply, an open Configure or an application away from the bar only delays it: one entry per
// promise (what, which item, since when, why), written where the promise is made and dropped where
// a scan sees it kept or no longer owed. The manager's reconciler drains it whenever nothing else is
// under way, and says once what it cannot keep.
//
// Items are named by their identifier, or by their application's bundle identifier when the promise
// was made before any scan found them (a rule by bundle).
namespace OwedWork {

enum class What {
    // The item goes to the hidden side (another Mac hid it, an arrival was hidden).
    hide,
    // The item comes into view (another Mac showed it, the user asked it into view on arrival).
    show,
    // The bar collapses again once it can (a recording or Configure ended while access was away).
    collapse,
    // An item a tray click brought into view goes back to the hidden side (a quit or a crash came
    // before its way back).
    putBack,
};

// The item a collapse of the bar is owed for.
inline constexpr const char* owedCollapseItem = "bar";

struct Entry {
    What what = What::hide;
    std::string item;
    // Seconds since 1970 on the loop's clock when the promise was first made.
    double since = 0;
    // Where it came from: "sync", "arrival", "account", "recording", ...
    std::string why;
    // What cannot be kept was said once; it stays owed but is not said again.
    bool said = false;
    // When a scan last found the item's application (seconds, as `since`); 0 when none has since
    // the promise was made.
    double seen = 0;

    bool operator==(const Entry&) const = default;
};

// The entries as stored; an unreadable value reads as no entries (and the older notes, where they
// are still stored, as entries: owed moves to the hidden side as `hide`, the tray's items brought
// into view as `putBack`).
std::vector<Entry> read();
// Stores the entries; none removes the key. Writes only when they differ from what is stored, or
// when an older note is still to be folded in (it is removed then).
void write(const std::vector<Entry>& entries);

// The bound on owed moves, whose applications may never come back: a move stays owed while its
// application was seen within `staleAfterDays`, and at most `maximumMoves` are kept, the most
// recently made or seen.
inline constexpr double staleAfterDays = 60;
inline constexpr std::size_t maximumMoves = 100;

// Notes a promise: an entry already owed for the same item keeps its time and why, and one owed the
// other way (hide and show) is replaced. Past the bound, the moves made or seen longest ago go.
void note(What what, const std::string& item, const std::string& why);
// After a complete scan: the moves owed for items or applications in `present` (identifiers and
// bundle identifiers) are marked seen (at most once a day each), and moves whose applications were
// last seen (or noted) longer ago than the bound are dropped.
void seen(const std::set<std::string>& present);
// Drops a promise kept or no longer owed.
void settle(What what, const std::string& item);
// The items owed `what` become exactly `items`: those already owed keep their entries, the rest
// are noted with `why`, and those left out are dropped.
void owe(What what, const std::set<std::string>& items, const std::string& why);
// Drops every promise still noted with that why (a run that ended and said what it left undone).
void settleAll(const std::string& why);
// The items owed `what`.
std::set<std::string> items(What what);
// Whether `what` is owed for an item (by its identifier, or by its application's).
bool owes(What what, const std::string& itemIdentifier, const std::string& bundleIdentifier);
// How long ago `what` was first owed for the item, in seconds (none when it is not owed). A clock set
// back since the note reads as a promise just made.
std::optional<double> age(What what, const std::string& item);
// Marks what was said; returns true when it had not been said before.
bool markSaid(What what, const std::string& item);

} // namespace OwedWork
