// Whether a user chose a synced value is decided in one place: where the ledger stamps the snapshot
// (the local side reports what it holds without a choice, and the stamp carries it from there). A
// stamp's flag set anywhere else would let one road send a default as a choice, or a choice as none,
// so only the record and its codec (SyncedLayout) and the ledger (SyncLedger.cpp) touch it.

#include "Tests/runtime/SourceTreeSupport.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace {

// The places in a text where a stamp's `chosen` member is named, comments left out.
int chosenMembers(const std::string& text) {
    static const std::regex lineComment("//[^\n]*");
    static const std::regex member(
        R"(\.chosen\b|\bchosen\s*=|SyncStamp\s*\w*\s*\{[^{};]*,\s*(true|false)\s*\})");
    const std::string code = std::regex_replace(text, lineComment, "");
    return static_cast<int>(std::distance(std::sregex_iterator(code.begin(), code.end(), member), {}));
}

TEST(SyncChoiceSources, TheCheckFindsEveryWayToTheFlag) {
    EXPECT_EQ(chosenMembers(R"(
        stamp.chosen = false;
        bool a = rule.stamp.chosen;
        SyncStamp s{date, id, false};
        // stamp.chosen = true;
        bool chosenByUser = true; int unchosen = 0;
    )"),
              3);
}

TEST(SyncChoiceSources, OnlyTheLedgerDecidesWhetherAUserChoseAValue) {
    const auto base = source_tree::root();
    ASSERT_FALSE(base.empty()) << "the source tree was not found";
    const std::set<std::string> allowed = {"Sources/sync/SyncedLayout.hpp", "Sources/sync/SyncedLayout.cpp",
                                           "Sources/sync/SyncLedger.cpp"};
    int files = 0;
    // The stamp is sync's own: the layering test keeps every other folder from reaching it.
    source_tree::forEachSourceFile(
        base, {"Sources/sync"}, [&](const std::string& path, const std::string& text) {
            ++files;
            if (allowed.contains(path)) return;
            EXPECT_EQ(chosenMembers(text), 0) << path << " touches a stamp's chosen flag";
        });
    EXPECT_GT(files, 10);
}

// A synced layout's hidden set holds rules nobody chose (another Mac's defaults): adopted as it
// stands, it would change what this Mac shows for them. Sync adopts what `SyncLedger::hiddenHere`
// makes of it.
TEST(SyncChoiceSources, NoSyncedHiddenSetIsAdoptedAsItStands) {
    const auto base = source_tree::root();
    ASSERT_FALSE(base.empty()) << "the source tree was not found";
    static const std::regex lineComment("//[^\n]*");
    static const std::regex adoptsWhole(R"(adoptHiddenRules\s*\([^;]*hiddenItemIdentifiers\s*\(\s*\))");
    int adoptions = 0;
    source_tree::forEachSourceFile(base, {"Sources"}, [&](const std::string& path, const std::string& text) {
        const std::string code = std::regex_replace(text, lineComment, "");
        EXPECT_FALSE(std::regex_search(code, adoptsWhole)) << path << " adopts a synced hidden set whole";
        if (code.find("SyncLedger::hiddenHere(") != std::string::npos) ++adoptions;
    });
    EXPECT_GT(adoptions, 0);
}

} // namespace
