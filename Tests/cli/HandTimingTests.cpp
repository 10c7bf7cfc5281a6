// The user's hand coming down at each moment of Corvane's gestures, end to end: a tray press in
// place and by relocation, the clock's replayed click, a pin's click. Whatever the moment and however
// long the hold, nothing of Corvane's ends the user's press, the pointer stays under the hand, no
// button of Corvane's is left down, and nothing fails: what was asked for opens once the hand is up
// in time, or stays closed when the hold outlasted its moment.
#include "Platform/sim/SimEvents.hpp"
#include "Simulator/Commands.hpp"
#include "Simulator/Runner.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using corvane_cli::CommandInterpreter;
using corvane_cli::Session;

struct Road {
    const char* name;
    std::vector<std::string> preamble; // up to the gesture's start, which is the last line
    std::vector<std::string> after;    // checks once the hand is up again
};

const std::vector<Road>& roads() {
    static const std::vector<Road> table = {
        {"relocation",
         {"mac default", "corvane start", "wait 6s", "press \"Got It\"", "click control", "wait 2s",
          "click control", "wait 2s", "app launch com.example.newt \"Newt\" newt.item:22", "wait 3s",
          "fault press-ignored \"Quillnote\"", "tray activate \"Quillnote\""},
         {"wait 8s", "expect activations com.quillnote.mac 0", "expect no error", "expect collapsed"}},
        {"in place",
         {"mac default", "corvane start", "wait 6s", "press \"Got It\"", "click control", "wait 2s",
          "fault press-ignored \"Ottertype\"", "press cell \"Ottertype\""},
         {"wait 3s", "expect activations com.ottertype.input 0", "expect no error", "expect expanded"}},
        {"clock",
         {"mac notch", "os 27", "defaults write Varnholt.didPresentInitialConfiguration true",
          "defaults write Varnholt.hiddenItemIdentifiers [\"com.example.beta\"]",
          "app launch com.example.alpha \"Alpha\" alpha:24", "app launch com.example.beta \"Beta\" beta:24",
          "corvane start", "wait 1s", "click control", "wait 3s", "mouse down \"Clock\"", "mouse up"},
         {"wait 2s", "expect allowlist hides \"Beta\"", "expect collapsed"}},
    };
    return table;
}

TEST(HandTiming, AHandAtAnyMomentOfAGestureKeepsItsPressAndThePointer) {
    // From before Corvane's press to after its gesture, holds shorter and longer than a click waits.
    const int moments[] = {20, 60, 110, 160, 300, 450, 600, 650, 660, 700, 900};
    const int holds[] = {400, 4000};
    for (const auto& road : roads())
        for (int ms : moments)
            for (int hold : holds) {
                SCOPED_TRACE(std::string(road.name) + ", hand at " + std::to_string(ms) + " ms for " +
                             std::to_string(hold) + " ms");
                Session session{corvane_cli::SessionOptions{}};
                CommandInterpreter interpreter{session};
                auto run = [&](const std::string& line) {
                    const auto result = interpreter.execute(line);
                    EXPECT_TRUE(result.ok) << line << ": " << result.error;
                    return result.ok;
                };
                bool ok = true;
                for (const auto& line : road.preamble)
                    ok = ok && run(line);
                ASSERT_TRUE(ok);
                run("wait " + std::to_string(ms) + "ms");
                run("mouse down desktop");
                run("wait " + std::to_string(hold) + "ms");
                run("expect pointer desktop");
                EXPECT_EQ(sim::postedHeldMouseButtons(session.mac()), 0u);
                run("mouse up");
                for (const auto& line : road.after)
                    run(line);
                run("expect no event \"an earlier press was never released\"");
            }
}

} // namespace
