/*
 * Checks how simulated Macs come out of profiles, both the built-in ones chosen by name and JSON
 * read by parseProfile or loadProfile. Either reader returns a variant holding a Profile or a
 * ProfileError, and the tests look at which it is before taking it out. Accepted profiles are
 * inspected directly or used to build a sim::Mac, while refusals are judged by their message,
 * which starts with the file's name and, past the JSON syntax, names the field at fault. The tests
 * that query through ns:: or ax:: calls open a Mac::Scope first. Those that need real files make
 * them under the temporary directory, with the process id in the name.
 */
#include "Platform/api/Accessibility.hpp"
#include "Platform/api/Screens.hpp"
#include "Platform/runtime/Date.hpp"
#include "Platform/sim/Mac.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(Profiles, TheBuiltInProfilesDescribeTheirMacs) {
    struct Case {
        const char* name;
        double width;
        bool notched;
        std::size_t minimumItems;
        std::size_t maximumItems;
    };
    // Equal bounds of 2 pin the small profiles exactly: with Clock and Control Center both found
    // below, they hold nothing else.
    const Case cases[] = {
        {"default", 1512, true, 20, 40}, {"plain", 1920, false, 2, 2}, {"notch", 1512, true, 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Mac mac(c.name);
        // The ns:: and ax:: calls below take no Mac as an argument, so the scope has to be open
        // before they are made.
        sim::Mac::Scope scope(mac);
        auto screens = ns::screens();
        ASSERT_EQ(screens.size(), 1u);
        EXPECT_EQ(screens[0].frame.width(), c.width);
        // The area beside the notch is an optional that has a value just on the notched profiles.
        EXPECT_EQ(bool(screens[0].auxiliaryTopLeftArea), c.notched);
        EXPECT_EQ(ns::operatingSystemVersion().majorVersion, 26);
        EXPECT_TRUE(ax::isProcessTrusted());
        EXPECT_GE(mac.menuBarOrder().size(), c.minimumItems);
        EXPECT_LE(mac.menuBarOrder().size(), c.maximumItems);
        EXPECT_TRUE(mac.findItem("Clock"));
        EXPECT_TRUE(mac.findItem("Control Center"));
    }
    // An unknown name yields an empty result rather than falling back to the default profile.
    EXPECT_FALSE(sim::builtinProfile("nonsense"));
}

TEST(Profiles, TheDefaultLaptopIsCrowdedAndVaried) {
    sim::Mac mac("default");
    for (const char* name : {"Wi-Fi", "Battery"})
        EXPECT_TRUE(mac.findItem(name)) << name;
    EXPECT_NE(mac.pidOf("com.apple.Spotlight"), 0);
    std::size_t thirdParty = 0, withIdentifier = 0, withoutIdentifier = 0, generated = 0, offLane = 0;
    for (const sim::Process* p : mac.runningProcesses()) {
        // Apple's own processes and the simulator's own application are left out, so the tallies
        // describe third-party applications.
        if (p->spec.bundleIdentifier.rfind("com.apple.", 0) == 0 || p->pid == mac.ownPid()) continue;
        ++thirdParty;
        EXPECT_GE(p->items.size(), 1u);
        EXPECT_LE(p->items.size(), 3u);
        for (sim::ItemID id : p->items) {
            // Each item falls into one of three groups: no identifier, one starting with "_NS:",
            // which counts as generated, or one the application chose. The off-lane tally is
            // separate, so an item can add to it as well.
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
    // The line break in the searched text requires Control Center to end its row, with Clock
    // directly before it.
    EXPECT_NE(picture.find("Clock Control Center\n"), std::string::npos);
}

TEST(Profiles, AJSONFileDescribesAMac) {
    // The menu mixes its two notations: a plain string is a title, "-" is a separator, and an
    // object can carry a submenu. Positions in it matter below, where index 1 is the separator and
    // index 2 is "More".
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
    // The streamed message is evaluated only if the assertion fails, which is when the variant
    // holds the error; otherwise std::get would throw.
    ASSERT_TRUE(std::holds_alternative<sim::Profile>(result)) << std::get<sim::ProfileError>(result).message;
    sim::Mac mac(std::get<sim::Profile>(result));
    sim::Mac::Scope scope(mac);
    EXPECT_EQ(mac.osMajorVersion(), 27);
    EXPECT_FALSE(ax::isProcessTrusted());
    EXPECT_EQ(mac.seed(), 7u);
    EXPECT_EQ(ns::screens().size(), 2u);
    EXPECT_TRUE(mac.findItem("Sound"));
    // Items are reached through their process: the bundle identifier gives the pid, and the pid
    // gives its item list, which has one entry here.
    sim::ItemID one = mac.itemsOf(mac.pidOf("com.example.one")).at(0);
    const sim::StatusItem* item = mac.statusItem(one);
    EXPECT_EQ(item->spec.reaction, sim::ClickReaction::opensLate);
    EXPECT_EQ(item->spec.menu.size(), 3u);
    EXPECT_TRUE(item->spec.menu[1].separator);
    EXPECT_EQ(item->spec.menu[2].submenu.at(0).title, "Deeper");
    // A late reaction opens the menu after its delay, on virtual time.
    mac.react(one, sim::Mac::Trigger::mouseUp);
    // The delay is 0.5 s, so 400 ms is still too early, and the further 100 ms lands exactly on
    // the due time, which must already count.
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
    // Paths in the messages use the file's own keys and indexes from zero. The large integers are
    // chosen to look harmless if cut to 32 bits: 4294967322 is 2^32 + 26 and would become version
    // 26, and 4294967296 is 2^32 and would become 0. A notch of 320 on a 320-wide screen is
    // refused because it has to be strictly narrower.
    const Case cases[] = {
        {"{ \"screens\": [", "bad.json: not valid JSON"},
        {"[]", "bad.json: top level: expected an object"},
        {R"({"screens": [{"frame": [0, 0, 100]}]})",
         "bad.json: screens[0].frame: expected [x, y, width, height]"},
        {R"({"screens": [{"frame": [0, 0, -5, 10]}]})",
         "bad.json: screens[0].frame: not a screen width (320 to 8192): -5"},
        {R"({"applications": [{"name": "No id"}]})", "bad.json: applications[0].bundleIdentifier: required"},
        {R"({"applications": [{"bundleIdentifier": "a", "items": [{"width": "wide"}]}]})",
         "bad.json: applications[0].items[0].width: expected a number"},
        {R"({"applications": [{"bundleIdentifier": "a", "items": [{"reaction": "sometimes"}]}]})",
         "bad.json: applications[0].items[0].reaction: unknown reaction \"sometimes\""},
        {R"({"osMajorVersion": "26"})", "bad.json: osMajorVersion: expected an integer"},
        {R"({"screns": []})", "bad.json: screns: unknown key"},
        {R"({"base": "laptop"})", "bad.json: base: no built-in profile named \"laptop\""},
        // Numbers beyond their type are refused, not wrapped or thrown.
        {R"({"base": "plain", "seed": 1e400})", "bad.json: not valid JSON"},
        {R"({"base": "plain", "seed": -1})",
         "bad.json: seed: expected an integer from 0 to 18446744073709551615"},
        {R"({"base": "plain", "osMajorVersion": 4294967322})",
         "bad.json: osMajorVersion: expected a macOS major version"},
        {R"({"base": "plain", "systemItems": [{"fixedRank": 4294967296}]})",
         "bad.json: systemItems[0].fixedRank: expected an integer from -2147483648 to 2147483647"},
        {R"({"base": "plain", "systemItems": [{"lateDelay": 1e300}]})",
         "bad.json: systemItems[0].lateDelay: must be between 0 and 86400 seconds"},
        {R"({"base": "plain", "applications": [{"bundleIdentifier": "a", "installDate": -1e300}]})",
         "bad.json: applications[0].installDate: must be seconds since 2001 from"},
        {R"({"screens": [{"frame": [0, 0, 320, 240], "notched": true, "notchWidth": 320}]})",
         "bad.json: screens[0].notchWidth: must be positive and narrower than the screen"},
        // A Mac without a screen has no menu bar to manage.
        {R"({"name": "empty"})", "bad.json: screens: a Mac needs at least one screen"},
        {R"({"base": "plain", "screens": []})", "bad.json: screens: a Mac needs at least one screen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto result = sim::parseProfile(c.text, "bad.json");
        ASSERT_TRUE(std::holds_alternative<sim::ProfileError>(result));
        // rfind with position 0 tests for a prefix, so an expected text may stop early, as the
        // install date case does before the dates of its range.
        EXPECT_EQ(std::get<sim::ProfileError>(result).message.rfind(c.expected, 0), 0u)
            << std::get<sim::ProfileError>(result).message;
    }
}

// A screen's place and size are read through the ranges `screen set` and `screen add` take: the
// refusal names the field, the range and the number as the file gives it; the ends are taken.
TEST(Profiles, AScreenTakesTheSizesAndPlacesTheCommandsTake) {
    // When several numbers are out of range, one is reported: [0, 0, 1, 1] is wrong in both sizes
    // and the width is named. The accepted rows sit on the limits themselves, 320 by 240 and 8192
    // by 8192, with -1000000 and 1e6 as coordinates, and fractions are allowed.
    const struct {
        const char* frame;
        const char* refusal; // nothing: taken
    } cases[] = {
        {"[0, 0, 100000, 100000]", "not a screen width (320 to 8192): 100000"},
        {"[0, 0, 1, 1]", "not a screen width (320 to 8192): 1"},
        {"[0, 0, 1e308, 1e308]", "not a screen width (320 to 8192): 1e+308"},
        {"[0, 0, 1920, 0.5]", "not a screen height (240 to 8192): 0.5"},
        {"[0, 0, 1920, 8193]", "not a screen height (240 to 8192): 8193"},
        {"[-1e308, 0, 1920, 1080]", "not a coordinate (-1000000 to 1000000): -1e+308"},
        {"[0, 1000001, 1920, 1080]", "not a coordinate (-1000000 to 1000000): 1000001"},
        {"[0, 0, 320, 240]", nullptr},
        {"[-1000000, 1e6, 8192, 8192]", nullptr},
        {"[0.5, -0.5, 1512.5, 982]", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        // The second screen's, after a first that is taken.
        const std::string text =
            std::string(R"({"screens": [{"frame": [0, 0, 1920, 1080]}, {"frame": )") + c.frame + "}]}";
        auto result = sim::parseProfile(text, "desk.json");
        if (!c.refusal) {
            ASSERT_TRUE(std::holds_alternative<sim::Profile>(result))
                << std::get<sim::ProfileError>(result).message;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<sim::ProfileError>(result));
        EXPECT_EQ(std::get<sim::ProfileError>(result).message,
                  std::string("desk.json: screens[1].frame: ") + c.refusal);
    }
}

// Set edge to edge, displays reach as far as their sizes add up to: screens that would reach past
// the coordinates a display may take are refused with that limit, never kept in part.
TEST(Profiles, ScreensThatWouldReachPastTheCoordinatesAreRefused) {
    // The sums use sizes alone, since the frames here all share the origin (0, 0). 122 x 8192 is
    // 999424 and fits, while 123 x 8192 is 1007616 and does not. For heights, 2000 x 500 is
    // exactly 1000000 and is taken, and one more screen gives 1000500. When both sums are too
    // large, as with 2000 screens of 8192 by 8192, the widths are reported.
    const struct {
        int count;
        const char* frame;
        const char* refusal; // nothing: taken
    } cases[] = {
        {122, "[0, 0, 8192, 320]", nullptr},
        {2000, "[0, 0, 320, 500]", nullptr},
        {123, "[0, 0, 8192, 320]",
         "desk.json: screens: the displays' widths add up to 1007616 pt, past the 1000000 pt that displays "
         "set edge to edge may span"},
        {2000, "[0, 0, 8192, 8192]",
         "desk.json: screens: the displays' widths add up to 16384000 pt, past the 1000000 pt that displays "
         "set edge to edge may span"},
        {2001, "[0, 0, 320, 500]",
         "desk.json: screens: the displays' heights add up to 1000500 pt, past the 1000000 pt that displays "
         "set edge to edge may span"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " of " + c.frame);
        std::string text = R"({"screens": [)";
        for (int i = 0; i < c.count; ++i)
            text += std::string(i ? ", " : "") + R"({"frame": )" + c.frame + "}";
        text += "]}";
        auto result = sim::parseProfile(text, "desk.json");
        if (!c.refusal) {
            ASSERT_TRUE(std::holds_alternative<sim::Profile>(result))
                << std::get<sim::ProfileError>(result).message;
            EXPECT_EQ(std::get<sim::Profile>(result).screens.size(), std::size_t(c.count));
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<sim::ProfileError>(result));
        // Here the whole message is compared, not just its start, so the total and the limit must
        // both match.
        EXPECT_EQ(std::get<sim::ProfileError>(result).message, c.refusal);
    }
}

// An application's install date reaches as far as the clock does, and reads back as the same date.
TEST(Profiles, AnInstallDateCanBeAnyDateTheClockReaches) {
    // Besides the two ends of the clock's range and the reference date itself, the values lie
    // roughly 300 years before 2001 and 74 years after it.
    for (const double seconds : {rt::secondsSinceReferenceDate(rt::earliestDate()), -9.47e9, 0.0, 2.35e9,
                                 rt::secondsSinceReferenceDate(rt::latestDate())}) {
        SCOPED_TRACE(seconds);
        // The extra braces matter: nlohmann::json reads a list of string-led pairs as an object,
        // and the list around that object as an array, so "applications" becomes an array of one.
        const nlohmann::json file = {{"base", "plain"},
                                     {"applications",
                                      {{{"bundleIdentifier", "com.example.old"},
                                        {"bundlePath", "/Applications/Old.app"},
                                        {"installDate", seconds}}}}};
        auto result = sim::parseProfile(file.dump(), "dates.json");
        ASSERT_TRUE(std::holds_alternative<sim::Profile>(result))
            << std::get<sim::ProfileError>(result).message;
        sim::Mac mac(std::get<sim::Profile>(result));
        // The date is looked up by bundle path, so the path in the profile and the one asked for
        // here must be the same.
        EXPECT_EQ(mac.addedToDirectoryDate("/Applications/Old.app"),
                  rt::dateFromSecondsSinceReferenceDate(seconds));
    }
    // One second beyond either end is already refused, so the ends accepted above are the true
    // limits.
    for (const double seconds : {rt::secondsSinceReferenceDate(rt::earliestDate()) - 1,
                                 rt::secondsSinceReferenceDate(rt::latestDate()) + 1}) {
        const nlohmann::json file = {
            {"base", "plain"}, {"applications", {{{"bundleIdentifier", "a"}, {"installDate", seconds}}}}};
        auto result = sim::parseProfile(file.dump(), "dates.json");
        ASSERT_TRUE(std::holds_alternative<sim::ProfileError>(result));
        // The expected range is formatted from the clock's own limits, so this check follows them
        // if they change.
        EXPECT_EQ(std::get<sim::ProfileError>(result).message,
                  "dates.json: applications[0].installDate: must be seconds since 2001 from " +
                      rt::formatISO8601(rt::earliestDate()) + " to " + rt::formatISO8601(rt::latestDate()));
    }
}

TEST(Profiles, DocumentedKeysAndUnusedNotchWidthsAreAccepted) {
    // A notch width of 400 is wider than this 320-wide screen, yet it is accepted because the
    // screen isn't marked as notched; the width is checked against the screen where "notched" is
    // true, as in the malformed cases above.
    const std::string text = R"({
        "screens": [{"name": "Small", "frame": [0, 0, 320, 240], "notchWidth": 400}],
        "applications": [{"bundleIdentifier": "com.example.one", "templateIcon": true,
                          "items": [{"identifier": "com.example.one.item", "attributedTexts": true,
                                     "notch": true, "stacked": true, "offbar": true}]}]
    })";
    auto result = sim::parseProfile(text, "small.json");
    ASSERT_TRUE(std::holds_alternative<sim::Profile>(result)) << std::get<sim::ProfileError>(result).message;
    const sim::Profile& profile = std::get<sim::Profile>(result);
    EXPECT_EQ(profile.screens.at(0).frame.width(), 320);
    const sim::StatusItemSpec& item = profile.applications.at(0).items.at(0);
    EXPECT_TRUE(item.attributedTexts);
    // The JSON keys differ from the fields they fill: "notch" sets staysInNotch and "offbar" sets
    // offBar.
    EXPECT_TRUE(item.staysInNotch && item.stacked && item.offBar);
    EXPECT_TRUE(profile.applications.at(0).templateIcon);
}

TEST(Profiles, MenusNestAtMostSixtyFourLevels) {
    // A menu entry whose submenu holds one entry with a submenu, `levels` times.
    auto nestedMenu = [](int levels) {
        // The innermost menu is a level of its own, so n wraps give n + 1 levels: one wrap is an
        // entry "level" over an entry "leaf".
        std::string menu = "[\"leaf\"]";
        for (int i = 0; i < levels; ++i)
            menu = R"([{"title": "level", "submenu": )" + menu + "}]";
        return R"({"base": "plain", "applications": [{"bundleIdentifier": "a", "mainMenu": )" + menu + "}]}";
    };
    // 63 wraps around the leaf make 64 levels, the deepest menu that is accepted.
    auto deepest = sim::parseProfile(nestedMenu(63), "deep.json");
    ASSERT_TRUE(std::holds_alternative<sim::Profile>(deepest))
        << std::get<sim::ProfileError>(deepest).message;
    const sim::MenuItemSpec* entry = &std::get<sim::Profile>(deepest).applications.at(0).mainMenu.at(0);
    // Counting starts at 1 for the main menu's own entry and adds one for each step down, so 63
    // steps end on the leaf with 64.
    int levels = 1;
    for (; !entry->submenu.empty(); ++levels)
        entry = &entry->submenu.at(0);
    EXPECT_EQ(levels, 64);
    EXPECT_EQ(entry->title, "leaf");

    // One more, or a hostile file thousands deep, is an error rather than a stack overflow.
    for (int hostile : {64, 5000}) {
        auto refused = sim::parseProfile(nestedMenu(hostile), "deep.json");
        ASSERT_TRUE(std::holds_alternative<sim::ProfileError>(refused)) << hostile;
        const std::string& message = std::get<sim::ProfileError>(refused).message;
        // The path to the fault can repeat ".submenu[0]" many times, so the test checks its start
        // and the closing reason separately, and prints at most 200 characters on failure.
        EXPECT_EQ(message.rfind("deep.json: applications[0].mainMenu[0].submenu[0]", 0), 0u)
            << message.substr(0, 200);
        EXPECT_NE(message.find(": submenus nest deeper than 64 levels"), std::string::npos)
            << message.substr(0, 200);
    }
}

TEST(Profiles, OnlyBoundedRegularFilesAreRead) {
    const auto dir = std::filesystem::temp_directory_path() / ("corvane-files-" + std::to_string(::getpid()));
    // A directory left by an earlier process with the same id is cleared first, as mkfifo fails
    // when its path already exists.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto large = dir / "large.json";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is read. Its 101 bytes are one more than the limit of 100 used below.
    std::ofstream(large) << std::string(101, ' ');
    const auto empty = dir / "empty.json";
    std::ofstream(empty) << "";

    struct Case {
        std::filesystem::path file;
        std::string message;
    };
    const Case cases[] = {
        {dir, dir.string() + ": is a directory, not a file"},
        {fifo, fifo.string() + ": not a regular file"}, // would wait for a writer
        {"/dev/zero", "/dev/zero: not a regular file"}, // would read until memory runs out
        {large, large.string() + ": larger than 100 bytes"},
    };
    for (const Case& c : cases) {
        // The kind of file has to be settled before any blocking read: opening a FIFO for reading
        // can wait for a writer, and /dev/zero has no end.
        auto read = sim::readTextFile(c.file, 100);
        ASSERT_TRUE(std::holds_alternative<sim::ProfileError>(read)) << c.file;
        EXPECT_EQ(std::get<sim::ProfileError>(read).message, c.message);
    }
    // The limit is inclusive, so the file refused at 100 bytes is read whole at 101.
    auto exact = sim::readTextFile(large, 101);
    ASSERT_TRUE(std::holds_alternative<std::string>(exact));
    EXPECT_EQ(std::get<std::string>(exact).size(), 101u);
    // An empty file is a successful read of an empty string; whether the text makes a profile is
    // for the parser to decide.
    auto nothing = sim::readTextFile(empty, 100);
    ASSERT_TRUE(std::holds_alternative<std::string>(nothing));
    EXPECT_EQ(std::get<std::string>(nothing), "");

    // loadProfile refuses the device with the same message, so the check holds for whole profiles
    // as well as for plain text reads.
    auto device = sim::loadProfile("/dev/zero");
    ASSERT_TRUE(std::holds_alternative<sim::ProfileError>(device));
    EXPECT_EQ(std::get<sim::ProfileError>(device).message, "/dev/zero: not a regular file");
    std::filesystem::remove_all(dir);
}

TEST(Profiles, FilesAreReadFromDiskAndAMissingOneIsNamed) {
    auto path =
        std::filesystem::temp_directory_path() / ("corvane-profile-" + std::to_string(::getpid()) + ".json");
    {
        // The enclosing block closes the stream, so the text is on disk before loadProfile opens
        // the file.
        std::ofstream out(path);
        out << R"({"base": "notch", "osMajorVersion": 27})";
    }
    auto loaded = sim::loadProfile(path);
    ASSERT_TRUE(std::holds_alternative<sim::Profile>(loaded));
    // The file's own version, 27, replaces the 26 of the built-in "notch" profile, while the
    // notched screen it doesn't mention comes from that base.
    EXPECT_EQ(std::get<sim::Profile>(loaded).osMajorVersion, 27);
    EXPECT_TRUE(std::get<sim::Profile>(loaded).screens.at(0).notched);
    std::filesystem::remove(path);

    // The same path is loaded again after its removal, so the one thing that changed is that the
    // file is gone.
    auto missing = sim::loadProfile(path);
    ASSERT_TRUE(std::holds_alternative<sim::ProfileError>(missing));
    EXPECT_EQ(std::get<sim::ProfileError>(missing).message, path.string() + ": no such file");
}

} // namespace
