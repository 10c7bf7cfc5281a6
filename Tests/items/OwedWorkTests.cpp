#include "Sources/items/OwedWork.hpp"

#include "Platform/api/Preferences.hpp"
#include "Platform/sim/Mac.hpp"
#include "Sources/items/ManagerDefaultsKeys.hpp"

#include <gtest/gtest.h>

namespace {

using OwedWork::What;

rt::PlistValue entry(const char* what, const char* item) {
    rt::PlistValue::Dictionary d;
    d["what"] = what;
    d["item"] = item;
    d["since"] = 12.5;
    d["why"] = "sync";
    return d;
}

} // namespace

// Whatever is stored reads as the entries it can make sense of, and the older note of owed hides
// still counts; nothing readable is lost when the ledger is written again.
TEST(OwedWork, ReadsWhatIsStoredAndKeepsTheOlderNote) {
    struct Case {
        const char* name;
        std::optional<rt::PlistValue> ledger;
        std::optional<rt::PlistValue> legacy;
        std::set<std::string> hides;
        std::set<std::string> shows;
        std::optional<rt::PlistValue> trayNote = std::nullopt;
        std::set<std::string> putBacks = {};
    };
    rt::PlistValue::Array mixed{entry("show", "a"), rt::PlistValue("junk"), entry("fly", "b"),
                                entry("hide", ""), entry("hide", "c")};
    rt::PlistValue::Dictionary noItem;
    noItem["what"] = "hide";
    mixed.push_back(noItem);
    const Case cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, {}, {}},
        {"a ledger that is no list", rt::PlistValue("hide"), std::nullopt, {}, {}},
        {"entries that make no sense are skipped", rt::PlistValue(mixed), std::nullopt, {"c"}, {"a"}},
        {"the older note reads as hides",
         std::nullopt,
         rt::PlistValue(std::vector<std::string>{"com.example.x", "com.example.y::t:1"}),
         {"com.example.x", "com.example.y::t:1"},
         {}},
        {"both, the same item once",
         rt::PlistValue(rt::PlistValue::Array{entry("hide", "com.example.x")}),
         rt::PlistValue(std::vector<std::string>{"com.example.x", "com.example.z"}),
         {"com.example.x", "com.example.z"},
         {}},
        {"the tray's older note reads as put-backs",
         rt::PlistValue(rt::PlistValue::Array{entry("hide", "com.example.x")}),
         std::nullopt,
         {"com.example.x"},
         {},
         rt::PlistValue(std::vector<std::string>{"com.example.x", "com.example.t::t:1"}),
         {"com.example.x", "com.example.t::t:1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Mac mac;
        sim::Mac::Scope scope(mac);
        auto& defaults = ns::standardUserDefaults();
        if (c.ledger) defaults.set(manager_defaults::owedWork, *c.ledger);
        if (c.legacy) defaults.set(manager_defaults::owedHiddenMoveIdentifiers, *c.legacy);
        if (c.trayNote) defaults.set(manager_defaults::trayRelocatedItemIdentifiers, *c.trayNote);
        EXPECT_EQ(OwedWork::items(What::hide), c.hides);
        EXPECT_EQ(OwedWork::items(What::show), c.shows);
        EXPECT_EQ(OwedWork::items(What::putBack), c.putBacks);
        // Written again, the ledger holds what was read and the older keys are gone.
        OwedWork::note(What::collapse, "bar", "recording");
        EXPECT_FALSE(defaults.contains(manager_defaults::owedHiddenMoveIdentifiers));
        EXPECT_FALSE(defaults.contains(manager_defaults::trayRelocatedItemIdentifiers));
        EXPECT_EQ(OwedWork::items(What::hide), c.hides);
        EXPECT_EQ(OwedWork::items(What::show), c.shows);
        EXPECT_EQ(OwedWork::items(What::putBack), c.putBacks);
        OwedWork::settle(What::collapse, "bar");
        EXPECT_EQ(OwedWork::items(What::collapse), std::set<std::string>{});
    }
}

// A promise keeps its first time and reason; the opposite promise for the same item replaces it;
// what was said once is not said again; an empty ledger leaves no key behind.
TEST(OwedWork, NotesSettlesAndSaysOnce) {
    sim::Mac mac;
    sim::Mac::Scope scope(mac);
    auto& defaults = ns::standardUserDefaults();
    OwedWork::note(What::show, "com.example.x", "asked");
    const auto first = OwedWork::read();
    ASSERT_EQ(first.size(), 1u);
    OwedWork::note(What::show, "com.example.x", "change");
    EXPECT_EQ(OwedWork::read(), first);
    EXPECT_TRUE(OwedWork::owes(What::show, "com.example.x::t:1", "com.example.x"));
    EXPECT_FALSE(OwedWork::owes(What::hide, "com.example.x::t:1", "com.example.x"));

    EXPECT_TRUE(OwedWork::markSaid(What::show, "com.example.x"));
    EXPECT_FALSE(OwedWork::markSaid(What::show, "com.example.x"));
    EXPECT_FALSE(OwedWork::markSaid(What::show, "com.example.other"));

    OwedWork::note(What::hide, "com.example.x", "sync");
    EXPECT_EQ(OwedWork::items(What::show), std::set<std::string>{});
    EXPECT_EQ(OwedWork::items(What::hide), std::set<std::string>{"com.example.x"});
    EXPECT_EQ(OwedWork::read().front().why, "sync");

    OwedWork::settle(What::hide, "com.example.x");
    EXPECT_FALSE(defaults.contains(manager_defaults::owedWork));
}

// However many applications owe a move and never come back, the ledger keeps only the newest ones,
// and an owed collapse of the bar is never what gives way.
TEST(OwedWork, KeepsTheNewestMovesPastTheBound) {
    sim::Mac mac;
    sim::Mac::Scope scope(mac);
    OwedWork::note(What::collapse, OwedWork::owedCollapseItem, "recording");
    const std::size_t count = OwedWork::maximumMoves + 5;
    for (std::size_t i = 0; i < count; ++i)
        OwedWork::note(i % 2 ? What::hide : What::show, "com.example.app" + std::to_string(i), "sync");
    const auto entries = OwedWork::read();
    ASSERT_EQ(entries.size(), OwedWork::maximumMoves + 1);
    EXPECT_EQ(entries.front().what, What::collapse);
    EXPECT_EQ(entries[1].item, "com.example.app5");
    EXPECT_EQ(entries.back().item, "com.example.app" + std::to_string(count - 1));
}
