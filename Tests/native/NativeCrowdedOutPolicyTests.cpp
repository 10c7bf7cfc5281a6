/*
 * Checks which menu bar items missingItems reports as crowded out, with all inputs built by hand.
 * Inputs holds a full set of arguments in which com.example.app runs as process 40; a case edits
 * the fields it cares about and run() passes them all on. A report can be drawn from an
 * application's extras presence, which gives one item for the whole application, or from the
 * catalog, which gives one per known item. Latched applications use the catalog first, and their
 * reports carry no frame.
 */
#include "Sources/native/NativeCrowdedOutPolicy.hpp"

#include <gtest/gtest.h>

namespace {

using NativeCrowdedOutPolicy::missingItems;

// Process 1 matches no entry of Inputs::running, so a report that carries 40 can't have copied its
// process from a catalog item.
MenuBarItemSnapshot item(const std::string& id, const std::string& bundle,
                         Rect frame = Rect(900, 0, 24, 37)) {
    MenuBarItemSnapshot s;
    s.id = id;
    s.name = id;
    s.applicationName = bundle;
    s.bundleIdentifier = bundle;
    s.processIdentifier = 1;
    s.frame = frame;
    return s;
}

// The count is independent of the number of frames: several cases state one item and pass no
// frame.
ExtrasMenuBarPresence presence(const std::string& bundle, std::int64_t count, std::vector<Rect> frames) {
    return {bundle, 40, "Appname", count, std::move(frames)};
}

// The inputs of one call; each case changes what it needs.
struct Inputs {
    std::vector<MenuBarItemSnapshot> scanned;
    std::vector<ExtrasMenuBarPresence> extras;
    std::vector<MenuBarItemSnapshot> catalog;
    std::set<std::string> hidden;
    bool includesConfiguredHidden = true;
    std::set<std::string> latched;
    // Control Center runs here too, so the cases about its items turn on scanned, latched and
    // hidden, not on a missing process.
    std::map<std::string, std::int32_t> running{{"com.example.app", 40}, {"com.apple.controlcenter", 9}};
    std::set<std::int32_t> launching;

    std::vector<MenuBarItemSnapshot> run() const {
        return missingItems(scanned, extras, catalog, hidden, includesConfiguredHidden, latched, running,
                            launching, std::string("com.brimloft.corvane"));
    }
};

std::vector<std::string> ids(const std::vector<MenuBarItemSnapshot>& items) {
    std::vector<std::string> out;
    for (const auto& i : items)
        out.push_back(i.id);
    return out;
}

TEST(NativeCrowdedOutPolicy, AnApplicationLeftWithoutASlotIsReportedOnceFromItsExtras) {
    Inputs in;
    // The frame at 920 is further left than 930 but has no width, so it is passed over, and 930
    // then beats 950. The second presence reaches x 10 and would win if the frames of both were
    // pooled. The 3 in the title is also the first presence's count, not 3 + 1.
    in.extras = {
        presence("com.example.app", 3, {Rect(950, 0, 24, 37), Rect(920, 0, 0, 37), Rect(930, 0, 24, 37)}),
        presence("com.example.app", 1, {Rect(10, 0, 24, 37)})};
    auto out = in.run();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, "com.example.app");
    EXPECT_EQ(out[0].applicationName, "Appname \u00B7 3 icons hide together");
    EXPECT_EQ(out[0].frame, Rect(930, 0, 24, 37)); // leftmost with a size, from the first presence
    EXPECT_FALSE(out[0].isParked);
    EXPECT_EQ(out[0].zone, MenuBarZone::visible);

    // Every frame empty: the zero rectangle, which the notch rescue calls noSlot.
    in.extras = {presence("com.example.app", 1, {Rect(0, 0, 0, 0)})};
    out = in.run();
    ASSERT_EQ(out.size(), 1u);
    // A count of 1 leaves the plain name, without the suffix.
    EXPECT_EQ(out[0].applicationName, "Appname");
    EXPECT_EQ(out[0].frame, Rect());
}

TEST(NativeCrowdedOutPolicy, WhatIsNeverReported) {
    struct Case {
        const char* why;
        void (*arrange)(Inputs&);
    };
    const Case cases[] = {
        {"no items in the extras", [](Inputs& in) { in.extras = {presence("com.example.app", 0, {})}; }},
        {"laid out by the agent",
         [](Inputs& in) {
             // The scanned identifier differs from the catalog's, so the match is by bundle: one
             // scanned item keeps the whole application out.
             in.scanned = {item("com.example.app::other", "com.example.app")};
             in.extras = {presence("com.example.app", 1, {})};
             in.catalog = {item("com.example.app", "com.example.app")};
         }},
        {"not running",
         [](Inputs& in) {
             // Extras and catalog both still know the application, yet neither outweighs the
             // missing process.
             in.running.erase("com.example.app");
             in.extras = {presence("com.example.app", 1, {})};
             in.catalog = {item("com.example.app", "com.example.app")};
         }},
        {"configured hidden, not latched, flag off",
         [](Inputs& in) {
             in.hidden = {"com.example.app"};
             in.includesConfiguredHidden = false;
             in.extras = {presence("com.example.app", 1, {})};
         }},
        {"own bundle",
         [](Inputs& in) {
             // Listed as running so that the case doesn't pass merely because the bundle has no
             // process.
             in.running["com.brimloft.corvane"] = 50;
             in.extras = {presence("com.brimloft.corvane", 1, {})};
         }},
        {"launching without extras yet",
         [](Inputs& in) {
             in.launching = {40};
             in.catalog = {item("com.example.app", "com.example.app")};
         }},
        {"control center item neither latched nor hidden",
         [](Inputs& in) {
             in.catalog = {item("com.apple.controlcenter::identifier:com.apple.menuextra.wifi",
                                "com.apple.controlcenter")};
         }},
        {"control center item already scanned",
         [](Inputs& in) {
             const auto wifi = item("com.apple.controlcenter::identifier:com.apple.menuextra.wifi",
                                    "com.apple.controlcenter");
             in.scanned = {wifi};
             in.catalog = {wifi};
             // Even a latched identifier is left out once the scan has found the item.
             in.latched = {wifi.id};
         }},
    };
    for (const Case& c : cases) {
        Inputs in;
        c.arrange(in);
        EXPECT_EQ(ids(in.run()), std::vector<std::string>{}) << c.why;
    }
}

TEST(NativeCrowdedOutPolicy, LatchedApplicationsComeFromTheCatalogItemByItemWithoutAFrame) {
    Inputs in;
    in.latched = {"com.example.app"};
    in.catalog = {item("com.example.app::identifier:a", "com.example.app"),
                  item("com.example.app::identifier:b", "com.example.app")};
    // The extras offer a real frame at 900, so the empty frames expected below show that it is
    // ignored for a latched application.
    in.extras = {presence("com.example.app", 2, {Rect(900, 0, 24, 37)})};
    auto out = in.run();
    EXPECT_EQ(ids(out),
              (std::vector<std::string>{"com.example.app::identifier:a", "com.example.app::identifier:b"}));
    for (const auto& i : out) {
        EXPECT_EQ(i.frame, Rect());
        EXPECT_EQ(i.processIdentifier, 40);
    }
    // Unknown to the catalog: one item from its extras, still without a frame.
    in.catalog.clear();
    out = in.run();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].frame, Rect());

    // A configured-hidden application counts while latched, flag or not; a hidden Control Center
    // item only with the flag.
    Inputs hidden;
    hidden.hidden = {"com.example.app", "com.apple.controlcenter::identifier:com.apple.menuextra.wifi"};
    hidden.latched = {"com.example.app"};
    hidden.includesConfiguredHidden = false;
    hidden.extras = {presence("com.example.app", 1, {})};
    hidden.catalog = {
        item("com.apple.controlcenter::identifier:com.apple.menuextra.wifi", "com.apple.controlcenter")};
    EXPECT_EQ(ids(hidden.run()), std::vector<std::string>{"com.example.app"});
    hidden.includesConfiguredHidden = true;
    // The order counts in this comparison: the application comes first although com.apple sorts
    // before com.example.
    EXPECT_EQ(ids(hidden.run()),
              (std::vector<std::string>{"com.example.app",
                                        "com.apple.controlcenter::identifier:com.apple.menuextra.wifi"}));
}

} // namespace
