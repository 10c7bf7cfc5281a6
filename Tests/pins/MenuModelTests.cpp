/*
 * Checks, without a running application, the rules that decide whether a stored menu path still
 * names an entry and whether that entry may be pinned. Titles are folded to a comparable form, a
 * tree of nodes is turned into trails and steps, and resolve walks such steps back to a node. The
 * policy tests then judge nodes, trails, status items and titles. Trees are built with item, whose
 * elementIndex is the number the assertions use to tell nodes apart.
 */
#include "Sources/pins/MenuTitle.hpp"
#include "Sources/pins/PinnedMenuNode.hpp"

#include <gtest/gtest.h>

namespace {

using Policy = std::optional<PinnedActionPolicy::NodeExclusion>;
using PinnedActionPolicy::NodeExclusion;
using PinnedActionPolicy::StatusItemExclusion;

TEST(MenuTitle, Normalizes) {
    // No value means there is nothing to compare by. An absent title, an empty one, blanks and a
    // lone ellipsis all end up here.
    const std::optional<std::string> none;
    struct Case {
        std::optional<std::string> title;
        std::optional<std::string> expected;
    };
    // Dots go only at the end: "v1.2 Notes." loses its last dot and keeps the one in 1.2. The
    // non-breaking hyphen and the en dash become a hyphen while the em dash stays, and the right
    // single quote becomes an apostrophe while the left one stays.
    const Case cases[] = {
        {"Save\u2026", "save"},
        {"Save...", "save"},
        {"save", "save"},
        {" SAVE. ", "save"},
        {none, none},
        {"", none},
        {" \t\n", none},
        {"\u2026", none},
        {"Wi\u2011Fi", "wi-fi"},
        {"A\u2013B", "a-b"},
        {"A\u2014B", "a\u2014b"},
        {"v1.2 Notes.", "v1.2 notes"},
        {"Don\u2019t", "don't"},
        {"Don't", "don't"},
        {"\u2018x", "\u2018x"},
        {"Caf\u00e9  Open\t\nNow", "cafe open now"},
        {"\uff33\uff21\uff36\uff25", "save"},
        {"\u00a0Save\u00a0", "save"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MenuTitle::normalized(c.title), c.expected) << c.title.value_or("<none>");
}

// Every character with a half-width or full-width variant folds to one form, whichever way the
// application wrote it; other compatibility forms keep their meaning.
TEST(MenuTitle, FoldsEveryWidthVariant) {
    // The voiced letter is one code point in full width and two in half width, letter and mark, so
    // a one-to-one character mapping couldn't make that pair equal.
    const std::pair<const char*, const char*> same[] = {
        {"\u30ab\u30bf\u30ab\u30ca", "\uff76\uff80\uff76\uff85"},             // katakana, half-width katakana
        {"\u30c7\u30fc\u30bf", "\uff83\uff9e\uff70\uff80"},                   // a voiced mark written apart
        {"\uff33\uff41\uff56\uff45\u3000\uff21\uff53", "Save As"},            // full-width ASCII and space
        {"\uffe5100 \uffe1", "\u00a5100 \u00a3"},                             // full-width signs
        {"\u3131\u314f", "\uffa1\uffc2"},                                     // half-width Hangul letters
        {"Back \u2190", "Back \uffe9"},                                       // half-width arrow
        {"\u300c\u958b\u304f\u300d\u3002", "\uff62\u958b\u304f\uff63\uff61"}, // half-width brackets, stop
    };
    for (const auto& [a, b] : same) {
        // Two titles that both normalize to nothing would compare equal, so the first check makes
        // sure there is a result to compare.
        EXPECT_TRUE(MenuTitle::normalized(std::string(a)));
        EXPECT_EQ(MenuTitle::normalized(std::string(a)), MenuTitle::normalized(std::string(b)))
            << a << " / " << b;
    }
    // Full compatibility normalization (NFKC) would turn the squared unit into kg, the superscript
    // into 2 and the circled digit into 1. These pairs fail if it is applied to the whole title.
    const std::pair<const char*, const char*> apart[] = {
        {"A\u2014B", "A-B"},      // the em dash
        {"A\u2014B", "A\uff0dB"}, // nor does a full-width hyphen-minus become one
        {"10\u338f", "10kg"},     // a squared unit is no width variant
        {"m\u00b2", "m2"},        // nor is a superscript
        {"\u2460", "1"},          // nor a circled digit
    };
    for (const auto& [a, b] : apart)
        EXPECT_NE(MenuTitle::normalized(std::string(a)), MenuTitle::normalized(std::string(b)))
            << a << " / " << b;
}

// The role follows the title: a node without one becomes an AXMenu, which also serves for groups,
// and one with a title an AXMenuItem. Each node offers AXPress, so by default it passes the
// pressable rule.
PinnedMenuNode item(std::int64_t index, std::optional<std::string> title,
                    std::vector<PinnedMenuNode> children = {},
                    std::optional<std::string> identifier = std::nullopt) {
    PinnedMenuNode node;
    node.role = title ? "AXMenuItem" : "AXMenu";
    node.title = std::move(title);
    node.identifier = std::move(identifier);
    node.actions = {"AXPress"};
    node.children = std::move(children);
    node.elementIndex = index;
    return node;
}

// Untitled nodes come out as empty strings, so one that slips into a list shows up in the
// comparison.
std::vector<std::string> titles(const std::vector<const PinnedMenuNode*>& nodes) {
    std::vector<std::string> out;
    for (const auto* node : nodes)
        out.push_back(node->title.value_or(""));
    return out;
}

// Root 0 ▸ A 1, group 2 {B 3, C 4}, D 5 ▸ menu 6 {group 7 {Save… 8}, separator 9}.
PinnedMenuNode sampleTree() {
    return item(
        0, std::nullopt,
        {item(1, "A"), item(2, std::nullopt, {item(3, "B"), item(4, "C")}),
         item(5, "D",
              {item(6, std::nullopt, {item(7, std::nullopt, {item(8, "Save\u2026")}), item(9, "  ")})})});
}

TEST(PinnedMenuNode, LabeledChildrenAndTrails) {
    const auto root = sampleTree();
    // Untitled groups are looked through, but their entries come after the titled ones of the
    // level itself. Plain depth-first order would give A, B, C, D. The search stops at titled
    // nodes, so Save under D isn't listed.
    EXPECT_EQ(titles(root.labeledChildren()), (std::vector<std::string>{"A", "D", "B", "C"}));
    // The way to node 8 runs through 5, 6 and 7, and only the titled nodes stay in the trail: D,
    // then Save.
    EXPECT_EQ(titles(*root.trail(8)), (std::vector<std::string>{"D", "Save\u2026"}));
    EXPECT_EQ(titles(*root.trail(4)), (std::vector<std::string>{"C"}));
    EXPECT_FALSE(root.trail(7)) << "an untitled target has no trail";
    EXPECT_FALSE(root.trail(0)) << "the root is never part of a trail";
    EXPECT_FALSE(root.trail(42));

    const auto steps = root.steps(*root.trail(8));
    EXPECT_EQ(steps, (std::vector<PinnedMenuStep>{{"D", std::nullopt}, {"Save\u2026", std::nullopt}}));
    // The path is spelled differently from the menu on purpose: "d" and "SAVE..." match through
    // normalized titles. std::get throws if resolve gives another outcome, which fails the test.
    const auto resolved =
        std::get<PinnedMenuNode::Resolved>(root.resolve({{"d", std::nullopt}, {"SAVE...", std::nullopt}}));
    EXPECT_EQ(resolved.trail.back()->elementIndex, 8);
}

TEST(PinnedMenuNode, StableIdentifiers) {
    // An identifier is stable only when exactly one sibling carries it. "same" is on two siblings,
    // "_NS:12" is refused although it is unique, and a blank one counts as absent.
    const auto shared = item(1, "A", {}, "same");
    const auto twin = item(2, "B", {}, "same");
    const auto own = item(3, "C", {}, "  mine\n");
    const auto generated = item(4, "D", {}, "_NS:12");
    const auto blank = item(5, "E", {}, " ");
    const std::vector<const PinnedMenuNode*> siblings = {&shared, &twin, &own, &generated, &blank};
    EXPECT_EQ(shared.stableIdentifier(siblings), std::nullopt);
    EXPECT_EQ(generated.stableIdentifier(siblings), std::nullopt);
    EXPECT_EQ(blank.stableIdentifier(siblings), std::nullopt);
    EXPECT_EQ(item(6, "F").stableIdentifier(siblings), std::nullopt);
    // The sibling's stored identifier is untrimmed, so the trimmed text matches no one exactly.
    EXPECT_EQ(own.stableIdentifier(siblings), std::nullopt);
    const auto clean = item(3, "C", {}, "mine");
    // The same text without surrounding blanks is found once among the siblings, so it is
    // returned.
    EXPECT_EQ(clean.stableIdentifier({&shared, &clean}), "mine");
}

TEST(PinnedMenuNode, ResolvesPaths) {
    // "dup" sits on nodes 1 and 3 and "Open" on nodes 1 and 2, so neither is enough alone to find
    // a single node.
    const auto root = item(0, std::nullopt,
                           {item(1, "Open", {}, "dup"), item(2, "Open"), item(3, "Next", {}, "dup"),
                            item(4, "Playback", {item(5, "Stop", {}, "stop")})});
    struct Case {
        const char* what;
        std::vector<PinnedMenuStep> path;
        // The type held selects the expected outcome, so each case has to spell it out:
        // std::int64_t{3} is the element found, std::size_t{1} the step that is missing, and a
        // Pair the step and the number of matches.
        std::variant<std::int64_t, std::pair<std::size_t, std::size_t>, std::size_t>
            expected; // index | ambiguous | missing
    };
    using Pair = std::pair<std::size_t, std::size_t>;
    // Step numbers start at 0, so "Go" below Playback is missing at step 1. For "Next" the shared
    // identifier is no help and the title decides, while "stop" finds node 5 although the stored
    // title no longer matches.
    const Case cases[] = {
        {"identifier shared, title unique", {{"Next", "dup"}}, std::int64_t{3}},
        {"title twice, no identifier", {{"Open", std::nullopt}}, Pair{0, 2}},
        {"identifier beats title", {{"Playback", std::nullopt}, {"Renamed", "stop"}}, std::int64_t{5}},
        {"second step missing", {{"Playback", std::nullopt}, {"Go", std::nullopt}}, std::size_t{1}},
        {"empty path", {}, std::size_t{0}},
        {"title that normalizes to nothing", {{"...", std::nullopt}}, std::size_t{0}},
    };
    for (const auto& c : cases) {
        const auto result = root.resolve(c.path);
        if (const auto* index = std::get_if<std::int64_t>(&c.expected)) {
            ASSERT_TRUE(std::holds_alternative<PinnedMenuNode::Resolved>(result)) << c.what;
            EXPECT_EQ(std::get<PinnedMenuNode::Resolved>(result).trail.back()->elementIndex, *index)
                << c.what;
        } else if (const auto* pair = std::get_if<Pair>(&c.expected)) {
            ASSERT_TRUE(std::holds_alternative<PinnedMenuNode::Ambiguous>(result)) << c.what;
            EXPECT_EQ(std::get<PinnedMenuNode::Ambiguous>(result).stepIndex, pair->first) << c.what;
            EXPECT_EQ(std::get<PinnedMenuNode::Ambiguous>(result).count, pair->second) << c.what;
        } else {
            ASSERT_TRUE(std::holds_alternative<PinnedMenuNode::Missing>(result)) << c.what;
            EXPECT_EQ(std::get<PinnedMenuNode::Missing>(result).stepIndex, std::get<std::size_t>(c.expected))
                << c.what;
        }
    }
    const auto missing =
        std::get<PinnedMenuNode::Missing>(root.resolve({{"Playback", std::nullopt}, {"Go", std::nullopt}}));
    // The choices offered are those of the level where the walk failed, here the inside of
    // Playback, not those of the root.
    EXPECT_EQ(missing.offered, (std::vector<std::string>{"Stop"}));
}

TEST(PinnedActionPolicy, NodeAndTrailExclusions) {
    // Starts from a node with no exclusion and applies one change, so the expected exclusion can
    // be traced to that change.
    auto with = [](auto change) {
        auto node = item(1, "X");
        change(node);
        return node;
    };
    EXPECT_EQ(PinnedActionPolicy::exclusion(item(1, "X")), Policy{});
    EXPECT_EQ(PinnedActionPolicy::exclusion(with([](auto& n) { n.role = "AXCheckBox"; })),
              NodeExclusion::toggle);
    EXPECT_EQ(PinnedActionPolicy::exclusion(with([](auto& n) { n.subrole = "AXSwitch"; })),
              NodeExclusion::toggle);
    // Several rules apply at once here and in the next check, which fixes their order: toggle
    // comes before disabled, and disabled before not pressable.
    EXPECT_EQ(PinnedActionPolicy::exclusion(with([](auto& n) {
                  n.isChecked = true;
                  n.isEnabled = false;
              })),
              NodeExclusion::toggle);
    EXPECT_EQ(PinnedActionPolicy::exclusion(with([](auto& n) {
                  n.isEnabled = false;
                  n.actions = {};
              })),
              NodeExclusion::disabled);
    EXPECT_EQ(PinnedActionPolicy::exclusion(with([](auto& n) { n.actions = {"AXShowMenu"}; })),
              NodeExclusion::notPressable);

    const auto box = with([](auto& n) { n.role = "AXCheckBox"; });
    const auto plain = item(2, "Y");
    const auto checkedParent = with([](auto& n) { n.isChecked = true; });
    // A checkbox on the way rules out the whole trail even though its last entry is plain.
    EXPECT_EQ(PinnedActionPolicy::exclusion(std::vector<const PinnedMenuNode*>{&box, &plain}),
              NodeExclusion::toggle);
    EXPECT_EQ(PinnedActionPolicy::exclusion(std::vector<const PinnedMenuNode*>{&checkedParent, &plain}),
              Policy{})
        << "only the role of earlier steps counts";
    EXPECT_EQ(PinnedActionPolicy::exclusion(std::vector<const PinnedMenuNode*>{}), Policy{});
    EXPECT_EQ(PinnedActionPolicy::reason(NodeExclusion::toggle),
              "Switches, checkboxes and sliders can't be pinned");
}

TEST(PinnedActionPolicy, StatusItemExclusions) {
    using R = std::optional<StatusItemExclusion>;
    const std::optional<Rect> frame = Rect{10, 0, 22, 24};
    const std::string own = "com.brimloft.corvane";
    // With no frame and the flag false this item would otherwise be unavailable, so the check for
    // the own bundle identifier has to come first.
    EXPECT_EQ(PinnedActionPolicy::statusItemExclusion(own, std::nullopt, std::nullopt, false, own),
              StatusItemExclusion::corvane);
    EXPECT_EQ(PinnedActionPolicy::statusItemExclusion("com.apple.controlcenter", "com.apple.menuextra.clock",
                                                      frame, true, own),
              StatusItemExclusion::privateContent);
    EXPECT_EQ(PinnedActionPolicy::statusItemExclusion("com.apple.notificationcenterui", std::nullopt, frame,
                                                      true, own),
              StatusItemExclusion::privateContent);
    // A frame with zero width counts as no frame, even with the flag true.
    EXPECT_EQ(PinnedActionPolicy::statusItemExclusion("com.a", std::nullopt, Rect{0, 0, 0, 24}, true, own),
              StatusItemExclusion::unavailable);
    EXPECT_EQ(PinnedActionPolicy::statusItemExclusion("com.a", std::nullopt, frame, false, own),
              StatusItemExclusion::unavailable);
    EXPECT_EQ(PinnedActionPolicy::statusItemExclusion("com.apple.Spotlight", std::nullopt, frame, true, own),
              StatusItemExclusion::opensPanel);
    EXPECT_EQ(PinnedActionPolicy::statusItemExclusion("com.apple.spotlight", std::nullopt, frame, true, own),
              R{})
        << "bundle identifiers compare exactly";
}

TEST(PinnedActionPolicy, LooksDisruptive) {
    struct Case {
        std::vector<std::string> titles;
        bool expected;
    };
    // Words count whole: "Quit" matches but "Quitting", "Stopwatch" and "Clearance" don't. A
    // hyphen or a double space between two words reads as one space, so "Sign-Out" and "Turn  Off"
    // match.
    const Case cases[] = {
        {{"Quit Player"}, true},    {{"Quitting Tips"}, false},      {{}, false},
        {{"Stop Recording"}, true}, {{"Log Out\u2026"}, true},       {{"Stopwatch"}, false},
        {{"Clearance"}, false},     {{"Account", "Sign-Out"}, true}, {{"Turn  Off"}, true},
        {{"..."}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PinnedActionPolicy::looksDisruptive(c.titles), c.expected)
            << (c.titles.empty() ? "" : c.titles.back());
}

} // namespace
