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
//   Tests/             everything but the benchmarks
//   Benchmarks/, Fuzz/ everything but the tests (and each other)
//
// Inside Sources/, each subsystem folder stands on the folders before it in the order of building
// (buildOrder() below), and on nothing after it. Where the subsystems' own description makes one
// reach further, the include is listed by name with the reason; so is every include that still runs
// against the order until its value moves where the order puts it. A listed include that is gone
// must leave the list too.
#include "Tests/runtime/SourceTreeSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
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
        {"Tests/", {"Platform/", "Sources/", "Simulator/", "Tests/", "Fuzz/"}},
        {"Benchmarks/", {"Platform/", "Sources/", "Simulator/", "Benchmarks/"}},
        {"Fuzz/", {"Platform/", "Sources/", "Simulator/", "Fuzz/"}},
    };
    return table;
}

// Folders of this tree that an include can name; anything else is a library or the standard.
bool namesThisTree(const std::string& included) {
    for (const char* top : {"Platform/", "Sources/", "Simulator/", "Tests/", "Benchmarks/", "Fuzz/"}) {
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
        {"Tests/hiding/A.cpp", "Benchmarks/Support.hpp", false},
        {"Benchmarks/A.cpp", "Tests/support/ManagerHarness.hpp", false},
        {"Fuzz/A.cpp", "Tests/support/ManagerHarness.hpp", false},
        {"Fuzz/A.cpp", "Sources/sync/SyncedLayout.hpp", true},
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
    source_tree::forEachSourceFile(base, {"Platform", "Sources", "Simulator", "Tests", "Benchmarks", "Fuzz"},
                                   [&](const std::string& path, const std::string& contents) {
                                       for (const auto& hit : layeringViolations(path, contents))
                                           offenders.push_back(path + ":" + hit);
                                   });
    std::string report;
    for (const auto& o : offenders)
        report += "\n  " + o;
    EXPECT_TRUE(offenders.empty()) << "these includes reach above their layer:" << report;
}

// ---- The order of building, inside Sources/ ------------------------------------------------------

struct Step {
    std::string folder;
    std::vector<std::string> standsOn;
};

// Each subsystem folder and the folders it builds on: items; hiding on items; the app shell on both;
// the tray on those three; the native mode on the tray and below; pins on the first three;
// recording on pins; the features on the first four and pins; sync on the first three, pins and
// the features.
const std::vector<Step>& buildOrder() {
    static const std::vector<Step> order{
        {"items", {}},
        {"hiding", {"items"}},
        {"app", {"items", "hiding"}},
        {"tray", {"items", "hiding", "app"}},
        {"native", {"items", "hiding", "app", "tray"}},
        {"pins", {"items", "hiding", "app"}},
        {"recording", {"items", "hiding", "app", "pins"}},
        {"features", {"items", "hiding", "app", "tray", "pins"}},
        {"sync", {"items", "hiding", "app", "pins", "features"}},
    };
    return order;
}

struct Exception {
    const char* file;
    const char* includes;
};

// Includes the subsystems' own description asks for against the order.
const std::vector<Exception>& requiredExceptions() {
    static const std::vector<Exception> list{
        // The manager is one class whose members several subsystems specify; its initializer
        // creates the toggle hot key and the pinned-actions controller, takes the features'
        // container and the one shared Accessibility trust state, which it watches.
        {"Sources/hiding/MenuBarManager+Lifecycle.cpp", "Sources/app/AccessibilityPermission.hpp"},
        {"Sources/hiding/MenuBarManager+Observers.cpp", "Sources/app/AccessibilityPermission.hpp"},
        {"Sources/hiding/MenuBarManager+Lifecycle.cpp", "Sources/app/ToggleShortcut.hpp"},
        {"Sources/hiding/MenuBarManager+Lifecycle.cpp", "Sources/features/CorvaneFeatures.hpp"},
        {"Sources/hiding/MenuBarManager+Lifecycle.cpp", "Sources/pins/PinnedActionsController.hpp"},
        {"Sources/hiding/MenuBarManager+Observers.cpp", "Sources/app/ToggleShortcut.hpp"},
        {"Sources/hiding/MenuBarManager+Observers.cpp", "Sources/pins/PinnedActionsController.hpp"},
        // The delegate creates the features' container and the settings window; the container
        // creates the sync service, whose switch and status the General pane shows.
        {"Sources/app/VarnholtApp.hpp", "Sources/features/CorvaneFeatures.hpp"},
        {"Sources/app/VarnholtApp.hpp", "Sources/features/SettingsWindowController.hpp"},
        {"Sources/features/CorvaneFeatures.cpp", "Sources/sync/CloudSync.hpp"},
        {"Sources/features/SettingsWindowController.cpp", "Sources/sync/CloudSync.hpp"},
        // The pins engine's single entry object holds the recording, the pins window and the picker.
        {"Sources/pins/PinnedActionsController.hpp", "Sources/recording/PinRecorder.hpp"},
        {"Sources/pins/PinnedActionsController.hpp", "Sources/recording/PinRecordingHUD.hpp"},
        {"Sources/pins/PinnedActionsController.cpp", "Sources/recording/PinnedActionsView.hpp"},
        {"Sources/pins/PinnedRecording.cpp", "Sources/recording/PinRecordingWatcher.hpp"},
    };
    return list;
}

// Includes against the order that wait for their value to move where the order puts it. This list
// only shrinks.
const std::vector<Exception>& pendingExceptions() {
    static const std::vector<Exception> list{};
    return list;
}

// The subsystem folder of a path under Sources/ ("hiding" for "Sources/hiding/A.cpp"), or empty.
std::string subsystemOf(const std::string& path) {
    const std::string top = "Sources/";
    if (path.rfind(top, 0) != 0) return {};
    const auto slash = path.find('/', top.size());
    return slash == std::string::npos ? std::string{} : path.substr(top.size(), slash - top.size());
}

// Every include of a file under Sources/ that runs against the order, as the included path.
std::vector<std::string> againstTheOrder(const std::string& path, const std::string& text) {
    const std::string from = subsystemOf(path);
    const Step* step = nullptr;
    for (const auto& s : buildOrder())
        if (s.folder == from) step = &s;
    if (step == nullptr) return {};
    static const std::regex includeLine(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
    std::vector<std::string> found;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch match;
        if (!std::regex_search(line, match, includeLine)) continue;
        const std::string included = match[1];
        const std::string to = subsystemOf(included);
        if (to.empty() || to == from) continue;
        if (std::find(step->standsOn.begin(), step->standsOn.end(), to) == step->standsOn.end())
            found.push_back(included);
    }
    return found;
}

TEST(IncludeLayering, TheOrderOfBuildingIsReadRowByRow) {
    struct Case {
        const char* path;
        const char* include;
        bool allowed;
    };
    const Case cases[] = {
        {"Sources/items/A.cpp", "Sources/hiding/MenuBarManager.hpp", false},
        {"Sources/hiding/A.cpp", "Sources/items/MenuBarItem.hpp", true},
        {"Sources/hiding/A.cpp", "Sources/app/HotKeyShortcut.hpp", false},
        {"Sources/app/A.cpp", "Sources/hiding/MenuBarManager.hpp", true},
        {"Sources/app/A.cpp", "Sources/tray/MenuBarTray.hpp", false},
        {"Sources/tray/A.cpp", "Sources/app/HotKeyShortcut.hpp", true},
        {"Sources/tray/A.cpp", "Sources/native/NotchScanLog.hpp", false},
        {"Sources/native/A.cpp", "Sources/tray/MenuBarTray.hpp", true},
        {"Sources/pins/A.cpp", "Sources/tray/MenuBarTray.hpp", false},
        {"Sources/recording/A.cpp", "Sources/pins/PinnedAction.hpp", true},
        {"Sources/recording/A.cpp", "Sources/features/HungryIcons.hpp", false},
        {"Sources/features/A.cpp", "Sources/tray/MenuBarTray.hpp", true},
        {"Sources/features/A.cpp", "Sources/native/NotchScanLog.hpp", false},
        {"Sources/features/A.cpp", "Sources/sync/CloudSync.hpp", false},
        {"Sources/sync/A.cpp", "Sources/features/HungryIcons.hpp", true},
        {"Sources/sync/A.cpp", "Sources/tray/MenuBarTray.hpp", false},
        {"Sources/sync/A.cpp", "Sources/sync/SyncedLayout.hpp", true},
        {"Sources/sync/A.cpp", "Platform/ui/Menu.hpp", true},
    };
    for (const auto& c : cases) {
        const std::string text = std::string("#include \"") + c.include + "\"\n";
        EXPECT_EQ(againstTheOrder(c.path, text).empty(), c.allowed) << c.path << " including " << c.include;
    }
}

TEST(IncludeLayering, EachSubsystemStandsOnlyOnTheOnesBeforeIt) {
    const auto base = source_tree::root();
    ASSERT_FALSE(base.empty()) << "the source tree was not found";
    std::set<std::pair<std::string, std::string>> listed;
    for (const auto* list : {&requiredExceptions(), &pendingExceptions()})
        for (const auto& e : *list)
            listed.insert({e.file, e.includes});
    std::vector<std::string> offenders;
    std::set<std::pair<std::string, std::string>> used;
    source_tree::forEachSourceFile(base, {"Sources"}, [&](const std::string& path, const std::string& text) {
        for (const auto& included : againstTheOrder(path, text)) {
            if (listed.contains({path, included}))
                used.insert({path, included});
            else
                offenders.push_back(path + ": " + included);
        }
    });
    std::string report;
    for (const auto& o : offenders)
        report += "\n  " + o;
    EXPECT_TRUE(offenders.empty()) << "these includes run against the order of building:" << report;
    std::string stale;
    for (const auto& e : listed)
        if (!used.contains(e)) stale += "\n  " + e.first + ": " + e.second;
    EXPECT_TRUE(stale.empty()) << "these listed exceptions are gone: take them off the list" << stale;
}

} // namespace
