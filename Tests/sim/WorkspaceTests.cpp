/*
 * Exercises the workspace and preferences functions against simulated Macs, along with the rule
 * for which Mac those functions act on. A Scope makes one Mac current; the ns and prefs calls made
 * under it are then compared with that Mac's own state, such as its menu bar order or its
 * defaults. Launches and quits are announced through the loop, so a test drains it with
 * runUntilIdle before it reads what the observers recorded. The last two tests go beyond a single
 * Mac: one reopens the same home folder, the other puts two Macs on a shared clock.
 */
#include "Platform/api/Preferences.hpp"
#include "Platform/api/Workspace.hpp"
#include "Platform/sim/Mac.hpp"
#include "Platform/sim/World.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

namespace {

TEST(Workspace, LaunchAndQuitAreAnnouncedOnTheNextTurn) {
    sim::Mac mac("plain");
    sim::Mac::Scope scope(mac);
    std::vector<std::string> events;
    auto launched = ns::addDidLaunchApplicationObserver([&](const ns::RunningApplication& a) {
        events.push_back("launch " + a.bundleIdentifier.value_or("?"));
    });
    auto terminated = ns::addDidTerminateApplicationObserver([&](const ns::RunningApplication& a) {
        events.push_back("quit " + a.bundleIdentifier.value_or("?"));
    });
    int listChanges = 0;
    auto list = ns::observeRunningApplications([&] { ++listChanges; });

    sim::ApplicationSpec spec;
    spec.bundleIdentifier = "com.example.twice";
    spec.name = "Twice";
    spec.items = {{.autosaveName = "Item-0", .description = "Twice"}};
    sim::Pid first = mac.launch(spec);
    sim::Pid second = mac.launch(spec); // two processes may share a bundle identifier
    EXPECT_TRUE(events.empty());
    mac.runUntilIdle();
    EXPECT_EQ(events, (std::vector<std::string>{"launch com.example.twice", "launch com.example.twice"}));
    // Two launches within one turn give two calls: changes to the list are not merged into one.
    EXPECT_EQ(listChanges, 2);

    auto both = ns::runningApplications("com.example.twice");
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].processIdentifier, first);
    EXPECT_EQ(both[1].processIdentifier, second);
    EXPECT_EQ(both[0].localizedName, "Twice");
    EXPECT_EQ(both[0].bundlePath, "/Applications/Twice.app");
    EXPECT_EQ(both[0].activationPolicy, ns::ActivationPolicy::accessory);
    // Holds because nothing has moved the clock since the launch; runUntilIdle runs the work that
    // is due without letting time pass.
    EXPECT_EQ(both[0].launchDate, mac.clock().now());
    // Each copy brings one item, so 4 means the plain profile has 2 of its own. Quitting one copy
    // takes the total to 3 below.
    EXPECT_EQ(mac.menuBarOrder().size(), 4u);

    EXPECT_TRUE(ns::terminateApplication(first));
    // The process is gone as soon as the first call returns, before the loop has announced it, so
    // a second request finds nothing to quit.
    EXPECT_FALSE(ns::terminateApplication(first));
    mac.runUntilIdle();
    EXPECT_EQ(events.back(), "quit com.example.twice");
    EXPECT_EQ(ns::runningApplications("com.example.twice").size(), 1u);
    EXPECT_EQ(mac.menuBarOrder().size(), 3u);
    // Corvane cannot be quit through the workspace from inside itself.
    EXPECT_FALSE(ns::terminateApplication(ns::currentProcessIdentifier()));
}

TEST(Workspace, TheSystemsProcessesAndCorvaneAreListedInLaunchOrder) {
    sim::Mac mac("default");
    sim::Mac::Scope scope(mac);
    auto apps = ns::runningApplications();
    // Guards the fixed indexes below, which would read past the end of a shorter list.
    ASSERT_GE(apps.size(), 5u);
    EXPECT_EQ(apps[0].bundleIdentifier, "com.apple.controlcenter");
    EXPECT_EQ(apps[1].bundleIdentifier, "com.apple.systemuiserver");
    EXPECT_EQ(apps.back().bundleIdentifier, "com.brimloft.corvane");
    EXPECT_EQ(apps.back().localizedName, "Corvane");
    EXPECT_EQ(ns::currentProcessIdentifier(), apps.back().processIdentifier);
    EXPECT_EQ(ns::mainBundleIdentifier(), "com.brimloft.corvane");
    EXPECT_EQ(ns::operatingSystemVersion().majorVersion, 26);
    // A new Mac starts at an uptime of 1000, not 0, and this test never lets time pass. Code that
    // measures spans should subtract a start value.
    EXPECT_DOUBLE_EQ(ns::systemUptime(), 1000);
    EXPECT_EQ(ns::urlForApplication("com.quillnote.mac"), "/Applications/Quillnote.app");
    EXPECT_EQ(ns::bundleIdentifierAtPath("/Applications/Quillnote.app"), "com.quillnote.mac");
    EXPECT_TRUE(ns::addedToDirectoryDate("/Applications/Quillnote.app"));
    EXPECT_FALSE(ns::bundleIdentifierAtPath("/Applications/Nothing.app"));

    sim::Pid quill = mac.pidOf("com.quillnote.mac");
    EXPECT_TRUE(ns::activateApplication(quill));
    EXPECT_TRUE(ns::runningApplication(quill)->isActive);
    EXPECT_FALSE(ns::activateApplication(99999));
    // A request for an unknown process must fail without taking the active state from the
    // application that had it.
    EXPECT_TRUE(ns::runningApplication(quill)->isActive);
}

TEST(Preferences, TheSystemUIServerListsItsMenuExtrasByBundle) {
    // Works on a copy of the built-in profile. The edits have to come before the Mac is
    // constructed from it.
    sim::Profile p = *sim::builtinProfile("plain");
    // This single menu extra replaces the profile's system items. Its position of 70 is expected
    // back under a preference key that ends in the bundle identifier.
    p.systemItems = {{.autosaveName = "",
                      .width = 30,
                      .preferredPosition = 70,
                      .menuExtraBundleIdentifier = "com.apple.menuextra.TextInput"}};
    p.systemItems[0].title = "Text Input";
    sim::Mac mac(p);
    sim::Mac::Scope scope(mac);
    rt::UserDefaults* ui = ns::userDefaults("com.apple.systemuiserver");
    ASSERT_TRUE(ui);
    auto extras = ui->stringArray("menuExtras");
    ASSERT_TRUE(extras);
    ASSERT_EQ(extras->size(), 1u);
    // The menuExtras array holds bundle paths, so the entry is mapped back to an identifier before
    // it is compared.
    EXPECT_EQ(ns::bundleIdentifierAtPath(extras->at(0)), "com.apple.menuextra.TextInput");
    EXPECT_EQ(ui->doubleValue("NSStatusItem Preferred Position com.apple.menuextra.TextInput"), 70);
    // The item itself carries no identifier.
    sim::ItemID id = mac.itemsOf(mac.systemUIServerPid()).at(0);
    EXPECT_FALSE(mac.statusItem(id)->spec.identifier);
}

TEST(Preferences, CorePreferencesReachTheByHostGlobalDomainAndTheApplicationsOwn) {
    sim::Mac mac("plain");
    sim::Mac::Scope scope(mac);
    const std::string key = "NSStatusItem Preferred Position Varnholt.Main.v1_v6";
    prefs::setValue(key, rt::PlistValue(12.0), prefs::anyApplication, prefs::User::current,
                    prefs::Host::current);
    EXPECT_TRUE(prefs::synchronize(prefs::anyApplication, prefs::User::current, prefs::Host::current));
    // Reads through the Mac's own object, not through prefs again, to show which domain the write
    // reached.
    EXPECT_EQ(mac.byHostGlobalDefaults().doubleValue(key), 12);
    EXPECT_EQ(prefs::copyValue(key, prefs::anyApplication, prefs::User::current, prefs::Host::current),
              rt::PlistValue(12.0));
    // The plain global domain is another place.
    EXPECT_FALSE(prefs::copyValue(key, prefs::anyApplication, prefs::User::current, prefs::Host::any));
    auto keys = prefs::copyKeyList(prefs::anyApplication, prefs::User::current, prefs::Host::current);
    ASSERT_TRUE(keys);
    EXPECT_NE(std::find(keys->begin(), keys->end(), key), keys->end());
    // Setting no value removes the key, so contains() turns false instead of finding an empty
    // entry.
    prefs::setValue(key, std::nullopt, prefs::anyApplication, prefs::User::current, prefs::Host::current);
    EXPECT_FALSE(mac.byHostGlobalDefaults().contains(key));

    // The standard defaults are those of the application the tests run as, so the value shows up
    // in Corvane's domain.
    ns::standardUserDefaults().set("Varnholt.shouldStartCollapsed", true);
    EXPECT_EQ(mac.defaults("com.brimloft.corvane").boolValue("Varnholt.shouldStartCollapsed"), true);
}

TEST(Preferences, AMacWithAHomeKeepsItsPreferencesBetweenRuns) {
    // The process id keeps test runs that overlap out of each other's folder, and the removal
    // clears what an earlier process with the same id may have left.
    auto home = std::filesystem::temp_directory_path() / ("corvane-sim-home-" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);
    {
        // The block destroys this Mac before the next one opens the same home, so the values read
        // there must have come through the folder and not from a live object.
        sim::Mac mac(*sim::builtinProfile("plain"), {.home = home});
        mac.defaults("com.brimloft.corvane").set("Varnholt.statusItemAutosaveVersion", 3);
        mac.byHostGlobalDefaults().set("NSStatusItem Preferred Position Varnholt.Main.v3_v6", 5.0);
    }
    {
        sim::Mac mac(*sim::builtinProfile("plain"), {.home = home});
        EXPECT_EQ(mac.defaults("com.brimloft.corvane").integer("Varnholt.statusItemAutosaveVersion"), 3);
        // EXPECT lets the test go on after a wrong value, so the folder is still removed at the
        // end.
        EXPECT_EQ(
            mac.byHostGlobalDefaults().doubleValue("NSStatusItem Preferred Position Varnholt.Main.v3_v6"), 5);
    }
    std::filesystem::remove_all(home);
}

TEST(Macs, SeveralLiveInOneProcessAndTheScopeChoosesTheCurrentOne) {
    sim::World world;
    sim::Mac& one = world.addMac("one", *sim::builtinProfile("plain"));
    sim::Mac& two = world.addMac("two", *sim::builtinProfile("notch"));
    {
        sim::Mac::Scope scope(two);
        EXPECT_EQ(sim::Mac::current(), &two);
        // Thickness serves as a marker for the current Mac: 37 on the notch profile, 24 on the
        // plain one.
        EXPECT_DOUBLE_EQ(ns::statusBarThickness(), 37);
        {
            // Scopes nest: when the inner one ends, the Mac that was current before it is current
            // again.
            sim::Mac::Scope inner(one);
            EXPECT_EQ(sim::Mac::current(), &one);
            EXPECT_DOUBLE_EQ(ns::statusBarThickness(), 24);
        }
        EXPECT_EQ(sim::Mac::current(), &two);
    }

    // While one Mac is current, work of the other still runs as that other Mac's, at its instant.
    sim::Mac::Scope outer(one);
    const rt::Duration start = world.uptime();
    // Stays empty if the callback never runs, which a plain duration of zero could not show.
    std::optional<rt::Duration> ranAt;
    double thicknessSeen = 0;
    two.loop().postAfter(rt::seconds(1), [&] {
        ranAt = world.uptime() - start;
        thicknessSeen = ns::statusBarThickness();
    });
    // Driving one Mac advances the clock they share, so the other's timer fires on the way, at 1
    // second and not at the end of the 2. Inside it the thickness reads 37, although the outer
    // Scope names the plain Mac.
    one.runFor(rt::seconds(2));
    EXPECT_EQ(ranAt, rt::seconds(1));
    EXPECT_DOUBLE_EQ(thicknessSeen, 37);
    EXPECT_EQ(sim::Mac::current(), &one);
}

} // namespace
