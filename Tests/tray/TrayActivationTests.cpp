#include "Platform/api/Screens.hpp"
#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Detached.hpp"
#include "Platform/sim/MenuKnobs.hpp"
#include "Platform/sim/SimEvents.hpp"
#include "Sources/hiding/HidingTexts.hpp"
#include "Sources/tray/MenuBarTrayEntry.hpp"
#include "Sources/tray/TrayRelocationRetry.hpp"
#include "Tests/support/ManagerHarness.hpp"
#include "Tests/support/ManagerTestAccess.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

using Access = MenuBarManager::TestAccess;
using Kind = MenuBarItemActivationResult::Kind;

constexpr const char* startCollapsedKey = "Varnholt.shouldStartCollapsed";

// The notched laptop with its dozen applications.
struct TrayActivation : test_support::ManagerHarness {
    TrayActivation() : ManagerHarness("default") {}

    // Nothing hidden, the bar expanded and the tray up.
    void startExpanded() {
        configure({});
        launch();
        run(3);
        ASSERT_FALSE(manager->isCollapsed.get());
    }
    // The first run hides every item it may and collapses; a rescan then sees the hidden items
    // left of the notched screen, where the tray holds them.
    void startCollapsed() {
        launch();
        run(3);
        ASSERT_TRUE(manager->isCollapsed.get());
        rescan();
    }
    void rescan() {
        rt::spawn(mac.loop(), manager->refreshItemsNow());
        run(1);
    }

    // A tray entry for any item the last scan saw, as the tray makes them.
    MenuBarTrayEntry entry(const std::string& name) const {
        for (const auto& item : manager->detectedItems.get()) {
            const auto& s = item.snapshot;
            if (s.name == name) return {s.id, s.name, s.applicationName, s, item.icon, std::nullopt};
        }
        ADD_FAILURE() << "no item named " << name;
        return {};
    }
    void activate(const std::string& name) { manager->activateTrayEntry(entry(name)); }
    // Opens the item from the tray of the collapsed bar and waits until its menu holds it in view.
    void openFromCollapsedTray(const std::string& name) {
        startCollapsed();
        activate(name);
        const auto& tray = Access::tray(*manager);
        runUntil([&] { return tray.pendingRehideTask.isRunning(); }, 8);
        ASSERT_TRUE(menuOpen(name));
    }

    sim::ItemID item(const std::string& name) const { return *mac.findItem(name); }
    bool menuOpen(const std::string& name) const { return mac.isMenuOpen(item(name)); }
    bool inView(const std::string& name) const {
        return mac.itemPlacement(item(name)) == sim::ItemPlacement::visible;
    }
    int activations(const std::string& bundle) const { return mac.activationCount(mac.pidOf(bundle)); }
    bool ownItemsInBar() const {
        const auto& control = manager->controlItem();
        return control && control->isInStatusBar() && manager->spacerItem();
    }
    // Moves that picked the item up: Command-drags and window-addressed moves.
    int moves(const std::string& name) {
        int count = 0;
        for (const auto& line : sim::eventLog(mac)) {
            using E = sim::EventEffect;
            if (line.targetItem != item(name)) continue;
            if (line.effect == E::moveStarted) ++count;
        }
        return count;
    }
    // Runs in 10 ms steps until `done` holds or `limit` seconds passed; the seconds it took.
    double runUntil(const std::function<bool()>& done, double limit) {
        const double start = ns::systemUptime();
        while (!done() && ns::systemUptime() - start < limit)
            run(0.01);
        return ns::systemUptime() - start;
    }
};

// ---- The in-place press -------------------------------------------------------------------------

TEST(TrayActivation, InPlaceOutcomes) {
    struct Case {
        const char* label;
        const char* item;
        const char* bundle;
        std::function<void(TrayActivation&)> meanwhile; // right after the press starts
        bool menuOpens;
        int ownerActivations;
    };
    const std::vector<Case> cases = {
        {"activated behind the notch", "Ottertype", "com.ottertype.input", {}, true, 0},
        {"no visible reaction", "Foxglove", "org.foxglove.meter", {}, false, 1},
        {"Spotlight does not answer", "Spotlight", "com.apple.Spotlight", {}, false, 0},
        {"cancelled", "Ottertype", "com.ottertype.input",
         [](TrayActivation& t) { t.manager->cancelTrayPress(); }, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TrayActivation t;
        t.mac.faults().spotlightIgnoresToggle = true;
        t.startExpanded();
        t.activate(c.item);
        EXPECT_TRUE(Access::tray(*t.manager).presses.isPressing);
        if (c.meanwhile) c.meanwhile(t);
        t.run(5);
        EXPECT_EQ(t.menuOpen(c.item), c.menuOpens);
        EXPECT_EQ(t.activations(c.bundle), c.ownerActivations);
        EXPECT_FALSE(Access::tray(*t.manager).presses.isPressing);
        EXPECT_FALSE(Access::tray(*t.manager).pressTask.isRunning());
        // The tray stays where it was, and so does the bar.
        EXPECT_TRUE(t.manager->isTrayVisible.get());
        EXPECT_FALSE(t.manager->isCollapsed.get());
    }
}

TEST(TrayActivation, ANewerPressVoidsTheOlderOnesOutcome) {
    TrayActivation t;
    t.startExpanded();
    // Foxglove's application stops answering: its press would end in a failure after a while.
    t.mac.setAnswersAccessibility(t.mac.pidOf("org.foxglove.meter"), false);
    t.activate("Foxglove");
    t.run(0.1);
    t.activate("Ottertype");
    t.run(8);
    EXPECT_TRUE(t.menuOpen("Ottertype"));
    EXPECT_EQ(t.activations("org.foxglove.meter"), 0);
    EXPECT_EQ(t.activations("com.ottertype.input"), 0);
    EXPECT_FALSE(Access::tray(*t.manager).presses.isPressing);
}

TEST(TrayActivation, TheSnapshotFollowsTheProcessThatRunsTheApplicationNow) {
    TrayActivation t;
    t.startExpanded();
    const MenuBarTrayEntry foxglove = t.entry("Foxglove");
    const auto oldPid = foxglove.itemSnapshot.processIdentifier;

    // Gone from the scan: the entry's own snapshot.
    MenuBarTrayEntry unknown = foxglove;
    unknown.id = "org.foxglove.meter::identifier:elsewhere";
    unknown.itemSnapshot.name = "From the entry";
    EXPECT_EQ(t.manager->trayActivation().activationSnapshot(unknown).name, "From the entry");

    // Relaunched since the scan: the new process, and the press reaches it.
    sim::ApplicationSpec spec = t.mac.process(oldPid)->spec;
    t.mac.quit(oldPid);
    const auto newPid = t.mac.launch(spec);
    t.run(0.01);
    EXPECT_EQ(t.manager->trayActivation().activationSnapshot(foxglove).processIdentifier, newPid);
    EXPECT_EQ(t.manager->trayActivation().activationSnapshot(foxglove).id, foxglove.id);
    t.manager->activateTrayEntry(foxglove);
    t.run(5);
    EXPECT_EQ(t.mac.activationCount(newPid), 1);
}

// ---- Relocating a hidden item --------------------------------------------------------------------

TEST(TrayActivation, RelocationStarts) {
    struct Case {
        const char* label;
        const char* item;
        const char* bundle;
        bool controlWindowMissing;
        int ignoredMoves;
        bool menuOpens;
        int ownerActivations;
        int moves;
        bool ownItemsRemovedAfterFirstTry;
    };
    const std::vector<Case> cases = {
        {"moved into view by the control", "Quillnote", "com.quillnote.mac", false, 0, true, 0, 1, false},
        {"no move geometry", "Quillnote", "com.quillnote.mac", true, 0, true, 0, 0, true},
        {"covered once, then room made", "Quillnote", "com.quillnote.mac", false, 1, true, 0, 1, true},
        // Behind the notch even with the room made: the second try finds no place to grab it.
        {"covered twice", "Ottertype", "com.ottertype.input", false, -1, false, 1, 1, true},
        // No second try at all: the first one ran without geometry, with the room already made.
        {"covered with the room already taken", "Ottertype", "com.ottertype.input", true, -1, false, 1, 0,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TrayActivation t;
        t.startCollapsed();
        t.mac.faults().ownItemsLackWindows = c.controlWindowMissing;
        t.mac.faults().ignoredMoves = c.ignoredMoves;
        sim::clearEventLog(t.mac);
        t.activate(c.item);
        // Without geometry the room is made before anything else.
        EXPECT_EQ(!t.ownItemsInBar(), c.controlWindowMissing);
        EXPECT_FALSE(t.manager->isTrayVisible.get());
        ASSERT_TRUE(Access::tray(*t.manager).pendingRelocatedItem.has_value());
        t.runUntil([&] { return !Access::tray(*t.manager).hasPendingActivationTask; }, 8);
        EXPECT_EQ(t.menuOpen(c.item), c.menuOpens);
        EXPECT_EQ(t.activations(c.bundle), c.ownerActivations);
        EXPECT_EQ(t.moves(c.item), c.moves);
        EXPECT_EQ(Access::tray(*t.manager).isActivationSpaceReserved, c.ownItemsRemovedAfterFirstTry);
        // Opened, the room stays taken; failed, the own items are back at once.
        if (c.ownItemsRemovedAfterFirstTry) {
            EXPECT_EQ(t.ownItemsInBar(), !c.menuOpens);
        }
    }
}

TEST(TrayActivation, OnThisRoadSpotlightsApplicationComesForwardOnAFailure) {
    TrayActivation t;
    t.mac.faults().spotlightIgnoresToggle = true;
    t.startCollapsed();
    t.activate("Spotlight");
    t.run(5);
    EXPECT_EQ(t.activations("com.apple.Spotlight"), 1);
    // The re-hide puts it back and collapses again.
    t.run(5);
    EXPECT_TRUE(t.manager->isCollapsed.get());
    EXPECT_FALSE(t.inView("Spotlight"));
    EXPECT_FALSE(Access::tray(*t.manager).pendingRelocatedItem.has_value());
}

TEST(TrayActivation, ClicksWhileAnythingIsPendingAreIgnored) {
    TrayActivation t;
    t.startCollapsed();
    t.activate("Quillnote");
    // While the relocation runs, while its menu is open (re-hide pending), while the cleanup runs.
    t.activate("Parcelpost");
    t.run(3);
    ASSERT_TRUE(t.menuOpen("Quillnote"));
    t.activate("Parcelpost");
    t.mac.closeMenu(t.item("Quillnote"));
    t.runUntil([&] { return Access::tray(*t.manager).pendingCleanupTask.has_value(); }, 2);
    ASSERT_TRUE(Access::tray(*t.manager).pendingCleanupTask.has_value());
    t.activate("Parcelpost");
    t.run(5);
    EXPECT_FALSE(t.menuOpen("Parcelpost"));
    EXPECT_FALSE(t.inView("Parcelpost"));
    EXPECT_FALSE(t.inView("Quillnote"));
    EXPECT_TRUE(t.manager->isCollapsed.get());
    EXPECT_EQ(t.defaults().boolValue(startCollapsedKey), true);
}

TEST(TrayActivation, AToggleDuringARelocationKeepsTheWorkerForTheCleanup) {
    TrayActivation t;
    t.startCollapsed();
    t.activate("Quillnote");
    t.run(0.05);
    const auto& tray = Access::tray(*t.manager);
    ASSERT_TRUE(tray.hasPendingActivationTask);
    EXPECT_TRUE(t.manager->cancelPendingTrayActivation());
    // The task is gone, its worker cancelled but kept for the cleanup to wait for.
    EXPECT_FALSE(tray.hasPendingActivationTask);
    ASSERT_TRUE(tray.pendingActivationWorker.handle().isValid());
    EXPECT_TRUE(tray.pendingActivationWorker.handle().isCancelled());
    EXPECT_TRUE(t.manager->cancelPendingTrayActivation()) << "a kept worker still counts";
    EXPECT_TRUE(t.manager->cancelPendingTrayRehide(true)) << "an item is recorded";

    bool cleaned = false;
    auto cleanup = [](std::shared_ptr<MenuBarManager> m, bool* out) -> rt::Task<void> {
        *out = co_await m->ensureTrayActivationCleanup();
    };
    rt::spawn(t.mac.loop(), cleanup(t.manager, &cleaned));
    t.run(6);
    EXPECT_TRUE(cleaned);
    EXPECT_FALSE(tray.pendingActivationWorker.handle().isValid());
    EXPECT_FALSE(tray.pendingRelocatedItem.has_value());
    // The late result of the cancelled relocation opened nothing and scheduled no re-hide.
    EXPECT_FALSE(t.menuOpen("Quillnote"));
    EXPECT_FALSE(tray.pendingRehideTask.isRunning());
    EXPECT_FALSE(t.manager->cancelPendingTrayActivation());
}

// ---- The retry worker, in virtual time ------------------------------------------------------------

TEST(TrayActivation, TheRetryWorkerGivesUpAtItsDeadline) {
    struct Case {
        const char* label;
        double width; // of the item Cinderbox's application shows
        bool knownItem;
        Kind expected;
    };
    const std::vector<Case> cases = {
        // In view and steady, but too narrow for a click point: polled to the deadline.
        {"too narrow to click", 1.5, true, Kind::obscured},
        {"never found", 26, false, Kind::itemUnavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test_support::HostedMac m("default");
        const auto pid = m.mac.pidOf("com.cinderbox.backup");
        const auto id = m.mac.itemsOf(pid).front();
        m.mac.setItemWidth(id, c.width);
        m.mac.setPreferredPosition(id, 5);
        m.run(0.1);
        MenuBarItemSnapshot item;
        item.id = "com.cinderbox.backup::identifier:com.cinderbox.backup.status";
        item.name = "Cinderbox";
        item.bundleIdentifier = "com.cinderbox.backup";
        item.processIdentifier = c.knownItem ? pid : 99999;
        if (!c.knownItem) item.bundleIdentifier = "com.example.gone";
        item.accessibilityIdentifier = "com.cinderbox.backup.status";
        item.frame = *m.mac.itemAccessibilityFrame(id);
        std::vector<MenuBarScreenGeometry> screens;
        for (const auto& screen : ns::screens())
            screens.push_back({screen.frame, screen.auxiliaryTopLeftArea, screen.auxiliaryTopRightArea});
        const double start = ns::systemUptime();
        const auto result =
            rt::runBlocking(m.mac.loop(), [&] { return TrayRelocationRetry::activate(item, screens); });
        EXPECT_EQ(result.kind, c.expected);
        EXPECT_NEAR(ns::systemUptime() - start, TrayRelocationRetry::deadline, 0.06);
        EXPECT_FALSE(m.mac.isMenuOpen(id));
    }
}

// ---- Re-hiding ------------------------------------------------------------------------------------

TEST(TrayActivation, RehideTimings) {
    struct Case {
        const char* label;
        const char* item;
        double menuOpenFor;   // seconds from the scheduled re-hide to the user closing the menu
        double expectedAfter; // seconds from the close (or the scheduling, for 20 s) to the way back
    };
    const std::vector<Case> cases = {
        {"a failure", "Foxglove", -1, 0.3},
        {"a menu closed at once", "Quillnote", 0, 0.55},
        {"a menu open 5 s", "Quillnote", 5, 0.25},
        {"a menu open 20 s", "Quillnote", 20, 15.4},
        // An item that opens a window, not a menu: the window alone holds the item in view.
        {"a window open 5 s", "Pebbleclip", 5, 0.25},
        {"a window open 20 s", "Pebbleclip", 20, 15.4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TrayActivation t;
        t.startCollapsed();
        t.activate(c.item);
        const auto& tray = Access::tray(*t.manager);
        t.runUntil([&] { return tray.pendingRehideTask.isRunning(); }, 8);
        ASSERT_TRUE(tray.pendingRehideTask.isRunning());
        double reference = ns::systemUptime();
        if (c.menuOpenFor >= 0) {
            const sim::StatusItem* live = t.mac.statusItem(t.item(c.item));
            const bool window = live && live->reactionWindow != 0;
            ASSERT_TRUE(t.menuOpen(c.item) || window);
            if (c.menuOpenFor < 15) {
                t.run(c.menuOpenFor);
                if (window)
                    t.mac.closeItemWindow(t.item(c.item));
                else
                    t.mac.closeMenu(t.item(c.item));
                reference = ns::systemUptime();
            }
        }
        // The way back starts with the cleanup.
        t.runUntil([&] { return tray.pendingCleanupTask.has_value(); }, 30);
        EXPECT_NEAR(ns::systemUptime() - reference, c.expectedAfter, 0.11);
        t.run(6);
        EXPECT_TRUE(t.manager->isCollapsed.get());
        EXPECT_FALSE(t.inView(c.item));
    }
}

// A configured-hidden item that a scan finds in view while the tray holds another one there (an
// application relaunched at its remembered place, an arrival dragged before it was judged) is left
// alone while the tray's item is out, and moved back once it has gone: held back, not forgotten,
// though nothing else rescans the bar afterwards.
TEST(TrayActivation, AHiddenItemFoundInViewDuringTheHoldGoesBackAfterIt) {
    TrayActivation t;
    ASSERT_NO_FATAL_FAILURE(t.openFromCollapsedTray("Quillnote"));
    t.mac.setPreferredPosition(t.item("Parcelpost"), 0);
    t.mac.layoutNow();
    ASSERT_TRUE(t.inView("Parcelpost"));
    t.rescan();
    t.run(3);
    EXPECT_TRUE(t.inView("Parcelpost"));
    t.mac.closeMenu(t.item("Quillnote"));
    t.run(15);
    EXPECT_TRUE(t.manager->isCollapsed.get());
    EXPECT_FALSE(t.inView("Quillnote"));
    EXPECT_FALSE(t.inView("Parcelpost"));
}

TEST(TrayActivation, AMenuLeftOpenKeepsItsItemWhileAButtonIsHeld) {
    TrayActivation t;
    ASSERT_NO_FATAL_FAILURE(t.openFromCollapsedTray("Quillnote"));
    const auto& tray = Access::tray(*t.manager);
    const sim::StatusItem* live = t.mac.statusItem(t.item("Quillnote"));
    const auto* menu = t.mac.window(live->menuWindow);
    ASSERT_NE(menu, nullptr);
    const Point inMenu{menu->bounds.midX(), menu->bounds.minY() + 4};
    t.run(14);
    sim::userMouse(t.mac, cg::EventType::leftMouseDown, inMenu);
    t.run(4);
    // Past the 15 s limit, but the user is still pressing inside the menu.
    EXPECT_TRUE(t.manager->isCollapsed.get());
    EXPECT_TRUE(t.inView("Quillnote"));
    sim::userMouse(t.mac, cg::EventType::leftMouseUp, inMenu);
    const double waited = t.runUntil([&] { return tray.pendingCleanupTask.has_value(); }, 2);
    EXPECT_LE(waited, 0.11);
    t.run(6);
    EXPECT_FALSE(t.inView("Quillnote"));
    EXPECT_TRUE(t.manager->isCollapsed.get());
}

// The user chooses a cell, and while Corvane is still opening its item presses on the desktop (a
// selection, a window drag) and holds the button. The item ignores the Accessibility press, so it
// takes a click: where it stands behind the notch of the expanded bar, a window-addressed one; on
// the collapsed bar, a window-addressed Command move brings it into view first, and a plain click
// opens it. No click, move or pointer restore of Corvane's goes out while the button is down: a
// short hold lets the opening go on after the release; one that outlasts the click's moment leaves
// the item unopened, without a failure (no application brought forward, no error text). Either
// way the bar ends as it was. The moment steps through the whole opening, 50 ms apart.
//
// A press that lands while Corvane's own press is down (its window-addressed move holds one for
// about 0.6 s) is not the user's alone on this simulated Mac: it ends Corvane's press, and the
// release that follows ends the user's, with nothing to tell Corvane it happened. Those moments
// are counted and only the outcome is checked.
TEST(TrayActivation, NothingIsPressedNorThePointerMovedUnderTheUsersHeldButton) {
    struct Mode {
        const char* label;
        bool collapsed;
        const char* item;
    };
    const Mode modes[] = {{"expanded", false, "Ottertype"}, {"collapsed", true, "Quillnote"}};
    const Point desktop{300, 700};
    for (const auto& mode : modes) {
        int insideOwnPress = 0;
        int cases = 0;
        for (const int heldMs : {300, 6000}) {
            for (int at = 0; at <= 1800; at += 50) {
                SCOPED_TRACE(std::string(mode.label) + ": the user presses " + std::to_string(at) +
                             " ms after the click and holds " + std::to_string(heldMs) + " ms");
                ++cases;
                TrayActivation t;
                if (mode.collapsed)
                    t.startCollapsed();
                else
                    t.startExpanded();
                const sim::ItemID item = t.item(mode.item);
                const std::string bundle =
                    t.mac.process(t.mac.statusItem(item)->owner)->spec.bundleIdentifier;
                t.mac.service<sim::MenuKnobs>().pressIgnored.insert(item);
                const sim::ItemPlacement placed = t.mac.itemPlacement(item);
                sim::userMouse(t.mac, cg::EventType::mouseMoved, desktop);
                t.run(0.1);
                sim::clearEventLog(t.mac);
                t.activate(mode.item);
                t.mac.loop().postAfter(rt::milliseconds(at), [&t, desktop] {
                    sim::userMouse(t.mac, cg::EventType::leftMouseDown, desktop);
                });
                t.mac.loop().postAfter(rt::milliseconds(at + heldMs), [&t, desktop] {
                    sim::userMouse(t.mac, cg::EventType::leftMouseUp, desktop);
                });
                t.run(8);

                std::optional<rt::Duration> down, up, opened;
                bool ownPressDown = false, pressedInside = false;
                std::vector<std::string> underTheHand;
                for (const auto& entry : sim::eventLog(t.mac)) {
                    const bool warp = entry.kind == sim::EventLogEntry::Kind::cursorWarped;
                    if (entry.kind != sim::EventLogEntry::Kind::event && !warp) continue;
                    if (!warp && entry.route == sim::EventRoute::hardware) {
                        if (entry.type() == cg::EventType::leftMouseDown) {
                            down = entry.at;
                            pressedInside = ownPressDown;
                        } else if (entry.type() == cg::EventType::leftMouseUp) {
                            up = entry.at;
                        }
                        continue;
                    }
                    if (!warp && entry.type() == cg::EventType::leftMouseDown) ownPressDown = true;
                    if (!warp && entry.type() == cg::EventType::leftMouseUp) ownPressDown = false;
                    if (!warp && entry.effect == sim::EventEffect::menuOpened && entry.targetItem == item &&
                        !opened)
                        opened = entry.at;
                    // Inside the hold: a press or a release of any route, or anything that moves the
                    // pointer (an event posted to a tap, a warp).
                    const bool moves = warp || entry.route != sim::EventRoute::process;
                    const bool button = !warp && (cg::isMouseEvent(entry.type()) &&
                                                  entry.type() != cg::EventType::mouseMoved);
                    if (down && !up && (moves || button)) underTheHand.push_back(sim::describe(entry));
                }
                ASSERT_TRUE(down && up);
                if (pressedInside) {
                    ++insideOwnPress;
                } else {
                    EXPECT_TRUE(underTheHand.empty()) << "under the user's button:\n"
                                                      << testing::PrintToString(underTheHand) << "\n"
                                                      << sim::eventLogText(t.mac);
                    // Short holds: the opening went on. Long ones: an item not open by the press
                    // stays unopened.
                    if (heldMs < TrayActivationController::heldClickPatience * 1000)
                        EXPECT_TRUE(opened.has_value()) << sim::eventLogText(t.mac);
                    else if (opened)
                        EXPECT_LT(*opened, *down) << sim::eventLogText(t.mac);
                }
                // (A press that closes the menu just opened, before Corvane saw it, leaves it
                // thinking the click showed nothing.)
                if (!opened || *opened > *down)
                    EXPECT_EQ(t.activations(bundle), 0) << sim::eventLogText(t.mac);
                EXPECT_FALSE(t.manager->errorMessage.get().has_value()) << *t.manager->errorMessage.get();
                t.mac.closeMenu(item);
                t.run(5);
                EXPECT_EQ(t.manager->isCollapsed.get(), mode.collapsed);
                EXPECT_EQ(t.mac.itemPlacement(item), placed) << t.mac.menuBarPicture();
                EXPECT_FALSE(t.manager->errorMessage.get().has_value()) << *t.manager->errorMessage.get();
            }
        }
        std::cout << mode.label << ": " << insideOwnPress << " of " << cases
                  << " presses landed inside Corvane's own press\n";
    }
}

// ---- Cleaning up ----------------------------------------------------------------------------------

rt::Task<void> awaitCleanup(std::shared_ptr<MenuBarManager> manager, std::vector<bool>* answers) {
    const bool cleaned = co_await manager->ensureTrayActivationCleanup();
    answers->push_back(cleaned);
}

// Closing the menu of an item opened from a collapsed bar puts it back without expanding the bar:
// the quiet move back lands it left of the collapsed spacer. Nothing of the hidden set or of the
// tray shows meanwhile, so the tray's one-time hint is not spent either.
TEST(TrayActivation, TheReturnFromACollapsedBarIsQuiet) {
    TrayActivation t;
    t.startCollapsed();
    t.activate("Quillnote");
    t.run(3);
    ASSERT_TRUE(t.menuOpen("Quillnote"));
    ASSERT_TRUE(t.inView("Quillnote"));
    int expansions = 0;
    auto watching = t.manager->isCollapsed.onChange([&](bool collapsed) {
        if (!collapsed) ++expansions;
    });
    bool trayShown = false;
    auto watchingTray = t.manager->isTrayVisible.onChange([&](bool shown) { trayShown |= shown; });
    sim::clearEventLog(t.mac);
    t.mac.closeMenu(t.item("Quillnote"));
    t.run(6);
    EXPECT_EQ(expansions, 0);
    EXPECT_FALSE(trayShown);
    EXPECT_EQ(t.moves("Quillnote"), 1);
    EXPECT_FALSE(t.inView("Quillnote"));
    EXPECT_FALSE(Access::tray(*t.manager).pendingRelocatedItem.has_value());
    EXPECT_TRUE(t.manager->isCollapsed.get());
    EXPECT_FALSE(t.defaults().contains("Varnholt.hasShownNotchTrayDismissHint"));
    EXPECT_FALSE(t.manager->errorMessage.get().has_value());
}

TEST(TrayActivation, TwoCallersShareOneCleanup) {
    TrayActivation t;
    t.startCollapsed();
    t.activate("Quillnote");
    t.run(3);
    ASSERT_TRUE(t.menuOpen("Quillnote"));
    t.mac.closeMenu(t.item("Quillnote"));
    EXPECT_TRUE(t.manager->cancelPendingTrayRehide(true));
    sim::clearEventLog(t.mac);
    std::vector<bool> answers;
    rt::spawn(t.mac.loop(), awaitCleanup(t.manager, &answers));
    rt::spawn(t.mac.loop(), awaitCleanup(t.manager, &answers));
    t.run(6);
    EXPECT_EQ(answers, (std::vector<bool>{true, true}));
    EXPECT_EQ(t.moves("Quillnote"), 1);
    EXPECT_FALSE(Access::tray(*t.manager).pendingCleanupTask.has_value());
}

TEST(TrayActivation, QuittingPutsARelocatedItemBackFirst) {
    TrayActivation t;
    t.startCollapsed();
    t.activate("Quillnote");
    t.run(3);
    ASSERT_TRUE(t.menuOpen("Quillnote"));
    sim::clearEventLog(t.mac);
    auto quitting = rt::spawn(t.mac.loop(), t.manager->prepareForTermination());
    t.run(6);
    EXPECT_TRUE(quitting.isDone());
    EXPECT_EQ(t.moves("Quillnote"), 1);
    EXPECT_FALSE(Access::tray(*t.manager).pendingRelocatedItem.has_value());
    EXPECT_EQ(t.defaults().boolValue(startCollapsedKey), true);
}

TEST(TrayActivation, ACleanupWithNothingToDoAnswersAtOnce) {
    TrayActivation t;
    t.startExpanded();
    // Even with the control's window gone: nothing relocated means nothing is looked at.
    t.mac.faults().ownItemsLackWindows = true;
    std::vector<bool> answers;
    rt::spawn(t.mac.loop(), awaitCleanup(t.manager, &answers));
    t.run(0.001);
    EXPECT_EQ(answers, (std::vector<bool>{true}));
    EXPECT_FALSE(t.manager->errorMessage.get().has_value());
}

TEST(TrayActivation, FailedReturnsSayWhyAndKeepTheItemForLater) {
    struct Case {
        const char* label;
        std::function<void(TrayActivation&)> fault; // while the menu is open
        std::optional<std::string> text;
        bool itemKept;
    };
    const std::vector<Case> cases = {
        {"no move geometry", [](TrayActivation& t) { t.mac.faults().ownItemsLackWindows = true; },
         "Corvane couldn\u2019t restore Quillnote to the tray because its menu bar control was unavailable.",
         true},
        {"no Accessibility access", [](TrayActivation& t) { t.mac.setTrusted(false); },
         "Corvane needs Accessibility access to return Quillnote to the tray.", true},
        {"the item cannot be read",
         [](TrayActivation& t) { t.mac.setAnswersAccessibility(t.mac.pidOf("com.quillnote.mac"), false); },
         "Corvane couldn\u2019t return Quillnote to the tray.", true},
        {"the move is ignored", [](TrayActivation& t) { t.mac.faults().ignoredMoves = -1; },
         "Corvane couldn\u2019t verify that Quillnote returned to the tray.", true},
        {"the application quit", [](TrayActivation& t) { t.mac.quit(t.mac.pidOf("com.quillnote.mac")); },
         std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TrayActivation t;
        t.startCollapsed();
        t.activate("Quillnote");
        t.run(3);
        ASSERT_TRUE(t.menuOpen("Quillnote"));
        // Other parts of the manager may speak up afterwards (a scan that misses the control).
        std::vector<std::string> said;
        auto listening = t.manager->errorMessage.onChange([&](const std::optional<std::string>& text) {
            if (text && text->starts_with("Corvane")) said.push_back(*text);
        });
        c.fault(t);
        if (t.mac.process(t.mac.pidOf("com.quillnote.mac"))) t.mac.closeMenu(t.item("Quillnote"));
        t.run(10);
        EXPECT_EQ(said, c.text ? std::vector<std::string>{*c.text} : std::vector<std::string>{});
        EXPECT_EQ(Access::tray(*t.manager).pendingRelocatedItem.has_value(), c.itemKept);
        // A failed return leaves the bar expanded, the stored state untouched.
        EXPECT_EQ(t.manager->isCollapsed.get(), !c.itemKept);
        EXPECT_EQ(t.defaults().boolValue(startCollapsedKey), true);
    }
}

TEST(TrayActivation, OwnItemsThatCannotBeConfirmedLeaveTheRepairsTextAndTheNextClickRetries) {
    TrayActivation t;
    t.startCollapsed();
    // No move geometry: the own items make room first, and stay unconfirmable afterwards.
    t.mac.faults().ownItemsLackWindows = true;
    t.activate("Quillnote");
    t.run(3);
    ASSERT_TRUE(t.menuOpen("Quillnote"));
    std::vector<std::string> said;
    auto listening = t.manager->errorMessage.onChange([&](const std::optional<std::string>& text) {
        if (text) said.push_back(*text);
    });
    t.mac.closeMenu(t.item("Quillnote"));
    // The repair tries its move again with longer pauses between before it says so.
    t.run(30);
    const auto& tray = Access::tray(*t.manager);
    ASSERT_TRUE(tray.pendingRelocatedItem.has_value());
    EXPECT_TRUE(tray.isActivationSpaceReserved);
    EXPECT_TRUE(t.inView("Quillnote"));
    // The layout repair says what failed; the cleanup adds nothing over it.
    EXPECT_EQ(said, std::vector<std::string>{HidingTexts::repairControlFailed});
    EXPECT_EQ(t.manager->errorMessage.get(), std::string(HidingTexts::repairControlFailed));
    ASSERT_TRUE(t.manager->isCollapsed.get());

    // Nothing else would ever retry: the next collapsed click runs the cleanup, and opens nothing.
    t.mac.faults().ownItemsLackWindows = false;
    t.activate("Parcelpost");
    t.run(10);
    EXPECT_FALSE(tray.pendingRelocatedItem.has_value());
    EXPECT_FALSE(tray.isActivationSpaceReserved);
    EXPECT_FALSE(t.inView("Quillnote"));
    EXPECT_FALSE(t.menuOpen("Parcelpost"));
    EXPECT_TRUE(t.ownItemsInBar());
    EXPECT_TRUE(t.manager->isCollapsed.get());
    EXPECT_EQ(t.defaults().boolValue(startCollapsedKey), true);
}

} // namespace

// ---- The owner goes -------------------------------------------------------------------------------

// Released while it brings a hidden item into view, the manager takes the relocation with it: the
// item is neither pressed nor dragged afterwards, whichever step the relocation had reached.
TEST(TrayActivation, ReleasingTheManagerDuringARelocationEndsItsPressAndItsDrag) {
    for (const double releasedAfter : {0.0, 0.05, 0.2, 0.5, 1.0}) {
        SCOPED_TRACE(releasedAfter);
        TrayActivation t;
        t.startCollapsed();
        t.activate("Quillnote");
        t.run(releasedAfter);
        const std::size_t before = sim::eventLog(t.mac).size();
        std::weak_ptr<MenuBarManager> watch = t.manager;
        t.manager.reset();
        ASSERT_TRUE(watch.expired());
        t.run(5);
        int presses = 0;
        int drags = 0;
        const auto& log = sim::eventLog(t.mac);
        for (std::size_t i = before; i < log.size(); ++i) {
            using E = sim::EventEffect;
            const auto& line = log[i];
            if (line.kind != sim::EventLogEntry::Kind::event) continue;
            if (line.event.type() == cg::EventType::leftMouseDown) ++presses;
            if (line.effect == E::itemPressed || line.effect == E::menuOpened) ++presses;
            if (line.effect == E::moveStarted || line.effect == E::moved) ++drags;
        }
        EXPECT_EQ(presses, 0);
        EXPECT_EQ(drags, 0);
    }
}
