#include "Platform/api/WindowList.hpp"
#include "Platform/sim/Mac.hpp"
#include "Platform/sim/SimEvents.hpp"
#include "Platform/sim/UIHost.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Menu.hpp"
#include "Platform/ui/Popover.hpp"
#include "Platform/ui/StatusBar.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

namespace {

struct HostedCorvane {
    explicit HostedCorvane(const std::string& profile = "plain") : mac(profile) {}
    sim::Mac mac;
    sim::Mac::Scope macScope{mac};
    sim::UIHost host{mac};
    ui::Application app{host, &mac.loop()};
    ui::Application::Scope appScope{app};
};

TEST(UIHost, OwnStatusItemJoinsTheMenuBarAndReceivesClicks) {
    HostedCorvane c;
    auto item = c.app.statusBar().statusItem(30);
    item->setAutosaveName("Varnholt.Main.v1");
    // Corvane's control answers both buttons, as its right-click menu needs.
    item->button()->sendActionOn(ui::EventMasks::leftMouseUp | ui::EventMasks::rightMouseUp);
    int clicks = 0;
    ui::EventType seen{};
    item->button()->setAction([&](ui::Button&) {
        ++clicks;
        seen = c.app.currentEvent() ? c.app.currentEvent()->type : ui::EventType{};
    });
    c.mac.runUntilIdle();

    auto frame = item->frameOnScreen();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->width(), 30);
    // The item stands in the simulated menu bar, at the frame the toolkit reports.
    auto own = c.mac.findItem("Varnholt.Main.v1");
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(c.mac.itemFrame(*own), frame);
    EXPECT_NE(item->windowNumber(), 0);

    auto center = sim::itemCenter(c.mac, *own);
    ASSERT_TRUE(center.has_value());
    sim::userClick(c.mac, *center);
    c.mac.runUntilIdle();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(seen, ui::EventType::leftMouseUp);

    sim::userClick(c.mac, *center, cg::EventFlag::none, cg::MouseButton::right);
    c.mac.runUntilIdle();
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(seen, ui::EventType::rightMouseUp);
}

TEST(UIHost, LengthChangeMovesTheBarOnTheNextTurn) {
    HostedCorvane c;
    auto control = c.app.statusBar().statusItem(30);
    control->setAutosaveName("Varnholt.Main.v1");
    auto spacer = c.app.statusBar().statusItem(10);
    spacer->setAutosaveName("Varnholt.Spacer.v1");
    c.mac.runUntilIdle();
    ASSERT_TRUE(spacer->frameOnScreen().has_value());
    double before = spacer->frameOnScreen()->minX();
    spacer->setLength(10000);
    c.mac.runUntilIdle();
    ASSERT_TRUE(spacer->frameOnScreen().has_value());
    EXPECT_LT(spacer->frameOnScreen()->minX(), before - 9000);
}

// A popover shown from Corvane's item follows the item when the screen under it grows, so that a
// click meant for its content reaches it.
TEST(UIHost, APopoverFollowsItsItemWhenTheScreenChanges) {
    HostedCorvane c;
    auto item = c.app.statusBar().statusItem(30);
    item->setAutosaveName("Varnholt.Main.v1");
    c.mac.runUntilIdle();
    auto popover = ui::Popover::make();
    popover->setBehavior(ui::PopoverBehavior::transient);
    popover->setContentViewController(std::make_shared<ui::ViewController>(ui::View::make({0, 0, 390, 300})));
    popover->setContentSize({390, 300});
    ASSERT_TRUE(popover->show(item->button()->bounds(), *item->button(), ui::RectEdge::minY));

    c.mac.setScreenFrame(0, Rect(0, 0, 2560, 1440));
    c.mac.runUntilIdle();
    const Rect anchor = *item->frameOnScreen();
    const Rect frame = popover->frameOnScreen();
    EXPECT_EQ(frame.maxY(), anchor.minY() - 8) << "just below the item";
    EXPECT_TRUE(frame.minX() < anchor.midX() && anchor.midX() < frame.maxX()) << "its arrow at the item";
    EXPECT_LE(frame.maxX(), 2560);
    // The window server has it there too: a click inside keeps the transient popover open.
    sim::userClick(c.mac, c.mac.toAccessibility(Rect(frame.midX(), frame.maxY() - 20, 0, 0)).origin);
    c.mac.runUntilIdle();
    EXPECT_TRUE(popover->isShown());
}

// An open menu takes the keyboard, whosever it is: Escape closes Corvane's own menus as it closes
// another application's status item menu. Corvane's menu is a window at the pop-up-menu level while
// it shows, as any menu is.
TEST(UIHost, EscapeClosesAnOpenMenuOfCorvaneOrOfAnotherApplication) {
    for (const bool own : {true, false}) {
        SCOPED_TRACE(own ? "Corvane's menu" : "another application's menu");
        HostedCorvane c;
        sim::ApplicationSpec spec{"com.example.lantern", "Lantern"};
        spec.items = {{.autosaveName = "Item-0",
                       .width = 24,
                       .description = "Lantern",
                       .menu = {{.title = "Open Lantern"}}}};
        const sim::Pid other = c.mac.launch(spec);
        c.mac.runUntilIdle();
        const sim::ItemID item = c.mac.itemsOf(other).front();
        auto corvaneMenus = [&] {
            int count = 0;
            for (const cg::WindowInfo& w : c.mac.windowList())
                if (w.ownerPID == c.mac.ownPid() && w.layer == cg::WindowLevel::popUpMenu) ++count;
            return count;
        };
        auto menuOpen = [&] { return own ? c.app.isMenuOpen() : c.mac.isMenuOpen(item); };

        if (own) {
            auto menu = ui::Menu::make();
            menu->addItem("Quit Corvane", {}, "q");
            ASSERT_TRUE(menu->popUp(nullptr, Point{1700, 1056}, nullptr));
            EXPECT_EQ(corvaneMenus(), 1);
        } else {
            sim::userClick(c.mac, *sim::itemCenter(c.mac, item));
            c.mac.runUntilIdle();
        }
        ASSERT_TRUE(menuOpen());

        sim::userKey(c.mac, cg::Key::escape);
        c.mac.runUntilIdle();
        EXPECT_FALSE(menuOpen());
        EXPECT_EQ(corvaneMenus(), 0);
    }
}

} // namespace

namespace {

TEST(UIHost, ASquareItemIsSizedByTheBarAndCanLandInTheNotch) {
    HostedCorvane c("notch");
    sim::Mac& mac = c.mac;
    mac.faults().controlLandsInNotch = 1;
    auto item = c.app.statusBar().statusItem(ui::StatusItem::squareLength);
    item->setAutosaveName("Varnholt.Main.v1");
    mac.runUntilIdle();
    auto own = mac.findItem("Varnholt.Main.v1");
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(mac.itemPlacement(*own), sim::ItemPlacement::behindNotch);
    ASSERT_TRUE(item->frameOnScreen().has_value());
    EXPECT_EQ(item->frameOnScreen()->width(), mac.menuBarThickness());
}

// A square item is as wide as the bar it stands in is high, and its button as high: the notched
// laptop's 37 pt become a plain display's 24 pt when that one takes the menu bar, as on a Mac
// started with it, and back again.
TEST(UIHost, ASquareItemAndItsButtonFollowTheBarsThickness) {
    HostedCorvane c("notch");
    sim::Mac& mac = c.mac;
    auto item = c.app.statusBar().statusItem(ui::StatusItem::squareLength);
    item->setAutosaveName("Varnholt.Main.v1");
    mac.runUntilIdle();
    ASSERT_EQ(item->frameOnScreen()->size, (Size{37, 37}));

    mac.addScreen({.name = "Display 2", .frame = Rect(1512, 0, 1920, 1080)});
    mac.removeScreen(0);
    mac.runUntilIdle();
    ASSERT_TRUE(item->frameOnScreen().has_value());
    EXPECT_EQ(*item->frameOnScreen(), Rect(1920 - 152 - 24, 1080 - 24, 24, 24));
    EXPECT_EQ(item->button()->bounds(), Rect(0, 0, 24, 24)) << "the glyph is centred in the bar";

    mac.replaceScreen(0, {.name = "Built-in Display", .frame = Rect(0, 0, 1512, 982), .notched = true});
    mac.runUntilIdle();
    EXPECT_EQ(item->frameOnScreen()->size, (Size{37, 37}));
    EXPECT_EQ(item->button()->bounds(), Rect(0, 0, 37, 37));
}

// After a display change every shown window stands on a display: one the display no longer holds
// moves onto it, below the menu bar when it stands below the bar's level; the toolkit's frame and
// the window server's agree, so a click lands on what is drawn there.
TEST(UIHost, WindowsMoveOntoADisplayThatShrinksOrGoes) {
    HostedCorvane c;
    // Frames as given (y up), the title bar included.
    auto make = [](Rect frame, std::shared_ptr<ui::Window> w) {
        w->setFrame(frame);
        w->orderFront();
        return w;
    };
    auto window =
        make(Rect(730, 300, 460, 464), ui::Window::make(Rect(0, 0, 10, 10), ui::WindowStyle::titled));
    auto panel = make(Rect(1572, 963, 340, 85),
                      ui::Panel::make(Rect(0, 0, 10, 10), ui::WindowStyle::nonactivatingPanel));
    panel->setLevel(cg::WindowLevel::status);
    auto kept = make(Rect(100, 700, 300, 200), ui::Window::make(Rect(0, 0, 10, 10), ui::WindowStyle::titled));
    c.mac.runUntilIdle();

    auto agree = [&](const ui::Window& w) {
        const sim::Window* server = c.mac.window(static_cast<sim::WindowNumber>(w.windowNumber()));
        return server && server->bounds == c.mac.toAccessibility(w.frame());
    };
    c.mac.setScreenFrame(0, Rect(0, 0, 800, 600));
    c.mac.runUntilIdle();
    // Moved no further than it must: its right edge and its bottom at the display's.
    EXPECT_EQ(window->frame(), Rect(340, 0, 460, 464));
    // A panel above the bar's level only has to be on the display.
    EXPECT_EQ(panel->frame(), Rect(460, 600 - 117, 340, 85));
    // One the smaller display still holds keeps its place from the top, where the menu bar is.
    EXPECT_EQ(kept->frame(), Rect(100, 600 - 380, 300, 200));
    for (const ui::Window* w : {window.get(), panel.get(), kept.get()})
        EXPECT_TRUE(agree(*w)) << w->frame().minX() << ", " << w->frame().minY();

    // A display that goes takes no window with it.
    c.mac.addScreen({.name = "Display 2", .frame = Rect(800, 0, 1920, 1080)});
    c.mac.runUntilIdle();
    window->setFrameOrigin({1500, 300});
    c.mac.runUntilIdle();
    c.mac.removeScreen(1);
    c.mac.runUntilIdle();
    // Onto the one left, its title bar below the menu bar.
    EXPECT_EQ(window->frame(), Rect(340, 600 - 24 - 464, 460, 464));
    EXPECT_TRUE(agree(*window));
}

// The menu bar stands over ordinary windows: where one reaches up under the bar a click finds the
// bar, as the picture shows it; a panel above the bar's level is over the bar and takes the click.
TEST(UIHost, AClickOnTheMenuBarReachesNoOrdinaryWindowUnderIt) {
    HostedCorvane c;
    struct Counting : ui::View {
        int downs = 0;
        void mouseDown(const ui::InputEvent&) override { ++downs; }
    };
    auto put = [](std::shared_ptr<ui::Window> w, int level) {
        auto view = std::make_shared<Counting>();
        w->setContentView(view);
        w->setFrame(Rect(200, 1080 - 100, 300, 100));
        w->setLevel(level);
        w->orderFront();
        return std::pair{w, view};
    };
    auto [window, inWindow] = put(ui::Window::make(Rect(0, 0, 10, 10), ui::WindowStyle::borderless), 0);
    c.mac.runUntilIdle();
    sim::userClick(c.mac, Point{350, 12});
    sim::userClick(c.mac, Point{350, 60});
    c.mac.runUntilIdle();
    EXPECT_EQ(inWindow->downs, 1) << "only the click below the bar";

    window->orderOut();
    auto [panel, inPanel] = put(ui::Panel::make(Rect(0, 0, 10, 10), ui::WindowStyle::nonactivatingPanel),
                                cg::WindowLevel::status);
    c.mac.runUntilIdle();
    sim::userClick(c.mac, Point{350, 12});
    c.mac.runUntilIdle();
    EXPECT_EQ(inPanel->downs, 1);
}

} // namespace

namespace {

// Panels are levelled and titled after they are made; the window server must list them that way.
TEST(UIHost, ALevelAndTitleSetAfterCreationReachTheWindowServer) {
    HostedCorvane c;
    auto panel = ui::Panel::make(Rect(100, 100, 200, 80));
    panel->setLevel(cg::WindowLevel::status);
    panel->setTitle("Tray");
    panel->orderFront();
    c.mac.runFor(rt::seconds(0.1));
    const sim::Window* window = c.mac.window(static_cast<sim::WindowNumber>(panel->windowNumber()));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->layer, cg::WindowLevel::status);
    EXPECT_EQ(window->name, "Tray");
    bool listed = false;
    for (const auto& info : cg::copyWindowInfo(cg::WindowListOptions::onScreenOnly, cg::nullWindowID))
        if (info.number == panel->windowNumber()) listed = info.layer == cg::WindowLevel::status;
    EXPECT_TRUE(listed);
}

} // namespace

namespace {

// When Corvane's process ends, the system drops its visibility assertions, as it drops those of any
// client that goes away: the allow list lifts, and an answer still on its way takes nothing on.
TEST(UIHost, TheEndOfTheProcessDropsItsVisibilityAssertions) {
    HostedCorvane c;
    sim::Mac::AllowList allow;
    allow.bundleIdentifiers = {"com.brimloft.corvane"};
    const auto held = c.mac.makeVisibilityAssertion();
    c.mac.activateVisibilityAssertion(held, allow, [](std::optional<std::string>) {});
    c.mac.runFor(rt::seconds(0.1));
    ASSERT_TRUE(c.mac.visibilityAllowList());
    c.mac.visibilityFaults().lateBy = rt::seconds(5);
    const auto waiting = c.mac.makeVisibilityAssertion();
    c.mac.activateVisibilityAssertion(waiting, allow, [](std::optional<std::string>) {});

    c.app.terminate();
    ASSERT_TRUE(c.app.isTerminated());
    EXPECT_FALSE(c.mac.visibilityAllowList());
    c.mac.runFor(rt::seconds(6));
    EXPECT_FALSE(c.mac.visibilityAllowList());
    for (const auto& assertion : c.mac.visibilityAssertions())
        EXPECT_TRUE(assertion.invalidated && !assertion.active) << "assertion " << assertion.number;
}

} // namespace
