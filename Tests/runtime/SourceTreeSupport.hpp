#pragma once

// For the checks that read the project's own sources: where the tree is, and its C++ files.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>

namespace source_tree {

// The top of the source tree: CORVANE_SOURCE_DIR as the test command sets it, else two folders up
// from this file. Empty when neither holds the Platform folder.
inline std::filesystem::path root() {
    namespace fs = std::filesystem;
    const char* given = std::getenv("CORVANE_SOURCE_DIR");
    fs::path base =
        fs::absolute(given != nullptr ? fs::path(given) : fs::path(__FILE__).parent_path() / "../..");
    base = fs::weakly_canonical(base);
    return fs::exists(base / "Platform") ? base : fs::path{};
}

// Calls `visit` with the path from the top (forward slashes) and the text of every .cpp and .hpp
// file below the named folders of the tree; folders that do not exist are passed over.
inline void forEachSourceFile(const std::filesystem::path& base, std::initializer_list<const char*> folders,
                              const std::function<void(const std::string&, const std::string&)>& visit) {
    namespace fs = std::filesystem;
    for (const char* folder : folders) {
        if (!fs::exists(base / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(base / folder)) {
            auto extension = entry.path().extension();
            if (extension != ".cpp" && extension != ".hpp") continue;
            std::ifstream file(entry.path());
            std::stringstream contents;
            contents << file.rdbuf();
            visit(fs::relative(entry.path(), base).generic_string(), contents.str());
        }
    }
}

// How many times the word stands in the text, matches not overlapping.
inline std::size_t occurrences(const std::string& text, const std::string& word) {
    std::size_t count = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size()))
        ++count;
    return count;
}

} // namespace source_tree
