// A coroutine that takes its owner as a std::weak_ptr invites the fault this check keeps out: lock
// it once, then hold the owner across every later co_await, so that the owner outlives its release
// and its task goes on acting for it. Corvane's coroutines are members spawned through their owner's
// rt::TaskScope, or take an rt::WeakOwner, which hands out no strong reference.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The parameter lists of coroutines in a text: functions declared to return an rt::Task, and
// lambdas with a trailing rt::Task return type.
std::vector<std::string> coroutineParameterLists(const std::string& text) {
    static const std::regex lineComment("//[^\n]*");
    static const std::regex function(R"(rt::Task<[^;{()]*>\s*[\w:~]+\s*\(([^)]*)\))");
    static const std::regex lambda(R"(\]\s*\(([^)]*)\)\s*(mutable\s*)?->\s*rt::Task<)");
    const std::string code = std::regex_replace(text, lineComment, "");
    std::vector<std::string> lists;
    for (const auto* pattern : {&function, &lambda})
        for (std::sregex_iterator it(code.begin(), code.end(), *pattern), end; it != end; ++it)
            lists.push_back((*it)[1].str());
    return lists;
}

TEST(TaskOwnershipSources, TheCheckFindsWeakOwnersOfFunctionsAndLambdas) {
    const std::string text = R"(
        static rt::Task<void> settle(std::weak_ptr<Manager> weak, int n);
        rt::Task<std::optional<int>> Manager::measure(
            std::weak_ptr<Manager> weak) {
        auto t = [](std::weak_ptr<Manager> weak) -> rt::Task<void> { co_return; };
        // rt::Task<void> commented(std::weak_ptr<Manager> weak);
        rt::Task<void> fine(rt::WeakOwner<Manager> owner);
    )";
    int weak = 0;
    for (const auto& list : coroutineParameterLists(text))
        weak += list.find("std::weak_ptr") != std::string::npos ? 1 : 0;
    EXPECT_EQ(weak, 3);
}

TEST(TaskOwnershipSources, NoCoroutineTakesAWeakPointer) {
    const char* root = std::getenv("CORVANE_SOURCE_DIR");
    const fs::path base =
        fs::absolute(root != nullptr ? fs::path(root) : fs::path(__FILE__).parent_path() / "../..");
    std::vector<std::string> offenders;
    for (const char* folder : {"Sources", "Simulator"}) {
        if (!fs::exists(base / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(base / folder)) {
            const auto extension = entry.path().extension();
            if (extension != ".cpp" && extension != ".hpp") continue;
            std::ifstream file(entry.path());
            std::stringstream text;
            text << file.rdbuf();
            for (const auto& list : coroutineParameterLists(text.str()))
                if (list.find("std::weak_ptr") != std::string::npos)
                    offenders.push_back(fs::relative(entry.path(), base).string() + ": (" + list + ")");
        }
    }
    EXPECT_TRUE(offenders.empty()) << "spawn it through the owner's rt::TaskScope or take an rt::WeakOwner:\n"
                                   << ::testing::PrintToString(offenders);
}

} // namespace
