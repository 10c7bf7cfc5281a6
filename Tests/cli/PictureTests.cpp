// Pictures of the simulated screen as `show png` writes them: decoded again and probed at points
// whose colour is known.

#include "Platform/sim/Mac.hpp"
#include "Platform/sim/MenuKnobs.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Painter.hpp"
#include "Platform/ui/Raster.hpp"
#include "Platform/ui/TextMeasure.hpp"
#include "Platform/ui/Window.hpp"
#include "Platform/ui/view/HostingView.hpp"
#include "Simulator/Commands.hpp"
#include "Simulator/Session.hpp"
#include "Sources/app/MenuBarControlDecorations.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <map>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class Pictures : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "corvane-pictures-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    void run(const std::string& line) {
        auto result = interpreter.execute(line);
        ASSERT_TRUE(result.ok) << line << ": " << result.error;
    }
    ui::Raster picture(const std::string& words = "") {
        const fs::path file = dir / "picture.png";
        fs::remove(file);
        run("show png \"" + file.string() + "\"" + (words.empty() ? "" : " " + words));
        auto raster = ui::readPNG(file);
        EXPECT_TRUE(raster);
        return raster ? *raster : ui::Raster();
    }
    // The tray's panel when it is shown, or null.
    std::shared_ptr<ui::Window> trayPanel() {
        for (const auto& w : session.app().visibleWindows())
            if (w->kind() == ui::WindowKind::panel && w->contentView() &&
                w->contentView()->identifier() == "MenuBarTrayView")
                return w;
        return nullptr;
    }
    // The laptop's Corvane expanded, its tray shown; the tray's panel (null when it is not shown).
    std::shared_ptr<ui::Window> showTray() {
        for (const char* line :
             {"mac default", "corvane start", "wait 6s", "press \"Got It\"", "click control", "wait 2s"})
            run(line);
        return trayPanel();
    }
    // The frame on screen (y up) of the shape that fills the tray's outline; null without one.
    static Rect trayOutline(ui::Window& panel) {
        auto& hosting = static_cast<ui::view::HostingView&>(*panel.contentView());
        Rect outline = Rect::null();
        for (const auto* node : hosting.nodes())
            if (node->n().role == ui::view::Role::shape && node->n().shape.name == "trayOutline" &&
                node->n().shapeFill)
                outline = hosting.screenFrame(*node);
        return outline;
    }
    // The last popover on screen, or null.
    std::shared_ptr<ui::Window> shownPopover() {
        std::shared_ptr<ui::Window> popover;
        for (const auto& w : session.app().visibleWindows())
            if (w->kind() == ui::WindowKind::popover) popover = w;
        return popover;
    }
    // The hosting views of a window, nested ones included.
    static std::vector<ui::view::HostingView*> hostingViews(ui::Window& window) {
        std::vector<ui::view::HostingView*> hostings;
        std::function<void(ui::View&)> find = [&](ui::View& v) {
            if (auto* h = dynamic_cast<ui::view::HostingView*>(&v)) hostings.push_back(h);
            for (const auto& s : v.subviews())
                find(*s);
        };
        if (window.contentView()) find(*window.contentView());
        return hostings;
    }
    // A pixel by its place in points on the screen (top-left coordinates).
    static ui::Pixel at(const ui::Raster& r, double x, double y) {
        return r.pixel(static_cast<int>(x * 2), static_cast<int>(y * 2));
    }

    fs::path dir;
    corvane_cli::Session session{{}};
    corvane_cli::CommandInterpreter interpreter{session};
};

TEST_F(Pictures, TheScreenAtTwoPixelsPerPointWithTheNotchBlack) {
    run("mac default");
    run("corvane start");
    run("wait 3s");
    const ui::Raster r = picture();
    EXPECT_EQ(r.width(), 3024);
    EXPECT_EQ(r.height(), 1964);
    const auto screen = session.mac().screens().front();
    ASSERT_TRUE(screen.auxiliaryTopLeftArea && screen.auxiliaryTopRightArea);
    const double notchMid = (screen.auxiliaryTopLeftArea->maxX() + screen.auxiliaryTopRightArea->minX()) / 2;
    EXPECT_EQ(at(r, notchMid, 10), (ui::Pixel{0, 0, 0, 255}));
    // The desktop below the bar is opaque and not black.
    const ui::Pixel desktop = at(r, 100, 500);
    EXPECT_EQ(desktop.a, 255);
    EXPECT_GT(desktop.r + desktop.g + desktop.b, 300);
}

// The bar is drawn over an ordinary window that reaches up under it, as clicks there reach the bar:
// the clock's text shows over such a window, while a panel above the bar's level covers it.
TEST_F(Pictures, TheMenuBarIsDrawnOverOrdinaryWindowsAndUnderPanels) {
    run("mac plain");
    const Rect clock = *session.mac().itemFrame(*session.mac().findItem("Clock"));
    ui::Application::Scope scope(session.app());
    auto window = ui::Window::make(Rect(0, 0, 10, 10), ui::WindowStyle::borderless);
    window->setFrame(Rect(clock.minX() - 100, 1080 - 200, 300, 200));
    window->orderFront();
    session.mac().runUntilIdle();
    // The darkest pixel among the clock's: its text's ink, or the plain window over it.
    auto darkest = [&](const ui::Raster& r) {
        int least = 255 * 3;
        for (double x = clock.minX(); x < clock.maxX(); x += 0.5)
            for (double y = 4; y < 20; y += 0.5) {
                const ui::Pixel p = at(r, x, y);
                least = std::min(least, p.r + p.g + p.b);
            }
        return least;
    };
    EXPECT_LT(darkest(picture()), 300) << "the clock shows over the window";
    window->setLevel(cg::WindowLevel::status);
    session.mac().runUntilIdle();
    EXPECT_GT(darkest(picture()), 600) << "the panel covers the clock";
}

// The control takes the thickness of the bar it stands in: on the notched laptop, with a plain
// display added and the laptop's then removed, it has the frame and draws its glyph (and the
// energy pill beside it) where it does on a Mac started with the plain display.
TEST_F(Pictures, TheControlFollowsTheBarsThicknessWhenAnotherDisplayTakesTheMenuBar) {
    const std::vector<std::string> hungry = {
        "power battery",
        "app launch com.example.foo \"Foo\" -:24",
        "app load com.example.foo cpu 25",
        "defaults write Varnholt.hiddenItemIdentifiers [\"com.example.foo\"]",
        "corvane start",
        "wait 45s",
        "expect hungry \"Foo\""};
    const struct {
        const char* what;
        std::vector<std::string> start;
        double width;
    } cases[] = {{"the square control", {"corvane start", "wait 3s"}, 24},
                 {"with the energy pill", hungry, 53}};
    const auto frameOf = [](corvane_cli::Session& s) -> std::optional<Rect> {
        for (sim::ItemID id : s.mac().menuBarOrder())
            if (const sim::StatusItem* item = s.mac().statusItem(id);
                item && item->isOwn && item->spec.width > 0)
                return item->frame;
        return std::nullopt;
    };
    // A Mac started with the plain display first, then the laptop in its place.
    const auto start = [&](const std::string& mac, const std::vector<std::string>& lines) {
        for (const std::string& line :
             {"mac " + mac, std::string("os 27"),
              std::string("defaults write Varnholt.didPresentInitialConfiguration true")})
            run(line);
        for (const std::string& line : lines)
            run(line);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start("plain", c.start);
        const auto started = frameOf(session);
        const ui::Raster expected = picture();
        start("notch", c.start);
        for (const char* line : {"screen add 1920 1080", "wait 1s", "screen remove 0", "wait 2s"})
            run(line);
        const auto moved = frameOf(session);
        ASSERT_TRUE(moved && started);
        EXPECT_EQ(*moved, *started);
        EXPECT_EQ(*moved, Rect(1768 - c.width, 1080 - 24, c.width, 24));
        const ui::Raster seen = picture();
        int differing = 0;
        for (double x = moved->minX(); x < moved->maxX(); x += 0.5)
            for (double y = 0; y < 24; y += 0.5)
                differing += at(seen, x, y) != at(expected, x, y);
        EXPECT_EQ(differing, 0) << "the glyph stands where it does on the plain display";
    }
}

TEST_F(Pictures, APopoverAloneShowsItsBackgroundAtItsFrame) {
    run("mac default");
    run("corvane start");
    run("wait 3s");
    run("click control");
    run("wait 1s");
    const std::shared_ptr<ui::Window> popover = shownPopover();
    ASSERT_TRUE(popover);
    const Rect frame = popover->frame();
    const ui::Raster r = picture("popover");
    // The surface with a 16-point margin of desktop around it.
    EXPECT_EQ(r.width(), static_cast<int>(std::lround((frame.width() + 32) * 2)));
    EXPECT_EQ(r.height(), static_cast<int>(std::lround((frame.height() + 32) * 2)));
    const ui::Rgba window = ui::resolveColor(ui::Color::windowBackground(), ui::Appearance::aqua);
    const ui::Pixel inside = at(r, 16 + 4, 16 + frame.height() / 2);
    EXPECT_NEAR(inside.r, window.r * 255, 6);
    EXPECT_NEAR(inside.g, window.g * 255, 6);
    EXPECT_NEAR(inside.b, window.b * 255, 6);
    EXPECT_NE(at(r, 4, 4), inside); // the margin is desktop

    // In dark mode the same place takes the dark window colour.
    run("appearance dark");
    const ui::Raster dark = picture("popover");
    const ui::Rgba darkWindow = ui::resolveColor(ui::Color::windowBackground(), ui::Appearance::darkAqua);
    EXPECT_NEAR(at(dark, 16 + 4, 16 + frame.height() / 2).r, darkWindow.r * 255, 6);
}

TEST_F(Pictures, TheTrayPaintsItsOutlineNotItsBoundingBox) {
    const std::shared_ptr<ui::Window> panel = showTray();
    ASSERT_TRUE(panel);
    const Rect frame = panel->frame();
    const ui::Raster r = picture("tray");
    ASSERT_EQ(r.width(), static_cast<int>(std::lround((frame.width() + 32) * 2)));
    // The outline's frame on screen (y up), from the tint that fills it.
    const Rect outline = trayOutline(*panel);
    ASSERT_FALSE(outline.isNull());
    const auto probe = [&](double x, double yUp) {
        return at(r, x - frame.minX() + 16, frame.maxY() - yUp + 16);
    };
    // Just inside the bounding box at the bottom-left corner lies the rounded corner's cut-away:
    // desktop, like the point beside the outline (both under the edge of the panel's soft shadow,
    // which darkens them a little differently); the middle is tinted.
    const ui::Pixel corner = probe(outline.minX() + 1, outline.minY() + 1);
    const ui::Pixel beside = probe(outline.minX() - 2, outline.minY() + 1);
    const ui::Pixel middle = probe(outline.midX(), outline.midY());
    EXPECT_NEAR(corner.r, beside.r, 16);
    EXPECT_NEAR(corner.g, beside.g, 16);
    EXPECT_NEAR(corner.b, beside.b, 16);
    EXPECT_GT(std::abs(middle.r - corner.r) + std::abs(middle.g - corner.g) + std::abs(middle.b - corner.b),
              60);
}

// After a press in place, the item's menu drops over the tray, as on the Mac: the pictures of the
// screen and of the tray show the menu there, above the tray, and so does the text picture.
TEST_F(Pictures, AnotherApplicationsOpenMenuShowsAboveTheTrayItCovers) {
    const std::shared_ptr<ui::Window> panel = showTray();
    ASSERT_TRUE(panel);
    run("press cell \"Ottertype\"");
    run("wait 2s");
    ASSERT_TRUE(interpreter.execute("expect menu open \"Ottertype\"").ok);
    const auto menus = sim::openMenuLevels(session.mac());
    ASSERT_EQ(menus.size(), 1u);
    const Rect menu = menus.front().frame; // top-left coordinates
    // A point of the menu's body, left of its titles, over the middle of the tray's tinted outline.
    const Rect outline = trayOutline(*panel);
    ASSERT_FALSE(outline.isNull());
    const double flip = session.mac().screens().front().frame.maxY();
    const Rect tray(outline.minX(), flip - outline.maxY(), outline.width(), outline.height());
    const Point probe{menu.minX() + 8,
                      (std::max(menu.minY(), tray.minY()) + std::min(menu.maxY(), tray.maxY())) / 2};
    ASSERT_TRUE(tray.insetBy(10, 10).contains(probe));
    const ui::Rgba body = ui::resolveColor(ui::Color::windowBackground(), ui::Appearance::aqua);
    const auto expectBody = [&](ui::Pixel p) {
        EXPECT_NEAR(p.r, body.r * 255, 8);
        EXPECT_NEAR(p.g, body.g * 255, 8);
        EXPECT_NEAR(p.b, body.b * 255, 8);
    };
    expectBody(at(picture(), probe.x, probe.y));
    const Rect frame = panel->frame();
    expectBody(at(picture("tray"), probe.x - frame.minX() + 16, probe.y - (flip - frame.maxY()) + 16));

    const std::string text = corvane_cli::screenText(session);
    EXPECT_NE(text.find("menu \"Ottertype\""), std::string::npos) << text;
    EXPECT_NE(text.find("Quit Ottertype"), std::string::npos) << text;
}

TEST_F(Pictures, MissingSurfacesAndBadWordsAreRefused) {
    run("mac default"); // Corvane not started: nothing of its own is shown
    const struct {
        std::string line, error;
    } cases[] = {
        {"show png " + (dir / "a.png").string() + " popover", "show png: no popover is shown"},
        {"show png " + (dir / "a.png").string() + " menu", "show png: no menu is open"},
        {"show png " + (dir / "a.png").string() + " window \"Nope\"",
         "show png: no window \"Nope\" is shown"},
        {"show png /nonexistent-folder/a.png", "show png: cannot write /nonexistent-folder/a.png"},
        {"show png " + (dir / "a.png").string() + " sideways", ""},
        {"appearance sepia", "usage: appearance light|dark"},
        {"reduce-motion maybe", "usage: reduce-motion on|off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto result = interpreter.execute(c.line);
        EXPECT_FALSE(result.ok);
        if (!c.error.empty()) {
            EXPECT_EQ(result.error, c.error);
        }
    }
    EXPECT_FALSE(fs::exists(dir / "a.png"));
}

TEST_F(Pictures, AppearanceAndReduceMotionReachTheApplicationAndThePlatform) {
    run("mac default");
    run("corvane start");
    run("wait 1s");
    int notices = 0;
    auto observation = session.mac().addDisplayOptionsObserver([&] { ++notices; });
    EXPECT_EQ(session.app().appearance(), ui::Appearance::aqua);
    run("appearance dark");
    EXPECT_EQ(session.app().appearance(), ui::Appearance::darkAqua);
    run("reduce-motion on");
    EXPECT_TRUE(session.mac().reducesMotion());
    run("reduce-motion on"); // no change, no notice
    EXPECT_EQ(notices, 1);
    run("appearance light");
    EXPECT_EQ(session.app().appearance(), ui::Appearance::aqua);
}

// Beside a short name in Chinese (wider per character than the layout's Latin), the "Asks first"
// badge keeps its one line: the name gives way, never the badge.
TEST_F(Pictures, APinsBadgeKeepsItsOneLineBesideANameInAnyScript) {
    run("mac pins");
    run(R"(defaults write-data Corvane.pinnedActions {"version":1,"pins":[{"id":"5D0C3F4A-1B2C-4D5E-8F90-A1B2C3D4E5F6","name":"下一曲","bundleIdentifier":"com.lanternfly.player","applicationName":"Lanternfly","statusItem":{"identifier":"com.lanternfly.player.status","label":"Lanternfly","index":0},"path":[{"title":"播放"},{"title":"Ｓａｖｅ"}],"hasConfirmedFirstRun":false}]})");
    run("corvane start");
    run("wait 1s");
    run("click control right");
    run("choose \"Edit Pins…\"");
    run("wait 1s");
    std::shared_ptr<ui::Window> pinned;
    for (const auto& w : session.app().visibleWindows())
        if (w->title() == "Pinned") pinned = w;
    ASSERT_TRUE(pinned);
    Rect badge = Rect::null(), name = Rect::null();
    for (auto* hosting : hostingViews(*pinned))
        for (const auto* node : hosting->nodes()) {
            if (node->n().role != ui::view::Role::text) continue;
            if (node->n().text == "Asks first") badge = hosting->screenFrame(*node);
            if (node->n().text == "下一曲") name = hosting->screenFrame(*node);
        }
    ASSERT_FALSE(badge.isNull());
    ASSERT_FALSE(name.isNull());
    const ui::Font font = ui::Font::system(9, ui::FontWeight::medium);
    EXPECT_LE(badge.height(), ui::TextMeasure::lineHeight(font) + 0.5);
    EXPECT_GE(badge.width() + 0.5, ui::TextMeasure::width("Asks first", font));
    EXPECT_LE(name.maxX(), badge.minX());
}

TEST_F(Pictures, TheMenuBarLinePrintsTheSpacerAsTheBlankItLeaves) {
    run("mac default");
    run("corvane start");
    run("wait 3s");
    ASSERT_TRUE(interpreter.execute("expect collapsed").ok);
    const std::string text = corvane_cli::screenText(session);
    const std::string bar = text.substr(0, text.find('\n'));
    EXPECT_EQ(bar.find("Varnholt.Spacer"), std::string::npos) << bar;
    EXPECT_NE(bar.find("]          "), std::string::npos) << bar; // after the off-screen list
    // Checks of shown text still read the item by its name.
    EXPECT_TRUE(interpreter.execute("expect text \"Varnholt.Spacer.v1\"").ok);
}

} // namespace

// A bordered button's bezel is its laid-out frame (which holds the control's padding), so a row
// that ends at the pane's padding paints nothing past it.
TEST_F(Pictures, BorderedButtonsPaintWithinTheirFrames) {
    run("mac plain");
    run("defaults write Varnholt.didPresentInitialConfiguration true");
    run("defaults write Corvane.hungryIcons.ignoredBundleIdentifiers [\"com.example.zed\"]");
    run("corvane start");
    run("wait 3s");
    run("click control right");
    run("choose \"Settings…\"");
    run("wait 1s");
    std::shared_ptr<ui::Window> settings;
    for (const auto& w : session.app().visibleWindows())
        if (w->title() == "General") settings = w;
    ASSERT_TRUE(settings);
    std::vector<Rect> buttons;
    for (auto* hosting : hostingViews(*settings))
        for (const auto* node : hosting->nodes())
            if (node->n().role == ui::view::Role::button && ui::view::visibleText(*node) == "Stop Ignoring")
                buttons.push_back(hosting->screenFrame(*node));
    ASSERT_EQ(buttons.size(), 1u);
    const Rect frame = settings->frame();
    const ui::Raster r = picture("window \"General\"");
    const auto probe = [&](double x, double yUp) {
        return at(r, x - frame.minX() + 16, frame.maxY() - yUp + 16);
    };
    const ui::Rgba window = ui::resolveColor(ui::Color::windowBackground(), ui::Appearance::aqua);
    const Rect button = buttons.front();
    EXPECT_LE(button.maxX(), frame.maxX() - 20 + 0.5) << "the row keeps to the pane's padding";
    for (const double x : {button.minX() - 1.5, button.maxX() + 1.5}) {
        SCOPED_TRACE(x);
        const ui::Pixel beside = probe(x, button.midY());
        EXPECT_NEAR(beside.r, window.r * 255, 6);
        EXPECT_NEAR(beside.g, window.g * 255, 6);
        EXPECT_NEAR(beside.b, window.b * 255, 6);
    }
    // Just inside, the bezel's own fill.
    const ui::Rgba bezel = ui::resolveColor(ui::Color::controlBackground(), ui::Appearance::aqua);
    const ui::Pixel inside = probe(button.maxX() - 2.5, button.midY());
    EXPECT_NEAR(inside.r, bezel.r * 255, 6);
    EXPECT_NEAR(inside.g, bezel.g * 255, 6);
    EXPECT_NEAR(inside.b, bezel.b * 255, 6);
}

// The energy buttons' fills while held: the row's Quit goes from 0.12 to 0.2 of the primary colour,
// the amber Quit-all to 0.8 of its amber over the popover.
TEST_F(Pictures, EnergyButtonsShowTheirPressedLookWhileHeld) {
    run("mac plain");
    run("power battery");
    run("app launch com.example.foo \"Foo\" -:24");
    run("app load com.example.foo cpu 25");
    run("defaults write Varnholt.hiddenItemIdentifiers [\"com.example.foo\"]");
    run("defaults write Varnholt.didPresentInitialConfiguration true");
    run("corvane start");
    run("wait 41s");
    run("click control");
    run("wait 1s");
    const std::shared_ptr<ui::Window> popover = shownPopover();
    ASSERT_TRUE(popover);
    auto& hosting = static_cast<ui::view::HostingView&>(*popover->contentView());
    const Rect frame = popover->frame();
    const auto buttonFrame = [&](const std::string& text) {
        for (const auto* node : hosting.nodes())
            if (node->n().role == ui::view::Role::button && ui::view::visibleText(*node) == text)
                return hosting.screenFrame(*node);
        return Rect::null();
    };
    const ui::Rgba primary = ui::resolveColor(ui::Color::primary(), ui::Appearance::aqua);
    const ui::Rgba amber = ui::resolveColor(EnergyIndicatorStyle::amber(), ui::Appearance::aqua);
    struct Case {
        std::string title;
        ui::Rgba ink;
        double idle, held;
    };
    const std::vector<Case> cases = {
        {"Quit", primary, 0.12, 0.2},
        {"Quit the hungry ones", amber, 1, 0.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const Rect button = buttonFrame(c.title);
        ASSERT_FALSE(button.isNull());
        // Beside the label, inside the rounded fill; what lies under the fill just beside the button.
        const Point probe{button.minX() + 3, button.midY()};
        const auto pixel = [&](const ui::Raster& r, Point p) {
            return at(r, p.x - frame.minX() + 16, frame.maxY() - p.y + 16);
        };
        const ui::Pixel under = pixel(picture("popover"), Point{button.minX() - 3, button.midY()});
        const auto expectFill = [&](const ui::Raster& r, double opacity) {
            const ui::Pixel p = pixel(r, probe);
            const double a = c.ink.a * opacity;
            EXPECT_NEAR(p.r, c.ink.r * 255 * a + under.r * (1 - a), 4);
            EXPECT_NEAR(p.g, c.ink.g * 255 * a + under.g * (1 - a), 4);
            EXPECT_NEAR(p.b, c.ink.b * 255 * a + under.b * (1 - a), 4);
        };
        expectFill(picture("popover"), c.idle);
        session.driver().mouseDown(probe);
        session.settle();
        expectFill(picture("popover"), c.held);
        // Let go off the button, it looks as before.
        session.driver().mouseDragged(Point{frame.minX() + 2, frame.minY() + 2});
        session.driver().mouseUp(Point{frame.minX() + 2, frame.minY() + 2});
        session.settle();
        expectFill(picture("popover"), c.idle);
    }
}

// The tray is dark whatever the system's appearance: its energy banner's title reads light on the
// dark panel in the light appearance as in the dark one; under the panel lies its shadow, and the
// clear window around the outline draws no edge of its own.
TEST_F(Pictures, TheTrayAndItsBannerAreDarkInBothAppearances) {
    run("mac default");
    run("power battery");
    run("app launch com.example.foo \"Foo\" -:24");
    run("app load com.example.foo cpu 25");
    run("corvane start");
    run("wait 6s");
    run("press \"Got It\"");
    run("wait 41s");
    run("click control");
    run("wait 2s");
    const std::shared_ptr<ui::Window> panel = trayPanel();
    ASSERT_TRUE(panel);
    auto& hosting = static_cast<ui::view::HostingView&>(*panel->contentView());
    Rect title = Rect::null(), outline = Rect::null();
    for (const auto* node : hosting.nodes()) {
        if (node->n().role == ui::view::Role::text &&
            node->n().text.find("using high battery") != std::string::npos)
            title = hosting.screenFrame(*node);
        if (node->n().role == ui::view::Role::shape && node->n().shape.name == "trayOutline" &&
            node->n().shapeFill)
            outline = hosting.screenFrame(*node);
    }
    ASSERT_FALSE(title.isNull()) << "the banner shows";
    ASSERT_FALSE(outline.isNull());
    const Rect frame = panel->frame();
    for (const std::string appearance : {"light", "dark"}) {
        SCOPED_TRACE(appearance);
        run("appearance " + appearance);
        const ui::Raster r = picture("tray");
        const auto probe = [&](double x, double yUp) {
            return at(r, x - frame.minX() + 16, frame.maxY() - yUp + 16);
        };
        int brightest = 0, darkest = 255 * 3;
        for (double y = title.minY(); y < title.maxY(); y += 0.5)
            for (double x = title.minX(); x < title.maxX(); x += 0.5) {
                const ui::Pixel p = probe(x, y);
                brightest = std::max(brightest, p.r + p.g + p.b);
                darkest = std::min(darkest, p.r + p.g + p.b);
            }
        EXPECT_GT(brightest, 600) << "light text";
        EXPECT_LT(darkest, 250) << "on the dark panel";
        // The window's own frame, off the outline, shows the desktop: no hairline along it.
        const ui::Pixel edge = probe(frame.minX() + 0.25, outline.midY());
        const ui::Pixel inner = probe(frame.minX() + 1.25, outline.midY());
        EXPECT_NEAR(edge.r, inner.r, 6);
        EXPECT_NEAR(edge.g, inner.g, 6);
        // Just below the panel's body its shadow darkens the desktop.
        const ui::Pixel below = probe(outline.midX(), outline.minY() - 6);
        const ui::Pixel beside = at(r, 1, frame.maxY() - (outline.minY() - 6) + 16);
        EXPECT_LT(below.r + below.g + below.b + 60, beside.r + beside.g + beside.b);
    }
}

namespace {

// Each tray cell draws its item as the menu bar does (an item without a picture of its own shows
// its name's initials): cells of different items look different, and two items the bar draws
// alike look alike. An application's icon used to be one tile for every application.
TEST_F(Pictures, EachTrayCellDrawsItsItemAsTheBarDoes) {
    const std::shared_ptr<ui::Window> panel = showTray();
    ASSERT_TRUE(panel);
    const Rect frame = panel->frame();
    const ui::Raster r = picture("tray");
    auto& hosting = static_cast<ui::view::HostingView&>(*panel->contentView());
    // Each cell's 18-point icon in its middle, by the cell's label: which pixels the light ink
    // covers (the cells sit on the tray's dark tint).
    std::map<std::string, std::vector<bool>> icons;
    for (const auto* node : hosting.nodes()) {
        if (node->role() != ui::view::Role::button || !node->n().accessibilityLabel) continue;
        const Rect cell = hosting.screenFrame(*node);
        const int left = static_cast<int>(std::lround((cell.midX() - 9 - frame.minX() + 16) * 2));
        const int top = static_cast<int>(std::lround((frame.maxY() - cell.midY() - 9 + 16) * 2));
        std::vector<bool> ink;
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 36; ++x) {
                const ui::Pixel p = r.pixel(left + x, top + y);
                ink.push_back(p.r + p.g + p.b > 3 * 128);
            }
        icons[*node->n().accessibilityLabel] = ink;
    }
    ASSERT_EQ(icons.size(), 5u);
    const auto differing = [&](const std::string& a, const std::string& b) {
        int n = 0;
        for (std::size_t i = 0; i < icons[a].size(); ++i)
            n += icons[a][i] != icons[b][i];
        return n;
    };
    // The bar shows O, S, S, F and T for them.
    EXPECT_LE(differing("Saltmarsh 1", "Saltmarsh 2"), 4);
    const std::vector<std::string> apart = {"Ottertype", "Saltmarsh 1", "Foxglove", "Tasks"};
    for (std::size_t i = 0; i < apart.size(); ++i)
        for (std::size_t j = i + 1; j < apart.size(); ++j)
            EXPECT_GE(differing(apart[i], apart[j]), 20) << apart[i] << " and " << apart[j];
}

} // namespace
