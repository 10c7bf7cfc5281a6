// Whether Corvane's own control is still laid out is read on past the agent scan's window limit:
// a scan cut at its sixteenth window cannot tell a control past it from one that is gone. This
// keeps the scan's count of Corvane's own items from deciding that anywhere.

#include "SourceTreeSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
