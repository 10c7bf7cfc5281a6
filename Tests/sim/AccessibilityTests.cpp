/*
 * Drives a simulated Mac through the accessibility calls: reading attributes, walking the element
 * tree, pressing menu entries, and meeting time-outs, lost trust and applications that quit. The
 * fixture builds a Mac with one application and two status items and opens a Scope on it, after
 * which the free ax and ns functions, which take no Mac, answer from it. Tests switch faults on
 * through the Mac and observe them through those functions and the Mac's own counters. Layout
 * changes and notifications arrive on a later turn, so runUntilIdle() has to come before their
 * checks. Elapsed time is read from the Mac's uptime, which is virtual.
 */
#include "Platform/api/Accessibility.hpp"
#include "Platform/api/DistributedNotifications.hpp"
#include "Platform/api/Workspace.hpp"
#include "Platform/sim/Mac.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace {

// Folds each failure into nullopt, so tests that care about the error call copyAttributeValue
// themselves. Callers that dereference the result at once rely on the attribute being there.
std::optional<ax::Value> read(const ax::Element& e, const std::string& name) {
    ax::Value v;
    if (ax::copyAttributeValue(e, name, v) != ax::Error::success) return std::nullopt;
    return v;
}

// A failed read, a missing attribute and a value that is not a list of elements all give an empty
// vector, so an index into the result needs a child known to exist.
std::vector<ax::Element> children(const ax::Element& e) {
    auto v = read(e, "AXChildren");
    return v ? v->elements().value_or(std::vector<ax::Element>{}) : std::vector<ax::Element>{};
}

// Sends two messages, one for each attribute, which matters wherever messages are counted. The
// answer is nullopt if either one is missing or of another type.
std::optional<Rect> frame(const ax::Element& e) {
    auto p = read(e, "AXPosition");
    auto s = read(e, "AXSize");
    if (!p || !s || !p->point() || !s->size()) return std::nullopt;
    return Rect(*p->point(), *s->size());
}

// An empty result can mean a failed read, a value that is not text, or text that is really empty.
std::string string(const ax::Element& e, const std::string& name) {
    auto v = read(e, name);
    return v && v->string() ? *v->string() : "";
}

sim::ApplicationSpec appWith(std::vector<sim::StatusItemSpec> items) {
    sim::ApplicationSpec a;
    a.bundleIdentifier = "com.example.app";
    a.name = "Example";
    a.items = std::move(items);
    a.mainMenu = {{.title = "Example", .submenu = {{.title = "About Example"}}}, {.title = "File"}};
    return a;
}

// Tests rely on the order of this menu: entry 1 has the submenu, entry 2 is the separator and
// entry 3 is disabled. The width of 28 also enters the layout check.
sim::StatusItemSpec itemSpec(std::optional<std::string> identifier, double position) {
    sim::StatusItemSpec s;
    s.identifier = std::move(identifier);
    s.description = "Example item";
    s.help = "Helps";
    s.width = 28;
    s.preferredPosition = position;
    s.menu = {{.title = "Open"},
              {.title = "More", .submenu = {{.title = "Deeper"}}},
              {.separator = true},
              {.title = "Disabled", .enabled = false}};
    return s;
}

class AccessibilityTest : public ::testing::Test {
  protected:
    // mac has to exist before scope is opened on it, and the members are declared in that order.
    // The pid can be looked up only once the Mac has been built from the profile.
    AccessibilityTest() : mac(profile()), scope(mac) { pid = mac.pidOf("com.example.app"); }
    // Static because it runs in the initializer list, before any member is constructed.
    static sim::Profile profile() {
        sim::Profile p = *sim::builtinProfile("plain");
        // Replaces the applications of the copied profile, so that the application under test has
        // exactly these two items.
        p.applications = {appWith({itemSpec("com.example.app.main", 100), itemSpec("_NS:42", 200)})};
        return p;
    }
    // Dereferences without a check, so the application must be running, trusted and answering.
    // Tests therefore fetch their elements first and switch faults on afterwards. Each call costs
    // one message.
    ax::Element extras() { return *read(ax::createApplication(pid), "AXExtrasMenuBar")->element(); }

    sim::Mac mac;
    sim::Mac::Scope scope;
    sim::Pid pid = 0;
};

TEST_F(AccessibilityTest, TheExtrasMenuBarListsTheItemsWithTypedAttributesAndLiveFrames) {
    ax::Element app = ax::createApplication(pid);
    EXPECT_EQ(string(app, "AXRole"), "AXApplication");
    ax::Element bar = extras();
    EXPECT_EQ(string(bar, "AXRole"), "AXMenuBar");
    auto items = children(bar);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(string(items[0], "AXRole"), "AXMenuBarItem");
    EXPECT_EQ(string(items[0], "AXIdentifier"), "com.example.app.main");
    EXPECT_EQ(string(items[1], "AXIdentifier"), "_NS:42");
    EXPECT_EQ(string(items[0], "AXDescription"), "Example item");
    EXPECT_EQ(string(items[0], "AXHelp"), "Helps");
    // itemSpec sets no title, and the attribute is then absent. string() would answer "" here and
    // hide the difference between absent and empty.
    EXPECT_EQ(read(items[0], "AXTitle"), std::nullopt);
    EXPECT_EQ(read(items[0], "AXEnabled")->boolean(), true);
    EXPECT_EQ(read(items[0], "AXExpanded")->boolean(), false);
    // Typed: a Bool is not a number, a position is a point.
    EXPECT_FALSE(read(items[0], "AXEnabled")->number());
    EXPECT_FALSE(read(items[0], "AXPosition")->size());

    sim::ItemID first = mac.itemsOf(pid)[0];
    EXPECT_EQ(frame(items[0]), mac.itemAccessibilityFrame(first));
    EXPECT_EQ(frame(items[0])->minY(), 0);
    // The main menu bar is there too.
    ax::Element menuBar = *read(app, "AXMenuBar")->element();
    EXPECT_EQ(string(children(menuBar)[1], "AXTitle"), "File");

    // Frames follow the layout: a wider neighbour moves the item on the next turn.
    sim::ItemID second = mac.itemsOf(pid)[1];
    // Taken before the width changes, as the reference for the shift below.
    double x = frame(items[1])->minX();
    mac.setItemWidth(first, 60);
    mac.runUntilIdle();
    // The first item grows from 28 to 60, so its neighbour moves left by the difference of 32.
    EXPECT_DOUBLE_EQ(frame(items[1])->minX(), x - 32);
    EXPECT_EQ(frame(items[1]), mac.itemAccessibilityFrame(second));
}

TEST_F(AccessibilityTest, TextsMayComeAsAttributedStrings) {
    sim::ItemID id = mac.itemsOf(pid)[0];
    // Changes the spec of the live item; the next read already shows it, without a turn of the
    // loop.
    mac.statusItem(id)->spec.attributedTexts = true;
    auto identifier = read(children(extras())[0], "AXIdentifier");
    ASSERT_TRUE(identifier);
    // Looks at the stored alternative itself, because string() gives the same text for both kinds
    // and could not tell them apart.
    EXPECT_TRUE(std::holds_alternative<ax::AttributedString>(identifier->storage()));
    EXPECT_EQ(identifier->string(), "com.example.app.main"); // read by its plain text
}

TEST_F(AccessibilityTest, ElementsObtainedTwiceAreEqualAndHashAlike) {
    // Two separate walks through the tree, so that equality is tested between elements obtained
    // independently.
    auto a = children(extras());
    auto b = children(extras());
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(ax::hash(a[0]), ax::hash(b[0]));
    EXPECT_FALSE(a[0] == a[1]);
    std::unordered_set<ax::Element> set(a.begin(), a.end());
    set.insert(b.begin(), b.end());
    // The set stays at two only if equal elements also hash alike; otherwise b's elements could be
    // added as new ones and the size could reach four.
    EXPECT_EQ(set.size(), 2u);
    std::int32_t owner = 0;
    EXPECT_EQ(ax::getPid(a[0], owner), ax::Error::success);
    EXPECT_EQ(owner, pid);
}

TEST_F(AccessibilityTest, PressOpensTheMenuWhichShowsInTheTreeAndEntriesRecordTheirPress) {
    ax::Element item = children(extras())[0];
    std::vector<std::string> actions;
    ASSERT_EQ(ax::copyActionNames(item, actions), ax::Error::success);
    EXPECT_NE(std::find(actions.begin(), actions.end(), "AXPress"), actions.end());
    // With the menu closed the attribute has no value, which makes the same read after the press
    // meaningful.
    EXPECT_EQ(read(item, "AXShownMenuUIElement"), std::nullopt);

    ASSERT_EQ(ax::performAction(item, "AXPress"), ax::Error::success);
    EXPECT_EQ(read(item, "AXExpanded")->boolean(), true);
    ax::Element menu = *read(item, "AXShownMenuUIElement")->element();
    EXPECT_EQ(string(menu, "AXRole"), "AXMenu");
    // The open menu is the item's only child, so it can be reached through AXChildren as well as
    // AXShownMenuUIElement.
    EXPECT_EQ(children(item), std::vector<ax::Element>{menu});
    auto entries = children(menu);
    // The separator counts as an entry, which gives four. The assertion also guards the indexes
    // used below.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(string(entries[0], "AXTitle"), "Open");
    EXPECT_EQ(read(entries[3], "AXEnabled")->boolean(), false);
    // An entry does not hold its submenu entries directly: the first step reaches the menu under
    // "More", the second the entries in that menu.
    auto sub = children(children(entries[1])[0]);
    EXPECT_EQ(string(sub[0], "AXTitle"), "Deeper");
    // A menu window of the owner is on screen while the menu is open.
    auto windows = mac.windowList();
    EXPECT_TRUE(std::any_of(windows.begin(), windows.end(), [&](auto& w) {
        return w.ownerPID == pid && w.layer == cg::WindowLevel::popUpMenu;
    }));

    // The refused press leaves the menu open and is not recorded, as the next press and the single
    // recorded action show.
    EXPECT_EQ(ax::performAction(entries[3], "AXPress"), ax::Error::cannotComplete); // disabled
    EXPECT_EQ(ax::performAction(sub[0], "AXPress"), ax::Error::success);
    ASSERT_EQ(mac.menuActions().size(), 1u);
    // The path lists the titles from the top level of the menu down to the pressed entry.
    EXPECT_EQ(mac.menuActions()[0].path, (std::vector<std::string>{"More", "Deeper"}));
    // The press closed the menu; the elements read while it was open still answer.
    EXPECT_FALSE(mac.isMenuOpen(mac.itemsOf(pid)[0]));
    ax::Value v;
    EXPECT_EQ(ax::copyAttributeValue(menu, "AXRole", v), ax::Error::success);
    EXPECT_EQ(v.string(), "AXMenu");

    // The result is not looked at here; the next line checks the effect instead.
    ax::performAction(item, "AXShowMenu");
    EXPECT_TRUE(mac.isMenuOpen(mac.itemsOf(pid)[0]));
    EXPECT_EQ(ax::performAction(item, "AXCancel"), ax::Error::success);
    EXPECT_FALSE(mac.isMenuOpen(mac.itemsOf(pid)[0]));
    EXPECT_EQ(ax::performAction(item, "AXZoom"), ax::Error::actionUnsupported);
}

TEST_F(AccessibilityTest, MissingAttributesAndGoneElementsAnswerWithTheirErrors) {
    ax::Element item = children(extras())[0];
    ax::Value v;
    // Two different failures: a known attribute that has nothing to show at the moment, and a name
    // the element does not know.
    EXPECT_EQ(ax::copyAttributeValue(item, "AXShownMenuUIElement", v), ax::Error::noValue);
    EXPECT_EQ(ax::copyAttributeValue(item, "AXNoSuchThing", v), ax::Error::attributeUnsupported);
    EXPECT_EQ(ax::copyAttributeValue(ax::Element(), "AXRole", v), ax::Error::illegalArgument);
    // An element can be created for a pid with no process behind it; the error appears only when
    // it is read.
    EXPECT_EQ(ax::copyAttributeValue(ax::createApplication(99999), "AXRole", v), ax::Error::invalidUIElement);

    // item was obtained while the application ran, so this shows that an element held across a
    // quit turns invalid.
    mac.quit(pid);
    EXPECT_EQ(ax::copyAttributeValue(item, "AXRole", v), ax::Error::invalidUIElement);
}

TEST_F(AccessibilityTest, TrustGatesEveryCallAndItsChangeIsAnnounced) {
    std::vector<std::string> received;
    // received is declared first because the callback writes to it by reference, and so it also
    // outlives observation.
    auto observation = ns::addDistributedNotificationObserver(
        "com.apple.accessibility.api",
        [&](const ns::DistributedNotification& n) { received.push_back(n.name); });
    EXPECT_TRUE(ax::isProcessTrusted());
    mac.setTrusted(false);
    EXPECT_FALSE(ax::isProcessTrusted());
    ax::Value v;
    EXPECT_EQ(ax::copyAttributeValue(ax::createApplication(pid), "AXRole", v), ax::Error::apiDisabled);
    EXPECT_TRUE(received.empty()); // delivered on the next turn
    mac.runUntilIdle();
    EXPECT_EQ(received.size(), 1u);
    // The value is already false. Had this call been announced too, the count below would be three
    // and not two.
    mac.setTrusted(false); // no change, no notification
    mac.setTrusted(true);
    mac.runUntilIdle();
    EXPECT_EQ(received.size(), 2u);
    EXPECT_EQ(ax::copyAttributeValue(ax::createApplication(pid), "AXRole", v), ax::Error::success);
}

TEST_F(AccessibilityTest, AnApplicationThatStopsAnsweringFailsAfterItsTimeoutOnVirtualTime) {
    ax::Element app = ax::createApplication(pid);
    // Must be fetched before the application goes silent, since extras() dereferences its answer
    // unchecked.
    ax::Element item = children(extras())[0];
    mac.setAnswersAccessibility(pid, false);

    struct Case {
        const char* what;
        std::function<void()> setUp;
        double expectedSeconds;
    };
    // The cases build on one another, because each time-out stays set for the next. In the last
    // one the application still has 0.5 s, so waiting only 0.25 s shows that the element's own
    // value takes precedence; in another order the default of 6 s could not be seen.
    const Case cases[] = {
        {"the default time-out", [] {}, 6.0},
        {"the application's time-out applies to its elements", [&] { ax::setMessagingTimeout(app, 0.5f); },
         0.5},
        {"an element's own time-out wins", [&] { ax::setMessagingTimeout(item, 0.25f); }, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.setUp();
        auto before = mac.uptime();
        ax::Value v;
        EXPECT_EQ(ax::copyAttributeValue(item, "AXRole", v), ax::Error::cannotComplete);
        EXPECT_NEAR(rt::toSeconds(mac.uptime() - before), c.expectedSeconds, 1e-6);
    }
    // One time-out for each of the three cases; the reads made before the application went silent
    // add none.
    EXPECT_EQ(mac.accessibilityStats().timeouts, 3u);
    mac.setAnswersAccessibility(pid, true);
    ax::Value v;
    EXPECT_EQ(ax::copyAttributeValue(item, "AXRole", v), ax::Error::success);
}

TEST_F(AccessibilityTest, AnApplicationCanQuitMidScanAfterSomeMessages) {
    ax::Element item = children(extras())[0];
    // The count starts here, so the messages already spent on finding item do not use it up. The
    // two reads below succeed, and the application is gone straight after the second.
    mac.quitAfterAccessibilityMessages(pid, 2);
    ax::Value v;
    EXPECT_EQ(ax::copyAttributeValue(item, "AXRole", v), ax::Error::success);
    EXPECT_EQ(ax::copyAttributeValue(item, "AXPosition", v), ax::Error::success);
    EXPECT_FALSE(ns::runningApplication(pid));
    EXPECT_EQ(ax::copyAttributeValue(item, "AXSize", v), ax::Error::invalidUIElement);
    EXPECT_TRUE(mac.itemsOf(pid).empty());
}

TEST_F(AccessibilityTest, MessagesAreCountedPerProcessAndElement) {
    // Clears the counts so that the total covers just the four messages below: two to find the
    // items and two to read the first of them.
    mac.resetAccessibilityStats();
    ax::Element bar = extras(); // one message to the application element
    auto items = children(bar); // one to the extras bar
    read(items[0], "AXRole");
    read(items[0], "AXPosition");
    auto& stats = mac.accessibilityStats();
    EXPECT_EQ(stats.total, 4u);
    EXPECT_EQ(stats.byProcess[pid], 4u);
    // Counts are keyed by the element's hash; items[0] received the role and position reads but
    // not the message that listed it.
    EXPECT_EQ(stats.byElement[ax::hash(items[0])], 2u);
}

// ---- Several attributes in one message -------------------------------------------------------------

constexpr std::string_view itemReading[] = {"AXRole", "AXPosition", "AXShownMenuUIElement", "AXNoSuchThing",
                                            "AXIdentifier"};

TEST_F(AccessibilityTest, AMultiAttributeReadAnswersEachAttributeOnItsOwnInOneMessage) {
    ax::Element item = children(extras())[0];
    // Read before the counters are reset, because frame() sends two messages of its own.
    const Point origin = frame(item)->origin;
    mac.resetAccessibilityStats();
    std::vector<ax::AttributeAnswer> answers;
    ASSERT_EQ(ax::copyMultipleAttributeValues(item, itemReading, answers), ax::Error::success);
    // The answers follow the order of itemReading: 0 is the role, 1 the position, 2 the shown
    // menu, 3 the unknown name and 4 the identifier.
    ASSERT_EQ(answers.size(), 5u);
    EXPECT_EQ(answers[0].error, ax::Error::success);
    EXPECT_EQ(answers[0].value.string(), "AXMenuBarItem");
    EXPECT_EQ(answers[1].error, ax::Error::success);
    EXPECT_EQ(answers[1].value.point(), origin);
    EXPECT_EQ(answers[2].error, ax::Error::noValue); // no menu open
    EXPECT_TRUE(answers[2].value.isEmpty());
    EXPECT_EQ(answers[3].error, ax::Error::attributeUnsupported);
    // The two failures before it do not stop the read; the last attribute is still answered.
    EXPECT_EQ(answers[4].value.string(), "com.example.app.main");
    // Five attributes, but a single message both in total and for this element.
    EXPECT_EQ(mac.accessibilityStats().total, 1u);
    EXPECT_EQ(mac.accessibilityStats().byElement[ax::hash(item)], 1u);

    // Nothing asked, one message all the same; the answers of a former read do not linger.
    ASSERT_EQ(ax::copyMultipleAttributeValues(item, {}, answers), ax::Error::success);
    EXPECT_TRUE(answers.empty());
}

TEST_F(AccessibilityTest, AMultiAttributeReadThatFailsAsAWholeAnswersEveryAttributeWithTheFailure) {
    ax::Element item = children(extras())[0];
    std::vector<ax::AttributeAnswer> answers;
    // An ASSERT inside a lambda leaves only the lambda, so a wrong size skips the loop while the
    // test goes on. answers is shared by all the reads, so the checks also show that one failure
    // replaces the results of the one before.
    auto expectEvery = [&](ax::Error error) {
        ASSERT_EQ(answers.size(), std::size(itemReading));
        for (const ax::AttributeAnswer& answer : answers) {
            EXPECT_EQ(answer.error, error);
            EXPECT_TRUE(answer.value.isEmpty());
        }
    };

    // A time-out costs the element's time-out once, not once per attribute.
    ax::setMessagingTimeout(ax::createApplication(pid), 0.5f);
    mac.setAnswersAccessibility(pid, false);
    const auto before = mac.uptime();
    EXPECT_EQ(ax::copyMultipleAttributeValues(item, itemReading, answers), ax::Error::cannotComplete);
    // Five attributes at 0.5 s each would come to 2.5 s. The time-out was set on a newly created
    // application element and still applies to item, which was fetched earlier.
    EXPECT_NEAR(rt::toSeconds(mac.uptime() - before), 0.5, 1e-6);
    EXPECT_EQ(mac.accessibilityStats().timeouts, 1u);
    expectEvery(ax::Error::cannotComplete);
    // Restored before the next case, so that each failure has a single cause.
    mac.setAnswersAccessibility(pid, true);

    mac.setTrusted(false);
    EXPECT_EQ(ax::copyMultipleAttributeValues(item, itemReading, answers), ax::Error::apiDisabled);
    expectEvery(ax::Error::apiDisabled);
    mac.setTrusted(true);

    EXPECT_EQ(ax::copyMultipleAttributeValues(ax::Element(), itemReading, answers),
              ax::Error::illegalArgument);
    expectEvery(ax::Error::illegalArgument);
    // Last, because the time-out and trust cases above need the application to be running.
    mac.quit(pid);
    EXPECT_EQ(ax::copyMultipleAttributeValues(item, itemReading, answers), ax::Error::invalidUIElement);
    expectEvery(ax::Error::invalidUIElement);
}

TEST_F(AccessibilityTest, AnElementThatGoesAwayMidReadAnswersTheRestAsInvalid) {
    ax::Element item = children(extras())[0];
    // Counts attributes and not messages, so the application quits inside the single read below,
    // after two of its five attributes.
    mac.quitAfterAccessibilityAttributes(pid, 2);
    std::vector<ax::AttributeAnswer> answers;
    // The call as a whole still succeeds, so a caller has to check the error of each answer before
    // using its value.
    EXPECT_EQ(ax::copyMultipleAttributeValues(item, itemReading, answers), ax::Error::success);
    ASSERT_EQ(answers.size(), 5u);
    EXPECT_EQ(answers[0].value.string(), "AXMenuBarItem");
    EXPECT_EQ(answers[1].error, ax::Error::success);
    // Index 3 is the unknown name, which a living element answers with attributeUnsupported; once
    // the element is gone it reports invalidUIElement like the rest.
    for (std::size_t i = 2; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].error, ax::Error::invalidUIElement) << itemReading[i];
        EXPECT_TRUE(answers[i].value.isEmpty());
    }
    EXPECT_FALSE(ns::runningApplication(pid));
}

TEST_F(AccessibilityTest, EachMessageTakesTheVirtualLatencyWhenOneIsSet) {
    ax::Element item = children(extras())[0];
    std::vector<ax::AttributeAnswer> answers;
    auto before = mac.uptime();
    ax::copyMultipleAttributeValues(item, itemReading, answers);
    // An exact comparison is possible because the virtual clock does not move unless something
    // advances it.
    EXPECT_EQ(mac.uptime(), before); // none by default

    mac.setAccessibilityLatency(std::chrono::microseconds(500));
    before = mac.uptime();
    ax::copyMultipleAttributeValues(item, itemReading, answers);
    read(item, "AXRole");
    // Two messages of 500 microseconds each make 0.001 s. The read of five attributes is charged
    // once, like the read of one.
    EXPECT_NEAR(rt::toSeconds(mac.uptime() - before), 0.001, 1e-9);
}

TEST_F(AccessibilityTest, TheJitterFaultMovesEveryOtherReadByOnePoint) {
    ax::Element item = children(extras())[0];
    sim::ItemID id = mac.itemsOf(pid)[0];
    // Taken from the Mac before the fault is switched on, so it is the undisturbed position.
    double x = mac.itemAccessibilityFrame(id)->minX();
    mac.setItemJitters(id, true);
    std::vector<double> reads;
    for (int i = 0; i < 4; ++i)
        reads.push_back(read(item, "AXPosition")->point()->x);
    // The first read after switching on is unmoved and the shift alternates from there; it does
    // not add up over the reads.
    EXPECT_EQ(reads, (std::vector<double>{x, x + 1, x, x + 1}));
}

TEST_F(AccessibilityTest, HandBuiltTreesMayBeLargeNestedOrCyclic) {
    // A 600-element chain under a replaced extras menu bar, with a cycle back to the root and 200
    // status items whose frames follow a real item.
    sim::ItemID real = mac.itemsOf(pid)[0];
    sim::NodeID root = mac.addAXNode(pid, {.role = "AXMenuBar"});
    sim::NodeID previous = root;
    // previous starts at the root, so the first group becomes the root's first child and each
    // later group the only child of the one before.
    for (int i = 0; i < 600; ++i) {
        sim::NodeID node = mac.addAXNode(pid, {.role = "AXGroup"});
        mac.axNode(previous)->children.push_back(node);
        previous = node;
    }
    mac.axNode(previous)->children.push_back(root); // cycle
    // Added after the head of the chain, so the root ends with 1 + 200 = 201 children, and index
    // 200 is the item numbered 199.
    for (int i = 0; i < 200; ++i)
        mac.axNode(root)->children.push_back(
            mac.addAXNode(pid, {.role = "AXMenuBarItem",
                                .attributes = {{"AXIdentifier", ax::Value("n" + std::to_string(i))}},
                                .frameOf = real}));
    // From here the application's AXExtrasMenuBar answers the hand-built root in place of the real
    // bar.
    mac.setExtrasMenuBarOverride(pid, root);

    ax::Element bar = extras();
    EXPECT_EQ(bar, mac.elementForNode(root));
    auto top = children(bar);
    ASSERT_EQ(top.size(), 201u);
    EXPECT_EQ(string(top[200], "AXIdentifier"), "n199");
    EXPECT_EQ(frame(top[200]), mac.itemAccessibilityFrame(real));
    // top[0] is the first element of the chain, so the 599 steps of the loop end on the 600th.
    // at(0) throws if the chain is shorter than expected, where an unchecked index would read past
    // the end.
    ax::Element walk = top[0];
    for (int depth = 1; depth < 600; ++depth)
        walk = children(walk).at(0);
    EXPECT_EQ(children(walk).at(0), bar); // the 600th element leads back to the root
}

TEST_F(AccessibilityTest, TheSystemWideElementFindsTheItemAtAPoint) {
    sim::ItemID id = mac.itemsOf(pid)[1];
    // Needs an item that is laid out, because the optional is dereferenced; its centre is then
    // used as the point to look up.
    Rect f = *mac.itemAccessibilityFrame(id);
    ax::Element found;
    ASSERT_EQ(ax::copyElementAtPosition(ax::createSystemWide(), float(f.midX()), float(f.midY()), found),
              ax::Error::success);
    EXPECT_EQ(found, mac.elementForItem(id));
    // A point far below the items: finding nothing is reported as noValue and not as success with
    // an empty element.
    EXPECT_EQ(ax::copyElementAtPosition(ax::createSystemWide(), 5, 500, found), ax::Error::noValue);
}

TEST(AccessibilityAgent, OnOS27TheMenuBarAgentHostsTheItemsInItsWindows) {
    sim::Profile p = *sim::builtinProfile("default");
    // Set before the Mac is constructed, since the Mac is built from this profile.
    p.osMajorVersion = 27;
    sim::Mac mac(p);
    sim::Mac::Scope scope(mac);
    EXPECT_EQ(ns::operatingSystemVersion().majorVersion, 27);
    sim::Pid agent = mac.menuBarAgentPid();
    ASSERT_NE(agent, 0);
    auto apps = ns::runningApplications("com.apple.MenuBarAgent");
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].processIdentifier, agent);

    auto windows = read(ax::createApplication(agent), "AXWindows")->elements().value();
    ASSERT_FALSE(windows.empty());
    int buttons = 0, systemExtras = 0;
    bool sawTwoIconWindow = false;
    for (const ax::Element& w : windows) {
        // The tree goes from window to slot to content. The content is either a group wrapping a
        // system item or a button belonging to another process.
        auto slots = children(w);
        std::int32_t slotPid = 0;
        // Only the first slot of each window is checked for its process; at(0) also fails the test
        // if a window has no slots.
        ax::getPid(slots.at(0), slotPid);
        EXPECT_EQ(slotPid, agent);
        int windowButtons = 0;
        for (const ax::Element& slot : slots) {
            ax::Element content = children(slot).at(0);
            std::string role = string(content, "AXRole");
            if (role == "AXGroup") {
                ax::Element extra = children(content).at(0);
                EXPECT_EQ(string(extra, "AXRole"), "AXMenuBarItem");
                // rfind with position 0 can match only at the start, so a result of 0 means that
                // the identifier begins with this prefix.
                EXPECT_EQ(string(extra, "AXIdentifier").rfind("com.apple.menuextra.", 0), 0u);
                ++systemExtras;
            } else if (role == "AXButton") {
                ++buttons;
                ++windowButtons;
                std::int32_t owner = 0;
                ax::getPid(content, owner);
                // The button sits inside the agent's window but reports a different process, so
                // the pid of a slot does not tell whose button it holds.
                EXPECT_NE(owner, agent);
            }
            EXPECT_EQ(frame(slot), frame(content));
        }
        // Keeps the result across windows: one window with exactly two buttons is enough.
        sawTwoIconWindow |= windowButtons == 2;
    }
    EXPECT_EQ(systemExtras, 4); // Control Center, Clock, Wi-Fi, Battery
    EXPECT_GE(buttons, 12);
    EXPECT_TRUE(sawTwoIconWindow); // one window per hosting application, its items together

    // On OS 26 there is no agent.
    sim::Mac older("default");
    // Asked directly on the object, because the open scope still belongs to the other Mac.
    EXPECT_EQ(older.menuBarAgentPid(), 0);
}

TEST(AccessibilityAgent, TheVisibilityAllowListKeepsOtherItemsOutOfTheBar) {
    sim::Profile p = *sim::builtinProfile("default");
    p.osMajorVersion = 27;
    sim::Mac mac(p);
    sim::ItemID quill = mac.itemsOf(mac.pidOf("com.quillnote.mac"))[0];
    sim::ItemID wifi = *mac.findItem("Wi-Fi");
    sim::ItemID clock = *mac.findItem("Clock");
    // Starts with all the numbers from 0 to 255, so that the one erased below is the only one left
    // out.
    std::set<int> all;
    for (int i = 0; i < 256; ++i)
        all.insert(i);
    all.erase(6); // Wi-Fi
    mac.setVisibilityAllowList(sim::Mac::AllowList{{"COM.apple.controlcenter", "com.apple.spotlight"}, all});
    mac.runUntilIdle();
    // Quill is kept out because its bundle identifier is not among the two names, Wi-Fi because
    // its number was erased. Clock staying visible shows that the list does not simply empty the
    // bar.
    EXPECT_EQ(mac.itemPlacement(quill), sim::ItemPlacement::notLaidOut);
    EXPECT_EQ(mac.itemPlacement(wifi), sim::ItemPlacement::notLaidOut);
    EXPECT_EQ(mac.itemPlacement(clock), sim::ItemPlacement::visible);
    mac.setVisibilityAllowList(std::nullopt);
    mac.runUntilIdle();
    // Without a list the item is laid out again; the check leaves open which other placement it
    // gets.
    EXPECT_NE(mac.itemPlacement(quill), sim::ItemPlacement::notLaidOut);
}

} // namespace
