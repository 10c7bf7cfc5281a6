// The system menu bar agent keeps one window per hosting application in bar order, so the window a
// reader needs (Corvane's own control, the clock, an application's item) may stand anywhere in its
// list. Every reader goes through the scanner's one walk of those windows, which reads on past any
// count and says when a bound cut it; these checks refuse the other ways in: a second read of the
// window list, which could stop at a count of its own and take what it saw for the whole bar, and a
// verdict on the own control drawn from the scan's count.

#include "SourceTreeSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using source_tree::occurrences;

TEST(AgentReadSources, NoVerdictOnTheOwnControlComesFromTheCutScan) {
    const auto base = source_tree::root();
    ASSERT_FALSE(base.empty());
    std::vector<std::string> readers;
    source_tree::forEachSourceFile(base, {"Sources"}, [&](const std::string& path, const std::string& text) {
        if (path.starts_with("Sources/items/MenuBarAgentScanner")) return;
        if (text.find("ownItemCount") != std::string::npos) readers.push_back(path);
    });
    EXPECT_TRUE(readers.empty()) << "read MenuBarAgentScanner::isProcessItemLaidOut instead in "
                                 << ::testing::PrintToString(readers);
}

TEST(AgentReadSources, TheAgentsWindowListIsReadByOneWalkOnly) {
    const auto base = source_tree::root();
    ASSERT_FALSE(base.empty());
    const std::string scanner = "Sources/items/MenuBarAgentScanner.cpp";
    std::vector<std::string> listReaders;
    std::string scannerText;
    source_tree::forEachSourceFile(base, {"Sources"}, [&](const std::string& path, const std::string& text) {
        if (path == scanner) scannerText = text;
        for (std::size_t i = 0; i < occurrences(text, "\"AXWindows\""); ++i)
            listReaders.push_back(path);
    });
    ASSERT_FALSE(scannerText.empty());
    EXPECT_EQ(listReaders, std::vector<std::string>{scanner})
        << "the window list is read once, by agentWindows; read the agent through walkAgentSlots "
           "(or the scanner's functions built on it)";
    // agentWindows is defined once and called once, by the walk.
    EXPECT_EQ(occurrences(scannerText, "agentWindows("), 2u)
        << "only walkAgentSlots may take the agent's window list";
}
