/*
 * Drives the tray controller and its views through a simulated notched Mac, from show to tuck or
 * close. The fixture records the controller's callbacks, and input goes through the panel's own
 * event entry, so hit testing and gesture handling take part. Time moves when a test calls run,
 * which lets the entrance and the delayed end of a tuck happen between two checks. Later tests
 * build the view values directly to check label placement, scrolling, banner space and motion, and
 * follow the blur's mask as the panel changes size. The last ones cover accessibility and a
 * controller destroyed while work is still pending.
 */
#include "Sources/tray/MenuBarTray.hpp"
#include "Sources/tray/MenuBarTrayLayout.hpp"
#include "Sources/tray/MenuBarTrayViews.hpp"
#include "Sources/tray/TrayPanelPlacement.hpp"
#include "Tests/support/ManagerHarness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The ids count up from com.example.item0, and tests find cells by them; a higher index also means
// a later place in the grid.
std::vector<MenuBarTrayEntry> entries(int count) {
    std::vector<MenuBarTrayEntry> out;
    for (int i = 0; i < count; ++i) {
        MenuBarTrayEntry e;
        e.id = "com.example.item" + std::to_string(i);
        e.name = "Item " + std::to_string(i);
        out.push_back(e);
    }
    return out;
}

// A tray controller on the notched laptop, counting its callbacks.
struct TrayFixture : test_support::HostedMac {
    int closes = 0;
    int dismissals = 0;
    int layoutChanges = 0;
    std::vector<std::string> selected;
    // The whole entry is kept, not just its id, so a test can tell which update it came from.
    std::optional<MenuBarTrayEntry> lastSelected;
    // The callbacks write to the members above. Declared last, the tray is built after them and
    // destroyed before them, so a late callback never reaches a dead counter.
    MenuBarTrayController tray{[this](const MenuBarTrayEntry& e) {
                                   selected.push_back(e.id);
                                   lastSelected = e;
                               },
                               [this] { ++closes; }, [this] { ++dismissals; }};

    TrayFixture() : HostedMac("notch") {
        tray.onLayoutChange = [this] { ++layoutChanges; };
    }

    void show(int count = 5, bool hint = false) { tray.show(entries(count), {}, Rect::null(), hint); }
    // This is the flag the entrance animation follows. It differs from isPanelVisible(): right
    // after a show the window is on screen while this is still false.
    bool presented() { return tray.presentationState().isPresented.get(); }
    using Motion = MenuBarTrayPresentationState::Motion;
    Motion motion() { return tray.presentationState().motion.get(); }

    // A point of the window's content (top-left origin) as a screen location (y up).
    Point contentPoint(double x, double y) {
        // Content y runs down from the window's top and screen y runs up, so y is taken from maxY:
        // with a top at 900, content y 10 is screen y 890.
        const Rect f = tray.panel()->frame();
        return {f.minX() + x, f.maxY() - y};
    }
    Point chevronCentre() {
        // Worked out on each call, because the tab position, the panel's width and the hint can
        // change between two events.
        const Rect c =
            TrayPanelPlacement::chevronRect(tray.tabMidX(), tray.panelSize().width, tray.showsDismissHint());
        return contentPoint(c.midX(), c.midY());
    }
    void send(ui::EventType type, Point at) { tray.panel()->sendEvent(ui::InputEvent::mouse(type, at)); }
    // dx and dy are the travel of the fingers, with dy positive for upwards; the signs are turned
    // below to match what natural scrolling reports.
    void scroll(ui::EventPhase phase, double dy, double dx = 0, bool momentum = false, bool precise = true) {
        ui::InputEvent e = ui::InputEvent::mouse(ui::EventType::scrollWheel, chevronCentre());
        // A momentum event carries its state in momentumPhase and has no phase of its own, so the
        // phase argument is ignored for it.
        e.phase = momentum ? ui::Phase::none : phase;
        e.momentumPhase = momentum ? ui::Phase::changed : ui::Phase::none;
        e.scrollingDeltaX = -dx; // natural scrolling: the content moves with the fingers
        e.scrollingDeltaY = -dy;
        e.isDirectionInvertedFromDevice = true;
        e.hasPreciseScrollingDeltas = precise;
        tray.panel()->sendEvent(e);
    }
    // Splits the travel over three events, 24 points into three of 8, so a tuck happens only if
    // the controller adds them up. The momentum and precise flags apply to these three, not to the
    // beginning and the end.
    void swipe(double points, double dx = 0, bool momentum = false, bool precise = true) {
        scroll(ui::Phase::began, 0);
        for (int i = 0; i < 3; ++i)
            scroll(ui::Phase::changed, points / 3, dx / 3, momentum, precise);
        scroll(ui::Phase::ended, 0);
    }
};

TEST(MenuBarTrayController, AFreshShowPresentsUnderTheNotchAndAnimatesIn) {
    TrayFixture f;
    EXPECT_FALSE(f.tray.isPanelVisible());
    f.show(5, true);
    EXPECT_TRUE(f.tray.isPanelVisible());
    EXPECT_EQ(f.tray.panel()->level(), 25);
    // Such a panel can take clicks without making its application the active one.
    EXPECT_TRUE(f.tray.panel()->hasStyle(ui::WindowStyle::nonactivatingPanel));
    // The panel's middle is 698 + 58 = 756 on screen; tabMidX is measured from the panel's own
    // left edge, hence 58 and not 756.
    EXPECT_EQ(f.tray.panelFrame(), Rect(698, 856, 116, 73));
    EXPECT_EQ(f.tray.tabMidX(), 58);
    EXPECT_EQ(f.tray.panel()->frame(), MenuBarTrayLayout::windowFrame(f.tray.panelFrame(), true));
    EXPECT_EQ(f.tray.presentation(), 1);
    EXPECT_EQ(f.layoutChanges, 1);
    // Hidden first, then in on the next turn with a 0.25 s ease-out.
    EXPECT_FALSE(f.presented());
    // A very short run is enough for the next turn of the loop, where the flag flips. Setting it
    // within show would leave the animation no hidden state to start from.
    f.run(0.01);
    EXPECT_TRUE(f.presented());
    ASSERT_TRUE(f.tray.presentationState().presentedAnimation);
    EXPECT_EQ(*f.tray.presentationState().presentedAnimation, ui::view::Animation::easeOut(0.25));
    EXPECT_EQ(f.motion(), TrayFixture::Motion::drop);
    EXPECT_EQ(f.tray.occupiedFrame(), MenuBarTrayLayout::occupiedFrame(f.tray.panelFrame(), true));
}

TEST(MenuBarTrayController, StatesAndTheirTransitions) {
    struct Case {
        const char* what;
        std::function<void(TrayFixture&)> steps;
        bool visible;
        bool hint;
        std::int64_t presentation;
        int closes;
        TrayFixture::Motion motion;
    };
    using M = TrayFixture::Motion;
    // After the steps come the expected visibility, hint, number of presentations, close callbacks
    // and motion. The steps hold further checks for moments that have passed by the end.
    const Case cases[] = {
        {"a refresh keeps the hint and the presentation",
         [](TrayFixture& f) {
             f.show(5, true);
             f.run(0.1);
             // The second show passes no hint, yet the first one's stays, since a show on a tray
             // already presented counts as a refresh.
             f.show(6, false);
             f.run(0.1);
         },
         true, true, 1, 0, M::drop},
        {"a tuck orders the panel out 0.22 s later and drops the hint",
         [](TrayFixture& f) {
             f.show(5, true);
             f.run(0.1);
             f.tray.tuck();
             EXPECT_TRUE(f.tray.isTucking());
             // The tray gives up its area as soon as the tuck starts, although the window stays on
             // screen until the animation ends.
             EXPECT_FALSE(f.tray.occupiedFrame());
             // 0.21 s and then 0.02 s more fall on either side of the 0.22 s delay, so both an
             // early and a late order-out fail.
             f.run(0.21);
             EXPECT_TRUE(f.tray.isPanelVisible());
             f.run(0.02);
         },
         false, false, 1, 0, M::notch},
        {"a show during a tuck presents afresh out of the notch",
         [](TrayFixture& f) {
             f.show();
             f.run(0.1);
             f.tray.tuck();
             f.run(0.1);
             f.show();
             // Runs well past the time at which the interrupted tuck would have ended; had its
             // order-out still been pending, the new presentation would vanish here.
             f.run(0.5);
             EXPECT_FALSE(f.tray.isTucking());
         },
         true, false, 2, 0, M::notch},
        {"the show after a tuck comes out of the notch; a close forgets that",
         [](TrayFixture& f) {
             f.show();
             f.run(0.1);
             f.tray.tuck();
             f.run(0.5);
             // The tuck has already hidden the panel, so this close tells the owner nothing, but
             // it still sets the motion back to drop.
             f.tray.close();
             f.show();
             f.run(0.1);
         },
         true, false, 2, 0, M::drop},
        {"a second tuck does nothing",
         [](TrayFixture& f) {
             f.show();
             f.run(0.1);
             f.tray.tuck();
             // An unchanged generation shows that the second call did not start a new tuck or
             // restart the delay.
             const auto generation = f.tray.tuckGeneration();
             f.tray.tuck();
             EXPECT_EQ(f.tray.tuckGeneration(), generation);
             f.run(0.5);
         },
         false, false, 1, 0, M::notch},
        {"a close of a hidden tray only resets",
         [](TrayFixture& f) {
             f.tray.close();
             EXPECT_EQ(f.layoutChanges, 0);
         },
         false, false, 0, 0, M::drop},
        {"the window closing and then a close tell the owner once",
         [](TrayFixture& f) {
             f.show();
             f.run(0.1);
             // The window closing already reports to the owner, so the controller's close right
             // after it must find the tray gone and stay silent.
             f.tray.panel()->close();
             f.tray.close();
         },
         false, false, 1, 1, M::drop},
        {"a close hides at once and tells the owner",
         [](TrayFixture& f) {
             f.show(5, true);
             f.run(0.1);
             f.tray.close();
             // Checked without running the loop: a close drops the flag at once and does not wait
             // for an animation as a tuck does.
             EXPECT_FALSE(f.presented());
         },
         false, false, 1, 1, M::drop},
    };
    for (const auto& c : cases) {
        TrayFixture f;
        c.steps(f);
        EXPECT_EQ(f.tray.isPanelVisible(), c.visible) << c.what;
        EXPECT_EQ(f.tray.showsDismissHint(), c.hint) << c.what;
        EXPECT_EQ(f.tray.presentation(), c.presentation) << c.what;
        EXPECT_EQ(f.closes, c.closes) << c.what;
        EXPECT_EQ(f.motion(), c.motion) << c.what;
    }
}

TEST(MenuBarTrayController, ChevronClicksAndSwipesThroughTheWindowsEvents) {
    using T = ui::EventType;
    struct Case {
        const char* what;
        std::function<void(TrayFixture&)> input;
        int dismissals;
    };
    // A click needs a left press and a left release, both inside the chevron. A swipe needs 24
    // points upwards, with less sideways travel than that in a case like 24 up and 60 across,
    // which is refused.
    const Case cases[] = {
        {"a left click on the chevron",
         [](TrayFixture& f) {
             f.send(T::leftMouseDown, f.chevronCentre());
             f.send(T::leftMouseUp, f.chevronCentre());
         },
         1},
        {"a right click on the chevron",
         [](TrayFixture& f) {
             f.send(T::rightMouseDown, f.chevronCentre());
             f.send(T::rightMouseUp, f.chevronCentre());
         },
         0},
        {"a right press, then a left release",
         [](TrayFixture& f) {
             f.send(T::rightMouseDown, f.chevronCentre());
             f.send(T::leftMouseUp, f.chevronCentre());
         },
         0},
        {"pressed inside, released outside",
         [](TrayFixture& f) {
             f.send(T::leftMouseDown, f.chevronCentre());
             f.send(T::leftMouseUp, f.contentPoint(5, 100));
         },
         0},
        {"pressed outside, released inside",
         [](TrayFixture& f) {
             f.send(T::leftMouseDown, f.contentPoint(5, 100));
             f.send(T::leftMouseUp, f.chevronCentre());
         },
         0},
        {"the chevron's corners (44 x 18 from y 4)",
         [](TrayFixture& f) {
             const Rect c =
                 TrayPanelPlacement::chevronRect(f.tray.tabMidX(), f.tray.panelSize().width, false);
             // Press and release are half a point inside opposite corners, so the whole rectangle
             // takes clicks and the two points need not match.
             f.send(T::leftMouseDown, f.contentPoint(c.minX() + 0.5, c.minY() + 0.5));
             f.send(T::leftMouseUp, f.contentPoint(c.maxX() - 0.5, c.maxY() - 0.5));
         },
         1},
        {"a swipe up of 24 pt", [](TrayFixture& f) { f.swipe(24); }, 1},
        {"a swipe up of 23 pt", [](TrayFixture& f) { f.swipe(23); }, 0},
        {"a swipe down", [](TrayFixture& f) { f.swipe(-40); }, 0},
        {"a sideways swipe", [](TrayFixture& f) { f.swipe(24, 60); }, 0},
        {"momentum", [](TrayFixture& f) { f.swipe(60, 0, true); }, 0},
        {"a wheel's coarse deltas", [](TrayFixture& f) { f.swipe(60, 0, false, false); }, 0},
        {"two swipes in one gesture count once",
         [](TrayFixture& f) {
             // Six events of 12 make 72 points, three times the threshold. With no new beginning
             // in between, the gesture is spent after its first tuck.
             f.scroll(ui::Phase::began, 0);
             for (int i = 0; i < 6; ++i)
                 f.scroll(ui::Phase::changed, 12);
         },
         1},
        {"a may-begin counts as a beginning",
         [](TrayFixture& f) {
             f.scroll(ui::Phase::mayBegin, 0);
             // One event of 30 points passes the threshold by itself, and a stationary phase does
             // not keep its travel from counting.
             f.scroll(ui::Phase::stationary, 30);
         },
         1},
    };
    for (const auto& c : cases) {
        TrayFixture f;
        f.show();
        // Lets the entrance start first, because swipes are ignored until the tray is presented.
        f.run(0.1);
        c.input(f);
        EXPECT_EQ(f.dismissals, c.dismissals) << c.what;
    }
}

TEST(MenuBarTrayController, NoTuckGesturesWhileHiddenTuckingOrScrolling) {
    {
        TrayFixture f; // shown but not yet presented
        f.show();
        // 30 points would be enough on a presented tray, so it is the state and not the distance
        // that refuses it.
        f.swipe(30);
        EXPECT_EQ(f.dismissals, 0);
    }
    {
        TrayFixture f;
        f.show();
        f.run(0.1);
        // The loop does not run between the tuck and the swipe, so the gesture arrives while the
        // tuck is under way.
        f.tray.tuck();
        f.swipe(30);
        EXPECT_EQ(f.dismissals, 0);
    }
    {
        TrayFixture f; // so many cells that the grid scrolls: scrolling never tucks
        f.show(250);
        f.run(0.1);
        // Guards the premise: if 250 cells fitted without scrolling, the swipe below would test
        // something else.
        ASSERT_TRUE(f.tray.needsScrolling());
        f.swipe(30);
        EXPECT_EQ(f.dismissals, 0);
    }
}

TEST(MenuBarTrayController, ACellPressedByThePointerIsChosen) {
    TrayFixture f;
    f.show(3);
    f.run(0.1);
    const auto& hosting = f.tray.hostingView();
    for (const auto* node : hosting->nodes()) {
        if (node->n().id != "com.example.item1") continue;
        // screenFrame already gives screen coordinates, which is what send expects, so no
        // conversion through contentPoint is needed.
        const Rect cell = hosting->screenFrame(*node);
        ASSERT_FALSE(cell.isNull());
        f.send(ui::EventType::leftMouseDown, {cell.midX(), cell.midY()});
        f.send(ui::EventType::leftMouseUp, {cell.midX(), cell.midY()});
        break;
    }
    // The list starts empty, so this also fails when no node with that id was found and no click
    // was sent.
    EXPECT_EQ(f.selected, std::vector<std::string>{"com.example.item1"});
}

// A scan that changes nothing the tray shows leaves its view alone; a change of a cell does not,
// and a chosen cell hands over the entry of the latest update.
TEST(MenuBarTrayController, UpdatesRebuildTheViewOnlyWhenWhatItShowsChanged) {
    TrayFixture f;
    f.show(3);
    // Waits until the entrance has settled, so that its own rebuilds are not counted against the
    // updates below.
    f.run(0.5);
    const auto& hosting = f.tray.hostingView();
    const auto rebuilds = hosting->rebuildCount();
    auto same = entries(3);
    same[1].itemSnapshot.frame = Rect(500, 0, 24, 24); // not shown: the cell stays as it is
    for (int i = 0; i < 5; ++i) {
        f.tray.update(same, {});
        f.run(0.1);
    }
    // Five updates with a new frame in one snapshot rebuild nothing, because no cell draws that
    // frame.
    EXPECT_EQ(hosting->rebuildCount(), rebuilds);

    for (const auto* node : hosting->nodes()) {
        if (node->n().id != "com.example.item1") continue;
        const Rect cell = hosting->screenFrame(*node);
        f.send(ui::EventType::leftMouseDown, {cell.midX(), cell.midY()});
        f.send(ui::EventType::leftMouseUp, {cell.midX(), cell.midY()});
        break;
    }
    EXPECT_EQ(f.selected, std::vector<std::string>{"com.example.item1"});
    ASSERT_TRUE(f.lastSelected);
    // The view was not rebuilt for the new frame, yet the click delivers it. The entry therefore
    // has to be looked up by id when the cell is chosen, not held by the view from its last build.
    EXPECT_EQ(f.lastSelected->itemSnapshot.frame, Rect(500, 0, 24, 24));

    auto renamed = same;
    renamed[2].name = "Renamed";
    f.tray.update(renamed, {});
    f.run(0.1);
    EXPECT_GT(hosting->rebuildCount(), rebuilds);
}

// On screen the cells keep their places whatever order a new list gives, also when the tray is
// brought back while it tucks away; a tray that was gone starts from the list as given.
TEST(MenuBarTrayController, CellsKeepTheirPlacesWhileThePanelIsOnScreen) {
    TrayFixture f;
    // Reads the controller's own list, whose order is the order of the cells.
    auto ids = [&] {
        std::vector<std::string> out;
        for (const auto& e : f.tray.entries())
            out.push_back(e.id);
        return out;
    };
    auto reversed = entries(3);
    std::reverse(reversed.begin(), reversed.end());
    const std::vector<std::string> shown{"com.example.item0", "com.example.item1", "com.example.item2"};
    const std::vector<std::string> given{"com.example.item2", "com.example.item1", "com.example.item0"};
    f.show(3);
    f.run(0.5);
    f.tray.update(reversed, {});
    EXPECT_EQ(ids(), shown);
    f.tray.show(reversed, {}, Rect::null(), false); // a refresh
    EXPECT_EQ(ids(), shown);
    f.tray.tuck();
    // 0.1 s is less than the tuck's 0.22 s, so the panel is still on screen and the old places
    // still hold.
    f.run(0.1);
    f.tray.show(reversed, {}, Rect::null(), false); // back before the tuck ended
    EXPECT_EQ(ids(), shown);
    f.run(0.5);
    f.tray.tuck();
    // This time the tuck runs to its end, the panel leaves the screen, and the remembered places
    // go with it.
    f.run(0.5);
    ASSERT_FALSE(f.tray.isPanelVisible());
    f.tray.show(reversed, {}, Rect::null(), false);
    EXPECT_EQ(ids(), given);
}

// The colour behind a cell: its rounded background, found under the node with the entry's id.
std::optional<ui::Color> cellBackground(ui::view::HostingView& hosting, const std::string& id) {
    std::string under;
    for (const auto* node : hosting.nodes()) {
        // The first node with the id fixes the subtree by its path; later nodes count only if
        // their path starts with it, which keeps a neighbour's background out of the answer.
        if (under.empty() && node->n().id == id) under = node->path;
        if (under.empty() || node->path.rfind(under, 0) != 0) continue;
        for (const auto& m : node->n().layout)
            if (const auto* b = std::get_if<ui::view::BackgroundModifier>(&m))
                if (b->shape && b->shape->kind == ui::view::Shape::Kind::roundedRectangle && b->fill)
                    if (const auto* c = std::get_if<ui::Color>(&*b->fill)) return *c;
    }
    // Reached when no rounded background with a plain colour is found. That is different from a
    // resting cell, which has one in the clear colour.
    return std::nullopt;
}

TEST(MenuBarTrayController, ACellShowsThePressedColourWhileTheMouseIsDownOnIt) {
    TrayFixture f;
    f.show(3);
    f.run(0.1);
    auto& hosting = *f.tray.hostingView();
    // Starts as null so that the check after the loop catches an id that no node carries.
    Rect cell = Rect::null();
    for (const auto* node : hosting.nodes())
        if (node->n().id == "com.example.item1") cell = hosting.screenFrame(*node);
    ASSERT_FALSE(cell.isNull());
    const Point centre{cell.midX(), cell.midY()};
    EXPECT_EQ(cellBackground(hosting, "com.example.item1"), ui::Color::clear());

    // Hovered and then held down: the pressed colour wins over the hovered one.
    f.send(ui::EventType::mouseMoved, centre);
    EXPECT_EQ(cellBackground(hosting, "com.example.item1"), MenuBarTrayStyle::hoveredCell());
    f.send(ui::EventType::leftMouseDown, centre);
    EXPECT_EQ(cellBackground(hosting, "com.example.item1"), MenuBarTrayStyle::pressedCell());
    // The press marks one cell, not the whole grid.
    EXPECT_EQ(cellBackground(hosting, "com.example.item2"), ui::Color::clear());
    f.send(ui::EventType::leftMouseUp, centre);
    // The pointer has not moved, so the release falls back to the hovered colour and not to clear.
    EXPECT_EQ(cellBackground(hosting, "com.example.item1"), MenuBarTrayStyle::hoveredCell());
    EXPECT_EQ(f.selected, std::vector<std::string>{"com.example.item1"});

    // Released outside: the flag drops and nothing is chosen.
    f.send(ui::EventType::leftMouseDown, centre);
    EXPECT_EQ(cellBackground(hosting, "com.example.item1"), MenuBarTrayStyle::pressedCell());
    f.send(ui::EventType::leftMouseUp, f.contentPoint(1, 1));
    // Checks only that the pressed colour is gone; whether the cell still counts as hovered is
    // left open.
    EXPECT_NE(cellBackground(hosting, "com.example.item1"), MenuBarTrayStyle::pressedCell());
    EXPECT_EQ(f.selected.size(), 1u);
}

// ---- Views -----------------------------------------------------------------------------------------

MenuBarTrayView viewWith(int count, double panelWidth, std::shared_ptr<MenuBarTrayHoverState> hover) {
    MenuBarTrayView v;
    v.entries = entries(count);
    v.panelSize = MenuBarTrayLayout::naturalPanelSize(count, 0);
    // The width replaces the natural one while the height stays as computed for the count, so a
    // test can choose the number of columns.
    v.panelSize.width = panelWidth;
    v.hoverState = std::move(hover);
    return v;
}

TEST(MenuBarTrayView, TheHoverLabelSitsUnderThePanelInTheCellsColumn) {
    auto hover = std::make_shared<MenuBarTrayHoverState>();
    const MenuBarTrayView v = viewWith(14, 256, hover);
    const double m = MenuBarTrayLayout::sideMargin(256, false);
    const double inset = MenuBarTrayLayout::gridLeadingInset(256, 14);
    v.entryHovered("com.example.item9", true); // column 2 of 7
    auto frame = v.hoverLabelFrame();
    ASSERT_TRUE(frame);
    // Columns are 35 points apart (panels of 81, 116 and 256 points hold two, three and seven), so
    // column 2 starts at 70 and its middle is 16 further on, at 86.
    EXPECT_DOUBLE_EQ(frame->midX(), m + inset + 86);
    EXPECT_EQ(frame->minY(), v.panelSize.height + 21);
    EXPECT_EQ(frame->height(), 22);

    // Near the edges the label keeps 4 pt from the window's sides.
    const double windowWidth = 256 + 2 * m;
    MenuBarTrayView wide = viewWith(14, 256, hover);
    // Centred under the first column, a label this long would pass the window's left side, so it
    // is pushed in to 4.
    wide.entries[0].name = std::string(60, 'W');
    wide.entryHovered("com.example.item0", true);
    frame = wide.hoverLabelFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->minX(), 4);
    // Item 6 is the last of the first row's seven columns, which tests the same limit on the right
    // side.
    wide.entries[6].name = std::string(60, 'W');
    wide.entryHovered("com.example.item6", true);
    frame = wide.hoverLabelFrame();
    ASSERT_TRUE(frame);
    EXPECT_DOUBLE_EQ(frame->maxX(), windowWidth - 4);
}

TEST(MenuBarTrayView, HoverFollowsEntersAndLeavesAndResetsWithAPresentation) {
    auto hover = std::make_shared<MenuBarTrayHoverState>();
    int changes = 0;
    MenuBarTrayView v = viewWith(5, 116, hover);
    v.onHoverChange = [&] { ++changes; };
    v.entryHovered("com.example.item1", true);
    v.entryHovered("com.example.item2", true);
    // A leave clears the hover only if it names the entry that is hovered now. Otherwise moving
    // from one cell straight to the next would lose the label.
    v.entryHovered("com.example.item1", false); // the leave of A after the enter of B
    EXPECT_EQ(hover->hoveredEntryID, "com.example.item2");
    // Two changes for three calls: the outdated leave altered nothing, so it is not reported.
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(v.hoverLabel());

    // The hovered entry gone after a rescan: no label.
    MenuBarTrayView fewer = viewWith(2, 81, hover);
    // The shared state still names item 2, but this view holds items 0 and 1 only, so there is
    // nothing to take a title from.
    EXPECT_FALSE(fewer.hoverLabel());

    // A new presentation clears the hover.
    v.presentation = 7;
    (void)v.body();
    // The hover is cleared while the body is built with the new presentation number; setting the
    // number alone does nothing to it.
    EXPECT_FALSE(hover->hoveredEntryID);
}

TEST(MenuBarTrayView, TheGridScrollsOnlyPastHalfAPoint) {
    auto hover = std::make_shared<MenuBarTrayHoverState>();
    for (const auto& [extra, scrolls] :
         std::vector<std::pair<double, bool>>{{0, false}, {-0.5, false}, {-0.6, true}}) {
        MenuBarTrayView v = viewWith(15, 256, hover);
        // The panel is given the height the grid needs, or slightly less: half a point short is
        // tolerated, 0.6 is not.
        v.panelSize.height = MenuBarTrayLayout::naturalGridHeight(15) + extra;
        const ui::view::View grid = MenuBarTrayPanelContent{v}.body();
        bool foundScroll = false;
        // Walks the whole view tree, since the scroll container may sit at any depth.
        std::function<void(const ui::view::View&)> visit = [&](const ui::view::View& n) {
            if (n.role() == ui::view::Role::scroll) foundScroll = true;
            for (const auto& c : n.node().children)
                visit(c);
        };
        visit(grid);
        EXPECT_EQ(foundScroll, scrolls) << extra;
    }
}

TEST(MenuBarTrayView, TheBannerTakesItsRowsFromTheGrid) {
    auto hover = std::make_shared<MenuBarTrayHoverState>();
    // One application takes 99 points and each further one 30 more, up to three: 99, 129, 159.
    // Five still take 159, which leaves the grid 300 - 159 = 141.
    for (const auto& [count, lost] :
         std::vector<std::pair<int, double>>{{0, 0}, {1, 99}, {2, 129}, {3, 159}, {5, 159}}) {
        MenuBarTrayView v = viewWith(3, 256, hover);
        v.panelSize.height = 300;
        for (int i = 0; i < count; ++i)
            v.hungryApps.push_back(HungryApp{"com.example.h" + std::to_string(i), "H", i + 1});
        EXPECT_EQ(MenuBarTrayPanelContent{v}.gridAreaHeight(), 300 - lost) << count;
    }
}

TEST(MenuBarTrayView, ReducedMotionOnlyFades) {
    auto hover = std::make_shared<MenuBarTrayHoverState>();
    MenuBarTrayView v = viewWith(3, 116, hover);
    v.presentationState = std::make_shared<MenuBarTrayPresentationState>();
    v.presentationState->motion = MenuBarTrayPresentationState::Motion::notch;
    const auto effects = [](const ui::view::View& view) { return view.node().effects; };
    const auto hidden = MenuBarTrayPanelContent{v, false}.body();
    // The state is not yet presented, so this is the hidden end of the animation: shrunk to 0.55
    // around the tab. The anchor is a fraction of the width, hence the division.
    EXPECT_EQ(effects(hidden).scale, 0.55);
    EXPECT_EQ(effects(hidden).scaleAnchor.x, v.tabMidX / 116);
    const auto reduced = MenuBarTrayPanelContent{v, true}.body();
    EXPECT_EQ(effects(reduced).scale, 1);
    // Without a width that fraction cannot be computed, so the anchor falls back to the middle.
    v.panelSize.width = 0;
    EXPECT_EQ(effects(MenuBarTrayPanelContent{v, false}.body()).scaleAnchor.x, 0.5);
}

TEST(TrayBlurView, KeepsItsMaskWithoutAreaAndRebuildsItOnEveryLayout) {
    TrayBlurView blur;
    // The outline comes before there is a frame, and with no area no mask is made yet.
    blur.setOutline({33, 0});
    EXPECT_FALSE(blur.mask());
    blur.setFrame(Rect(0, 0, 66, 42));
    ASSERT_TRUE(blur.mask());
    EXPECT_TRUE(blur.mask()->contains({33, 2})); // the tab
    EXPECT_FALSE(blur.mask()->contains({2, 2})); // beside the tab, above the body
    const int updates = blur.maskUpdates();
    blur.setFrame(Rect(0, 0, 0, 42));
    // The frame without width neither rebuilds the mask nor drops it; the one for 66 by 42 stays
    // in place.
    EXPECT_EQ(blur.maskUpdates(), updates);
    EXPECT_TRUE(blur.mask());
}

// The energy banner grows the panel; the backdrop and its mask grow with it, as in a tray shown
// afresh with the banner, and shrink back when the banner goes.
TEST(TrayBlurView, FollowsThePanelWhenTheBannerComesAndGoesWhileShown) {
    const std::vector<HungryApp> hungry{{"com.example.hungry", "Hungry", 4242}};
    // As a picture sees it: laid out for the window's size first.
    const auto blurOf = [](TrayFixture& f) -> const TrayBlurView* {
        // Asking for the root brings the layout up to date; the subviews' frames are read only
        // after that.
        f.tray.hostingView()->root();
        for (const auto& sub : f.tray.hostingView()->subviews())
            if (const auto* blur = dynamic_cast<const TrayBlurView*>(sub.get())) return blur;
        return nullptr;
    };
    // What each panel size gives in a tray shown afresh: the backdrop's frame.
    std::vector<std::pair<Size, Rect>> afresh;
    for (const auto& apps : {std::vector<HungryApp>{}, hungry}) {
        TrayFixture f;
        f.tray.show(entries(5), apps, Rect::null(), false);
        f.run(0.5);
        ASSERT_TRUE(blurOf(f));
        afresh.emplace_back(f.tray.panelSize(), blurOf(f)->frame());
    }
    // Makes sure the banner really adds height; with equal sizes the comparison below would prove
    // nothing.
    ASSERT_GT(afresh[1].first.height, afresh[0].first.height);

    TrayFixture f;
    f.show(5);
    f.run(0.5);
    // One tray goes through both updates in turn, banner on and then off, and must match the fresh
    // tray of the same content each time.
    for (const auto& [apps, expected] :
         {std::pair{hungry, afresh[1]}, std::pair{std::vector<HungryApp>{}, afresh[0]}}) {
        f.tray.update(entries(5), apps);
        f.run(0.5);
        ASSERT_TRUE(blurOf(f));
        const TrayBlurView& blur = *blurOf(f);
        EXPECT_EQ(f.tray.panelSize(), expected.first) << apps.size();
        EXPECT_EQ(blur.frame(), expected.second) << apps.size();
        EXPECT_EQ(blur.frame().size,
                  (Size{expected.first.width, expected.first.height + MenuBarTrayLayout::tabHeight}));
        ASSERT_TRUE(blur.mask());
        const Size s = blur.frame().size;
        // A point 4 above the bottom edge lies outside a mask left over from the lower panel, so
        // an outdated mask fails here.
        EXPECT_TRUE(blur.mask()->contains({s.width / 2, s.height - 4})) << apps.size(); // the last row
    }
}

} // namespace

namespace {

TEST(MenuBarTrayCells, TooltipsLabelsAndTheChevronsAccessibleTuck) {
    TrayFixture f;
    auto list = entries(2);
    list[1].energyDetail = "High energy";
    f.tray.show(list, {}, Rect::null(), false);
    f.run(0.1);
    const auto& hosting = f.tray.hostingView();
    std::vector<const ui::view::ResolvedNode*> buttons;
    const ui::view::ResolvedNode* chevron = nullptr;
    for (const auto* node : hosting->nodes()) {
        // The cells are recognised by their accessibility hint and the chevron by its tooltip.
        if (node->n().accessibilityHint == "Behind the notch. Opens its menu.") buttons.push_back(node);
        if (node->n().help == "Tuck into the notch") chevron = node;
    }
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->n().help, "Item 0");
    EXPECT_EQ(buttons[0]->n().accessibilityLabel, "Item 0");
    EXPECT_EQ(buttons[1]->n().help, "Item 1 · High energy");
    // The tooltip shows the detail itself, while the spoken label has a fixed phrase in its place.
    EXPECT_EQ(buttons[1]->n().accessibilityLabel, "Item 1, using significant energy");
    // The energy badge sits flush with the cell's right edge, 1 point down from its top.
    const ui::view::ResolvedNode* badge = nullptr;
    for (const auto* node : hosting->nodes())
        if (node->n().accessibilityIdentifier == "EnergyCellBadge") badge = node;
    ASSERT_TRUE(badge);
    const Rect cell = buttons[1]->outerFrame;
    EXPECT_EQ(badge->frame.size, (Size{11, 11}));
    EXPECT_EQ(badge->frame.maxX(), cell.maxX());
    EXPECT_EQ(badge->frame.minY(), cell.minY() + 1);
    ASSERT_TRUE(chevron);
    EXPECT_EQ(chevron->n().accessibilityLabel, "Tuck tray into the notch");
    // The chevron node has no action because its clicks are handled from the window's events.
    // Assistive tools send no such events, so the press below has to reach the same dismissal by
    // its own route.
    EXPECT_FALSE(chevron->n().action);
    EXPECT_EQ(f.dismissals, 0);
    EXPECT_EQ(hosting->performAccessibilityAction(chevron->path, "AXPress"), ui::view::Outcome::done);
    EXPECT_EQ(f.dismissals, 1);
}

} // namespace

namespace {

// Gone with its entrance or its tuck still to come, the tray runs neither; a cell pressed in its
// panel, which others may still hold, chooses nothing.
TEST(MenuBarTrayController, NothingOfItRunsOnceItWent) {
    struct Case {
        const char* what;
        bool settled; // the entrance ran before the tray went
        bool tucks;   // a tuck was on its way out
    };
    const Case cases[] = {{"its entrance still to come", false, false},
                          {"its tuck still to end", true, true},
                          {"shown and settled", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Uses the host without the fixture, so the tray can be destroyed while the loop keeps
        // running.
        test_support::HostedMac mac("notch");
        int calls = 0;
        auto tray = std::make_unique<MenuBarTrayController>([&](const MenuBarTrayEntry&) { ++calls; },
                                                            [&] { ++calls; }, [&] { ++calls; });
        // Left out of the count, as showing the tray reports a layout change by itself.
        tray->onLayoutChange = [] {};
        tray->show(entries(3), {}, Rect::null(), false);
        if (c.settled) mac.run(0.5);
        // The location is saved now, because the hosting view can no longer be asked through the
        // tray once that is gone.
        std::optional<Point> cell;
        for (const auto* node : tray->hostingView()->nodes()) {
            if (node->n().id != "com.example.item1") continue;
            const Rect frame = tray->hostingView()->screenFrame(*node);
            if (!frame.isNull()) cell = Point{frame.midX(), frame.midY()};
        }
        if (c.tucks) tray->tuck();
        // Holding the panel keeps it alive past the controller, so it can still receive the click
        // below.
        const std::shared_ptr<MenuBarTrayPanel> panel = tray->panel();
        tray.reset();
        // A full second covers both the entrance on the next turn and the 0.22 s end of a tuck,
        // had either stayed scheduled.
        mac.run(1);
        if (cell) {
            panel->sendEvent(ui::InputEvent::mouse(ui::EventType::leftMouseDown, *cell));
            panel->sendEvent(ui::InputEvent::mouse(ui::EventType::leftMouseUp, *cell));
        }
        // All three callbacks share this counter, so zero rules out a selection, a close and a
        // dismissal alike.
        EXPECT_EQ(calls, 0);
    }
}

} // namespace
