#include "Platform/api/Screens.hpp"
#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/UserDefaults.hpp"
#include "Platform/sim/Mac.hpp"
#include "Platform/sim/ScreenPicture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using sim::ItemPlacement;

sim::StatusItemSpec item(const std::string& name, double width, std::optional<double> position) {
    sim::StatusItemSpec s;
    s.autosaveName = name;
    s.description = name;
    s.width = width;
    s.preferredPosition = position;
    return s;
}

sim::ApplicationSpec app(const std::string& bundle, std::vector<sim::StatusItemSpec> items) {
    sim::ApplicationSpec a;
    a.bundleIdentifier = bundle;
    a.name = bundle;
    a.items = std::move(items);
    return a;
}

// A plain 1920-wide screen with Control Center and the Clock, plus the given applications.
sim::Profile plainWith(std::vector<sim::ApplicationSpec> apps) {
    sim::Profile p = *sim::builtinProfile("plain");
    p.applications = std::move(apps);
    return p;
}

struct Placed {
    std::string name;
    double x;
    double width;
    ItemPlacement placement;
};

std::vector<Placed> bar(sim::Mac& mac) {
    std::vector<Placed> out;
    for (sim::ItemID id : mac.menuBarOrder()) {
        auto f = *mac.itemFrame(id);
        out.push_back({mac.itemName(id), f.minX(), f.width(), mac.itemPlacement(id)});
    }
    return out;
}

std::vector<std::string> names(sim::Mac& mac) {
    std::vector<std::string> out;
    for (auto& p : bar(mac))
        out.push_back(p.name);
    return out;
}

TEST(MenuBarLayout, ItemsStandRightToLeftByPreferredPositionWithTheSystemItemsRightmost) {
    sim::Mac mac(
        plainWith({app("com.example.a", {item("A", 30, 100)}), app("com.example.b", {item("B", 20, 50)}),
                   app("com.example.c", {item("C", 40, 300)})}));
    // Larger positions stand further left; Clock and Control Center hold the right end.
    auto placed = bar(mac);
    ASSERT_EQ(placed.size(), 5u);
    struct Row {
        const char* name;
        double x;
        double width;
    };
    const Row expected[] = {{"C", 1920 - 32 - 120 - 20 - 30 - 40, 40},
                            {"A", 1920 - 32 - 120 - 20 - 30, 30},
                            {"B", 1920 - 32 - 120 - 20, 20},
                            {"Clock", 1920 - 32 - 120, 120},
                            {"Control Center", 1920 - 32, 32}};
    for (std::size_t i = 0; i < placed.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(placed[i].name, expected[i].name);
        EXPECT_DOUBLE_EQ(placed[i].x, expected[i].x);
        EXPECT_DOUBLE_EQ(placed[i].width, expected[i].width);
        EXPECT_EQ(placed[i].placement, ItemPlacement::visible);
    }
    // The bar is the top strip of the primary screen, 24 pt thick.
    auto frame = *mac.itemFrame(mac.menuBarOrder().front());
    EXPECT_DOUBLE_EQ(frame.minY(), 1080 - 24);
    EXPECT_DOUBLE_EQ(frame.height(), 24);
    EXPECT_DOUBLE_EQ(mac.itemAccessibilityFrame(mac.menuBarOrder().front())->minY(), 0);
}

TEST(MenuBarLayout, AnItemWithoutAStoredPositionAppearsAtTheLeftEnd) {
    sim::Mac mac(plainWith({app("com.example.a", {item("A", 30, 500), item("Fresh", 30, std::nullopt)}),
                            app("com.example.b", {item("B", 30, 10)})}));
    EXPECT_EQ(names(mac), (std::vector<std::string>{"Fresh", "A", "B", "Clock", "Control Center"}));
    // A newer item without a position goes left of the older one.
    mac.addStatusItem(mac.pidOf("com.example.b"), item("Newer", 30, std::nullopt));
    mac.runUntilIdle();
    EXPECT_EQ(names(mac).front(), "Newer");
}

TEST(MenuBarLayout, PreferredPositionsAreReadFromAndWrittenToTheOwnersDefaults) {
    sim::Mac mac(
        plainWith({app("com.example.a", {item("A", 30, 100)}), app("com.example.b", {item("B", 30, 200)})}));
    sim::ItemID a = *mac.findItem("A");
    EXPECT_EQ(mac.defaults("com.example.a").doubleValue("NSStatusItem Preferred Position A"), 100);
    EXPECT_EQ(names(mac).front(), "B");

    // Another application's stored position moves its item once the bar is laid out again.
    mac.defaults("com.example.a").set("NSStatusItem Preferred Position A", rt::PlistValue(300.0));
    mac.setNeedsLayout();
    mac.runUntilIdle();
    EXPECT_EQ(names(mac).front(), "A");

    mac.setPreferredPosition(a, 150);
    mac.runUntilIdle();
    EXPECT_EQ(mac.defaults("com.example.a").doubleValue("NSStatusItem Preferred Position A"), 150);
    EXPECT_EQ(names(mac).front(), "B");
}

TEST(MenuBarLayout, CorvanesItemsUseTheirApplicationKeyElseTheByHostKey) {
    sim::Mac mac(plainWith({app("com.example.a", {item("A", 30, 100)})}));
    // Only the by-host global domain remembers the control: it is honoured.
    mac.byHostGlobalDefaults().set("NSStatusItem Preferred Position Varnholt.Main.v1_v6",
                                   rt::PlistValue(200.0));
    sim::ItemID control = mac.addOwnStatusItem("Varnholt.Main.v1", -2);
    mac.runUntilIdle();
    EXPECT_EQ(mac.preferredPosition(control), 200);
    EXPECT_EQ(mac.menuBarOrder().front(), control);

    // The application's own key wins over the by-host one.
    mac.defaults(sim::corvaneBundleIdentifier)
        .set("NSStatusItem Preferred Position Varnholt.Main.v1", rt::PlistValue(0.0));
    mac.setNeedsLayout();
    mac.runUntilIdle();
    EXPECT_EQ(mac.preferredPosition(control), 0);
    EXPECT_EQ(names(mac), (std::vector<std::string>{"A", "Varnholt.Main.v1", "Clock", "Control Center"}));

    // A move stores the position in both places, the by-host one under the by-host name.
    mac.setPreferredPosition(control, 42);
    EXPECT_EQ(mac.defaults(sim::corvaneBundleIdentifier)
                  .doubleValue("NSStatusItem Preferred Position Varnholt.Main.v1"),
              42);
    EXPECT_EQ(mac.byHostGlobalDefaults().doubleValue("NSStatusItem Preferred Position Varnholt.Main.v1_v6"),
              42);
}

TEST(MenuBarLayout, FramesFollowALengthChangeOnTheNextTurnOfTheLoop) {
    sim::Mac mac(plainWith({app("com.example.a", {item("A", 30, 100)})}));
    mac.defaults(sim::corvaneBundleIdentifier).set("NSStatusItem Preferred Position Varnholt.Main.v1", 0.0);
    sim::ItemID control = mac.addOwnStatusItem("Varnholt.Main.v1", -2);
    // Just created: not in a window yet.
    EXPECT_FALSE(mac.ownStatusItemFrame(control));
    EXPECT_EQ(mac.ownStatusItemWindow(control), 0u);
    mac.runUntilIdle();
    ASSERT_TRUE(mac.ownStatusItemFrame(control));
    EXPECT_DOUBLE_EQ(mac.ownStatusItemFrame(control)->width(), 24); // square: the bar's thickness
    EXPECT_NE(mac.ownStatusItemWindow(control), 0u);

    sim::ItemID a = *mac.findItem("A");
    double before = mac.itemFrame(a)->minX();
    mac.setOwnStatusItemLength(control, 60);
    EXPECT_DOUBLE_EQ(mac.itemFrame(a)->minX(), before); // unchanged until the loop turns
    mac.runUntilIdle();
    EXPECT_DOUBLE_EQ(mac.itemFrame(a)->minX(), before - 36);
    EXPECT_DOUBLE_EQ(mac.ownStatusItemFrame(control)->width(), 60);
}

TEST(MenuBarLayout, AWideSpacerPushesEverythingLeftOfItOffTheScreen) {
    sim::Mac mac(
        plainWith({app("com.example.a", {item("A", 30, 100)}), app("com.example.b", {item("B", 30, 200)})}));
    mac.defaults(sim::corvaneBundleIdentifier).set("NSStatusItem Preferred Position Varnholt.Main.v1", 0.0);
    mac.defaults(sim::corvaneBundleIdentifier)
        .set("NSStatusItem Preferred Position Varnholt.Spacer.v1", 0.01);
    sim::ItemID control = mac.addOwnStatusItem("Varnholt.Main.v1", -2);
    sim::ItemID spacer = mac.addOwnStatusItem("Varnholt.Spacer.v1", 0);
    mac.runUntilIdle();
    EXPECT_EQ(mac.itemPlacement(*mac.findItem("A")), ItemPlacement::visible);

    mac.setOwnStatusItemLength(spacer, 10000);
    mac.runUntilIdle();
    for (const char* name : {"A", "B"}) {
        SCOPED_TRACE(name);
        sim::ItemID id = *mac.findItem(name);
        EXPECT_EQ(mac.itemPlacement(id), ItemPlacement::offscreen);
        EXPECT_LT(mac.itemFrame(id)->maxX(), 0);
    }
    EXPECT_EQ(mac.itemPlacement(control), ItemPlacement::visible);
    // The spacer itself reaches past the left edge too.
    EXPECT_EQ(mac.menuBarPicture(),
              "Display 1920x1080: [off: B, A, Varnholt.Spacer.v1] Varnholt.Main.v1 Clock "
              "Control Center\n");
}

TEST(MenuBarLayout, OnANotchedLaptopItemsThatDoNotFitEndBehindOrLeftOfTheNotch) {
    sim::Profile p = *sim::builtinProfile("notch");
    // The right area is (1512 - 200) / 2 = 656 wide; Clock and Control Center take 152 of it.
    p.applications = {
        app("com.example.wide", {item("Wide", 400, 10)}), app("com.example.mid", {item("Mid", 310, 20)}),
        app("com.example.far", {item("Far", 300, 30)}), app("com.example.off", {item("Off", 800, 40)})};
    sim::Mac mac(p);
    EXPECT_DOUBLE_EQ(mac.menuBarThickness(), 37);
    auto screen = ns::Screen(mac.screens().front());
    ASSERT_TRUE(screen.auxiliaryTopLeftArea && screen.auxiliaryTopRightArea);
    EXPECT_EQ(*screen.auxiliaryTopLeftArea, Rect(0, 982 - 37, 656, 37));
    EXPECT_EQ(*screen.auxiliaryTopRightArea, Rect(856, 982 - 37, 656, 37));

    EXPECT_EQ(mac.itemPlacement(*mac.findItem("Wide")), ItemPlacement::visible);    // 960..1360
    EXPECT_EQ(mac.itemPlacement(*mac.findItem("Mid")), ItemPlacement::behindNotch); // 650..960
    EXPECT_EQ(mac.itemPlacement(*mac.findItem("Far")), ItemPlacement::leftOfNotch); // 350..650
    EXPECT_EQ(mac.itemPlacement(*mac.findItem("Off")), ItemPlacement::offscreen);   // -450..350
    EXPECT_EQ(mac.menuBarPicture(),
              "Built-in Display 1512x982 notched: [off: Off] Far |notch: Mid| Wide Clock Control "
              "Center\n");
    EXPECT_NE(mac.menuBarTable().find("behind notch"), std::string::npos);
}

// The table's name and owner columns take as many terminal columns whatever the script: a long name
// is cut between two characters, never inside one, and a wide character that would reach past the
// column is left out rather than halved.
TEST(MenuBarLayout, TheTableCutsNamesBetweenCharactersByWidth) {
    const struct {
        const char* name;
        const char* shown; // the name column: 24 columns
    } cases[] = {
        {"\u0645\u0624\u0634\u0631 \u0627\u0644\u0628\u0637\u0627\u0631\u064a\u0629 "
         "\u0648\u0627\u0644\u0634\u0628"
         "\u0643\u0629 \u0627\u0644\u0644\u0627\u0633\u0644\u0643\u064a\u0629",
         "\u0645\u0624\u0634\u0631 \u0627\u0644\u0628\u0637\u0627\u0631\u064a\u0629 "
         "\u0648\u0627\u0644\u0634\u0628"
         "\u0643\u0629 \u0627\u0644"},
        {"\u97f3\u91cf\u3068\u30d0\u30c3\u30c6\u30ea\u30fc\u306e\u6b8b\u91cf\u3092\u8868\u793a\u3059\u308b",
         "\u97f3\u91cf\u3068\u30d0\u30c3\u30c6\u30ea\u30fc\u306e\u6b8b\u91cf\u3092"},
        {"x\u97f3\u91cf\u3068\u30d0\u30c3\u30c6\u30ea\u30fc\u306e\u6b8b\u91cf\u3092\u8868\u793a",
         "x\u97f3\u91cf\u3068\u30d0\u30c3\u30c6\u30ea\u30fc\u306e\u6b8b\u91cf "},
        {"Caf\u00e9 \u2014 short", "Caf\u00e9 \u2014 short            "},
    };
    const std::string owner = "com.example.\u00e9l\u00e8ve.\u97f3\u91cf\u3068\u30d0\u30c3\u30c6\u30ea\u30fc";
    const std::string ownerShown = "com.example.\u00e9l\u00e8ve.\u97f3\u91cf\u3068\u30d0"; // 26 columns
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Mac mac(plainWith({app(owner, {item(c.name, 30, 10)})}));
        mac.runUntilIdle();
        const std::string table = mac.menuBarTable();
        const std::string line =
            std::string(c.shown) + " " + ownerShown + "     1738      30        10  visible\n";
        EXPECT_NE(table.find("\n" + line), std::string::npos) << table;
    }
}

TEST(MenuBarLayout, TheControlLandsInTheNotchGapWhenTheFaultSaysSo) {
    sim::Mac mac("notch");
    mac.faults().controlLandsInNotch = 1;
    sim::ItemID first = mac.addOwnStatusItem("Varnholt.Main.v1", -2);
    sim::ItemID spacer = mac.addOwnStatusItem("Varnholt.Spacer.v1", 0);
    mac.runUntilIdle();
    EXPECT_EQ(mac.itemPlacement(first), ItemPlacement::behindNotch);
    auto f = *mac.itemFrame(first);
    EXPECT_GT(f.minX(), 656);
    EXPECT_LT(f.maxX(), 856);
    EXPECT_EQ(mac.itemPlacement(spacer), ItemPlacement::visible);
    // The knob counted down: a recreated control lands normally.
    mac.removeOwnStatusItem(first);
    sim::ItemID second = mac.addOwnStatusItem("Varnholt.Main.v2", -2);
    mac.runUntilIdle();
    EXPECT_EQ(mac.itemPlacement(second), ItemPlacement::visible);
}

TEST(MenuBarLayout, PositionForADropLiesBetweenTheNewNeighbours) {
    sim::Mac mac(
        plainWith({app("com.example.a", {item("A", 30, 100)}), app("com.example.b", {item("B", 30, 200)}),
                   app("com.example.c", {item("C", 30, 300)})}));
    sim::ItemID c = *mac.findItem("C");
    double between = mac.itemFrame(*mac.findItem("A"))->minX() - 1; // just left of A: between B and A
    mac.setPreferredPosition(c, mac.positionForDrop(c, between));
    mac.runUntilIdle();
    EXPECT_EQ(names(mac), (std::vector<std::string>{"B", "C", "A", "Clock", "Control Center"}));
    // Dropped right of every movable item, it stays left of the system's fixed items.
    mac.setPreferredPosition(c, mac.positionForDrop(c, 1919));
    mac.runUntilIdle();
    EXPECT_EQ(names(mac), (std::vector<std::string>{"B", "A", "C", "Clock", "Control Center"}));
}

// A divider widened past the screen's left edge shows only its right end: an item dragged onto it
// from the right goes past it, whatever part of it the pointer is over. From the left, or with no
// drag to tell, its middle decides as for any item.
TEST(MenuBarLayout, ADropOnAnItemCutOffByTheScreensEdgePassesItFromTheRight) {
    auto fresh = [] {
        return std::make_unique<sim::Mac>(plainWith({app("com.example.a", {item("A", 30, 100)}),
                                                     app("com.example.w", {item("W", 3000, 200)}),
                                                     app("com.example.c", {item("C", 30, 300)})}));
    };
    {
        auto mac = fresh();
        const sim::ItemID a = *mac->findItem("A");
        const Rect w = *mac->itemFrame(*mac->findItem("W"));
        ASSERT_EQ(mac->itemPlacement(*mac->findItem("W")), ItemPlacement::offscreen);
        const double onItsRightEnd = w.maxX() - 60;
        mac->setPreferredPosition(a, mac->positionForDrop(a, onItsRightEnd, mac->itemFrame(a)->midX()));
        mac->runUntilIdle();
        EXPECT_EQ(names(*mac), (std::vector<std::string>{"C", "A", "W", "Clock", "Control Center"}));
    }
    {
        auto mac = fresh();
        const sim::ItemID a = *mac->findItem("A");
        const Rect w = *mac->itemFrame(*mac->findItem("W"));
        mac->setPreferredPosition(a, mac->positionForDrop(a, w.maxX() - 60));
        mac->runUntilIdle();
        EXPECT_EQ(names(*mac), (std::vector<std::string>{"C", "W", "A", "Clock", "Control Center"}));
    }
}

TEST(Screens, PrimaryFirstWithOtherScreensAnywhereAndChangesNotified) {
    sim::Mac mac("plain");
    sim::Mac::Scope scope(mac);
    int notified = 0;
    auto observation = ns::addScreenParametersObserver([&] { ++notified; });
    mac.addScreen({.name = "Left", .frame = Rect(-1440, 0, 1440, 900), .backingScale = 1});
    mac.addScreen({.name = "Laptop", .frame = Rect(1920, 0, 1512, 982), .notched = true});
    EXPECT_EQ(notified, 0); // delivered on the next turn
    mac.runUntilIdle();
    EXPECT_EQ(notified, 2);

    auto screens = ns::screens();
    ASSERT_EQ(screens.size(), 3u);
    EXPECT_EQ(screens[0].frame, Rect(0, 0, 1920, 1080));
    EXPECT_FALSE(screens[0].auxiliaryTopLeftArea);
    EXPECT_EQ(screens[0].visibleFrame, Rect(0, 0, 1920, 1056));
    EXPECT_EQ(screens[1].frame.minX(), -1440);
    EXPECT_EQ(*screens[2].auxiliaryTopRightArea, Rect(1920 + 856, 982 - 37, 656, 37));
    EXPECT_EQ(ns::mainScreen()->frame, screens[0].frame);
    EXPECT_DOUBLE_EQ(ns::statusBarThickness(), 24);

    // Status items stay on the primary screen; resizing it re-lays them.
    mac.setScreenFrame(0, Rect(0, 0, 1280, 800));
    mac.runUntilIdle();
    EXPECT_EQ(notified, 3);
    EXPECT_DOUBLE_EQ(mac.itemFrame(*mac.findItem("Control Center"))->maxX(), 1280);
    EXPECT_DOUBLE_EQ(mac.itemFrame(*mac.findItem("Control Center"))->minY(), 800 - 24);

    EXPECT_TRUE(mac.removeScreen(1));
    mac.runUntilIdle();
    EXPECT_EQ(ns::screens().size(), 2u);
    EXPECT_EQ(notified, 4);

    observation.cancel();
    mac.removeScreen(1);
    mac.runUntilIdle();
    EXPECT_EQ(notified, 4);
}

// Displays stand as the system arranges them after every change: the one that takes the menu bar
// at the origin, the others on their sides, edge to edge, none overlapping, each with its own name.
TEST(Screens, StayArrangedEdgeToEdgeAroundThePrimaryAfterEveryChange) {
    using Frames = std::vector<std::pair<std::string, Rect>>;
    struct Case {
        const char* what;
        std::function<void(sim::Mac&)> change;
        Frames expected;
    };
    const sim::ScreenSpec side{.name = "Display 2", .frame = Rect(1512, 0, 1920, 1080)};
    const sim::ScreenSpec big{.name = "Display 2", .frame = Rect(1512, 0, 2560, 1440)};
    const sim::ScreenSpec left{.name = "Left", .frame = Rect(-1440, 0, 1440, 900)};
    const std::vector<Case> cases = {
        {"the primary leaves: the other takes the menu bar at the origin",
         [&](sim::Mac& m) {
             m.addScreen(side);
             m.removeScreen(0);
         },
         {{"Display 2", Rect(0, 0, 1920, 1080)}}},
        {"the primary grows: the screen at its right moves out",
         [&](sim::Mac& m) {
             m.addScreen(big);
             m.setScreenFrame(0, Rect(0, 0, 1920, 1080));
         },
         {{"Built-in Display", Rect(0, 0, 1920, 1080)}, {"Display 2", Rect(1920, 0, 2560, 1440)}}},
        {"the primary shrinks: the screen at its right follows",
         [&](sim::Mac& m) {
             m.addScreen(big);
             m.setScreenFrame(0, Rect(0, 0, 1280, 800));
         },
         {{"Built-in Display", Rect(0, 0, 1280, 800)}, {"Display 2", Rect(1280, 0, 2560, 1440)}}},
        {"the middle of three leaves: the last closes the gap",
         [&](sim::Mac& m) {
             m.addScreen(side);
             m.addScreen({.name = "Display 3", .frame = Rect(3432, 0, 1280, 800)});
             m.removeScreen(1);
         },
         {{"Built-in Display", Rect(0, 0, 1512, 982)}, {"Display 3", Rect(1512, 0, 1280, 800)}}},
        {"screens on both sides, the primary leaves: the left one leads, the right one follows it",
         [&](sim::Mac& m) {
             m.addScreen(left);
             m.addScreen(side);
             m.removeScreen(0);
         },
         {{"Left", Rect(0, 0, 1440, 900)}, {"Display 2", Rect(1440, 0, 1920, 1080)}}},
        {"a screen at the left grows leftwards",
         [&](sim::Mac& m) {
             m.addScreen(left);
             m.setScreenFrame(1, Rect(-1440, 0, 2560, 1440));
         },
         {{"Built-in Display", Rect(0, 0, 1512, 982)}, {"Left", Rect(-2560, 0, 2560, 1440)}}},
        {"a screen added over the primary goes beside it",
         [&](sim::Mac& m) { m.addScreen({.name = "Over", .frame = Rect(100, 0, 1920, 1080)}); },
         {{"Built-in Display", Rect(0, 0, 1512, 982)}, {"Over", Rect(1512, 0, 1920, 1080)}}},
        {"a name in use gets the next free number",
         [&](sim::Mac& m) {
             m.addScreen(side);
             m.addScreen({.name = "Display 2", .frame = Rect(3432, 0, 1280, 800)});
             m.addScreen({.name = "Built-in Display", .frame = Rect(4712, 0, 1280, 800)});
         },
         {{"Built-in Display", Rect(0, 0, 1512, 982)},
          {"Display 2", Rect(1512, 0, 1920, 1080)},
          {"Display 3", Rect(3432, 0, 1280, 800)},
          {"Built-in Display 2", Rect(4712, 0, 1280, 800)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Mac mac("default");
        c.change(mac);
        Frames seen;
        for (const sim::ScreenSpec& s : mac.screenSpecs())
            seen.emplace_back(s.name, s.frame);
        EXPECT_EQ(seen, c.expected);
    }
}

// A display set down at another's corner, or apart from every other, slides along the edge on its
// side until the two share as long a stretch as the shorter allows: whether a profile puts it there
// or it is added there, every display shares an edge with another.
TEST(Screens, ADisplayAtACornerOrApartSlidesAlongToShareAnEdge) {
    struct Case {
        const char* what;
        Rect given;
        Rect expected;
    };
    const std::vector<Case> cases = {
        {"at the laptop's top-right corner: it comes down beside it", Rect(1512, 982, 1920, 1080),
         Rect(1512, 0, 1920, 1080)},
        {"far up and to the left: it comes over the laptop, still as far left as it can",
         Rect(-3000, 2000, 3000, 2000), Rect(-1488, 982, 3000, 2000)},
        {"far down and to the right, a smaller one: its bottom at the laptop's", Rect(5000, -3000, 1280, 800),
         Rect(1512, 0, 1280, 800)},
        {"below the left corner, narrower: its left edge at the laptop's", Rect(-900, -1000, 800, 600),
         Rect(0, -600, 800, 600)},
    };
    // Each display shares a stretch of an edge with another.
    auto touching = [](const std::vector<sim::ScreenSpec>& screens) {
        for (std::size_t i = 0; i < screens.size(); ++i) {
            bool shares = false;
            for (std::size_t j = 0; j < screens.size() && !shares; ++j) {
                if (i == j) continue;
                const Rect a = screens[i].frame, b = screens[j].frame;
                const double alongY = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
                const double alongX = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
                shares = ((a.maxX() == b.minX() || b.maxX() == a.minX()) && alongY > 0) ||
                         ((a.maxY() == b.minY() || b.maxY() == a.minY()) && alongX > 0);
            }
            if (!shares) return false;
        }
        return true;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Profile profile = *sim::builtinProfile("notch");
        profile.screens.push_back({.name = "Display 2", .frame = c.given});
        sim::Mac loaded(profile);
        ASSERT_EQ(loaded.screenSpecs().size(), 2u);
        EXPECT_EQ(loaded.screenSpecs()[1].frame, c.expected) << "from a profile";
        EXPECT_TRUE(touching(loaded.screenSpecs()));

        sim::Mac added("notch");
        added.addScreen({.name = "Display 2", .frame = c.given});
        EXPECT_EQ(added.screenSpecs()[1].frame, c.expected) << "added";
        // A third beyond it keeps to the same rule against the one it ends up beside.
        added.addScreen({.name = "Display 3", .frame = c.given.offsetBy(c.given.width() / 2, 0)});
        EXPECT_TRUE(touching(added.screenSpecs()));
    }
}

// The screen that is left after the primary one leaves carries the whole menu bar: the clock
// stands at its right edge, where a click finds it.
TEST(Screens, TheScreenThatTakesTheMenuBarHoldsItsItems) {
    sim::Mac mac("default");
    mac.addScreen({.name = "Display 2", .frame = Rect(1512, 0, 1920, 1080)});
    mac.removeScreen(0);
    mac.runUntilIdle();
    const auto clock = mac.itemFrame(*mac.findItem("Clock"));
    ASSERT_TRUE(clock);
    EXPECT_LE(clock->maxX(), 1920);
    EXPECT_GT(clock->minX(), 1920 - 200);
    EXPECT_EQ(mac.itemPlacement(*mac.findItem("Clock")), ItemPlacement::visible);
}

// The picture draws a status item's title inside the item, its tail cut where the item ends, as
// the bar shows it: nothing of it reaches the bar beside the item.
TEST(Screens, ThePictureKeepsAnItemsTitleInsideTheItem) {
    auto titled = item("Weather", 60, 1000);
    titled.title = "Light snow over the harbour, minus three degrees, wind from the north";
    sim::Mac mac(plainWith({app("com.example.weather", {titled})}));
    mac.runUntilIdle();
    const Rect f = *mac.itemFrame(*mac.findItem("Weather"));
    const ui::Raster picture = sim::screenPicture(mac, nullptr);
    const double s = sim::pictureScale;
    // Ink: a pixel unlike the bar's own colour in its row (the wallpaper only changes downwards).
    auto ink = [&](double fromX, double toX) {
        int count = 0;
        for (int y = 0; y < static_cast<int>(24 * s); ++y) {
            const ui::Pixel bar = picture.pixel(static_cast<int>(300 * s), y);
            for (int x = static_cast<int>(fromX * s); x < static_cast<int>(toX * s); ++x) {
                const ui::Pixel p = picture.pixel(x, y);
                count += std::abs(p.r - bar.r) + std::abs(p.g - bar.g) + std::abs(p.b - bar.b) > 60;
            }
        }
        return count;
    };
    EXPECT_EQ(ink(f.minX() - 200, f.minX()), 0) << "nothing left of the item";
    EXPECT_GT(ink(f.minX(), f.midX()), 0) << "the title's head shows at the item's start";
}

TEST(Screens, WithoutScreensNothingIsLaidOut) {
    sim::Mac mac("plain");
    mac.removeScreen(0);
    mac.runUntilIdle();
    EXPECT_TRUE(mac.menuBarOrder().empty());
    EXPECT_DOUBLE_EQ(mac.menuBarThickness(), 0);
    EXPECT_EQ(mac.menuBarPicture(), "(no screens)\n");
}

} // namespace

namespace {

TEST(MenuBarLayout, PlacementFlagsPutItemsInTheNotchOverANeighbourOrBelowTheBar) {
    auto flagged = [](std::string name, double position, bool sim::StatusItemSpec::*flag) {
        auto s = item(std::move(name), 24, position);
        if (flag) s.*flag = true;
        return s;
    };
    sim::Profile p = *sim::builtinProfile("notch");
    p.applications = {app("com.example.q",
                          {flagged("Base", 10, nullptr), flagged("Over", 11, &sim::StatusItemSpec::stacked),
                           flagged("Gap", 12, &sim::StatusItemSpec::staysInNotch),
                           flagged("Low", 13, &sim::StatusItemSpec::offBar)})};
    sim::Mac mac(p);
    auto frameOf = [&](const std::string& name) { return *mac.itemFrame(*mac.findItem(name)); };
    const Rect base = frameOf("Base");
    // Stacked: 2 pt right of its right-hand neighbour, same row, taking no room of its own.
    EXPECT_DOUBLE_EQ(frameOf("Over").minX(), base.minX() + 2);
    EXPECT_DOUBLE_EQ(frameOf("Over").minY(), base.minY());
    EXPECT_DOUBLE_EQ(frameOf("Low").minX(), base.minX() - 24);
    EXPECT_LT(frameOf("Low").maxY(), base.minY());
    EXPECT_EQ(mac.itemPlacement(*mac.findItem("Gap")), ItemPlacement::behindNotch);
    const Rect gap = frameOf("Gap");
    EXPECT_DOUBLE_EQ(gap.midX(), 756);
}

TEST(MenuBarLayout, AnApplicationIconIsATemplateWhenItsProfileSaysSo) {
    auto a = app("com.example.t", {item("T", 24, 10)});
    a.templateIcon = true;
    sim::Mac mac(plainWith({a, app("com.example.f", {item("F", 24, 11)})}));
    sim::Mac::Scope scope(mac);
    for (const auto& running : ns::runningApplications())
        if (running.bundleIdentifier == "com.example.t" || running.bundleIdentifier == "com.example.f") {
            EXPECT_EQ(running.icon->isTemplate, running.bundleIdentifier == "com.example.t");
        }
}

} // namespace
