// How the next launch starts is the user's own choice: only the one writer the collapse and the
// expand call may store it, so that a refusal, a failure or a bar shown for a moment on some other
// road cannot store it by a write of its own.

#include "SourceTreeSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(StartStateSources, OnlyTheOneWriterStoresTheStartState) {
    const auto base = source_tree::root();
    ASSERT_FALSE(base.empty());
    std::vector<std::string> writers;
    source_tree::forEachSourceFile(base, {"Sources"}, [&](const std::string& path, const std::string& text) {
        for (auto at = text.find("shouldStartCollapsed"); at != std::string::npos;
             at = text.find("shouldStartCollapsed", at + 1)) {
            // A write names the key as the first argument of a set call.
            const auto line = text.rfind('\n', at);
            const std::string before = text.substr(line + 1, at - line - 1);
            if (before.find(".set(") == std::string::npos) continue;
            writers.push_back(path);
        }
    });
    EXPECT_EQ(writers, std::vector<std::string>{"Sources/hiding/MenuBarManager+Collapse.cpp"})
        << "store it through MenuBarManager::storeStartCollapsed in " << ::testing::PrintToString(writers);
}
