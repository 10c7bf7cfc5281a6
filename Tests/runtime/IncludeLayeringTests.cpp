// The layers of the tree, checked on the sources. The build gives each target only the include
// roots it may use, so a wrong include already fails there; this check says which rule it broke,
// and also covers headers that no target of the wrong layer happens to compile yet.
//
//   Platform/runtime   itself only
//   Platform/api       runtime
//   Platform/ui        runtime, api
//   Platform/sim       runtime, api, ui: never Corvane or the command
//   Sources/items      runtime, api: the leaf that every subsystem stands on
//   Sources/           runtime, api, ui and itself: never the simulated Mac or the command
//   Simulator/         everything but the tests

#include "Tests/runtime/SourceTreeSupport.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Layer {
    std::string folder; // with a trailing slash
    std::vector<std::string> mayInclude;
};

// Most specific folder first: a file belongs to the first layer whose folder starts its path.
const std::vector<Layer>& layers() {
    static const std::vector<Layer> table{
        {"Platform/runtime/", {"Platform/runtime/"}},
        {"Platform/api/", {"Platform/runtime/", "Platform/api/"}},
        {"Platform/ui/", {"Platform/runtime/", "Platform/api/", "Platform/ui/"}},
        {"Platform/sim/", {"Platform/runtime/", "Platform/api/", "Platform/ui/", "Platform/sim/"}},
        {"Sources/items/", {"Platform/runtime/", "Platform/api/", "Sources/items/"}},
        {"Sources/", {"Platform/runtime/", "Platform/api/", "Platform/ui/", "Sources/"}},
        {"Simulator/", {"Platform/", "Sources/", "Simulator/"}},
    };
    return table;
}

// Folders of this tree that an include can name; anything else is a library or the standard.
bool namesThisTree(const std::string& included) {
    for (const char* top : {"Platform/", "Sources/", "Simulator/", "Tests/", "Benchmarks/"}) {
        if (included.rfind(top, 0) == 0) return true;
    }
    return false;
}

// Every include of the file (given by its path from the top of the tree) that its layer may not
// use, as "line: path". A relative include may name a neighbour but never climb out of its folder.
std::vector<std::string> layeringViolations(const std::string& path, const std::string& text) {
    const Layer* layer = nullptr;
    for (const auto& candidate : layers()) {
        if (path.rfind(candidate.folder, 0) == 0) {
            layer = &candidate;
            break;
        }
    }
    if (layer == nullptr) return {};
    static const std::regex includeLine(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
    std::vector<std::string> found;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        std::smatch match;
        if (!std::regex_search(line, match, includeLine)) continue;
        const std::string included = match[1];
        bool allowed = true;
        if (included.find("../") != std::string::npos) {
            allowed = false;
        } else if (namesThisTree(included)) {
            allowed = false;
            for (const auto& prefix : layer->mayInclude) {
                if (included.rfind(prefix, 0) == 0) allowed = true;
            }
        }
        if (!allowed) found.push_back(std::to_string(number) + ": " + included);
    }
    return found;
}

TEST(IncludeLayering, EachLayerReachesOnlyTheLayersBelowIt) {
    struct Case {
        const char* path;
        const char* include;
        bool allowed;
    };
    const Case cases[] = {
        {"Sources/hiding/A.cpp", "Platform/sim/Mac.hpp", false},
        {"Sources/app/A.hpp", "Simulator/Session.hpp", false},
        {"Sources/app/A.hpp", "Tests/app/ControlTestSupport.hpp", false},
        {"Sources/hiding/A.cpp", "Sources/app/AppUpdates.hpp", true},
        {"Sources/hiding/A.cpp", "Platform/ui/Menu.hpp", true},
        {"Sources/items/A.cpp", "Sources/hiding/StatusItemGeometry.hpp", false},
        {"Sources/items/A.cpp", "Sources/native/NativeVisibilityPolicy.hpp", false},
        {"Sources/items/A.cpp", "Platform/ui/Menu.hpp", false},
        {"Sources/items/A.cpp", "Sources/items/MenuBarItem.hpp", true},
        {"Sources/items/A.cpp", "Platform/api/Events.hpp", true},
        {"Sources/items/A.cpp", "../hiding/HidingPolicy.hpp", false},
        {"Platform/runtime/A.cpp", "Platform/api/Geometry.hpp", false},
        {"Platform/runtime/A.cpp", "Sources/items/MenuBarItem.hpp", false},
        {"Platform/runtime/A.cpp", "Platform/runtime/Task.hpp", true},
        {"Platform/api/A.hpp", "Platform/ui/View.hpp", false},
        {"Platform/api/A.hpp", "Platform/sim/Mac.hpp", false},
        {"Platform/api/A.hpp", "Platform/runtime/Subscription.hpp", true},
        {"Platform/ui/A.hpp", "Platform/sim/Mac.hpp", false},
        {"Platform/sim/A.cpp", "Sources/hiding/MenuBarManager.hpp", false},
        {"Platform/sim/A.cpp", "Platform/ui/Menu.hpp", true},
        {"Simulator/A.cpp", "Platform/sim/Mac.hpp", true},
        {"Simulator/A.cpp", "Tests/hiding/ManagerTestSupport.hpp", false},
        {"Tests/hiding/A.cpp", "Platform/sim/Mac.hpp", true},
        {"Sources/app/A.cpp", "nlohmann/json.hpp", true},
    };
    for (const auto& c : cases) {
        const std::string text = std::string("#include \"") + c.include + "\"\n";
        EXPECT_EQ(layeringViolations(c.path, text).empty(), c.allowed)
            << c.path << " including " << c.include;
    }
    // Angle brackets, spaces after the hash and line numbers; a commented-out include is no include.
    EXPECT_EQ(layeringViolations("Sources/items/A.cpp", "// #include \"Sources/app/B.hpp\"\n"
                                                        "#include <vector>\n"
                                                        "#  include <Sources/app/B.hpp>\n"),
              std::vector<std::string>{"3: Sources/app/B.hpp"});
}

TEST(IncludeLayering, NoSourceIncludesAboveItsLayer) {
    const auto base = source_tree::root();
    ASSERT_FALSE(base.empty()) << "the source tree was not found";
    std::vector<std::string> offenders;
    source_tree::forEachSourceFile(base, {"Platform", "Sources", "Simulator"},
                                   [&](const std::string& path, const std::string& contents) {
                                       for (const auto& hit : layeringViolations(path, contents))
                                           offenders.push_back(path + ":" + hit);
                                   });
    std::string report;
    for (const auto& o : offenders)
        report += "\n  " + o;
    EXPECT_TRUE(offenders.empty()) << "these includes reach above their layer:" << report;
}

} // namespace
