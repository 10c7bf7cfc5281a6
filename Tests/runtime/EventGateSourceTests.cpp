// Every event Corvane posts leaves through one gate (Sources/items/EventGate), which keeps the
// user's hand apart from Corvane's own gestures: nothing starts under a held button, nothing more
// goes out once the hand came down, and the pointer is never moved under it. A post, a warp or a
// reading of the buttons anywhere else would bypass all three, so this check refuses them in
// Corvane's sources outside the gate.

#include "Tests/runtime/SourceTreeSupport.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const gateFiles[] = {"Sources/items/EventGate.cpp", "Sources/items/EventGate.hpp"};

// The calls of the text that only the gate may make, as "line: call".
std::vector<std::string> bypasses(const std::string& text) {
    static const std::regex lineComment("//[^\n]*");
    static const std::regex call(
        R"(\bcg::(postEvent|postEventToPid|warpMouseCursorPosition|)"
        R"(pressedMouseButtons|eventSourceButtonState|eventSourceCounterForEventType)\s*\()");
    std::vector<std::string> found;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        const std::string code = std::regex_replace(line, lineComment, "");
        for (std::sregex_iterator it(code.begin(), code.end(), call), end; it != end; ++it)
            found.push_back(std::to_string(number) + ": " + (*it)[1].str());
    }
    return found;
}

TEST(EventGateSources, TheCheckFindsEveryWayAround) {
    const std::string text = "cg::postEvent(cg::EventTapLocation::session, *down);\n"
                             "    cg::postEventToPid (pid, *key);\n"
                             "// cg::warpMouseCursorPosition(p); in a comment\n"
                             "if (cg::pressedMouseButtons() != 0) return;\n"
                             "cg::warpMouseCursorPosition(p); cg::eventSourceButtonState(s, b);\n"
                             "EventGate::postKeyToPid(pid, *key); cg::createEvent(nullptr);\n";
    EXPECT_EQ(bypasses(text),
              (std::vector<std::string>{"1: postEvent", "2: postEventToPid", "4: pressedMouseButtons",
                                        "5: warpMouseCursorPosition", "5: eventSourceButtonState"}));
}

TEST(EventGateSources, OnlyTheGatePostsEventsOrReadsTheButtons) {
    const auto base = source_tree::root();
    ASSERT_FALSE(base.empty()) << "the source tree was not found";
    std::vector<std::string> offenders;
    bool sawGate = false;
    source_tree::forEachSourceFile(base, {"Sources"}, [&](const std::string& path, const std::string& text) {
        for (const char* gate : gateFiles)
            if (path == gate) {
                sawGate = sawGate || !bypasses(text).empty();
                return;
            }
        for (const auto& found : bypasses(text))
            offenders.push_back(path + ":" + found);
    });
    EXPECT_TRUE(sawGate) << "the gate itself was not found where this check looks for it";
    EXPECT_TRUE(offenders.empty()) << [&] {
        std::string list = "post through EventGate instead:\n";
        for (const auto& o : offenders)
            list += "  " + o + "\n";
        return list;
    }();
}

} // namespace
