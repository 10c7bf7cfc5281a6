/*
 * Builds the attention cards and the energy badge from state set by hand, resolves the views in
 * memory and checks the result without opening a window. Each card test fills the pending arrivals
 * or the flagged applications of one fixture, asks it for a fresh set of cards and reduces the
 * resolved tree to a list of short strings. Button actions are called straight from the resolved
 * nodes, and the decisions they report are collected in the fixture for comparison.
 */
#include "Platform/runtime/UserDefaults.hpp"
#include "Platform/ui/view/Resolved.hpp"
#include "Sources/app/ConfigureAttentionCards.hpp"
#include "Sources/features/HungryIcons.hpp"
#include "Sources/features/NewArrivals.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using ui::view::ResolvedNode;
using ui::view::Role;

// Members are initialised in declaration order, so the defaults must stay first: both the arrivals
// manager and the energy monitor are constructed with them.
struct Features {
    rt::UserDefaults defaults{"com.brimloft.corvane"};
    NewArrivalsManager arrivals{defaults, [] { return std::chrono::system_clock::time_point{}; },
                                [](const std::string&) { return std::nullopt; }};
    HungryIconsMonitor hungry{nullptr, nullptr, defaults, nullptr};
    std::vector<std::pair<std::string, NewArrivalDecision>> decisions;

    // The callback captures this fixture, so the returned cards must not outlive it. It only
    // records the decision and leaves the pending list as it was.
    ConfigureAttentionCards cards() {
        return {arrivals.pending, hungry,
                [this](const std::string& id, NewArrivalDecision d) { decisions.emplace_back(id, d); }};
    }
};

NewArrival arrival(const std::string& name) {
    NewArrival a;
    a.id = "com.example." + name;
    a.bundleIdentifier = "com.example." + name;
    a.name = name;
    return a;
}

HungryApp hungryApp(const std::string& bundle) {
    return HungryApp{bundle, "Render", 77, EnergyRate{42.4, 3.2, 1.26}};
}

// The top-level sequence of the cards (inside the panel's scroll view): "arrival:<id>",
// "waiting", "energy" or "divider" per child.
std::vector<std::string> outline(const ui::view::View& view) {
    // The walk below uses raw pointers into this tree, so root has to live until the function
    // returns.
    auto root = ui::view::resolve(view);
    std::vector<std::string> out;
    if (root->role() == Role::empty) return out;
    const ResolvedNode* stack = root.get();
    // The body wraps its stack in a scroll view, while a stack built directly from the cards has
    // none. Stepping inside here lets both be outlined the same way.
    if (stack->role() == Role::scroll) stack = stack->children.at(0).get();
    for (const auto& child : stack->children) {
        if (child->role() == Role::divider) {
            out.push_back("divider");
            continue;
        }
        if (child->n().id == "arrivals:waiting") {
            out.push_back("waiting");
            continue;
        }
        // Energy is what remains when nothing else matches. The prefix is 13 characters long, so
        // the label "New arrival: one" gives "arrival:one".
        std::string kind = "energy";
        child->forEach([&](const ResolvedNode& n) {
            const auto& label = n.n().accessibilityLabel;
            if (label && label->rfind("New arrival: ", 0) == 0) kind = "arrival:" + label->substr(13);
        });
        out.push_back(kind);
    }
    return out;
}

TEST(ConfigureAttentionCards, OneCardPerArrivalThenTheEnergyCard) {
    Features f;
    EXPECT_EQ(ui::view::resolve(f.cards().body())->role(), Role::empty);

    // The panel shows the two oldest as cards and the third as a line; the popover's list all three.
    f.arrivals.pending = {arrival("one"), arrival("two"), arrival("three")};
    // A divider follows each entry, the last included, so two cards and the waiting line give six
    // strings.
    EXPECT_EQ(outline(f.cards().body()), (std::vector<std::string>{"arrival:one", "divider", "arrival:two",
                                                                   "divider", "waiting", "divider"}));
    // The bare cards are put in a stack because the outline reads the children of a single root.
    EXPECT_EQ(outline(ui::view::VStack(ui::view::HorizontalAlignment::center, 0, f.cards().cards())),
              (std::vector<std::string>{"arrival:one", "divider", "arrival:two", "divider", "arrival:three",
                                        "divider"}));

    f.arrivals.pending = std::vector<NewArrival>{};
    f.hungry.hungryApps = {hungryApp("com.example.render")};
    EXPECT_EQ(outline(f.cards().body()), (std::vector<std::string>{"energy", "divider"}));

    f.arrivals.pending = {arrival("one")};
    EXPECT_EQ(outline(f.cards().body()),
              (std::vector<std::string>{"arrival:one", "divider", "energy", "divider"}));
    // Beside the energy card one arrival shows as a card.
    f.arrivals.pending = {arrival("one"), arrival("two")};
    // With an energy card present the limit drops from two arrival cards to one, so "two" moves to
    // the waiting line.
    EXPECT_EQ(outline(f.cards().body()), (std::vector<std::string>{"arrival:one", "divider", "waiting",
                                                                   "divider", "energy", "divider"}));
}

TEST(ConfigureAttentionCards, DecidingOnOneArrivalPassesItsIdentifier) {
    Features f;
    f.arrivals.pending = {arrival("one"), arrival("two"), arrival("three")};
    auto root = ui::view::resolve(f.cards().body());
    ASSERT_EQ(root->role(), Role::scroll);
    // Child 0 of the scroll view is the stack. Its children run card, divider, card, so index 2 is
    // the second arrival.
    const ResolvedNode& second = *root->children.at(0)->children.at(2);
    std::vector<const ResolvedNode*> buttons;
    second.forEach([&](const ResolvedNode& n) {
        if (n.role() == Role::button) buttons.push_back(&n);
    });
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(ui::view::visibleText(*buttons[0]), "Make Visible");
    EXPECT_EQ(ui::view::visibleText(*buttons[1]), "Keep Hidden");
    EXPECT_TRUE(buttons[1]->n().keyboardShortcut && buttons[1]->n().keyboardShortcut->isDefaultAction());
    // Pressed in reverse of their screen order, so the recorded decisions also show which button
    // gave which answer. Both work because recording does not resolve the arrival.
    buttons[1]->n().action();
    buttons[0]->n().action();
    EXPECT_EQ(f.decisions, (std::vector<std::pair<std::string, NewArrivalDecision>>{
                               {"com.example.two", NewArrivalDecision::keepHidden},
                               {"com.example.two", NewArrivalDecision::keepVisible}}));

    // Once the arrival is resolved, the others keep their order; the waiting one moves up.
    f.arrivals.resolve("com.example.two", NewArrivalDecision::keepHidden);
    // Two arrivals are left, which fits the limit, so the waiting line disappears.
    EXPECT_EQ(outline(f.cards().body()),
              (std::vector<std::string>{"arrival:one", "divider", "arrival:three", "divider"}));
}

TEST(HungryRowBadge, ShowsForAFlaggedProcessWhateverTheCase) {
    Features f;
    f.hungry.hungryApps = {hungryApp("com.example.Render")};

    // The process identifier matches exactly, while the bundle identifiers differ only in upper
    // and lower case.
    auto badge = ui::view::resolve(HungryRowBadge{f.hungry, 77, "COM.EXAMPLE.render"}.body());
    ASSERT_NE(badge->role(), Role::empty);
    // The expected text goes through the same formatter, so this checks the wording around the
    // figures and not how they are rounded.
    EXPECT_EQ(badge->n().help,
              "Using significant energy: " + energyDetail(f.hungry.hungryApps.get()[0].rate));
    EXPECT_EQ(badge->n().accessibilityLabel, std::optional<std::string>("Using significant energy"));
    EXPECT_EQ(badge->n().accessibilityElement, ui::view::AccessibilityChildren::ignore);
    ASSERT_TRUE(badge->n().image);
    EXPECT_EQ(badge->n().image->name(), "leaf.fill");
    EXPECT_EQ(badge->env.font.size, 11);
    EXPECT_TRUE(badge->n().accessibilityHidden); // the leaf is not an element of its own

    // Another application, another copy of the flagged one, or another application that now runs
    // under the flagged process identifier: no badge.
    const std::vector<std::pair<std::int32_t, std::string>> unflagged = {{77, "com.example.other"},
                                                                         {78, "com.example.render"}};
    for (const auto& [pid, bundle] : unflagged) {
        SCOPED_TRACE(bundle + " " + std::to_string(pid));
        auto none = ui::view::resolve(HungryRowBadge{f.hungry, pid, bundle}.body());
        EXPECT_EQ(none->role(), Role::empty);
    }
}

} // namespace
