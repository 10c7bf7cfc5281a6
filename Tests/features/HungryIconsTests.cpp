/*
 * Tests the monitor that flags applications for high energy use, with a power source and process
 * counters moved by hand. A pass turns the growth of a pid's counters since its last reading into
 * a rate, and two passes in a row over a limit put the application on the published list. Most
 * tests therefore sample once for baselines, run the counters forward, sample again, and then read
 * flags, streaks, baselines and the pids asked to quit. The others check the wording of texts, the
 * timing of passes on a virtual clock, and the source tree for direct calls to the terminate
 * closure.
 */
#include "Sources/features/HungryIcons.hpp"

#include "Platform/runtime/MainLoop.hpp"
#include "Tests/runtime/SourceTreeSupport.hpp"

#include <gtest/gtest.h>

#include <map>
#include <regex>

namespace {

// A power source switched by hand. Setting `battery` tells nobody: the monitor notices at its next
// pass, unless a test calls the stored handler. It keeps one handler, so a second registration
// would replace the first.
struct FakePower : PowerSourceProviding {
    bool battery = true;
    std::function<void()> handler;
    bool isOnBattery() const override { return battery; }
    void observeChanges(std::function<void()> h) override { handler = std::move(h); }
};

// Counters per pid, advanced by hand: each step adds `rate` over `seconds`.
struct FakeReader : ProcessUsageReading {
    // One clock for all processes, in seconds. Rates come from the difference between two
    // readings, so the starting value does not matter.
    double uptime = 100;
    // A pid without an entry here cannot be read, which is how a test makes a process unreadable.
    std::map<std::int32_t, ProcessUsageSample> counters = {{10, {}}, {11, {}}, {20, {}}};
    // The pids asked for, in order, including those that gave no reading. It is mutable because
    // sample() is const.
    mutable std::vector<std::int32_t> reads;
    std::optional<ProcessUsageSample> sample(std::int32_t pid) const override {
        reads.push_back(pid);
        auto it = counters.find(pid);
        if (it == counters.end()) return std::nullopt;
        auto s = it->second;
        // Only the counters are stored; the time is put on the copy when it is read, so all
        // readings between two runs carry the same time.
        s.uptime = uptime;
        return s;
    }
    // Turns rates into counter growth. 25% CPU over 20 s adds 0.25 * 20 * 1e9 = 5e9 ns, 150
    // wakeups/s adds 3000, and 0.5 W adds 1e10 nJ.
    void run(double seconds, const std::map<std::int32_t, EnergyRate>& rates) {
        uptime += seconds;
        for (auto& [pid, rate] : rates) {
            // A pid that is not in the map yet gets an entry here and is readable from then on.
            auto& c = counters[pid];
            c.cpuNanoseconds += static_cast<std::uint64_t>(rate.cpuPercent / 100 * seconds * 1e9);
            c.wakeups += static_cast<std::uint64_t>(rate.wakeupsPerSecond * seconds);
            c.energyNanojoules += static_cast<std::uint64_t>(rate.watts * seconds * 1e9);
        }
    }
};

// Members are initialized in the order they are declared, so `monitor` must stay last: make() uses
// the power source, the reader and the defaults above it. It is also destroyed first, before what
// its closures refer to.
struct Monitor : ::testing::Test {
    rt::UserDefaults defaults{"com.brimloft.corvane"};
    std::shared_ptr<FakePower> power = std::make_shared<FakePower>();
    std::shared_ptr<FakeReader> reader = std::make_shared<FakeReader>();
    std::vector<std::int32_t> terminated;
    std::vector<HungryCandidate> list = {{"com.example.Foo", "Foo", 10}, {"com.example.bar", "Bar", 20}};
    std::unique_ptr<HungryIconsMonitor> monitor = make();

    // Builds a monitor on the same defaults and fakes. Assigning the result to `monitor` works
    // like a new launch: stored settings come back, while baselines, streaks and flags start
    // empty.
    std::unique_ptr<HungryIconsMonitor> make() {
        auto m = std::make_unique<HungryIconsMonitor>(power, reader, defaults, [this](std::int32_t pid) {
            terminated.push_back(pid);
            return true;
        });
        // Reads the fixture's list at each call, so a test changes the candidates simply by
        // assigning to `list`.
        m->candidates = [this] { return list; };
        return m;
    }
    // Passes 20 s apart with the given rates between them.
    void passes(int count, const std::map<std::int32_t, EnergyRate>& rates) {
        for (int i = 0; i < count; ++i) {
            // The counters move before the sample, so each pass measures the 20 s just run.
            // Without an earlier baseline the first pass has nothing to compare with and only
            // takes one.
            reader->run(20, rates);
            monitor->sampleNow();
        }
    }
    // Keeps the order of the published list, so comparing the names also checks their order.
    std::vector<std::string> flagged() const {
        std::vector<std::string> names;
        for (const auto& app : monitor->hungryApps.get())
            names.push_back(app.name);
        return names;
    }
};

TEST_F(Monitor, LimitsAreInclusiveAndTwoPassesInARowFlag) {
    struct Case {
        EnergyRate rate;
        bool over;
    };
    // Pairs at and just below each limit: 10% CPU, 150 wakeups/s and 0.5 W. Reaching one of the
    // three is enough, with the other two at zero.
    const Case cases[] = {
        {{10.0, 0, 0}, true},   {{9.99, 0, 0}, false}, {{0, 150.0, 0}, true},
        {{0, 149.9, 0}, false}, {{0, 0, 0.5}, true},   {{0, 0, 0.49}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HungryIconsPolicy::isOverLimit(c.rate), c.over)
            << c.rate.cpuPercent << " " << c.rate.wakeupsPerSecond << " " << c.rate.watts;
        // Zeroed counters and a new monitor keep one case's streak out of the next. Bar's pid 20
        // has no entry now, so only Foo can be flagged.
        reader->counters = {{10, {}}};
        monitor = make();
        monitor->sampleNow(); // baseline only
        passes(1, {{10, c.rate}});
        EXPECT_TRUE(flagged().empty()) << "one pass over the limit never flags";
        passes(1, {{10, c.rate}});
        EXPECT_EQ(flagged().size(), c.over ? 1u : 0u);
    }
}

TEST_F(Monitor, AStreakBreaksOnAQuietPassAShortIntervalOrACounterGoingBack) {
    const EnergyRate busy{25, 0, 0};
    monitor->sampleNow();
    // Busy, quiet, busy: two of the three passes are over the limit but not in a row, so the
    // streak is back at 1 and nothing is flagged.
    passes(1, {{10, busy}});
    passes(1, {{10, {1, 0, 0}}});
    passes(1, {{10, busy}});
    EXPECT_TRUE(flagged().empty());
    EXPECT_EQ(monitor->streaks().at(10), 1);

    reader->run(0.3, {{10, busy}}); // a power change right after a pass
    // An interval of 0.3 s is too short to judge. The streak is dropped, and the reading serves
    // only as the next baseline.
    monitor->sampleNow();
    EXPECT_FALSE(monitor->streaks().contains(10));
    EXPECT_EQ(monitor->baselines().at(10).uptime, reader->uptime)
        << "the skipped sample is the next baseline";
    // The first full interval after the short one makes a streak of 1, one short of a flag.
    passes(1, {{10, busy}});
    EXPECT_TRUE(flagged().empty());

    // The counter falls from about 15.3 s of CPU time to 0, so the next pass has no usable growth:
    // it ends the streak and starts again from the lower value.
    reader->counters[10].cpuNanoseconds = 0; // a reused pid
    passes(1, {});
    EXPECT_FALSE(monitor->streaks().contains(10));
    // Two whole intervals after the fall: 5e9 ns in 20 s is 25% each time, which makes the streak
    // 2 and gives the flag its rate.
    passes(2, {{10, busy}});
    EXPECT_EQ(flagged(), std::vector<std::string>{"Foo"});
    EXPECT_EQ(monitor->hungryApps.get()[0].rate.cpuPercent, 25);
}

TEST_F(Monitor, EachProcessIsSampledOnceIgnoredOnesNeverAndUnreadableOnesLoseTheirBaseline) {
    list = {{"com.example.Foo", "Foo", 10},
            {"com.example.foo-helper", "Helper", 10},
            {"COM.Example.Bar", "Bar", 20},
            {"com.example.gone", "Gone", 30}};
    // Stored before make(), because the monitor reads its ignored set when it is built. The stored
    // "Com.Example.BAR" and the candidate "COM.Example.Bar" meet in lower case.
    defaults.set(HungryIconsMonitor::ignoredKey, rt::PlistValue(std::vector<std::string>{"Com.Example.BAR"}));
    monitor = make();
    EXPECT_EQ(monitor->ignoredBundleIdentifiers.get(), std::set<std::string>{"com.example.bar"});
    monitor->sampleNow();
    // Pid 10 is read once although two candidates share it, the ignored pid 20 is left out, and
    // pid 30 is tried although it gives nothing.
    EXPECT_EQ(reader->reads, (std::vector<std::int32_t>{10, 30}));
    passes(2, {{10, {30, 0, 0}}, {20, {30, 0, 0}}});
    // Pid 20 was just as busy but is ignored. Of the two candidates on pid 10, the first one
    // listed gives the flag its name.
    EXPECT_EQ(flagged(), std::vector<std::string>{"Foo"});
    EXPECT_FALSE(monitor->baselines().contains(30));
}

TEST_F(Monitor, PowerAdapterEmptiesTheListOnceAndBatteryStartsAfresh) {
    monitor->sampleNow();
    passes(2, {{10, {50, 0, 0}}});
    ASSERT_EQ(flagged().size(), 1u);
    int published = 0;
    auto sub = monitor->hungryApps.onChange([&](const auto&) { ++published; });
    power->battery = false;
    // The first of these passes sees the adapter, empties the list and drops the baselines. The
    // second finds nothing left to clear, so the count stays at 1.
    passes(2, {{10, {50, 0, 0}}});
    EXPECT_EQ(published, 1);
    EXPECT_FALSE(monitor->isOnBattery.get());
    EXPECT_TRUE(monitor->baselines().empty());
    power->battery = true;
    // The first pass back on battery takes baselines and the second makes a streak of 1. The third
    // pass below brings it to 2.
    passes(2, {{10, {50, 0, 0}}});
    EXPECT_TRUE(flagged().empty()) << "the first pass back on battery only takes baselines";
    passes(1, {{10, {50, 0, 0}}});
    EXPECT_EQ(flagged().size(), 1u);
}

TEST_F(Monitor, ReconcilingDropsWhatLeftAndTakesBaselinesForWhatCame) {
    list = {{"com.example.Foo", "Foo", 10}};
    monitor->sampleNow();
    passes(2, {{10, {50, 0, 0}}});
    ASSERT_EQ(flagged().size(), 1u);
    reader->counters[20] = {};
    list = {{"com.example.bar", "Bar", 20}};
    // Bar's counters are read here and not at the next pass, so the two passes that follow are
    // both full intervals.
    monitor->reconcileCandidates();
    EXPECT_TRUE(flagged().empty());
    EXPECT_FALSE(monitor->baselines().contains(10));
    EXPECT_TRUE(monitor->baselines().contains(20));
    passes(2, {{20, {50, 0, 0}}});
    EXPECT_EQ(flagged(), std::vector<std::string>{"Bar"})
        << "a baseline taken early flags after two intervals";
}

TEST_F(Monitor, QuitAndForgetAndIgnoreDropFlags) {
    // A second copy of Foo under its own pid, with the identifier in another case. The two are one
    // application but two processes.
    list.push_back({"com.example.foo", "Foo 2", 11});
    monitor->sampleNow();
    const std::map<std::int32_t, EnergyRate> busy = {{10, {50, 0, 0}}, {11, {50, 0, 0}}, {20, {50, 0, 0}}};
    passes(2, busy);
    ASSERT_EQ(flagged().size(), 3u);
    // The lookup takes both pid and identifier, the latter in any case. The identifier alone would
    // fit pid 10 as well.
    EXPECT_EQ(monitor->hungryApp(11, "COM.EXAMPLE.FOO")->name, "Foo 2");

    int published = 0;
    auto sub = monitor->hungryApps.onChange([&](const auto&) { ++published; });
    monitor->forget({"com.example.other", "Other", 99, {}});
    EXPECT_EQ(published, 1) << "forget publishes even when nothing matched";
    monitor->forget(*monitor->hungryApp(10, "com.example.foo"));
    EXPECT_EQ(flagged(), (std::vector<std::string>{"Bar", "Foo 2"}));
    EXPECT_FALSE(monitor->streaks().contains(10));
    EXPECT_EQ(monitor->streaks().at(11), 2) << "the other copy keeps its flag and its streak";

    // Forgetting starts Foo over: the first pass takes a new baseline, the second makes a streak
    // of 1, and the single pass after them completes it.
    passes(2, busy);
    EXPECT_EQ(flagged(), (std::vector<std::string>{"Bar", "Foo 2"}));
    passes(1, busy);
    // Foo is the newest flag, yet it comes first: the list follows the order of the candidates,
    // not the time of flagging.
    EXPECT_EQ(flagged(), (std::vector<std::string>{"Foo", "Bar", "Foo 2"}))
        << "flagged again three passes later";

    monitor->setIgnoredBundleIdentifiers({"COM.example.Bar"});
    EXPECT_EQ(flagged(), (std::vector<std::string>{"Foo", "Foo 2"}));
    EXPECT_EQ(defaults.stringArray(HungryIconsMonitor::ignoredKey),
              std::vector<std::string>{"com.example.bar"});
    // With the stored value removed, a write would show at once, because the key would be back.
    defaults.remove(HungryIconsMonitor::ignoredKey);
    monitor->setIgnoredBundleIdentifiers({"com.example.BAR"});
    EXPECT_FALSE(defaults.contains(HungryIconsMonitor::ignoredKey))
        << "the same set in another case writes nothing";

    // Bar lost its flag when it was ignored, so only the two copies of Foo are asked to quit, in
    // list order.
    monitor->quitHungryOnes();
    EXPECT_EQ(terminated, (std::vector<std::int32_t>{10, 11}));
    EXPECT_TRUE(flagged().empty());
}

// Two copies of one application are two flags: each action reaches the process it names and no
// other, one that ended reaches nothing, and ignoring goes by the application.
TEST_F(Monitor, TwoCopiesOfOneApplicationAreFlaggedAndQuitEachOnItsOwn) {
    list = {
        {"com.example.Foo", "Foo", 10}, {"com.example.Foo", "Foo Two", 11}, {"com.example.bar", "Bar", 20}};
    const std::map<std::int32_t, EnergyRate> busy = {{10, {50, 0, 0}}, {11, {50, 0, 0}}, {20, {50, 0, 0}}};
    monitor->sampleNow();
    passes(2, busy);
    ASSERT_EQ(flagged(), (std::vector<std::string>{"Foo", "Foo Two", "Bar"}));
    // A copy, so it can be passed again after its own flag has left the list.
    const HungryApp fooTwo = monitor->hungryApps.get()[1];
    // The bundle identifiers are equal, so an id must take in more than that to keep the two
    // copies apart.
    EXPECT_NE(fooTwo.id(), monitor->hungryApps.get()[0].id());

    monitor->quitApp(fooTwo);
    EXPECT_EQ(terminated, std::vector<std::int32_t>{11});
    EXPECT_EQ(flagged(), (std::vector<std::string>{"Foo", "Bar"}));
    monitor->quitApp(fooTwo);
    EXPECT_EQ(terminated, std::vector<std::int32_t>{11}) << "a flag that is gone quits nothing";

    // Bar ends; another application comes back under its process identifier before any pass.
    monitor->processDidTerminate(20);
    EXPECT_EQ(flagged(), std::vector<std::string>{"Foo"});
    EXPECT_FALSE(monitor->baselines().contains(20));
    // Stands for a value someone kept from before. Identifier and pid are right for the ended Bar,
    // but no flag matches, so whatever runs under pid 20 now is left alone.
    monitor->quitApp({"com.example.bar", "Bar", 20, {}});
    EXPECT_EQ(terminated, std::vector<std::int32_t>{11});

    // Ignoring stores the lower-cased identifier and also drops the baseline, so if it were
    // allowed again the application would start without one.
    monitor->ignoreAppOnBattery(monitor->hungryApps.get()[0]);
    EXPECT_TRUE(flagged().empty());
    EXPECT_EQ(monitor->ignoredBundleIdentifiers.get(), std::set<std::string>{"com.example.foo"});
    EXPECT_FALSE(monitor->baselines().contains(10));
}

// A process identifier that comes back with another application brings nothing of the one before:
// no rate across the two, and no flag, whichever of a pass or a reconciliation sees it first.
TEST_F(Monitor, AReusedProcessIdentifierStartsAfresh) {
    for (const bool reconcileFirst : {false, true}) {
        SCOPED_TRACE(reconcileFirst ? "reconciled first" : "sampled first");
        reader->counters = {{10, {}}};
        list = {{"com.example.Foo", "Foo", 10}};
        monitor = make();
        monitor->sampleNow();
        passes(2, {{10, {50, 0, 0}}});
        ASSERT_EQ(flagged(), std::vector<std::string>{"Foo"});
        // Without a word from the workspace, pid 10 now runs Bar, whose counters are higher still.
        list = {{"com.example.bar", "Bar", 10}};
        if (reconcileFirst) {
            // Reconciling compares the application as well as the pid. Pid 10 is still in the
            // list, but it belongs to Bar now, so Foo's flag goes.
            monitor->reconcileCandidates();
            EXPECT_TRUE(flagged().empty());
        }
        // A pass takes Bar's first baseline; a reconciliation took it already.
        if (!reconcileFirst) {
            // The counters only went up, so by pid alone this would look like another busy
            // interval of Foo. The new identifier makes the pass a baseline and nothing more.
            passes(1, {{10, {50, 0, 0}}});
            EXPECT_TRUE(flagged().empty());
            EXPECT_FALSE(monitor->streaks().contains(10));
        }
        passes(1, {{10, {50, 0, 0}}});
        EXPECT_TRUE(flagged().empty()) << "one interval of Bar's own is a streak of one";
        passes(1, {{10, {50, 0, 0}}});
        EXPECT_EQ(flagged(), std::vector<std::string>{"Bar"});
    }
}

TEST_F(Monitor, IndicatorStyleReadsCaseNamesExactlyAndWritesOnlyChanges) {
    // A stored name must match to the letter: "tintedGlyph" is read, while "TintedGlyph" and a
    // number fall back to compactCountPill.
    const std::pair<rt::PlistValue, HungryGlyphIndicatorStyle> cases[] = {
        {rt::PlistValue("tintedGlyph"), HungryGlyphIndicatorStyle::tintedGlyph},
        {rt::PlistValue("CompactCountPill"), HungryGlyphIndicatorStyle::compactCountPill},
        {rt::PlistValue("TintedGlyph"), HungryGlyphIndicatorStyle::compactCountPill},
        {rt::PlistValue(std::int64_t{2}), HungryGlyphIndicatorStyle::compactCountPill},
        {rt::PlistValue(""), HungryGlyphIndicatorStyle::compactCountPill},
    };
    for (const auto& [stored, style] : cases) {
        defaults.set(HungryIconsMonitor::indicatorStyleKey, stored);
        // The style is read when a monitor is built, so each row needs a new one.
        EXPECT_EQ(make()->indicatorStyle.get(), style) << stored.description();
    }
    defaults.remove(HungryIconsMonitor::indicatorStyleKey);
    // With nothing stored the monitor starts with compactCountPill, so setting that style next is
    // no change.
    monitor = make();
    int published = 0;
    auto sub = monitor->indicatorStyle.onChange([&](const auto&) { ++published; });
    // The style it has is published again (its observers redraw) but not written.
    monitor->setIndicatorStyle(HungryGlyphIndicatorStyle::compactCountPill);
    EXPECT_EQ(published, 1);
    EXPECT_FALSE(defaults.contains(HungryIconsMonitor::indicatorStyleKey));
    monitor->setIndicatorStyle(HungryGlyphIndicatorStyle::autoPeekToast);
    EXPECT_EQ(published, 2);
    EXPECT_EQ(defaults.string(HungryIconsMonitor::indicatorStyleKey), "autoPeekToast");
}

TEST(HungryIconsPolicy, DetailTexts) {
    // Each value is rounded, halves upwards: 12.5 gives 13% and 2.5 gives 3 wakeups. CPU is shown
    // even at 0, while the other parts vanish when they round to zero: 0.049 W is left out and
    // 0.05 W reads 0.1 W. A huge rate is capped at 9e18, just under the largest signed 64-bit
    // integer, about 9.22e18.
    const std::pair<EnergyRate, const char*> cases[] = {
        {{12.5, 0.4, 0.02}, "13% CPU"},
        {{3.4, 151.6, 1.26}, "3% CPU \u00b7 152 wakeups/s \u00b7 1.3 W"},
        {{0.5, 0, 0}, "1% CPU"},
        {{0, 2.5, 0}, "0% CPU \u00b7 3 wakeups/s"},
        {{0, 0, 0.049}, "0% CPU"},
        {{0, 0, 0.05}, "0% CPU \u00b7 0.1 W"},
        {{1e300, 0, 0}, "9000000000000000000% CPU"},
    };
    for (const auto& [rate, text] : cases)
        EXPECT_EQ(energyDetail(rate), text) << text;
}

TEST(HungryIconsPolicy, NoticeTexts) {
    using Text = std::pair<std::string, std::string>;
    const HungryApp foo{"com.example.foo", "Foo", 1, {25, 0, 0}};
    const HungryApp bar{"com.example.bar", "Bar", 2, {12, 0, 0}};
    // An empty list has no text at all. One application gives its name and rate; from two on, the
    // title counts them and the body lists the names.
    EXPECT_FALSE(HungryIconsPolicy::noticeText({}));
    EXPECT_EQ(HungryIconsPolicy::noticeText({foo}),
              Text("Foo is draining your battery", "25% CPU, from behind a hidden icon."));
    EXPECT_EQ(HungryIconsPolicy::noticeText({foo, bar}),
              Text("2 hidden apps are draining your battery", "Foo, Bar"));
}

TEST(HungryIconsLoop, FirstPassAtStartThenEveryTwentySecondsAndOnPowerChanges) {
    auto clock = std::make_shared<rt::VirtualClock>();
    rt::MainLoop loop{clock};
    rt::UserDefaults defaults{"com.brimloft.corvane"};
    auto power = std::make_shared<FakePower>();
    auto reader = std::make_shared<FakeReader>();
    reader->counters[10] = {};
    // Built after the loop, so it is destroyed before it. No test step here quits anything, so the
    // terminate closure can be null.
    HungryIconsMonitor monitor(power, reader, defaults, nullptr);
    // One candidate means one reading per pass, so the size of `reads` is the number of passes.
    monitor.candidates = [] { return std::vector<HungryCandidate>{{"com.example.foo", "Foo", 10}}; };
    monitor.start();
    // A second start must add nothing: another first pass would make the count below 2 instead of
    // 1.
    monitor.start();
    loop.runUntilIdle();
    EXPECT_EQ(reader->reads.size(), 1u);
    loop.runFor(rt::seconds(20));
    EXPECT_EQ(reader->reads.size(), 2u);
    ASSERT_TRUE(power->handler);
    // The power source has not changed; the notice alone is enough to ask for a pass.
    power->handler();
    EXPECT_EQ(reader->reads.size(), 2u) << "the pass runs as a turn of the loop, not inside the notice";
    loop.runUntilIdle();
    EXPECT_EQ(reader->reads.size(), 3u);
}

// A flagged application is asked to quit only through the monitor, which names the process its flag
// is for and does nothing once the flag is gone: no view, menu or notice calls the monitor's
// terminate closure itself, with a process identifier it kept from earlier.
TEST(HungryIconsSources, OnlyTheMonitorCallsItsTerminateClosure) {
    const auto base = source_tree::root();
    // An empty path means that the tree was not found. The scan would then visit no file, and the
    // test would pass without checking anything.
    ASSERT_FALSE(base.empty());
    // Matches a member call through a dot or an arrow, with spaces allowed. Assigning to the
    // closure or passing it on does not match, since no parenthesis follows the name.
    static const std::regex call(R"((->|\.)\s*terminate\s*\()");
    static const std::regex lineComment("//[^\n]*");
    std::vector<std::string> callers;
    source_tree::forEachSourceFile(base, {"Sources"}, [&](const std::string& path, const std::string& text) {
        // The dot at the end limits the exception to the monitor's own header and source, and
        // leaves other files whose names merely begin alike in the scan.
        if (path.starts_with("Sources/features/HungryIcons.")) return;
        // Line comments go first, so a call mentioned in one is not reported. The pattern stops at
        // the line break, which keeps the lines apart for the lookup below.
        const std::string code = std::regex_replace(text, lineComment, "");
        for (std::sregex_iterator it(code.begin(), code.end(), call), end; it != end; ++it) {
            // The application's own Quit (ui::Application::terminate) is another matter.
            const auto before = code.rfind('\n', static_cast<std::size_t>(it->position()));
            // Cuts out the line that holds the match. On the first line rfind finds nothing and
            // returns npos, and npos + 1 wraps to 0, so the cut starts at the beginning of the
            // text.
            const std::string line = code.substr(before + 1, code.find('\n', it->position()) - before - 1);
            if (line.find("Application::current()") == std::string::npos)
                callers.push_back(path + ": " + line);
        }
    });
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(callers.empty()) << callers.front();
}

} // namespace
