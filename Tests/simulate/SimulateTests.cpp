// Seeded user days: the same seed gives the same day, the invariants catch what they promise to
// catch, and delta debugging keeps only what a failure needs.

#include "Platform/runtime/UserDefaults.hpp"
#include "Platform/sim/SimEvents.hpp"
#include "Simulator/Commands.hpp"
#include "Simulator/Runner.hpp"
#include "Simulator/Simulate.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using corvane_cli::CommandInterpreter;
using corvane_cli::DayOptions;
using corvane_cli::Session;

DayOptions shortDay(std::uint64_t seed) {
    DayOptions options;
    options.seed = seed;
    options.stepsPerDay = 15;
    return options;
}

TEST(SimulatedDays, TheSameSeedGivesTheSameDayAndAnotherSeedAnother) {
    const auto first = corvane_cli::simulateDay(shortDay(11));
    const auto again = corvane_cli::simulateDay(shortDay(11));
    const auto other = corvane_cli::simulateDay(shortDay(12));
    EXPECT_FALSE(first.failure) << *first.failure << "\n" << first.reproduction;
    EXPECT_GT(first.steps, 25u);
    EXPECT_EQ(first.script, again.script);
    EXPECT_EQ(first.traceHash, again.traceHash);
    EXPECT_NE(first.traceHash, other.traceHash);
}

TEST(SimulatedDays, TwoMacsOverTwoDaysHoldEveryInvariant) {
    DayOptions options = shortDay(5);
    options.macs = 2;
    options.days = 2;
    const auto report = corvane_cli::simulateDay(options);
    EXPECT_FALSE(report.failure) << *report.failure << "\n" << report.reproduction;
    bool addressedSecond = false;
    for (const auto& line : report.script)
        addressedSecond = addressedSecond || line.rfind("on mac2 ", 0) == 0;
    EXPECT_TRUE(addressedSecond);
}

// A Mac on which each invariant is broken by hand, behind Corvane's back.
class BrokenInvariant : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* line : {"mac plain", "invariants on", "corvane start", "wait 3s"})
            ASSERT_TRUE(interpreter.execute(line).ok) << line;
    }
    std::string failureOf(const std::string& line) {
        const auto result = interpreter.execute(line);
        return result.ok ? "" : result.error;
    }

    Session session{corvane_cli::SessionOptions{}};
    CommandInterpreter interpreter{session};
};

TEST_F(BrokenInvariant, AButtonLeftDownOrAHiddenCursor) {
    const auto center = sim::itemCenter(session.mac(), *session.mac().findItem("Clock"));
    sim::userMouse(session.mac(), cg::EventType::leftMouseDown, *center);
    EXPECT_NE(failureOf("wait 1s").find("invariant mouse-released: a mouse button is down"),
              std::string::npos);
    sim::userMouse(session.mac(), cg::EventType::leftMouseUp, *center);
    EXPECT_EQ(failureOf("wait 1s"), "");
}

TEST_F(BrokenInvariant, AConfiguredItemLostWithoutTheUser) {
    ASSERT_EQ(
        failureOf(
            R"(defaults write Varnholt.hiddenItemIdentifiers ["com.example.gone", "com.example.kept"])"),
        "");
    session.mac()
        .defaults("com.brimloft.corvane")
        .set("Varnholt.hiddenItemIdentifiers",
             rt::PlistValue(rt::PlistValue::Array{rt::PlistValue("com.example.kept")}));
    EXPECT_NE(failureOf("wait 1s").find(
                  "invariant configuration-kept: com.example.gone left the stored configuration"),
              std::string::npos);
}

TEST_F(BrokenInvariant, AValueSetAsideAsUnreadable) {
    EXPECT_NE(failureOf("defaults write Corvane.pinnedActions.unreadable 1")
                  .find("invariant defaults-decodable: Corvane.pinnedActions.unreadable was set aside"),
              std::string::npos);
}

TEST(BrokenInvariants, AConfiguredHiddenItemShowingWhileCollapsed) {
    Session session{corvane_cli::SessionOptions{}};
    CommandInterpreter interpreter{session};
    for (const char* line : {"mac default", "invariants on", "corvane start", "wait 3s", "expect collapsed"})
        ASSERT_TRUE(interpreter.execute(line).ok) << line;
    // The system puts Quillnote at the right end, beside the clock, behind Corvane's back.
    const auto quillnote = session.mac().findItem("Quillnote");
    ASSERT_TRUE(quillnote);
    session.mac().setPreferredPosition(*quillnote, 0);
    session.mac().layoutNow();
    const auto result = interpreter.execute("wait 1s");
    EXPECT_NE(result.error.find("invariant collapsed-hides: com.quillnote.mac"), std::string::npos)
        << result.error;
}

TEST(DeltaDebugging, KeepsOnlyTheCommandsTheFailureNeeds) {
    const std::vector<std::string> preamble = {"mac plain", "invariants on"};
    std::vector<std::string> lines;
    for (int i = 0; i < 12; ++i) {
        lines.push_back("wait 1s");
        lines.push_back(i % 2 ? "trust off" : "trust on");
        if (i == 7) lines.push_back("defaults write Corvane.newArrivals.pending.unreadable 1");
    }
    const auto kept = corvane_cli::minimizeScript(preamble, lines, "defaults-decodable",
                                                  corvane_cli::SessionOptions{}, 200);
    EXPECT_EQ(kept, std::vector<std::string>{"defaults write Corvane.newArrivals.pending.unreadable 1"});
}

TEST(DeltaDebugging, AFailingDayPrintsAScenarioThatReproducesIt) {
    // The reproduction is a scenario file: `corvane run` fails it on the same invariant.
    const std::string scenario = "mac plain\ninvariants on\nwait 1s\ndefaults write Corvane.x.unreadable 1\n";
    std::ostringstream out, err;
    EXPECT_FALSE(corvane_cli::runScenarioText(scenario, "repro", {}, out, err));
    EXPECT_EQ(err.str(), "repro:4: invariant defaults-decodable: Corvane.x.unreadable was set aside\n");
}

} // namespace
