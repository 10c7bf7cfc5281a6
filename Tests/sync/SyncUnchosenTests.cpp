// What no user chose never wins, end to end on two and three Macs: a first-run default, a value a
// Mac kept in place of a synced one, and values learnt from another Mac give way to any value a
// user chose, whatever iCloud's delay and whichever Mac's device identifier sorts first.
#include "Tests/sync/SyncDeskSupport.hpp"
#include "Tests/sync/SyncMacsSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using synctest::seconds;

// Device identifiers in both orders: the first Mac's sorts first, or last.
const std::vector<std::vector<std::string>> idOrders = {
    {"11111111-0000-0000-0000-000000000000", "22222222-0000-0000-0000-000000000000",
     "33333333-0000-0000-0000-000000000000"},
    {"33333333-0000-0000-0000-000000000000", "22222222-0000-0000-0000-000000000000",
     "11111111-0000-0000-0000-000000000000"},
};
const std::vector<std::string> macNames = {"main", "other", "third"};

struct Desk : synctest::SyncMacs {
    // Makes the Mac (the first one replaces the session's), with Xeno and Yarrow and its device
    // identifier, signed in to `account` when one is named; `presented`: not a fresh install.
    bool addMac(std::size_t index, const std::string& deviceID, const std::string& account, bool presented,
                const std::string& profile = "plain") {
        const std::string& name = macNames[index];
        std::vector<std::string> lines =
            index == 0 ? std::vector<std::string>{"mac " + profile}
                       : std::vector<std::string>{"mac add " + name + " " + profile, "use " + name};
        lines.push_back("defaults write Corvane.cloudSync.deviceID \"" + deviceID + "\"");
        if (!account.empty()) lines.push_back("icloud account " + account);
        lines.push_back("app launch com.example.x \"Xeno\" -:24");
        lines.push_back("app launch com.example.y \"Yarrow\" -:24");
        if (presented) lines.push_back("defaults write Varnholt.didPresentInitialConfiguration true");
        return run(lines);
    }
    // Records a toggle shortcut on one Mac, as its user does in the configuration.
    bool recordToggle(const std::string& mac, const std::string& current, const std::string& combo) {
        return run({"use " + mac, "click control right", "choose \"Configure Items…\"", "wait 1s",
                    "press \"" + current + "\"", "key " + combo, "wait 1s", "key escape", "wait 1s",
                    "use main"});
    }
    // Every named Mac expects each line.
    bool onEvery(std::size_t count, const std::vector<std::string>& lines) {
        for (std::size_t i = 0; i < count; ++i)
            for (const auto& line : lines)
                if (!run({"on " + macNames[i] + " " + line})) return false;
        return true;
    }
};

// Runs `road` on a new desk for every iCloud delay of 0, 10 and 60 s, both orders of device
// identifiers and each count of Macs.
void everyRoad(const std::vector<std::size_t>& counts,
               const std::function<void(Desk&, double, const std::vector<std::string>&, std::size_t)>& road) {
    for (const double latency : {0.0, 10.0, 60.0})
        for (const auto& ids : idOrders)
            for (const std::size_t count : counts) {
                SCOPED_TRACE("latency " + std::to_string(latency) + " s, first id " + ids[0] + ", " +
                             std::to_string(count) + " Macs");
                Desk desk;
                road(desk, latency, ids, count);
            }
}

// The first Mac's first run hid Xeno and Yarrow and its user showed both again: the account's
// layout hides nothing. Fresh Macs that join it take that layout whole: they hide nothing, and
// nothing is hidden on the first Mac or in iCloud.
TEST(SyncUnchosen, AFreshMacJoiningALayoutThatHidesNothingHidesNothing) {
    everyRoad({2, 3}, [&](Desk& desk, double latency, const std::vector<std::string>& ids,
                          std::size_t count) {
        ASSERT_TRUE(desk.addMac(0, ids[0], "me", false));
        ASSERT_TRUE(desk.run({"icloud latency " + seconds(latency), "corvane start"}));
        ASSERT_TRUE(desk.settle(30 + 2 * latency));
        ASSERT_TRUE(desk.run({"expect defaults Varnholt.hiddenItemIdentifiers "
                              "[\"com.example.x\",\"com.example.y\"]"}));
        ASSERT_TRUE(desk.move("main", "Xeno", "Shown"));
        ASSERT_TRUE(desk.move("main", "Yarrow", "Shown"));
        ASSERT_TRUE(desk.settle(30 + 2 * latency));
        ASSERT_TRUE(desk.run({"expect icloud layout visible \"com.example.x\""}));
        for (std::size_t i = 1; i < count; ++i) {
            ASSERT_TRUE(desk.addMac(i, ids[i], "me", false));
            ASSERT_TRUE(desk.run({"corvane start", "use main", "wait 3s"}));
        }
        EXPECT_TRUE(desk.settle(90 + 3 * latency));
        EXPECT_TRUE(desk.onEvery(count, {"expect defaults Varnholt.hiddenItemIdentifiers []",
                                         "expect visible \"Xeno\"", "expect visible \"Yarrow\""}));
        EXPECT_TRUE(desk.run({"expect icloud layout visible \"com.example.x\"",
                              "expect icloud layout visible \"com.example.y\"", "expect icloud quiet 2m"}));
    });
}

// The first Mac's user recorded Control-Option-K before ever syncing; fresh Macs on their defaults
// sign in to the same new account 3 s apart, within iCloud's delay. Whoever uploads last, the
// recorded shortcut holds on every Mac and in iCloud.
TEST(SyncUnchosen, ARecordedToggleOutranksTheDefaultsOfMacsSigningInTogether) {
    everyRoad(
        {2, 3}, [&](Desk& desk, double latency, const std::vector<std::string>& ids, std::size_t count) {
            ASSERT_TRUE(desk.addMac(0, ids[0], "", true));
            ASSERT_TRUE(desk.run({"icloud latency " + seconds(latency), "corvane start", "wait 2s"}));
            ASSERT_TRUE(desk.recordToggle("main", "⌃⌥H", "ctrl+opt+k"));
            for (std::size_t i = 1; i < count; ++i) {
                ASSERT_TRUE(desk.addMac(i, ids[i], "", false));
                ASSERT_TRUE(desk.run({"corvane start", "use main"}));
            }
            ASSERT_TRUE(desk.run({"wait 5s"}));
            for (std::size_t i = 0; i < count; ++i)
                ASSERT_TRUE(desk.run({"on " + macNames[i] + " icloud account me", "wait 3s"}));
            EXPECT_TRUE(desk.settle(90 + 4 * latency));
            EXPECT_TRUE(desk.run({"expect icloud layout preference toggleShortcut \"⌃⌥K\""}));
            // The settings no Mac's user set go up as no choice; the recorded one as one.
            for (const auto& [key, preference] : desk.iCloudLayout().preferences)
                EXPECT_EQ(preference.stamp.chosen, key == "toggleShortcut") << key;
            EXPECT_TRUE(desk.onEvery(count, {"expect defaults Varnholt.toggleShortcut "
                                             "{\"enabled\": true, \"keyCode\": 40, \"modifiers\": 786432}"}));
            EXPECT_TRUE(desk.run({"expect icloud quiet 2m"}));
        });
}

// This Mac keeps Control-Option-H because a pin here holds the synced Control-Option-P; it signs in to
// a second, empty account (while running, or while quit), where the kept shortcut goes up as no choice. A
// third Mac, never signed in, whose user recorded Control-Option-J, joins that account: its recorded shortcut
// holds there, on both Macs, whichever device identifier sorts first.
TEST(SyncUnchosen, AKeptToggleGivesWayToAJoiningMacsRecordedToggle) {
    const std::string pin =
        R"({"version":1,"pins":[{"id":"5D0C3F4A-1B2C-4D5E-8F90-A1B2C3D4E5F6","name":"Next Track",)"
        R"("bundleIdentifier":"com.lanternfly.player","applicationName":"Lanternfly","statusItem":)"
        R"({"identifier":"com.lanternfly.player.status","label":"Lanternfly","index":0},"path":)"
        R"([{"title":"Playback"},{"title":"Next Track","identifier":"next"}],"hasConfirmedFirstRun":true,)"
        R"("hotKey":{"keyCode":35,"modifiers":786432}}]})";
    const std::string controlOptionJ = "{\"enabled\": true, \"keyCode\": 38, \"modifiers\": 786432}";
    for (const bool whileQuit : {false, true}) {
        SCOPED_TRACE(whileQuit ? "switched while quit" : "switched while running");
        everyRoad({3}, [&](Desk& desk, double latency, const std::vector<std::string>& ids, std::size_t) {
            ASSERT_TRUE(desk.addMac(0, ids[0], "me", true, "pins"));
            ASSERT_TRUE(desk.run({"icloud latency " + seconds(latency), "corvane start"}));
            ASSERT_TRUE(desk.addMac(1, ids[1], "me", true));
            ASSERT_TRUE(desk.run({"corvane start", "use main"}));
            ASSERT_TRUE(desk.settle(30 + 2 * latency));
            // Offline, the other Mac records Control-Option-P while a pin here takes it.
            ASSERT_TRUE(desk.run({"on other icloud signout", "wait 2s"}));
            ASSERT_TRUE(desk.recordToggle("other", "⌃⌥H", "ctrl+opt+p"));
            ASSERT_TRUE(desk.run({"corvane quit", "defaults write-data Corvane.pinnedActions " + pin,
                                  "corvane start", "wait 10s", "on other icloud account me"}));
            ASSERT_TRUE(desk.settle(30 + 2 * latency));
            ASSERT_TRUE(desk.run({"expect icloud layout preference toggleShortcut \"⌃⌥P\"",
                                  "expect defaults Varnholt.toggleShortcut absent"}));

            ASSERT_TRUE(desk.run(whileQuit ? std::vector<std::string>{"corvane quit", "icloud signout",
                                                                      "icloud account two", "corvane start"}
                                           : std::vector<std::string>{"icloud account two"}));
            ASSERT_TRUE(desk.settle(30 + 2 * latency));
            ASSERT_TRUE(desk.addMac(2, ids[2], "", true));
            ASSERT_TRUE(desk.run({"corvane start", "wait 2s"}));
            ASSERT_TRUE(desk.recordToggle("third", "⌃⌥H", "ctrl+opt+j"));
            ASSERT_TRUE(desk.run({"on third icloud account two"}));
            EXPECT_TRUE(desk.settle(60 + 3 * latency));
            EXPECT_TRUE(desk.run({"on third expect defaults Varnholt.toggleShortcut " + controlOptionJ,
                                  "expect defaults Varnholt.toggleShortcut " + controlOptionJ,
                                  "on third expect icloud layout preference toggleShortcut \"⌃⌥J\"",
                                  "expect icloud quiet 2m"}));
            // The first account keeps its own.
            EXPECT_EQ(desk.iCloudLayout("me").preferences.at("toggleShortcut").value,
                      SyncedValue::shortcut(HotKeyShortcut{35, std::uint64_t{0xC0000}}));
        });
    }
}

// Another Mac's item order is parked here for the next apply. The user signs in to another account
// (empty, or holding a third Mac's layout): while Corvane is quit, while it runs, or with a restart
// in between. The parked order is gone before anything runs under the new account, the next "Apply &
// Hide" leaves the bar as it stands, and the new account never receives the old account's order.
TEST(SyncUnchosen, AnAccountSwitchEndsTheOldAccountsParkedOrder) {
    const std::vector<std::pair<const char*, std::vector<std::string>>> switches = {
        {"while quit", {"corvane quit", "icloud signout", "icloud account two", "corvane start", "wait 2s"}},
        {"while running", {"icloud signout", "wait 5s", "icloud account two", "wait 2s"}},
        {"signed out, restarted, signed in",
         {"icloud signout", "wait 5s", "corvane quit", "corvane start", "wait 2s", "icloud account two",
          "wait 2s"}},
        {"signed out while quit, in while running",
         {"corvane quit", "icloud signout", "corvane start", "wait 5s", "icloud account two", "wait 2s"}},
    };
    const std::vector<std::string> names = {"Alder", "Birch", "Cedar", "Dogwood", "Elm"};
    std::vector<std::string> theirs;
    for (const auto& name : names)
        theirs.push_back(synctest::idOf(name));
    std::string parkedJSON = "[";
    for (const auto& id : theirs)
        parkedJSON += "\"" + id + "\", ";
    parkedJSON += "\"com.apple.controlcenter::identifier:com.apple.menuextra.clock\", "
                  "\"com.apple.controlcenter::identifier:com.apple.menuextra.controlcenter\"]";
    for (const auto& entry : switches) {
        SCOPED_TRACE(entry.first);
        const std::vector<std::string>& switching = entry.second;
        everyRoad({2, 3}, [&](Desk& desk, double latency, const std::vector<std::string>& ids,
                              std::size_t count) {
            ASSERT_TRUE(desk.run({"mac plain", "icloud latency " + seconds(latency)}));
            for (std::size_t i = 0; i < count; ++i) {
                if (i > 0) ASSERT_TRUE(desk.run({"mac add " + macNames[i] + " plain", "use " + macNames[i]}));
                for (const auto& name : names)
                    ASSERT_TRUE(desk.run({"app launch " + synctest::idOf(name) + " \"" + name + "\" -:24"}));
                ASSERT_TRUE(desk.run({"defaults write Corvane.cloudSync.deviceID \"" + ids[i] + "\"",
                                      "defaults write Varnholt.didPresentInitialConfiguration true",
                                      "defaults write Varnholt.hiddenItemIdentifiers [\"com.example.alder\", "
                                      "\"com.example.birch\", \"com.example.cedar\"]",
                                      i == 2 ? "icloud account two" : "icloud account me", "corvane start"}));
            }
            ASSERT_TRUE(desk.run({"use main"}));
            ASSERT_TRUE(desk.settle(30 + 2 * latency));
            // The other Mac's order, recorded there by its apply, reaches iCloud and is parked here.
            ASSERT_TRUE(
                desk.run({"use other", "defaults write Corvane.cloudSync.pendingItemOrder " + parkedJSON,
                          "click control right", "choose \"Configure Items…\"", "wait 1s",
                          "press \"Apply & Hide\"", "use main"}));
            ASSERT_TRUE(desk.settle(40 + 2 * latency));
            ASSERT_TRUE(desk.run({"expect defaults Corvane.cloudSync.pendingItemOrder " + parkedJSON}));

            ASSERT_TRUE(desk.run(switching));
            ASSERT_TRUE(
                desk.run({"expect defaults Corvane.cloudSync.pendingItemOrder absent", "click control right",
                          "choose \"Configure Items…\"", "wait 1s", "press \"Apply & Hide\"", "wait 30s",
                          "expect collapsed", "click control", "wait 1s",
                          "expect order \"Cedar\" \"Birch\" \"Alder\" control \"Elm\" \"Dogwood\""}));
            EXPECT_TRUE(desk.settle(30 + 2 * latency));
            const SyncedLayout two = desk.iCloudLayout("two");
            ASSERT_TRUE(two.order.has_value());
            EXPECT_NE(
                std::vector<std::string>(two.order->identifiers.begin(), two.order->identifiers.begin() + 5),
                theirs);
        });
    }
}

// A fresh Mac joins at any moment of another's first run, during which that Mac's user shows Xeno
// again; whichever first run uploads first, and whichever restarts in between, the user's choice
// holds on both Macs and in iCloud, and Yarrow, hidden by both first runs, stays hidden.
TEST(SyncUnchosen, AFreshMacJoiningAtAnyMomentOfAnothersFirstRunKeepsItsUsersChoice) {
    for (const double latency : {0.0, 10.0, 60.0})
        for (const double joinAt : {0.0, 0.6, 2.0, 5.0, 19.0, 21.0, 40.0})
            for (const bool restart : {false, true}) {
                SCOPED_TRACE("latency " + std::to_string(latency) + " s, joining at " +
                             std::to_string(joinAt) + " s" + (restart ? ", the joining Mac restarted" : ""));
                Desk desk;
                ASSERT_TRUE(desk.addMac(0, idOrders[joinAt < 10 ? 0 : 1][0], "me", false));
                ASSERT_TRUE(desk.run({"icloud latency " + seconds(latency), "corvane start"}));
                ASSERT_TRUE(desk.addMac(1, idOrders[joinAt < 10 ? 0 : 1][1], "me", false));
                ASSERT_TRUE(desk.run({"use main"}));
                double now = 0;
                auto waitUntil = [&](double moment) {
                    if (moment > now) ASSERT_TRUE(desk.run({"wait " + seconds(moment - now)}));
                    now = std::max(now, moment);
                };
                // The user shows Xeno 3 s in, once the first run has hidden it.
                bool shown = false;
                for (const double step : {joinAt, 3.0}) {
                    if (step == joinAt && step <= 3.0 && !shown) {
                        waitUntil(joinAt);
                        ASSERT_TRUE(desk.run({"on other corvane start"}));
                        if (restart)
                            ASSERT_TRUE(desk.run(
                                {"wait 1s", "on other corvane quit", "wait 1s", "on other corvane start"}));
                    }
                    if (step == 3.0 && !shown) {
                        waitUntil(3.0);
                        ASSERT_TRUE(desk.move("main", "Xeno", "Shown"));
                        shown = true;
                    }
                }
                if (joinAt > 3.0) {
                    waitUntil(joinAt);
                    ASSERT_TRUE(desk.run({"on other corvane start"}));
                    if (restart)
                        ASSERT_TRUE(desk.run(
                            {"wait 1s", "on other corvane quit", "wait 1s", "on other corvane start"}));
                }
                EXPECT_TRUE(desk.settle(90 + 3 * latency));
                EXPECT_TRUE(
                    desk.onEvery(2, {"expect defaults Varnholt.hiddenItemIdentifiers [\"com.example.y\"]",
                                     "expect visible \"Xeno\""}));
                EXPECT_TRUE(
                    desk.run({"expect icloud layout visible \"com.example.x\"",
                              "expect icloud layout hidden \"com.example.y\"", "expect icloud quiet 2m"}));
            }
}

// This Mac learnt "hide new arrivals: off" from the other Mac, whose user chose it; later changes
// from that Mac set the setting again to the same value. The value stays learnt: signed in to a
// second, empty account, it goes back to this Mac's default rather than up, and a third Mac whose
// user chose "on" before ever syncing joins that account with "on" on both Macs.
TEST(SyncUnchosen, ALearntSettingStaysLearntAcrossLaterSyncedChanges) {
    everyRoad({3}, [&](Desk& desk, double latency, const std::vector<std::string>& ids, std::size_t) {
        ASSERT_TRUE(desk.addMac(0, ids[0], "me", true));
        ASSERT_TRUE(desk.run({"icloud latency " + seconds(latency), "corvane start"}));
        ASSERT_TRUE(desk.addMac(1, ids[1], "me", true));
        ASSERT_TRUE(
            desk.run({"defaults write Corvane.autoHideNewArrivals false", "corvane start", "use main"}));
        ASSERT_TRUE(desk.settle(30 + 2 * latency));
        ASSERT_TRUE(desk.run({"expect defaults Corvane.autoHideNewArrivals false"}));
        // Two later changes from the other Mac each set the learnt value here again.
        ASSERT_TRUE(desk.move("other", "Xeno", "Hidden"));
        ASSERT_TRUE(desk.settle(30 + 2 * latency));
        ASSERT_TRUE(desk.move("other", "Yarrow", "Hidden"));
        ASSERT_TRUE(desk.settle(30 + 2 * latency));
        ASSERT_TRUE(desk.run({"expect icloud layout hidden \"com.example.y\""}));

        ASSERT_TRUE(desk.run({"icloud account two"}));
        ASSERT_TRUE(desk.settle(30 + 2 * latency));
        ASSERT_TRUE(desk.addMac(2, ids[2], "", true));
        ASSERT_TRUE(desk.run({"defaults write Corvane.autoHideNewArrivals true", "corvane start", "wait 2s",
                              "icloud account two", "use main"}));
        EXPECT_TRUE(desk.settle(60 + 3 * latency));
        EXPECT_TRUE(desk.run({"expect defaults Corvane.autoHideNewArrivals absent",
                              "on third expect defaults Corvane.autoHideNewArrivals true",
                              "on third expect icloud layout preference autoHideNewArrivals true"}));
    });
}

// The user shows a newly installed application's item on this Mac; within iCloud's delay the
// application arrives on the other Mac, which hides it by itself as a new arrival. That hide is no
// choice: the item stays shown on both Macs. Where the other Mac's user then keeps it hidden from the
// arrival's card, that later decision is one, and the item is hidden on both.
TEST(SyncUnchosen, ANewArrivalHiddenByItselfGivesWayToAnotherMacsUser) {
    for (const bool keptHidden : {false, true})
        for (const double latency : {10.0, 60.0})
            for (const auto& ids : idOrders) {
                // The user decides while the first Mac's change is still on its way.
                if (keptHidden && latency < 60) continue;
                SCOPED_TRACE(std::string(keptHidden ? "kept hidden, " : "") + "latency " +
                             std::to_string(latency) + " s, first id " + ids[0]);
                Desk desk;
                ASSERT_TRUE(desk.addMac(0, ids[0], "me", true));
                ASSERT_TRUE(desk.run({"icloud latency " + seconds(latency), "corvane start"}));
                ASSERT_TRUE(desk.addMac(1, ids[1], "me", true));
                ASSERT_TRUE(desk.run({"corvane start", "use main"}));
                ASSERT_TRUE(desk.settle(30 + 2 * latency));
                ASSERT_TRUE(desk.run({"app launch com.example.n \"Nettle\" -:24 installed now", "wait 5s",
                                      "expect defaults Varnholt.hiddenItemIdentifiers [\"com.example.n\"]"}));
                ASSERT_TRUE(desk.move("main", "Nettle", "Shown"));
                ASSERT_TRUE(desk.run({"key escape", "wait 2s", "use other",
                                      "app launch com.example.n \"Nettle\" -:24 installed now", "wait 5s",
                                      "expect defaults Varnholt.hiddenItemIdentifiers [\"com.example.n\"]"}));
                if (keptHidden)
                    ASSERT_TRUE(desk.run({"click control right", "choose \"Review New Arrival…\"", "wait 1s",
                                          "press \"Keep Hidden\"", "wait 1s"}));
                ASSERT_TRUE(desk.run({"use main"}));
                EXPECT_TRUE(desk.settle(90 + 3 * latency));
                const std::string hidden = keptHidden ? "[\"com.example.n\"]" : "[]";
                EXPECT_TRUE(desk.onEvery(2, {"expect defaults Varnholt.hiddenItemIdentifiers " + hidden}));
                EXPECT_TRUE(desk.run({std::string("expect icloud layout ") +
                                          (keptHidden ? "hidden" : "visible") + " \"com.example.n\"",
                                      "expect icloud quiet 2m"}));
            }
}

} // namespace
