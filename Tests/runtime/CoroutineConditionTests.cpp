// g++ 12 miscompiles a co_await written inside the condition of an if, while or switch (the
// coroutine frame is laid out too small: the body silently never runs, or memory is corrupted).
// Declaring the result in the condition (`if (bool ok = co_await x; !ok)`) and binding it first
// are both compiled correctly. The compiler gives no warning, so the sources are checked here.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Blanks comments and string literals, keeping line breaks so that line numbers stay right.
std::string withoutCommentsAndStrings(const std::string& text) {
    std::string out = text;
    enum { code, line, block, string, character } state = code;
    for (std::size_t i = 0; i < out.size(); ++i) {
        char c = text[i];
        char next = i + 1 < text.size() ? text[i + 1] : '\0';
        switch (state) {
        case code:
            if (c == '/' && next == '/')
                state = line;
            else if (c == '/' && next == '*')
                state = block;
            else if (c == '"')
                state = string;
            else if (c == '\'')
                state = character;
            else
                continue;
            if (state == line || state == block) out[i] = ' ';
            break;
        case line:
            if (c == '\n')
                state = code;
            else
                out[i] = ' ';
            break;
        case block:
            if (c == '*' && next == '/') {
                out[i] = out[i + 1] = ' ';
                ++i;
                state = code;
            } else if (c != '\n') {
                out[i] = ' ';
            }
            break;
        case string:
        case character:
            if (c == '\\') {
                out[i] = ' ';
                if (i + 1 < out.size() && out[i + 1] != '\n') out[++i] = ' ';
            } else if (c == (state == string ? '"' : '\'')) {
                state = code;
            } else if (c != '\n') {
                out[i] = ' ';
            }
            break;
        }
    }
    return out;
}

// Where the text awaits: `co_await` as an operator, not in the name `operator co_await`.
std::size_t awaitIn(const std::string& text) {
    static const std::regex named(R"(operator\s*$)");
    for (auto at = text.find("co_await"); at != std::string::npos; at = text.find("co_await", at + 1)) {
        bool partOfWord =
            (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_'));
        if (!partOfWord && !std::regex_search(text.substr(0, at), named)) return at;
    }
    return std::string::npos;
}

// The conditions of if, while and switch statements that await outside a declaration.
std::vector<std::string> awaitingConditions(const std::string& source) {
    const std::string text = withoutCommentsAndStrings(source);
    static const std::regex keyword(R"(\b(if|while|switch)\s*(constexpr\s*)?\()");
    // `Type name = co_await ...` (optionally `auto&`, templates, qualified names) is compiled correctly.
    static const std::regex declaration(R"(^\s*[A-Za-z_][\w:<>,\s]*[\s&*]+[A-Za-z_]\w*\s*=\s*$)");
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), keyword); it != std::sregex_iterator();
         ++it) {
        std::size_t open = it->position() + it->length() - 1;
        int depth = 0;
        std::size_t close = open;
        for (; close < text.size(); ++close) {
            if (text[close] == '(') ++depth;
            if (text[close] == ')' && --depth == 0) break;
        }
        const std::string condition = text.substr(open + 1, close - open - 1);
        // Split an init-statement from the condition at a top-level semicolon.
        std::vector<std::string> parts;
        std::size_t from = 0;
        int nested = 0;
        for (std::size_t i = 0; i < condition.size(); ++i) {
            if (condition[i] == '(' || condition[i] == '{' || condition[i] == '[') ++nested;
            if (condition[i] == ')' || condition[i] == '}' || condition[i] == ']') --nested;
            if (condition[i] == ';' && nested == 0) {
                parts.push_back(condition.substr(from, i - from));
                from = i + 1;
            }
        }
        parts.push_back(condition.substr(from));
        for (const auto& part : parts) {
            auto at = awaitIn(part);
            if (at == std::string::npos) continue;
            if (std::regex_match(part.substr(0, at), declaration)) continue;
            auto lineNumber = 1 + std::count(text.begin(), text.begin() + static_cast<long>(open), '\n');
            found.push_back(std::to_string(lineNumber) + ": " + it->str(1) + " (" + condition + ")");
            break;
        }
    }
    return found;
}

TEST(CoroutineConditions, TheCheckFindsEveryFormThatMiscompiles) {
    const std::string bad = R"src(
        if (!co_await rt::sleepFor(d)) co_return;
        if (ready && co_await verify()) { done(); }
        while (co_await next()) {}
        switch (co_await mode()) {}
        if (int x = 0; co_await y(x)) {}
        if (ok || !(co_await retry())) {}
        do { } while (!co_await more());
    )src";
    EXPECT_EQ(awaitingConditions(bad).size(), 7u);
    const std::string good = R"src(
        bool slept = co_await rt::sleepFor(d);
        if (!slept) co_return;
        if (bool ok = co_await verify(); !ok) {}
        if (auto result = co_await scan()) {}
        if (const std::optional<Frame> frame = co_await frameOf(item); frame) {}
        // if (!co_await commented) {}
        log("if (co_await in a string)");
        for (int i = 0; co_await step(i); ++i) {}
        int x = ready ? co_await a() : 0;
        if constexpr (requires { std::move(t).operator co_await(); }) {}
    )src";
    EXPECT_EQ(awaitingConditions(good), std::vector<std::string>{});
}

TEST(CoroutineConditions, NoSourceAwaitsInsideACondition) {
    const char* root = std::getenv("CORVANE_SOURCE_DIR");
    fs::path base =
        fs::absolute(root != nullptr ? fs::path(root) : fs::path(__FILE__).parent_path() / "../..");
    base = fs::weakly_canonical(base);
    ASSERT_TRUE(fs::exists(base / "Platform")) << base;
    std::vector<std::string> offenders;
    for (const char* folder : {"Sources", "Platform", "Simulator", "Tests", "Benchmarks"}) {
        if (!fs::exists(base / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(base / folder)) {
            auto extension = entry.path().extension();
            if (extension != ".cpp" && extension != ".hpp") continue;
            if (entry.path().filename() == "CoroutineConditionTests.cpp") continue;
            std::ifstream file(entry.path());
            std::stringstream contents;
            contents << file.rdbuf();
            for (const auto& hit : awaitingConditions(contents.str()))
                offenders.push_back(fs::relative(entry.path(), base).string() + ":" + hit);
        }
    }
    std::string report;
    for (const auto& o : offenders)
        report += "\n  " + o;
    EXPECT_TRUE(offenders.empty()) << "bind the awaited value first (`bool ok = co_await x; if (!ok)`):"
                                   << report;
}

} // namespace
