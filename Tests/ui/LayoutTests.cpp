/*
 * Pins down the numbers behind layout and the text drawings made from it. Views are resolved into
 * a node tree, which is then either asked for its ideal size or laid out in a given space, after
 * which the nodes carry their frames; text measurement supplies the widths and line heights
 * underneath. Later tests put trees into hosting views to check how native controls are created,
 * sized and removed, and turn trees into lines of characters to compare. Layout expectations are
 * mostly written as sums of the parts, so a changed default spacing shows up as a plain
 * difference.
 */
#include "UiTestSupport.hpp"

#include "Platform/ui/Button.hpp"
#include "Platform/ui/TextMeasure.hpp"
#include "Platform/ui/TextRenderer.hpp"
#include "Platform/ui/Window.hpp"
#include "Platform/ui/view/HostingView.hpp"

#include <cmath>
#include <string>

using namespace ui;
namespace v = ui::view;

namespace {

TEST(TextMeasureTest, WidthsComeFromAFixedTableScaledBySizeAndWeight) {
    const Font regular = Font::system(13);
    // H e l l o: 722 + 556 + 222 + 222 + 556 thousandths of an em.
    EXPECT_DOUBLE_EQ(TextMeasure::width("Hello", regular), 2.278 * 13);
    // Width scales linearly with font size, so 26 gives exactly twice the width at 13.
    EXPECT_DOUBLE_EQ(TextMeasure::width("Hello", Font::system(26)), 2 * TextMeasure::width("Hello", regular));
    EXPECT_GT(TextMeasure::width("Hello", regular.weighted(FontWeight::semibold)),
              TextMeasure::width("Hello", regular));
    const Font pill = Font::system(11, FontWeight::semibold);
    // Adding a character adds exactly its own advance, with no adjustment for the pair.
    EXPECT_DOUBLE_EQ(TextMeasure::width("9+", pill) - TextMeasure::width("9", pill),
                     TextMeasure::advance(U'+', pill));
    EXPECT_EQ(TextMeasure::width("", regular), 0);
    EXPECT_EQ(TextMeasure::lineHeight(regular), 16);
    // A text with line breaks is as wide as its widest line, here the second.
    EXPECT_EQ(TextMeasure::width("a\nbbb", regular), TextMeasure::width("bbb", regular));
}

TEST(TextMeasureTest, WrappingBreaksAtSpacesWithinTheWidth) {
    const Font f = Font::system(13);
    // The extra unit leaves room for the first two words but not for a space and the third.
    const auto lines = TextMeasure::wrap("one two three", f, TextMeasure::width("one two", f) + 1);
    EXPECT_EQ(lines, (std::vector<std::string>{"one two", "three"}));
    // A word wider than the limit is kept whole and overflows instead of being split.
    EXPECT_EQ(TextMeasure::wrap("unbreakable", f, 5), std::vector<std::string>{"unbreakable"});
    // The letter and the command sign take one column each and the Chinese character two, which
    // makes 4.
    EXPECT_EQ(displayColumns("a⌘中"), 4u);
    EXPECT_EQ(decodeUtf8("\xff").front(), U'\uFFFD') << "invalid bytes never throw";
}

// Resolves a view and returns the size it would take with no space proposed. The node tree lives
// only for this call, which is fine because the size is returned by value.
Size idealOf(const v::View& view) {
    auto root = v::resolve(view);
    return v::idealSize(*root);
}

TEST(LayoutTest, StacksAddSpacingAndPaddingAndFramesOverride) {
    const v::View stack =
        v::VStack(v::HorizontalAlignment::leading, 12,
                  {v::ColorView(Color::red()).frame(100, 20), v::ColorView(Color::blue()).frame(50, 10)})
            .padding(16);
    // Width is the wider child, 100, plus 16 on both sides: 132. Height is 20 + 12 + 10 plus 32 of
    // padding: 74.
    EXPECT_EQ(idealOf(stack), (Size{132, 74}));
    // Fixing the width replaces the 132 and leaves the height as computed.
    EXPECT_EQ(idealOf(stack.frame({.width = 280})), (Size{280, 74}));
    // Two widths of 10 and the default gap make 28, while the height is that of the taller child.
    EXPECT_EQ(idealOf(v::HStack(
                  {v::ColorView(Color::red()).frame(10, 10), v::ColorView(Color::red()).frame(10, 30)})),
              (Size{28, 30}))
        << "default spacing 8";
    EXPECT_EQ(idealOf(v::EmptyView().padding(10)), (Size{20, 20}));
    EXPECT_EQ(idealOf(v::HStack({v::Group({v::EmptyView(), v::Text("a")})})), idealOf(v::Text("a")))
        << "groups splice their children and empty views vanish";
}

TEST(LayoutTest, SpacersPushContentToTheEdgeAndFlexibleFramesFill) {
    auto root =
        v::resolve(v::HStack({v::Text("Title"), v::Spacer(), v::ColorView(Color::red()).frame(40, 20)})
                       .frame({.width = 280}));
    // Frames are filled in by this call, so it has to come before they are read. The fixed width
    // of 280 holds although 400 is offered.
    v::layout(*root, {400, 100});
    const v::ResolvedNode& stack = *root;
    const Rect box = stack.children[2]->outerFrame;
    EXPECT_DOUBLE_EQ(box.maxX(), stack.frame.maxX()) << "the spacer takes what is left";
    EXPECT_DOUBLE_EQ(stack.children[0]->outerFrame.minX(), stack.frame.minX());

    auto wide = v::resolve(
        v::VStack({v::Text("a").frame({.maxWidth = v::infinity, .alignment = v::Alignment::leading()})}));
    // The unlimited maximum width makes the outer frame take all 300, while the inner frame of the
    // text stays at the leading edge.
    v::layout(*wide, {300, 100});
    EXPECT_DOUBLE_EQ(wide->children[0]->outerFrame.width(), 300);
    EXPECT_DOUBLE_EQ(wide->children[0]->frame.minX(), wide->children[0]->outerFrame.minX());
}

TEST(LayoutTest, ScrollViewsTakeTheRestAndMaximumHeightsCap) {
    std::vector<v::View> lines;
    for (int i = 0; i < 30; ++i)
        lines.push_back(v::Text("line " + std::to_string(i)));
    // Thirty lines are far taller than 110, so the cap decides the ideal height.
    auto capped = v::resolve(v::ScrollView(v::VStack(lines)).frame({.maxHeight = 110}));
    EXPECT_DOUBLE_EQ(v::idealSize(*capped).height, 110);

    auto panel = v::resolve(v::VStack(v::HorizontalAlignment::center, 0,
                                      {v::Text("Header").frame(100, 40), v::ScrollView(v::VStack(lines)),
                                       v::Text("Footer").frame(100, 30)})
                                .frame(390, 560));
    // Header and footer keep their 40 and 30, and the scroll view gets the remaining 490 of 560.
    v::layout(*panel, {390, 560});
    EXPECT_DOUBLE_EQ(panel->children[1]->outerFrame.height(), 560 - 40 - 30);
}

TEST(LayoutTest, TextsWrapToTheProposedWidth) {
    const std::string long_ = "Corvane needs Accessibility access to move other apps' menu bar items.";
    // The width may be squeezed to 200 but the height may not, so the text grows downwards by
    // wrapping.
    auto root = v::resolve(v::Text(long_).fixedSize(false, true).frame({.width = 200}));
    const Size s = v::idealSize(*root);
    EXPECT_EQ(s.width, 200);
    EXPECT_GT(s.height, TextMeasure::lineHeight(Font::body()));
    // Same text and width, but the line limit holds the height to a single line.
    auto single = v::resolve(v::Text(long_).lineLimit(1).frame({.width = 200}));
    EXPECT_EQ(v::idealSize(*single).height, TextMeasure::lineHeight(Font::body()));
}

// A width handed down through frames and stacks can fall a rounding error short of the text's own
// width; the text keeps its line and its width instead of breaking at the last space.
TEST(LayoutTest, ATextOfferedItsWidthLessARoundingErrorStaysOnOneLine) {
    const Font f = Font::system(13);
    auto root = v::resolve(v::Text("Click Accessibility").font(f));
    const double ideal = TextMeasure::width("Click Accessibility", f);
    // Offers the exact width, the closest smaller double and a shortfall of a billionth; all three
    // count as fitting.
    for (const double offered : {ideal, std::nextafter(ideal, 0.0), ideal - 1e-9}) {
        SCOPED_TRACE(ideal - offered);
        const Size s = v::measure(*root, offered, std::nullopt);
        EXPECT_EQ(s.height, TextMeasure::lineHeight(f));
        // The text reports its own width, not the slightly smaller one it was offered.
        EXPECT_EQ(s.width, ideal);
    }
    // A real shortfall still wraps.
    EXPECT_EQ(v::measure(*root, ideal - 1, std::nullopt).height, 2 * TextMeasure::lineHeight(f));
}

TEST(LayoutTest, GridsLineUpColumns) {
    auto grid = v::resolve(
        v::Grid({{v::ColorView(Color::red()).frame(10, 10), v::ColorView(Color::red()).frame(30, 10)},
                 {v::ColorView(Color::red()).frame(20, 20)}},
                3, 3));
    // Columns are as wide as their widest cell, 20 and 30, and rows as tall as their tallest, 10
    // and 20. The second row has a single cell, so it affects only the first column.
    EXPECT_EQ(v::idealSize(*grid), (Size{20 + 3 + 30, 10 + 3 + 20}));
    // Seven cells in three columns need three rows. Columns are 8 apart by default and rows 3 as
    // given, so the size is 112 by 102.
    auto lazy = v::resolve(v::LazyVGrid(std::vector<v::GridItem>(3, v::GridItem::fixed(32)), 3,
                                        std::vector<v::View>(7, v::ColorView(Color::red()).frame(32, 32))));
    EXPECT_EQ(v::idealSize(*lazy), (Size{3 * 32 + 2 * 8, 3 * 32 + 2 * 3}));
}

TEST(LayoutTest, EnvironmentFlowsDownAndDisabledSticks) {
    auto root = v::resolve(v::VStack({v::Text("inner").font(Font::system(10)), v::Button("Go", [] {}),
                                      v::Group({v::Text("grouped")}).foregroundStyle(Color::secondary())})
                               .font(Font::system(12, FontWeight::medium))
                               .disabled(true));
    // A font set on the child itself wins over the one inherited from the stack.
    EXPECT_EQ(root->children[0]->env.font.size, 10);
    EXPECT_EQ(root->children[1]->env.font, Font::system(12, FontWeight::medium));
    EXPECT_FALSE(root->children[1]->isEnabled());
    // The group is spliced into the stack, so index 2 is its text, carrying the colour set on the
    // group.
    EXPECT_EQ(root->children[2]->env.foreground, Color::secondary());
}

class HostedControlTest : public UiTest {};

// An AppKit control inside a declarative tree: made once, updated on rebuilds, dismantled when its
// place goes, and in the window all along.
struct RecordingButton : Button {
    // Borrowed, not owned: the vector has to outlive the button, which still writes to it when it
    // leaves its window.
    std::vector<std::string>* log;
    explicit RecordingButton(std::vector<std::string>* l) : log(l) {}
    void viewWillMoveToWindow(Window* w) override { log->push_back(w ? "to window" : "to no window"); }
};

TEST_F(HostedControlTest, NativeViewsAreMadeUpdatedAndDismantled) {
    // Declared before the hosting view and therefore destroyed after it, since the button keeps a
    // pointer to this log.
    std::vector<std::string> log;
    // The builder reads these two by reference, but they are plain variables that announce
    // nothing, so each change below needs an explicit invalidate.
    bool present = true;
    std::string title = "Record Shortcut";
    auto hosting = v::HostingView::make([&] {
        std::vector<v::View> rows{v::Text("Toggle shortcut")};
        if (present)
            rows.push_back(
                v::Hosted({.make =
                               [&] {
                                   return std::static_pointer_cast<View>(
                                       std::make_shared<RecordingButton>(&log));
                               },
                           .update = [&](View& view) { static_cast<Button&>(view).setTitle(title); },
                           .dismantle = [&](View&) { log.push_back("dismantle"); },
                           .kind = "ShortcutRecorderField"})
                    .frame({.width = 130}));
        return v::HStack(rows);
    });
    auto window = Window::make({0, 0, 300, 40}, WindowStyle::titled | WindowStyle::fullSizeContentView);
    window->setContentView(hosting);
    window->makeKeyAndOrderFront();
    // Brings the tree up to date at once, without running the loop.
    hosting->root();
    Driver d(app);
    auto element = d.find(Query::byText("Record Shortcut"));
    ASSERT_TRUE(element.has_value());
    ASSERT_NE(element->appKitView(), nullptr);
    EXPECT_EQ(element->appKitView()->window(), window.get());
    EXPECT_EQ(element->appKitView()->frame().width(), 130);

    // Only the title changes, so the existing control is updated in place; a second control would
    // add another "to window" to the log checked at the end.
    title = "⌃⌥H";
    hosting->invalidate();
    hosting->root();
    EXPECT_TRUE(d.find(Query::byText("⌃⌥H")).has_value());

    present = false;
    hosting->invalidate();
    hosting->root();
    // The dismantle callback runs while the control is still in the window, and the control is
    // taken out only afterwards.
    EXPECT_EQ(log, (std::vector<std::string>{"to window", "dismantle", "to no window"}));
    EXPECT_FALSE(d.find(Query::byText("⌃⌥H")).has_value());
}

// A hosted view without an intrinsic size fills what it is offered, on every layout: a backdrop
// behind content that grows (or shrinks) after the first one keeps the content's size, and a
// control with one keeps its own height.
TEST_F(HostedControlTest, AViewWithoutAnIntrinsicSizeFollowsItsContainer) {
    double height = 40;
    // Captured by reference and filled in below, before the hosting view goes into a window.
    std::shared_ptr<View> backdrop;
    std::shared_ptr<Button> control;
    auto hosting = v::HostingView::make([&] {
        const auto hosted = [](std::shared_ptr<View> made) {
            // Hands back a view made in advance, so the test keeps a pointer through which it can
            // read the frame.
            return v::Hosted({.make = [made] { return made; }, .kind = "Backdrop"});
        };
        return v::VStack(
            {v::Text("Rows").frame({.width = 120, .height = height}).background(hosted(backdrop)),
             hosted(control)});
    });
    backdrop = std::make_shared<View>();
    control = std::make_shared<Button>();
    control->setTitle("Quit");
    // A high hugging priority keeps the button at its natural width instead of letting it stretch
    // across the container.
    control->setHorizontalContentHuggingPriority(750);
    auto window = Window::make({0, 0, 300, 300}, WindowStyle::borderless);
    window->setContentView(hosting);
    window->makeKeyAndOrderFront();
    // Growing from 40 to 150 and then shrinking to 20 shows that the backdrop follows both ways
    // and does not keep its first or largest size.
    for (const double h : {40.0, 150.0, 20.0}) {
        height = h;
        hosting->invalidate();
        hosting->root();
        EXPECT_EQ(backdrop->frame().size, (Size{120, h})) << h;
        EXPECT_EQ(control->frame().size, control->intrinsicContentSize()) << h;
    }
}

TEST_F(HostedControlTest, AHintPopoverContentRendersForPeople) {
    auto hosting = v::HostingView::make([] {
        return v::VStack(
                   v::HorizontalAlignment::leading, 12,
                   {v::Text("Your menu bar items are tucked away here. Click to choose which ones show.")
                        .font(Font::callout())
                        .fixedSize(false, true),
                    v::HStack(
                        {v::Spacer(),
                         v::Button("Got It", [] {}).keyboardShortcut(v::KeyboardShortcut::defaultAction())})})
            .padding(16)
            .frame({.width = 280});
    });
    // The padding lies inside the fixed frame, so the text has 280 - 32 = 248 to wrap in.
    EXPECT_EQ(hosting->fittingSize().width, 280);
    const auto lines = TextRenderer::renderTree(*hosting);
    std::string text;
    for (const auto& l : lines)
        text += l + "\n";
    EXPECT_NE(text.find("Your menu bar items are tucked away"), std::string::npos) << text;
    // The return sign appears because the button carries the default action shortcut.
    EXPECT_NE(text.find("[ Got It ⏎ ]"), std::string::npos) << text;
    EXPECT_GT(lines.size(), 2u) << "the long text wraps as it was laid out";
}

} // namespace

namespace {

// Draws a view that is in no window and joins the lines, each ending in a newline. The builder
// holds its own copy of the view.
std::string rendered(const v::View& view) {
    auto hosting = v::HostingView::make([view] { return view; });
    std::string text;
    for (const auto& line : TextRenderer::renderTree(*hosting))
        text += line + "\n";
    return text;
}

TEST(TextRendererTest, CardsChipsHighlightsAndHiddenContent) {
    const std::string card =
        rendered(v::VStack({v::Text("Accessibility access is required")})
                     .background(v::RoundedRectangle(8), Color::orange().withOpacity(0.08)));
    EXPECT_NE(card.find("╭"), std::string::npos) << card;
    // A capsule background is drawn as round brackets around the text, where the rounded card
    // above gets box corners.
    EXPECT_NE(rendered(v::Text("Hidden").padding(3).background(v::Capsule(true),
                                                               Color::secondary().withOpacity(0.1)))
                  .find("( Hidden )"),
              std::string::npos);
    const std::string highlighted =
        rendered(v::VStack({v::Text("SHOWN")})
                     .overlay(v::StrokedShape(v::RoundedRectangle(6, true),
                                              {Color::accent().withOpacity(0.6), 1.5, true})
                                  .padding(1)));
    // The stroked overlay shows up as a heavy corner, distinct from the light rounded one of a
    // card.
    EXPECT_NE(highlighted.find("┏"), std::string::npos) << highlighted;
    // A text with zero opacity leaves no characters behind, even though it is still part of the
    // stack.
    EXPECT_EQ(rendered(v::ZStack({v::Text("waiting").opacity(0), v::Text("You're all set")})).find("waiting"),
              std::string::npos);
    EXPECT_NE(rendered(v::Toggle("On", v::Binding<bool>::constant(true))).find("[x] On"), std::string::npos);
    // The bar has ten cells, so a half fills five of them.
    EXPECT_NE(rendered(v::ProgressView(0.5)).find("[#####-----] 50%"), std::string::npos);
    // An unknown symbol name is printed with a question mark rather than dropped, which keeps the
    // mistake visible.
    EXPECT_NE(rendered(v::SymbolImage("no.such.symbol")).find("⟨no.such.symbol?⟩"), std::string::npos);
}

} // namespace
