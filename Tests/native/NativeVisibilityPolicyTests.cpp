/*
 * Checks the rules that turn a set of hidden or rescued item identifiers into a plan, meaning the
 * bundles and system item numbers that are let through. The identifiers are first split into
 * bundles and numbers, the collapsed and expanded plans are built from those, and two plans are
 * compared by what they keep out. Further tests cover editing the set of rules, choosing where the
 * control is dragged in the lane, and choosing the runtime mode from the system version. Apart
 * from the last test, which needs simulated Macs, the functions get their input as arguments, so
 * the cases are plain tables of values.
 */
#include <gtest/gtest.h>

#include "Platform/sim/Mac.hpp"
#include "Platform/sim/Profile.hpp"
#include "Sources/native/NativeVisibilityPolicy.hpp"

// Readable failures: the bundles and the withheld numbers.
void PrintTo(const NativeVisibilityPlan& plan, std::ostream* out) {
    *out << "allowed {";
    for (const auto& bundle : plan.allowedBundleIdentifiers)
        *out << ' ' << bundle;
    *out << " } withheld {";
    // Prints the numbers that are missing from the plan, walking 0 to 255 with i on the next
    // allowed entry. With all but 6 allowed, i stops at the entry 7 while n is 6, so only 6 is
    // printed. This relies on the list being in ascending order: an entry out of order would stop
    // i and make the later numbers look withheld.
    for (int n = 0, i = 0; n < 256; ++n) {
        if (i < int(plan.allowedSystemItems.size()) && plan.allowedSystemItems[i] == n) {
            ++i;
        } else {
            *out << ' ' << n;
        }
    }
    *out << " }";
}

namespace {

using Ids = std::set<std::string>;
using Numbers = std::set<int>;
namespace Policy = NativeVisibilityPolicy;

// Corvane's own bundle, passed to the plan functions so that they can keep it allowed even when a
// rule names it.
const std::string own = "com.brimloft.corvane";
const std::string wifi = "com.apple.controlcenter::identifier:com.apple.menuextra.wifi";
const std::string battery = "com.apple.controlcenter::identifier:com.apple.menuextra.battery";
const std::string clock = "com.apple.controlcenter::identifier:com.apple.menuextra.clock";

// The full list of system numbers without the withheld ones, in ascending order as the plans are
// expected to hold them. For {6} it gives 0 to 5 and 7 to 255, which is 255 entries.
std::vector<int> allNumbersExcept(std::initializer_list<int> withheld) {
    std::vector<int> numbers;
    for (int n = 0; n < 256; ++n) {
        if (std::find(withheld.begin(), withheld.end(), n) == withheld.end()) numbers.push_back(n);
    }
    return numbers;
}

// The left area ends at x 660 and the right one starts at 852, so the notch is the 192 points
// between them. Both areas reach y 982, the top of the screen.
MenuBarScreenGeometry notchedScreen() {
    return {Rect(0, 0, 1512, 982), Rect(0, 945, 660, 37), Rect(852, 945, 660, 37)};
}

// 26 and 27 are the two sides of the limit; 15 and 30 show that the mode does not change again
// further out.
TEST(MenuBarRuntimeMode, NativeVisibilityFromVersion27) {
    EXPECT_EQ(menuBarRuntimeMode(15), MenuBarRuntimeMode::divider);
    EXPECT_EQ(menuBarRuntimeMode(26), MenuBarRuntimeMode::divider);
    EXPECT_EQ(menuBarRuntimeMode(27), MenuBarRuntimeMode::nativeVisibility);
    EXPECT_EQ(menuBarRuntimeMode(30), MenuBarRuntimeMode::nativeVisibility);
}

TEST(MenuBarSystemItem, NineNumberedRowsLookedUpIgnoringCase) {
    ASSERT_EQ(MenuBarSystemItem::all.size(), 9u);
    // A row's number has to equal its place in the table, so inserting or reordering rows would
    // change which item a number stands for.
    for (size_t i = 0; i < MenuBarSystemItem::all.size(); ++i)
        EXPECT_EQ(MenuBarSystemItem::all[i].number, int(i));
    // The row found carries the table's lower-case identifier, not the spelling that was asked
    // for.
    EXPECT_EQ(MenuBarSystemItem::item("COM.APPLE.MENUEXTRA.WIFI"),
              (MenuBarSystemItem{6, "com.apple.menuextra.wifi", false}));
    EXPECT_EQ(MenuBarSystemItem::item("com.apple.menuextra.clock"),
              (MenuBarSystemItem{2, "com.apple.menuextra.clock", true}));
    EXPECT_TRUE(MenuBarSystemItem::item("com.apple.menuextra.controlcenter")->isFixed);
    EXPECT_EQ(MenuBarSystemItem::item("com.apple.menuextra.airdrop"), std::nullopt);
    EXPECT_EQ(MenuBarSystemItem::item(""), std::nullopt);
}

TEST(NativeVisibilityPolicy, HiddenBundlesAndSystemNumbers) {
    struct Case {
        Ids identifiers;
        Ids bundles;
        Numbers numbers;
    };
    // Each case gives the identifiers and then the expected bundles and numbers. An ordinary
    // identifier loses what follows its marker and comes out in lower case. The two Spotlight
    // bundles bring each other in, whichever one is named. A Control Center item yields a number
    // and no bundle: battery is 0 and wifi is 6, hence {0, 6}.
    const Case cases[] = {
        {{}, {}, {}},
        {{"com.Example.App::status-item:1", "com.example.app"}, {"com.example.app"}, {}},
        {{"COM.APPLE.SPOTLIGHT::identifier:x"}, {"com.apple.spotlight", "com.apple.campo"}, {}},
        {{"com.apple.campo"}, {"com.apple.spotlight", "com.apple.campo"}, {}},
        {{wifi, battery}, {}, {0, 6}},
        {{"Com.Apple.ControlCenter::identifier:COM.APPLE.MENUEXTRA.WIFI"}, {}, {6}},
        // Fixed rows are never withheld.
        {{clock, "com.apple.controlcenter::identifier:com.apple.menuextra.controlcenter"}, {}, {}},
        // Nothing after the marker, an extra the table does not know, or no marker at all.
        {{"com.apple.controlcenter::identifier:",
          "com.apple.controlcenter::identifier:com.apple.menuextra.airdrop", "com.apple.controlcenter"},
         {},
         {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Policy::hiddenBundleIdentifiers(c.identifiers), c.bundles);
        EXPECT_EQ(Policy::hiddenSystemItemNumbers(c.identifiers), c.numbers);
    }
}

TEST(NativeVisibilityPolicy, CollapsedPlan) {
    // com.example.b runs twice and Corvane is absent. The plan is still expected to name each of
    // them once.
    const std::vector<std::string> running{"com.example.b", "Com.Example.Mixed", "com.apple.campo",
                                           "com.example.b"};

    EXPECT_EQ(Policy::plan({}, running, own),
              (NativeVisibilityPlan{{"Com.Example.Mixed", "com.apple.campo", own, "com.example.b"},
                                    allNumbersExcept({})}));

    // Matched ignoring case, listed as the workspace spells them; Spotlight's alias goes with it;
    // Corvane stays whatever the set says.
    const Ids hidden{"com.example.mixed::status-item:0", "com.apple.spotlight", own, wifi, clock};
    // Of the running bundles only com.example.b is left: Com.Example.Mixed is hidden by name and
    // com.apple.campo through Spotlight. The wifi rule withholds 6, whereas the clock is a fixed
    // row and withholds nothing.
    EXPECT_EQ(Policy::plan(hidden, running, own),
              (NativeVisibilityPlan{{own, "com.example.b"}, allNumbersExcept({6})}));
}

TEST(NativeVisibilityPolicy, ExpandedPlanKeepsOutOnlyWhatTheLatchHolds) {
    const std::vector<std::string> running{"com.example.a", "com.example.b", own};
    const std::vector<MenuBarScreenGeometry> notched{notchedScreen()};
    // One application and one system item, so both halves of the plan are exercised: com.example.a
    // drops out of the bundles and battery takes number 0 out.
    const Ids rescued{"com.example.a::status-item:1", battery};

    EXPECT_EQ(Policy::expandedPlan(MenuBarRuntimeMode::nativeVisibility, notched, false, false, rescued,
                                   running, own, std::nullopt),
              (NativeVisibilityPlan{{own, "com.example.b"}, allNumbersExcept({0})}));
    // The item being revealed from the tray goes through for the moment.
    EXPECT_EQ(Policy::expandedPlan(MenuBarRuntimeMode::nativeVisibility, notched, false, false, rescued,
                                   running, own, "com.example.a"),
              (NativeVisibilityPlan{{own, "com.example.a", "com.example.b"}, allNumbersExcept({0})}));

    // A copy, so widening its left area leaves the screen in notched as it was.
    MenuBarScreenGeometry touching = notchedScreen();
    touching.leftMenuBarArea->size.width = 852; // left maxX == right minX
    MenuBarScreenGeometry plain{Rect(0, 0, 1920, 1080), std::nullopt, std::nullopt};
    // Inputs for which there must be no plan at all. That differs from a plan that allows
    // everything: the expected result is nullopt.
    struct NoneCase {
        const char* why;
        MenuBarRuntimeMode mode;
        std::vector<MenuBarScreenGeometry> screens;
        bool collapsed;
        bool suppressed;
        Ids rescued;
        std::optional<std::string> revealed;
    };
    // The first six rows each spoil one condition of the call that gave a plan above: mode, notch,
    // screens, collapsed, suppressed or the rescued set. In the last three the set is not empty,
    // but nothing in it can be kept out. The revealed item is matched by its application, so
    // com.example.a::identifier:x frees com.example.a; Corvane and the fixed clock are never
    // withheld.
    const NoneCase none[] = {
        {"divider mode", MenuBarRuntimeMode::divider, notched, false, false, rescued, std::nullopt},
        {"areas touch",
         MenuBarRuntimeMode::nativeVisibility,
         {touching, plain},
         false,
         false,
         rescued,
         std::nullopt},
        {"no screens", MenuBarRuntimeMode::nativeVisibility, {}, false, false, rescued, std::nullopt},
        {"collapsed", MenuBarRuntimeMode::nativeVisibility, notched, true, false, rescued, std::nullopt},
        {"suppressed", MenuBarRuntimeMode::nativeVisibility, notched, false, true, rescued, std::nullopt},
        {"nothing rescued", MenuBarRuntimeMode::nativeVisibility, notched, false, false, {}, std::nullopt},
        {"only the revealed item",
         MenuBarRuntimeMode::nativeVisibility,
         notched,
         false,
         false,
         {"com.example.a"},
         "com.example.a::identifier:x"},
        {"only Corvane",
         MenuBarRuntimeMode::nativeVisibility,
         notched,
         false,
         false,
         {"Com.Brimloft.Corvane"},
         std::nullopt},
        {"only fixed items",
         MenuBarRuntimeMode::nativeVisibility,
         notched,
         false,
         false,
         {clock},
         std::nullopt},
    };
    for (const NoneCase& c : none) {
        EXPECT_EQ(Policy::expandedPlan(c.mode, c.screens, c.collapsed, c.suppressed, c.rescued, running, own,
                                       c.revealed),
                  std::nullopt)
            << c.why;
    }
}

TEST(NativeVisibilityPolicy, PlansThatDifferOnlyInAbsentApplicationsKeepOutTheSameItems) {
    const Ids running{"com.example.a", "com.example.b"};
    // Against the running applications this plan keeps out com.example.b and number 6.
    // com.example.gone is not running, so allowing it has no effect on the comparison.
    const NativeVisibilityPlan active{{"com.example.a", "com.example.gone", own}, allNumbersExcept({6})};

    // With no plan to compare against, the answer is no, even though the other plan is valid.
    EXPECT_FALSE(Policy::keepsOutSameItems(std::nullopt, active, running));
    // Dropping com.example.gone and spelling com.example.a differently changes nothing:
    // com.example.b and 6 are still what is kept out.
    EXPECT_TRUE(Policy::keepsOutSameItems(active, {{"Com.Example.A", own}, allNumbersExcept({6})}, running));
    // Here com.example.b is let through, so the numbers being equal is not enough.
    EXPECT_FALSE(Policy::keepsOutSameItems(
        active, {{"com.example.a", "com.example.b"}, allNumbersExcept({6})}, running));
    // The same running application is kept out, but 6 is no longer withheld, so the system numbers
    // alone make the plans differ.
    EXPECT_FALSE(Policy::keepsOutSameItems(active, {{"com.example.a"}, allNumbersExcept({})}, running));
}

TEST(NativeVisibilityPolicy, SettingABundleReplacesEveryRuleOfTheApplicationAndItsAlias) {
    // Three rules belong to one application under two spellings and with different endings. The
    // campo rule is there to be replaced through its alias, Spotlight.
    const Ids rules{
        "com.example.app",   "Com.Example.App::identifier:status", "com.example.app::status-item:2",
        "com.example.other", "com.apple.campo::status-item:0",     wifi};

    // False takes out all three rules of the application, whatever their case or ending, and adds
    // none.
    EXPECT_EQ(Policy::settingBundle("com.example.APP", false, rules),
              (Ids{"com.example.other", "com.apple.campo::status-item:0", wifi}));
    // True also clears the three old rules, then adds a single one for the whole application,
    // spelled as the caller gave it.
    EXPECT_EQ(Policy::settingBundle("com.example.APP", true, rules),
              (Ids{"com.example.APP", "com.example.other", "com.apple.campo::status-item:0", wifi}));
    // Setting Spotlight removes the campo rule as well, so the pair never ends up with two rules.
    // The rules of the other applications stay.
    EXPECT_EQ(Policy::settingBundle("com.apple.Spotlight", true, rules),
              (Ids{"com.apple.Spotlight", "com.example.app", "Com.Example.App::identifier:status",
                   "com.example.app::status-item:2", "com.example.other", wifi}));
    // System items are never touched by an application's rule.
    EXPECT_EQ(Policy::settingBundle("com.apple.controlcenter", false, {wifi}), (Ids{wifi}));
}

TEST(NativeVisibilityPolicy, SettingASystemItem) {
    const Ids rules{"com.example.app", "COM.APPLE.CONTROLCENTER::identifier:COM.APPLE.MENUEXTRA.WIFI",
                    battery};

    // The stored rule is in capitals and the argument in mixed case, yet they match and the rule
    // goes.
    EXPECT_EQ(Policy::settingSystemItem("com.apple.menuextra.WiFi", false, rules),
              (Ids{"com.example.app", battery}));
    // The capitalised rule is replaced, not joined by a second one, and the new rule has the
    // table's lower-case spelling.
    EXPECT_EQ(Policy::settingSystemItem("com.apple.menuextra.WiFi", true, rules),
              (Ids{"com.example.app", battery, wifi}));
    // An application whose owner only looks similar is left alone.
    EXPECT_EQ(Policy::settingSystemItem("com.apple.menuextra.wifi", false,
                                        {"com.example::identifier:com.apple.menuextra.wifi"}),
              (Ids{"com.example::identifier:com.apple.menuextra.wifi"}));
}

TEST(NativeControlPinning, DropPointBesideTheLeftmostItemOfTheLane) {
    using NativeControlPinning::dragDestination;
    const NativeControlPinning::HorizontalRange lane{852, 1512};
    const Rect control(1300, 0, 30, 37);

    struct Case {
        const char* why;
        std::vector<Rect> items;
        std::optional<Point> expected;
    };
    // The drop point lies 6 points left of the leftmost usable item, halfway down the 37 point
    // row: 900 - 6 = 894 and 18.5. For the item at 855 the result would be 849, so it is raised to
    // the lane's start, 852. Items 900 and 903 are stacked and both are ignored, which leaves 1100
    // - 6 = 1094. An item at 1500 ends at 1530, past the lane's end at 1512, and does not count.
    const Case cases[] = {
        {"leftmost candidate",
         {Rect(1000, 0, 30, 37), Rect(900, 0, 30, 37), Rect(1400, 0, 30, 37)},
         Point{894, 18.5}},
        {"never below the lane", {Rect(855, 0, 30, 37)}, Point{852, 18.5}},
        {"control already leftmost", {Rect(1340, 0, 30, 37)}, std::nullopt},
        {"within 1 pt of the leftmost", {Rect(1299.5, 0, 30, 37)}, std::nullopt},
        {"stacked pair only", {Rect(900, 0, 30, 37), Rect(903, 0, 30, 37)}, std::nullopt},
        {"stacked pair skipped",
         {Rect(900, 0, 30, 37), Rect(903, 0, 30, 37), Rect(1100, 0, 30, 37)},
         Point{1094, 18.5}},
        {"off the row", {Rect(900, 100, 30, 37)}, std::nullopt},
        {"left of the lane", {Rect(700, 0, 30, 37)}, std::nullopt},
        {"past the lane's end", {Rect(1500, 0, 30, 37)}, std::nullopt},
        {"zero width", {Rect(900, 0, 0, 37)}, std::nullopt},
        {"no items", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto point = dragDestination(control, c.items, lane, 6);
        // Compares presence first, so that the values are only read below when both exist.
        EXPECT_EQ(point.has_value(), c.expected.has_value()) << c.why;
        if (point && c.expected) {
            EXPECT_EQ(*point, *c.expected) << c.why;
        }
    }
    // A lane whose bounds came out inverted (a notch wider than what is right of it) has no place.
    EXPECT_EQ(dragDestination(control, {Rect(900, 0, 30, 37)}, {1512, 852}, 6), std::nullopt);
}

// A control behind the notch (the gap ends at 852) is moved onto the left edge of the leftmost lane
// item that leaves its width of lane free; nothing when it already starts inside the lane.
TEST(NativeControlPinning, AControlLeftOfTheLaneIsRescuedOntoALaneItem) {
    using NativeControlPinning::rescueAnchor;
    const NativeControlPinning::HorizontalRange lane{852, 1512};
    // The control spans 753 to 790 and is 37 wide, so an item needs to start at 852 + 37 = 889 or
    // later to leave it room.
    const Rect behindNotch(753, 0, 37, 37);

    struct Case {
        const char* why;
        Rect control;
        std::vector<Rect> items;
        std::optional<Rect> expected;
    };
    // An item at 862 leaves 10 points and is passed over for the one at 892, which leaves 40. At
    // 889 the room is exactly 37 and that is enough; at 860 it is 8 and there is no anchor. A
    // control at 840 starts left of 852, so it is still rescued although it reaches into the lane.
    const Case cases[] = {
        {"leftmost with room",
         behindNotch,
         {Rect(1000, 0, 30, 37), Rect(900, 0, 30, 37)},
         Rect(900, 0, 30, 37)},
        {"no room before the first",
         behindNotch,
         {Rect(862, 0, 30, 37), Rect(892, 0, 22, 37)},
         Rect(892, 0, 22, 37)},
        {"room exactly", behindNotch, {Rect(889, 0, 30, 37)}, Rect(889, 0, 30, 37)},
        {"no item leaves room", behindNotch, {Rect(860, 0, 30, 37)}, std::nullopt},
        {"straddling the notch's edge", Rect(840, 0, 37, 37), {Rect(1000, 0, 30, 37)}, Rect(1000, 0, 30, 37)},
        {"already in the lane", Rect(1300, 0, 37, 37), {Rect(900, 0, 30, 37)}, std::nullopt},
        {"stacked pair skipped",
         behindNotch,
         {Rect(900, 0, 30, 37), Rect(903, 0, 30, 37), Rect(1100, 0, 30, 37)},
         Rect(1100, 0, 30, 37)},
        {"off the row", behindNotch, {Rect(900, 100, 30, 37)}, std::nullopt},
        {"no items", behindNotch, {}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rescueAnchor(c.control, c.items, lane), c.expected) << c.why;
    // The bounds are swapped, so the lane has no width and even a well placed item gives no
    // anchor.
    EXPECT_EQ(rescueAnchor(behindNotch, {Rect(900, 0, 30, 37)}, {1512, 852}), std::nullopt);
}

} // namespace

namespace {

TEST(MenuBarRuntimeMode, TheRunningSystemDecides) {
    sim::Profile profile = *sim::builtinProfile("plain");
    profile.osMajorVersion = 26;
    // The profile is changed after this Mac is built, so the test counts on the Mac keeping
    // version 26.
    sim::Mac tahoe(profile);
    profile.osMajorVersion = 27;
    sim::Mac next(profile);
    {
        // currentMenuBarRuntimeMode() takes no argument and answers for the Mac whose Scope is in
        // force. The braces end this scope before the other Mac's begins.
        sim::Mac::Scope scope(tahoe);
        EXPECT_EQ(currentMenuBarRuntimeMode(), MenuBarRuntimeMode::divider);
    }
    {
        sim::Mac::Scope scope(next);
        EXPECT_EQ(currentMenuBarRuntimeMode(), MenuBarRuntimeMode::nativeVisibility);
    }
}

} // namespace
