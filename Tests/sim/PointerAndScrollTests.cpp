/*
 * Drives simulated mouse, click and scroll input at a small panel and checks who hears of it: the
 * hover callback, the application's local monitor or its global one. The fixture builds the panel
 * and both monitors, whose callbacks append to vectors that the tests read. Handlers need time to
 * run, so input is followed by a short `run` before the vectors are checked. The scroll tests also
 * turn the received events into TrayScrollSample and check its direction, phase and momentum.
 */
#include "Platform/sim/SimEvents.hpp"
#include "Platform/ui/Window.hpp"
#include "Platform/ui/view/HostingView.hpp"
#include "Sources/tray/TrayGestures.hpp"
#include "Tests/support/ManagerHarness.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A borderless window of Corvane's on the plain screen, at top-left (100, 100), 200 x 100, with a
// hover area over its left half.
struct PointerFixture : test_support::HostedMac {
    std::shared_ptr<ui::Panel> panel;
    std::vector<bool> hovers;
    std::vector<ui::InputEvent> local;
    std::vector<ui::InputEvent> global;
    // Declared after the vectors, so both observations are destroyed before the vectors their
    // callbacks write to.
    ns::Observation localMonitor;
    ns::Observation globalMonitor;

    PointerFixture() : HostedMac("plain") {
        const Rect frame = mac.toAppKit(Rect(100, 100, 200, 100));
        panel = ui::Panel::make(frame, ui::WindowStyle::borderless);
        auto hosting = ui::view::HostingView::make([this] {
            using namespace ui::view;
            // With no spacing the two 100-wide views fill the panel: x 100 to 200 is the hover
            // area and 200 to 300 is not.
            return HStack(VerticalAlignment::center, 0,
                          {ColorView(ui::Color::red()).frame(100, 100).onHover([this](bool in) {
                               hovers.push_back(in);
                           }),
                           ColorView(ui::Color::blue()).frame(100, 100)});
        });
        panel->setContentView(hosting);
        panel->setHidesOnDeactivate(false);
        panel->orderFront();
        const auto mask = ui::EventMasks::scrollWheel | ui::EventMasks::leftMouseDown;
        localMonitor = app.addLocalMonitor(mask, [this](const ui::InputEvent& e) {
            local.push_back(e);
            // Handing the event back passes it on; as in AppKit, a local monitor can swallow an
            // event by returning nothing.
            return std::optional<ui::InputEvent>(e);
        });
        globalMonitor = app.addGlobalMonitor(mask, [this](const ui::InputEvent& e) { global.push_back(e); });
    }
    void move(Point p) {
        sim::userMouse(mac, cg::EventType::mouseMoved, p);
        run(0.01);
    }
};

TEST(PointerAndScroll, MovesOverOwnWindowsEnterAndLeaveHoverViews) {
    PointerFixture f;
    f.move({150, 150}); // over the hover area
    f.move({160, 150});
    f.move({250, 150}); // the window's other half
    f.move({150, 150});
    f.move({500, 500}); // off the window
    // Five moves give four entries, because going from 150 to 160 stays inside the area and
    // crosses no edge.
    EXPECT_EQ(f.hovers, (std::vector<bool>{true, false, true, false}));
}

TEST(PointerAndScroll, ScrollsFollowTheScrollingSettingAndReachTheWindowUnderThePointer) {
    PointerFixture f;
    f.move({150, 150});
    // Natural scrolling is still on here, so the 10 sent arrives as -10 and marked as inverted;
    // after the switch the same 10 arrives unchanged.
    sim::userScroll(f.mac, 0, 10, cg::ScrollPhase::changed);
    sim::setNaturalScrolling(f.mac, false);
    sim::userScroll(f.mac, 0, 10, cg::ScrollPhase::began, cg::ScrollPhase::none, false);
    f.run(0.01);
    ASSERT_EQ(f.local.size(), 2u);
    EXPECT_EQ(f.local[0].scrollingDeltaY, -10);
    EXPECT_TRUE(f.local[0].isDirectionInvertedFromDevice);
    EXPECT_TRUE(f.local[0].hasPreciseScrollingDeltas);
    EXPECT_EQ(f.local[1].scrollingDeltaY, 10);
    EXPECT_FALSE(f.local[1].isDirectionInvertedFromDevice);
    EXPECT_FALSE(f.local[1].hasPreciseScrollingDeltas);
    // Both read as fingers moving up.
    for (const auto& e : f.local) {
        const TrayScrollSample s(e);
        EXPECT_EQ(s.isDirectionInvertedFromDevice ? -s.deltaY : s.deltaY, 10);
    }
    EXPECT_EQ(TrayScrollSample(f.local[1]).phase, TrayScrollSample::Phase::began);

    f.move({500, 500});
    // The pointer is now off the window, so the scroll goes to the global monitor. The phase
    // stands in the momentum argument and the finger phase is none.
    sim::userScroll(f.mac, 0, 10, cg::ScrollPhase::none, cg::ScrollPhase::changed);
    f.run(0.01);
    ASSERT_EQ(f.global.size(), 1u);
    EXPECT_TRUE(TrayScrollSample(f.global[0]).isMomentum);
}

TEST(PointerAndScroll, PhasesMapToTheSamplesFourPhases) {
    using P = TrayScrollSample::Phase;
    // Seven event phases fold into four: mayBegin counts as began, stationary as changed and
    // cancelled as ended.
    const std::pair<ui::EventPhase, P> cases[] = {
        {ui::Phase::began, P::began},     {ui::Phase::mayBegin, P::began},
        {ui::Phase::changed, P::changed}, {ui::Phase::stationary, P::changed},
        {ui::Phase::ended, P::ended},     {ui::Phase::cancelled, P::ended},
        {ui::Phase::none, P::none},
    };
    for (const auto& [phase, expected] : cases) {
        ui::InputEvent e = ui::InputEvent::mouse(ui::EventType::scrollWheel, {});
        e.phase = phase;
        EXPECT_EQ(TrayScrollSample(e).phase, expected) << phase;
    }
}

TEST(PointerAndScroll, AWindowThatIgnoresTheMouseLetsClicksThrough) {
    PointerFixture f;
    sim::userClick(f.mac, {150, 150});
    f.run(0.01);
    // The monitors' mask takes the press but not the release, so one click is one event.
    EXPECT_EQ(f.local.size(), 1u);
    f.panel->setIgnoresMouseEvents(true);
    sim::userClick(f.mac, {150, 150});
    f.run(0.01);
    // The second click leaves the local count at 1 and shows up in the global monitor instead.
    EXPECT_EQ(f.local.size(), 1u);
    EXPECT_EQ(f.global.size(), 1u);
}

} // namespace
