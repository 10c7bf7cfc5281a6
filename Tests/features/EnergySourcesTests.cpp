// The energy monitor's platform collaborators on the simulated Mac, and the candidates the manager
// hands it.
#include "Sources/features/EnergySources.hpp"
#include "Sources/features/MenuBarFeaturesController.hpp"

#include "Platform/api/Workspace.hpp"
#include "Platform/sim/SimPower.hpp"
#include "Platform/ui/Driver.hpp"
#include "Sources/pins/PinnedNotice.hpp"
#include "Tests/support/ManagerHarness.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Checks the path from raw process counters and the power source to a notice on screen, all in
// simulated time. The first tests scale counter units to nanoseconds, read the usage of a
// simulated process and turn two samples into a rate. Others switch the power source, make
// quitting fail or lag, and load both settings from a profile. The last two start the whole
// manager, first to see which applications it offers for watching, then to follow one notice from
// its first flags to shutdown. State changes made on the simulated Mac mostly take effect only
// once its loop runs, so the checks depend on the waits before them.
constexpr std::uint64_t maxU64 = std::numeric_limits<std::uint64_t>::max();

// The result is units × numer ÷ denom, with the product formed wider than 64 bits. For 3 units at
// 125/3 that is 375 ÷ 3 = 125. For maxU64 / 2, which is 2^63 - 1, times 4 the product is 2^65 - 4,
// and halving it gives 2^64 - 2, or maxU64 - 1; a 64-bit product would have wrapped before the
// division.
TEST(RusageReaderTimebase, ScalesWithAWideProductAndSaturates) {
    struct Case {
        std::uint64_t units;
        std::uint32_t numer, denom;
        std::uint64_t nanoseconds;
    } cases[] = {
        {3, 125, 3, 125},               // Apple silicon's timebase
        {0, 125, 3, 0},                 //
        {1, 1, 1, 1},                   //
        {maxU64 / 2, 4, 2, maxU64 - 1}, // the product overflows 64 bits, the quotient fits
        {maxU64, 125, 3, maxU64},       // the quotient does not fit: the largest value
        {maxU64, 1, 2, maxU64 / 2},     //
        {12345, 125, 0, 12345},         // a denominator of 0 leaves the units unscaled
        {12345, 0, 7, 0},               //
    };
    for (const auto& c : cases)
        EXPECT_EQ(RusageProcessUsageReader::nanoseconds(c.units, c.numer, c.denom), c.nanoseconds)
            << c.units << " × " << c.numer << " ÷ " << c.denom;
}

// Members are initialised in the order they are declared, and the later ones depend on it: the
// hosted Mac must exist before the reference to it, the process id and the usage model can be
// taken from it.
struct EnergyMac : ::testing::Test {
    static sim::Profile profile() {
        sim::Profile p = *sim::builtinProfile("plain");
        sim::ApplicationSpec foo{.bundleIdentifier = "com.example.foo", .name = "Foo"};
        foo.items = {sim::StatusItemSpec{.autosaveName = "foo"}};
        // In order: CPU percent, wake-ups per second and watts. The reader test expects these same
        // three numbers back as rates.
        foo.load = sim::ProcessLoad{25, 200, 1.5};
        p.applications.push_back(foo);
        return p;
    }
    test_support::HostedMac hosted{profile()};
    sim::Mac& mac = hosted.mac;
    sim::Pid foo = mac.pidOf("com.example.foo");
    sim::ProcessUsageModel& model = mac.service<sim::ProcessUsageModel>();
};

TEST_F(EnergyMac, ReaderTakesRatesFromTheRecordWithEnergyOrFallsBackWithoutIt) {
    // The model and the reader must agree on the timebase, or the CPU rate comes out scaled by the
    // mismatch. At 25% over 10 seconds the process uses 2.5 s of CPU time, which is 60,000,000
    // units of 125/3 ns.
    model.setTimebase({125, 3});
    RusageProcessUsageReader reader(125, 3);
    auto first = reader.sample(foo);
    ASSERT_TRUE(first);
    hosted.run(10);
    auto second = reader.sample(foo);
    ASSERT_TRUE(second);
    // A rate needs two samples of the same process, since the counters are running totals: it is
    // their difference over the difference in uptime, here 10 seconds.
    auto rate = HungryIconsPolicy::rate(*first, *second);
    ASSERT_TRUE(rate);
    EXPECT_NEAR(rate->cpuPercent, 25, 0.01);
    EXPECT_NEAR(rate->wakeupsPerSecond, 200, 0.2);
    EXPECT_NEAR(rate->watts, 1.5, 0.001);
    EXPECT_DOUBLE_EQ(second->uptime - first->uptime, 10);

    // Refused: the older record, so energy is 0 and only CPU and wake-ups can flag.
    model.setFault("com.example.foo", sim::ProcessUsageModel::Fault::noEnergy);
    // The fault stays set until it is replaced, so one sample costs two reads: the refused one for
    // the record with energy, then the older record. No time has passed since the second sample,
    // hence the CPU total must not be lower.
    const auto readsBefore = model.reads();
    auto older = reader.sample(foo);
    ASSERT_TRUE(older);
    EXPECT_EQ(older->energyNanojoules, 0u);
    EXPECT_GE(older->cpuNanoseconds, second->cpuNanoseconds);
    EXPECT_EQ(model.reads() - readsBefore, 2u);

    model.setFault("com.example.foo", sim::ProcessUsageModel::Fault::unreadable);
    EXPECT_FALSE(reader.sample(foo));
    model.setFault("com.example.foo", sim::ProcessUsageModel::Fault::none);
    EXPECT_TRUE(reader.sample(foo));
    EXPECT_FALSE(reader.sample(999)) << "no such process";
    mac.quit(foo);
    EXPECT_FALSE(reader.sample(foo)) << "an exited process cannot be read";
}

// Counters that fall between two samples give no rate at all, rather than a negative or wrapped
// one. Only the direction of the change matters here, so the model's timebase is not set.
TEST_F(EnergyMac, SetBackCountersReadAsGoingBackwards) {
    RusageProcessUsageReader reader(125, 3);
    hosted.run(5);
    auto before = reader.sample(foo);
    model.setBack("com.example.foo");
    hosted.run(1);
    auto after = reader.sample(foo);
    ASSERT_TRUE(before && after);
    EXPECT_LT(after->cpuNanoseconds, before->cpuNanoseconds);
    EXPECT_FALSE(HungryIconsPolicy::rate(*before, *after));
}

TEST_F(EnergyMac, PowerSourceReadsTheProvidingSourceAndRelaysEachSwitch) {
    IOKitPowerSource source;
    auto& power = mac.service<sim::PowerState>();
    EXPECT_FALSE(source.isOnBattery()) << "AC by default";
    int calls = 0;
    source.observeChanges([&] { ++calls; });
    EXPECT_TRUE(source.isObserving());
    power.setSource(power::ProvidingSource::battery);
    EXPECT_EQ(calls, 0) << "the notice comes on a later turn, never inside the switch";
    mac.runUntilIdle();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(source.isOnBattery());
    power.setSource(power::ProvidingSource::battery);
    mac.runUntilIdle();
    EXPECT_EQ(calls, 1) << "no change, no notice";
    // A second handler replaces the first; the registration stays the one made first.
    int second = 0;
    // Only the newest handler may be called from here on: the first count stays at 1 while the
    // second goes to 1. The observer count shows that replacing the handler did not register
    // twice.
    source.observeChanges([&] { ++second; });
    EXPECT_EQ(power.observerCount(), 1u);
    power.setSource(power::ProvidingSource::none);
    mac.runUntilIdle();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(second, 1);
    EXPECT_FALSE(source.isOnBattery()) << "no power information counts as not on battery";
}

TEST_F(EnergyMac, PowerSourceWithoutNoticesKeepsItsHandlerAndLetsGoOfItsRegistration) {
    auto& power = mac.service<sim::PowerState>();
    // Must be set before the handler is registered, because registration is what fails. The source
    // then reports that it is not observing, yet its battery state still follows the switch, as
    // that is read on request and not taken from a notice.
    power.noticesFail = true;
    {
        IOKitPowerSource failing;
        int calls = 0;
        failing.observeChanges([&] { ++calls; });
        EXPECT_FALSE(failing.isObserving());
        power.setSource(power::ProvidingSource::battery);
        mac.runUntilIdle();
        EXPECT_EQ(calls, 0);
        EXPECT_TRUE(failing.isOnBattery());
    }
    power.noticesFail = false;
    {
        IOKitPowerSource source;
        source.observeChanges([] {});
        EXPECT_EQ(power.observerCount(), 1u);
    }
    EXPECT_EQ(power.observerCount(), 0u) << "a source that goes away ends its registration";
}

TEST_F(EnergyMac, QuittingCanBeRefusedOrLate) {
    auto& quitting = mac.service<sim::TerminationFaults>();
    quitting.refused.insert("com.example.foo");
    EXPECT_FALSE(ns::terminateApplication(foo));
    EXPECT_TRUE(ns::runningApplication(foo)) << "a refusal keeps it running";
    // Clears the refusal along with any delays; otherwise the next request would be refused again.
    quitting = {};
    quitting.late["com.example.foo"] = rt::seconds(2);
    // True means that the request was accepted, not that the process has gone. With a delay of 2
    // seconds it still runs at 1.9 and has exited by 2.1.
    EXPECT_TRUE(ns::terminateApplication(foo));
    hosted.run(1.9);
    EXPECT_TRUE(ns::runningApplication(foo));
    hosted.run(0.2);
    EXPECT_FALSE(ns::runningApplication(foo));
    EXPECT_FALSE(ns::terminateApplication(foo)) << "no such application";
    EXPECT_FALSE(ns::terminateApplication(ns::currentProcessIdentifier()));
}

TEST(EnergyProfile, PowerAndLoadComeFromTheProfile) {
    auto parsed = sim::parseProfile(R"({"base": "plain", "power": "battery", "applications": [
        {"bundleIdentifier": "com.example.foo", "load": {"cpu": 25, "watts": 0.5}}]})",
                                    "p.json");
    ASSERT_TRUE(std::holds_alternative<sim::Profile>(parsed));
    const auto& profile = std::get<sim::Profile>(parsed);
    EXPECT_EQ(profile.power, power::ProvidingSource::battery);
    // The profile gives no wake-ups, so they default to 0 while the CPU and watts are taken as
    // written.
    EXPECT_EQ(profile.applications.at(0).load, (sim::ProcessLoad{25, 0, 0.5}));
    sim::Mac mac(profile);
    // The free function below takes no Mac as an argument; the scope makes this one current for
    // it.
    sim::Mac::Scope scope(mac);
    EXPECT_EQ(power::providingSource(), power::ProvidingSource::battery);
    EXPECT_EQ(mac.service<sim::ProcessUsageModel>().load("com.example.foo").cpuPercent, 25);
    for (const char* bad :
         {R"({"base": "plain", "power": "solar"})",
          R"({"base": "plain", "applications": [{"bundleIdentifier": "a", "load": {"cpu": -1}}]})",
          R"({"base": "plain", "applications": [{"bundleIdentifier": "a", "load": {"gpu": 1}}]})"})
        EXPECT_TRUE(std::holds_alternative<sim::ProfileError>(sim::parseProfile(bad, "p.json"))) << bad;
}

// The applications behind hidden icons, without Apple's and without Corvane, in launch order.
TEST(HungryCandidates, HiddenApplicationsButNotTheSystemsNorCorvane) {
    sim::Profile p = *sim::builtinProfile("plain");
    for (const auto& [bundle, name] :
         std::vector<std::pair<std::string, std::string>>{{"com.example.Foo", "Foo"},
                                                          {"com.apple.Music", "Music"},
                                                          {"com.example.shown", "Shown"},
                                                          {"com.example.twin", "Twin"}})
        p.applications.push_back(
            {.bundleIdentifier = bundle, .name = name, .items = {{.autosaveName = "i"}}});
    test_support::ManagerHarness harness(p);
    // A second process with the same bundle identifier, and without a status item of its own. It
    // is still a candidate, because hiding goes by the bundle and each running process is listed
    // separately.
    harness.mac.launch({.bundleIdentifier = "com.example.twin", .name = "Twin 2"});
    // The identifiers are in lower case while two of the bundles have capitals: matching ignores
    // case, and the candidate keeps the bundle's own spelling. Music and Corvane are named here to
    // show that being hidden is not enough, and Shown is left out because it is not hidden.
    harness.configure({"com.example.foo", "com.apple.music", "com.example.twin", "com.brimloft.corvane"});
    harness.launch();
    harness.run(3);
    std::vector<std::string> names;
    for (const auto& candidate : harness.manager->hungryCandidates())
        names.push_back(candidate.name + "@" + candidate.bundleIdentifier);
    EXPECT_EQ(names, (std::vector<std::string>{"Foo@com.example.Foo", "Twin@com.example.twin",
                                               "Twin 2@com.example.twin"}));
}

// With "Dot and a notice", flags on battery raise one energy notice under the control item; its
// action quits every flagged application; the notice goes when the flags clear and at quitting.
TEST(EnergyNotice, ShownForNewFlagsQuitsTheFlaggedAndGoesWithTheFlags) {
    sim::Profile p = *sim::builtinProfile("plain");
    p.power = power::ProvidingSource::battery;
    for (const auto& [bundle, name] : std::vector<std::pair<std::string, std::string>>{
             {"com.example.foo", "Foo"}, {"com.example.bar", "Bar"}}) {
        sim::ApplicationSpec app{.bundleIdentifier = bundle, .name = name};
        app.items = {sim::StatusItemSpec{.autosaveName = "i"}};
        app.load = sim::ProcessLoad{25, 0, 0};
        p.applications.push_back(app);
    }
    test_support::ManagerHarness harness(p);
    harness.configure({"com.example.foo", "com.example.bar"});
    // Set before launch so that the manager starts with the style that raises a notice.
    harness.defaults().set(HungryIconsMonitor::indicatorStyleKey, std::string("autoPeekToast"));
    harness.launch();
    auto& notice = harness.manager->features().energyNotice();
    // Returns an empty list when no notice is showing, so the panel is read only while there is
    // one.
    auto texts = [&] {
        std::vector<std::string> out;
        if (!notice.isShowing()) return out;
        ui::Driver driver(harness.app);
        for (const auto& element :
             driver.findAll(ui::Query::byRole(ui::view::Role::text), notice.panel().get()))
            out.push_back(element.text());
        return out;
    };
    harness.run(39);
    EXPECT_FALSE(notice.isShowing()) << "two passes make a baseline and a first streak";
    // The notice falls due between 39 and 41 simulated seconds, so a change in the sampling
    // interval or in the passes needed for a flag breaks this pair of checks.
    harness.run(2);
    EXPECT_EQ(texts(), (std::vector<std::string>{"2 hidden apps are draining your battery", "Foo, Bar",
                                                 "Quit the Hungry Ones", "Dismiss"}));
    const auto button = harness.manager->statusItemButtonScreenFrame(harness.manager->controlItem());
    ASSERT_TRUE(button);
    const Rect frame = notice.panel()->frame();
    EXPECT_EQ(frame.origin,
              PinnedNoticePresenter::origin(frame.size, button, ns::screens(), ns::mainScreen()))
        << "placed under the control item";

    // The action dismisses and quits both, not only the ones the notice was raised for.
    const sim::Pid foo = harness.mac.pidOf("com.example.foo"), bar = harness.mac.pidOf("com.example.bar");
    ui::Driver driver(harness.app);
    ASSERT_TRUE(driver.press(ui::Query::byText("Quit the Hungry Ones"), notice.panel().get()));
    harness.run(1);
    EXPECT_FALSE(notice.isShowing());
    EXPECT_FALSE(ns::runningApplication(foo));
    EXPECT_FALSE(ns::runningApplication(bar));
    EXPECT_TRUE(harness.manager->bannerHungryApps().empty());

    // A new flag raises the notice again; going on AC clears the flags and the notice with them.
    harness.mac.launch(
        {.bundleIdentifier = "com.example.foo", .name = "Foo", .items = {{.autosaveName = "i"}}});
    harness.mac.service<sim::ProcessUsageModel>().setLoad("com.example.foo", sim::ProcessLoad{40, 0, 0});
    auto untilNotice = [&] {
        // Stops as soon as the notice shows, or after 70 simulated seconds. Running out of time is
        // not reported here, so each call is followed by an assertion.
        harness.mac.loop().runUntil([&] { return notice.isShowing(); }, rt::seconds(70));
    };
    untilNotice();
    // Asserted before the first text is indexed, as the list is empty without a notice. Only Foo
    // was started again, hence the singular title.
    ASSERT_EQ(texts().size(), 4u);
    EXPECT_EQ(texts()[0], "Foo is draining your battery");
    harness.mac.service<sim::PowerState>().setSource(power::ProvidingSource::ac);
    harness.run(1);
    EXPECT_FALSE(notice.isShowing());

    // Quitting Corvane takes a notice on screen away.
    harness.mac.service<sim::PowerState>().setSource(power::ProvidingSource::battery);
    // Foo is still running at 40% CPU, so going back to battery is enough to have it flagged
    // again.
    untilNotice();
    ASSERT_TRUE(notice.isShowing());
    // Termination is asynchronous: the task advances only while the loop runs, so it is spawned
    // there and given up to 30 simulated seconds to finish.
    auto quitting = rt::spawn(harness.mac.loop(), harness.manager->prepareForTermination());
    harness.mac.loop().runUntil([&] { return quitting.isDone(); }, rt::seconds(30));
    EXPECT_TRUE(quitting.isDone());
    EXPECT_FALSE(notice.isShowing());
}

} // namespace
