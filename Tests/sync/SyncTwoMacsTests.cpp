// Corvane on two simulated Macs of one iCloud account, end to end: the user's edits on either Mac,
// restarts and iCloud's delays, and what each Mac and iCloud hold once the Macs settle.
#include "Platform/sim/SimCloud.hpp"
#include "Simulator/Commands.hpp"
#include "Sources/sync/SyncedLayout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using corvane_cli::CommandInterpreter;
using corvane_cli::Session;

std::string seconds(double value) {
    return std::to_string(static_cast<int>(value * 1000)) + "ms";
}

// Two Macs with Xeno and Yarrow, signed in to one account whose changes reach the other Mac after
// `latency`, settled on a layout that hides nothing.
struct TwoMacs {
    explicit TwoMacs(double latency) {
        run({"mac plain", "icloud account me", "icloud latency " + seconds(latency)});
        for (const char* mac : {"main", "other"}) {
            if (std::string(mac) == "other") run({"mac add other plain", "use other", "icloud account me"});
            run({"app launch com.example.x \"Xeno\" -:24", "app launch com.example.y \"Yarrow\" -:24",
                 "defaults write Varnholt.didPresentInitialConfiguration true", "corvane start"});
        }
        run({"use main", "wait " + seconds(30 + 2 * latency)});
    }

    // Runs each line; the first that fails is reported with its text.
    bool run(const std::vector<std::string>& lines) {
        for (const auto& line : lines) {
            const auto result = interpreter.execute(line);
            if (!result.ok) {
                ADD_FAILURE() << line << ": " << result.error;
                return false;
            }
        }
        return true;
    }
    // Moves an item between the configuration's lists on one Mac, as its user does. An apply that
    // a change from the other Mac started locks the lists and closes them when it ends: the user
    // then opens them again.
    bool move(const std::string& mac, const std::string& item, const std::string& to) {
        const std::string drag = "drag \"" + item + "\" to \"" + to + "\"";
        for (int attempt = 0;; ++attempt) {
            if (!run({"use " + mac, "click control right", "choose \"Configure Items…\"", "wait 1s"}))
                return false;
            if (interpreter.execute(drag).ok) return run({"use main"});
            if (attempt == 10) return run({drag});
            if (!run({"key escape", "wait 1s"})) return false;
        }
    }
    sim::ICloudServer& server() { return session.mac().service<sim::CloudClient>().server(); }
    SyncedLayout iCloudLayout() {
        return std::get<SyncedLayout>(
            SyncedLayout::decoded(server().accounts["me"].values[SyncedLayout::storeKey]));
    }

    Session session{corvane_cli::SessionOptions{}};
    CommandInterpreter interpreter{session};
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

} // namespace
