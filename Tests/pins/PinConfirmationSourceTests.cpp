// A pin becomes confirmed in one place: PinnedActionStore::confirm, which grants it only while the
// pin still leads to the item the question named. Any other write of the flag in Corvane's sources
// may clear it, keep it for the same item, or read it from the stored document; one that could set
// it for whatever the pin holds by then is refused here.

#include "Tests/runtime/SourceTreeSupport.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Every assignment to the flag in a text: its right-hand side, up to the semicolon.
std::vector<std::string> confirmationWrites(const std::string& text) {
    static const std::regex lineComment("//[^\n]*");
    static const std::regex write(R"(hasConfirmedFirstRun\s*=(?!=)\s*([^;]*);)");
    const std::string code = std::regex_replace(text, lineComment, "");
    std::vector<std::string> found;
    for (std::sregex_iterator it(code.begin(), code.end(), write), end; it != end; ++it)
        found.push_back(std::regex_replace((*it)[1].str(), std::regex(R"(\s+)"), " "));
    return found;
}

TEST(PinConfirmationSources, OnlyTheStoreConfirmsAPin) {
    const auto base = source_tree::root();
    ASSERT_FALSE(base.empty()) << "set CORVANE_SOURCE_DIR to the source tree";
    EXPECT_EQ(confirmationWrites("a.hasConfirmedFirstRun = true; if (b.hasConfirmedFirstRun == x) {}\n"
                                 "// c.hasConfirmedFirstRun = true;\n"),
              (std::vector<std::string>{"true"}));

    // (file, right-hand side) of each write that is allowed.
    const std::set<std::pair<std::string, std::string>> allowed = {
        {"Sources/pins/PinnedActionStore.cpp", "true"},
        {"Sources/pins/PinnedAction.cpp", "confirmed.get<bool>()"},
        {"Sources/sync/SyncedLayout.cpp", "local->hasConfirmedFirstRun && local->hasIdenticalTarget(pin)"},
    };
    int granted = 0;
    source_tree::forEachSourceFile(base, {"Sources"}, [&](const std::string& path, const std::string& text) {
        for (const auto& value : confirmationWrites(text)) {
            if (value == "false") continue;
            EXPECT_TRUE(allowed.contains({path, value}))
                << path << " sets a pin's confirmation to " << value
                << "; confirm it through PinnedActionStore::confirm, which checks what the question named";
            granted += value == "true";
        }
    });
    EXPECT_EQ(granted, 1) << "one place grants the confirmation";
}

} // namespace
