/*
 * Checks the rules that turn a clicked accessibility element into either a replayable list of menu
 * steps or a refusal with a message. The tests follow the data: a chain of elements is classified,
 * its titles are collected, and these titles, with a menu tree and an element index where there is
 * one, become steps. The last tests cover the refusal texts and the tray items refused by their
 * identity. The step tests share one sample menu, so a change to its items or their order reaches
 * several expectations.
 */
#include "Sources/recording/PinRecordingRules.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using E = PinRecordingElement;
using Hit = PinRecordingHit;
using A = PinRecordingAnchor;
using Steps = std::vector<PinnedMenuStep>;
using NodeExclusion = PinnedActionPolicy::NodeExclusion;

E item(std::optional<std::string> title, bool submenu = false) {
    return {"AXMenuItem", std::move(title), submenu};
}
E other(const std::string& role, std::optional<std::string> title = std::nullopt) {
    return {role, std::move(title), false};
}

// The chain starts at the element that was hit and runs outwards to its ancestors. A menu item
// counts as the leaf only among the first three elements, so one at position four gives
// notMenuItem even with a status item anchor.
TEST(RecordingRulesTest, ClassifiesChainsFirstRuleFirst) {
    struct Case {
        const char* name;
        std::vector<E> chain;
        A anchor;
        bool known;
        Hit expected;
    };
    // The order of the rules shows where two could apply: a submenu opener wins over the menu bar
    // anchor. The known flag decides only the unanchored leaf, where true gives statusMenuItem and
    // false unanchoredMenuItem; the status item case passes with it false.
    const std::vector<Case> cases = {
        {"leaf below a static text, from a status item",
         {other("AXStaticText"), item("Open"), other("AXMenu"), other("AXMenuExtra")},
         A::statusItem,
         false,
         Hit::statusMenuItem},
        {"no menu item among the first three",
         {other("AXGroup"), other("AXGroup"), other("AXGroup"), item("Deep")},
         A::statusItem,
         true,
         Hit::notMenuItem},
        {"a submenu opener whatever the anchor",
         {item("More", true), other("AXMenu")},
         A::appMenuBar,
         true,
         Hit::submenuOpener},
        {"the application's menu bar",
         {item("Save"), other("AXMenu"), other("AXMenuBarItem", "File")},
         A::appMenuBar,
         false,
         Hit::appMenuItem},
        {"unanchored with a status menu read",
         {item("Open"), other("AXMenu")},
         A::none,
         true,
         Hit::statusMenuItem},
        {"unanchored without one", {item("Open"), other("AXMenu")}, A::none, false, Hit::unanchoredMenuItem},
        {"a menu bar item itself", {other("AXMenuBarItem", "File")}, A::appMenuBar, false, Hit::notMenuItem},
        {"an empty chain", {}, A::none, true, Hit::notMenuItem},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PinRecordingHits::classify(c.chain, c.anchor, c.known), c.expected) << c.name;
}

TEST(RecordingRulesTest, TitlePathsRunFromTheOutermostLevelToTheLeaf) {
    // The chain lists the leaf first, so the path comes out reversed. The menu bar item's title
    // heads it for the appMenuBar origin only; the same chain read as a status item's gives just
    // the leaf.
    const std::vector<E> save = {item("Save"), other("AXMenu"), other("AXMenuBarItem", "File")};
    EXPECT_EQ(PinRecordingHits::titlePath(save, PinnedMenuOrigin::appMenuBar),
              (std::vector<std::string>{"File", "Save"}));
    EXPECT_EQ(PinRecordingHits::titlePath(save, PinnedMenuOrigin::statusItem),
              (std::vector<std::string>{"Save"}));

    // An absent title is skipped, an empty one kept; elements before the leaf do not count.
    const std::vector<E> nested = {other("AXStaticText", "ignored"),
                                   item(""),
                                   other("AXMenu"),
                                   item(std::nullopt),
                                   other("AXMenu"),
                                   item("Playback"),
                                   other("AXMenu")};
    EXPECT_EQ(PinRecordingHits::titlePath(nested, PinnedMenuOrigin::statusItem),
              (std::vector<std::string>{"Playback", ""}));
    // Without a menu item in the chain there is no leaf to start from, so the path is empty.
    EXPECT_TRUE(PinRecordingHits::titlePath({other("AXGroup")}, PinnedMenuOrigin::statusItem).empty());
}

// A menu: Playback > (Next Track [next], Previous Track), Refresh Now [refresh], Open, Open,
// Shuffle (checked), Export… (disabled), Same [a] , Same [b].
PinnedMenuNode menu() {
    // One counter numbers the nodes in the order they are made, which here is also depth first:
    // root 0, Playback 1, its submenu 2, Next Track 3, Previous Track 4, Refresh Now 5, the two
    // Opens 6 and 7, Shuffle 8, Export… 9, the two Sames 10 and 11. Building a node out of turn
    // would shift the numbers after it.
    std::int64_t index = 0;
    auto node = [&](std::string title, std::optional<std::string> id = std::nullopt) {
        PinnedMenuNode n;
        n.role = "AXMenuItem";
        n.title = std::move(title);
        n.identifier = std::move(id);
        n.actions = {"AXPress"};
        n.elementIndex = ++index;
        return n;
    };
    PinnedMenuNode root;
    root.role = "AXMenu";
    root.elementIndex = 0;
    PinnedMenuNode playback = node("Playback");
    PinnedMenuNode sub;
    sub.role = "AXMenu";
    sub.elementIndex = ++index;
    sub.children = {node("Next Track", "next"), node("Previous Track")};
    // The lists hold copies, so the submenu must be filled before it goes into Playback, and
    // Playback before it goes into the root. A later change to the local variables would not reach
    // the tree.
    playback.children = {sub};
    root.children.push_back(playback);
    root.children.push_back(node("Refresh Now", "refresh"));
    root.children.push_back(node("Open"));
    root.children.push_back(node("Open"));
    PinnedMenuNode shuffle = node("Shuffle");
    shuffle.isChecked = true;
    root.children.push_back(shuffle);
    PinnedMenuNode exportItem = node("Export\u2026");
    exportItem.isEnabled = false;
    root.children.push_back(exportItem);
    root.children.push_back(node("Same", "a"));
    root.children.push_back(node("Same", "b"));
    return root;
}

// The element index of the title's occurrence number `skip` (0: the first), depth first.
std::int64_t indexOf(const PinnedMenuNode& root, const std::string& title, int skip = 0) {
    // Doubles as the flag that stops the walk and as the result for a title the tree lacks, which
    // works because real indices start at 0.
    std::int64_t found = -1;
    std::function<void(const PinnedMenuNode&)> walk = [&](const PinnedMenuNode& node) {
        if (found >= 0) return;
        // The skip count drops only on a matching title, since && stops before it otherwise. For
        // "Open" with skip 1, the first match lowers it to 0 and the second, element 7, is taken.
        if (node.title == title && skip-- == 0) found = node.elementIndex;
        for (const auto& child : node.children)
            walk(child);
    };
    walk(root);
    return found;
}

// An index found in the tree decides alone: "Next Track" resolves although the titles say
// "whatever", and Export… is refused by its tree title with no titles given. Titles are matched
// only when the index is absent or, like 999, not in the tree.
TEST(RecordingRulesTest, StepsFromATreeOrFromTitles) {
    // The cases keep pointers to these two trees, so both must outlive the table and stay
    // unchanged while it runs.
    const PinnedMenuNode root = menu();
    PinnedMenuNode unfilled = menu();
    unfilled.children[0].children[0].children.clear(); // Playback's submenu, not filled yet
    using R = PinRecordingRefusal;
    struct Case {
        const char* name;
        const PinnedMenuNode* root;
        std::optional<std::int64_t> index;
        std::vector<std::string> titles;
        PinRecordingPath::Result expected;
        bool cutShort = false; // the read ran out of nodes
    };
    // The expected steps name an item by title and optional identifier, not by index. That is why
    // the second Open is ambiguous even though its index singles it out, while the second Same is
    // kept apart by "b". Steps made from titles alone carry no identifiers, and a blank title at
    // one level refuses the whole path.
    const std::vector<Case> cases = {
        {"no tree: the titles", nullptr, std::nullopt, {"File", "Save"}, Steps{{"File", {}}, {"Save", {}}}},
        {"no tree, no titles", nullptr, std::nullopt, {}, R::unreadable()},
        {"no tree, an image-only item", nullptr, std::nullopt, {""}, R::unreadable()},
        {"no tree, a blank level", nullptr, std::nullopt, {"Playback", "  "}, R::unreadable()},
        {"found by index, stable identifiers kept",
         &root,
         indexOf(root, "Next Track"),
         {"whatever"},
         Steps{{"Playback", {}}, {"Next Track", std::string("next")}}},
        {"found by index, identifiers tell same titles apart",
         &root,
         indexOf(root, "Same", 1),
         {"Same"},
         Steps{{"Same", std::string("b")}}},
        {"a checkbox",
         &root,
         indexOf(root, "Shuffle"),
         {"Shuffle"},
         R::excluded("Shuffle", NodeExclusion::toggle)},
        {"a disabled item",
         &root,
         indexOf(root, "Export\u2026"),
         {},
         R::excluded("Export\u2026", NodeExclusion::disabled)},
        {"same titles without identifiers", &root, indexOf(root, "Open", 1), {"Open"}, R::ambiguous("Open")},
        {"index unknown, titles resolve",
         &root,
         999,
         {"Refresh Now"},
         Steps{{"Refresh Now", std::string("refresh")}}},
        {"index unknown, titles ambiguous", &root, std::nullopt, {"Open"}, R::ambiguous("Open")},
        {"index unknown, titles missing: the titles stand",
         &root,
         std::nullopt,
         {"Gone", "Away"},
         Steps{{"Gone", {}}, {"Away", {}}}},
        {"index unknown, fallback resolves to a checkbox",
         &root,
         std::nullopt,
         {"Shuffle"},
         R::excluded("Shuffle", NodeExclusion::toggle)},
        {"index unknown, no titles", &root, std::nullopt, {}, R::unreadable()},
        // A read cut short stops where a run's read of the same menu stops: titles it does not hold
        // are past reach, except on a level that fills only when its parent is pressed.
        {"cut short: a top-level title past the read",
         &root,
         std::nullopt,
         {"E750"},
         R::outOfReach("E750"),
         true},
        {"cut short: a submenu title past the read",
         &root,
         std::nullopt,
         {"Playback", "Gone"},
         R::outOfReach("Gone"),
         true},
        {"cut short: a level that fills when pressed",
         &unfilled,
         std::nullopt,
         {"Playback", "Next Track"},
         Steps{{"Playback", {}}, {"Next Track", {}}},
         true},
        {"cut short: found by index",
         &root,
         indexOf(root, "Next Track"),
         {"Next Track"},
         Steps{{"Playback", {}}, {"Next Track", std::string("next")}},
         true},
        {"cut short: no tree", nullptr, std::nullopt, {"E750"}, Steps{{"E750", {}}}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PinRecordingPath::steps(c.root, c.index, c.titles, c.cutShort), c.expected) << c.name;
}

// Titles leading into a level the read marked as left unread are refused with why, whether or not
// the read ran out of nodes; a level read empty and whole fills when pressed and lets them stand.
TEST(RecordingRulesTest, ALevelLeftUnreadRefusesWhatLiesInIt) {
    using R = PinRecordingRefusal;
    using Unread = PinnedMenuNode::Unread;
    // Three separate trees, each altered in one way. The unread mark sits on the submenu in one
    // and on the Playback item itself in another, and both must be noticed on the way down.
    PinnedMenuNode deep = menu(), spent = menu(), unfilled = menu();
    deep.children[0].children[0].unread = Unread::pastDepth; // Playback's submenu, past the depth
    spent.children[0].unread = Unread::pastBudget;           // Playback, its submenu never read
    spent.children[0].children.clear();
    unfilled.children[0].children[0].children.clear(); // read whole, and empty
    const std::vector<std::string> gone = {"Playback", "Gone"};
    EXPECT_EQ(PinRecordingPath::steps(&deep, std::nullopt, gone),
              PinRecordingPath::Result{R::tooDeep("Gone")});
    EXPECT_EQ(PinRecordingPath::steps(&spent, std::nullopt, gone),
              PinRecordingPath::Result{R::outOfReach("Gone")});
    // Playback's level is as empty here as in the spent tree, but carries no mark, so the same
    // titles become steps instead of a refusal. The mark makes the difference, not the missing
    // children.
    EXPECT_EQ(PinRecordingPath::steps(&unfilled, std::nullopt, gone),
              (PinRecordingPath::Result{Steps{{"Playback", {}}, {"Gone", {}}}}));
    // The mark matters only for titles that are missing: Next Track is among the children that
    // were read, so it resolves with its identifier.
    EXPECT_EQ(PinRecordingPath::steps(&deep, std::nullopt, {"Playback", "Next Track"}),
              (PinRecordingPath::Result{Steps{{"Playback", {}}, {"Next Track", std::string("next")}}}))
        << "what the read holds is found as before";
    EXPECT_EQ(R::tooDeep("Leaf3").message(),
              "\"Leaf3\" is too many submenus deep for Corvane to reach, so it can't be pinned. Choose an "
              "item higher up.");
}

// The texts are compared in full, so any rewording has to be made here too. The quoted title is
// the one given to the refusal, and the reason for an exclusion picks the sentence after it.
TEST(RecordingRulesTest, RefusalMessagesQuoteTheTitle) {
    using R = PinRecordingRefusal;
    EXPECT_EQ(
        R::excluded("Shuffle", NodeExclusion::toggle).message(),
        "\"Shuffle\" is a switch or checkbox, so it can't be pinned. Choose an item that does something.");
    EXPECT_EQ(R::excluded("Export", NodeExclusion::disabled).message(),
              "\"Export\" is disabled right now. Choose another item.");
    EXPECT_EQ(R::excluded("Row", NodeExclusion::notPressable).message(),
              "\"Row\" can't be pressed. Choose another item.");
    EXPECT_EQ(R::ambiguous("Open").message(),
              "More than one item is called \"Open\", so Corvane can't pin it reliably.");
    EXPECT_EQ(R::privateContent().message(),
              "The clock and Notification Center show private notifications, so they can't be pinned.");
    EXPECT_EQ(R::unreadable().message(), "Corvane couldn't read that menu. Open it and try again.");
    EXPECT_EQ(R::outOfReach("E750").message(),
              "\"E750\" is too far down a long menu for Corvane to reach, so it can't be pinned. Choose an "
              "item higher up.");
    // These two are only required to differ, which leaves their wording free.
    EXPECT_NE(R::notFromMenuBar().message(), R::unsupportedPopup().message());
    // Equality takes in the title as well as the kind, so the step tests also prove which item was
    // refused.
    EXPECT_NE(R::ambiguous("Open"), R::ambiguous("Close"));
}

TEST(RecordingRulesTest, TrayItemsThatCannotBeRecorded) {
    using X = PinnedActionPolicy::StatusItemExclusion;
    // Fills in only the bundle and accessibility identifiers, the two things these verdicts are
    // drawn from besides the own bundle identifier passed alongside.
    auto snapshot = [](std::string bundle, std::optional<std::string> identifier = std::nullopt) {
        MenuBarItemSnapshot s;
        s.bundleIdentifier = std::move(bundle);
        s.accessibilityIdentifier = std::move(identifier);
        return s; // a zero-sized frame: never looked at
    };
    const std::string own = "com.brimloft.corvane";
    EXPECT_EQ(PinRecordingTrayPolicy::exclusion(snapshot(own), own), X::corvane);
    // The same bundle gives two verdicts: with the clock's identifier it is private content, and
    // without one, further down, it merely opens a panel. The clock therefore has to be told apart
    // before the bundle as a whole is judged.
    EXPECT_EQ(PinRecordingTrayPolicy::exclusion(
                  snapshot("com.apple.controlcenter", "com.apple.menuextra.clock"), own),
              X::privateContent);
    EXPECT_EQ(PinRecordingTrayPolicy::exclusion(snapshot("com.apple.notificationcenterui"), own),
              X::privateContent);
    EXPECT_EQ(PinRecordingTrayPolicy::exclusion(snapshot("com.apple.controlcenter"), own), X::opensPanel);
    EXPECT_EQ(PinRecordingTrayPolicy::exclusion(snapshot("com.apple.Spotlight"), own), X::opensPanel);
    // An ordinary application's item matches no rule, and the empty optional means it may be
    // recorded.
    EXPECT_EQ(PinRecordingTrayPolicy::exclusion(snapshot("com.lanternfly.player"), own), std::nullopt);
}

} // namespace
