/*
 * Checks how pins are kept, changed and stored, and how a pin's reference finds its status item
 * again. A PinnedActionStore reads its document from UserDefaults when it is built and writes it
 * back on changes, so many tests build a second store on the same defaults to see what was really
 * saved. Subscribers to pins count the published updates, which shows which calls change nothing.
 * The last tests need no store: they give references and lists of candidates to select, selecting
 * and recording, and compare positions.
 */
#include "Platform/runtime/Date.hpp"
#include "Sources/pins/PinnedActionStore.hpp"
#include "Sources/sync/SyncedLayout.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

using rt::PlistValue;

// Gives a distinct id for n from 0 to 255: n is the last byte and 0xab the first, so 1 reads
// AB000000-0000-0000-0000-000000000001. The leading letters let the tests see which case the text
// is written in.
rt::Uuid uuid(int n) {
    rt::Uuid::Bytes bytes{};
    bytes[15] = static_cast<std::uint8_t>(n);
    bytes[0] = 0xab;
    return rt::Uuid(bytes);
}

// Pins made with the same titles lead to the same target whatever their number, and the store
// keeps one pin per target. A test that needs several must pass different titles or change the
// origin.
PinnedAction pin(int n, std::vector<std::string> titles = {"Playback", "Next Track"}) {
    PinnedAction p;
    p.id = uuid(n);
    p.name = "Pin " + std::to_string(n);
    p.bundleIdentifier = "com.lanternfly.player";
    p.applicationName = "Lanternfly";
    p.statusItem = {std::nullopt, "Lanternfly", 0};
    for (auto& t : titles)
        p.path.push_back({t, std::nullopt});
    return p;
}

std::vector<std::uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}
std::string text(const std::vector<std::uint8_t>& data) {
    return {data.begin(), data.end()};
}

// The names come in the store's order, so comparing them checks moves as well as names.
std::vector<std::string> names(const PinnedActionStore& store) {
    std::vector<std::string> out;
    for (const auto& p : store.pins.get())
        out.push_back(p.name);
    return out;
}

TEST(PinnedActionStore, RoundTripsEveryFieldInTheStoredForm) {
    rt::UserDefaults defaults("test");
    PinnedAction full = pin(1);
    full.path[1].identifier = "next";
    // This pin has an identifier and no label while the second has the reverse, so each optional
    // field is stored once present and once absent.
    full.statusItem = {"item", std::nullopt, 2};
    full.hasConfirmedFirstRun = true;
    full.lastFailure = "It failed";
    full.iconPNG = std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 0, 255};
    full.hotKey = HotKeyShortcut(40, std::uint64_t{1} << 20);
    full.menuOrigin = PinnedMenuOrigin::appMenuBar;
    full.hotKeySetAt = *rt::parseISO8601("2026-03-02T10:00:00.123Z");
    {
        // The writing store is gone before the document is examined, so what follows depends on
        // the defaults alone.
        PinnedActionStore store(defaults);
        store.add(full);
        store.add(pin(2));
    }
    const auto stored = nlohmann::json::parse(text(*defaults.data(PinnedActionStore::defaultsKey)));
    EXPECT_EQ(stored["version"], 1);
    EXPECT_EQ(stored["pins"][0]["id"], "AB000000-0000-0000-0000-000000000001");
    // Six bytes make eight Base64 characters without padding, and the last, "/", shows that the
    // standard alphabet is used.
    EXPECT_EQ(stored["pins"][0]["iconPNG"], "iVBORwD/");
    EXPECT_EQ(stored["pins"][0]["hotKeySetAt"], "2026-03-02T10:00:00.123Z");
    // An absent value is left out of the document rather than written as null.
    EXPECT_FALSE(stored["pins"][1].contains("hotKeySetAt"));
    EXPECT_FALSE(stored["pins"][1].contains("lastFailure"));
    EXPECT_FALSE(stored["pins"][1].contains("menuOrigin"));
    EXPECT_FALSE(stored["pins"][1]["statusItem"].contains("identifier"));

    PinnedActionStore reread(defaults);
    ASSERT_EQ(reread.pins->size(), 2u);
    EXPECT_EQ(reread.pins.get()[0], full);
    EXPECT_EQ(reread.pins.get()[1], pin(2));
    EXPECT_FALSE(reread.startedFromUnreadableDocument());
}

TEST(PinnedActionStore, ReadsOldVersionsAndSetsAsideWhatItCannotRead) {
    // The closing brace is missing on purpose: each case appends its own fields, if any, and then
    // closes the object and the document.
    const std::string pinObject =
        R"({"id":"ab000000-0000-0000-0000-000000000007","name":"N","bundleIdentifier":"b","applicationName":"A",)"
        R"("statusItem":{"index":0},"path":[{"title":"T"}],"hasConfirmedFirstRun":false)";
    struct Case {
        const char* what;
        std::string document;
        bool readable;
    };
    // Versions up to 1 are read and 2 is refused. One unreadable field refuses the whole document,
    // not just its pin or the field. In the UUID case, replace(7, 8, ...) overwrites the eight
    // characters after {"id":" with letters that are not hexadecimal. The line break in the Base64
    // case sits inside the decoded string, and a strict decoder rejects it.
    const Case cases[] = {
        {"version 1", R"({"version":1,"pins":[)" + pinObject + "}]}", true},
        {"version 0", R"({"version":0,"pins":[)" + pinObject + "}]}", true},
        {"version -1", R"({"version":-1,"pins":[)" + pinObject + "}]}", true},
        {"version 2", R"({"version":2,"pins":[)" + pinObject + "}]}", false},
        {"not JSON", "{\"version\":1,", false},
        {"no version", R"({"pins":[]})", false},
        {"missing first-run flag",
         R"({"version":1,"pins":[{"id":"ab000000-0000-0000-0000-000000000007","name":"N","bundleIdentifier":"b","applicationName":"A","statusItem":{"index":0},"path":[]}]})",
         false},
        {"malformed UUID",
         R"({"version":1,"pins":[)" + std::string(pinObject).replace(7, 8, "zz000000") + "}]}", false},
        {"bad Base64", R"({"version":1,"pins":[)" + pinObject + R"(,"iconPNG":"iVBO\nRw=="}]})", false},
        {"unknown origin", R"({"version":1,"pins":[)" + pinObject + R"(,"menuOrigin":"dock"}]})", false},
        {"bad hot key", R"({"version":1,"pins":[)" + pinObject + R"(,"hotKey":{"keyCode":"K"}}]})", false},
        {"wrong type", R"({"version":1,"pins":[)" + pinObject + R"(,"lastFailure":3}]})", false},
        {"shortcut time",
         R"({"version":1,"pins":[)" + pinObject + R"(,"hotKeySetAt":"2026-03-02T10:00:00.123Z"}]})", true},
        {"shortcut time that is no date",
         R"({"version":1,"pins":[)" + pinObject + R"(,"hotKeySetAt":"soon"}]})", false},
    };
    for (const auto& c : cases) {
        rt::UserDefaults defaults("test");
        // An older copy is already set aside. It must survive a readable document and give way to
        // a newly unreadable one.
        defaults.set(PinnedActionStore::unreadableKey, PlistValue(bytes("an older damaged copy")));
        defaults.set(PinnedActionStore::defaultsKey, PlistValue(bytes(c.document)));
        PinnedActionStore store(defaults);
        EXPECT_EQ(store.pins->size(), c.readable ? 1u : 0u) << c.what;
        EXPECT_EQ(store.startedFromUnreadableDocument(), !c.readable) << c.what;
        EXPECT_EQ(text(*defaults.data(PinnedActionStore::unreadableKey)),
                  c.readable ? "an older damaged copy" : c.document)
            << c.what;
        EXPECT_EQ(text(*defaults.data(PinnedActionStore::defaultsKey)), c.document)
            << "kept until the next change";
        if (c.readable) {
            // The document spells the id in lower case; it is accepted and written out in upper
            // case.
            EXPECT_EQ(store.pins.get()[0].id.text(), "AB000000-0000-0000-0000-000000000007");
        }
    }

    rt::UserDefaults defaults("test");
    // The value is a string instead of data, so there are no document bytes to set aside and the
    // store simply starts empty.
    defaults.set(PinnedActionStore::defaultsKey, PlistValue(std::string("not data")));
    PinnedActionStore store(defaults);
    EXPECT_TRUE(store.pins->empty());
    EXPECT_FALSE(defaults.contains(PinnedActionStore::unreadableKey));
}

TEST(PinnedActionStore, AddKeepsOnePinPerTarget) {
    rt::UserDefaults defaults("test");
    PinnedActionStore store(defaults);
    store.add(pin(1, {"Playback", "Save\u2026"}));
    // The bytes are remembered to prove that adding a duplicate leaves the stored document as it
    // was.
    const auto before = defaults.data(PinnedActionStore::defaultsKey);
    // Case, outer blanks, the form of the ellipsis, a step's identifier and the pin's name do not
    // make another target. add then returns the pin already held, here number 1, and drops the new
    // one.
    PinnedAction same = pin(2, {"PLAYBACK", " save... "});
    same.path[0].identifier = "other";
    same.name = "Another name";
    EXPECT_EQ(store.add(same).id, uuid(1));
    EXPECT_EQ(defaults.data(PinnedActionStore::defaultsKey), before);

    // The same path in the application's menu bar is a different target. It can keep id 2, since
    // the pin it was copied from was never stored.
    PinnedAction elsewhere = same;
    elsewhere.menuOrigin = PinnedMenuOrigin::appMenuBar;
    EXPECT_EQ(store.add(elsewhere).id, uuid(2));
    PinnedAction statusOrigin = pin(3, {"Playback", "Save"});
    statusOrigin.menuOrigin = PinnedMenuOrigin::statusItem;
    EXPECT_EQ(store.add(statusOrigin).id, uuid(1)) << "an absent origin is the status-item origin";
    EXPECT_EQ(store.pins->size(), 2u);
    EXPECT_EQ(pin(1).pathDescription(), "Playback > Next Track");
    EXPECT_EQ(pin(1, {}).pathDescription(), "");
}

TEST(PinnedActionStore, MovesRenamesAndRemoves) {
    struct Case {
        // The destination counts places in the list before anything is taken out. For {0, 2} to 4,
        // A and C are lifted and put in front of E, the old place 4, giving B, D, A, C, E. A
        // destination outside the list goes to the nearest end, and offsets outside it are
        // ignored.
        std::set<std::int64_t> offsets;
        std::int64_t destination;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{0, 2}, 4, {"B", "D", "A", "C", "E"}},  {{4}, 0, {"E", "A", "B", "C", "D"}},
        {{1}, 99, {"A", "C", "D", "E", "B"}},    {{7, -1}, 0, {"A", "B", "C", "D", "E"}},
        {{3, 9}, -5, {"D", "A", "B", "C", "E"}},
    };
    for (const auto& c : cases) {
        rt::UserDefaults defaults("test");
        PinnedActionStore store(defaults);
        for (int i = 0; i < 5; ++i) {
            // Each pin gets its letter as title too, because pins with equal paths would be merged
            // by add.
            auto p = pin(i, {std::string(1, static_cast<char>('A' + i))});
            p.name = std::string(1, static_cast<char>('A' + i));
            store.add(p);
        }
        store.move(c.offsets, c.destination);
        EXPECT_EQ(names(store), c.expected);
        EXPECT_EQ(PinnedActionStore(defaults).pins.get(), store.pins.get()) << "every move is written";
    }

    rt::UserDefaults defaults("test");
    PinnedActionStore store(defaults);
    store.add(pin(1, {"A"}));
    store.add(pin(2, {"B"}));
    // This form moves one pin by a distance. Pin 1 is already first, so -1 does nothing, and 1
    // then puts it behind pin 2.
    store.move(uuid(1), -1);
    store.move(uuid(1), 1);
    EXPECT_EQ(names(store), (std::vector<std::string>{"Pin 2", "Pin 1"}));
    store.rename(uuid(1), "  \n ");
    store.rename(uuid(1), "  Next \n");
    EXPECT_EQ(names(store), (std::vector<std::string>{"Pin 2", "Next"}));
    // With the stored document deleted, the key can come back only if the next call writes.
    defaults.remove(PinnedActionStore::defaultsKey);
    store.remove(uuid(9));
    EXPECT_TRUE(defaults.contains(PinnedActionStore::defaultsKey))
        << "remove writes even when nothing matched";
    store.remove(uuid(2));
    EXPECT_EQ(names(PinnedActionStore(defaults)), (std::vector<std::string>{"Next"}));
}

TEST(PinnedActionStore, UpdatesWriteOnlyRealChanges) {
    rt::UserDefaults defaults("test");
    PinnedActionStore store(defaults);
    store.add(pin(1, {"A"}));
    store.add(pin(2, {"B"}));
    int published = 0;
    // Subscribing after the two adds keeps them out of the count, and subscribing does not itself
    // call the handler. The returned subscription is held for the rest of the test.
    auto subscription = store.pins.onChange([&](const auto&) { ++published; });

    store.recordRun(uuid(1), std::string("Denied"));
    store.recordRun(uuid(2), std::string("Other"));
    // Repeating the same failure, or naming a pin that does not exist, publishes nothing, so four
    // calls make two updates.
    store.recordRun(uuid(1), std::string("Denied"));
    store.recordRun(uuid(7), std::string("Denied"));
    EXPECT_EQ(published, 2);
    // Clears just the failures with this very text; the other pin keeps its own.
    store.clearFailures("Denied");
    EXPECT_EQ(store.pins.get()[0].lastFailure, std::nullopt);
    EXPECT_EQ(store.pins.get()[1].lastFailure, "Other");
    // confirm takes the pin as the question showed it, not just its id, and answers whether the
    // confirmation was granted.
    EXPECT_TRUE(store.confirm(*store.pin(uuid(2))));
    store.setHotKey(uuid(2), HotKeyShortcut(1, std::uint64_t{0}));
    store.fillMissingIcons([](const std::string&) { return std::optional(std::vector<std::uint8_t>{1, 2}); });
    // Every pin has an icon by now, so the second provider's bytes are never stored. The count of
    // 6 is the earlier 2 plus one each for clearing, confirming, the hot key and the first
    // filling.
    store.fillMissingIcons([](const std::string&) { return std::optional(std::vector<std::uint8_t>{9}); });
    EXPECT_EQ(published, 6) << "both icons in one update, then nothing left to fill";
    const auto reread = PinnedActionStore(defaults).pins.get();
    EXPECT_TRUE(reread[1].hasConfirmedFirstRun);
    EXPECT_EQ(reread[1].hotKey, HotKeyShortcut(1, std::uint64_t{0}));
    EXPECT_EQ(reread[0].iconPNG, (std::vector<std::uint8_t>{1, 2}));
}

TEST(PinnedActionStore, ReplaceAllKeepsLocalFields) {
    rt::UserDefaults defaults("test");
    PinnedActionStore store(defaults);
    // The confirmation and the icon are the fields to watch: they must come through a replacement
    // made from synced pins.
    auto local = pin(1);
    local.hasConfirmedFirstRun = true;
    local.iconPNG = std::vector<std::uint8_t>{7};
    store.add(local);
    store.add(pin(2, {"Only here"}));
    int published = 0;
    auto subscription = store.pins.onChange([&](const auto&) { ++published; });

    // The list as layout sync makes it from the synced pins and these.
    const auto synced = [&](const std::vector<SyncedPin>& list) {
        // The synced list decides which pins there are and in what order; the current pins are
        // passed along so that their local fields can be carried over.
        return SyncedPin::pinnedActions(list, store.pins.get());
    };
    store.replaceAll(synced({SyncedPin::from(store.pins.get()[0]), SyncedPin::from(store.pins.get()[1])}));
    EXPECT_EQ(published, 0) << "the same pins in the same order change nothing";

    auto renamed = SyncedPin::from(local);
    renamed.name = "Synced";
    auto fresh = SyncedPin::from(pin(3, {"File", "Export"}));
    fresh.origin = PinnedMenuOrigin::appMenuBar;
    // Pin 2 is absent from this list and is dropped, pin 3 is new and comes first, and pin 1
    // follows under its new name. Pin 1 keeps its confirmation because its target has not changed.
    store.replaceAll(synced({fresh, renamed}));
    ASSERT_EQ(store.pins->size(), 2u);
    EXPECT_EQ(store.pins.get()[0].menuOrigin, PinnedMenuOrigin::appMenuBar);
    EXPECT_EQ(store.pins.get()[1].name, "Synced");
    EXPECT_TRUE(store.pins.get()[1].hasConfirmedFirstRun);
    EXPECT_EQ(store.pins.get()[1].iconPNG, local.iconPNG);
    EXPECT_EQ(PinnedActionStore(defaults).pins.get(), store.pins.get());
}

// The reference is tried from the strongest evidence down: a unique identifier, then the label,
// and the index only when neither was recorded. Where the evidence is missing or contradictory the
// answer is nothing, so that a run does not press in the wrong item.
TEST(PinnedStatusItemReference, SelectsTheMeantItem) {
    using C = PinnedStatusItemReference::Candidate;
    const auto none = std::nullopt;
    struct Case {
        const char* what;
        PinnedStatusItemReference reference;
        std::vector<C> candidates;
        // A position in candidates, or nothing when no candidate can be singled out.
        std::optional<std::size_t> expected;
    };
    // A lone candidate still has to fit. With identifier "z" recorded and "a" read it is refused,
    // but one whose identifier or label cannot be read is taken. A changed title is forgiven at
    // index 0, as for "CPU 12%" turned "CPU 40%", and refused at index 1. Identifiers starting
    // with "_NS:" are not held against each other. A blank recorded label still counts as recorded
    // and so blocks the index.
    const Case cases[] = {
        {"unique identifier", {"b", "X", 0}, {{"a", "X"}, {"b", "X"}}, 1},
        {"identifier twice, label decides", {"a", "Two", 0}, {{"a", "One"}, {"a", "TWO."}}, 1},
        {"identifier case counts", {"A", none, 0}, {{"a", none}, {"b", none}}, none},
        {"label twice", {none, "X", 1}, {{none, "x"}, {none, "X"}}, none},
        {"only candidate, another identifier and label", {"z", "Q", 5}, {{"a", "X"}}, none},
        {"only candidate, another identifier", {"z", none, 0}, {{"a", none}}, none},
        {"only candidate, another label", {none, "Home", 1}, {{none, "Work"}}, none},
        {"only candidate, a first place's title changed", {none, "CPU 12%", 0}, {{none, "CPU 40%"}}, 0},
        {"only candidate, generated identifiers, title changed",
         {"_NS:8", "CPU 12%", 0},
         {{"_NS:9", "CPU 40%"}},
         0},
        {"only candidate, a first place's other identifier", {"z", "Q", 0}, {{"a", "X"}}, none},
        {"only candidate, its identifier kept, another label", {"z", "Q", 0}, {{"z", "X"}}, 0},
        {"only candidate, nothing read of it", {"z", "Q", 1}, {{none, none}}, 0},
        {"only candidate, a label that compares as nothing", {"z", "Q", 1}, {{none, "\u2026"}}, 0},
        {"only candidate, generated identifiers", {"_NS:8", none, 0}, {{"_NS:9", none}}, 0},
        {"only candidate, nothing recorded", {none, none, 3}, {{"a", "X"}}, 0},
        {"index when nothing recorded", {none, none, 1}, {{"a", none}, {"b", none}}, 1},
        {"index out of range", {none, none, 2}, {{"a", none}, {"b", none}}, none},
        {"blank label is still a label", {none, " ", 1}, {{"a", none}, {"b", none}}, none},
        {"no candidates", {none, none, 0}, {}, none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.reference.select(c.candidates), c.expected) << c.what;
}

// The reference kept for a live item selects that item again: what is read stays unless it could
// never select it, and then only what tells the item apart is kept.
TEST(PinnedStatusItemReference, KeepsWhatSelectsTheItemAgain) {
    using C = PinnedStatusItemReference::Candidate;
    using R = PinnedStatusItemReference;
    const auto none = std::nullopt;
    struct Case {
        const char* what;
        std::vector<C> candidates;
        std::size_t position;
        R expected;
    };
    // Labels are compared loosely here as well: "X" and "x." count as the same, so with a shared
    // identifier both are dropped and the index is left. When either one singles the item out, the
    // other is kept beside it, even if it is shared.
    const Case cases[] = {
        {"unique identifier, label kept too", {{"a", "X"}, {"b", "X"}}, 1, {"b", "X", 1}},
        {"shared identifier, unique label: both kept", {{"a", "One"}, {"a", "Two"}}, 1, {"a", "Two", 1}},
        {"shared identifier, no label: the index", {{"t", none}, {"t", none}}, 1, {none, none, 1}},
        {"shared identifier and label: the index",
         {{"t", "X"}, {"t", "x."}, {"u", none}},
         0,
         {none, none, 0}},
        {"shared label, unique identifier", {{"a", "X"}, {"b", "X"}}, 0, {"a", "X", 0}},
        {"shared label, no identifier", {{none, "X"}, {none, "X"}}, 1, {none, none, 1}},
        {"a label that compares as nothing", {{"t", "\u2026"}, {"t", none}}, 0, {none, none, 0}},
        {"the only item keeps all", {{"t", "X"}}, 0, {"t", "X", 0}},
    };
    for (const auto& c : cases) {
        const R kept = R::selecting(c.candidates, c.position);
        EXPECT_EQ(kept, c.expected) << c.what;
        // This is the property that counts: selecting from the very list a reference was made from
        // leads back to the same position.
        EXPECT_EQ(kept.select(c.candidates), c.position) << c.what;
    }
}

// A twin's reference keeps its place among the items that look like it. A run picks that place
// only among as many of them: items of another look may come and go; a twin more or fewer leaves
// the item unproven, and nothing is picked (not even the one twin left).
TEST(PinnedStatusItemReference, ATwinIsFoundByItsPlaceAmongAsManyTwins) {
    using C = PinnedStatusItemReference::Candidate;
    using R = PinnedStatusItemReference;
    const auto none = std::nullopt;
    // Three looks: an identifier shared by twins, a different identifier, and an item with nothing
    // to tell it by.
    const C twin{"t", none}, other{"o", none}, plain{none, none};
    const std::vector<C> recorded = {twin, twin};
    const R second = R::recording(recorded, 1);
    // Identifier and label stay empty because they could not select the item. What the twins look
    // like is kept within twins instead, with place 1, counted from 0, among 2.
    EXPECT_EQ(second.identifier, none);
    EXPECT_EQ(second.label, none);
    ASSERT_TRUE(second.twins);
    EXPECT_EQ(*second.twins, (R::Twins{"t", none, 1, 2}));
    EXPECT_EQ(R::recording({{"a", "X"}, {"b", "X"}}, 1), (R{"b", "X", 1}))
        << "an item told apart keeps what tells it apart, and no place";

    struct Case {
        const char* what;
        std::vector<C> live;
        std::optional<std::size_t> expected;
        // Separates the two ways of finding nothing: true when items that fit are there but cannot
        // be told apart for certain, false when none is left.
        bool undecided;
    };
    // In {other, twin, twin} the twins stand at 1 and 2, so place 1 among them is position 2 in
    // the list. One or three twins do not match the recorded count of 2, and nothing is picked. An
    // item that has gained a label no longer looks like the twin at all, so that case counts as
    // missing, not undecided.
    const Case cases[] = {
        {"as recorded", {twin, twin}, 1, false},
        {"an item of another look first", {other, twin, twin}, 2, false},
        {"an item of another look between", {twin, other, twin}, 2, false},
        {"a third twin", {twin, twin, twin}, none, true},
        {"a twin gone", {twin}, none, true},
        {"a twin gone, another item come", {other, twin}, none, true},
        {"both gone", {other}, none, false},
        {"a label now tells them apart", {{"t", "L"}, {"t", "R"}}, none, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(second.select(c.live), c.expected) << c.what;
        // The undecided question is asked only where nothing was selected, so its value in the
        // other rows goes unused.
        if (!c.expected) EXPECT_EQ(second.isUndecidedAmong(c.live), c.undecided) << c.what;
    }

    // The only item, with nothing to tell it by: a second one like it leaves it unproven.
    const R only = R::recording({plain}, 0);
    // The record says place 0 of 1. In {other, plain} that leads to position 1, which a bare index
    // of 0 would have missed.
    EXPECT_EQ(only.select({plain}), 0u);
    EXPECT_EQ(only.select({plain, plain}), none);
    EXPECT_EQ(only.select({other, plain}), 1u);
    // An identifier unique when recorded, shared now: undecided, not missing.
    const R unique = R::recording({twin}, 0);
    // Here the identifier itself was kept. Two items now carry it and there is no label to decide,
    // so neither is taken.
    EXPECT_EQ(unique.select({twin, twin}), none);
    EXPECT_TRUE(unique.isUndecidedAmong({twin, twin}));
    EXPECT_FALSE(unique.isUndecidedAmong({other, other}));

    // The place is stored and read back; a document without it reads as before.
    const nlohmann::json coded = second;
    // Absent fields are left out at both levels, and the keys come sorted because nlohmann::json
    // orders its objects by key.
    EXPECT_EQ(coded.dump(), R"({"index":1,"twins":{"count":2,"identifier":"t","position":1}})");
    EXPECT_EQ(coded.get<R>(), second);
    EXPECT_EQ(nlohmann::json::parse(R"({"index":1})").get<R>(), (R{none, none, 1}));
    // A twins object without its count cannot be checked against the live items, so reading it
    // throws instead of falling back to the index.
    EXPECT_THROW(nlohmann::json::parse(R"({"index":1,"twins":{"position":0}})").get<R>(),
                 nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json::parse(R"({"index":1,"twins":3})").get<R>(), nlohmann::json::exception);
}

} // namespace
