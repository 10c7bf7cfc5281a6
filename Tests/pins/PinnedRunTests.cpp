/*
 * Runs pins against a simulated Mac and compares the whole result of each press: either the titles
 * that were pressed or one failure with its details. A test builds a pin with pinOf and hands it
 * to the fixture's perform, which drives the simulated main loop until the result is there. It
 * then may ask the simulator what really happened, such as a recorded menu action or a menu left
 * open. Tests change the simulated Mac between presses, so the order of steps inside a test
 * matters.
 */
#include "Sources/pins/PinnedActionsController.hpp"

#include "Platform/runtime/Detached.hpp"
#include "Platform/sim/Mac.hpp"
#include "Platform/sim/MenuKnobs.hpp"

#include <gtest/gtest.h>

namespace {

using F = PinnedRunFailure;
using Titles = std::vector<std::string>;

// The status item is the same for every bundle, so a test that needs another one overwrites
// statusItem afterwards. The pin takes its last path title as its name, or an empty name for an
// empty path.
PinnedAction pinOf(std::string bundle, std::string application, std::vector<std::string> titles,
                   PinnedMenuOrigin origin = PinnedMenuOrigin::statusItem) {
    PinnedAction pin;
    pin.id = rt::Uuid::generate();
    pin.bundleIdentifier = std::move(bundle);
    pin.applicationName = std::move(application);
    pin.statusItem = {std::string("com.lanternfly.player.status"), std::string("Lanternfly"), 0};
    for (auto& title : titles)
        pin.path.push_back({std::move(title), std::nullopt});
    pin.name = pin.path.empty() ? "" : pin.path.back().title;
    pin.menuOrigin = origin;
    return pin;
}

class PinnedRunTest : public ::testing::Test {
  protected:
    PinnedRunTest() : mac("pins") { mac.runUntilIdle(); }

    // Blocks until the task has finished, so the lambda may hold the pin by reference.
    PinnedPressResult perform(const PinnedAction& pin) {
        return rt::runBlocking(mac.loop(), [&] { return PinnedActionsController::perform(pin); });
    }

    sim::Mac mac;
};

TEST_F(PinnedRunTest, FindsTheMenuPressesAndClosesOrSaysWhy) {
    const sim::ItemID item = *mac.findItem("Lanternfly");
    EXPECT_EQ(perform(pinOf("com.lanternfly.player", "Lanternfly", {"Playback", "Next Track"})),
              (PinnedPressResult{Titles{"Playback", "Next Track"}}));
    EXPECT_EQ(mac.menuActions().size(), 1u);
    EXPECT_FALSE(mac.isMenuOpen(item));

    // A failed press closes the menu it opened.
    EXPECT_EQ(perform(pinOf("com.lanternfly.player", "Lanternfly", {"Open"})),
              (PinnedPressResult{F{F::Ambiguous{"Open", 2}}}));
    EXPECT_FALSE(mac.isMenuOpen(item));

    // A menu that never shows, on an item that cannot be clicked either.
    mac.statusItem(item)->spec.reaction = sim::ClickReaction::never;
    EXPECT_EQ(perform(pinOf("com.lanternfly.player", "Lanternfly", {"Refresh Now"})),
              (PinnedPressResult{F{F::MenuDidNotOpen{"Lanternfly"}}}));
    // Undone so that the next press fails over the missing item and not over the menu.
    mac.statusItem(item)->spec.reaction = sim::ClickReaction::opensOnPress;

    // Another item of the application than the one pinned.
    PinnedAction elsewhere = pinOf("com.lanternfly.player", "Lanternfly", {"Refresh Now"});
    // All three parts differ from what pinOf fills in, and the application is running, so the
    // failure is the missing item and not AppNotRunning.
    elsewhere.statusItem = {std::string("com.lanternfly.other"), std::string("Other"), 3};
    mac.addStatusItem(mac.pidOf("com.lanternfly.player"),
                      {.autosaveName = "Second", .description = "Second"});
    mac.runUntilIdle();
    EXPECT_EQ(perform(elsewhere), (PinnedPressResult{F{F::StatusItemMissing{"Lanternfly"}}}));
}

TEST_F(PinnedRunTest, NamesTheApplicationAsStoredWhenItIsMissing) {
    EXPECT_EQ(
        perform(pinOf("com.tallowbook.ledger", "Tallowbook", {"File", "Save"}, PinnedMenuOrigin::appMenuBar)),
        (PinnedPressResult{F{F::AppNotRunning{"Tallowbook"}}}));
    EXPECT_EQ(perform(pinOf("com.example.gone", "Gone App", {"Refresh"})),
              (PinnedPressResult{F{F::AppNotRunning{"Gone App"}}}));
    // Running, but without a status item.
    mac.launch({.bundleIdentifier = "com.example.plain", .name = "Plain"});
    mac.runUntilIdle();
    // The stored name differs from the running one, "Plain", so the result shows that the failure
    // quotes the pin.
    EXPECT_EQ(perform(pinOf("com.example.plain", "Plain Stored", {"Refresh"})),
              (PinnedPressResult{F{F::StatusItemMissing{"Plain Stored"}}}));
}

TEST_F(PinnedRunTest, MenuBarPinsPressInTheApplicationsMenus) {
    for (const auto& application : mac.profile().applications)
        if (application.bundleIdentifier == "com.tallowbook.ledger") mac.launch(application);
    mac.runUntilIdle();
    EXPECT_EQ(perform(pinOf("com.tallowbook.ledger", "Tallowbook", {"File", "Export…"},
                            PinnedMenuOrigin::appMenuBar)),
              (PinnedPressResult{Titles{"File", "Export…"}}));
    // The result only tells what the controller reports; the simulator's last action shows that
    // the press arrived.
    EXPECT_EQ(mac.menuActions().back().path, (Titles{"File", "Export…"}));
}

} // namespace
