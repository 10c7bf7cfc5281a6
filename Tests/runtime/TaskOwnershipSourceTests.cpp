// A coroutine that takes its owner as a std::weak_ptr invites the fault this check keeps out: lock
// it once, then hold the owner across every later co_await, so that the owner outlives its release
// and its task goes on acting for it. Corvane's coroutines are members spawned through their owner's
// rt::TaskScope, or take an rt::WeakOwner, which hands out no strong reference.
//
// Detached work that presses or drags another application's item must end with its owner too:
// awaiting its handle does not cancel it, and a frame freed with its owner's scope leaves it running.
// So every such piece of work is handed straight to a member that cancels it when the owner goes
// (`inFlight_.adopt(rt::detached(...))`), and so is any detached callable whose work cannot be read
// where it is started.
//
// A callback or a task that must not outlive its owner holds it one way: an rt::WeakOwner, from the
// owner's rt::WeakAnchor or, for an owner held by a std::shared_ptr, from rt::weakOwner(*this). The
// hand-made forms it replaced are refused: a liveness flag (a shared or weak pointer to a bool), a
// shared pointer to the owner's own pointer, and, in Corvane's own code, weak_from_this().

#include "Tests/runtime/SourceTreeSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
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

// The detached work in a text that presses or drags and that nothing adopts where it starts, as the
// text of each call's argument.
std::vector<std::string> unownedActuations(const std::string& text) {
    static const std::regex lineComment("//[^\n]*");
    static const std::regex actuation(
        R"((MenuBarItemMover::(move|postCommandDrag)|MenuBarItemActivator::activate\w*|)"
        R"(WindowServerStatusItemBridge::post\w*|TrayRelocationRetry::activate)\s*\()");
    static const std::regex adoptedBefore(R"(\.adopt\(\s*$)");
    const std::string code = std::regex_replace(text, lineComment, "");
    const std::string call = "rt::detached(";
    std::vector<std::string> found;
    for (auto at = code.find(call); at != std::string::npos; at = code.find(call, at + 1)) {
        // The argument, up to the parenthesis that closes the call.
        const std::size_t open = at + call.size();
        std::size_t end = open;
        for (int depth = 1; end < code.size() && depth > 0; ++end)
            depth += code[end] == '(' ? 1 : code[end] == ')' ? -1 : 0;
        std::string argument = code.substr(open, end - open - 1);
        const std::size_t first = argument.find_first_not_of(" \t\n");
        const bool isLambda = first != std::string::npos && argument[first] == '[';
        if (isLambda && !std::regex_search(argument, actuation)) continue;
        const std::string before = code.substr(at >= 80 ? at - 80 : 0, at >= 80 ? 80 : at);
        if (std::regex_search(before, adoptedBefore)) continue;
        found.push_back(argument);
    }
    return found;
}

TEST(TaskOwnershipSources, TheCheckFindsDetachedActuationsThatNothingAdopts) {
    struct Case {
        const char* code;
        bool refused;
    };
    const Case cases[] = {
        {"auto w = rt::detached([a] { return MenuBarItemMover::move(a, z, g); });", true},
        {"auto w = inFlight_.adopt(rt::detached([a] { return MenuBarItemMover::move(a, z, g); }));", false},
        {"auto w = inFlight_.adopt(\n    rt::detached([a] { return TrayRelocationRetry::activate(a, s); }));",
         false},
        {"auto w = rt::detached([f, t] { return MenuBarItemMover::postCommandDrag(f, t, false); });", true},
        {"auto w = rt::detached([] {\n return WindowServerStatusItemBridge::postCommandMove(p, s, o, a); });",
         true},
        {"auto w = rt::detached([i] { return MenuBarItemActivator::activateInPlace(i, s); });", true},
        // A callable passed in: what it does is not to be seen here.
        {"auto w = rt::detached(std::move(activation));", true},
        {"auto w = pressWorker_.adopt(rt::detached(std::move(activation)));", false},
        // Readings act on nothing.
        {"auto r = rt::detached([i] { return MenuBarItemActivator::isHostedInteractionVisible(r, i, w); });",
         false},
        {"auto s = rt::detached([a] { return AccessibilityMenuBarScanner::scan(a, b); });", false},
        {"// auto w = rt::detached([a] { return MenuBarItemMover::move(a, z, g); });", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(unownedActuations(c.code).size(), c.refused ? 1u : 0u) << c.code;
}

TEST(TaskOwnershipSources, EveryDetachedActuationHasAnOwner) {
    const auto base = source_tree::root();
    ASSERT_FALSE(base.empty()) << "the source tree was not found";
    std::vector<std::string> offenders;
    source_tree::forEachSourceFile(base, {"Sources"}, [&](const std::string& path, const std::string& text) {
        for (const auto& argument : unownedActuations(text))
            offenders.push_back(path + ": rt::detached(" + argument + ")");
    });
    EXPECT_TRUE(offenders.empty())
        << "hand it to a member that cancels it: `inFlight_.adopt(rt::detached(...))`\n"
        << ::testing::PrintToString(offenders);
}

// The hand-made weak bindings in a text, as the text that gives each away.
std::vector<std::string> handMadeWeakBindings(const std::string& text, bool refusesWeakFromThis) {
    static const std::regex lineComment("//[^\n]*");
    static const std::regex flagOrSelf(R"((shared|weak)_ptr<\s*(bool|[\w:]+\s*\*)\s*>|make_shared<bool>)");
    static const std::regex weakFromThis(R"(\bweak_from_this\s*\()");
    const std::string code = std::regex_replace(text, lineComment, "");
    std::vector<std::string> found;
    for (std::sregex_iterator it(code.begin(), code.end(), flagOrSelf), end; it != end; ++it)
        found.push_back(it->str());
    if (refusesWeakFromThis)
        for (std::sregex_iterator it(code.begin(), code.end(), weakFromThis), end; it != end; ++it)
            found.push_back(it->str());
    return found;
}

TEST(TaskOwnershipSources, TheCheckFindsHandMadeWeakBindings) {
    struct Case {
        const char* code;
        std::size_t refused;
    };
    const Case cases[] = {
        {"std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);", 2},
        {"std::weak_ptr<bool> alive = alive_;", 1},
        {"std::shared_ptr<Monitor*> self_;", 1},
        {"std::weak_ptr<sync::CloudSyncService *> weak = self_;", 1},
        {"std::weak_ptr<Manager> weak = weak_from_this();", 1},
        {"auto self = weak_from_this ().lock();", 1},
        // The one way, and weak pointers to other things.
        {"rt::WeakAnchor<Notice> weak_{this};", 0},
        {"button->setAction(rt::weakOwner(*this).bind([this](ui::Button&) { clicked(); }));", 0},
        {"std::weak_ptr<ui::Window> presented = sheetWindow_;", 0},
        {"std::shared_ptr<const Node> node_;", 0},
        {"// std::shared_ptr<bool> alive_ was here", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(handMadeWeakBindings(c.code, true).size(), c.refused) << c.code;
    EXPECT_TRUE(handMadeWeakBindings("auto self = weak_from_this().lock();", false).empty());
}

// Files that still hold an owner by hand, waiting for their turn. A listed file found clean fails
// the check, so that the list only shrinks.
const std::set<std::string>& stillHandMade() {
    static const std::set<std::string> files{};
    return files;
}

TEST(TaskOwnershipSources, CallbacksHoldTheirOwnersOneWay) {
    const auto base = source_tree::root();
    ASSERT_FALSE(base.empty()) << "the source tree was not found";
    std::vector<std::string> offenders;
    std::set<std::string> waiting = stillHandMade();
    // The platform layer keeps weak_from_this() for what is not a callback: holding itself through a
    // call that may release it, and weak references to windows and views.
    for (const char* folder : {"Sources", "Simulator", "Platform"}) {
        const bool refusesWeakFromThis = std::string(folder) != "Platform";
        source_tree::forEachSourceFile(base, {folder}, [&](const std::string& path, const std::string& text) {
            const auto found = handMadeWeakBindings(text, refusesWeakFromThis);
            if (waiting.contains(path)) {
                if (!found.empty()) waiting.erase(path);
                return;
            }
            for (const auto& each : found)
                offenders.push_back(path + ": " + each);
        });
    }
    EXPECT_TRUE(offenders.empty())
        << "hold the owner through an rt::WeakOwner: `weak_.bind(...)` from an rt::WeakAnchor member, or "
           "`rt::weakOwner(*this).bind(...)` for an owner held by a std::shared_ptr\n"
        << ::testing::PrintToString(offenders);
    EXPECT_TRUE(waiting.empty()) << "listed as still hand-made, but clean or gone: "
                                 << ::testing::PrintToString(waiting);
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
