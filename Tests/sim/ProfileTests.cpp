#include "Platform/api/Accessibility.hpp"
#include "Platform/api/Screens.hpp"
#include "Platform/sim/Mac.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

TEST(Profiles, TheBuiltInProfilesDescribeTheirMacs) {
    struct Case {
        const char* name;
        double width;
        bool notched;
        std::size_t minimumItems;
        std::size_t maximumItems;
    };
    const Case cases[] = {
        {"default", 1512, true, 20, 40}, {"plain", 1920, false, 2, 2}, {"notch", 1512, true, 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Mac mac(c.name);
        sim::Mac::Scope scope(mac);
        auto screens = ns::screens();
        ASSERT_EQ(screens.size(), 1u);
        EXPECT_EQ(screens[0].frame.width(), c.width);
        EXPECT_EQ(bool(screens[0].auxiliaryTopLeftArea), c.notched);
        EXPECT_EQ(ns::operatingSystemVersion().majorVersion, 26);
        EXPECT_TRUE(ax::isProcessTrusted());
        EXPECT_GE(mac.menuBarOrder().size(), c.minimumItems);
        EXPECT_LE(mac.menuBarOrder().size(), c.maximumItems);
        EXPECT_TRUE(mac.findItem("Clock"));
        EXPECT_TRUE(mac.findItem("Control Center"));
    }
    EXPECT_FALSE(sim::builtinProfile("nonsense"));
}

TEST(Profiles, TheDefaultLaptopIsCrowdedAndVaried) {
    sim::Mac mac("default");
    for (const char* name : {"Wi-Fi", "Battery"})
        EXPECT_TRUE(mac.findItem(name)) << name;
    EXPECT_NE(mac.pidOf("com.apple.Spotlight"), 0);
    std::size_t thirdParty = 0, withIdentifier = 0, withoutIdentifier = 0, generated = 0, offLane = 0;
    for (const sim::Process* p : mac.runningProcesses()) {
        if (p->spec.bundleIdentifier.rfind("com.apple.", 0) == 0 || p->pid == mac.ownPid()) continue;
        ++thirdParty;
        EXPECT_GE(p->items.size(), 1u);
        EXPECT_LE(p->items.size(), 3u);
        for (sim::ItemID id : p->items) {
            auto& identifier = mac.statusItem(id)->spec.identifier;
            if (!identifier)
                ++withoutIdentifier;
            else if (identifier->rfind("_NS:", 0) == 0)
                ++generated;
            else
                ++withIdentifier;
            if (mac.itemPlacement(id) != sim::ItemPlacement::visible) ++offLane;
        }
    }
    EXPECT_GE(thirdParty, 10u);
    EXPECT_GT(withIdentifier, 0u);
    EXPECT_GT(withoutIdentifier, 0u);
    EXPECT_GT(generated, 0u);
    EXPECT_GT(offLane, 0u); // more than fits right of the notch
    // The picture a newcomer prints first.
    std::string picture = mac.menuBarPicture();
    EXPECT_NE(picture.find("|notch"), std::string::npos);
    EXPECT_NE(picture.find("Clock Control Center\n"), std::string::npos);
}

TEST(Profiles, AJSONFileDescribesAMac) {
    const std::string text = R"({
        "name": "desk", "osMajorVersion": 27, "trusted": false, "seed": 7,
        "screens": [{"name": "Studio", "frame": [0, 0, 2560, 1440]},
                    {"name": "Side", "frame": [-1080, 0, 1080, 1920], "backingScale": 1}],
        "systemItems": [{"autosaveName": "Sound", "identifier": "com.apple.menuextra.sound", "description": "Sound", "width": 26}],
        "applications": [{"bundleIdentifier": "com.example.one", "name": "One", "activationPolicy": "regular",
                          "items": [{"identifier": "com.example.one.item", "width": 30, "preferredPosition": 5,
                                     "reaction": "opensLate", "lateDelay": 0.5,
                                     "menu": ["Open", "-", {"title": "More", "submenu": ["Deeper"]}]}]}]
    })";
    auto result = sim::parseProfile(text, "desk.json");
    ASSERT_TRUE(std::holds_alternative<sim::Profile>(result)) << std::get<sim::ProfileError>(result).message;
    sim::Mac mac(std::get<sim::Profile>(result));
    sim::Mac::Scope scope(mac);
    EXPECT_EQ(mac.osMajorVersion(), 27);
    EXPECT_FALSE(ax::isProcessTrusted());
    EXPECT_EQ(mac.seed(), 7u);
    EXPECT_EQ(ns::screens().size(), 2u);
    EXPECT_TRUE(mac.findItem("Sound"));
    sim::ItemID one = mac.itemsOf(mac.pidOf("com.example.one")).at(0);
    const sim::StatusItem* item = mac.statusItem(one);
    EXPECT_EQ(item->spec.reaction, sim::ClickReaction::opensLate);
    EXPECT_EQ(item->spec.menu.size(), 3u);
    EXPECT_TRUE(item->spec.menu[1].separator);
    EXPECT_EQ(item->spec.menu[2].submenu.at(0).title, "Deeper");
    // A late reaction opens the menu after its delay, on virtual time.
    mac.react(one, sim::Mac::Trigger::mouseUp);
    mac.runFor(rt::milliseconds(400));
    EXPECT_FALSE(mac.isMenuOpen(one));
    mac.runFor(rt::milliseconds(100));
    EXPECT_TRUE(mac.isMenuOpen(one));
}

TEST(Profiles, AMalformedFileGetsAnErrorNamingTheFileAndTheFault) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"{ \"screens\": [", "bad.json: not valid JSON"},
        {"[]", "bad.json: top level: expected an object"},
        {R"({"screens": [{"frame": [0, 0, 100]}]})",
         "bad.json: screens[0].frame: expected [x, y, width, height]"},
        {R"({"screens": [{"frame": [0, 0, -5, 10]}]})",
         "bad.json: screens[0].frame: width and height must be positive"},
        {R"({"applications": [{"name": "No id"}]})", "bad.json: applications[0].bundleIdentifier: required"},
        {R"({"applications": [{"bundleIdentifier": "a", "items": [{"width": "wide"}]}]})",
         "bad.json: applications[0].items[0].width: expected a number"},
        {R"({"applications": [{"bundleIdentifier": "a", "items": [{"reaction": "sometimes"}]}]})",
         "bad.json: applications[0].items[0].reaction: unknown reaction \"sometimes\""},
        {R"({"osMajorVersion": "26"})", "bad.json: osMajorVersion: expected an integer"},
        {R"({"screns": []})", "bad.json: screns: unknown key"},
        {R"({"base": "laptop"})", "bad.json: base: no built-in profile named \"laptop\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto result = sim::parseProfile(c.text, "bad.json");
        ASSERT_TRUE(std::holds_alternative<sim::ProfileError>(result));
        EXPECT_EQ(std::get<sim::ProfileError>(result).message.rfind(c.expected, 0), 0u)
            << std::get<sim::ProfileError>(result).message;
    }
}

TEST(Profiles, FilesAreReadFromDiskAndAMissingOneIsNamed) {
    auto path =
        std::filesystem::temp_directory_path() / ("corvane-profile-" + std::to_string(::getpid()) + ".json");
    {
        std::ofstream out(path);
        out << R"({"base": "notch", "osMajorVersion": 27})";
    }
    auto loaded = sim::loadProfile(path);
    ASSERT_TRUE(std::holds_alternative<sim::Profile>(loaded));
    EXPECT_EQ(std::get<sim::Profile>(loaded).osMajorVersion, 27);
    EXPECT_TRUE(std::get<sim::Profile>(loaded).screens.at(0).notched);
    std::filesystem::remove(path);

    auto missing = sim::loadProfile(path);
    ASSERT_TRUE(std::holds_alternative<sim::ProfileError>(missing));
    EXPECT_EQ(std::get<sim::ProfileError>(missing).message, path.string() + ": cannot be read");
}

} // namespace
