/*
 * Checks the simulated window server from two sides: the public window list and the CGS functions
 * that are looked up by name at run time. Each test builds a Mac from a profile and makes it
 * current with a Scope before it calls a platform function, because those functions take no Mac
 * argument. Expected values come from the Mac object itself, so what the platform functions report
 * is compared with the simulator's own state of items, windows and menus, and with the faults a
 * test switches on.
 */
#include "Platform/api/DistributedNotifications.hpp"
#include "Platform/api/WindowList.hpp"
#include "Platform/api/WindowServer.hpp"
#include "Platform/sim/Mac.hpp"

#include <gtest/gtest.h>

namespace {

// The lookups run in the member initializers, so a Scope must be in force when a Bridge is
// constructed. The pointers are then fixed and may be null; menuBarWindows() calls three of them
// and needs those to be found.
struct Bridge {
    cgs::MainConnectionIDFn* connection = cgs::lookup<cgs::MainConnectionIDFn>("CGSMainConnectionID");
    cgs::GetWindowCountFn* count = cgs::lookup<cgs::GetWindowCountFn>("CGSGetWindowCount");
    cgs::GetProcessMenuBarWindowListFn* list =
        cgs::lookup<cgs::GetProcessMenuBarWindowListFn>("CGSGetProcessMenuBarWindowList");
    cgs::GetScreenRectForWindowFn* rect =
        cgs::lookup<cgs::GetScreenRectForWindowFn>("CGSGetScreenRectForWindow");

    // Sizes the buffer by the reported count, then shrinks it to the number of ids the list call
    // says it wrote, so that no zero filler stays at the end. A non-zero status from either call
    // gives an empty vector.
    std::vector<cgs::WindowID> menuBarWindows() const {
        cgs::ConnectionID cid = connection();
        std::int32_t n = 0;
        if (count(cid, 0, &n) != 0) return {};
        std::vector<cgs::WindowID> ids(static_cast<std::size_t>(n));
        std::int32_t got = 0;
        if (list(cid, 0, n, ids.data(), &got) != 0) return {};
        ids.resize(std::size_t(got));
        return ids;
    }
};

TEST(WindowServer, EveryStatusItemHasAMenuBarWindowAtItsFrame) {
    sim::Mac mac("default");
    sim::Mac::Scope scope(mac);
    auto windows = cg::copyWindowInfo(cg::WindowListOptions::onScreenOnly |
                                          cg::WindowListOptions::excludeDesktopElements,
                                      cg::nullWindowID);
    std::size_t statusWindows = 0;
    for (const cg::WindowInfo& w : windows) {
        if (w.layer != cg::WindowLevel::status) continue;
        ++statusWindows;
        sim::ItemID id = mac.itemForWindow(w.number);
        // Both lines below dereference what the Mac returns for this id, so a window without an
        // item has to end the test here.
        ASSERT_NE(id, 0u);
        EXPECT_EQ(w.ownerPID, mac.statusItem(id)->owner);
        EXPECT_EQ(w.bounds, *mac.itemAccessibilityFrame(id));
    }
    // The loop goes from windows to items; equal totals also catch an item that has no window.
    EXPECT_EQ(statusWindows, mac.menuBarOrder().size());

    Bridge bridge;
    ASSERT_TRUE(bridge.connection && bridge.count && bridge.list && bridge.rect);
    auto ids = bridge.menuBarWindows();
    EXPECT_EQ(ids.size(), statusWindows);
    for (cgs::WindowID id : ids) {
        Rect r;
        ASSERT_EQ(bridge.rect(bridge.connection(), id, &r), 0);
        EXPECT_EQ(r, *mac.itemAccessibilityFrame(mac.itemForWindow(id)));
    }
    // An id that belongs to no window must give a non-zero status, not a success with an unset
    // rectangle.
    Rect r;
    EXPECT_NE(bridge.rect(bridge.connection(), 999999, &r), 0);
    // A capacity below the number of windows cuts the list.
    std::int32_t got = 0;
    // Success is reported even though the list is cut, so the status alone does not show that ids
    // are missing. The profile needs at least three such windows.
    std::vector<cgs::WindowID> few(3);
    EXPECT_EQ(bridge.list(bridge.connection(), 0, 3, few.data(), &got), 0);
    EXPECT_EQ(got, 3);
}

TEST(WindowServer, EachPrivateEntryPointCanBeSwitchedOff) {
    sim::Mac mac("plain");
    sim::Mac::Scope scope(mac);
    for (const char* name : {"CGSMainConnectionID", "CGSGetWindowCount", "CGSGetProcessMenuBarWindowList",
                             "CGSGetScreenRectForWindow"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(cgs::lookupSymbol(name), nullptr);
        // The fault is read at lookup time, so it acts on a Mac that already exists. Clearing it
        // after each name keeps one symbol missing at a time.
        mac.faults().missingPrivateSymbols.insert(name);
        EXPECT_EQ(cgs::lookupSymbol(name), nullptr);
        mac.faults().missingPrivateSymbols.clear();
    }
    EXPECT_EQ(cgs::lookupSymbol("CGSNoSuchFunction"), nullptr);
}

TEST(WindowServer, TheBridgeSeesAWindowThatMovesAndTheJitterFault) {
    sim::Mac mac("plain");
    sim::Mac::Scope scope(mac);
    Bridge bridge;
    sim::ItemID clock = *mac.findItem("Clock");
    cgs::WindowID w = mac.statusItem(clock)->window;
    Rect first, second;
    mac.setItemJitters(clock, true);
    bridge.rect(bridge.connection(), w, &first);
    bridge.rect(bridge.connection(), w, &second);
    // No time passes between the two reads, so the shift comes from reading: a minX of 100 would
    // be followed by 101.
    EXPECT_DOUBLE_EQ(second.minX() - first.minX(), 1);
}

TEST(WindowServer, MenusAndItemWindowsAppearInTheListOfTheirProcess) {
    sim::Mac mac("default");
    sim::Mac::Scope scope(mac);
    sim::Pid pebble = mac.pidOf("com.pebbleclip.clipboard");
    sim::ItemID clip = mac.itemsOf(pebble)[0];
    // Fetches a new list on each call, so windows opened or closed in between are counted.
    auto countOf = [&](sim::Pid pid, std::int32_t layer) {
        auto list = cg::copyWindowInfo(cg::WindowListOptions::onScreenOnly, cg::nullWindowID);
        return std::count_if(list.begin(), list.end(),
                             [&](auto& w) { return w.ownerPID == pid && w.layer == layer; });
    };
    EXPECT_EQ(countOf(pebble, cg::WindowLevel::floating), 0);
    mac.react(clip, sim::Mac::Trigger::mouseUp); // this item opens a window instead of a menu
    EXPECT_EQ(countOf(pebble, cg::WindowLevel::floating), 1);
    EXPECT_FALSE(mac.isMenuOpen(clip));
    mac.closeItemWindow(clip);
    EXPECT_EQ(countOf(pebble, cg::WindowLevel::floating), 0);

    // Front to back: a menu is in front of the status windows.
    sim::Pid quill = mac.pidOf("com.quillnote.mac");
    mac.openMenu(mac.itemsOf(quill)[0]);
    auto list = cg::copyWindowInfo(cg::WindowListOptions::all, cg::nullWindowID);
    EXPECT_EQ(list.front().layer, cg::WindowLevel::popUpMenu);
    EXPECT_EQ(list.front().ownerPID, quill);
}

TEST(WindowServer, TheSpotlightToggleOpensAndClosesSpotlightsPanel) {
    sim::Mac mac("default");
    sim::Mac::Scope scope(mac);
    int delivered = 0;
    auto observation = ns::addDistributedNotificationObserver(
        "com.apple.spotlight.toggle", [&](const ns::DistributedNotification&) { ++delivered; });
    // Leaves out the status layer, so a menu bar item of the same process is not taken for the
    // panel.
    auto spotlightWindows = [&] {
        auto list = cg::copyWindowInfo(cg::WindowListOptions::onScreenOnly, cg::nullWindowID);
        return std::count_if(list.begin(), list.end(), [&](auto& w) {
            return w.ownerPID == mac.spotlightPid() && w.layer != cg::WindowLevel::status;
        });
    };
    EXPECT_EQ(spotlightWindows(), 0);
    ns::postDistributedNotification("com.apple.spotlight.toggle", std::nullopt, {}, true);
    EXPECT_EQ(spotlightWindows(), 1); // the system reacts at once
    EXPECT_EQ(delivered, 0);          // observers on the next turn
    mac.runUntilIdle();
    EXPECT_EQ(delivered, 1);
    ns::postDistributedNotification("com.apple.spotlight.toggle");
    EXPECT_EQ(spotlightWindows(), 0);

    // The panel is closed at this point, so a working toggle would give 1; staying at 0 shows that
    // the fault took effect.
    mac.faults().spotlightIgnoresToggle = true;
    ns::postDistributedNotification("com.apple.spotlight.toggle");
    EXPECT_EQ(spotlightWindows(), 0);
}

} // namespace
