// The fuzz targets' seed corpora and every saved finding, replayed through the same entry points
// libFuzzer drives, so that a decoder fault found once stays found in every build.

#include "Fuzz/Targets.hpp"
#include "Tests/runtime/SourceTreeSupport.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace {

namespace fs = std::filesystem;

// Binary mode keeps every byte as stored. A file that cannot be opened yields an empty string, so
// it would replay as empty input without failing.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FuzzCorpora, EveryTargetHasASeedCorpusAndEveryCorpusATarget) {
    const fs::path root = source_tree::root();
    ASSERT_FALSE(root.empty());
    std::set<std::string> folders;
    // Every entry counts, so a stray file directly in the corpus folder fails the comparison below
    // just as an unmatched folder does.
    for (const auto& entry : fs::directory_iterator(root / "Fuzz/corpus"))
        folders.insert(entry.path().filename().string());
    std::set<std::string> names;
    for (const auto& target : corvane_fuzz::targets()) {
        names.insert(target.name);
        // A target without a folder makes `is_empty` throw, which ends the test before the sets
        // are compared.
        EXPECT_FALSE(fs::is_empty(root / "Fuzz/corpus" / target.name)) << target.name;
    }
    EXPECT_EQ(folders, names);
}

TEST(FuzzCorpora, SeedsAndFindingsRunThroughTheirDecoders) {
    const fs::path root = source_tree::root();
    ASSERT_FALSE(root.empty());
    std::size_t replayed = 0;
    for (const auto& target : corvane_fuzz::targets())
        for (const char* folder : {"Fuzz/corpus", "Fuzz/findings"}) {
            const fs::path dir = root / folder / target.name;
            // A target may lack either folder.
            if (!fs::exists(dir)) continue;
            for (const auto& entry : fs::directory_iterator(dir)) {
                SCOPED_TRACE(entry.path().string());
                const std::string bytes = contents(entry.path());
                // The result is not checked: an input passes if the decoder returns normally.
                target.run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
                ++replayed;
            }
        }
    // Keeps skipped folders from passing unnoticed: with five targets, five files fail and six
    // pass.
    EXPECT_GT(replayed, corvane_fuzz::targets().size());
}

} // namespace
