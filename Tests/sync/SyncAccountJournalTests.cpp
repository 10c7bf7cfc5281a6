// Leaving an account walks back everything it changed here, every kind alike, on every road: an
// item it hid and one it showed, a pin it renamed and one it removed, the toggle shortcut, "hide
// new icons", the indicator style (over one chosen here) and the apps ignored on battery; the
// switch made while Corvane runs, while it is quit or while sync is off; iCloud quick or slow; the
// date set ahead or back just after the switch. Back on the first account, its values come back;
// then nothing more is written for an hour.
#include "Tests/sync/SyncMacsSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using synctest::seconds;

const std::string mine =
    R"({"id":"0A0C3F4A-1B2C-4D5E-8F90-A1B2C3D4E5F6","name":"Mine","bundleIdentifier":"com.lanternfly.player","applicationName":"Lanternfly","statusItem":{"identifier":"com.lanternfly.player.status","label":"Lanternfly","index":0},"path":[{"title":"Playback"},{"title":"Pause","identifier":"pause"}],"hasConfirmedFirstRun":true})";
const std::string spare =
    R"({"id":"1B0C3F4A-1B2C-4D5E-8F90-A1B2C3D4E5F6","name":"Spare","bundleIdentifier":"com.lanternfly.player","applicationName":"Lanternfly","statusItem":{"identifier":"com.lanternfly.player.status","label":"Lanternfly","index":0},"path":[{"title":"Playback"},{"title":"Next Track","identifier":"next"}],"hasConfirmedFirstRun":true})";
const std::string toggleJ =
    R"(Varnholt.toggleShortcut {"enabled": true, "keyCode": 38, "modifiers": 786432})";
const std::string toggleK =
    R"(Varnholt.toggleShortcut {"enabled": true, "keyCode": 40, "modifiers": 786432})";
const std::string toggleL =
    R"(Varnholt.toggleShortcut {"enabled": true, "keyCode": 37, "modifiers": 786432})";
const std::string toggleM =
    R"(Varnholt.toggleShortcut {"enabled": true, "keyCode": 46, "modifiers": 786432})";

// How this Mac moves to another account: signed in to it while Corvane runs, while Corvane is quit,
// or while sync is switched off in the settings.
enum class Switch { running, quit, syncOff };

struct Road {
    const char* name;
    double latency;
    Switch how;
    const char* clockShift; // the date set ahead or back right after leaving the first account, or none
};

const std::vector<Road> roads = {
    {"running", 0, Switch::running, nullptr},
    {"running, iCloud slow", 45, Switch::running, nullptr},
    {"quit", 0, Switch::quit, nullptr},
    {"quit, iCloud slow", 45, Switch::quit, nullptr},
    {"sync off", 10, Switch::syncOff, nullptr},
    {"running, the date set ahead after the switch", 0, Switch::running, "10m"},
    {"quit, the date set back after the switch", 10, Switch::quit, "-10m"},
};

struct Desk : synctest::SyncMacs {
    bool mac(const std::string& name, const std::string& account) {
        std::vector<std::string> lines{name == "main" ? "mac plain" : "mac add " + name + " plain",
                                       "use " + name};
        if (!account.empty()) lines.push_back("icloud account " + account);
        lines.push_back("app launch com.example.x \"Xeno\" -:24");
        lines.push_back("app launch com.example.y \"Yarrow\" -:24");
        lines.push_back("defaults write Varnholt.didPresentInitialConfiguration true");
        return run(lines);
    }
    bool switchTo(const std::string& account, Switch how) {
        const std::string syncSwitch = "press \"Same bar on every Mac (iCloud Sync)\"";
        if (how == Switch::syncOff)
            return run({"use main", "click control right", "choose \"Settings…\"", "wait 1s", syncSwitch,
                        "expect sync off", "icloud signout", "icloud account " + account, "wait 10s",
                        syncSwitch, "key escape"});
        if (how == Switch::quit)
            return run(
                {"use main", "corvane quit", "icloud signout", "icloud account " + account, "corvane start"});
        return run({"use main", "icloud signout", "icloud account " + account});
    }
    // What this Mac holds while it syncs under "me", after the other Mac's changes, with `toggle`.
    bool holdsWhatMeChanged(const std::string& toggle) {
        return run({"use main", "expect pins \"Theirs\"", "expect defaults " + toggle,
                    "expect defaults Corvane.autoHideNewArrivals false",
                    "expect defaults Corvane.hungryGlyphIndicatorStyle \"cornerBadgeDot\"",
                    "expect defaults Corvane.hungryIcons.ignoredBundleIdentifiers [\"com.example.q\"]",
                    "expect defaults Varnholt.hiddenItemIdentifiers [\"com.example.y\"]"});
    }
};

TEST(SyncAccountJournal, LeavingAnAccountGivesBackEveryKindOfChangeOnEveryRoad) {
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        Desk desk;
        const double slow = road.latency;
        ASSERT_TRUE(desk.mac("main", ""));
        ASSERT_TRUE(desk.run({"icloud latency " + seconds(slow), "defaults write " + toggleJ,
                              "defaults write Varnholt.hiddenItemIdentifiers [\"com.example.x\"]",
                              "defaults write Corvane.hungryGlyphIndicatorStyle \"tintedGlyph\"",
                              "defaults write-data Corvane.pinnedActions {\"version\":1,\"pins\":[" + mine +
                                  "," + spare + "]}",
                              "corvane start"}));
        ASSERT_TRUE(desk.mac("other", "me"));
        ASSERT_TRUE(
            desk.run({"defaults write " + toggleK, "defaults write Corvane.autoHideNewArrivals false",
                      "defaults write Corvane.hungryGlyphIndicatorStyle \"cornerBadgeDot\"",
                      "defaults write Corvane.hungryIcons.ignoredBundleIdentifiers [\"com.example.q\"]",
                      "defaults write Varnholt.hiddenItemIdentifiers [\"com.example.y\"]", "corvane start"}));
        ASSERT_TRUE(desk.mac("third", "two"));
        ASSERT_TRUE(desk.run({"corvane start", "use main"}));
        ASSERT_TRUE(desk.settle(40 + 2 * slow));

        // This Mac joins "me"; the other Mac then shows Xeno, renames "Mine" and removes "Spare".
        ASSERT_TRUE(desk.run({"icloud account me"}));
        ASSERT_TRUE(desk.settle(40 + 2 * slow));
        ASSERT_TRUE(desk.move("other", "Xeno", "Shown"));
        ASSERT_TRUE(desk.run({"use other", "press \"Apply & Hide\"", "click control right",
                              "choose \"Edit Pins…\"", "wait 1s", "press \"Rename\" in \"Mine\"",
                              "type \"Theirs\"", "key return", "press \"Remove\" in \"Spare\"", "use main"}));
        ASSERT_TRUE(desk.settle(60 + 3 * slow));
        EXPECT_TRUE(desk.holdsWhatMeChanged(toggleK));

        ASSERT_TRUE(desk.switchTo("two", road.how));
        if (road.clockShift) ASSERT_TRUE(desk.run({std::string("clock shift ") + road.clockShift}));
        ASSERT_TRUE(desk.settle(60 + 3 * slow));
        EXPECT_TRUE(
            desk.run({"expect pins \"Mine\" \"Spare\"", "expect defaults " + toggleJ,
                      "expect defaults Corvane.autoHideNewArrivals absent",
                      "expect defaults Corvane.hungryGlyphIndicatorStyle \"tintedGlyph\"",
                      "expect defaults Corvane.hungryIcons.ignoredBundleIdentifiers absent",
                      "expect defaults Varnholt.hiddenItemIdentifiers [\"com.example.x\"]",
                      "on third expect pins \"Mine\" \"Spare\"", "on third expect defaults " + toggleJ,
                      "on third expect defaults Corvane.autoHideNewArrivals absent",
                      "on third expect defaults Varnholt.hiddenItemIdentifiers [\"com.example.x\"]",
                      "on other expect pins \"Theirs\"", "on other expect defaults " + toggleK}));

        // Within a second of each other, this Mac and the third record a toggle shortcut: the later
        // holds on both. The one recorded here is this Mac's own, and later than what "me" holds:
        // walked back from "two", it is what this Mac brings back to "me", where it holds.
        ASSERT_TRUE(desk.run({"use third", "click control right", "choose \"Configure Items…\"", "wait 1s",
                              "use main", "click control right", "choose \"Configure Items…\"", "wait 1s",
                              "press \"⌃⌥J\"", "key ctrl+opt+l", "key escape", "wait 500ms", "use third",
                              "press \"⌃⌥J\"", "key ctrl+opt+m", "key escape", "use main"}));
        ASSERT_TRUE(desk.settle(60 + 3 * slow));
        EXPECT_TRUE(desk.run({"expect defaults " + toggleM, "on third expect defaults " + toggleM}));

        ASSERT_TRUE(desk.switchTo("me", road.how));
        ASSERT_TRUE(desk.settle(60 + 3 * slow));
        // With the date set back, the shortcut recorded here bears a date before the one "me" holds.
        const std::string& back = road.clockShift && road.clockShift[0] == '-' ? toggleK : toggleL;
        EXPECT_TRUE(desk.holdsWhatMeChanged(back));
        EXPECT_TRUE(desk.run({"on other expect defaults " + back, "on third expect defaults " + toggleM,
                              "on third expect pins \"Mine\" \"Spare\"", "expect icloud quiet 1h"}));
    }
}

} // namespace
