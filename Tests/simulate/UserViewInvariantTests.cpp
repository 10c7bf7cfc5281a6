// The invariants on what the user sees catch what they promise to, broken behind Corvane's back, and
// hold on the roads where nothing is wrong.

#include "Platform/sim/SimEvents.hpp"
#include "Simulator/Commands.hpp"
#include "Simulator/Session.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

using corvane_cli::CommandInterpreter;
using corvane_cli::Session;

class UserView : public ::testing::Test {
  protected:
    void runAll(std::initializer_list<std::string> lines) {
        for (const std::string& line : lines)
            ASSERT_EQ(failureOf(line), "") << line;
    }
    std::string failureOf(const std::string& line) {
        const auto result = interpreter.execute(line);
        return result.ok ? "" : result.error;
    }

    Session session{corvane_cli::SessionOptions{}};
    CommandInterpreter interpreter{session};
};

// "Playback > Next Track" of Lanternfly's item, as the pins store keeps it.
const char* const nextTrackPin =
    R"(defaults write-data Corvane.pinnedActions {"version":1,"pins":[{"id":"5D0C3F4A-1B2C-4D5E-8F90-A1B2C3D4E5F6","name":"Next","bundleIdentifier":"com.lanternfly.player","applicationName":"Lanternfly","statusItem":{"identifier":"com.lanternfly.player.status","label":"Lanternfly","index":0},"path":[{"title":"Playback"},{"title":"Next Track","identifier":"next"}],"hasConfirmedFirstRun":true}]})";

// A press through Accessibility is a pin's: only the end of a stored pin's path is one it may make.
// The user's own clicks through the same menu are theirs.
TEST_F(UserView, APressOfAnEntryNoPinNamesIsCaught) {
    struct Case {
        std::vector<std::string> lines;
        bool caught;
    };
    const std::vector<Case> cases = {
        {{"pin press \"Lanternfly\" \"Playback\" \"Next Track\""}, false},
        {{"pin press \"Lanternfly\" \"Refresh Now\""}, true},
        // The application rebuilt its menu: "Playback" acts by itself now, and is no pin's.
        {{"app menu-entry com.lanternfly.player 0 \"Playback\" plain",
          "pin press \"Lanternfly\" \"Playback\""},
         true},
        {{"click \"Lanternfly\"", "click menu \"Lanternfly\" \"Refresh Now\""}, false},
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(
            runAll({"mac pins", "invariants on", nextTrackPin, "corvane start", "wait 3s"}));
        std::string failure;
        for (const auto& line : c.lines)
            if (failure.empty()) failure = failureOf(line);
        if (failure.empty()) failure = failureOf("wait 1s");
        EXPECT_EQ(failure.find("invariant pin-presses-named") != std::string::npos, c.caught)
            << c.lines.back() << ": " << failure;
    }
}

// The simulated application rebuilds its menu and back: the entry acts by itself, then holds its
// submenu again; what it cannot rebuild is refused.
TEST_F(UserView, AnApplicationRebuildsAnEntryIntoAPlainOneAndBack) {
    ASSERT_NO_FATAL_FAILURE(runAll({"mac pins"}));
    EXPECT_NE(
        failureOf("app menu-entry com.lanternfly.player 0 \"Playback\" submenu").find("no submenu set aside"),
        std::string::npos);
    ASSERT_NO_FATAL_FAILURE(runAll({"app menu-entry com.lanternfly.player 0 \"Playback\" plain"}));
    EXPECT_NE(
        failureOf("app menu-entry com.lanternfly.player 0 \"Playback\" plain").find("already acts by itself"),
        std::string::npos);
    EXPECT_NE(failureOf("app menu-entry com.lanternfly.player 0 \"Nowhere\" plain").find("no entry"),
              std::string::npos);
    ASSERT_NO_FATAL_FAILURE(runAll({"app menu-entry com.lanternfly.player 0 \"Playback\" submenu",
                                    "pin press \"Lanternfly\" \"Playback\" \"Next Track\"",
                                    "expect action com.lanternfly.player \"Playback > Next Track\""}));
}

// On OS 27 a click on the clock opens Notification Center; one that leaves it closed is caught,
// a press that ended elsewhere or a right click is no request to open it.
TEST_F(UserView, AClickOnTheClockThatOpensNothingIsCaught) {
    struct Case {
        const char* down;
        const char* up;
        bool closedBehindCorvanesBack;
        bool caught;
    };
    const std::vector<Case> cases = {
        {"mouse down \"Clock\"", "mouse up", false, false},
        {"mouse down \"Clock\"", "mouse up", true, true},
        {"mouse down \"Clock\"", "mouse up desktop", true, false},
        {"mouse down right \"Clock\"", "mouse up", true, false},
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(runAll({"mac default", "os 27", "invariants on", "corvane start", "wait 3s",
                                        "key ctrl+opt+h", "wait 3s"}));
        ASSERT_EQ(failureOf(c.down), "");
        ASSERT_EQ(failureOf(c.up), "");
        // Corvane answers the click a moment later; closed after that, it is as if nothing answered.
        ASSERT_EQ(failureOf("wait 200ms"), "");
        if (c.closedBehindCorvanesBack) session.mac().setNotificationCenterOpen(false);
        EXPECT_EQ(failureOf("wait 1s").find("invariant clock-opens") != std::string::npos, c.caught)
            << c.down << " / " << c.up;
    }
}

} // namespace
