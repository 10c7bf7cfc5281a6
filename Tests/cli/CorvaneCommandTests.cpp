// The `corvane` command's own paths: what it does with files, folders and profiles that are not
// what it expects, how it reads the JSON of `defaults write` on every Mac, and how `press` finds
// the control a person means.

#include "Platform/runtime/Date.hpp"
#include "Platform/runtime/Uuid.hpp"
#include "Platform/sim/SimCloud.hpp"
#include "Simulator/CommandLine.hpp"
#include "Simulator/Commands.hpp"
#include "Simulator/Runner.hpp"
#include "Simulator/Session.hpp"
#include "Simulator/Simulate.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using corvane_cli::SessionOptions;

class CorvaneCommandFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "corvane-cli-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name) << text;
        return dir / name;
    }

    fs::path dir;
};

TEST_F(CorvaneCommandFiles, ScenarioFilesThatAreNoScenarioFailWithOneLine) {
    const fs::path fifo = dir / "fifo.scenario";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        fs::path file;
        std::string error;
    } cases[] = {
        {dir, dir.string() + ": is a directory, not a file"},
        {fifo, fifo.string() + ": not a regular file"}, // would wait for a writer
        {write("empty.scenario", ""), (dir / "empty.scenario").string() + ": no commands"},
        {write("comments.scenario", "# nothing yet\n\n   \n"),
         (dir / "comments.scenario").string() + ": no commands"},
        {dir / "missing.scenario", (dir / "missing.scenario").string() + ": no such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::ostringstream out, err;
        EXPECT_EQ(corvane_cli::runScenarioFiles({c.file.string()}, {}, out, err), 1);
        EXPECT_EQ(err.str(), c.error + "\n");
        EXPECT_EQ(out.str(), "FAILED " + c.file.string() + "\n0 passed, 1 failed\n");
    }
}

// A misspelt name, a missing file, a file that is no profile or a folder: one line on standard
// error and status 2, before the demo's first step or the simulation's first day.
TEST_F(CorvaneCommandFiles, AProfileThatDoesNotLoadEndsTheDemoAndTheSimulationAtOnce) {
    const fs::path noScreens = write("no-screens.json", R"({"name": "nothing"})");
    const fs::path badJSON = write("bad.json", "{\"name\": ");
    // A screen no picture of it fits in memory.
    const fs::path huge = write("huge.json", R"({"screens": [{"frame": [0, 0, 100000, 100000]}]})");
    for (const std::string& profile : {std::string("nosuchname"), noScreens.string(), badJSON.string(),
                                       (dir / "missing.json").string(), dir.string(), huge.string()}) {
        SCOPED_TRACE(profile);
        auto expectOneLine = [&](const std::string& line) {
            EXPECT_EQ(line.rfind("corvane: " + profile + ": ", 0), 0u) << line;
            EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
        };
        SessionOptions options;
        options.profile = profile;
        std::ostringstream out, err;
        EXPECT_EQ(corvane_cli::runDemo(options, out, err), 2);
        expectOneLine(err.str());

        corvane_cli::DayOptions day;
        day.profile = profile;
        day.stepsPerDay = 2;
        std::ostringstream dayOut, dayErr;
        EXPECT_EQ(corvane_cli::runSimulation(day, 2, dayOut, dayErr), 2);
        expectOneLine(dayErr.str());
        EXPECT_EQ(dayOut.str(), "");
    }
}

TEST_F(CorvaneCommandFiles, HomeMustBeAFolderThatCanBeWritten) {
    const fs::path file = write("plain-file", "x");
    EXPECT_EQ(corvane_cli::prepareHome(file), "--home " + file.string() + ": not a directory");
    auto under = corvane_cli::prepareHome(file / "home");
    ASSERT_TRUE(under);
    EXPECT_EQ(under->rfind("--home " + (file / "home").string() + ": cannot be created", 0), 0u) << *under;

    // A missing folder is made, so that the first run keeps its preferences.
    EXPECT_EQ(corvane_cli::prepareHome(dir / "new" / "home"), std::nullopt);
    EXPECT_TRUE(fs::is_directory(dir / "new" / "home"));
    EXPECT_EQ(corvane_cli::prepareHome(dir), std::nullopt);
}

// With a home, iCloud's accounts outlive the command: a later run signs in to the layout that
// two Macs synced in an earlier one, and a device's unreadable copy survives byte for byte.
TEST_F(CorvaneCommandFiles, ICloudIsKeptBesideTheHomesPreferences) {
    const fs::path first = write("first.scenario", R"(mac plain
icloud account me
app launch com.example.x "Xeno" -:24
defaults write Varnholt.didPresentInitialConfiguration true
defaults write Varnholt.hiddenItemIdentifiers ["com.example.x"]
corvane start
wait 25s
expect icloud layout hidden "com.example.x"
mac add other plain
on other icloud account work
on other icloud write Corvane.cloudSync.note "not json"
)");
    const fs::path second = write("second.scenario", R"(mac plain
icloud account me
expect icloud layout hidden "com.example.x"
icloud account work
expect icloud Corvane.cloudSync.note absent
)");
    SessionOptions options;
    options.home = dir / "home";
    ASSERT_EQ(corvane_cli::prepareHome(options.home), std::nullopt);
    std::ostringstream out, err;
    EXPECT_EQ(corvane_cli::runScenarioFiles({first.string()}, options, out, err), 0)
        << out.str() << err.str();
    EXPECT_TRUE(fs::exists(options.home / "iCloud.plist"));
    EXPECT_EQ(corvane_cli::runScenarioFiles({second.string()}, options, out, err), 1)
        << "the device's value is still there: " << out.str();
    EXPECT_NE(err.str().find("second.scenario:5: expected icloud Corvane.cloudSync.note absent, saw 8 bytes"),
              std::string::npos)
        << err.str();

    // Without a home every run starts with an empty iCloud.
    std::ostringstream plainOut, plainErr;
    EXPECT_EQ(corvane_cli::runScenarioFiles({second.string()}, {}, plainOut, plainErr), 1);
    EXPECT_NE(plainErr.str().find(
                  "second.scenario:3: expected icloud layout hidden \"com.example.x\", saw no layout"),
              std::string::npos)
        << plainErr.str();
}

TEST(CorvaneCommand, DefaultsWriteTakesTheRestOfTheLineAsJSON) {
    const std::string scenario = R"(
defaults write Varnholt.note "s"
expect defaults Varnholt.note "s"
defaults write Varnholt.note "true"
expect defaults Varnholt.note "true"
defaults write Varnholt.note true
expect defaults Varnholt.note true
defaults write "NSStatusItem Preferred Position Varnholt.Main.v1" 105
expect defaults "NSStatusItem Preferred Position Varnholt.Main.v1" 105
defaults write Varnholt.list ["a b", "Grüße…"]
expect defaults Varnholt.list ["a b","Grüße…"]
defaults write Varnholt.when {"$date": "2030-06-15T12:00:00Z"}
expect defaults Varnholt.when {"$date":"2030-06-15T12:00:00.000000Z"}
defaults write Varnholt.when {"$date": "2262-04-11T23:47:16.854775Z"}
expect defaults Varnholt.when {"$date":"2262-04-11T23:47:16.854775Z"}
defaults write Varnholt.when {"$date": "1677-09-21T00:12:43.145225Z"}
expect defaults Varnholt.when {"$date":"1677-09-21T00:12:43.145225Z"}
)";
    std::ostringstream out, err;
    EXPECT_TRUE(corvane_cli::runScenarioText(scenario, "json", {}, out, err)) << err.str();

    const struct {
        const char* line;
        const char* error;
    } refused[] = {
        {"defaults write Varnholt.note s", "json:2: defaults write: not a JSON value: s\n"},
        {"defaults write Varnholt.note \"s\" extra",
         "json:2: defaults write: not a JSON value: \"s\" extra\n"},
        // A date the clock does not reach is refused with the range it reaches, here and nested.
        {R"(defaults write Varnholt.when {"$date":"9999-01-01T00:00:00Z"})",
         "json:2: defaults write: not a date the clock reaches (1677-09-21T00:12:43.145225Z to "
         "2262-04-11T23:47:16.854775Z): 9999-01-01T00:00:00Z\n"},
        {R"(defaults write Varnholt.when [{"k": {"$date":"2262-04-11T23:47:16.8547751Z"}}])",
         "json:2: defaults write: not a date the clock reaches (1677-09-21T00:12:43.145225Z to "
         "2262-04-11T23:47:16.854775Z): 2262-04-11T23:47:16.8547751Z\n"},
        {R"(expect defaults Varnholt.when {"$date":"1677-09-21T00:12:43.145224Z"})",
         "json:2: expect defaults: not a date the clock reaches (1677-09-21T00:12:43.145225Z to "
         "2262-04-11T23:47:16.854775Z): 1677-09-21T00:12:43.145224Z\n"},
        // A date that is none says what is wrong with it.
        {R"(defaults write Varnholt.when {"$date":"2026-02-30T00:00:00Z"})",
         "json:2: defaults write: not a date (2026-02 has no day 30): 2026-02-30T00:00:00Z\n"},
        {R"(defaults write Varnholt.when {"$date":"2026-01-01T00:00:00+99:00"})",
         "json:2: defaults write: not a date (+99:00 in place of Z: dates are written in UTC): "
         "2026-01-01T00:00:00+99:00\n"},
        {R"(expect defaults Varnholt.when [{"$date":"2026-13-01T00:00:00Z"}])",
         "json:2: expect defaults: not a date (no month 13): 2026-13-01T00:00:00Z\n"},
        {R"(defaults write Varnholt.when {"$date":"2026-01-01T24:00:00.5Z"})",
         "json:2: defaults write: not a date (no hour 24): 2026-01-01T24:00:00.5Z\n"},
        {R"(defaults write Varnholt.when {"$date":"2026-01-01T00:00:00.1234567891Z"})",
         "json:2: defaults write: not a date (more than nine digits after the point): "
         "2026-01-01T00:00:00.1234567891Z\n"},
        {R"(defaults write Varnholt.when {"$date":"yesterday"})",
         "json:2: defaults write: not a date (not written YYYY-MM-DDTHH:MM:SS[.fraction]Z): yesterday\n"},
        // So does the date an application was installed, or it names the dates the clock reaches.
        {"app launch com.example.w \"W\" installed 2025-02-29T00:00:00Z",
         "json:2: app launch: not a date (2025-02 has no day 29): 2025-02-29T00:00:00Z\n"},
        {"app launch com.example.w \"W\" installed 9999-01-01T00:00:00Z",
         "json:2: app launch: not a date the clock reaches (1677-09-21T00:12:43.145225Z to "
         "2262-04-11T23:47:16.854775Z): 9999-01-01T00:00:00Z\n"},
        // A width that is no number is no width.
        {"app launch com.example.w \"W\" item:wide",
         "json:2: app launch: an item is IDENT:WIDTH[:\"TITLE\"], not item:wide\n"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.line);
        std::ostringstream out2, err2;
        EXPECT_FALSE(corvane_cli::runScenarioText(std::string("\n") + c.line + "\n", "json", {}, out2, err2));
        EXPECT_EQ(err2.str(), c.error);
    }
}

// Files a scenario names are read beside it, whichever folder the command runs in.
TEST_F(CorvaneCommandFiles, AScenarioReadsItsFilesFromItsOwnFolder) {
    fs::create_directory(dir / "beside");
    write("beside/small.json",
          R"({"name": "small", "screens": [{"name": "Main", "frame": [0, 0, 1440, 900]}]})");
    write("beside/empty.json", R"({"items": {}, "pins": {}, "preferences": {}, "version": 1})");
    const fs::path scenario = write("beside/files.scenario", R"(mac small.json
mac add other small.json
layout set empty @empty.json
)");
    std::ostringstream out, err;
    EXPECT_EQ(corvane_cli::runScenarioFiles({scenario.string()}, {}, out, err), 0) << err.str();
    EXPECT_NE(
        corvane_cli::CommandInterpreter::help().find("relative to the scenario's folder in a scenario, and "
                                                     "to the working folder in the shell"),
        std::string::npos);
}

// A profile's displays stand edge to edge as added ones do, and `show screen` gives each one's frame.
TEST_F(CorvaneCommandFiles, ShowScreenGivesEachDisplaysFrameAsTheProfileLeavesThem) {
    const fs::path profile = write("corner.json", R"({"base": "notch", "screens": [
            {"name": "Built-in Display", "frame": [0, 0, 1512, 982], "notched": true},
            {"name": "Corner", "frame": [1512, 982, 1920, 1080]},
            {"name": "Far", "frame": [-3000, 2000, 3000, 2000]}]})");
    corvane_cli::Session session({});
    corvane_cli::CommandInterpreter interpreter(session);
    ASSERT_TRUE(interpreter.execute("mac " + profile.string()).ok);
    const auto shown = interpreter.execute("show screen");
    ASSERT_TRUE(shown.ok) << shown.error;
    EXPECT_EQ(shown.output.substr(0, shown.output.find("Built-in Display 1512x982")),
              "display \"Built-in Display\" (0, 0, 1512, 982) notched\n"
              "display \"Corner\" (1512, 0, 1920, 1080)\n"
              "display \"Far\" (-1488, 982, 3000, 2000)\n");
}

TEST(CorvaneCommand, DefaultsOnAnotherMacReadTheJSONAsTheyDoHere) {
    const std::string scenario = R"(mac plain
mac add other plain
on other defaults write Varnholt.note "s"
on other expect defaults Varnholt.note "s"
on other defaults write "Varnholt.a key" ["a b", true]
on other expect defaults "Varnholt.a key" ["a b",true]
expect defaults Varnholt.note absent
)";
    std::ostringstream out, err;
    EXPECT_TRUE(corvane_cli::runScenarioText(scenario, "on", {}, out, err)) << err.str();
    std::ostringstream out2, err2;
    EXPECT_FALSE(corvane_cli::runScenarioText("mac plain\nmac add other plain\non other defaults write K s\n",
                                              "on", {}, out2, err2));
    EXPECT_EQ(err2.str(), "on:3: on other: defaults write: not a JSON value: s\n");
}

// The Pinned window with two pins, neither with a shortcut yet.
class PressInPinnedWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* line :
             {"mac pins", "corvane start", "wait 1s", "click control right", "choose \"Pin a Menu Item…\"",
              "wait 1s", "press \"Lanternfly\"", "wait 2s", "press \"Open submenu\" in \"Playback\"",
              "press \"Pin\" in \"Next Track\"", "wait 1s", "press \"Pin a Menu Item\"", "wait 1s",
              "press \"Lanternfly\"", "wait 2s", "press \"Pin\" in \"Refresh Now\"", "wait 1s",
              "expect pins \"Next Track\" \"Refresh Now\""})
            ok(line);
    }
    void ok(const std::string& line) {
        const auto result = interpreter.execute(line);
        ASSERT_TRUE(result.ok) << line << ": " << result.error;
    }
    std::string error(const std::string& line) {
        const auto result = interpreter.execute(line);
        EXPECT_FALSE(result.ok) << line;
        return result.error;
    }

    corvane_cli::Session session{{}};
    corvane_cli::CommandInterpreter interpreter{session};
};

TEST_F(PressInPinnedWindow, ARowReachesItsShortcutFieldAndABarePressNeverGuesses) {
    EXPECT_EQ(
        error("press \"Add Shortcut\""),
        "press \"Add Shortcut\": 2 controls answer to that, in rows \"Next Track\", \"Refresh Now\"; name "
        "the row with press \"TEXT\" in \"ROW\"");
    ok("press \"Add Shortcut\" in \"Refresh Now\"");
    ok("key ctrl+opt+r");
    ok("expect text \"⌃⌥R\"");
    // That row shows its shortcut now; the other row's field is not reached through it.
    EXPECT_EQ(error("press \"Add Shortcut\" in \"Refresh Now\""),
              "press: no \"Add Shortcut\" in a row showing \"Refresh Now\"");
    ok("press \"Add Shortcut\"");
    ok("key escape");
    // Controls that only one row can take are pressed where they stand.
    EXPECT_EQ(
        error("press \"Rename\""),
        "press \"Rename\": 2 controls answer to that, in rows \"Next Track\", \"Refresh Now\"; name the "
        "row with press \"TEXT\" in \"ROW\"");
    ok("press \"Move up\"");
    ok("expect pins \"Refresh Now\" \"Next Track\"");
}

// An item opened from the tray shows its menu over the tray's other cells: a person cannot click
// those through it, and neither does `press cell`.
TEST(CorvaneCommand, ACellUnderAnOpenMenuSaysWhatCoversIt) {
    const std::string opened = R"(mac default
corvane start
wait 6s
press "Got It"
click control
wait 2s
press cell "Ottertype"
wait 2s
expect menu open "Ottertype"
)";
    std::ostringstream out, err;
    EXPECT_FALSE(corvane_cli::runScenarioText(opened + "press cell \"Saltmarsh 2\"\n", "cell", {}, out, err));
    EXPECT_EQ(err.str(), "cell:10: press cell: \"Saltmarsh 2\" is covered by Ottertype's open menu\n");
    std::ostringstream out2, err2;
    EXPECT_TRUE(corvane_cli::runScenarioText(
        opened +
            "menu close \"Ottertype\"\nwait 500ms\npress cell \"Saltmarsh 2\"\nwait 2s\nexpect menu open "
            "\"Saltmarsh 2\"\n",
        "cell", {}, out2, err2))
        << err2.str();
}

// A shift goes at most a century, and never past the dates the clock holds: one refused leaves
// the date where it was.
TEST(CorvaneCommand, ClockShiftsStayWithinTheDatesTheClockHolds) {
    corvane_cli::Session session({});
    ASSERT_EQ(session.startMac("plain"), std::nullopt);
    corvane_cli::CommandInterpreter interpreter(session);
    const auto start = session.world().clock().now();
    const std::string range = " leaves the dates the clock holds, 1678-01-01T00:00:00.000Z to "
                              "2262-01-01T00:00:00.000Z";
    // From 2026 two centuries ahead are within reach and three back, not one more.
    for (const auto& [sign, within] : {std::pair{"", 2}, std::pair{"-", 3}}) {
        SCOPED_TRACE(sign);
        const std::string shift = std::string("clock shift ") + sign + "36500d";
        for (int i = 0; i < within; ++i)
            EXPECT_TRUE(interpreter.execute(shift).ok);
        const auto reached = session.world().clock().now();
        const auto refused = interpreter.execute(shift);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.error, std::string("clock: ") + sign + "36500d" + range);
        EXPECT_EQ(session.world().clock().now(), reached);
        EXPECT_EQ(interpreter.execute(std::string("clock shift ") + (*sign ? "" : "-") + "73000d").error,
                  std::string("clock shift: not a date shift (-36525d to 36525d, a duration such as 250ms, "
                              "90s or 1h30m): ") +
                      (*sign ? "" : "-") + "73000d");
        session.world().clock().setNow(start);
    }
}

// Days waited from the last day a shift reaches run into the end of the dates: the date stays at
// the last one, Corvane's baseline stays the one it took, and an application installed while it
// was not running arrives at the next start; sync goes on.
TEST(CorvaneCommand, WaitingPastTheLastDateLeavesTheDateThere) {
    std::string scenario = "mac plain\ndefaults write Varnholt.didPresentInitialConfiguration true\n"
                           "icloud account me\nclock shift 36500d\nclock shift 36500d\nclock shift 13196d\n"
                           "corvane start\nwait 3s\n";
    for (int day = 0; day < 110; ++day)
        scenario += "wait 24h\n";
    scenario += "expect sync upToDate\nshow arrivals\ncorvane quit\nwait 1s\n"
                "app launch com.example.baz \"Baz\" -:24 installed now\ncorvane start\nwait 3s\n"
                "expect arrival \"Baz\"\nshow arrivals\n";
    std::ostringstream out, err;
    EXPECT_TRUE(corvane_cli::runScenarioText(scenario, "end", {}, out, err)) << err.str();
    const std::string shown = out.str();
    // Both times the baseline Corvane took on the last day a shift reaches, never a wrapped one.
    const std::string baseline = "baseline: 2261-12-31T00:00:0";
    const auto first = shown.find(baseline);
    ASSERT_NE(first, std::string::npos) << shown;
    EXPECT_NE(shown.find(baseline, first + 1), std::string::npos) << shown;
    EXPECT_EQ(shown.find("baseline: 16"), std::string::npos) << shown;
}

// Waits carry the date on to the last one the clock holds, past the last one a shift reaches:
// from there a shift back is taken, and one further on refused.
TEST(CorvaneCommand, AShiftBackFromTheLastDateIsTaken) {
    corvane_cli::Session session({});
    ASSERT_EQ(session.startMac("plain"), std::nullopt);
    corvane_cli::CommandInterpreter interpreter(session);
    for (const char* shift : {"36500d", "36500d", "13196d"})
        ASSERT_TRUE(interpreter.execute(std::string("clock shift ") + shift).ok);
    for (int day = 0; day < 110; ++day)
        ASSERT_TRUE(interpreter.execute("wait 24h").ok);
    auto& clock = session.world().clock();
    ASSERT_EQ(clock.now(), rt::latestDate());
    EXPECT_FALSE(interpreter.execute("clock shift 1d").ok);
    // Each line runs what is due for a millisecond: the date moves on with it.
    const auto back = interpreter.execute("clock shift -1d");
    EXPECT_TRUE(back.ok) << back.error;
    EXPECT_EQ(clock.now(), rt::latestDate() - std::chrono::hours(24) + std::chrono::milliseconds(1));
    EXPECT_TRUE(interpreter.execute("clock shift -36500d").ok);
    EXPECT_EQ(clock.now(), rt::latestDate() - std::chrono::hours(24 * 36501) + std::chrono::milliseconds(2));
}

// Time runs out at the clock's last uptime, and there it stands still: Corvane started before or
// after it came, every word returns, no timer of Corvane's or the Mac's firing again and again at
// that instant, and the date still shifts.
TEST(CorvaneCommand, AtTheLastUptimeEveryWordReturns) {
    for (const bool startedBefore : {false, true}) {
        SCOPED_TRACE(startedBefore ? "started before" : "started after");
        corvane_cli::Session session({});
        ASSERT_EQ(session.startMac("plain"), std::nullopt);
        corvane_cli::CommandInterpreter interpreter(session);
        if (startedBefore) ASSERT_TRUE(interpreter.execute("corvane start").ok);
        session.world().clock().advance(rt::Duration::max());
        const auto end = session.world().uptime();
        EXPECT_LT(end, rt::Duration::max());
        const auto date = session.world().clock().now();
        for (const char* line : {"corvane start", "wait 24h", "expect icloud quiet 1h", "clock shift -1d"})
            interpreter.execute(line);
        EXPECT_TRUE(session.isCorvaneRunning());
        EXPECT_EQ(session.world().uptime(), end);
        EXPECT_EQ(session.world().clock().now(), date - std::chrono::hours(24)); // the uptime stood still
    }
}

TEST(CorvaneCommand, SplittingAtMostNWordsKeepsTheRestAsTyped) {
    const auto words = corvane_cli::splitWords(R"(defaults write "a key" "s" ["x", "y"]  )", 4);
    ASSERT_FALSE(words.error);
    EXPECT_EQ(words.items, (std::vector<std::string>{"defaults", "write", "a key", R"("s" ["x", "y"])"}));
    EXPECT_EQ(corvane_cli::splitWords("one two", 4).items, (std::vector<std::string>{"one", "two"}));
    // The rest is not split, so an unbalanced quote inside it is the JSON reader's to refuse.
    EXPECT_FALSE(corvane_cli::splitWords(R"(expect defaults k "open)", 4).error);
    EXPECT_TRUE(corvane_cli::splitWords(R"(expect defaults k "open)").error);
}

} // namespace

namespace {

// Numbers typed on the command line and in scenarios: a leftover after the digits, a sign or an
// exponent is refused with a clear line, not read as far as it goes.
TEST(CorvaneCommand, NumbersAreWholeOrRefused) {
    using corvane_cli::parseOSMajorVersion;
    using corvane_cli::parseWholeNumber;
    EXPECT_EQ(parseWholeNumber("0"), 0u);
    EXPECT_EQ(parseWholeNumber("18446744073709551615"), 18446744073709551615u);
    for (const char* text : {"-1", "+1", "1e3", "26abc", "", " 1", "1.0", "18446744073709551616"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseWholeNumber(text));
    }
    EXPECT_EQ(parseOSMajorVersion("27"), 27);
    for (const char* text : {"0", "-1", "26abc", "1000", "2.6e1"})
        EXPECT_FALSE(parseOSMajorVersion(text)) << text;
    // Decimal numbers are read whole, finite and within their range, or not at all.
    using corvane_cli::readNumber;
    namespace ranges = corvane_cli::ranges;
    EXPECT_EQ(readNumber("-2.5e2", ranges::coordinate), -250);
    EXPECT_EQ(readNumber("+7", ranges::coordinate), 7);
    EXPECT_EQ(readNumber("8192", ranges::screenWidth), 8192);
    for (const char* text : {"", " 1", "1 ", "0x10", "inf", "nan", "1e400", "1e7", "1,5", "--1", "1e"})
        EXPECT_FALSE(readNumber(text, ranges::coordinate)) << text;
    EXPECT_FALSE(readNumber("8193", ranges::screenWidth));
    EXPECT_FALSE(readNumber("1.0", ranges::count));

    const struct {
        const char* line;
        const char* error;
    } refused[] = {
        {"os -1", "cli:2: os: not an OS major version (1 to 999): -1\n"},
        {"os 0", "cli:2: os: not an OS major version (1 to 999): 0\n"},
        {"os 26abc", "cli:2: os: not an OS major version (1 to 999): 26abc\n"},
        {"wait 1000000h",
         "cli:2: wait: not a wait (0s to 24h, a duration such as 250ms, 90s or 1h30m): 1000000h\n"},
        {"wait 25h", "cli:2: wait: not a wait (0s to 24h, a duration such as 250ms, 90s or 1h30m): 25h\n"},
        {"wait soon", "cli:2: wait: not a wait (0s to 24h, a duration such as 250ms, 90s or 1h30m): soon\n"},
        {"wait 1h1x", "cli:2: wait: not a wait (0s to 24h, a duration such as 250ms, 90s or 1h30m): 1h1x\n"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.line);
        std::ostringstream out, err;
        EXPECT_FALSE(corvane_cli::runScenarioText(std::string("\n") + c.line + "\n", "cli", {}, out, err));
        EXPECT_EQ(err.str(), c.error);
    }
}

} // namespace

namespace {

// Every word that takes a number refuses one that is no number, not finite or out of its range
// with one line naming the word and the range, and changes nothing; a number within it is taken.
TEST(CorvaneCommand, EveryWordRefusesANumberOutsideItsRangeAndKeepsWhatItHad) {
    const char* const before = "screen add 1024 768\nicloud quota 850\n";
    const struct {
        const char* line;
        const char* error;
    } refused[] = {
        {"icloud quota -1", "icloud quota: not a byte count (0 to 1000000000): -1"},
        {"icloud quota 1e400", "icloud quota: not a byte count (0 to 1000000000): 1e400"},
        {"layout fit x 2.5 into y", "layout fit: not a byte count (0 to 1000000000): 2.5"},
        {"click at nan nan", "click at: not a coordinate (-1000000 to 1000000): nan"},
        {"pointer move 10 inf", "pointer move: not a coordinate (-1000000 to 1000000): inf"},
        {"mouse down 10 1e9", "mouse down: not a coordinate (-1000000 to 1000000): 1e9"},
        {"pointer move 0x10 5", "pointer move: not a coordinate (-1000000 to 1000000): 0x10"},
        {"scroll 0 -1e5", "scroll: not a scroll distance (-10000 to 10000): -1e5"},
        {"swipe up -3", "swipe: not a swipe length (0 to 10000): -3"},
        {"screen add 1e308 1e308", "screen add: not a screen width (320 to 8192): 1e308"},
        {"screen set 1e9 1e9", "screen set: not a screen width (320 to 8192): 1e9"},
        {"screen resize 1 1024 9000", "screen resize: not a screen height (240 to 8192): 9000"},
        {"app load com.example.x cpu 1e308",
         "app load cpu: not a CPU load in percent of one core (0 to 10000): 1e308"},
        {"app load com.example.x cpu 5 wakeups nan",
         "app load wakeups: not a wake-up rate (0 to 1000000): nan"},
        {"app load com.example.x cpu 5 watts 1001", "app load watts: not a power in watts (0 to 1000): 1001"},
        {"app launch com.example.x \"X\" x:501", "app launch: x:501: not an item width (1 to 500): 501"},
        {"fault ignore-moves -1", "fault ignore-moves: not a count (0 to 1000000): -1"},
        {"fault event-creation 2.5", "fault event-creation: not a count (0 to 1000000): 2.5"},
        {"expect activations com.example.x 1e2", "expect activations: not a count (0 to 1000000): 1e2"},
        {"os 26abc", "os: not an OS major version (1 to 999): 26abc"},
        // A number first is a point, never a place by that name.
        {"mouse down 5 nan", "mouse down: not a coordinate (-1000000 to 1000000): nan"},
        {"mouse up 5 1e9x", "mouse up: not a coordinate (-1000000 to 1000000): 1e9x"},
        {"mouse down right 0x10 5", "mouse down: not a coordinate (-1000000 to 1000000): 0x10"},
        {"pointer to 5 inf", "pointer: not a coordinate (-1000000 to 1000000): inf"},
        // A number alone is a point that lacks its Y, not the name of a place.
        {"pointer to 5", "pointer: 5 needs a Y: give a place, or X Y"},
        {"mouse down right -3.5", "mouse down: -3.5 needs a Y: give a place, or X Y"},
        // Screens are numbered from the main one, 0, to the last one.
        {"screen remove 1e9", "screen remove: not a screen (0 to 1): 1e9"},
        {"screen remove 2", "screen remove: not a screen (0 to 1): 2"},
        {"screen resize -1 800 600", "screen resize: not a screen (0 to 1): -1"},
        {"app launch com.example.z \"Z\" a:1e9", "app launch: a:1e9: not an item width (1 to 500): 1e9"},
        {"app launch com.example.z \"Z\" a:-5:notch",
         "app launch: a:-5:notch: not an item width (1 to 500): -5"},
        {"app launch com.example.z \"Z\" item:nan",
         "app launch: item:nan: not an item width (1 to 500): nan"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.line);
        corvane_cli::Session session({});
        ASSERT_EQ(session.startMac("plain"), std::nullopt);
        corvane_cli::CommandInterpreter interpreter(session);
        std::istringstream lines(before);
        for (std::string line; std::getline(lines, line);)
            ASSERT_TRUE(interpreter.execute(line).ok) << line;
        const auto result = interpreter.execute(c.line);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(session.mac().screenSpecs().size(), 2u);
        EXPECT_EQ(session.mac().screenSpecs()[1].frame, Rect(1920, 0, 1024, 768));
        EXPECT_EQ(session.mac().service<sim::CloudClient>().server().quota, 850u);
    }
    // The ends of each range are within it.
    std::ostringstream out, err;
    EXPECT_TRUE(corvane_cli::runScenarioText(
        "mac plain\nicloud quota 0\nicloud quota 1000000000\nscreen add 320 240\nscreen resize 1 8192 8192\n"
        "pointer move -1000000 1e6\nscroll -10000 10000\nswipe down 0\napp load com.example.x cpu 10000 "
        "wakeups 1000000 watts 1000\nfault ignore-moves 1000000\nfault ignore-moves off\n",
        "ends", {}, out, err))
        << err.str();
}

// `corvane shell` starts a Mac with Corvane not running: a word that needs Corvane says so and how
// to start it, and once it runs the same words find the control item.
TEST(CorvaneCommand, WordsThatNeedCorvaneSayHowToStartIt) {
    corvane_cli::Session session({});
    ASSERT_EQ(session.startMac("plain"), std::nullopt);
    corvane_cli::CommandInterpreter interpreter(session);
    const struct {
        const char* line;
        const char* error;
    } refused[] = {
        {"click control", "click: Corvane is not running (`corvane start` starts it)"},
        {"click control right", "click: Corvane is not running (`corvane start` starts it)"},
        {"pointer to control", "pointer: Corvane is not running (`corvane start` starts it)"},
        {"mouse down control", "mouse down: Corvane is not running (`corvane start` starts it)"},
        {"press \"Got It\"", "press: Corvane is not running (`corvane start` starts it)"},
    };
    for (const auto& c : refused) {
        const auto result = interpreter.execute(c.line);
        EXPECT_FALSE(result.ok) << c.line;
        EXPECT_EQ(result.error, c.error);
    }
    ASSERT_TRUE(interpreter.execute("corvane start").ok);
    ASSERT_TRUE(interpreter.execute("wait 5s").ok);
    EXPECT_TRUE(interpreter.execute("click control").ok) << interpreter.execute("click control").error;
    // Corvane is quit by its own word, not as one of the Mac's applications: that one did nothing.
    const auto own = interpreter.execute("app quit com.brimloft.corvane");
    EXPECT_FALSE(own.ok);
    EXPECT_EQ(own.error, "app quit: com.brimloft.corvane is Corvane itself; quit it with `corvane quit`");
    EXPECT_TRUE(session.manager());
    ASSERT_TRUE(interpreter.execute("corvane quit").ok);
    EXPECT_EQ(interpreter.execute("click control").error,
              "click: Corvane is not running (`corvane start` starts it)");
}

// Copies of one application go by their names, a process identifier is taken again only from an
// application that quit, and a window the user closes must be on screen; each refusal is one line.
TEST(CorvaneCommand, CopiesReusedIdentifiersAndClosedWindows) {
    corvane_cli::Session session({});
    ASSERT_EQ(session.startMac("plain"), std::nullopt);
    corvane_cli::CommandInterpreter interpreter(session);
    for (const char* line :
         {"app launch com.example.foo \"Foo\" -:24", "app launch com.example.foo \"Foo Two\" -:24",
          "app quit com.example.foo \"Foo Two\""})
        ASSERT_TRUE(interpreter.execute(line).ok) << line;
    auto& mac = session.mac();
    const sim::Pid foo = mac.pidOf("com.example.foo");
    const sim::Pid gone = foo + 1;
    ASSERT_TRUE(mac.process(gone) && !mac.process(gone)->running) << "the quit copy was the second";
    const std::string fooPid = std::to_string(foo);
    const struct {
        std::string line;
        std::string error;
    } refused[] = {
        {"app quit com.example.foo \"Foo Two\"", "app quit: not running: com.example.foo \"Foo Two\""},
        {"app launch com.example.bar \"Bar\" pid " + fooPid,
         "app launch: pid " + fooPid + " is Foo's, which runs"},
        {"app launch com.example.bar \"Bar\" pid 999999", "app launch: pid 999999 was never given out"},
        {"app launch com.example.bar \"Bar\" pid 0",
         "app launch pid: not a process identifier (1 to 1000000): 0"},
        {"window close \"Welcome to Corvane\"",
         "window close: Corvane is not running (`corvane start` starts it)"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.line);
        const auto result = interpreter.execute(c.line);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, c.error);
    }
    ASSERT_TRUE(interpreter.execute("app launch com.example.bar \"Bar\" pid " + std::to_string(gone)).ok);
    EXPECT_EQ(mac.pidOf("com.example.bar"), gone);
    ASSERT_TRUE(interpreter.execute("corvane start").ok);
    EXPECT_EQ(interpreter.execute("window close \"Pinned\"").error,
              "window close: no window \"Pinned\" on screen");
}

// Every word that takes a duration reads it through its range: one out of it, no duration or not
// finite is refused at once with one line naming the word and the range, and nothing runs.
TEST(CorvaneCommand, EveryDurationIsReadWithinItsRange) {
    const std::vector<std::string> noDurations = {
        "nan", "inf", "1e3s", "0x10s", "99999999999999999999h", std::string(400, '9') + "s", "1.2.3s", "5x",
        "s", "--1s", ".s", "5sec",
        // Compounds: units falling, each once, a unit on every part, a fraction only at the end.
        "1h1h", "1s1m", "1m1", "1.5h30m", "1h-1m", "1m+1s", "1h1m1x", "1hm"};
    const struct {
        const char* line; // the line up to the duration
        const char* word;
        const char* range;
        std::vector<std::string> taken;
        std::vector<std::string> refused;
    } words[] = {
        {"wait ",
         "wait",
         "a wait (0s to 24h)",
         {"0", "250ms", "1.5s", "1440m", "24h", "1d", "86400", "1h1m", "1m30s", "23h59m59.999s", "1min0.5s"},
         {"86401", "-1s", "2d", "23h60m1s", "1d0h0m0.001s"}},
        {"expect icloud quiet ",
         "expect icloud quiet",
         "a wait (0s to 24h)",
         {"0s", "24h"},
         {"24.001h", "-0.5s"}},
        {"icloud latency ", "icloud latency", "a latency (0s to 1h)", {"0", "3600", "60m"}, {"3601", "-1s"}},
        {"fault slot-delay ", "fault slot-delay", "a delay (0s to 24h)", {"0", "86400s"}, {"90000", "-1ms"}},
        {"fault visibility late ", "fault visibility late", "a delay (0s to 24h)", {"2s"}, {"90000", "-2s"}},
        {"fault terminate-late com.x ",
         "fault terminate-late",
         "a delay (0s to 24h)",
         {"24h"},
         {"90000", "-1"}},
        {"fault activation-delay ",
         "fault activation-delay",
         "a delay (0s to 24h)",
         {"0.5s"},
         {"99999999999999999999s"}},
        {"fault ax-busy \"Clock\" ",
         "fault ax-busy",
         "a delay (0s to 24h)",
         {"3s", "24h"},
         {"99999999999999999999s"}},
        {"app launch com.example.x \"X\" x:24@+",
         "app launch",
         "a delay after launch (1ms to 24h)",
         {"1ms", "24h"},
         {"90000s", "0", "0.5ms", "-1s"}},
        {"clock shift ",
         "clock shift",
         "a date shift (-36525d to 36525d)",
         {"36525d", "-24h", "+1.5d", "-36525d", "-1d12h"},
         {"40000d", "-36526d"}},
    };
    for (const auto& w : words) {
        SCOPED_TRACE(w.line);
        corvane_cli::Session session({});
        ASSERT_EQ(session.startMac("plain"), std::nullopt);
        corvane_cli::CommandInterpreter interpreter(session);
        for (const auto& text : w.taken) {
            const auto result = interpreter.execute(w.line + text);
            EXPECT_TRUE(result.ok) << text << ": " << result.error;
        }
        std::vector<std::string> refused = w.refused;
        refused.insert(refused.end(), noDurations.begin(), noDurations.end());
        for (const auto& text : refused) {
            const auto uptime = session.world().uptime();
            const auto result = interpreter.execute(w.line + text);
            EXPECT_FALSE(result.ok) << text;
            const std::string range(w.range);
            EXPECT_EQ(result.error, std::string(w.word) + ": not " + range.substr(0, range.size() - 1) +
                                        ", a duration such as 250ms, 90s or 1h30m): " + text);
            EXPECT_EQ(session.world().uptime(), uptime) << text;
        }
    }
}

// `help`, what `show` answers a word it does not take with, and completion all come from the table.
TEST(CorvaneCommand, HelpShowAndCompletionComeFromTheOneTable) {
    using corvane_cli::CommandInterpreter;
    // No form of a command is listed twice.
    std::set<std::string> forms;
    for (const auto& command : CommandInterpreter::commands()) {
        const std::string line = command.usageLine();
        for (std::size_t start = 0, bar; start < line.size(); start = bar + 3) {
            bar = line.find(" | ", start);
            if (bar == std::string::npos) bar = line.size();
            EXPECT_TRUE(forms.insert(line.substr(start, bar - start)).second)
                << line.substr(start, bar - start);
        }
    }

    corvane_cli::Session session({});
    ASSERT_EQ(session.startMac("plain"), std::nullopt);
    CommandInterpreter interpreter(session);
    const std::string list = interpreter.execute("show foo").error;
    EXPECT_EQ(list.rfind("show: menubar, ", 0), 0u) << list;
    for (const char* word :
         {"screen", "layout", "window", "pins", "actions", "hotkeys", "recorded-pin", "png"})
        EXPECT_NE(list.find(std::string(" ") + word), std::string::npos) << word << " in " << list;
    const std::string help = CommandInterpreter::help();
    for (const char* word :
         {"|screen|", "|pins|", "|recorded-pin", "show layout NAME", "show window \"TITLE\""})
        EXPECT_NE(help.find(word), std::string::npos) << word;
    EXPECT_EQ(interpreter.execute("show png").error,
              "usage: show png FILE [window \"TITLE\"|popover|tray|menu]");
    EXPECT_EQ(interpreter.execute("show window").error, "usage: show window \"TITLE\"");

    // A command's name first; the words of the language after it.
    const auto names = CommandInterpreter::commandNames();
    for (const auto& word : CommandInterpreter::completions("", "s"))
        EXPECT_NE(std::find(names.begin(), names.end(), word), names.end()) << word;
    EXPECT_EQ(CommandInterpreter::completions("  ", "sho"), std::vector<std::string>{"show"});
    const auto afterTray = CommandInterpreter::completions("expect tray ", "sh");
    EXPECT_NE(std::find(afterTray.begin(), afterTray.end(), "shown"), afterTray.end());
    const auto afterShow = CommandInterpreter::completions("show ", "rec");
    EXPECT_NE(std::find(afterShow.begin(), afterShow.end(), "recorded-pin"), afterShow.end());
}

// What Corvane makes up on a simulated Mac (its sync's device identifier above all, which decides
// ties between stamps) follows the seed: a script replays the same, each Mac of it has its own,
// and another seed gives others.
TEST(ScenarioReplay, IdentifiersCorvaneMakesUpFollowTheSeed) {
    const std::string scenario = R"(mac "default"
mac add other "default"
icloud account me
on other icloud account me
corvane start
on other corvane start
wait 1m
show defaults
on other show defaults
show icloud
)";
    auto run = [&](std::uint64_t seed) {
        SessionOptions options;
        options.seed = seed;
        std::ostringstream out, err;
        EXPECT_TRUE(corvane_cli::runScenarioText(scenario, "replay", options, out, err)) << err.str();
        return out.str();
    };
    auto deviceIDs = [](const std::string& shown) {
        std::vector<std::string> ids;
        const std::string key = "Corvane.cloudSync.deviceID = \"";
        for (auto at = shown.find(key); at != std::string::npos; at = shown.find(key, at + 1))
            ids.push_back(shown.substr(at + key.size(), 36));
        return ids;
    };
    const std::string first = run(7);
    EXPECT_EQ(run(7), first) << "a second run of the script shows other state";
    const auto ids = deviceIDs(first);
    ASSERT_EQ(ids.size(), 2u) << first;
    EXPECT_NE(ids[0], ids[1]) << "two Macs of one seed share a device identifier";
    for (const auto& id : ids)
        EXPECT_TRUE(rt::Uuid::parse(id).has_value()) << id;
    EXPECT_NE(deviceIDs(run(8)), ids) << "another seed makes up the same identifiers";
}

} // namespace
