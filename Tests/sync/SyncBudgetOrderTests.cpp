/*
 * Exercises the trimming of a synced layout to a byte limit, and the rules that match, arrange and
 * record item orders. The budget tests build a layout, derive the layouts expected after
 * successive cuts, and use the measured sizes of those as limits, so a case sits exactly on a
 * boundary or one byte below it. They run the fit on a copy, in place, and against what an account
 * already holds, and compare both the resulting layout and its bytes. The order policy tests are
 * plain tables of input lists and expected results.
 */
#include "SyncTestSupport.hpp"

#include "Sources/sync/SyncBudget.hpp"
#include "Sources/sync/SyncedItemOrderPolicy.hpp"

using namespace synctest;

namespace {

// Measures as the budget does: the encoding plus a fixed 17 bytes. An empty layout first fits at
// 68, so it encodes to 51 bytes. If the budget's fixed part changes, this number, the one in the
// size check below and the 68 and 67 limits must change with it.
std::int64_t sizeOf(const SyncedLayout& layout) {
    return static_cast<std::int64_t>(layout.encoded().size()) + 17;
}

// The number is padded with zeros to 12 digits, which gives 36 characters and fits the 40-byte
// buffer with its terminator. The padding also makes keys sort as text in the order of their
// numbers.
std::string pinKey(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return text;
}

// Two tombstones, two visible rules (one older than every tombstone), a hidden rule with a name,
// a live pin, an order and a preference.
SyncedLayout crowded() {
    SyncedLayout layout;
    // The two tombstones share a date, so the device part of the stamp decides which is older: "A"
    // comes before "B". That puts pin 2 ahead of pin 1, the reverse of key order, so a cut that
    // went by key would be caught.
    layout.pins[pinKey(1)] = {std::nullopt, 0, stamp("2026-01-05T00:00:00.000Z", "B")};
    layout.pins[pinKey(2)] = {std::nullopt, 1, stamp("2026-01-05T00:00:00.000Z", "A")};
    layout.pins[pinKey(3)] = {pin(pinKey(3).c_str()), 0, stamp("2026-01-01T00:00:00.000Z")};
    layout.items["old.visible"] = {SyncedPlacement::visible, "old.visible", std::nullopt,
                                   stamp("2025-01-01T00:00:00.000Z")};
    layout.items["new.visible"] = {SyncedPlacement::visible, "new.visible", std::nullopt,
                                   stamp("2026-02-01T00:00:00.000Z")};
    // This is the one rule here with an owner name, so the step that strips names has something to
    // save even when the visible rules are gone.
    layout.items["hidden"] = {SyncedPlacement::hidden, "hidden", std::string("A rather long owner name"),
                              stamp("2026-01-01T00:00:00.000Z")};
    layout.order = SyncedOrder{{"hidden", "new.visible"}, stamp("2026-01-01T00:00:00.000Z")};
    layout.preferences["p"] = {SyncedValue::boolean(true), stamp("2026-01-01T00:00:00.000Z")};
    return layout;
}

void expectKeptEssentials(const SyncedLayout& fitted, const SyncedLayout& original) {
    // Pins and hidden items are compared through derived views, not the raw maps, so a dropped
    // tombstone, visible rule or owner name does not count as a loss.
    EXPECT_EQ(fitted.livePins(), original.livePins());
    EXPECT_EQ(fitted.order, original.order);
    EXPECT_EQ(fitted.preferences, original.preferences);
    EXPECT_EQ(fitted.hiddenItemIdentifiers(), original.hiddenItemIdentifiers());
}

} // namespace

TEST(SyncBudget, EmptyLayoutFitsSixtyEightNotSixtySeven) {
    const auto fitted = SyncBudget::fitted({}, 68);
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->data, SyncedLayout{}.encoded());
    EXPECT_FALSE(SyncBudget::fitted({}, 67));
    // Taking 17 from a limit of 10 leaves -7, which must mean "does not fit" and not wrap round to
    // a huge unsigned allowance.
    EXPECT_FALSE(SyncBudget::fitted({}, 10)) << "less than the key itself";
}

TEST(SyncBudget, DropsInOrderAndReturnsMeasuredBytes) {
    const SyncedLayout layout = crowded();
    const std::int64_t full = sizeOf(layout);
    auto without = [&](auto change) {
        SyncedLayout copy = layout;
        change(copy);
        return copy;
    };
    const SyncedLayout noOlderTombstone = without([](SyncedLayout& l) { l.pins.erase(pinKey(2)); });
    const SyncedLayout noTombstones = without([](SyncedLayout& l) {
        l.pins.erase(pinKey(1));
        l.pins.erase(pinKey(2));
    });
    const SyncedLayout oneVisible = without([](SyncedLayout& l) {
        l.pins.erase(pinKey(1));
        l.pins.erase(pinKey(2));
        l.items.erase("old.visible");
    });
    // Names go last, so this state starts from one where both tombstones and the older visible
    // rule are already out, and then loses the newer visible rule too.
    SyncedLayout stripped = oneVisible;
    stripped.items.erase("new.visible");
    stripped.items.at("hidden").ownerName.reset();

    struct Case {
        const char* name;
        std::int64_t limit;
        std::optional<SyncedLayout> expected;
    };
    // A limit equal to a state's size expects that state, and one byte less forces the next cut.
    // For example, sizeOf(noTombstones) keeps "old.visible", although it is dated 2025 and the
    // tombstones 2026; one byte less removes it.
    const std::vector<Case> cases = {
        {"exactly at the limit", full, layout},
        {"one byte over: the older of two equally dated tombstones goes", full - 1, noOlderTombstone},
        {"tombstones before an older visible rule", sizeOf(noTombstones), noTombstones},
        {"then the oldest visible rule", sizeOf(noTombstones) - 1, oneVisible},
        {"then every owner name at once", sizeOf(stripped), stripped},
        {"still too large", sizeOf(stripped) - 1, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto fitted = SyncBudget::fitted(layout, c.limit);
        // Stops the test on a mismatch, since the lines below dereference both optionals.
        ASSERT_EQ(fitted.has_value(), c.expected.has_value()) << c.name;
        if (!fitted) continue;
        EXPECT_EQ(fitted->layout, *c.expected) << c.name;
        EXPECT_EQ(fitted->data, fitted->layout.encoded()) << c.name;
        EXPECT_LE(static_cast<std::int64_t>(fitted->data.size()) + 17, c.limit) << c.name;
        expectKeptEssentials(fitted->layout, layout);
    }
}

// Counting each removal's bytes must give the layout that re-encoding after every removal gives.
TEST(SyncBudget, CountedRemovalsMatchReencodingEveryStep) {
    SyncedLayout layout;
    // Sizes and stamps vary on purpose. Odd pins are dated a day before even ones, and multiples
    // of 3 carry device "B", so tombstones go 1, 5, 7, 11, 13, then 3, 9, 15, then the even ones.
    // The items share one date, so device and then key decide. Names run from 0 to 15 characters,
    // and "é" takes two bytes in UTF-8, so counting characters would come out short.
    for (int i = 0; i < 16; ++i) {
        const std::string device = i % 3 ? "A" : "B";
        layout.pins[pinKey(i)] = {
            std::nullopt, i, stamp(i % 2 ? "2026-01-01T00:00:00.000Z" : "2026-01-02T00:00:00.000Z", device)};
        layout.items["visible." + std::to_string(i) + "/é"] = {
            SyncedPlacement::visible, "b", std::string(i, 'n'), stamp("2026-01-03T00:00:00.000Z", device)};
    }
    // The straightforward reading: drop one entry, encode, measure.
    auto reference = [&](std::int64_t limit) -> std::optional<SyncedLayout> {
        SyncedLayout copy = layout;
        // The order can be worked out once, before any removal, because erasing an entry changes
        // no other entry's stamp.
        auto order = [](auto& map, auto keep) {
            std::vector<std::pair<SyncStamp, std::string>> keys;
            for (const auto& [key, entry] : map)
                if (keep(entry)) keys.emplace_back(entry.stamp, key);
            // Pairs compare by stamp first, then by key, so equal stamps still give one fixed
            // order.
            std::sort(keys.begin(), keys.end());
            return keys;
        };
        auto tombstones = order(copy.pins, [](const SyncedPinRecord& r) { return !r.pin; });
        auto visible = order(copy.items,
                             [](const SyncedItemRule& r) { return r.placement == SyncedPlacement::visible; });
        std::size_t t = 0, v = 0;
        // Visible rules are touched once the tombstones have run out. No step for owner names is
        // needed: every item in this layout is visible, so when the rules are gone no name is left
        // to strip.
        while (sizeOf(copy) > limit) {
            if (t < tombstones.size())
                copy.pins.erase(tombstones[t++].second);
            else if (v < visible.size())
                copy.items.erase(visible[v++].second);
            else
                return std::nullopt;
        }
        return copy;
    };
    // Steps of 41 bytes stop at many points between and inside entries. The last limit tried lies
    // between 61 and 101, around the 68 an empty layout needs.
    for (std::int64_t limit = sizeOf(layout); limit > 60; limit -= 41) {
        const auto expected = reference(limit);
        const auto fitted = SyncBudget::fitted(layout, limit);
        ASSERT_EQ(fitted.has_value(), expected.has_value()) << limit;
        if (fitted) {
            EXPECT_EQ(fitted->layout, *expected) << limit;
        }
    }
}

// Fitting the caller's own layout gives what fitting a copy gives, and leaves a layout that does
// not fit as it was.
TEST(SyncBudget, FittingInPlaceMatchesFittingACopy) {
    const SyncedLayout layout = crowded();
    const std::int64_t full = sizeOf(layout);
    // The full size needs no cut. 68 and 10 cannot be met, because the live pin, the order, the
    // preference and the hidden rule stay, so those two reach the branch that expects an untouched
    // layout.
    for (const std::int64_t limit : {full, full - 1, full - 200, std::int64_t{68}, std::int64_t{10}}) {
        SCOPED_TRACE(limit);
        // A fresh copy for each limit, because a successful fit changes the layout it is given.
        SyncedLayout inPlace = layout;
        const auto data = SyncBudget::fitInPlace(inPlace, limit);
        const auto fitted = SyncBudget::fitted(layout, limit);
        ASSERT_EQ(data.has_value(), fitted.has_value());
        if (fitted) {
            EXPECT_EQ(*data, fitted->data);
            EXPECT_EQ(inPlace, fitted->layout);
        } else {
            // The cuts tried before giving up must not show in the caller's layout.
            EXPECT_EQ(inPlace, layout);
        }
    }
}

TEST(SyncedItemOrderPolicy, Pairs) {
    using P = std::map<std::string, std::string>;
    // Exact matches are settled first: "x" is listed first but does not take "y", which pairs with
    // itself. What is left over then pairs by the part before "::", so "x" gets "z".
    EXPECT_EQ(SyncedItemOrderPolicy::pairs({"a::identifier:x", "a::identifier:y"},
                                           {"a::identifier:y", "a::identifier:z"}),
              (P{{"a::identifier:y", "a::identifier:y"}, {"a::identifier:x", "a::identifier:z"}}));
    EXPECT_EQ(SyncedItemOrderPolicy::pairs({"a::status-item:1"}, {"a::status-item:0"}),
              (P{{"a::status-item:1", "a::status-item:0"}}));
    // A bare owner matches an item of that owner, and takes the first of two candidates.
    EXPECT_EQ(SyncedItemOrderPolicy::pairs({"a"}, {"a::status-item:0", "a::status-item:1"}),
              (P{{"a", "a::status-item:0"}}));
    // Each partner is used once: "a::x" takes "a::z", "a::y" is left without one, and "b::x" has
    // no item of its owner to pair with.
    EXPECT_EQ(SyncedItemOrderPolicy::pairs({"b::x", "a::x", "a::y"}, {"a::z"}), (P{{"a::x", "a::z"}}));
    EXPECT_EQ(SyncedItemOrderPolicy::pairs({}, {"A"}), P{});
}

TEST(SyncedItemOrderPolicy, DesiredOrderAndNextMove) {
    using L = std::vector<std::string>;
    struct Case {
        L current, synced, desired;
    };
    // Items the synced list names trade places among the slots they already fill; the rest stay
    // put. In the first case "A" and "B" hold slots 1 and 3, which are refilled as "B", "A", while
    // "X" and "Y" do not move. A synced item absent from the screen is not added.
    const std::vector<Case> cases = {
        {{"X", "A", "Y", "B"}, {"B", "A"}, {"X", "B", "Y", "A"}},
        {{"X", "A"}, {}, {"X", "A"}},
        {{}, {"A"}, {}},
        // A repeated synced identifier counts once: the screen can reach what is desired.
        {{"B", "A"}, {"A", "A", "B"}, {"A", "B"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SyncedItemOrderPolicy::desiredOrder(c.current, c.synced), c.desired);

    // The lists first differ at index 1, where "B" is wanted and "A" stands, and the move names
    // those two.
    EXPECT_EQ(SyncedItemOrderPolicy::nextMove({"X", "A", "Y", "B"}, {"X", "B", "Y", "A"}),
              (ItemOrderMove{"B", "A"}));
    EXPECT_EQ(SyncedItemOrderPolicy::nextMove({"A"}, {"A"}), std::nullopt);
    EXPECT_EQ(SyncedItemOrderPolicy::nextMove({}, {}), std::nullopt);
    // Lists that do not hold the same items give no move.
    EXPECT_EQ(SyncedItemOrderPolicy::nextMove({"A", "B"}, {"B"}), std::nullopt);
}

TEST(SyncedItemOrderPolicy, Recording) {
    using L = std::vector<std::string>;
    // "B" is not on screen but keeps its recorded place between "A" and "C".
    EXPECT_EQ(SyncedItemOrderPolicy::recording({"A", "C"}, L{"A", "B", "C"}), (L{"A", "B", "C"}));
    EXPECT_EQ(SyncedItemOrderPolicy::recording({"C"}, L{"B", "C"}), (L{"B", "C"}));
    // With nothing on screen the earlier order stays, less its repeated entry.
    EXPECT_EQ(SyncedItemOrderPolicy::recording({}, L{"B", "C", "B"}), (L{"B", "C"}));
    EXPECT_EQ(SyncedItemOrderPolicy::recording({"A"}, std::nullopt), (L{"A"}));
    // The item on screen takes over the slot of the recorded one it pairs with, so the same owner
    // is not listed twice.
    EXPECT_EQ(SyncedItemOrderPolicy::recording({"a::status-item:0"}, L{"a::status-item:1", "B"}),
              (L{"a::status-item:0", "B"}));
}

// What the account does not hold as it stands goes before anything it holds: this Mac's own
// changes, which go back to the account's copy where it has one. Taking out an entry the account
// holds would have the Mac that made it send it again, and this Mac cut it again, for ever.
TEST(SyncBudget, CutsWhatTheAccountLacksBeforeWhatItHolds) {
    const SyncedLayout layout = crowded();
    SyncedLayout account;
    // The account holds the newer tombstone and the newer show as they are, and a hide that the
    // older show here overturns; it lacks the older tombstone.
    account.pins[pinKey(2)] = layout.pins.at(pinKey(2));
    account.items["new.visible"] = layout.items.at("new.visible");
    account.items["old.visible"] = {SyncedPlacement::hidden, "old.visible", std::nullopt,
                                    stamp("2024-01-01T00:00:00.000Z")};

    // Each expected state builds on the one before it, so the chain spells out the order of cuts.
    // Pin 1 goes first here, whereas without an account the older pin 2 does.
    SyncedLayout ownTombstoneOut = layout;
    ownTombstoneOut.pins.erase(pinKey(1));
    SyncedLayout showBackToHide = ownTombstoneOut;
    // The rule is replaced, not erased. The case that uses this size works because the hide
    // encodes shorter than the show; otherwise the previous state would already fit.
    showBackToHide.items.at("old.visible") = account.items.at("old.visible");
    SyncedLayout heldTombstoneOut = showBackToHide;
    heldTombstoneOut.pins.erase(pinKey(2));
    SyncedLayout heldShowOut = heldTombstoneOut;
    heldShowOut.items.erase("new.visible");
    SyncedLayout stripped = heldShowOut;
    for (auto& [key, rule] : stripped.items)
        rule.ownerName.reset();

    struct Case {
        const char* name;
        std::int64_t limit;
        std::optional<SyncedLayout> expected;
    };
    const std::vector<Case> cases = {
        {"a tombstone the account lacks, though the newer one", sizeOf(layout) - 1, ownTombstoneOut},
        {"then a show over the account's hide goes back to that hide", sizeOf(showBackToHide),
         showBackToHide},
        {"then what the account holds, tombstones first", sizeOf(heldTombstoneOut), heldTombstoneOut},
        {"then its visible rules", sizeOf(heldShowOut), heldShowOut},
        {"then every owner name", sizeOf(stripped), stripped},
        {"and the account's hide is never cut", sizeOf(stripped) - 1, std::nullopt},
    };
    for (const auto& c : cases) {
        // Passing the account turns on the two-stage order; the tests above leave this argument
        // out.
        const auto fitted = SyncBudget::fitted(layout, c.limit, &account);
        ASSERT_EQ(fitted.has_value(), c.expected.has_value()) << c.name;
        if (!fitted) continue;
        EXPECT_EQ(fitted->layout, *c.expected) << c.name;
        EXPECT_EQ(fitted->data, fitted->layout.encoded()) << c.name;
    }
    // A show that went back to the account's older show can still go, as that one would.
    SyncedLayout newerShow;
    newerShow.items["a"] = {SyncedPlacement::visible, "a", std::nullopt, stamp("2026-03-01T00:00:00.000Z")};
    SyncedLayout olderShow;
    // This copy has an owner name the newer show lacks, so going back to it can make the layout
    // larger before it shrinks. The limit is the size of an empty layout, so the fit must go on
    // and remove the rule as well.
    olderShow.items["a"] = {SyncedPlacement::visible, "a", std::string("A long owner name"),
                            stamp("2025-03-01T00:00:00.000Z", "B")};
    const auto empty = SyncBudget::fitted(newerShow, sizeOf(SyncedLayout{}), &olderShow);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->layout, SyncedLayout{});

    // Without the account, the older show is just the oldest visible rule.
    const auto plain = SyncBudget::fitted(layout, sizeOf(heldShowOut));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->layout.items.contains("old.visible"));
}
