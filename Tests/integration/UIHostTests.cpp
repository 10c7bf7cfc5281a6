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
    sim::Mac mac{"plain"};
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
    sim::Mac mac{"notch"};
    sim::Mac::Scope macScope{mac};
    mac.faults().controlLandsInNotch = 1;
    sim::UIHost host{mac};
    ui::Application app{host, &mac.loop()};
    ui::Application::Scope appScope{app};
    auto item = app.statusBar().statusItem(ui::StatusItem::squareLength);
    item->setAutosaveName("Varnholt.Main.v1");
    mac.runUntilIdle();
    auto own = mac.findItem("Varnholt.Main.v1");
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(mac.itemPlacement(*own), sim::ItemPlacement::behindNotch);
    ASSERT_TRUE(item->frameOnScreen().has_value());
    EXPECT_EQ(item->frameOnScreen()->width(), mac.menuBarThickness());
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
