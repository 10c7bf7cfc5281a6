#include "SyncTestSupport.hpp"

#include "Sources/hiding/ConfiguredHiddenRules.hpp"
#include "Sources/sync/SyncLedger.hpp"
#include "Sources/sync/SyncMerge.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>

using namespace synctest;

namespace {
const char* const pin1 = "00000000-0000-4000-8000-000000000001";
const char* const pin2 = "00000000-0000-4000-8000-000000000002";
const char* const pin3 = "00000000-0000-4000-8000-000000000003";
const SyncStamp oldStamp = stamp("2026-01-01T00:00:00.000Z", "OLD");
const SyncStamp now = stamp("2026-02-01T00:00:00.000Z", "NOW");
const SyncStamp later = stamp("2026-02-02T00:00:00.000Z", "NOW");
} // namespace

TEST(SyncLedger, EmptySnapshotOnEmptyLedgerIsTheEmptyLayout) {
    EXPECT_EQ(SyncLedger::layout({}, {}, now), SyncedLayout{});
}

TEST(SyncLedger, BundleIdentifierOfItemIdentifiers) {
    const std::vector<std::pair<std::string, std::string>> cases = {{"com.a::identifier:x", "com.a"},
                                                                    {"com.a::status-item:2", "com.a"},
                                                                    {"com.a", "com.a"},
                                                                    {"com.a::x::y", "com.a"},
                                                                    {"::x", ""},
                                                                    {"", ""}};
    for (const auto& [identifier, bundle] : cases)
        EXPECT_EQ(SyncLedger::bundleIdentifier(identifier), bundle) << identifier;
}

TEST(SyncLedger, HidingShowingAndHidingAgain) {
    CloudSyncLocalSnapshot snapshot;
    snapshot.hiddenItemIdentifiers = {"com.a::identifier:x"};
    snapshot.ownerNames = {{"com.a::identifier:x", "Alpha"}};
    const SyncedLayout first = SyncLedger::layout(snapshot, {}, now);
    EXPECT_EQ(first.items.at("com.a::identifier:x"),
              (SyncedItemRule{SyncedPlacement::hidden, "com.a", std::string("Alpha"), now}));
    EXPECT_EQ(SyncLedger::layout(snapshot, first, later), first) << "an unchanged state keeps its stamps";

    const SyncedLayout shown = SyncLedger::layout({}, first, later);
    EXPECT_EQ(shown.items.at("com.a::identifier:x"),
              (SyncedItemRule{SyncedPlacement::visible, "com.a", std::string("Alpha"), later}));
    EXPECT_EQ(SyncLedger::layout({}, shown, stamp("2026-03-01T00:00:00.000Z")), shown);

    CloudSyncLocalSnapshot nameless;
    nameless.hiddenItemIdentifiers = {"com.a::identifier:x"};
    const SyncStamp third = stamp("2026-03-01T00:00:00.000Z");
    const SyncedLayout again = SyncLedger::layout(nameless, shown, third);
    EXPECT_EQ(again.items.at("com.a::identifier:x").ownerName, "Alpha") << "the visible rule lends its name";
    EXPECT_EQ(again.items.at("com.a::identifier:x").stamp, third);
}

// A bare rule chosen here, given up when other Macs' later shows of its items narrowed it to
// nothing: the account keeps it as chosen, since those shows narrow it on every Mac. Only a change
// of the user's here to it, or shows older than it, make it go up as shown.
TEST(SyncLedger, BareRuleNarrowedAwayByLaterShowsElsewhereStaysInTheAccount) {
    const SyncStamp peer = stamp("2026-01-15T00:00:00.000Z", "PEER");
    const SyncStamp beforeBare = stamp("2025-12-01T00:00:00.000Z", "PEER");
    struct Case {
        const char* name;
        SyncStamp showStamp;
        bool changedHere;
        bool keeps;
    };
    for (const Case& c : {Case{"later shows elsewhere", peer, false, true},
                          Case{"the user here changed the rule since", peer, true, false},
                          Case{"shows older than the rule", beforeBare, false, false}}) {
        SyncedLayout ledger;
        ledger.items["com.a"] = {SyncedPlacement::hidden, "com.a", std::nullopt, oldStamp};
        ledger.items["com.a::identifier:x"] = {SyncedPlacement::visible, "com.a", std::nullopt, c.showStamp};
        ledger.items["com.a::identifier:y"] = {SyncedPlacement::visible, "com.a", std::nullopt, c.showStamp};
        CloudSyncLocalSnapshot snapshot;
        if (c.changedHere) snapshot.changedAt.items["com.a"] = now.modifiedAt;
        const SyncedLayout result = SyncLedger::layout(snapshot, ledger, later);
        if (c.keeps) {
            EXPECT_EQ(result.items.at("com.a"), ledger.items.at("com.a")) << c.name;
        } else {
            EXPECT_EQ(result.items.at("com.a").placement, SyncedPlacement::visible) << c.name;
            EXPECT_EQ(result.items.at("com.a").stamp.deviceID, "NOW") << c.name;
        }
        EXPECT_EQ(SyncLedger::keepsLedger(snapshot, ledger), c.keeps) << c.name;
    }
}

TEST(SyncLedger, FillingAMissingNameKeepsTheStamp) {
    SyncedLayout ledger;
    ledger.items["com.a"] = {SyncedPlacement::hidden, "com.a", std::nullopt, oldStamp};
    CloudSyncLocalSnapshot snapshot;
    snapshot.hiddenItemIdentifiers = {"com.a"};
    snapshot.ownerNames = {{"com.a", "Alpha"}};
    const SyncedLayout result = SyncLedger::layout(snapshot, ledger, now);
    EXPECT_EQ(result.items.at("com.a").ownerName, "Alpha");
    EXPECT_EQ(result.items.at("com.a").stamp, oldStamp);
}

TEST(SyncLedger, Order) {
    SyncedLayout ledger;
    ledger.order = SyncedOrder{{"A", "B"}, oldStamp};
    CloudSyncLocalSnapshot snapshot;
    EXPECT_EQ(SyncLedger::layout(snapshot, ledger, now).order, ledger.order);
    snapshot.order = std::vector<std::string>{"A", "B"};
    EXPECT_EQ(SyncLedger::layout(snapshot, ledger, now).order, ledger.order);
    snapshot.order = std::vector<std::string>{"B", "A"};
    EXPECT_EQ(SyncLedger::layout(snapshot, ledger, now).order, (SyncedOrder{{"B", "A"}, now}));
    EXPECT_EQ(SyncLedger::layout(snapshot, {}, now).order, (SyncedOrder{{"B", "A"}, now}));
}

TEST(SyncLedger, PinsMovedRenamedAndDeleted) {
    CloudSyncLocalSnapshot snapshot;
    snapshot.pins = {pin(pin1), pin(pin2), pin(pin3)};
    SyncedLayout ledger = SyncLedger::layout(snapshot, {}, oldStamp);

    snapshot.pins = {pin(pin1), pin(pin3, "Renamed")};
    const SyncedLayout result = SyncLedger::layout(snapshot, ledger, now);
    EXPECT_EQ(result.pins.at(pin1), ledger.pins.at(pin1));
    EXPECT_EQ(result.pins.at(pin3), (SyncedPinRecord{pin(pin3, "Renamed"), 1, now}));
    EXPECT_EQ(result.pins.at(pin2), (SyncedPinRecord{std::nullopt, 1, now}))
        << "tombstone at its last position";
    EXPECT_EQ(SyncLedger::layout(snapshot, result, later).pins.at(pin2), result.pins.at(pin2))
        << "a tombstone keeps its stamp";
    EXPECT_EQ(result.livePins(), snapshot.pins);
}

TEST(SyncLedger, Preferences) {
    SyncedLayout ledger;
    ledger.preferences["kept"] = {SyncedValue::string("x"), oldStamp};
    ledger.preferences["same"] = {SyncedValue::boolean(true), oldStamp};
    ledger.preferences["changed"] = {SyncedValue::boolean(true), oldStamp};
    CloudSyncLocalSnapshot snapshot;
    snapshot.preferenceValues = {{"same", SyncedValue::boolean(true)},
                                 {"changed", SyncedValue::boolean(false)}};
    const SyncedLayout result = SyncLedger::layout(snapshot, ledger, now);
    EXPECT_EQ(result.preferences.at("kept"), ledger.preferences.at("kept"));
    EXPECT_EQ(result.preferences.at("same"), ledger.preferences.at("same"));
    EXPECT_EQ(result.preferences.at("changed"), (SyncedPreference{SyncedValue::boolean(false), now}));
}

// What this Mac kept without choosing it enters just before the ledger's entry, as this Mac's: it
// loses the merge to the entry it differs from and to anything later, and wins only where no Mac
// holds one. What did not change keeps the ledger's entry; a change made here still outranks it.
TEST(SyncLedger, KeptEntriesYieldToTheLedgers) {
    const SyncStamp theirs = stamp("2026-01-15T10:00:00.500Z", "OTHER");
    SyncedLayout ledger;
    ledger.preferences["toggle"] = {SyncedValue::string("P"), theirs};
    ledger.preferences["same"] = {SyncedValue::string("S"), theirs};
    ledger.order = SyncedOrder{{"b", "a"}, theirs};
    CloudSyncLocalSnapshot snapshot;
    snapshot.preferenceValues = {{"toggle", SyncedValue::string("H")},
                                 {"same", SyncedValue::string("S")},
                                 {"new", SyncedValue::string("N")},
                                 {"chosen", SyncedValue::string("C")}};
    snapshot.unchosenPreferences = {"toggle", "same", "new"};
    snapshot.order = std::vector<std::string>{"a", "b"};
    snapshot.orderUnchosen = true;

    const SyncedLayout result = SyncLedger::layout(snapshot, ledger, now);
    SyncStamp yielding = stamp("2026-01-15T10:00:00.499Z", now.deviceID);
    yielding.chosen = false;
    EXPECT_EQ(result.preferences.at("toggle"), (SyncedPreference{SyncedValue::string("H"), yielding}));
    EXPECT_EQ(result.preferences.at("same"), ledger.preferences.at("same"));
    EXPECT_EQ(result.preferences.at("new"),
              (SyncedPreference{SyncedValue::string("N"), SyncStamp{rt::WallTime{}, now.deviceID, false}}));
    EXPECT_EQ(result.preferences.at("chosen"), (SyncedPreference{SyncedValue::string("C"), now}));
    EXPECT_EQ(result.order, (SyncedOrder{{"a", "b"}, yielding}));

    const SyncedLayout merged = SyncMerge::merge(result, ledger);
    EXPECT_EQ(merged.preferences.at("toggle"), ledger.preferences.at("toggle"));
    EXPECT_EQ(merged.order, ledger.order);
    snapshot.orderUnchosen = false;
    EXPECT_EQ(SyncLedger::layout(snapshot, ledger, now).order, (SyncedOrder{{"a", "b"}, now}));
}

// Every entry says whether a user chose it, decided once for items, order and preferences alike: a
// value the snapshot reports unchosen enters unchosen (and keeps a ledger copy of the same value,
// chosen or not); a chosen one keeps the ledger's copy unless nobody had chosen it there.
TEST(SyncLedger, EachEntrySaysWhetherAUserChoseIt) {
    SyncStamp theirsUnchosen = stamp("2026-01-15T10:00:00.500Z", "OTHER");
    theirsUnchosen.chosen = false;
    const SyncStamp theirsChosen = stamp("2026-01-15T10:00:00.500Z", "OTHER");
    SyncStamp yielding = stamp("2026-01-15T10:00:00.499Z", now.deviceID);
    yielding.chosen = false;
    struct Case {
        const char* what;
        std::optional<SyncStamp> ledger;   // the ledger's copy, of the value "same"
        bool same;                         // the snapshot holds that value
        bool unchosen;                     // the snapshot reports it unchosen
        std::optional<SyncStamp> expected; // none: the ledger's copy stays
    };
    const std::vector<Case> cases = {
        {"new, chosen", std::nullopt, false, false, now},
        {"new, unchosen", std::nullopt, false, true, SyncStamp{rt::WallTime{}, now.deviceID, false}},
        {"same as a chosen copy, unchosen here", theirsChosen, true, true, std::nullopt},
        {"same as a chosen copy, chosen here", theirsChosen, true, false, std::nullopt},
        {"same as an unchosen copy, unchosen here", theirsUnchosen, true, true, std::nullopt},
        {"same as an unchosen copy, chosen here", theirsUnchosen, true, false, now},
        {"differs from a chosen copy, unchosen here", theirsChosen, false, true, yielding},
        {"differs from an unchosen copy, chosen here", theirsUnchosen, false, false, now},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SyncedLayout ledger;
        if (c.ledger) {
            ledger.items["item"] = {SyncedPlacement::hidden, "item", std::nullopt, *c.ledger};
            ledger.preferences["pref"] = {SyncedValue::string("same"), *c.ledger};
            ledger.order = SyncedOrder{{"same"}, *c.ledger};
        }
        CloudSyncLocalSnapshot snapshot;
        snapshot.hiddenItemIdentifiers = {c.same || !c.ledger ? "item" : "elsewhere"};
        snapshot.preferenceValues["pref"] = SyncedValue::string(c.same ? "same" : "another");
        snapshot.order = std::vector<std::string>{c.same ? "same" : "another"};
        if (c.unchosen) {
            snapshot.unchosenHiddenItems = snapshot.hiddenItemIdentifiers;
            snapshot.unchosenPreferences = {"pref"};
            snapshot.orderUnchosen = true;
        }
        const SyncedLayout result = SyncLedger::layout(snapshot, ledger, now);
        const SyncStamp expected = c.expected ? *c.expected : *c.ledger;
        EXPECT_EQ(result.preferences.at("pref").stamp, expected);
        EXPECT_EQ(result.order->stamp, expected);
        // An item that differs is hidden elsewhere; the one the ledger hid turns visible, a change.
        EXPECT_EQ(result.items.at(*snapshot.hiddenItemIdentifiers.begin()).stamp,
                  c.same || !c.ledger ? expected
                                      : (c.unchosen ? SyncStamp{rt::WallTime{}, now.deviceID, false} : now));
        EXPECT_EQ(SyncLedger::keepsLedger(snapshot, ledger), c.ledger && result == ledger);
    }
}

// An order this Mac holds without a choice records its bar, whose items come and go: a newer
// recording replaces this Mac's own unchosen order, still unchosen, and wins the merge over the
// copy iCloud holds of it. Another Mac's order, or a chosen one, it still yields to.
TEST(SyncLedger, AnUnchosenOrderFollowsThisMacsOwnBar) {
    const SyncStamp yieldingToEpoch{SyncStamp::bounded(rt::WallTime{} - std::chrono::milliseconds(1)),
                                    now.deviceID, false};
    struct Case {
        const char* what;
        SyncStamp ledger;
        SyncStamp expected;
        bool wins; // over the ledger's copy in the merge
    };
    const std::vector<Case> cases = {
        {"this Mac's own unchosen order", SyncStamp{rt::WallTime{}, now.deviceID, false},
         SyncStamp{now.modifiedAt, now.deviceID, false}, true},
        {"another Mac's unchosen order", SyncStamp{rt::WallTime{}, "OTHER", false}, yieldingToEpoch, false},
        {"this Mac's own chosen order", SyncStamp{rt::WallTime{}, now.deviceID, true}, yieldingToEpoch,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SyncedLayout ledger;
        ledger.order = SyncedOrder{{"clock", "centre"}, c.ledger};
        CloudSyncLocalSnapshot snapshot;
        snapshot.order = std::vector<std::string>{"marrow", "clock", "centre"};
        snapshot.orderUnchosen = true;
        const SyncedLayout result = SyncLedger::layout(snapshot, ledger, now);
        EXPECT_EQ(result.order, (SyncedOrder{*snapshot.order, c.expected}));
        EXPECT_EQ(SyncMerge::merge(result, ledger).order, c.wins ? result.order : ledger.order);
        // Once sent, the recording stands until the bar changes again.
        if (c.wins) EXPECT_EQ(SyncLedger::layout(snapshot, result, later), result);
    }
}

// A change is stamped when the user made it, not when a pass first finds it: every kind of entry
// takes its own time from the snapshot, never one later than the pass, still after what it replaces.
TEST(SyncLedger, AChangeKeepsTheTimeItWasMade) {
    const SyncStamp made = stamp("2026-01-20T08:00:00.000Z", now.deviceID);
    SyncedLayout ledger;
    ledger.items["app::shown"] = {SyncedPlacement::hidden, "app", std::nullopt, oldStamp};
    ledger.preferences["toggle"] = {SyncedValue::string("H"), oldStamp};
    ledger.order = SyncedOrder{{"a", "b"}, oldStamp};
    ledger.pins[pin2] = {pin(pin2, "Two"), 0, oldStamp};
    CloudSyncLocalSnapshot snapshot;
    snapshot.hiddenItemIdentifiers = {"app::hidden"};
    snapshot.preferenceValues = {{"toggle", SyncedValue::string("K")}};
    snapshot.order = std::vector<std::string>{"b", "a"};
    snapshot.pins = {pin(pin1, "One")};
    snapshot.changedAt.items = {{"app::hidden", made.modifiedAt}, {"app::shown", made.modifiedAt}};
    snapshot.changedAt.preferences = {{"toggle", made.modifiedAt}};
    snapshot.changedAt.order = made.modifiedAt;
    snapshot.changedAt.pins = {{pin1, made.modifiedAt}, {pin2, made.modifiedAt}};
    const SyncedLayout result = SyncLedger::layout(snapshot, ledger, now);
    EXPECT_EQ(result.items.at("app::hidden").stamp, made);
    EXPECT_EQ(result.items.at("app::shown").stamp, made);
    EXPECT_EQ(result.preferences.at("toggle").stamp, made);
    EXPECT_EQ(result.order->stamp, made);
    EXPECT_EQ(result.pins.at(pin1).stamp, made);
    EXPECT_EQ(result.pins.at(pin2).stamp, made);

    // A time past the pass (the clock set back since) is the pass's; one before the entry it
    // replaces still comes after it.
    snapshot.changedAt.preferences = {{"toggle", later.modifiedAt}};
    EXPECT_EQ(SyncLedger::layout(snapshot, ledger, now).preferences.at("toggle").stamp, now);
    ledger.preferences["toggle"].stamp = stamp("2026-01-25T00:00:00.000Z", "OTHER");
    snapshot.changedAt.preferences = {{"toggle", made.modifiedAt}};
    EXPECT_EQ(SyncLedger::layout(snapshot, ledger, now).preferences.at("toggle").stamp,
              stamp("2026-01-25T00:00:00.002Z", now.deviceID));
}

// An item the user showed after a default hid it goes up as a visible rule, also without a ledger
// rule to turn visible; once the ledger holds one, that rule stands.
TEST(SyncLedger, AnItemTheUserShowedIsAChoiceWithoutALedgerRule) {
    CloudSyncLocalSnapshot snapshot;
    snapshot.shownItems = {"app::identifier:x"};
    snapshot.ownerNames = {{"app::identifier:x", "Xeno"}};
    const SyncedLayout first = SyncLedger::layout(snapshot, {}, now);
    EXPECT_EQ(first.items.at("app::identifier:x"),
              (SyncedItemRule{SyncedPlacement::visible, "app", std::string("Xeno"), now}));
    EXPECT_FALSE(SyncLedger::keepsLedger(snapshot, {}));
    EXPECT_TRUE(SyncLedger::keepsLedger(snapshot, first));
    EXPECT_EQ(SyncLedger::layout(snapshot, first, later), first);
    // Hidden again, it is an ordinary hidden rule.
    snapshot.hiddenItemIdentifiers = {"app::identifier:x"};
    EXPECT_EQ(SyncLedger::layout(snapshot, first, later).items.at("app::identifier:x").placement,
              SyncedPlacement::hidden);
}

// Joining an account's layout, an unchosen preference or order gives way where the account holds
// one. Item rules all stay, this Mac's defaults too: merged, the account's choices win over them,
// and where the account says nothing of an item the default reaches it.
TEST(SyncLedger, AJoiningMacKeepsItsItemRulesAndGivesWayOnUnchosenSettings) {
    CloudSyncLocalSnapshot snapshot;
    snapshot.hiddenItemIdentifiers = {"default", "chosen", "shownThere"};
    snapshot.unchosenHiddenItems = {"default", "shownThere"};
    snapshot.preferenceValues = {{"toggle", SyncedValue::string("H")},
                                 {"onlyHere", SyncedValue::string("D")},
                                 {"recorded", SyncedValue::string("J")}};
    snapshot.unchosenPreferences = {"toggle", "onlyHere"};
    snapshot.order = std::vector<std::string>{"a", "b"};
    snapshot.orderUnchosen = true;
    const SyncStamp epoch{rt::WallTime{}, "JOINING"};
    SyncedLayout account;
    SyncStamp theirsUnchosen{rt::WallTime{}, "ACCOUNT", false};
    account.preferences["toggle"] = {SyncedValue::string("P"), theirsUnchosen};
    account.preferences["recorded"] = {SyncedValue::string("K"), theirsUnchosen};
    account.order = SyncedOrder{{"b", "a"}, theirsUnchosen};
    account.items["shownThere"] = {SyncedPlacement::visible, "shownThere", std::nullopt, oldStamp};

    const SyncedLayout joined = SyncLedger::joined(SyncLedger::layout(snapshot, {}, epoch), account);
    EXPECT_EQ(joined.hiddenItemIdentifiers(), (std::set<std::string>{"chosen", "default", "shownThere"}));
    EXPECT_FALSE(joined.preferences.contains("toggle"));
    EXPECT_TRUE(joined.preferences.contains("onlyHere"));
    EXPECT_FALSE(joined.order.has_value());
    const SyncedLayout merged = SyncMerge::merge(joined, account);
    EXPECT_EQ(merged.hiddenItemIdentifiers(), (std::set<std::string>{"chosen", "default"}));
    EXPECT_FALSE(merged.items.at("default").stamp.chosen);
    EXPECT_EQ(merged.preferences.at("toggle").value, SyncedValue::string("P"));
    EXPECT_EQ(merged.preferences.at("recorded").value, SyncedValue::string("J"));
    EXPECT_EQ(merged.order, account.order);
}

// What a Mac hides once it takes a layout: what a user chose anywhere, and where nobody chose, what
// it hides now, whatever another Mac's default says.
TEST(SyncLedger, OnlyAChosenRuleChangesWhatAMacHides) {
    const SyncStamp unchosen{now.modifiedAt, "OTHER", false};
    SyncedLayout layout;
    layout.items["chosenHidden"] = {SyncedPlacement::hidden, "a", std::nullopt, now};
    layout.items["chosenShown"] = {SyncedPlacement::visible, "b", std::nullopt, now};
    layout.items["defaultThere"] = {SyncedPlacement::hidden, "c", std::nullopt, unchosen};
    layout.items["defaultBoth"] = {SyncedPlacement::hidden, "d", std::nullopt, unchosen};
    layout.items["app"] = {SyncedPlacement::visible, "app", std::nullopt, now};
    const std::set<std::string> hiddenNow = {"chosenShown", "defaultBoth", "noRule"};
    EXPECT_EQ(SyncLedger::hiddenHere(layout, hiddenNow),
              (std::set<std::string>{"chosenHidden", "defaultBoth", "noRule"}));
    EXPECT_TRUE(SyncLedger::holdsChosenRule(layout, "chosenShown"));
    EXPECT_TRUE(SyncLedger::holdsChosenRule(layout, "app::identifier:x"));
    EXPECT_FALSE(SyncLedger::holdsChosenRule(layout, "defaultThere"));
    EXPECT_FALSE(SyncLedger::holdsChosenRule(layout, "noRule"));
}

// Another Mac hiding by its own rule an item of an application whose bare rule alone hides all of it
// here adds nothing: the bare rule keeps standing for the whole application. Where the other Mac's
// rules show one of its items, they narrow the application's and are taken as they come.
TEST(SyncLedger, AHideOfAnItemTheBareRuleHidesWholeLeavesTheSetAsItIs) {
    const SyncedItemRule hidden{SyncedPlacement::hidden, "com.x", std::nullopt, later};
    const SyncedItemRule shown{SyncedPlacement::visible, "com.x", std::nullopt, later};
    const SyncedItemRule bareOld{SyncedPlacement::hidden, "com.x", std::nullopt, now};
    struct Case {
        const char* name;
        std::map<std::string, SyncedItemRule> items;
        std::set<std::string> hiddenNow;
        std::set<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"item rule only", {{"com.x::status-item:1", hidden}}, {"com.x"}, {"com.x"}},
        {"beside the bare rule",
         {{"com.x", bareOld}, {"com.x::status-item:0", hidden}},
         {"com.x"},
         {"com.x"}},
        {"an item shown beside it",
         {{"com.x", bareOld}, {"com.x::status-item:0", hidden}, {"com.x::status-item:1", shown}},
         {"com.x"},
         {"com.x", "com.x::status-item:0"}},
        {"bare rule narrowed here already",
         {{"com.x::status-item:1", hidden}},
         {"com.x", "com.x::status-item:0"},
         {"com.x", "com.x::status-item:0", "com.x::status-item:1"}},
        {"no bare rule here", {{"com.x::status-item:1", hidden}}, {}, {"com.x::status-item:1"}},
        {"bare rule shown there",
         {{"com.x", shown}, {"com.x::status-item:1", hidden}},
         {"com.x"},
         {"com.x::status-item:1"}},
        {"another application's",
         {{"com.y::status-item:1", hidden}},
         {"com.x"},
         {"com.x", "com.y::status-item:1"}},
    };
    for (const auto& c : cases) {
        SyncedLayout layout;
        layout.items = c.items;
        EXPECT_EQ(SyncLedger::hiddenHere(layout, c.hiddenNow), c.expected) << c.name;
    }

    // The other Mac's rule stays in the ledger as it came while the bare rule hides its item here,
    // rather than going back up as a show of it.
    CloudSyncLocalSnapshot snapshot;
    snapshot.hiddenItemIdentifiers = {"com.x"};
    SyncedLayout ledger;
    ledger.items = {{"com.x", bareOld}, {"com.x::status-item:1", hidden}};
    EXPECT_EQ(SyncLedger::layout(snapshot, ledger, later).items, ledger.items);
    // Narrowed here, the item shows: so does its rule.
    snapshot.hiddenItemIdentifiers = {"com.x", "com.x::status-item:0"};
    EXPECT_EQ(SyncLedger::layout(snapshot, ledger, later).items.at("com.x::status-item:1").placement,
              SyncedPlacement::visible);
}

// A show of one item of an application the bare rule hides whole here, later than that rule, with
// no rule in the layout for the application's other items: the bare rule is narrowed as a show made
// here would narrow it, by the places of the items running here. A show older than the bare rule,
// or one whose item is not running here, leaves the application hidden whole.
TEST(SyncLedger, ALaterShowOfAnItemNarrowsTheBareRuleByTheItemsHere) {
    auto scanned = [](std::string id, std::int64_t index) {
        MenuBarItem i;
        i.snapshot.id = std::move(id);
        i.snapshot.bundleIdentifier = "com.x";
        i.snapshot.name = i.snapshot.id;
        i.snapshot.statusItemIndex = index;
        i.snapshot.processIdentifier = 10;
        i.snapshot.isMovable = true;
        return i;
    };
    const std::vector<MenuBarItem> three = {scanned("com.x::status-item:0", 0),
                                            scanned("com.x::status-item:1", 1),
                                            scanned("com.x::status-item:2", 2)};
    const SyncedItemRule bare{SyncedPlacement::hidden, "com.x", std::nullopt, now};
    const SyncedItemRule shownLater{SyncedPlacement::visible, "com.x", std::nullopt, later};
    const SyncedItemRule shownEarlier{SyncedPlacement::visible, "com.x", std::nullopt, oldStamp};
    struct Case {
        const char* name;
        std::map<std::string, SyncedItemRule> items;
        std::vector<MenuBarItem> running;
        std::set<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"a later show",
         {{"com.x", bare}, {"com.x::status-item:1", shownLater}},
         three,
         {"com.x", "com.x::status-item:0", "com.x::status-item:2"}},
        {"two later shows",
         {{"com.x", bare}, {"com.x::status-item:1", shownLater}, {"com.x::status-item:2", shownLater}},
         three,
         {"com.x", "com.x::status-item:0"}},
        {"the bare rule held here only",
         {{"com.x::status-item:1", shownLater}},
         three,
         {"com.x", "com.x::status-item:0", "com.x::status-item:2"}},
        {"an earlier show", {{"com.x", bare}, {"com.x::status-item:1", shownEarlier}}, three, {"com.x"}},
        {"the application away", {{"com.x", bare}, {"com.x::status-item:1", shownLater}}, {}, {"com.x"}},
        {"an item away", {{"com.x", bare}, {"com.x::status-item:3", shownLater}}, three, {"com.x"}},
    };
    for (const auto& c : cases) {
        SyncedLayout layout;
        layout.items = c.items;
        EXPECT_EQ(SyncLedger::hiddenHere(layout, {"com.x"}, c.running), c.expected) << c.name;
    }
}

// A Mac's user shows one item of an application its bare rule hid whole. The layout its pass sends
// up (as text, the way it travels) takes another Mac, whose bare rule alone hides the application,
// to the same items hidden: for each item shown, each shape of the application, and also where the
// account holds a hide of each item that nobody chose (another Mac's arrival). Without the show of
// the item, as an earlier version sends such a narrowing, the layout reads as a hide added beside
// the bare rule, and the other Mac keeps hiding the whole application.
TEST(SyncLedger, AShowOutOfAWhollyHiddenApplicationNarrowsItOnTheOtherMac) {
    auto scanned = [](std::string id, std::int64_t index, std::int32_t pid, std::optional<std::string> own) {
        MenuBarItem i;
        i.snapshot.id = std::move(id);
        i.snapshot.bundleIdentifier = "com.x";
        i.snapshot.name = i.snapshot.id;
        i.snapshot.statusItemIndex = index;
        i.snapshot.processIdentifier = pid;
        i.snapshot.accessibilityIdentifier = std::move(own);
        i.snapshot.isMovable = true;
        return i;
    };
    using Items = std::vector<MenuBarItem>;
    const std::vector<Items> shapes = {
        {scanned("com.x::status-item:0", 0, 10, std::nullopt),
         scanned("com.x::status-item:1", 1, 10, std::nullopt)},
        {scanned("com.x::identifier:gear", 0, 10, "gear"),
         scanned("com.x::status-item:1", 1, 10, std::nullopt),
         scanned("com.x::status-item:2", 2, 10, std::nullopt)},
        // A second copy, numbered on past the first's items by the scan.
        {scanned("com.x::status-item:0", 0, 10, std::nullopt),
         scanned("com.x::status-item:1", 1, 10, std::nullopt),
         scanned("com.x::status-item:2", 0, 11, std::nullopt),
         scanned("com.x::status-item:3", 1, 11, std::nullopt)},
    };
    const std::set<std::string> whole{"com.x"};
    using namespace ConfiguredHiddenRules;
    for (const bool arrivalRules : {false, true})
        for (const auto& items : shapes) {
            SyncedLayout account;
            account.items = {
                {"com.x", SyncedItemRule{SyncedPlacement::hidden, "com.x", std::nullopt, oldStamp}}};
            if (arrivalRules)
                for (const auto& item : items)
                    account.items.emplace(placeKey(item.snapshot, items),
                                          SyncedItemRule{SyncedPlacement::hidden, "com.x", std::nullopt,
                                                         SyncStamp{oldStamp.modifiedAt, "OTHER", false}});
            for (const auto& shown : items) {
                const auto narrowed = assigning(whole, shown.snapshot, false, items);
                const auto there = [&](bool namesTheShow) {
                    // The rules that changed are noted with the time of the change; so is each place
                    // the narrowing shows, which is also reported shown.
                    CloudSyncLocalSnapshot snapshot;
                    snapshot.hiddenItemIdentifiers = narrowed;
                    std::set<std::string> noted;
                    std::ranges::set_symmetric_difference(whole, narrowed, std::inserter(noted, noted.end()));
                    if (namesTheShow) {
                        snapshot.shownItems = shownByNarrowing(whole, narrowed, items);
                        noted.insert(snapshot.shownItems.begin(), snapshot.shownItems.end());
                    }
                    for (const auto& identifier : noted)
                        snapshot.changedAt.items[identifier] = now.modifiedAt;
                    const SyncedLayout up = decodeOk(SyncLedger::layout(snapshot, account, later).encoded());
                    return SyncLedger::hiddenHere(up, whole);
                };
                const auto taken = there(true);
                for (const auto& other : items)
                    EXPECT_EQ(hides(taken, other.snapshot, items), hides(narrowed, other.snapshot, items))
                        << shown.id() << " shown, then " << other.id()
                        << (arrivalRules ? " (arrival rules)" : "");
                if (narrowed.contains("com.x")) EXPECT_EQ(there(false), whole) << shown.id();
            }
        }
}

// Another Mac's default for an item this Mac shows stays in the ledger as it is, pass after pass: it
// hid nothing here, so this Mac sends no visible rule for it. Once the user shows the item after
// holding it hidden, or hides and shows it, that is a choice.
TEST(SyncLedger, AnotherMacsDefaultForAnItemShownHereStaysUnsent) {
    const SyncStamp unchosen{now.modifiedAt, "OTHER", false};
    SyncedLayout ledger;
    ledger.items["x"] = {SyncedPlacement::hidden, "x", std::string("Xeno"), unchosen};
    CloudSyncLocalSnapshot snapshot;
    EXPECT_EQ(SyncLedger::layout(snapshot, ledger, later), ledger);
    EXPECT_TRUE(SyncLedger::keepsLedger(snapshot, ledger));

    snapshot.shownItems = {"x"};
    const SyncedLayout shown = SyncLedger::layout(snapshot, ledger, later);
    EXPECT_EQ(shown.items.at("x").placement, SyncedPlacement::visible);
    EXPECT_TRUE(shown.items.at("x").stamp.chosen);
    EXPECT_FALSE(SyncLedger::keepsLedger(snapshot, ledger));

    // Hidden here by the user, the rule is a choice; shown again, it turns visible.
    CloudSyncLocalSnapshot hidden;
    hidden.hiddenItemIdentifiers = {"x"};
    const SyncedLayout chosen = SyncLedger::layout(hidden, ledger, later);
    EXPECT_TRUE(chosen.items.at("x").stamp.chosen);
    EXPECT_EQ(SyncLedger::layout({}, chosen, later).items.at("x").placement, SyncedPlacement::visible);
}

TEST(SyncMerge, LaterStampWinsEntryByEntry) {
    SyncedLayout local, remote;
    local.items["onlyLocal"] = {SyncedPlacement::hidden, "l", std::nullopt, oldStamp};
    remote.items["onlyRemote"] = {SyncedPlacement::hidden, "r", std::nullopt, oldStamp};
    local.items["both"] = {SyncedPlacement::hidden, "b", std::string("Mine"), now};
    remote.items["both"] = {SyncedPlacement::visible, "b", std::nullopt, later};
    local.pins[pin1] = {pin(pin1), 0, now};
    remote.pins[pin1] = {std::nullopt, 0, later};
    local.pins[pin2] = {pin(pin2), 1, later};
    remote.pins[pin2] = {std::nullopt, 1, now};
    local.preferences["p"] = {SyncedValue::boolean(true), stamp("2026-02-01T00:00:00.000Z", "B")};
    remote.preferences["p"] = {SyncedValue::boolean(false), stamp("2026-02-01T00:00:00.000Z", "A")};
    remote.version = 0;

    const SyncedLayout merged = SyncMerge::merge(local, remote);
    EXPECT_EQ(merged.version, 1);
    EXPECT_EQ(merged.items.size(), 3u);
    EXPECT_EQ(merged.items.at("both"), remote.items.at("both")) << "taken whole";
    EXPECT_EQ(merged.livePins(), std::vector<SyncedPin>{pin(pin2)});
    EXPECT_EQ(merged.pins.size(), 2u) << "the tombstone stays";
    EXPECT_EQ(merged.preferences.at("p"), local.preferences.at("p")) << "the greater device identifier wins";
    EXPECT_EQ(SyncMerge::merge(merged, merged), merged);
}

// Differing copies under one stamp (a Mac renewing its own stamp at the last date a stamp holds,
// two Macs sharing a device identifier): every Mac keeps the same copy, whichever side is its own,
// so that no Mac sends its copy back for ever. A rule without a name wins over its named copy.
TEST(SyncMerge, TiesGoToTheSameCopyOnEveryMac) {
    SyncedLayout local, remote;
    local.preferences["p"] = {SyncedValue::boolean(true), now};
    remote.preferences["p"] = {SyncedValue::boolean(false), now};
    local.order = SyncedOrder{{"A"}, now};
    remote.order = SyncedOrder{{"B"}, now};
    local.items["named"] = {SyncedPlacement::hidden, "a", std::nullopt, now};
    remote.items["named"] = {SyncedPlacement::hidden, "a", std::string("Alpha"), now};
    local.items["both"] = {SyncedPlacement::hidden, "a", std::string("Alpha"), now};
    remote.items["both"] = {SyncedPlacement::hidden, "a", std::string("Alpha Pro"), now};
    local.items["placed"] = {SyncedPlacement::hidden, "a", std::nullopt, now};
    remote.items["placed"] = {SyncedPlacement::visible, "a", std::string("Alpha"), now};
    local.pins[pin1] = {pin(pin1), 0, now};
    remote.pins[pin1] = {std::nullopt, 0, now};
    local.pins[pin2] = {pin(pin2), 1, now};
    remote.pins[pin2] = {pin(pin2), 0, now};
    local.pins[pin3] = {pin(pin3, "Renamed"), 2, now};
    remote.pins[pin3] = {pin(pin3), 2, now};

    const SyncedLayout merged = SyncMerge::merge(local, remote);
    EXPECT_EQ(merged, SyncMerge::merge(remote, local)) << "whichever side is this Mac's";
    EXPECT_EQ(merged.preferences.at("p").value, SyncedValue::boolean(false));
    EXPECT_EQ(merged.order, local.order);
    EXPECT_EQ(merged.items.at("named").ownerName, std::nullopt);
    EXPECT_EQ(merged.items.at("both").ownerName, "Alpha");
    EXPECT_EQ(merged.items.at("placed").placement, SyncedPlacement::visible);
    for (const SyncedLayout* side : {&local, &remote}) {
        EXPECT_EQ(SyncMerge::mergesToRemote(*side, merged), true);
        EXPECT_EQ(SyncMerge::mergesToRemote(merged, *side), SyncMerge::merge(merged, *side) == *side);
        EXPECT_EQ(SyncMerge::merge(merged, *side), merged) << "and it stays once merged";
    }
}

TEST(SyncMerge, Orders) {
    const SyncedOrder a{{"A"}, now}, b{{"B"}, later};
    EXPECT_EQ(SyncMerge::merge({}, {}).order, std::nullopt);
    SyncedLayout withA, withB;
    withA.order = a;
    withB.order = b;
    EXPECT_EQ(SyncMerge::merge({}, withB).order, b);
    EXPECT_EQ(SyncMerge::merge(withA, {}).order, a);
    EXPECT_EQ(SyncMerge::merge(withA, withB).order, b);
    EXPECT_EQ(SyncMerge::merge(withB, withA).order, b);
}

// Whether a merge comes out as the remote side is told without building it: it must agree with the
// merge on every kind of difference, in every part of the layout. Seeded pairs of small layouts
// whose entries collide on few keys, stamps and names, the remote one often the local one edited.
TEST(SyncMerge, TellsWhetherTheMergeIsTheRemoteSide) {
    std::mt19937 random(7);
    const std::vector<SyncStamp> stamps = {oldStamp, now, later,
                                           stamp("2026-02-01T00:00:00.000Z", "ANOTHER")};
    const std::vector<std::optional<std::string>> names = {std::nullopt, "Alpha", "Beta"};
    const std::vector<const char*> pins = {pin1, pin2, pin3};
    auto pick = [&](const auto& list) { return list[random() % list.size()]; };
    auto editRandomly = [&](SyncedLayout& layout, int edits) {
        for (int i = 0; i < edits; ++i) {
            const std::string key(1, static_cast<char>('a' + random() % 4));
            switch (random() % 7) {
            case 0:
                layout.items[key] = {random() % 2 ? SyncedPlacement::hidden : SyncedPlacement::visible, "b",
                                     pick(names), pick(stamps)};
                break;
            case 1:
                layout.items.erase(key);
                break;
            case 2:
                layout.pins[pick(pins)] = {random() % 2 ? std::optional(pin(pin1)) : std::nullopt,
                                           static_cast<std::int64_t>(random() % 2), pick(stamps)};
                break;
            case 3:
                layout.preferences[key] = {SyncedValue::boolean(random() % 2), pick(stamps)};
                break;
            case 4:
                layout.order = SyncedOrder{{key}, pick(stamps)};
                break;
            case 5:
                layout.order.reset();
                break;
            default:
                layout.version = random() % 4 == 0 ? 0 : 1;
                break;
            }
        }
    };
    int remoteSide = 0, otherwise = 0;
    for (int round = 0; round < 3000; ++round) {
        SyncedLayout local;
        editRandomly(local, 6);
        local.version = 1;
        SyncedLayout remote = random() % 2 ? local : SyncedLayout{};
        editRandomly(remote, static_cast<int>(random() % 4));
        const bool expected = SyncMerge::merge(local, remote) == remote;
        ASSERT_EQ(SyncMerge::mergesToRemote(local, remote), expected)
            << "round " << round << ": " << local.encoded() << " / " << remote.encoded();
        ++(expected ? remoteSide : otherwise);
    }
    // Both answers came up often enough to mean something.
    EXPECT_GT(remoteSide, 300);
    EXPECT_GT(otherwise, 300);
}

// Whether a snapshot leaves the ledger as it is, told without stamping: whenever it says so,
// stamping gives the ledger back. Seeded snapshots, each stamped into a ledger, then edited a
// little (or not at all) and asked again; the ledger sometimes merged with another Mac's entries.
TEST(SyncLedger, TellsWhenASnapshotLeavesTheLedgerAsItIs) {
    std::mt19937 random(11);
    const std::vector<const char*> pinIDs = {pin1, pin2, pin3};
    auto edit = [&](CloudSyncLocalSnapshot& s) {
        const std::string item(1, static_cast<char>('a' + random() % 5));
        switch (random() % 9) {
        case 0:
            if (!s.hiddenItemIdentifiers.insert(item).second) s.hiddenItemIdentifiers.erase(item);
            break;
        case 1:
            if (!s.ownerNames.try_emplace(item, "Name").second) s.ownerNames.erase(item);
            break;
        case 2:
            s.order = random() % 3 == 0 ? std::nullopt : std::optional(std::vector<std::string>{item});
            break;
        case 3: {
            const char* id = pinIDs[random() % pinIDs.size()];
            auto found = std::find_if(s.pins.begin(), s.pins.end(),
                                      [&](const SyncedPin& p) { return p.id == uuid(id); });
            if (found == s.pins.end())
                s.pins.push_back(pin(id));
            else if (random() % 2)
                found->name = "Renamed";
            else
                s.pins.erase(found);
            break;
        }
        case 4:
            if (s.pins.size() > 1) std::swap(s.pins.front(), s.pins.back());
            break;
        case 5:
            s.pinsKnown = !s.pinsKnown;
            break;
        case 6:
            s.preferenceValues[item] = SyncedValue::boolean(random() % 2);
            break;
        case 7:
            // What the user chose, or did not.
            if (random() % 3 == 0)
                s.orderUnchosen = !s.orderUnchosen;
            else if (random() % 2 == 0 && !s.unchosenHiddenItems.insert(item).second)
                s.unchosenHiddenItems.erase(item);
            else if (!s.unchosenPreferences.insert(item).second)
                s.unchosenPreferences.erase(item);
            break;
        default:
            s.preferenceValues.erase(item);
            break;
        }
    };
    int kept = 0, changed = 0;
    for (int round = 0; round < 3000; ++round) {
        CloudSyncLocalSnapshot snapshot;
        for (int i = 0; i < 6; ++i)
            edit(snapshot);
        SyncedLayout ledger = SyncLedger::layout(snapshot, {}, now);
        if (random() % 3 == 0) {
            SyncedLayout other;
            other.items["c"] = {SyncedPlacement::hidden, "c", std::nullopt, later};
            other.pins[pin2] = {std::nullopt, 5, later};
            ledger = SyncMerge::merge(ledger, other);
        }
        for (int i = static_cast<int>(random() % 3); i > 0; --i)
            edit(snapshot);
        if (!SyncLedger::keepsLedger(snapshot, ledger)) {
            ++changed;
            continue;
        }
        ++kept;
        ASSERT_EQ(SyncLedger::layout(snapshot, ledger, later), ledger)
            << "round " << round << ": " << ledger.encoded();
    }
    EXPECT_GT(kept, 300);
    EXPECT_GT(changed, 300);
}

// A second change in the same millisecond, or on a Mac whose clock is behind the one that made the
// entry, still outranks the version it replaces, and the renewal that only carries a name along
// (one millisecond on, from the entry's Mac): it is stamped two milliseconds on.
TEST(SyncLedger, AChangeOutranksWhatItReplaces) {
    SyncedLayout ledger;
    ledger.items["shown"] = {SyncedPlacement::hidden, "shown", std::nullopt,
                             stamp("2026-02-01T00:00:00.000Z", "ZZZ")};
    ledger.order = SyncedOrder{{"A"}, now};
    ledger.pins[pin1] = {pin(pin1), 0, stamp("2026-03-01T00:00:00.000Z", "OTHER")};
    ledger.preferences["p"] = {SyncedValue::boolean(true), now};
    CloudSyncLocalSnapshot snapshot;
    snapshot.order = std::vector<std::string>{"B"};
    snapshot.pins = {pin(pin1, "Renamed")};
    snapshot.preferenceValues = {{"p", SyncedValue::boolean(false)}};

    const SyncedLayout result = SyncLedger::layout(snapshot, ledger, now);
    const SyncStamp twoLater = stamp("2026-02-01T00:00:00.002Z", "NOW");
    EXPECT_EQ(result.items.at("shown").stamp, twoLater) << "same date, smaller device";
    EXPECT_GT(result.items.at("shown").stamp, SyncLedger::justAfter(ledger.items.at("shown").stamp));
    EXPECT_EQ(result.order->stamp, twoLater) << "same stamp";
    EXPECT_EQ(result.preferences.at("p").stamp, twoLater);
    EXPECT_EQ(result.pins.at(pin1).stamp, stamp("2026-03-01T00:00:00.002Z", "NOW")) << "a clock behind";
    for (const auto& entry :
         {result.items.at("shown").stamp, result.order->stamp, result.pins.at(pin1).stamp})
        EXPECT_EQ(entry.deviceID, "NOW");
}

// A merge of edits from several Macs can leave the pin positions with gaps and ties. The pin list
// that adopted such a layout holds the same order as 0, 1, 2…: stamping it again must not read
// that as a move, and a real edit must still come out in the order the list shows.
TEST(SyncLedger, PinsAfterAMergeThatLeftGapsAndTies) {
    SyncedLayout ledger;
    ledger.pins[pin1] = {std::nullopt, 0, oldStamp};
    ledger.pins[pin2] = {pin(pin2), 1, stamp("2026-01-02T00:00:00.000Z", "A")};
    ledger.pins[pin3] = {pin(pin3), 1, stamp("2026-01-03T00:00:00.000Z", "B")};
    ASSERT_EQ(ledger.livePins(), (std::vector<SyncedPin>{pin(pin2), pin(pin3)}));

    const struct {
        const char* what;
        std::vector<SyncedPin> list;
        bool unchanged;
    } cases[] = {
        {"the merged order as adopted", {pin(pin2), pin(pin3)}, true},
        {"one renamed in place", {pin(pin2, "Renamed"), pin(pin3)}, false},
        {"swapped", {pin(pin3), pin(pin2)}, false},
        {"one added after them", {pin(pin2), pin(pin3), pin(pin1)}, false},
        {"one added before them", {pin(pin1), pin(pin2), pin(pin3)}, false},
        {"one removed", {pin(pin3)}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CloudSyncLocalSnapshot snapshot;
        snapshot.pins = c.list;
        const SyncedLayout result = SyncLedger::layout(snapshot, ledger, now);
        EXPECT_EQ(result.livePins(), c.list);
        if (c.unchanged) {
            EXPECT_EQ(result, ledger);
        }
        EXPECT_EQ(SyncLedger::layout(snapshot, result, later), result) << "a second look changes nothing";
    }
}

// A clock set far ahead stamps at the latest date a stamp takes from the clock, and a change to an
// entry is stamped after it whatever the clock and the entry's stamp say: past that date, past the
// last date earlier versions read, and from this Mac's own stamp as from another's. Only at the last
// date a stamp holds does the change keep that date. Every stamp written reads back, and a clock in
// its first millisecond stamps at the first whole one.
TEST(SyncLedger, AChangeIsStampedAfterWhatItReplacesAndReadsBack) {
    const SyncStamp held{SyncStamp::latestFromClock(), "NOW"};
    EXPECT_EQ(rt::formatISO8601(held.modifiedAt), "2199-01-01T00:00:00.000Z");
    EXPECT_EQ(rt::formatISO8601(SyncStamp::latest()), "2262-04-11T23:47:16.854Z");
    CloudSyncLocalSnapshot hidingB;
    hidingB.hiddenItemIdentifiers = {"com.b"};
    for (const rt::WallTime far : {rt::WallTime::max(), rt::latestDate(), at("2226-01-01T00:00:00.000Z")})
        EXPECT_EQ(SyncLedger::layout(hidingB, SyncedLayout{}, {far, "NOW"}).items.at("com.b").stamp, held);
    const SyncedLayout early =
        SyncLedger::layout(hidingB, SyncedLayout{}, SyncStamp{rt::earliestDate(), "NOW"});
    EXPECT_EQ(early.items.at("com.b").stamp, stamp("1677-09-21T00:12:43.146Z", "NOW"));
    EXPECT_EQ(decodeOk(early.encoded()), early);

    const char* const last = "2262-04-11T23:47:16.854Z";
    for (const char* ledgerDate :
         {"2026-03-01T00:00:00.000Z", "2199-01-01T00:00:00.000Z", "2199-01-01T00:00:00.005Z",
          "2200-01-01T00:00:00.000Z", "2262-04-11T23:47:16.853Z", last})
        for (const char* device : {"OTHER", "NOW", "A"})
            for (const rt::WallTime clock : {now.modifiedAt, rt::WallTime::max()}) {
                SCOPED_TRACE(std::string(ledgerDate) + " by " + device + ", clock " +
                             rt::formatISO8601(clock));
                const SyncStamp replaced = stamp(ledgerDate, device);
                SyncedLayout ledger;
                ledger.items["com.a"] = {SyncedPlacement::hidden, "com.a", std::nullopt, replaced};
                ledger.preferences["p"] = {SyncedValue::boolean(true), replaced};
                ledger.order = SyncedOrder{{"A"}, replaced};
                ledger.pins[pin1] = {pin(pin1), 0, replaced};
                CloudSyncLocalSnapshot snapshot;
                snapshot.preferenceValues = {{"p", SyncedValue::boolean(false)}};
                snapshot.order = std::vector<std::string>{"B"};
                snapshot.pins = {pin(pin1, "Renamed")};
                const SyncedLayout changed = SyncLedger::layout(snapshot, ledger, {clock, "NOW"});
                for (const SyncStamp& renewed :
                     {changed.items.at("com.a").stamp, changed.preferences.at("p").stamp,
                      changed.order->stamp, changed.pins.at(pin1).stamp}) {
                    EXPECT_EQ(renewed.deviceID, "NOW");
                    if (std::string(ledgerDate) == last)
                        EXPECT_EQ(renewed.modifiedAt, SyncStamp::latest());
                    else
                        EXPECT_GT(renewed, replaced);
                }
                EXPECT_EQ(decodeOk(changed.encoded()), changed);
                EXPECT_EQ(SyncLedger::justAfter(replaced).deviceID, device);
                EXPECT_LE(SyncLedger::justAfter(replaced).modifiedAt, SyncStamp::latest());
            }
}
