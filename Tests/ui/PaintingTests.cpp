// Views as pictures and as laid-out text: line limits and truncation, colour schemes, Return in a
// field without its own submit action, symbols, strokes, shadows and the edges of bodiless
// windows. Pictures are probed at points whose colour is known, never compared whole.

#include "UiTestSupport.hpp"

#include "Platform/ui/Painter.hpp"
#include "Platform/ui/Raster.hpp"
#include "Platform/ui/SymbolGlyphs.hpp"
#include "Platform/ui/TextMeasure.hpp"
#include "Platform/ui/VisualEffectView.hpp"
#include "Platform/ui/Window.hpp"
#include "Platform/ui/view/HostingView.hpp"

#include <cstdlib>
#include <string>
#include <vector>

using namespace ui;
namespace v = ui::view;

namespace {

constexpr double kScale = 2;
constexpr double kMargin = 20; // points of white around the window in a picture

class PaintingTest : public UiTest {
  protected:
    // A borderless window (or a clear panel without a body) at (100, 100) showing a declarative
    // tree of the given size.
    std::shared_ptr<Window> show(v::View root, Size size, bool clearPanel = false) {
        std::shared_ptr<Window> window;
        if (clearPanel) {
            window = Panel::make(Rect(100, 100, size.width, size.height), WindowStyle::borderless);
            window->setOpaque(false);
            window->setBackgroundColor(Color::clear());
            window->setHasShadow(false);
        } else {
            window = Window::make(Rect(100, 100, size.width, size.height), WindowStyle::borderless);
        }
        hosting = v::HostingView::make([root] { return root; });
        window->setContentView(hosting);
        window->setCanBecomeKeyWindow(true);
        window->makeKeyAndOrderFront();
        return window;
    }
    // The window painted at two pixels per point with a white margin around it.
    static Raster picture(const Window& window) {
        const Rect f = window.frame();
        const double top = 900 - f.maxY();
        Raster r(static_cast<int>((f.width() + 2 * kMargin) * kScale),
                 static_cast<int>((f.height() + 2 * kMargin) * kScale), {255, 255, 255, 255});
        Painter painter(
            r, Rect(f.minX() - kMargin, top - kMargin, f.width() + 2 * kMargin, f.height() + 2 * kMargin),
            kScale, 900);
        painter.paintWindow(window);
        return r;
    }
    // A pixel by its place in the window's content (points, top-left origin).
    static Pixel at(const Raster& r, double x, double y) {
        return r.pixel(static_cast<int>((kMargin + x) * kScale), static_cast<int>((kMargin + y) * kScale));
    }
    // The darkest pixel in a rectangle of the content (points): where a text or a stroke painted.
    static int darkest(const Raster& r, Rect area) {
        int best = 255 * 3;
        for (double y = area.minY(); y < area.maxY(); y += 0.5)
            for (double x = area.minX(); x < area.maxX(); x += 0.5) {
                const Pixel p = at(r, x, y);
                best = std::min(best, p.r + p.g + p.b);
            }
        return best;
    }
    static int brightest(const Raster& r, Rect area) {
        int best = 0;
        for (double y = area.minY(); y < area.maxY(); y += 0.5)
            for (double x = area.minX(); x < area.maxX(); x += 0.5) {
                const Pixel p = at(r, x, y);
                best = std::max(best, p.r + p.g + p.b);
            }
        return best;
    }
    const v::ResolvedNode* nodeWithText(const std::string& text) {
        for (const auto* n : hosting->nodes())
            if ((n->role() == v::Role::text || n->role() == v::Role::label) && n->n().text == text) return n;
        return nullptr;
    }
    const v::ResolvedNode* nodeWithIdentifier(const std::string& identifier) {
        for (const auto* n : hosting->nodes())
            if (n->n().accessibilityIdentifier == identifier) return n;
        return nullptr;
    }

    std::shared_ptr<v::HostingView> hosting;
};

const std::string longPath = "Inkwell > Sharing and Collaboration Options > Invite Collaborators > By Email";

TEST(TextLines, WrapLimitAndTruncateAsTheModeSays) {
    const Font font = Font::system(11);
    const double width = 150;
    struct Case {
        std::optional<int> limit;
        TruncationMode mode;
        std::size_t lines;
        std::string starts, ends;
    };
    const std::vector<Case> cases = {
        {1, TruncationMode::tail, 1, "Inkwell > ", "\u2026"},
        {1, TruncationMode::middle, 1, "Inkwell > ", "By Email"},
        {1, TruncationMode::head, 1, "\u2026", "By Email"},
        {2, TruncationMode::tail, 2, "Inkwell > ", "\u2026"},
        {2, TruncationMode::middle, 2, "Inkwell > ", "By Email"},
        {std::nullopt, TruncationMode::tail, 3, "Inkwell > ", "By Email"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.limit.value_or(0)) + " lines, mode " +
                     std::to_string(static_cast<int>(c.mode)));
        const auto lines = TextMeasure::lines(longPath, font, width, c.limit, c.mode);
        ASSERT_EQ(lines.size(), c.lines);
        for (const auto& line : lines)
            EXPECT_LE(TextMeasure::width(line, font), width) << line;
        EXPECT_EQ(lines.front().rfind(c.starts, 0), 0u) << lines.front();
        EXPECT_TRUE(lines.back().size() >= c.ends.size() &&
                    lines.back().compare(lines.back().size() - c.ends.size(), c.ends.size(), c.ends) == 0)
            << lines.back();
        std::string all;
        for (const auto& line : lines)
            all += line;
        EXPECT_EQ(all.find("\u2026") != std::string::npos, c.limit.has_value()) << all;
    }
    // A word wider than the line is broken between characters; a text that fits is left alone.
    for (const auto& line : TextMeasure::lines("Supercalifragilisticexpialidocious", font, 60, std::nullopt))
        EXPECT_LE(TextMeasure::width(line, font), 60) << line;
    EXPECT_EQ(TextMeasure::lines("Run", font, 60, 1), std::vector<std::string>{"Run"});
}

// A two-line label beside its row's controls takes the room the controls leave, wrapping onto at
// most two lines: the controls stay inside the row.
TEST_F(PaintingTest, ALimitedLabelWrapsAndLeavesItsRowsControlsInside) {
    const std::string failure = "This item changed: \"Sync Now\" is no longer in the menu. Current choices: "
                                "Open Inkwell, Preferences, Sharing and Collaboration Options, Quit Inkwell.";
    auto window = show(v::HStack(v::VerticalAlignment::center, 10,
                                 {
                                     v::VStack(v::HorizontalAlignment::leading, 2,
                                               {
                                                   v::Text("Next Track").lineLimit(1),
                                                   v::Label(failure, "exclamationmark.triangle.fill")
                                                       .font(Font::system(10.5))
                                                       .lineLimit(2),
                                               }),
                                     v::Spacer(6),
                                     v::Button("Run", [] {}).accessibilityIdentifier("run"),
                                 })
                           .frame(300, 60),
                       {300, 60});
    const auto* label = nodeWithText(failure);
    const auto* run = nodeWithIdentifier("run");
    ASSERT_TRUE(label && run);
    EXPECT_LE(run->outerFrame.maxX(), 300 + 0.01);
    EXPECT_LE(label->frame.maxX(), run->outerFrame.minX());
    EXPECT_NEAR(label->frame.height(), 2 * TextMeasure::lineHeight(Font::system(10.5)), 0.01);
    const auto lines = v::textLines(*label, failure, label->frame.width() - 10.5 - v::labelIconGap);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines.back().find("\u2026"), std::string::npos);
    (void)window;
}

// A long line truncated in the middle is painted inside its frame: the gap before the next
// control stays clear.
TEST_F(PaintingTest, ATruncatedLineIsPaintedInsideItsFrame) {
    auto window = show(v::HStack(v::VerticalAlignment::center, 0,
                                 {
                                     v::Text(longPath).lineLimit(1).truncationMode(TruncationMode::middle),
                                     v::Spacer(30),
                                     v::ColorView(Color::blue()).frame(20, 20),
                                 })
                           .frame(200, 30)
                           .background(Color::white()),
                       {200, 30});
    const auto* text = nodeWithText(longPath);
    ASSERT_TRUE(text);
    EXPECT_LE(text->frame.maxX(), 150 + 0.01);
    const Raster r = picture(*window);
    if (const char* dump = std::getenv("CORVANE_DUMP_PICTURES"))
        ui::writePNG(std::string(dump) + "/truncated.png", r);
    EXPECT_LT(darkest(r, Rect(text->frame.minX(), 2, 20, 26)), 300) << "the text's head is painted";
    // (The window's own edge runs along the top and bottom rows.)
    EXPECT_EQ(darkest(r, Rect(text->frame.maxX() + 3.5, 2, 178 - text->frame.maxX() - 3.5, 26)), 255 * 3)
        << "nothing is painted between the text and the square";
}

const v::ResolvedNode* nativeNode(v::HostingView& hosting) {
    for (const auto* n : hosting.nodes())
        if (n->role() == v::Role::native) return n;
    return nullptr;
}

// A small push button with the rounded bezel hosted in a row (a shortcut recorder): it shows its
// body, and a title too long for it is cut at its tail inside the bezel instead of running on
// over what stands beside it.
TEST_F(PaintingTest, ARoundedPushButtonShowsItsBezelAndKeepsItsTitleInside) {
    auto button = std::make_shared<Button>();
    button->setBezelStyle(BezelStyle::rounded);
    button->setControlSize(ControlSize::small);
    button->setFont(Font::system(Font::smallSystemFontSize));
    button->setTitle("\u2303\u2325\u21e7\u2318 Page Down, Page Up and Forward Delete");
    button->setHorizontalContentHuggingPriority(250);
    auto window =
        show(v::HStack(v::VerticalAlignment::center, 0,
                       {
                           v::Hosted({.make = [button] { return std::static_pointer_cast<View>(button); },
                                      .kind = "recorder"})
                               .frame({.width = 104}),
                           v::Spacer(),
                       })
                 .frame(200, 30),
             {200, 30});
    const auto* hosted = nativeNode(*hosting);
    ASSERT_TRUE(hosted);
    const Rect frame = hosted->frame;
    ASSERT_NEAR(frame.width(), 104, 0.01);
    const Raster r = picture(*window);
    if (const char* dump = std::getenv("CORVANE_DUMP_PICTURES"))
        ui::writePNG(std::string(dump) + "/recorder.png", r);
    const Pixel body = at(r, frame.minX() + 2, frame.midY());
    EXPECT_EQ(body.r + body.g + body.b, 255 * 3) << "the bezel's white body, not the window behind it";
    EXPECT_LT(darkest(r, Rect(frame.minX() + 6, frame.minY(), 20, frame.height())), 300) << "the title shows";
    EXPECT_EQ(darkest(r, Rect(frame.maxX() + 1, 2, 190 - frame.maxX(), 26)), 236 * 3)
        << "nothing of the title beyond the button";
}

// A field keeps its text inside its border. Longer than the field, it shows its start; once the
// field has the focus, the end, where the insertion point is.
TEST_F(PaintingTest, AFieldShowsItsTextInsideItsBorderAroundTheInsertionPoint) {
    std::string name = "Refresh" + std::string(60, ' ') + "Library";
    const auto binding =
        v::Binding<std::string>{[&] { return name; }, [&](std::string value) { name = value; }};
    auto window = show(
        v::HStack(v::VerticalAlignment::center, 0,
                  {
                      v::TextField("Name", binding).accessibilityIdentifier("name").frame({.width = 150}),
                      v::Spacer(),
                  })
            .frame(300, 30),
        {300, 30});
    const auto* field = nodeWithIdentifier("name");
    ASSERT_TRUE(field);
    const Rect f = field->frame;
    const Rect head(f.minX() + 2, f.minY() + 3, 30, f.height() - 6);
    const Rect tail(f.maxX() - 32, f.minY() + 3, 30, f.height() - 6);
    const Rect beyond(f.maxX() + 1, 2, 290 - f.maxX(), 26);
    const Raster unfocused = picture(*window);
    EXPECT_LT(darkest(unfocused, head), 300) << "the start of the text";
    EXPECT_EQ(darkest(unfocused, tail), 255 * 3);
    EXPECT_EQ(darkest(unfocused, beyond), 236 * 3) << "nothing beyond the field's border";

    ASSERT_TRUE(driver.focus(Query::byIdentifier("name")).ok());
    const Raster focused = picture(*window);
    if (const char* dump = std::getenv("CORVANE_DUMP_PICTURES"))
        ui::writePNG(std::string(dump) + "/field.png", focused);
    EXPECT_EQ(darkest(focused, head), 255 * 3);
    EXPECT_LT(darkest(focused, tail), 300) << "the end of the text, where typing goes";
    EXPECT_EQ(darkest(focused, beyond), 236 * 3);
}

// A disabled row drawn at 55 % opacity is faint as a whole, once: its icon too, and its texts no
// fainter than their own colours at that opacity.
TEST_F(PaintingTest, ADisabledRowAtAnOpacityIsDrawnAtItOnce) {
    const double opacity = 0.55;
    auto window = show(
        v::VStack({
                      v::Button(v::HStack(v::VerticalAlignment::center, 10,
                                          {
                                              v::ImageView(Image::applicationIcon("com.example.center"))
                                                  .resizable()
                                                  .aspectRatio(v::ContentMode::fit)
                                                  .frame(22, 22),
                                              v::VStack(v::HorizontalAlignment::leading, 1,
                                                        {v::Text("Control Center")
                                                             .font(Font::system(12.5, FontWeight::medium))
                                                             .accessibilityIdentifier("name")}),
                                              v::Spacer(),
                                              v::Text("Opens a panel, not a menu")
                                                  .font(Font::system(10))
                                                  .foregroundStyle(Color::tertiary())
                                                  .accessibilityIdentifier("reason"),
                                          }),
                                [] {})
                          .buttonStyle(v::ButtonStyle::plain)
                          .disabled(true)
                          .opacity(opacity),
                  })
            .padding(v::Edge::horizontal, 10)
            .frame(340, 30),
        {340, 30});
    const auto* name = nodeWithIdentifier("name");
    const auto* reason = nodeWithIdentifier("reason");
    ASSERT_TRUE(name && reason);
    const Raster r = picture(*window);
    if (const char* dump = std::getenv("CORVANE_DUMP_PICTURES"))
        ui::writePNG(std::string(dump) + "/disabled-row.png", r);
    // Ink of alpha a over the window's 236 grey.
    const auto over = [](double a) { return static_cast<int>(3 * 236 * (1 - a)); };
    EXPECT_NEAR(darkest(r, name->frame), over(0.85 * opacity), 30);
    EXPECT_NEAR(darkest(r, reason->frame), over(0.3 * opacity), 30);
    const Pixel icon = at(r, 11.5, 15);
    EXPECT_NEAR(icon.r, 236 + (120 - 236) * opacity, 6) << "the icon at the row's opacity";
}

// The tray asks for the dark scheme whatever the system's appearance: the primary colour of a
// text under it is light even in a light window.
TEST_F(PaintingTest, AColourSchemeResolvesTheColoursUnderIt) {
    auto window =
        show(v::VStack({v::Text("2 hidden apps using high battery").accessibilityIdentifier("title")})
                 .frame(260, 40)
                 .background(Color::rgb255(40, 34, 50))
                 .preferredColorScheme(Appearance::darkAqua),
             {260, 40});
    ASSERT_EQ(app.appearance(), Appearance::aqua);
    const auto* title = nodeWithIdentifier("title");
    ASSERT_TRUE(title);
    const Raster r = picture(*window);
    EXPECT_GT(brightest(r, title->frame), 600) << "light text on the dark panel";
}

// A field without a submit action passes Return on to the default button; one with its own keeps it.
TEST_F(PaintingTest, ReturnInAFieldWithoutSubmitPressesTheDefaultButton) {
    std::string name;
    int saves = 0, submits = 0;
    const auto binding =
        v::Binding<std::string>{[&] { return name; }, [&](std::string value) { name = value; }};
    auto window = show(
        v::VStack({
            v::TextField("Name", binding).accessibilityIdentifier("name"),
            v::Button("Save Pin", [&] { ++saves; }).keyboardShortcut(v::KeyboardShortcut::defaultAction()),
        }),
        {300, 80});
    ASSERT_TRUE(driver.focus(Query::byIdentifier("name")).ok());
    driver.typeText("Reload");
    driver.pressReturn();
    EXPECT_EQ(name, "Reload");
    EXPECT_EQ(saves, 1);

    hosting->setBody([&] {
        return v::VStack({
            v::TextField("Name", binding, [&] { ++submits; }).accessibilityIdentifier("name"),
            v::Button("Save Pin", [&] { ++saves; }).keyboardShortcut(v::KeyboardShortcut::defaultAction()),
        });
    });
    ASSERT_TRUE(driver.focus(Query::byIdentifier("name")).ok());
    driver.pressReturn();
    EXPECT_EQ(submits, 1);
    EXPECT_EQ(saves, 1);
    (void)window;
}

// Symbols read as what they name: the trash can is hollow with a lid, the record button a disc in
// a ring, and only a name nobody drew falls back to its letters.
TEST(SymbolPictures, SymbolsAreDrawnAsTheirShapes) {
    const Rgba ink{0, 0, 0, 1};
    const auto paint = [&](const std::string& name) {
        Raster r(40, 40, {255, 255, 255, 255});
        Painter painter(r, Rect(0, 0, 20, 20), 2, 20);
        painter.symbol(name, Rect(0, 0, 40, 40), ink);
        return r;
    };
    const auto dark = [](Pixel p) { return p.r + p.g + p.b < 300; };
    const Raster trash = paint("trash");
    EXPECT_TRUE(dark(trash.pixel(20, 10))) << "the lid";
    EXPECT_FALSE(dark(trash.pixel(20, 22))) << "between the ribs";
    EXPECT_TRUE(dark(trash.pixel(20, 35))) << "the foot";
    const Raster record = paint("record.circle");
    EXPECT_TRUE(dark(record.pixel(20, 20)));
    EXPECT_FALSE(dark(record.pixel(20, 8)));
    EXPECT_TRUE(dark(record.pixel(20, 4)));
    const Raster chevron = paint("chevron.up");
    EXPECT_TRUE(dark(chevron.pixel(20, 15)));
    EXPECT_FALSE(dark(chevron.pixel(20, 25)));
    // Every symbol the system knows has its picture.
    for (const std::string name : {"pencil",
                                   "trash",
                                   "chevron.up",
                                   "chevron.down",
                                   "chevron.left",
                                   "chevron.right",
                                   "record.circle",
                                   "record.circle.fill",
                                   "pin",
                                   "pin.fill",
                                   "xmark.circle",
                                   "arrow.clockwise",
                                   "plus",
                                   "info.circle",
                                   "exclamationmark.triangle.fill",
                                   "leaf.fill",
                                   "app",
                                   "app.dashed",
                                   "menubar.rectangle",
                                   "lock.fill",
                                   "power"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Image::isKnownSymbol(name));
        EXPECT_TRUE(hasSymbolGlyph(name));
    }
    EXPECT_FALSE(hasSymbolGlyph("nobody.drew.this"));
    const Raster unknown = paint("nobody.drew.this");
    int painted = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            painted += dark(unknown.pixel(x, y));
    EXPECT_GT(painted, 10) << "a visible stand-in";
}

// A translucent chevron stroked with round caps and joins: where its two strokes meet nothing is
// painted twice, and its ends are rounded past the end points; a butt-capped stroke stops there.
TEST_F(PaintingTest, StrokesHonourCapsAndPaintTheirJoinsOnce) {
    const auto caret = v::CustomShape("caret", [](const Rect& r, double) {
        v::Path p;
        p.move({r.minX(), r.maxY()});
        p.line({r.midX(), r.minY()});
        p.line({r.maxX(), r.maxY()});
        return p;
    });
    const Color ink = Color::white().withOpacity(0.6);
    auto window = show(
        v::HStack(v::VerticalAlignment::center, 20,
                  {
                      v::StrokedShape(caret, v::Stroke{ink, 4, false, v::LineCap::round, v::LineJoin::round})
                          .frame(40, 20),
                      v::StrokedShape(caret, v::Stroke{ink, 4}).frame(40, 20),
                  })
            .frame(140, 60)
            .background(Color::black()),
        {140, 60});
    const Raster r = picture(*window);
    // The first caret spans x 20...60 and y 20...40; its apex is at (40, 20).
    const Pixel apex = at(r, 40, 21.5);
    const Pixel along = at(r, 30, 30);
    EXPECT_NEAR(apex.r, along.r, 6) << "the join is painted once";
    EXPECT_GT(at(r, 19, 40.5).r, 40) << "a round cap reaches past the end";
    // The second caret spans x 80...120: a butt cap ends at its end point.
    EXPECT_LT(at(r, 78.5, 41).r, 20);
    EXPECT_GT(at(r, 90, 30).r, 100);
}

// A view's shadow shows below it; a clear panel without a body draws no edge of its own.
TEST_F(PaintingTest, ShadowsShowAndBodilessPanelsHaveNoEdge) {
    auto window = show(v::ZStack({v::ShapeView(v::RoundedRectangle(10), Color::white())
                                      .frame(100, 60)
                                      .shadow(Color::black().withOpacity(0.5), 10, 0, 10)})
                           .frame(200, 140),
                       {200, 140}, true);
    const Raster r = picture(*window);
    // The card spans x 50...150, y 40...100: under it, its shadow; far off, nothing.
    const Pixel under = at(r, 100, 104);
    EXPECT_LT(under.r, 235);
    EXPECT_EQ(at(r, 100, 135).r, 255);
    // No hairline along the window's own frame.
    EXPECT_EQ(at(r, 0.25, 70), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(at(r, 100, 0.25), (Pixel{255, 255, 255, 255}));
}

// A visual-effect view paints its material's tint inside its mask: the heads-up material dark.
TEST_F(PaintingTest, AVisualEffectViewPaintsItsMaterialInsideItsMask) {
    auto window = Panel::make(Rect(100, 100, 100, 60), WindowStyle::borderless);
    window->setOpaque(false);
    window->setBackgroundColor(Color::clear());
    auto effect = std::make_shared<VisualEffectView>();
    effect->setMaterial(Material::hudWindow);
    v::Path triangle;
    triangle.move({0, 60});
    triangle.line({50, 0});
    triangle.line({100, 60});
    triangle.close();
    effect->setMaskPath(triangle);
    window->setContentView(effect);
    window->orderFront();
    const Raster r = picture(*window);
    const Rgba tint = materialTint(Material::hudWindow, Appearance::aqua);
    const Pixel inside = at(r, 50, 50);
    EXPECT_NEAR(inside.r, (tint.r * tint.a + (1 - tint.a)) * 255, 3);
    EXPECT_LT(inside.r, 80) << "dark in the light appearance too";
    EXPECT_EQ(at(r, 5, 5), (Pixel{255, 255, 255, 255})) << "outside the mask";
}

} // namespace
