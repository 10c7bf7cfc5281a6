// A change of the hidden set made outside the configuration (a new arrival's decision, a synced
// layout, a rescan of the collapsed bar) moves items by one road: the manager's relayout, which reads
// the bar as the user keeps it (Configure expands a collapsed bar only while it is open) and starts
// the apply that leaves the stored start state alone. A second road would read the bar Configure
// expanded for itself as the user's. So the relayout's choice and the run it starts are made in
// one file, and every other file asks for the relayout.

#include "Tests/runtime/SourceTreeSupport.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace {

// The files outside the allowed ones whose code (comments left out) holds the pattern.
std::set<std::string> filesUsing(const std::regex& pattern, const std::set<std::string>& allowed) {
    static const std::regex lineComment("//[^\n]*");
    std::set<std::string> found;
    source_tree::forEachSourceFile(source_tree::root(), {"Sources", "Simulator"},
                                   [&](const std::string& path, const std::string& text) {
                                       if (allowed.contains(path)) return;
                                       const std::string code = std::regex_replace(text, lineComment, "");
                                       if (std::regex_search(code, pattern)) found.insert(path);
                                   });
    return found;
}

TEST(HiddenChangeSources, OneFileChoosesWhatAChangeOfTheHiddenSetDoesToTheBar) {
    ASSERT_FALSE(source_tree::root().empty());
    const std::string relayout = "Sources/hiding/MenuBarManager+ConfiguredHidden.cpp";
    EXPECT_EQ(filesUsing(std::regex(R"(HiddenChangeRelayout::action\s*\()"),
                         {relayout, "Sources/items/HiddenChangeRelayout.cpp"}),
              std::set<std::string>{});
    EXPECT_EQ(filesUsing(std::regex(R"(startAfterHiddenChange\s*\()"),
                         {relayout, "Sources/hiding/ConfigurationApply.cpp",
                          "Sources/hiding/ConfigurationApply.hpp"}),
              std::set<std::string>{});
}

// Which side an item belongs on is read from the hidden set by its rules, which also resolve an
// item that follows another (a further copy's item): a hiding file that looks an item's identifier
// up in the set itself would place such an item by a rule it does not have; so would the tray's put
// back of an item it showed.
TEST(HiddenChangeSources, HidingReadsAnItemsSideThroughTheHiddenRules) {
    ASSERT_FALSE(source_tree::root().empty());
    std::set<std::string> lookups = filesUsing(
        std::regex(R"((hiddenRules\(\)|hiddenItemIdentifiers(\.get\(\)|->))\s*\.?\s*contains\s*\()"),
        {"Sources/hiding/ConfiguredHiddenRules.cpp"});
    std::erase_if(lookups, [](const std::string& path) {
        return !path.starts_with("Sources/hiding/") && !path.starts_with("Sources/tray/");
    });
    EXPECT_EQ(lookups, std::set<std::string>{});
}

TEST(HiddenChangeSources, TheCheckSeesCallsAndSkipsComments) {
    const std::regex pattern(R"(startAfterHiddenChange\s*\()");
    static const std::regex lineComment("//[^\n]*");
    EXPECT_TRUE(std::regex_search(std::string("apply_->startAfterHiddenChange (true);"), pattern));
    EXPECT_FALSE(std::regex_search(
        std::regex_replace(std::string("// startAfterHiddenChange(true) is not called here"), lineComment,
                           ""),
        pattern));
}

} // namespace
