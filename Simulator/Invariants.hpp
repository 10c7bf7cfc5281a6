#pragma once

#include "Platform/runtime/PropertyList.hpp"
#include "Platform/runtime/Subscription.hpp"
#include "Platform/sim/SimEvents.hpp"
#include "Simulator/Session.hpp"
#include "Sources/items/MenuBarItem.hpp"
#include "Sources/sync/SyncedLayout.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace corvane_cli {

// What must hold on every Mac of a session after every command of a simulated day (and of a
// scenario that says `invariants on`):
//   configuration-kept  no item seen that the stored configured-hidden set hid stops being hidden by
//                       it, and no rule naming no item seen leaves it in every form, unless the command
//                       was the user's own edit of the lists on that Mac (a row dragged or chosen,
//                       a value written by hand; a press only where it decided a new arrival, and
//                       only for that arrival's items), or the item is one nobody can
//                       move, or its iCloud account's layout shows it (an edit made on another
//                       Mac); no pin leaves the stored pins unless written by hand or gone from the
//                       account's layout; and the toggle shortcut and the preferences that were
//                       stored stay stored
//   mouse-released      once no drag runs (after a wait, Corvane not applying and holding no press
//                       of its own begun in the last few seconds), no mouse button is down and the
//                       cursor is shown (a drag shows it a moment after its release: one hidden by
//                       Corvane in the last few seconds belongs to a drag still under way)
//   one-apply           no Command-drag starts while another is still under way
//   press-lands         every mouse-down Corvane posts through a tap lands on the item that stood
//                       under its pointer when the pointer came to rest there for it (not where a
//                       gesture gave the pointer back, nor where the user's hand has since taken
//                       it from: a click goes down at its own point); a Command press of
//                       an apply lands on the item its progress line named ("Placing NAME…",
//                       "Ordering NAME…") when the line was shown, judged by identity, not by the name
//                       it goes by at the press (of two items of that name, the one that stood
//                       nearer the press then), and none picks up Corvane's spacer, nor its control
//                       but in the native mode
//   collapsed-shows     while collapsed in divider mode, no item the configuration shows was carried
//                       by a drag (of an apply or any other) from right of Corvane's spacer, where it
//                       was seen while the configuration showed it and no item opened from the tray
//                       stood in view, to the other side, out of view (but an item opened from the
//                       tray, as below)
//   collapsed-hides     while collapsed in divider mode, no item that Corvane's last scan found
//                       and that is configured hidden shows: one that came back at a place on the
//                       visible side, or was dragged across before it was judged, is moved back
//                       by the scan that finds it. Only an item opened from the tray stands in
//                       view (with the bar around it when Corvane made room), for the re-hide's
//                       delay and while its menu is open, and one hidden by a rule of its own
//                       that keeps one stored place with a shown item of another copy.
//   native-allows       in the native mode, collapsed and settled (a wait of a second or more, the
//                       clock not lifted), no application or system item the configuration keeps
//                       shown is kept out of the bar by the allow list (a row the user moved counts
//                       once an apply made after the move holds; while the visibility interface fails,
//                       and until an apply made after it recovered holds, nothing is checked)
//   native-hides        the converse there: every configured-hidden application and hideable system
//                       item is kept out, so a restriction must be in force (Corvane's own items and
//                       the fixed clock and Control Center are never withheld)
//   control-in-lane     after a wait, no apply running and no layout repair under way (nor the
//                       start's first look at the layout, nor a native collapse's pin), Corvane's
//                       control (collapsed, or expanded in divider mode) stands in the status lane
//                       of the bar, its glyph a point inside it (right of the notch on a notched
//                       screen), where the user can click it; but while an item opened from the tray
//                       holds its room, Accessibility is not granted, or a fault knob keeps the
//                       control out
//   apply-bounded       one apply drags no item more often than its placements may move one item
//                       (counted from the presses made under its "Placing NAME (attempt N)…" lines)
//   apply-names         an apply that ends with the bar expanded (divider mode, Corvane running on)
//                       names, in its report, every item configured hidden that it left in view,
//                       unless another failure of its own (a layout repair) stopped it first, or
//                       the item is a hide the user made in Configure and has not applied (a run
//                       for a change of the hidden set leaves that to their Apply)
//   quit-restores       after `corvane quit`, no item is left beyond the screen's edge (when the
//                       bar's items fit on the screen at all)
//   quit-lifts          while Corvane is not running (after a quit), no allow list is in force:
//                       nothing of its visibility restriction outlives it
//   defaults-decodable  Corvane's stored domain writes as a property list and reads back the same,
//                       and nothing was set aside as unreadable
//   converged-quiet     after a wait of ten minutes or longer (the night is one): the Macs whose
//                       Corvane runs with sync on and that share one healthy iCloud account (no
//                       quota set or heard, nothing still on its way to them), a Mac alone on its
//                       account too, agree: each one's last synced layout and its copy of iCloud's
//                       are iCloud's layout, its sync is up to date, it hides what that layout hides
//                       (by what the rules hide in its mode: the divider mode turns an
//                       application's rule into its items' own), and its order, pins and
//                       preferences are the layout's; a combination registered for a pin on
//                       two of them is registered for the same pin (by id); and none of them wrote
//                       to iCloud after the wait's first two minutes. When iCloud's layout does not decode,
//                       no Corvane wrote it and each Mac's sync says it failed.
// It also folds what each command did (the command, each Mac's menu bar and its new events) into
// a hash, so that two runs of one seed can be compared.
class InvariantMonitor {
  public:
    // `userView`: also the invariants on what the user sees (UserViewInvariants.cpp), which the
    // seeded days check (`invariants all`).
    explicit InvariantMonitor(Session& session, bool userView = false)
        : session_(session), userView_(userView) {}
    bool judgesUserView() const { return userView_; }
    static const std::set<std::string>& setAside();

    // After one command ran: the first broken invariant, as "NAME: what was seen".
    std::optional<std::string> afterCommand(const std::vector<std::string>& words);

    std::uint64_t traceHash() const { return hash_; }
    std::size_t commandsChecked() const { return commands_; }

  private:
    struct MacState {
        sim::Mac* mac = nullptr;
        std::set<std::string> stored;
        // The account Corvane last synced under here, and the hidden items it had learnt from it:
        // a switch to another account hands those back.
        std::optional<std::string> syncAccount;
        std::set<std::string> learntHidden;
        // Every item a scan listed on this Mac, as last seen under each identifier: what the stored
        // set hides is compared on them, whatever form its rules take.
        std::map<std::string, MenuBarItem> seenItems;
        // The arrivals pending after the last command, each with its recorded item identifiers: a
        // press that ends one is the user's decision on its items.
        std::map<std::string, std::set<std::string>> pendingArrivals;
        // The stored pins (by identifier) and which of the kept preference keys are stored.
        std::set<std::string> pins;
        std::set<std::string> preferences;
        std::size_t eventsSeen = 0;
        bool moveUnderWay = false;
        // When a press of Corvane's own went down, while its button is held.
        std::optional<rt::Duration> ownPressAt;
        // When Corvane hid the cursor, while it is hidden.
        std::optional<rt::Duration> cursorHiddenAt;
        // The press of the move under way: whether it was posted to the process, and the process
        // and window it addressed.
        bool movePostedToProcess = false;
        sim::Pid movePid = 0;
        sim::WindowNumber moveWindow = 0;
        // Where Corvane's last pointer move came to rest, and the item under it then: the place the
        // press that follows was aimed at. A move that gives the pointer back once a gesture let go
        // aims at nothing, and once the user's hand has the pointer it rests there no more.
        std::optional<std::pair<Point, sim::ItemID>> pointerArrival;
        // Where the events seen leave the pointer, and where the gesture of Corvane's under way owes
        // it back: where it stood when the gesture took it, or where the user's hand moved it since.
        std::optional<Point> pointerAt;
        std::optional<Point> pointerOwedBack;
        // The gesture under way let go (its release went out, or the user's press cut it): the move
        // of its own that follows takes the pointer back.
        bool gestureLetGo = false;
        // The apply's progress lines as they changed (each names the item the next drag is for),
        // watched on the Corvane that runs now, with the items of the Mac the line's name stood for
        // when it was shown and where each stood then: the identity a press is judged by, whatever
        // the items are called by the time the press is looked at.
        struct ProgressLine {
            rt::Duration at{};
            std::string text;
            std::vector<std::pair<sim::ItemID, std::optional<Rect>>> meant;
            // When the apply the line belongs to showed its first placement, taken as the line is
            // shown: one long wait may show more lines than are kept, the apply's first among them.
            std::optional<rt::Duration> applyBegan;
        };
        std::optional<rt::Duration> lastApplyBegan;
        std::weak_ptr<MenuBarManager> progressOf;
        rt::Subscription progressWatch;
        std::vector<ProgressLine> progress;
        // The apply the presses belong to (when its first placement was shown), the drags it made
        // of each item, and whether an apply was running at the last check.
        std::optional<rt::Duration> applyBegan;
        std::map<sim::ItemID, int> applyDrags;
        bool wasApplying = false;
        // The items the running apply found when it began: one that turns up later is not its to place.
        std::set<std::string> itemsAtApplyStart;
        // The items the configuration shows, each with its stored position when last seen on the
        // visible side: no drag carries them across (divider mode).
        std::map<sim::ItemID, std::optional<double>> shownInView;
        // Corvane's control's stored position at the last look (divider mode).
        std::optional<double> controlPosition;
        // When the user last opened an item from the tray on this Mac.
        std::optional<rt::Duration> trayActivatedAt;
        // The native mode's configuration as last seen (hidden bundles and system items), and what
        // the user's own edits changed in it, each with the number of visibility assertions made by
        // then: an edit reaches the bar with the next apply, so it counts once a newer assertion holds.
        std::set<std::string> nativeHiddenKeys;
        std::map<std::string, std::size_t> nativeEditsAwaitingApply;
        // While the visibility interface fails, and until an assertion made after that holds.
        std::optional<std::size_t> nativeFaultsThroughAssertion;

        // pin-presses-named: the menu presses already judged.
        std::size_t menuActionsSeen = 0;
        // clock-opens: Notification Center after the last command, whether the user's press went
        // down on the clock with it closed, and when the click that should open it ended.
        bool notificationCenterOpen = false;
        std::optional<bool> clockPressed;
        std::optional<rt::Duration> clockClickAt;
        // The Corvane last seen running here and when it was first seen.
        std::weak_ptr<MenuBarManager> startSeen;
        rt::Duration startedAt{};
        // Whether the system refused click watches at the last look, and when it last allowed them
        // again.
        bool clickWatchRefused = false;
        std::optional<rt::Duration> clickWatchAllowedAt;
        // account-keeps: what each account taught this Mac (preferences with the value this Mac had
        // before, pins, hidden rules with whether this Mac hid the item before), the values as last
        // seen, the pins the user made or edited here, and a switch waiting to be judged.
        struct Lessons {
            std::map<std::string, std::optional<rt::PlistValue>> preferences;
            std::set<std::string> pins;
            std::map<std::string, bool> hidden;
        };
        std::map<std::string, Lessons> learnt;
        std::map<std::string, std::optional<rt::PlistValue>> preferenceValues;
        std::map<std::string, std::string> pinRecords;
        std::set<std::string> ownPins;
        std::optional<std::string> pinsAccount;
        std::set<std::string> hiddenRules;
        std::optional<std::string> judgedAccount;
        // The accounts left since the last judgement, in the order left, and when the last switch
        // happened: a switch on to a third account before the first has settled leaves both behind.
        std::vector<std::string> switchedFrom;
        std::optional<rt::Duration> switchedAt;
        // The account iCloud is on as last seen, and what each account held when iCloud moved this
        // Mac onto it, before Corvane's first pass there: what an account held then is its own,
        // whichever device stamped it (this Mac in an earlier stay, or a late echo of its upload).
        std::optional<std::string> cloudAccount;
        std::map<std::string, SyncedLayout> heldOnArrival;
        // hides-by-count: what the stored set hid of each live item, and how many items and copies
        // of each application the scan had seen then.
        std::map<sim::ItemID, bool> countHides;
        bool countDivider = false;
        // By bundle: the copies and items the scan saw.
        std::map<std::string, std::pair<std::size_t, std::size_t>> bundleCounts;
        // The stored set then: a change of it that another Mac's choice brought is not the count's.
        std::set<std::string> countStored;
        // owed-honoured: since when each noted identifier has waited while Corvane could act on it.
        std::map<std::string, rt::Duration> owedSince;
        // And since when each item owed a move into view has stood off the screen while it runs.
        std::map<std::string, rt::Duration> owedShowSince;
        // user-press-lands: the events of the log already read, where the user's hand last put the
        // pointer, and when Corvane last posted a plain press of its own after that.
        std::size_t handEventsSeen = 0;
        std::optional<Point> hand;
        std::optional<rt::Duration> ownClickAt;
        // And when an event of Corvane's through a tap last held the pointer off the user's spot,
        // until one brings it back.
        std::optional<rt::Duration> ownAwayAt;
        std::optional<Point> ownAwaySpot;
        // When the user's hand last let a button go.
        std::optional<rt::Duration> handLetGoAt;
    };
    // The items of the Mac that an apply's progress line names, as Corvane shows them now.
    static std::vector<std::pair<sim::ItemID, std::optional<Rect>>>
    itemsNamedBy(sim::Mac& mac, const MenuBarManager& manager, const std::string& line);
    // The apply-bounded invariant, for one press that started a move.
    std::optional<std::string> applyDragsBeyondBound(sim::Mac& mac, MacState& state,
                                                     const sim::EventLogEntry& entry);
    // The apply-names invariant, once an apply has ended.
    std::optional<std::string> applyLeftUnnamed(MacState& state, bool applying);
    // The pointer through one entry of the log (the user's, Corvane's or a warp): where it stands,
    // and where a move of Corvane's left it for a press.
    static void followPointer(sim::Mac& mac, MacState& state, const sim::EventLogEntry& entry);
    // The press-lands invariant, for one event of Corvane's.
    std::optional<std::string> pressLandsAstray(sim::Mac& mac, MacState& state,
                                                const sim::EventLogEntry& entry);
    std::optional<std::string> checkMac(const std::string& name, const std::vector<std::string>& words,
                                        bool commandWasHere);
    // The native mode's collapsed allow list against the configuration (native-allows, native-hides).
    std::optional<std::string> checkNativeAllowList(MacState& state, const std::vector<std::string>& words,
                                                    bool commandWasHere, bool afterWait);
    // The control-in-lane invariant (ControlLaneInvariant.cpp).
    std::optional<std::string> checkControlInLane(sim::Mac& mac, MacState& state, bool afterWait);
    std::optional<std::string> checkCollapsedHides(sim::Mac& mac, MacState& state,
                                                   const std::vector<std::string>& words, bool commandWasHere,
                                                   bool afterWait);
    // The configuration-kept invariant for pins, the toggle shortcut and the preferences.
    std::optional<std::string> checkKeptSettings(sim::Mac& mac, MacState& state,
                                                 const std::vector<std::string>& w, bool commandWasHere);
    // What the user sees (UserViewInvariants.cpp): collapsed-in-view, hides-by-count, account-keeps,
    // owed-honoured, clock-opens, pin-presses-named, user-press-lands, hot-keys-once.
    std::optional<std::string> checkUserView(sim::Mac& mac, MacState& state,
                                             const std::vector<std::string>& w, bool commandWasHere,
                                             bool afterWait);
    std::optional<std::string> checkPinPresses(sim::Mac& mac, MacState& state);
    std::optional<std::string> checkClockOpens(sim::Mac& mac, MacState& state,
                                               const std::vector<std::string>& w, bool commandWasHere);
    std::optional<std::string> checkAccountKeeps(sim::Mac& mac, MacState& state,
                                                 const std::vector<std::string>& w, bool commandWasHere);
    std::optional<std::string> checkHidesByCount(sim::Mac& mac, MacState& state,
                                                 const std::vector<std::string>& w, bool commandWasHere);
    std::optional<std::string> checkOwedHonoured(sim::Mac& mac, MacState& state);
    std::optional<std::string> checkCollapsedInView(sim::Mac& mac, MacState& state, bool afterWait);
    std::optional<std::string> checkUserPressLands(sim::Mac& mac, MacState& state,
                                                   const std::vector<std::string>& w, bool commandWasHere);
    std::optional<std::string> checkHotKeysOnce(sim::Mac& mac);
    void fold(const std::string& text);
    // The converged-quiet invariant, across the Macs (ConvergenceInvariant.cpp).
    std::optional<std::string> checkConverged(const std::vector<std::string>& words);

    Session& session_;
    bool userView_ = false;
    std::map<std::string, MacState> macs_;
    std::uint64_t hash_ = 1469598103934665603ull;
    std::size_t commands_ = 0;
};

} // namespace corvane_cli
