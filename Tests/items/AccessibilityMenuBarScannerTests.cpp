/*
 * Exercises the accessibility scanner against a simulated Mac, first on element trees built by
 * hand, then on menu bars that the simulation lays out itself. The first group hangs a tree under
 * one application as its extras menu bar and checks what the walk returns, which elements it
 * messages and which items become records. The second launches applications from a profile and
 * follows items from scan to snapshot and back to the live element, including after items have
 * gone or changed size. Both read the simulation's message counters, so a test that counts has to
 * reset them after its setup and before the call it measures.
 */
#include "ItemsSimSupport.hpp"

#include "Platform/runtime/PropertyList.hpp"
#include "Platform/runtime/UserDefaults.hpp"
#include "Sources/items/AccessibilityMenuBarScanner.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <unordered_set>

namespace {

using namespace items_test;
namespace Scanner = AccessibilityMenuBarScanner;

// ---- The walk, on hand-built trees ----------------------------------------------------------------

class WalkTest : public SimTest {
  protected:
    // The tree needs a live process to belong to, so one application with a single status item is
    // launched first. The override set later replaces that item's menu bar as the root of the
    // walk.
    void SetUp() override {
        start(profile({app("Tree", 100)}));
        pid = mac->pidOf("com.example.Tree");
    }

    // Children are passed as ids that already exist, so trees are built from the leaves up. A node
    // is out of the walk's reach until it hangs, directly or through parents, under the root given
    // to useAsExtrasMenuBar.
    sim::NodeID node(const std::string& role, std::vector<sim::NodeID> children = {}) {
        sim::AXNodeSpec spec;
        spec.role = role;
        spec.children = std::move(children);
        return mac->addAXNode(pid, spec);
    }
    void useAsExtrasMenuBar(sim::NodeID root) { mac->setExtrasMenuBarOverride(pid, root); }

    std::vector<ax::Element> walk() { return Scanner::collectMenuBarItems(pid, "com.example.Tree", 0.5f); }

    // The distinct elements of the application that received at least one message.
    std::size_t elementsMessaged(const std::vector<sim::NodeID>& nodes) {
        // The counters are keyed by element hash, so count adds 1 for an element that was
        // messaged, however often, and 0 for one that was not. The sum is a number of elements,
        // not of messages.
        std::size_t n = 0;
        for (sim::NodeID id : nodes)
            n += mac->accessibilityStats().byElement.count(ax::hash(mac->elementForNode(id)));
        return n;
    }

    sim::Pid pid = 0;
};

TEST_F(WalkTest, VisitsAtMost512ElementsOfALargeTree) {
    std::vector<sim::NodeID> leaves;
    // 600 leaves and the root make 601 elements, 89 more than the budget of 512.
    for (int i = 0; i < 600; ++i)
        leaves.push_back(node("AXGroup"));
    const sim::NodeID root = node("AXMenuBar", leaves);
    useAsExtrasMenuBar(root);
    // Resetting here, after the tree is built, leaves just the messages of the walk below in the
    // counters.
    mac->resetAccessibilityStats();

    // Groups are visited but are not items, so the result is empty although the whole budget is
    // spent. The message counts therefore have to show how far the walk got.
    EXPECT_TRUE(walk().empty());
    std::vector<sim::NodeID> all = leaves;
    all.push_back(root);
    // The root counts against the budget too: 1 root and 511 leaves make 512.
    EXPECT_EQ(elementsMessaged(all), 512u);
    // The children beyond the budget are never read at all.
    EXPECT_EQ(elementsMessaged({leaves.back()}), 0u);
}

TEST_F(WalkTest, KeepsTheFirst128ItemsInWalkOrder) {
    std::vector<sim::NodeID> groups;
    std::vector<sim::NodeID> items;
    // Four groups of 50 give 200 items but just 205 elements with the groups and the root. That
    // stays well below the 512 element budget, so the cut at 128 can come from the item limit
    // alone.
    for (int g = 0; g < 4; ++g) {
        std::vector<sim::NodeID> inGroup;
        for (int i = 0; i < 50; ++i) {
            inGroup.push_back(node("AXMenuBarItem"));
            // Items are noted in the order they hang in the tree, which is the order the result is
            // compared with below.
            items.push_back(inGroup.back());
        }
        groups.push_back(node("AXGroup", inGroup));
    }
    useAsExtrasMenuBar(node("AXMenuBar", groups));

    auto found = walk();
    ASSERT_EQ(found.size(), 128u);
    // The 128 kept items are the 50 of the first group, the 50 of the second and the first 28 of
    // the third.
    for (std::size_t i = 0; i < found.size(); ++i)
        EXPECT_EQ(found[i], mac->elementForNode(items[i])) << i;
}

TEST_F(WalkTest, DescendsTwelveLevelsAndNoFurtherNorIntoItems) {
    // A chain of groups; items hang at depth 12 (found) and 13 (too deep), and one under an item.
    const sim::NodeID tooDeep = node("AXMenuBarItem");
    // This one sits at depth 13 and inside an item, so two rules exclude it at once. The item
    // nested under the shallow one below tests the second rule by itself.
    const sim::NodeID nested = node("AXMenuBarItem");
    const sim::NodeID atTwelve = node("AXMenuBarItem", {nested});
    sim::NodeID level = node("AXGroup", {tooDeep}); // depth 12
    const sim::NodeID depth12Group = level;
    // The item at depth 12 and the group at depth 12 are siblings. The walk must take the first
    // and may visit the second, but must not go on to that group's child at depth 13.
    level = node("AXGroup", {atTwelve, depth12Group}); // depth 11
    // Ten more groups are wrapped around the chain, for depths 10 down to 1, so that the outermost
    // one is a direct child of the menu bar.
    for (int depth = 10; depth >= 1; --depth)
        level = node("AXGroup", {level});
    // An item at depth 1 with another item at depth 3 below it. Depth does not exclude the inner
    // one, so its absence from the result shows that the walk stops at an item.
    const sim::NodeID shallow = node("AXMenuBarItem", {node("AXGroup", {node("AXMenuBarItem")})});
    useAsExtrasMenuBar(node("AXMenuBar", {level, shallow})); // depth 0

    auto found = walk();
    ASSERT_EQ(found.size(), 2u);
    // The item at depth 12 comes before the one at depth 1, because the walk finishes the first
    // child's whole branch before it turns to the next child. A walk level by level would swap the
    // two.
    EXPECT_EQ(found[0], mac->elementForNode(atTwelve));
    EXPECT_EQ(found[1], mac->elementForNode(shallow));
}

TEST_F(WalkTest, ElementsUnderSeveralParentsOrInALoopAreVisitedOnce) {
    const sim::NodeID item = node("AXMenuBarItem");
    const sim::NodeID a = node("AXGroup", {item});
    const sim::NodeID b = node("AXGroup", {item, a});
    // The loop can be closed only after both nodes exist, since children are given by id. The item
    // can now be reached through a, through b, and again on each turn of the loop. Without a
    // memory of visited elements it would be reported repeatedly.
    mac->axNode(a)->children.push_back(b); // a -> b -> a
    useAsExtrasMenuBar(node("AXMenuBar", {a, b}));

    auto found = walk();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], mac->elementForNode(item));
}

// Both applications are launched from the same spec, with two menu titles and no status items.
// They differ in the bundle identifier alone, so the "com.apple." one must be what opens the way
// to the main menu bar.
TEST_F(WalkTest, WithoutAnExtrasMenuBarOnlyTheSystemsOwnProcessesFallBackToTheMainMenuBar) {
    sim::ApplicationSpec plainApp;
    plainApp.bundleIdentifier = "com.example.MenusOnly";
    plainApp.name = "MenusOnly";
    plainApp.mainMenu = {{.title = "MenusOnly"}, {.title = "File"}};
    const sim::Pid third = mac->launch(plainApp);
    sim::ApplicationSpec systemApp = plainApp;
    systemApp.bundleIdentifier = "com.apple.MenusOnly";
    const sim::Pid system = mac->launch(systemApp);
    // The launches have to settle before the scanner can ask the new processes anything.
    mac->runUntilIdle();

    EXPECT_TRUE(Scanner::collectMenuBarItems(third, "com.example.MenusOnly", 0.5f).empty());
    // The two elements are the titles "MenusOnly" and "File" of the main menu.
    EXPECT_EQ(Scanner::collectMenuBarItems(system, "com.apple.MenusOnly", 0.5f).size(), 2u);
    // Found, but the system's items without an identity are not reported.
    EXPECT_TRUE(
        Scanner::scan(RunningApplicationSnapshot{"com.apple.MenusOnly", system, "MenusOnly"}, 0).empty());
}

// The limit is an upper bound: with three children, 0 gives none, 2 gives two, and 10 gives the
// three there are.
TEST_F(WalkTest, ChildrenReaderAnswersNothingBelowOneAndCutsToTheBudget) {
    const sim::NodeID root = node("AXMenuBar", {node("AXGroup"), node("AXGroup"), node("AXGroup")});
    const ax::Element e = mac->elementForNode(root);
    EXPECT_TRUE(Scanner::childElements(e, 0).empty());
    EXPECT_EQ(Scanner::childElements(e, 2).size(), 2u);
    EXPECT_EQ(Scanner::childElements(e, 10).size(), 3u);
    // Attributes of the wrong kind read as nothing.
    EXPECT_EQ(Scanner::pointAttribute("AXRole", e), std::nullopt);
    // The children are a list of elements and the role is a string, so each reader here meets a
    // value that exists but has another type. It must answer nullopt and not convert.
    EXPECT_EQ(Scanner::stringAttribute("AXChildren", e), std::nullopt);
}

// ---- Records and frame trust ---------------------------------------------------------------------

TEST_F(WalkTest, OnlyItemsWithATrustworthyFrameBecomeRecords) {
    // Builds an item whose frame differs in one respect per call. The identifier carries ten times
    // the width, so that 0.5 becomes "w5" and a surviving record can be told from the others.
    auto framed = [&](double width, bool readableSize) {
        sim::AXNodeSpec spec;
        spec.role = "AXMenuBarItem";
        spec.attributes["AXPosition"] = ax::Value(Point{400, 0});
        // Leaving the attribute out altogether gives an item with a position but no size, from
        // which no frame can be made.
        if (readableSize) spec.attributes["AXSize"] = ax::Value(Size{width, 24});
        spec.attributes["AXIdentifier"] = ax::Value("com.example.tree.w" + std::to_string(int(width * 10)));
        return mac->addAXNode(pid, spec);
    };
    const sim::NodeID narrow = framed(0.5, true);
    const sim::NodeID wide = framed(1000, true);
    const sim::NodeID unreadable = framed(30, false);
    sim::AXNodeSpec text;
    text.role = "AXMenuBarItem";
    text.attributes["AXPosition"] = ax::Value("400, 0"); // a position of the wrong kind
    text.attributes["AXSize"] = ax::Value(Size{30, 24});
    const sim::NodeID wrongKind = mac->addAXNode(pid, text);
    // The four items are all found by role. The frame test has to sort out three of them: one too
    // wide, one without a size, one whose position is a string.
    useAsExtrasMenuBar(node("AXMenuBar", {narrow, wide, unreadable, wrongKind}));

    auto records = Scanner::menuBarItemRecords(pid, "com.example.Tree");
    // Being half a point wide does not disqualify an item, while a width of 1000 does.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].element, mac->elementForNode(narrow));
    EXPECT_EQ(records[0].canonicalIdentifier, "com.example.tree.w5");
    // The scan goes by the same frame test, so it reports the same single item, with the bundle
    // identifier put in front of the item's own.
    auto snapshots = Scanner::scan(runningApp("com.example.Tree"), 0);
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].id, "com.example.Tree::identifier:com.example.tree.w5");
}

TEST_F(WalkTest, TheLabelIsTheFirstOfTitleDescriptionAndHelpWithText) {
    sim::AXNodeSpec spec;
    spec.role = "AXMenuBarItem";
    spec.attributes["AXPosition"] = ax::Value(Point{400, 0});
    spec.attributes["AXSize"] = ax::Value(Size{30, 24});
    // A title of blanks and a line break is present but has no text, so the search must go on to
    // the description. The help text is there to show that the search stops at the first hit.
    spec.attributes["AXTitle"] = ax::Value("  \n");
    // The description is an attributed string, with blanks around it. The expected label shows
    // that its plain text is read and trimmed.
    spec.attributes["AXDescription"] = ax::Value(ax::AttributedString{"  Sync status "});
    spec.attributes["AXHelp"] = ax::Value("Help text");
    useAsExtrasMenuBar(node("AXMenuBar", {mac->addAXNode(pid, spec)}));

    auto records = Scanner::menuBarItemRecords(pid, "com.example.Tree");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].metadata.label, "Sync status");
    EXPECT_EQ(records[0].metadata.role, "AXMenuBarItem");
    EXPECT_EQ(records[0].metadata.frame, Rect(400, 0, 30, 24));
    auto snapshots = Scanner::scan(runningApp("com.example.Tree"), 0);
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].name, "Sync status");
    EXPECT_EQ(snapshots[0].id, "com.example.Tree"); // the only item, without an identifier
}

// ---- Snapshots on a laid-out menu bar ------------------------------------------------------------

class ScanTest : public SimTest {};

TEST_F(ScanTest, IdentifierFormsFollowTheItemsOwnIdentifiers) {
    auto single = app("Single", 100);
    auto bare = app("Bare", 110);
    // Without an identifier, the application's sole item is named by the bundle identifier alone.
    // With several items an index is needed as well, as in the cases below.
    bare.items[0].identifier.reset();
    auto shared = app("Shared", {item("SharedA", 120), item("SharedB", 121)});
    // An identifier carried by two items tells neither of them apart, so both lose it and fall
    // back to their index.
    shared.items[1].identifier = shared.items[0].identifier;
    auto generated = app("Generated", {item("GenA", 130), item("GenB", 131)});
    // Identifiers that begin with "_NS:" are treated as none at all. The second one has blanks
    // around it, so the test for the prefix has to work on the trimmed text.
    generated.items[0].identifier = "_NS:12";
    generated.items[1].identifier = " _NS:40 ";
    auto spaced = app("Spaced", 140);
    spaced.items[0].identifier = "  status  ";
    start(profile({single, bare, shared, generated, spaced}));

    // The two lists run in parallel, one entry per item in scan order. An item whose identifier is
    // unusable has nullopt in the second list, even where the application did supply one.
    struct Case {
        std::string bundle;
        std::vector<std::string> ids;
        std::vector<std::optional<std::string>> accessibilityIdentifiers;
    };
    const std::vector<Case> cases = {
        {"com.example.Single",
         {"com.example.Single::identifier:com.example.Single.status"},
         {"com.example.Single.status"}},
        {"com.example.Bare", {"com.example.Bare"}, {std::nullopt}},
        {"com.example.Shared",
         {"com.example.Shared::status-item:0", "com.example.Shared::status-item:1"},
         {std::nullopt, std::nullopt}},
        {"com.example.Generated",
         {"com.example.Generated::status-item:0", "com.example.Generated::status-item:1"},
         {std::nullopt, std::nullopt}},
        {"com.example.Spaced", {"com.example.Spaced::identifier:status"}, {"status"}},
    };
    for (const auto& c : cases) {
        auto snapshots = Scanner::scan(runningApp(c.bundle), 0);
        // The sizes must agree before the loop, which uses the snapshot's position to index both
        // expected lists.
        ASSERT_EQ(snapshots.size(), c.ids.size()) << c.bundle;
        for (std::size_t i = 0; i < snapshots.size(); ++i) {
            EXPECT_EQ(snapshots[i].id, c.ids[i]) << c.bundle;
            EXPECT_EQ(snapshots[i].accessibilityIdentifier, c.accessibilityIdentifiers[i]) << c.bundle;
            EXPECT_EQ(snapshots[i].statusItemIndex, std::int64_t(i));
            EXPECT_EQ(snapshots[i].processIdentifier, mac->pidOf(c.bundle));
            EXPECT_FALSE(snapshots[i].isParked);
        }
    }
}

// Messages are the costly part of a scan, as each goes to another process. Reading role, frame,
// identifier and label one by one would multiply them, so the three ways in are held to the same
// count.
TEST_F(ScanTest, EachItemIsAskedOnceForEverythingTheScanReadsOfIt) {
    start(profile({app("Three", {item("One", 100), item("Two", 101), item("Three", 102)})}));
    const auto application = runningApp("com.example.Three");
    const std::vector<sim::ItemID> items = {itemNamed("One"), itemNamed("Two"), itemNamed("Three")};

    // One message to the application, one to its extras menu bar, one to each item.
    const std::vector<std::pair<const char*, std::function<std::size_t()>>> cases = {
        {"scan", [&] { return Scanner::scan(application, 0).size(); }},
        {"presence",
         [&] { return std::size_t(Scanner::extrasPresence({application}, 0.15f).at(0).frames.size()); }},
        {"records",
         [&] {
             return Scanner::menuBarItemRecords(application.processIdentifier, application.bundleIdentifier)
                 .size();
         }},
    };
    for (const auto& [what, run] : cases) {
        SCOPED_TRACE(what);
        mac->resetAccessibilityStats();
        EXPECT_EQ(run(), 3u);
        // For three items that is 1 + 1 + 3 = 5. An extra message to any element would raise the
        // total.
        EXPECT_EQ(mac->accessibilityStats().total, 5u);
        // Looking up an element that got no message yields 0 here, so an item that was skipped
        // fails this check just as one that was asked twice.
        for (sim::ItemID id : items)
            EXPECT_EQ(mac->accessibilityStats().byElement[ax::hash(mac->elementForItem(id))], 1u);
    }
}

TEST_F(ScanTest, ZonesSplitAtTheBoundaryAndTheMidpointOnItIsVisible) {
    start(profile({app("Left", 300), app("Right", 100)}));
    const Rect right = axFrame(itemNamed("Right"));
    const Rect left = axFrame(itemNamed("Left"));
    // The boundary is exactly the midpoint of the right item, which pins the comparison: a
    // midpoint equal to the boundary counts as visible. The left application is passed first, so
    // the order of the result must come from the zones and not from the input.
    auto snapshots = Scanner::scan(std::vector<RunningApplicationSnapshot>{runningApp("com.example.Left"),
                                                                           runningApp("com.example.Right")},
                                   right.midX());
    ASSERT_EQ(snapshots.size(), 2u);
    EXPECT_EQ(snapshots[0].name, "Right"); // visible items first
    EXPECT_EQ(snapshots[0].zone, MenuBarZone::visible);
    EXPECT_EQ(snapshots[0].frame, right);
    EXPECT_EQ(snapshots[1].name, "Left");
    EXPECT_EQ(snapshots[1].zone, MenuBarZone::hidden);
    EXPECT_EQ(snapshots[1].frame, left);
}

TEST_F(ScanTest, TheSystemsItemsAreReportedOnlyWhenKnownAndTheFixedOnesCannotMove) {
    auto profileWithSystem = profile({app("Other", 100)});
    // A description is not enough for an item of the system: without an identifier this one must
    // stay out of the scan.
    sim::StatusItemSpec unknown = item("Mystery", 15);
    unknown.identifier.reset();
    unknown.description = "Something";
    profileWithSystem.systemItems = {unknown};
    auto other = profileWithSystem.applications[0];
    other.items[0].identifier.reset();
    other.items[0].description.reset();
    profileWithSystem.applications = {other};
    start(profileWithSystem);

    auto system = Scanner::scan(runningApp("com.apple.controlcenter"), 0);
    std::set<std::string> ids;
    for (const auto& s : system) {
        ids.insert(s.id);
        EXPECT_FALSE(s.isMovable) << s.id;
    }
    // The clock and the control center item are the fixed ones that remain. Comparing whole sets
    // also proves that the described item without an identifier is missing.
    EXPECT_EQ(ids, (std::set<std::string>{
                       "com.apple.controlcenter::identifier:com.apple.menuextra.clock",
                       "com.apple.controlcenter::identifier:com.apple.menuextra.controlcenter"}));
    // Another application's item without identifier or label is still reported, and movable.
    auto others = Scanner::scan(runningApp("com.example.Other"), 0);
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(others[0].id, "com.example.Other");
    EXPECT_EQ(others[0].name, "Other");
    EXPECT_TRUE(others[0].isMovable);
}

// These items offer neither identifier nor label, so their names have to come from the server's
// stored preferences. The listed extras and their positions are matched with the frames on screen.
TEST_F(ScanTest, TheSystemUIServersUnnamedItemsAreNamedByTheirStoredPositions) {
    auto p = profile({});
    // The stored positions are 5 for this one and 12 for the other. The smaller number belongs
    // further right, which is what lets the scanner assign the two names.
    sim::StatusItemSpec vpn = item("VPN", 5);
    vpn.identifier.reset();
    vpn.description.reset();
    vpn.menuExtraBundleIdentifier = "com.apple.menuextra.VPN";
    vpn.autosaveName = "";
    sim::StatusItemSpec text = item("Input", 12);
    text.identifier.reset();
    text.description.reset();
    text.menuExtraBundleIdentifier = "com.apple.menuextra.textinput";
    text.autosaveName = "";
    p.systemItems = {vpn, text};
    start(p);
    const RunningApplicationSnapshot server = runningApp("com.apple.systemuiserver");

    auto snapshots = Scanner::scan(server, 0);
    ASSERT_EQ(snapshots.size(), 2u);
    std::map<std::string, Rect> frameOf;
    for (const auto& s : snapshots)
        frameOf[*s.accessibilityIdentifier] = s.frame;
    // The identifier comes back in lower case, although the spec above spells it "VPN".
    ASSERT_TRUE(frameOf.contains("com.apple.menuextra.vpn"));
    ASSERT_TRUE(frameOf.contains("com.apple.menuextra.textinput"));
    // The smaller stored position names the item further right.
    EXPECT_GT(frameOf["com.apple.menuextra.vpn"].midX(), frameOf["com.apple.menuextra.textinput"].midX());
    EXPECT_EQ(snapshots[0].id.rfind("com.apple.systemuiserver::identifier:com.apple.menuextra.", 0), 0u);

    // With only one of them listed, the two items cannot be told apart: neither is reported.
    auto& defaults = mac->defaults("com.apple.systemuiserver");
    // The simulation must have listed both extras to begin with, or shortening the list below
    // would prove nothing.
    auto extras = defaults.stringArray("menuExtras");
    ASSERT_TRUE(extras && extras->size() == 2);
    // One name now faces two items. Assigning it to either would be a guess, and a wrong guess
    // would move or open the wrong item.
    defaults.set("menuExtras", rt::PlistValue(rt::PlistValue::Array{rt::PlistValue(extras->front())}));
    EXPECT_TRUE(Scanner::scan(server, 0).empty());
}

TEST_F(ScanTest, TwoRunningCopiesOfOneApplicationNeverShareAnIdentifier) {
    auto twin = app("Twin", 100);
    start(profile({twin, app("Pair", {item("PairA", 110), item("PairB", 111)})}));
    // The second copy keeps the same bundle and item identifiers and differs in its position, so
    // the identifiers of the two copies collide.
    twin.items[0].preferredPosition = 105;
    mac->launch(twin);
    auto pair = app("Pair", {item("PairA", 120), item("PairB", 121)});
    mac->launch(pair);
    mac->runUntilIdle();

    std::vector<RunningApplicationSnapshot> apps;
    // The system's own processes run in the simulation too. Filtering by prefix leaves the two
    // copies of Twin and the two of Pair.
    for (const sim::Process* p : mac->runningProcesses())
        if (p->spec.bundleIdentifier.starts_with("com.example."))
            apps.push_back({p->spec.bundleIdentifier, p->pid, p->spec.name});
    ASSERT_EQ(apps.size(), 4u);

    auto snapshots = Scanner::scan(apps, 0);
    ASSERT_EQ(snapshots.size(), 6u);
    std::set<std::string> ids;
    for (const auto& s : snapshots)
        ids.insert(s.id);
    // The first copy keeps its identifiers, and the later copy falls back to an index that runs on
    // across the copies. Pair's first copy takes 0 and 1, so the second copy's items become 2 and
    // 3. Starting again at 0 for each process could give two items the same id.
    EXPECT_EQ(ids,
              (std::set<std::string>{"com.example.Twin::identifier:com.example.Twin.status",
                                     "com.example.Twin::status-item:1",
                                     "com.example.Pair::identifier:com.example.PairA.status",
                                     "com.example.Pair::identifier:com.example.PairB.status",
                                     "com.example.Pair::status-item:2", "com.example.Pair::status-item:3"}));
    // Each copy's items are still found again in their own process.
    for (const auto& s : snapshots) {
        // An index that counts across copies cannot be used directly within one process, so
        // finding the item again has to lead back to the right copy. The process and the position
        // are both compared, because the copies look alike otherwise.
        auto element = Scanner::resolveElement(s);
        ASSERT_TRUE(element) << s.id;
        std::int32_t pid = 0;
        ax::getPid(*element, pid);
        EXPECT_EQ(pid, s.processIdentifier) << s.id;
        EXPECT_EQ(Scanner::pointAttribute("AXPosition", *element), std::optional(s.frame.origin)) << s.id;
    }
    // One copy alone keeps the ordinary identifiers.
    EXPECT_EQ(Scanner::scan(std::vector{apps[2]}, 0)[0].id,
              "com.example.Twin::identifier:com.example.Twin.status");
}

// ---- Finding an item again ------------------------------------------------------------------------

TEST_F(ScanTest, AnItemIsFoundAgainByItsIdentifierAfterTheOrderChanged) {
    auto trio = app("Trio", {item("One", 100), item("Two", 101), item("Three", 102)});
    // The third item gets an identifier that the scanner rejects, so its snapshot can be found
    // again by index alone.
    trio.items[2].identifier = "_NS:7";
    start(profile({trio}));
    const auto before = Scanner::scan(runningApp("com.example.Trio"), 0);
    ASSERT_EQ(before.size(), 3u);
    const MenuBarItemSnapshot two = before[1];
    EXPECT_EQ(two.accessibilityIdentifier, "com.example.Two.status");

    // The application's first item goes away: the indices shift, the identifier still finds it.
    mac->removeStatusItem(itemNamed("One"));
    mac->runUntilIdle();
    auto element = Scanner::resolveElement(two);
    ASSERT_TRUE(element);
    EXPECT_EQ(*element, mac->elementForItem(itemNamed("Two")));
    // An item without a usable identifier is found by its index, which now names another item.
    const MenuBarItemSnapshot three = before[2];
    EXPECT_EQ(three.accessibilityIdentifier, std::nullopt);
    EXPECT_EQ(Scanner::resolveElement(three), std::nullopt); // index 2 is out of range now
    // An identifier that no item carries any more falls back to the remembered index for other
    // applications' items, where identifiers may change between launches.
    EXPECT_EQ(Scanner::resolveElement(before[0]), std::optional(mac->elementForItem(itemNamed("Two"))));
}

TEST_F(ScanTest, WithoutATrustworthyFrameTheItemIsFoundByItsIdentifierAlone) {
    start(profile({app("Wide", {item("Narrow", 100), item("Huge", 101)})}));
    // The snapshot has to be taken while the item still has an acceptable width, since a scan
    // after the change would leave it out.
    auto snapshots = Scanner::scan(runningApp("com.example.Wide"), 0);
    ASSERT_EQ(snapshots.size(), 2u);
    const MenuBarItemSnapshot huge = snapshots[1];
    // The item grows beyond the frame test: no record any more, but the walk still finds it.
    mac->setItemWidth(itemNamed("Huge"), 1200);
    mac->runUntilIdle();
    // Looking for a record needs a trustworthy frame and fails now. Looking for the element does
    // not, and can still match the identifier.
    EXPECT_EQ(Scanner::resolveRecord(huge), std::nullopt);
    EXPECT_EQ(Scanner::resolveElement(huge), std::optional(mac->elementForItem(itemNamed("Huge"))));
}

TEST_F(ScanTest, AnAmbiguousSystemItemIsNotGuessed) {
    auto p = profile({});
    p.systemItems = {item("SoundA", 20), item("SoundB", 21)};
    p.systemItems[0].identifier = "com.apple.menuextra.sound";
    p.systemItems[1].identifier = "com.apple.menuextra.sound";
    start(p);
    // The snapshot is put together by hand, because a scan would not give an identifier shared by
    // two items to either of them.
    MenuBarItemSnapshot sound;
    sound.bundleIdentifier = "com.apple.controlcenter";
    sound.processIdentifier = mac->controlCenterPid();
    sound.accessibilityIdentifier = "com.apple.menuextra.sound";
    // The index is in range, so a fallback to it would find some element. For an item of the
    // system that fallback must not happen, and the answer is nothing at all.
    sound.statusItemIndex = 0;
    EXPECT_EQ(Scanner::resolveElement(sound), std::nullopt);
}

// ---- Extras presence ---------------------------------------------------------------------------------

TEST_F(ScanTest, PresenceCountsItemsAndKeepsOnlyTrustworthyFramesInInputOrder) {
    start(profile({app("First", {item("Fine", 100), item("Huge", 101)}), app("Second", 110),
                   app("Empty", std::vector<sim::StatusItemSpec>{})}));
    mac->setItemWidth(itemNamed("Huge"), 1000);
    mac->runUntilIdle();

    // Of the four applications asked, the system's is left out, and so is the one without items.
    // The other two must keep the order of the call, Second before First, although First was
    // listed earlier in the profile.
    auto presences =
        Scanner::extrasPresence({runningApp("com.example.Second"), runningApp("com.apple.controlcenter"),
                                 runningApp("com.example.Empty"), runningApp("com.example.First")},
                                0.15f);
    ASSERT_EQ(presences.size(), 2u);
    EXPECT_EQ(presences[0].bundleIdentifier, "com.example.Second");
    EXPECT_EQ(presences[0].itemCount, 1);
    EXPECT_EQ(presences[1].bundleIdentifier, "com.example.First");
    EXPECT_EQ(presences[1].applicationName, "First");
    EXPECT_EQ(presences[1].processIdentifier, mac->pidOf("com.example.First"));
    // The count and the frames may differ: the item that is 1000 wide is counted, but its frame is
    // dropped.
    EXPECT_EQ(presences[1].itemCount, 2);
    EXPECT_EQ(presences[1].frames, std::vector<Rect>{axFrame(itemNamed("Fine"))});
}

TEST_F(ScanTest, PresenceOfNoneOrOnlySystemApplicationsSendsNoMessage) {
    start(profile({app("Any", 100)}));
    mac->resetAccessibilityStats();
    // An empty list must work and cost nothing. The system's processes have to be dropped before
    // the first message, not after their answers are in.
    EXPECT_TRUE(Scanner::extrasPresence({}, 0.15f).empty());
    EXPECT_TRUE(Scanner::extrasPresence(
                    {runningApp("com.apple.controlcenter"), runningApp("com.apple.systemuiserver")}, 0.15f)
                    .empty());
    EXPECT_EQ(mac->accessibilityStats().total, 0u);
}

TEST_F(ScanTest, AnApplicationThatDoesNotAnswerCostsOnlyItsTimeout) {
    start(profile({app("Hung", 100), app("Fine", 110)}));
    mac->setAnswersAccessibility(mac->pidOf("com.example.Hung"), false);
    // Time is the simulation's own uptime, so the wait is measured without depending on the speed
    // of the machine that runs the test.
    const rt::Duration started = mac->uptime();
    auto presences =
        Scanner::extrasPresence({runningApp("com.example.Hung"), runningApp("com.example.Fine")}, 0.15f);
    const double elapsed = rt::toSeconds(mac->uptime() - started);
    ASSERT_EQ(presences.size(), 1u);
    EXPECT_EQ(presences[0].bundleIdentifier, "com.example.Fine");
    // One timeout of 0.15 seconds may pass, with a little room for the answers of the other
    // application. A second message to the silent one would bring the total to about 0.3 and fail
    // here.
    EXPECT_NEAR(elapsed, 0.15, 0.011);
}

} // namespace
