/*
 * Checks on a simulated Mac how status items are listed and how accessibility menus become a
 * PinnedMenuNode tree. The fixture starts one player application with two status items and a main
 * menu; the tests find an element, press it open where needed, and hand it to a MenuTreeReader.
 * The reader's depth and node limits bound the tree, while its elements vector holds the
 * accessibility elements that nodes refer to by index. Paths of titles are then resolved against
 * the tree.
 */
#include "Sources/pins/MenuTreeReader.hpp"

#include "Platform/api/Workspace.hpp"
#include "Platform/sim/Mac.hpp"

#include <gtest/gtest.h>

namespace {

// The four entries each feed a check: a submenu entry with a shortcut, a checked entry, a
// separator and a disabled entry. The modifier value 5 has to read back as Control, Shift and
// Command. Adding or removing an entry changes the element count of 7 that the first test expects.
sim::StatusItemSpec playerItem(double position, std::string description) {
    sim::StatusItemSpec s;
    s.description = std::move(description);
    s.width = 24;
    s.preferredPosition = position;
    s.menu = {
        {.title = "Playback", .submenu = {{.title = "Next Track", .keyEquivalent = "K", .keyModifiers = 5}}},
        {.title = "Shuffle", .checked = true},
        {.separator = true},
        {.title = "Export\u2026", .enabled = false}};
    return s;
}

sim::ApplicationSpec player(std::vector<sim::StatusItemSpec> items) {
    sim::ApplicationSpec a;
    a.bundleIdentifier = "com.lanternfly.player";
    a.name = "Lanternfly";
    a.items = std::move(items);
    a.mainMenu = {{.title = "Lanternfly", .submenu = {{.title = "About"}}},
                  {.title = "File", .submenu = {{.title = "Save", .submenu = {{.title = "As PDF"}}}}},
                  {.title = "View", .submenu = {{.title = "Zoom"}}}};
    return a;
}

class MenuReadingTest : public ::testing::Test {
  protected:
    // The scope is built from mac, so mac must stay declared before it: members are constructed in
    // declaration order and destroyed in reverse.
    MenuReadingTest() : mac(profile()), scope(mac) { pid = mac.pidOf("com.lanternfly.player"); }
    // Static because it runs while the members are still being constructed. The built-in profile
    // is copied, and only the copy's application list is replaced.
    static sim::Profile profile() {
        sim::Profile p = *sim::builtinProfile("plain");
        p.applications = {player({playerItem(300, "Lanternfly"), playerItem(100, "Queue")})};
        return p;
    }
    sim::Mac mac;
    sim::Mac::Scope scope;
    sim::Pid pid = 0;
};

TEST_F(MenuReadingTest, ReadsAnOpenStatusMenuIntoTheTreeModel) {
    auto items = LiveStatusItems::items("com.lanternfly.player");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].index, 0);
    EXPECT_EQ(items[1].index, 1);
    // The items are told apart by label, so the checks hold whichever of the positions 300 and 100
    // is listed first. A label equal to the application's name is shown once; another label
    // follows the name after a colon.
    const auto& first = items[0].label == "Lanternfly" ? items[0] : items[1];
    EXPECT_EQ(first.displayName(), "Lanternfly");
    const auto& queue = items[0].label == "Queue" ? items[0] : items[1];
    EXPECT_EQ(queue.displayName(), "Lanternfly: Queue");

    // The item has to be pressed first, since the shown-menu attribute is read from it only once
    // its menu is open.
    ASSERT_EQ(ax::performAction(first.element, "AXPress"), ax::Error::success);
    const auto menu = MenuAX::element("AXShownMenuUIElement", first.element);
    ASSERT_TRUE(menu);
    MenuTreeReader reader(MenuTreeReader::statusMenuDepth, MenuTreeReader::statusMenuNodes);
    // The counters are cleared after the menu was opened and found, so only the read is measured:
    // 7 elements allow at most 14 messages.
    mac.resetAccessibilityStats();
    const PinnedMenuNode root = reader.read(*menu);
    EXPECT_EQ(reader.elements.size(), 7u); // menu, 4 entries, the submenu and its entry
    // Each message is a round trip to the menu's application: a node's attributes come in one,
    // its actions in a second.
    EXPECT_LE(mac.accessibilityStats().total, 2 * reader.elements.size());

    // Titles match without regard to case. std::get throws if the path resolved to anything but
    // Resolved, which also fails the test.
    const auto resolved = std::get<PinnedMenuNode::Resolved>(
        root.resolve({{"PLAYBACK", std::nullopt}, {"next track", std::nullopt}}));
    const PinnedMenuNode& next = *resolved.trail.back();
    EXPECT_EQ(next.shortcut, "\u2303\u21e7\u2318K");
    // elementIndex leads from the node back to the element it was read from. It is an index into
    // this reader's vector, so it means nothing with another reader.
    EXPECT_EQ(MenuAX::string("AXTitle", reader.elements[static_cast<std::size_t>(next.elementIndex)]),
              "Next Track");

    const auto shuffle = std::get<PinnedMenuNode::Resolved>(root.resolve({{"Shuffle", std::nullopt}}));
    EXPECT_EQ(PinnedActionPolicy::exclusion(shuffle.trail), PinnedActionPolicy::NodeExclusion::toggle);
    // Three dots typed in a path match the single ellipsis character in the menu, and a disabled
    // entry still resolves; the policy is what rules it out.
    const auto exported = std::get<PinnedMenuNode::Resolved>(root.resolve({{"Export...", std::nullopt}}));
    EXPECT_EQ(PinnedActionPolicy::exclusion(exported.trail), PinnedActionPolicy::NodeExclusion::disabled);
}

TEST_F(MenuReadingTest, AllListsOtherApplicationsLeftToRight) {
    const auto all = LiveStatusItems::all();
    std::vector<std::string> ours;
    double previousX = -1e9;
    // Once an item without a frame has been seen, a later item with one breaks the order. Items
    // with frames may share an x position, as the comparison allows equality.
    bool framelessSeen = false;
    for (const auto& item : all) {
        if (item.frame) {
            EXPECT_FALSE(framelessSeen) << "items without a frame come last";
            EXPECT_GE(item.frame->origin.x, previousX);
            previousX = item.frame->origin.x;
        } else {
            framelessSeen = true;
        }
        if (item.bundleIdentifier == "com.lanternfly.player") ours.push_back(*item.label);
    }
    EXPECT_EQ(ours.size(), 2u);
}

TEST_F(MenuReadingTest, SnapshotsTheMenuBarShallowButForThePathsMenu) {
    const auto menuBar = MenuAX::element("AXMenuBar", ax::createApplication(pid));
    ASSERT_TRUE(menuBar);
    MenuTreeReader reader(MenuTreeReader::menuBarDepth, MenuTreeReader::menuBarNodes);
    // Without a step to follow, the snapshot stops at the top-level titles, leaving all three
    // without children.
    const auto shallow = reader.snapshotMenuBar(*menuBar, std::nullopt);
    ASSERT_EQ(shallow.children.size(), 3u);
    for (const auto& top : shallow.children)
        EXPECT_TRUE(top.children.empty());

    // A first step opens up just the matching title, here "File" despite the lower case. Its whole
    // branch is read, down to "As PDF" on the third level, while its neighbours stay empty.
    const auto deep = reader.snapshotMenuBar(*menuBar, PinnedMenuStep{"file", std::nullopt});
    EXPECT_TRUE(deep.children[0].children.empty());
    EXPECT_TRUE(deep.children[2].children.empty());
    const auto saved =
        deep.resolve({{"File", std::nullopt}, {"Save", std::nullopt}, {"As PDF", std::nullopt}});
    EXPECT_TRUE(std::holds_alternative<PinnedMenuNode::Resolved>(saved));
}

TEST_F(MenuReadingTest, ReadsHandBuiltTreesWithinTheirBounds) {
    auto node = [&](sim::AXNodeSpec spec) { return mac.addAXNode(pid, std::move(spec)); };
    // A chain ten deep with a cycle back to the root, plus odd attributes on the first element.
    const sim::NodeID root = node({.role = "AXMenu"});
    sim::NodeID previous = root;
    std::vector<sim::NodeID> chain;
    for (int i = 0; i < 10; ++i) {
        const sim::NodeID next = node(
            {.role = "AXMenuItem", .attributes = {{"AXTitle", ax::Value("Level " + std::to_string(i))}}});
        // Each new item hangs under the one before, so Level 0 becomes the root's first child. The
        // siblings are appended later and take places 1 to 4, which the checks below rely on.
        mac.axNode(previous)->children.push_back(next);
        chain.push_back(next);
        previous = next;
    }
    mac.axNode(previous)->children.push_back(root);
    // Siblings of the first level: wrong types, no role, and the shortcut cases.
    const sim::NodeID odd =
        node({.attributes = {{"AXTitle", ax::Value(3)}, {"AXEnabled", ax::Value("yes")}}});
    // The value 8 takes Command out of the shortcut, leaving a bare "K".
    const sim::NodeID plainK = node({.role = "AXMenuItem",
                                     .attributes = {{"AXTitle", ax::Value("K")},
                                                    {"AXMenuItemCmdChar", ax::Value("K")},
                                                    {"AXMenuItemCmdModifiers", ax::Value(8)}}});
    // Modifiers of the wrong type are treated as if absent, which gives the default of Command
    // alone.
    const sim::NodeID unreadable = node({.role = "AXMenuItem",
                                         .attributes = {{"AXTitle", ax::Value("U")},
                                                        {"AXMenuItemCmdChar", ax::Value("K")},
                                                        {"AXMenuItemCmdModifiers", ax::Value("x")}}});
    const sim::NodeID box =
        node({.role = "AXCheckBox",
              .attributes = {{"AXDescription", ax::Value(" Mute ")}, {"AXValue", ax::Value(1)}}});
    for (auto id : {odd, plainK, unreadable, box})
        mac.axNode(root)->children.push_back(id);

    MenuTreeReader deepReader(6, 600);
    const auto tree = deepReader.read(mac.elementForNode(root));
    // Following first children from the root passes Level 0 to Level 5, six steps, which is the
    // reader's depth limit.
    const PinnedMenuNode* walk = &tree;
    int depth = 0;
    while (!walk->children.empty())
        walk = &walk->children[0], ++depth;
    EXPECT_EQ(depth, 6) << "the chain ends at the depth limit, the cycle never reached";
    ASSERT_EQ(tree.children.size(), 5u);
    EXPECT_EQ(tree.children[1].role, "?");
    EXPECT_EQ(tree.children[1].title, std::nullopt);
    EXPECT_TRUE(tree.children[1].isEnabled);
    EXPECT_EQ(tree.children[2].shortcut, "K");
    EXPECT_EQ(tree.children[3].shortcut, "\u2318K");
    // Without a title the description serves instead, trimmed of its blanks.
    EXPECT_EQ(tree.children[4].title, "Mute");
    EXPECT_TRUE(tree.children[4].isChecked);

    // Depth 20 leaves the budget of 8 to decide. The reader goes down before it goes sideways, so
    // the root and Level 0 to Level 6 use it up and the other four children of the root are never
    // reached.
    MenuTreeReader smallReader(20, 8);
    const auto cut = smallReader.read(mac.elementForNode(root));
    EXPECT_EQ(smallReader.elements.size(), 8u);
    EXPECT_EQ(cut.children.size(), 1u) << "siblings after the budget's end are missing";
}

} // namespace
