// Corvane on two simulated Macs of one iCloud account, end to end: the user's edits on either Mac,
// restarts and iCloud's delays, and what each Mac and iCloud hold once the Macs settle.
#include "Tests/sync/SyncMacsSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using synctest::seconds;

// Macs with Xeno and Yarrow ("main", "other", then "third"), signed in to one account whose
// changes reach the other Macs after `latency`, settled on a layout that hides nothing. Each Mac
// takes the device identifier given for it, or makes its own; `first` runs once the first Mac is
// made, before anything else (a clock shift, say).
struct TwoMacs : synctest::SyncMacs {
    explicit TwoMacs(double latency, const std::vector<std::string>& deviceIDs = {},
                     const std::vector<std::string>& first = {}) {
        run({"mac plain"});
        run(first);
        run({"icloud account me", "icloud latency " + seconds(latency)});
        const std::vector<std::string> names = {"main", "other", "third"};
        for (std::size_t i = 0; i < std::max<std::size_t>(2, deviceIDs.size()); ++i) {
            if (i > 0) run({"mac add " + names[i] + " plain", "use " + names[i], "icloud account me"});
            if (i < deviceIDs.size())
                run({"defaults write Corvane.cloudSync.deviceID \"" + deviceIDs[i] + "\""});
            run({"app launch com.example.x \"Xeno\" -:24", "app launch com.example.y \"Yarrow\" -:24",
                 "defaults write Varnholt.didPresentInitialConfiguration true", "corvane start"});
        }
        run({"use main"});
        EXPECT_TRUE(settle(30 + 2 * latency));
    }
};

// This Mac hid Xeno and quit before the edit went up; the next run sent the rule before any scan
// had named Xeno. Later, the other Mac's user shows Xeno, and `gap` seconds on, before that change
// has reached this Mac, something here sends the name along: a pass for another edit (Yarrow
// hidden), or Xeno's application starting, whose scan names the item. Sending a name changes no
// placement: the other Mac's later choice stands on both Macs, whatever the delays.
TEST(SyncTwoMacs, ANameSentForAHiddenRuleNeverUndoesAnotherMacsLaterChoice) {
    for (const double latency : {1.0, 20.0, 60.0})
        for (const double gap : {0.5, 5.0, 30.0})
            for (const bool byLaunch : {false, true}) {
                SCOPED_TRACE("latency " + std::to_string(latency) + " s, gap " + std::to_string(gap) +
                             " s, " + (byLaunch ? "Xeno launched" : "Yarrow hidden"));
                TwoMacs macs(latency);
                ASSERT_TRUE(macs.move("main", "Xeno", "Hidden"));
                ASSERT_TRUE(macs.run({"wait 500ms", "corvane quit"}));
                if (byLaunch) ASSERT_TRUE(macs.run({"app quit com.example.x"}));
                ASSERT_TRUE(macs.run(
                    {"corvane start", "wait " + seconds(10 + latency),
                     "on other expect defaults Varnholt.hiddenItemIdentifiers [\"com.example.x\"]"}));
                ASSERT_TRUE(macs.move("other", "Xeno", "Shown"));
                ASSERT_TRUE(macs.run({"wait " + seconds(gap)}));
                if (byLaunch)
                    ASSERT_TRUE(macs.run({"app launch com.example.x \"Xeno\" -:24"}));
                else
                    ASSERT_TRUE(macs.move("main", "Yarrow", "Hidden"));
                const std::string hidden = byLaunch ? "[]" : "[\"com.example.y\"]";
                EXPECT_TRUE(
                    macs.run({"wait " + seconds(30 + 2 * latency),
                              "expect defaults Varnholt.hiddenItemIdentifiers " + hidden,
                              "on other expect defaults Varnholt.hiddenItemIdentifiers " + hidden,
                              "expect icloud layout visible \"com.example.x\"", "expect icloud quiet 5m"}));
            }
}

// Another device wrote stamps of the clock's first millisecond into iCloud, which the date reader
// takes though their millisecond begins before the clock's range: a rule showing Xeno, which main
// hid since, and one hiding Yarrow, which no Mac has placed. They stay the oldest stamps there are:
// Xeno stays hidden and Yarrow is hidden on both Macs, neither Mac refuses what the other sends, and
// iCloud goes quiet after a few writes.
TEST(SyncTwoMacs, StampsOfTheClocksFirstMillisecondStayTheOldestAndICloudGoesQuiet) {
    for (const double latency : {1.0, 20.0}) {
        SCOPED_TRACE("latency " + std::to_string(latency) + " s");
        TwoMacs macs(latency);
        ASSERT_TRUE(macs.move("main", "Xeno", "Hidden"));
        ASSERT_TRUE(
            macs.run({"wait " + seconds(10 + 2 * latency),
                      "on other expect defaults Varnholt.hiddenItemIdentifiers [\"com.example.x\"]"}));

        SyncedLayout layout = macs.iCloudLayout();
        const auto placeholder = [](int n) {
            return SyncStamp{std::chrono::sys_days{std::chrono::year{2001} / 1 / 1} + std::chrono::hours(n),
                             "ANCIENT"};
        };
        layout.items["com.example.x"] = {SyncedPlacement::visible, "com.example.x", "Xeno", placeholder(1)};
        layout.items["com.example.y"] = {SyncedPlacement::hidden, "com.example.y", "Yarrow", placeholder(2)};
        std::string bytes = layout.encoded();
        for (const auto& [from, to] :
             {std::pair{"2001-01-01T01:00:00.000Z", "1677-09-21T00:12:43.145225Z"},
              std::pair{"2001-01-01T02:00:00.000Z", "1677-09-21T00:12:43.145999Z"}}) {
            const auto at = bytes.find(from);
            ASSERT_NE(at, std::string::npos);
            bytes.replace(at, std::string(from).size(), to);
        }
        const std::size_t writesBefore = macs.server().writes.size();
        macs.server().writeFromDevice("me", SyncedLayout::storeKey, bytes, macs.session.mac().uptime());

        const std::string hidden = "[\"com.example.x\",\"com.example.y\"]";
        EXPECT_TRUE(macs.run({"wait " + seconds(30 + 4 * latency), "expect sync upToDate",
                              "on other expect sync upToDate",
                              "expect defaults Varnholt.hiddenItemIdentifiers " + hidden,
                              "on other expect defaults Varnholt.hiddenItemIdentifiers " + hidden,
                              "expect icloud layout hidden \"com.example.x\"", "expect icloud quiet 10m"}));
        EXPECT_LE(macs.server().writes.size() - writesBefore, 4u) << "writes, the other device's included";
        const SyncedLayout settled = macs.iCloudLayout();
        for (const auto& [id, rule] : settled.items)
            EXPECT_LE(rule.stamp.modifiedAt, SyncStamp::latest()) << id;
        EXPECT_EQ(settled.items.at("com.example.y").stamp, (SyncStamp{SyncStamp::earliest(), "ANCIENT"}));
    }
}

// The clock past the latest date a stamp takes from it: every change is stamped there, or just
// after the entry it replaces. Main hides Xeno; then the other Mac's user shows Xeno and hides
// Yarrow. Whichever way the device identifiers sort, with two Macs or three, the later choice holds
// on every Mac, and iCloud goes quiet, also when changes reach the other Macs at once.
TEST(SyncTwoMacs, WithTheClockPastTheLatestStampALaterChoiceStillHolds) {
    for (const double latency : {0.0, 2.0})
        for (const std::size_t count : {2u, 3u})
            for (const bool ascending : {true, false}) {
                std::vector<std::string> ids = {"11111111-0000-4000-8000-000000000000",
                                                "22222222-0000-4000-8000-000000000000",
                                                "33333333-0000-4000-8000-000000000000"};
                ids.resize(count);
                if (!ascending) std::reverse(ids.begin(), ids.end());
                SCOPED_TRACE("latency " + std::to_string(latency) + " s, " + std::to_string(count) +
                             " Macs, ids " + (ascending ? "ascending" : "descending"));
                TwoMacs macs(latency, ids, {"clock shift 36500d", "clock shift 36500d"});
                ASSERT_TRUE(macs.move("main", "Xeno", "Hidden"));
                ASSERT_TRUE(macs.settle(10 + 2 * latency));
                ASSERT_TRUE(macs.run(
                    {"on other expect defaults Varnholt.hiddenItemIdentifiers [\"com.example.x\"]"}));
                ASSERT_TRUE(macs.move("other", "Xeno", "Shown"));
                ASSERT_TRUE(macs.move("other", "Yarrow", "Hidden"));
                ASSERT_TRUE(macs.settle(30 + 4 * latency));
                EXPECT_TRUE(macs.settle(300, 0)) << "quiet";
                const std::string hidden = "[\"com.example.y\"]";
                for (const char* mac : {"main", "other", "third"}) {
                    if (std::string(mac) == "third" && count < 3) continue;
                    EXPECT_TRUE(macs.run({std::string("on ") + mac +
                                          " expect defaults Varnholt.hiddenItemIdentifiers " + hidden}));
                }
                EXPECT_TRUE(macs.run({"expect icloud layout visible \"com.example.x\""}));
                for (const auto& [id, rule] : macs.iCloudLayout().items)
                    EXPECT_LE(rule.stamp.modifiedAt, std::chrono::sys_days{std::chrono::year{2200} / 1 / 1})
                        << id << ": earlier versions read it";
            }
}

// A rule main hid while the clock read 2226 keeps that change's stamp once the clock is set right.
// Main's user shows Xeno again, then the other Mac's user hides it, then main's shows it: each
// later choice holds on both Macs, whichever way the device identifiers sort, and iCloud goes
// quiet. A restart of main between the choices changes nothing.
TEST(SyncTwoMacs, ARuleStampedWhileTheClockReadFarAheadChangesOnceTheClockIsRight) {
    for (const double latency : {0.0, 2.0})
        for (const bool ascending : {true, false}) {
            SCOPED_TRACE("latency " + std::to_string(latency) + " s, ids " +
                         (ascending ? "ascending" : "descending"));
            std::vector<std::string> ids = {"11111111-0000-4000-8000-000000000000",
                                            "22222222-0000-4000-8000-000000000000"};
            if (!ascending) std::reverse(ids.begin(), ids.end());
            TwoMacs macs(latency, ids, {"clock shift 36500d", "clock shift 36500d"});
            ASSERT_TRUE(macs.move("main", "Xeno", "Hidden"));
            ASSERT_TRUE(macs.settle(10 + 2 * latency));
            ASSERT_TRUE(macs.run({"clock shift -36500d", "clock shift -36500d"}));
            const struct {
                const char* mac;
                const char* to;
                const char* hidden;
            } steps[] = {
                {"main", "Shown", "[]"}, {"other", "Hidden", "[\"com.example.x\"]"}, {"main", "Shown", "[]"}};
            for (const auto& step : steps) {
                SCOPED_TRACE(std::string(step.mac) + " moves Xeno to " + step.to);
                ASSERT_TRUE(macs.move(step.mac, "Xeno", step.to));
                ASSERT_TRUE(macs.settle(30 + 4 * latency));
                EXPECT_TRUE(macs.settle(300, 0)) << "quiet";
                EXPECT_TRUE(macs.run(
                    {std::string("expect defaults Varnholt.hiddenItemIdentifiers ") + step.hidden,
                     std::string("on other expect defaults Varnholt.hiddenItemIdentifiers ") + step.hidden}));
                ASSERT_TRUE(macs.run({"corvane quit", "wait 1s", "corvane start"}));
                ASSERT_TRUE(macs.settle(30));
            }
            EXPECT_TRUE(macs.settle(300, 0)) << "quiet after the restart";
        }
}

// The name of a hidden rule sent while every clock reads past the latest date a stamp takes from
// it: main hid Xeno without its name, the other Mac's user shows Xeno, and before that reaches main
// main learns the name (Xeno's application starts) or hides Yarrow. Both changes are stamped from
// the one held date, so only the stamps' order tells them apart: the other Mac's later choice must
// still stand on both Macs, whichever way the device identifiers sort.
TEST(SyncTwoMacs, ANameSentWhileTheClocksAreHeldNeverUndoesAnotherMacsLaterChoice) {
    for (const double latency : {1.0, 20.0})
        for (const bool ascending : {true, false})
            for (const bool byLaunch : {false, true}) {
                std::vector<std::string> ids = {"11111111-0000-4000-8000-000000000000",
                                                "22222222-0000-4000-8000-000000000000"};
                if (!ascending) std::reverse(ids.begin(), ids.end());
                SCOPED_TRACE("latency " + std::to_string(latency) + " s, ids " +
                             (ascending ? "ascending, " : "descending, ") +
                             (byLaunch ? "Xeno launched" : "Yarrow hidden"));
                TwoMacs macs(latency, ids, {"clock shift 36500d", "clock shift 36500d"});
                ASSERT_TRUE(macs.move("main", "Xeno", "Hidden"));
                ASSERT_TRUE(macs.run({"wait 500ms", "corvane quit"}));
                if (byLaunch) ASSERT_TRUE(macs.run({"app quit com.example.x"}));
                ASSERT_TRUE(macs.run({"corvane start"}));
                ASSERT_TRUE(macs.settle(10 + latency));
                ASSERT_TRUE(macs.run(
                    {"on other expect defaults Varnholt.hiddenItemIdentifiers [\"com.example.x\"]"}));
                ASSERT_TRUE(macs.move("other", "Xeno", "Shown"));
                ASSERT_TRUE(macs.run({"wait 500ms"}));
                if (byLaunch)
                    ASSERT_TRUE(macs.run({"app launch com.example.x \"Xeno\" -:24"}));
                else
                    ASSERT_TRUE(macs.move("main", "Yarrow", "Hidden"));
                const std::string hidden = byLaunch ? "[]" : "[\"com.example.y\"]";
                ASSERT_TRUE(macs.settle(30 + 2 * latency));
                EXPECT_TRUE(macs.settle(300, 0)) << "quiet";
                EXPECT_TRUE(macs.run({"expect defaults Varnholt.hiddenItemIdentifiers " + hidden,
                                      "on other expect defaults Varnholt.hiddenItemIdentifiers " + hidden,
                                      "expect icloud layout visible \"com.example.x\""}));
            }
}

} // namespace
