// A shown tray keeps its cells where they are: every new list of cells reaches the panel through one
// function, which keeps the places of the cells on screen. This check refuses any other write to the
// panel's list, so that no later road (a refresh, a placement, a tuck) hands the view a reordered one.

#include "Tests/runtime/SourceTreeSupport.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

// The writes to the panel's list of cells in a text, comments left out.
int cellListWrites(const std::string& text) {
    static const std::regex lineComment("//[^\n]*");
    static const std::regex write(
        R"(\bentries_\s*(=[^=]|\.\s*(push_back|emplace_back|insert|emplace|erase|assign|swap|clear|resize)\b)|std::(swap|sort|stable_sort|reverse|rotate)\s*\(\s*entries_\b)");
    const std::string code = std::regex_replace(text, lineComment, "");
    int count = 0;
    for (std::sregex_iterator it(code.begin(), code.end(), write), end; it != end; ++it)
        ++count;
    return count;
}

TEST(TrayCellPlacesSources, TheCheckSeesEveryKindOfWrite) {
    EXPECT_EQ(cellListWrites("entries_ = x; entries_.push_back(e); std::sort(entries_.begin(), e);"
                             " entries_ .erase(i); // entries_ = y;"),
              4);
    EXPECT_EQ(cellListWrites("if (entries_ == x) f(entries_.size(), entries_.begin());"), 0);
}

TEST(TrayCellPlacesSources, OnlyTakeEntriesWritesThePanelsCells) {
    const auto base = source_tree::root();
    ASSERT_FALSE(base.empty()) << "source tree not found";
    int writes = 0;
    std::string takeEntries;
    source_tree::forEachSourceFile(
        base, {"Sources/tray"}, [&](const std::string& path, const std::string& text) {
            if (path != "Sources/tray/MenuBarTray.cpp") {
                EXPECT_EQ(cellListWrites(text), 0) << path << " writes a tray panel's cells";
                return;
            }
            writes += cellListWrites(text);
            const auto start = text.find("void MenuBarTrayController::takeEntries(");
            if (start != std::string::npos)
                takeEntries = text.substr(start, text.find("\n}\n", start) - start);
        });
    ASSERT_FALSE(takeEntries.empty()) << "MenuBarTrayController::takeEntries not found";
    EXPECT_EQ(cellListWrites(takeEntries), 1);
    EXPECT_EQ(writes, 1) << "the panel's cells are written outside takeEntries";
}

} // namespace
