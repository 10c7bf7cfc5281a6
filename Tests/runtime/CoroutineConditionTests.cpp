// g++ 12 miscompiles a co_await written inside the condition of an if, while or switch (the
// coroutine frame is laid out too small: the body silently never runs, or memory is corrupted).
// Declaring the result in the condition (`if (bool ok = co_await x; !ok)`) and binding it first
// are both compiled correctly. The compiler gives no warning, so the sources are checked here.
//
// It also refuses a braced list with elements in an awaited statement
// (`co_await place(std::vector<Item>{item})`: "array used as initializer"), which clang takes:
// a build with clang alone would not notice, so that is checked here as well.

#include "Tests/runtime/SourceTreeSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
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

bool isWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

std::string trimmedRight(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text;
}

bool endsWithWord(const std::string& text, const std::string& word) {
    auto t = trimmedRight(text);
    if (t.size() < word.size() || t.compare(t.size() - word.size(), word.size(), word) != 0) return false;
    return t.size() == word.size() || !isWordChar(t[t.size() - word.size() - 1]);
}

// Where the text awaits: `co_await` as an operator, not in the name `operator co_await`.
std::size_t awaitIn(const std::string& text) {
    for (auto at = text.find("co_await"); at != std::string::npos; at = text.find("co_await", at + 1)) {
        bool partOfWord =
            (at > 0 && isWordChar(text[at - 1])) || (at + 8 < text.size() && isWordChar(text[at + 8]));
        if (!partOfWord && !endsWithWord(text.substr(0, at), "operator")) return at;
    }
    return std::string::npos;
}

// `Type name =` (with qualified or template types, `auto&`, `const`): the start of a declaration.
bool isDeclarationPrefix(const std::string& prefix) {
    auto t = trimmedRight(prefix);
    if (t.empty() || t.back() != '=') return false;
    t.pop_back();
    if (!t.empty() && std::string("=!<>+-*/%&|^").find(t.back()) != std::string::npos) return false;
    t = trimmedRight(t);
    std::size_t nameStart = t.size();
    while (nameStart > 0 && isWordChar(t[nameStart - 1]))
        --nameStart;
    if (nameStart == t.size() || nameStart == 0) return false;
    std::string type = t.substr(0, nameStart);
    char last = type.back();
    if (!std::isspace(static_cast<unsigned char>(last)) && last != '&' && last != '*' && last != '>')
        return false;
    for (char c : type) {
        if (!isWordChar(c) && !std::isspace(static_cast<unsigned char>(c)) &&
            std::string(":<>,&*").find(c) == std::string::npos)
            return false;
    }
    return type.find("&&") == std::string::npos || last == '&';
}

// Finds the next `if`, `while` or `switch` keyword (optionally `if constexpr`) followed by '(';
// answers the position of the '(' and the keyword.
std::size_t nextConditionKeyword(const std::string& text, std::size_t from, std::string& keyword) {
    for (std::size_t i = from; i < text.size(); ++i) {
        if (!std::isalpha(static_cast<unsigned char>(text[i])) || (i > 0 && isWordChar(text[i - 1])))
            continue;
        std::size_t end = i;
        while (end < text.size() && isWordChar(text[end]))
            ++end;
        std::string word = text.substr(i, end - i);
        if (word != "if" && word != "while" && word != "switch") {
            i = end;
            continue;
        }
        std::size_t j = end;
        while (j < text.size() && std::isspace(static_cast<unsigned char>(text[j])))
            ++j;
        if (text.compare(j, 9, "constexpr") == 0) {
            j += 9;
            while (j < text.size() && std::isspace(static_cast<unsigned char>(text[j])))
                ++j;
        }
        if (j < text.size() && text[j] == '(') {
            keyword = word;
            return j;
        }
        i = end;
    }
    return std::string::npos;
}

// The conditions of if, while and switch statements that await outside a declaration.
std::vector<std::string> awaitingConditions(const std::string& source) {
    const std::string text = withoutCommentsAndStrings(source);
    std::vector<std::string> found;
    std::string keyword;
    for (std::size_t open = nextConditionKeyword(text, 0, keyword); open != std::string::npos;
         open = nextConditionKeyword(text, open + 1, keyword)) {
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
            if (at == std::string::npos || isDeclarationPrefix(part.substr(0, at))) continue;
            auto lineNumber = 1 + std::count(text.begin(), text.begin() + static_cast<long>(open), '\n');
            found.push_back(std::to_string(lineNumber) + ": " + keyword + " (" + condition + ")");
            break;
        }
    }
    return found;
}

// Where the brace or bracket that opens at `open` closes (or the end of the text).
std::size_t matching(const std::string& text, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        if (text[i] == '(' || text[i] == '[' || text[i] == '{') ++depth;
        if ((text[i] == ')' || text[i] == ']' || text[i] == '}') && --depth == 0) return i;
    }
    return text.size();
}

// Whether the `{` at `at` opens a lambda's body (after its parameters, captures, `mutable`,
// `noexcept` or a trailing return type) rather than a braced list.
bool opensLambdaBody(const std::string& text, std::size_t from, std::size_t at) {
    const std::string before = trimmedRight(text.substr(from, at - from));
    if (before.empty()) return false;
    if (before.back() == ')' || before.back() == ']') return true;
    if (endsWithWord(before, "mutable") || endsWithWord(before, "noexcept")) return true;
    const auto arrow = before.rfind("->");
    return arrow != std::string::npos && before.find_first_of("(){}[];,=", arrow) == std::string::npos;
}

// The statements that await with a braced list holding elements outside a lambda's body.
std::vector<std::string> awaitedBracedLists(const std::string& source) {
    const std::string text = withoutCommentsAndStrings(source);
    std::vector<std::string> found;
    for (std::size_t from = 0;;) {
        const std::size_t at = awaitIn(text.substr(from));
        if (at == std::string::npos) break;
        const std::size_t start = from + at;
        // The statement's rest: up to a semicolon outside brackets, or a closer it did not open.
        int depth = 0;
        std::size_t i = start + 8;
        bool hit = false;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            if (c == ';' && depth == 0) break;
            if (c == '{') {
                const std::size_t close = matching(text, i);
                if (opensLambdaBody(text, start + 8, i)) {
                    i = close;
                    continue;
                }
                if (text.find_first_not_of(" \t\n", i + 1) < close) hit = true;
            }
            if (c == '(' || c == '[' || c == '{') ++depth;
            if ((c == ')' || c == ']' || c == '}') && --depth < 0) break;
        }
        if (hit) {
            const auto lineNumber =
                1 + std::count(text.begin(), text.begin() + static_cast<long>(start), '\n');
            std::string statement = text.substr(start, i - start);
            std::replace(statement.begin(), statement.end(), '\n', ' ');
            found.push_back(std::to_string(lineNumber) + ": " + statement);
        }
        from = start + 8;
    }
    return found;
}

TEST(CoroutineConditions, TheBracedListCheckFindsWhatGxx12Refuses) {
    const std::string bad = R"src(
        co_await place(std::vector<Item>{item});
        auto placed = co_await place({item});
        const int n = co_await count(std::set<int>{1, 2}, other);
        co_await run([item] { return item; }, std::vector<int>{3});
    )src";
    EXPECT_EQ(awaitedBracedLists(bad).size(), 4u);
    const std::string good = R"src(
        std::vector<Item> only{item};
        co_await place(only);
        co_await query(std::move(candidates), {});
        co_await hold([item, from] { return drag(Path{from, item}); });
        co_await run([&]() mutable { return std::vector<int>{1}; });
        co_await run([]() -> Frame { return Frame{1, 2}; });
        co_await run([](int x) noexcept { return Pair{x, x}; });
        // co_await place(std::vector<Item>{item});
        log("co_await place({item})");
        auto list = std::vector<int>{1, 2};
        co_return Result{1};
    )src";
    EXPECT_EQ(awaitedBracedLists(good), std::vector<std::string>{});
}

TEST(CoroutineConditions, TheCheckFindsEveryFormThatMiscompiles) {
    const std::string bad = R"src(
        if (!co_await rt::sleepFor(d)) co_return;
        if (ready && co_await verify()) { done(); }
        while (co_await next()) {}
        switch (co_await mode()) {}
        if (int x = 0; co_await y(x)) {}
        if (ok || !(co_await retry())) {}
        if (x == co_await value()) {}
        if (a < b && c >= co_await value()) {}
        do { } while (!co_await more());
    )src";
    EXPECT_EQ(awaitingConditions(bad).size(), 9u);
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
        if (std::optional<std::pair<int, int>> pair = co_await both()) {}
        if (auto& ref = co_await lookup()) {}
    )src";
    EXPECT_EQ(awaitingConditions(good), std::vector<std::string>{});
}

// Every place in the project's sources where `check` finds a form, one line each (empty if none).
std::string offendersIn(std::vector<std::string> (*check)(const std::string&)) {
    const auto base = source_tree::root();
    if (base.empty()) return "\n  the source tree was not found";
    std::string report;
    source_tree::forEachSourceFile(base, {"Sources", "Platform", "Simulator", "Tests", "Benchmarks"},
                                   [&](const std::string& path, const std::string& contents) {
                                       if (fs::path(path).filename() == "CoroutineConditionTests.cpp") return;
                                       for (const auto& hit : check(contents))
                                           report += "\n  " + path + ":" + hit;
                                   });
    return report;
}

TEST(CoroutineConditions, NoSourceAwaitsInsideACondition) {
    const std::string report = offendersIn(awaitingConditions);
    EXPECT_TRUE(report.empty()) << "bind the awaited value first (`bool ok = co_await x; if (!ok)`):"
                                << report;
}

TEST(CoroutineConditions, NoSourceAwaitsABracedList) {
    const std::string report = offendersIn(awaitedBracedLists);
    EXPECT_TRUE(report.empty()) << "g++ 12 refuses a braced list in an awaited statement: build it in a "
                                   "variable first (`std::vector<Item> only{item}; co_await place(only);`):"
                                << report;
}

} // namespace
