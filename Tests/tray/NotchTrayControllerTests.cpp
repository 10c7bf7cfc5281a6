#include "Platform/api/Preferences.hpp"
#include "Platform/sim/SimEvents.hpp"
#include "Platform/sim/SimPower.hpp"
#include "Platform/ui/Driver.hpp"
#include "Sources/features/HungryIcons.hpp"
#include "Sources/tray/MenuBarTray.hpp"
#include "Sources/tray/NotchTrayController.hpp"
#include "Tests/support/ManagerHarness.hpp"
#include "Tests/support/ManagerTestAccess.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr const char* hintKey = "Varnholt.hasShownNotchTrayDismissHint";

// The notched laptop with its dozen applications, Corvane started expanded.
struct NotchTray : test_support::ManagerHarness {
    NotchTray() : ManagerHarness("default") { configure({}); }
    MenuBarTrayController& tray() { return *manager->notchTray().panelController(); }
    std::optional<bool> hintFlag() { return defaults().boolValue(hintKey); }
    // Launched and shown, then tucked with the pointer at `pointer` (top-left coordinates).
    void tuckWithPointerAt(Point pointer) {
        launch();
        run(3);
        sim::warpCursor(mac, pointer);
        manager->tuckTray();
        run(0.5);
    }
    void collapseAndExpand() {
        manager->toggleCollapse();
        run(3);
        ASSERT_TRUE(manager->isCollapsed.get());
        manager->toggleCollapse();
        run(3);
        ASSERT_FALSE(manager->isCollapsed.get());
    }
};

TEST(NotchTray, ShowsUnderTheNotchWithTheHintOnlyTheFirstTime) {
    NotchTray t;
    t.launch();
    t.run(3);
    ASSERT_TRUE(t.manager->isTrayVisible.get());
    EXPECT_EQ(t.tray().entries().size(), 5u);
    EXPECT_TRUE(t.tray().showsDismissHint());
    EXPECT_EQ(t.hintFlag(), true);
    EXPECT_EQ(t.tray().panelFrame(), Rect(698, 856, 116, 73));

    t.collapseAndExpand();
    ASSERT_TRUE(t.manager->isTrayVisible.get());
    EXPECT_FALSE(t.tray().showsDismissHint());
}

TEST(NotchTray, ARunningPinRecordingSavesTheHintForLater) {
    NotchTray t;
    t.launch();
    t.manager->prepareForPinRecording();
    t.run(3);
    ASSERT_TRUE(t.manager->isTrayVisible.get());
    EXPECT_FALSE(t.tray().showsDismissHint());
    EXPECT_FALSE(t.hintFlag().value_or(false));

    t.manager->pinRecordingDidEnd();
    t.run(1);
    t.collapseAndExpand();
    EXPECT_TRUE(t.tray().showsDismissHint());
    EXPECT_EQ(t.hintFlag(), true);
}

// When each scan starts, in seconds after the expand.
std::vector<double> scanStartsAfterExpand(NotchTray& t, std::optional<double> collapseAt) {
    t.launch();
    t.run(3);
    t.manager->toggleCollapse();
    t.run(3);
    const double expandedAt = ns::systemUptime();
    std::vector<double> starts;
    auto subscription = t.manager->isScanning.onChange([&](bool scanning) {
        if (scanning) starts.push_back(std::round((ns::systemUptime() - expandedAt) * 1000) / 1000);
    });
    t.manager->toggleCollapse();
    if (collapseAt) {
        t.run(*collapseAt);
        t.manager->toggleCollapse();
    }
    t.run(3 - collapseAt.value_or(0));
    return starts;
}

TEST(NotchTray, AnExpandRescansFiveTimesAndACollapseStopsTheRest) {
    {
        NotchTray t;
        const auto starts = scanStartsAfterExpand(t, std::nullopt);
        for (double at : {0.08, 0.2, 0.45, 0.9, 1.6})
            EXPECT_NE(std::find(starts.begin(), starts.end(), at), starts.end()) << at;
    }
    {
        NotchTray t;
        const auto starts = scanStartsAfterExpand(t, 0.3);
        for (double at : {0.08, 0.2})
            EXPECT_NE(std::find(starts.begin(), starts.end(), at), starts.end()) << at;
        for (double at : {0.45, 0.9, 1.6})
            EXPECT_EQ(std::find(starts.begin(), starts.end(), at), starts.end()) << at;
    }
}

TEST(NotchTray, TheNotchZoneIsTheNotchOrTheTopCentreBand) {
    {
        NotchTray t;
        // A chevron tuck below the bar: the pointer is outside the zone, so re-entering untucks.
        t.tuckWithPointerAt({756, 60});
        EXPECT_TRUE(t.manager->notchTray().isTucked());
        EXPECT_FALSE(t.manager->isTrayVisible.get());
        sim::userMouse(t.mac, cg::EventType::mouseMoved, {700, 10}); // in the notch (656-856, 0-37)
        t.run(0.1);
        EXPECT_FALSE(t.manager->notchTray().isTucked());
        EXPECT_TRUE(t.manager->isTrayVisible.get());
        EXPECT_EQ(t.tray().presentationState().motion.get(), MenuBarTrayPresentationState::Motion::notch);
    }
    {
        NotchTray t;
        // Tucked with the pointer in the notch: it must leave first.
        t.tuckWithPointerAt({700, 10});
        sim::userMouse(t.mac, cg::EventType::mouseMoved, {710, 12});
        t.run(0.1);
        EXPECT_TRUE(t.manager->notchTray().isTucked());
        sim::userMouse(t.mac, cg::EventType::mouseMoved, {710, 300});
        t.run(0.05); // the watch reads where the pointer is when the event arrives
        sim::userMouse(t.mac, cg::EventType::mouseMoved, {710, 12});
        t.run(0.1);
        EXPECT_FALSE(t.manager->notchTray().isTucked());
    }
}

TEST(NotchTray, ASwipeDownNearTheNotchBringsItBack) {
    struct Case {
        Point at; // top-left coordinates
        bool back;
    };
    // The notch spans 656-856 and the bar 0-37: the zone widened 80 pt each side and 28 pt down.
    const Case cases[] = {{{596, 57}, true},  {{566, 57}, false}, {{756, 64}, true},
                          {{756, 66}, false}, {{935, 20}, true},  {{937, 20}, false}};
    for (const auto& c : cases) {
        NotchTray t;
        t.tuckWithPointerAt({756, 200});
        sim::warpCursor(t.mac, c.at);
        sim::userScroll(t.mac, 0, 0, cg::ScrollPhase::began);
        sim::userScroll(t.mac, 0, -30, cg::ScrollPhase::changed);
        sim::userScroll(t.mac, 0, 0, cg::ScrollPhase::ended);
        t.run(0.1);
        EXPECT_EQ(!t.manager->notchTray().isTucked(), c.back) << c.at.x << " " << c.at.y;
    }
}

} // namespace

namespace {

// An application with one item that stays in the notch gap.
sim::ApplicationSpec notchApp(const std::string& bundle) {
    sim::ApplicationSpec app;
    app.bundleIdentifier = bundle;
    app.name = bundle.substr(bundle.rfind('.') + 1);
    sim::StatusItemSpec item;
    item.autosaveName = app.name;
    item.identifier = app.name;
    item.staysInNotch = true;
    app.items.push_back(item);
    return app;
}

// While the tray is up every scan hands it the trapped items again: scans that find them as they
// were leave its view alone, and one that finds a cell's text changed rebuilds it.
TEST(NotchTray, AScanRebuildsTheTrayOnlyWhenWhatItShowsChanged) {
    NotchTray t;
    t.launch();
    t.run(3);
    ASSERT_TRUE(t.manager->isTrayVisible.get());
    const auto& hosting = t.tray().hostingView();
    const auto settled = hosting->rebuildCount();
    const auto shown = t.tray().entries();
    ASSERT_FALSE(shown.empty());
    for (int i = 0; i < 4; ++i) {
        t.manager->scanMenuBarItems();
        t.run(0.5);
    }
    EXPECT_EQ(hosting->rebuildCount(), settled);

    // The application behind the last cell retitles its items.
    const auto& entry = shown.back();
    const sim::Pid owner = t.mac.pidOf(entry.itemSnapshot.bundleIdentifier);
    ASSERT_NE(owner, 0);
    for (const auto id : t.mac.itemsOf(owner)) {
        auto* item = t.mac.statusItem(id);
        item->spec.title = "Renamed";
        item->spec.description = "Renamed";
    }
    t.manager->scanMenuBarItems();
    t.run(0.5);
    ASSERT_TRUE(t.manager->isTrayVisible.get());
    const auto& now = t.tray().entries();
    const auto renamed =
        std::find_if(now.begin(), now.end(), [&](const MenuBarTrayEntry& e) { return e.id == entry.id; });
    ASSERT_NE(renamed, now.end());
    EXPECT_EQ(renamed->displayTitle(), "Renamed");
    EXPECT_GT(hosting->rebuildCount(), settled);
}

TEST(NotchTray, ANewlyTrappedItemRefreshesTheTrayWithOnePulse) {
    NotchTray t;
    t.launch();
    t.run(3);
    ASSERT_TRUE(t.manager->isTrayVisible.get());
    // Showing pulsed; the first scans only set the trapped baseline.
    const auto shownPulse = MenuBarManager::TestAccess::lastPulseTime(*t.manager);
    ASSERT_TRUE(shownPulse);
    t.run(2);
    EXPECT_EQ(MenuBarManager::TestAccess::lastPulseTime(*t.manager), shownPulse);

    // Two items land in the notch 0.5 s apart: one pulse, the second falls within 1.2 s.
    t.mac.launch(notchApp("com.example.first"));
    t.manager->scanMenuBarItems();
    t.run(0.1);
    const auto pulsed = MenuBarManager::TestAccess::lastPulseTime(*t.manager);
    ASSERT_TRUE(pulsed);
    EXPECT_GT(*pulsed, *shownPulse);
    EXPECT_EQ(t.tray().entries().size(), 6u);
    t.mac.launch(notchApp("com.example.second"));
    t.run(0.4);
    t.manager->scanMenuBarItems();
    t.run(0.1);
    EXPECT_EQ(t.tray().entries().size(), 7u);
    EXPECT_EQ(MenuBarManager::TestAccess::lastPulseTime(*t.manager), pulsed);
}

} // namespace

namespace {

// The banner's Quit forgets the flag of an application that agreed to quit, as every other quit
// does; one that refuses goes on running, and keeps its row.
TEST(NotchTray, QuittingAHungryApplicationFromTheBannerDropsItsRowOnlyWhenItQuits) {
    NotchTray t;
    t.launch();
    t.run(3);
    auto* monitor = t.manager->hungryIcons();
    ASSERT_TRUE(monitor);
    const HungryApp app{"com.example.hungry", "Hungry", 4242};
    for (const bool ends : {false, true}) {
        std::vector<std::int32_t> asked;
        monitor->terminate = [&](std::int32_t pid) {
            asked.push_back(pid);
            return ends;
        };
        monitor->hungryApps = std::vector<HungryApp>{app};
        t.tray().onQuitHungryApp(app);
        EXPECT_EQ(asked, std::vector<std::int32_t>{4242});
        EXPECT_EQ(monitor->hungryApps.get().empty(), ends) << (ends ? "ended" : "refused");
    }
}

} // namespace

namespace {

TEST(NotchTray, TheCellOfAFlaggedApplicationCarriesItsEnergyLine) {
    NotchTray t;
    t.launch();
    t.run(3);
    auto* monitor = t.manager->hungryIcons();
    ASSERT_TRUE(monitor);
    const sim::Pid foxglove = t.mac.pidOf("org.foxglove.meter");
    ASSERT_NE(foxglove, 0);
    const EnergyRate rate{42.4, 3.2, 1.26};
    // Flagged under another letter case than the item's.
    monitor->hungryApps = std::vector<HungryApp>{{"ORG.Foxglove.Meter", "Foxglove", foxglove, rate}};
    const auto entries = t.manager->trayEntries();
    ASSERT_TRUE(std::ranges::any_of(
        entries, [](const auto& e) { return e.itemSnapshot.bundleIdentifier == "org.foxglove.meter"; }));
    for (const auto& entry : entries) {
        const bool flagged = entry.itemSnapshot.bundleIdentifier == "org.foxglove.meter";
        EXPECT_EQ(entry.energyDetail, flagged ? std::optional(energyDetail(rate)) : std::nullopt) << entry.id;
    }
}

TEST(NotchTray, ADisplayChangeKeepsTheEnergyBanner) {
    NotchTray t;
    // On battery, with a flag for an application the tray shows, so that the monitor's own
    // reconciling at the display change keeps it.
    t.mac.service<sim::PowerState>().setSource(power::ProvidingSource::battery);
    t.launch();
    t.run(3);
    ASSERT_TRUE(t.manager->isTrayVisible.get());
    auto* monitor = t.manager->hungryIcons();
    ASSERT_TRUE(monitor);
    const sim::Pid foxglove = t.mac.pidOf("org.foxglove.meter");
    ASSERT_NE(foxglove, 0);
    monitor->hungryApps = std::vector<HungryApp>{{"org.foxglove.meter", "Foxglove", foxglove}};
    t.tray().update(t.tray().entries(), monitor->hungryApps.get());
    sim::ScreenSpec second;
    second.frame = Rect(1512, 0, 1920, 1080);
    t.mac.addScreen(second);
    t.run(1);
    ASSERT_TRUE(t.manager->isTrayVisible.get());
    EXPECT_EQ(t.tray().hungryApps().size(), 1u);
}

} // namespace

namespace {

TEST(NotchTray, EachConditionAloneKeepsTheTrayAway) {
    struct Case {
        const char* what;
        std::function<void(MenuBarManager&)> condition;
    };
    const Case cases[] = {
        {"nothing in the way", [](MenuBarManager&) {}},
        {"a pending collapse request", [](MenuBarManager& m) { m.requestCollapse(false, false); }},
        {"a configuration being applied", [](MenuBarManager& m) { m.isApplyingConfiguration = true; }},
        {"the configuration opening", [](MenuBarManager& m) { m.showConfiguration(); }},
        {"tucked", [](MenuBarManager& m) { m.tuckTray(); }},
    };
    for (const auto& c : cases) {
        NotchTray t;
        t.launch();
        t.run(3);
        ASSERT_TRUE(t.manager->isTrayVisible.get()) << c.what;
        c.condition(*t.manager);
        t.manager->syncNotchTray();
        const bool nothing = std::string(c.what) == "nothing in the way";
        EXPECT_EQ(t.manager->isTrayVisible.get(), nothing) << c.what;
        EXPECT_EQ(t.tray().isPanelVisible() && !t.tray().isTucking(), nothing) << c.what;
    }
    // Before the start sequence has its first picture, a sync shows nothing.
    NotchTray early;
    early.launch();
    early.manager->syncNotchTray();
    EXPECT_FALSE(early.manager->isTrayVisible.get());
}

} // namespace

namespace {

// Released while the tray is tucked, with the pointer's and the trackpad's events on their way to
// the notch watch, the manager leaves nothing that acts on the tray afterwards.
TEST(NotchTray, ReleasingTheManagerWhileTuckedEndsTheNotchWatch) {
    NotchTray t;
    t.tuckWithPointerAt({756, 200});
    ASSERT_TRUE(t.manager->notchTray().isTucked());
    const std::shared_ptr<MenuBarTrayPanel> panel = t.manager->notchTray().panelController()->panel();
    sim::userMouse(t.mac, cg::EventType::mouseMoved, {700, 10});
    sim::userScroll(t.mac, 0, -30, cg::ScrollPhase::changed);
    std::weak_ptr<MenuBarManager> watch = t.manager;
    t.manager.reset();
    ASSERT_TRUE(watch.expired());
    t.run(1);
    sim::userMouse(t.mac, cg::EventType::mouseMoved, {710, 300});
    sim::userMouse(t.mac, cg::EventType::mouseMoved, {700, 10});
    t.run(1);
    EXPECT_FALSE(panel->isVisible());
}

} // namespace

namespace {

bool showsCellOf(const std::vector<MenuBarTrayEntry>& cells, const std::string& bundle) {
    return std::ranges::any_of(cells,
                               [&](const auto& e) { return e.itemSnapshot.bundleIdentifier == bundle; });
}

// An application quits while the tray shows its cell: the cell goes with it, and the rest stay.
TEST(NotchTray, AQuitApplicationsCellsLeaveTheShownTrayAtOnce) {
    NotchTray t;
    t.launch();
    t.run(3);
    ASSERT_TRUE(t.manager->isTrayVisible.get());
    const auto shown = t.tray().entries();
    ASSERT_TRUE(showsCellOf(shown, "org.foxglove.meter"));
    ASSERT_TRUE(t.mac.quit(t.mac.pidOf("org.foxglove.meter")));
    t.run(0.1);
    ASSERT_TRUE(t.manager->isTrayVisible.get());
    EXPECT_FALSE(showsCellOf(t.tray().entries(), "org.foxglove.meter"));
    EXPECT_EQ(t.tray().entries().size(), shown.size() - 1);
}

// Access withdrawn while collapsed, and not yet noticed: the expand shows no tray, whose cells
// could not be opened, and keeps the one-time hint for the first tray that stays up once access is
// back. Both runtime modes.
TEST(NotchTray, AnExpandWithoutAccessShowsNoTrayAndKeepsTheHint) {
    for (const int osMajor : {26, 27}) {
        auto profile = *sim::builtinProfile("default");
        profile.osMajorVersion = osMajor;
        test_support::ManagerHarness t(profile);
        t.configure({}, true);
        t.launch();
        t.run(3);
        ASSERT_TRUE(t.manager->isCollapsed.get()) << osMajor;
        ASSERT_FALSE(t.defaults().boolValue(hintKey).value_or(false)) << osMajor;

        t.mac.setTrusted(false);
        bool everShown = false;
        auto watch = t.manager->isTrayVisible.onChange([&](bool visible) { everShown |= visible; });
        t.manager->toggleCollapse();
        t.run(3);
        EXPECT_FALSE(t.manager->isCollapsed.get()) << osMajor;
        EXPECT_FALSE(everShown) << osMajor;
        EXPECT_FALSE(t.defaults().boolValue(hintKey).value_or(false)) << osMajor;

        t.mac.setTrusted(true);
        t.run(5);
        ASSERT_TRUE(t.manager->isTrayVisible.get()) << osMajor;
        auto& tray = *t.manager->notchTray().panelController();
        EXPECT_TRUE(tray.showsDismissHint()) << osMajor;
        EXPECT_EQ(t.defaults().boolValue(hintKey), true) << osMajor;
    }
}

} // namespace

namespace {

bool listsItemOf(const std::vector<MenuBarItem>& items, const std::string& bundle) {
    return std::ranges::any_of(items, [&](const auto& i) { return i.snapshot.bundleIdentifier == bundle; });
}

// The notched laptop expanded, in the divider mode (OS 26) or the native one (OS 27).
struct NotchTrayIn : test_support::ManagerHarness {
    explicit NotchTrayIn(int osMajor) : ManagerHarness(profile(osMajor)) { configure({}); }
    static sim::Profile profile(int osMajor) {
        auto p = *sim::builtinProfile("default");
        p.osMajorVersion = osMajor;
        return p;
    }
    ui::Driver input{app};
    ui::Driver& driver() { return input; }
    MenuBarTrayController& tray() { return *manager->notchTray().panelController(); }
    std::optional<MenuBarTrayEntry> cellOf(const std::string& bundle) {
        for (const auto& entry : tray().entries())
            if (entry.itemSnapshot.bundleIdentifier == bundle) return entry;
        return std::nullopt;
    }
};

// An application quits while the tray shows its cell, and the user's click reaches that cell a
// moment later (the click was on its way): its cell leaves the tray at once all the same, and the
// press of its item, which never appears, holds back the rescan owed to the quit only until the
// press ends. Swept over the moment of the click, in both modes.
TEST(NotchTray, AQuitApplicationsCellNeverComesBackAfterAPressOfIt) {
    for (const int osMajor : {26, 27}) {
        for (const double clickAfter : {0.0, 0.35, 0.6, 1.0, 1.5, 2.0, 2.3, 2.5}) {
            SCOPED_TRACE(testing::Message() << "OS " << osMajor << ", click " << clickAfter << " s after");
            NotchTrayIn t(osMajor);
            t.launch();
            t.run(3);
            ASSERT_TRUE(t.manager->isTrayVisible.get());
            const auto cell = t.cellOf("com.wrenfield.timer");
            ASSERT_TRUE(cell);

            ASSERT_TRUE(t.mac.quit(t.mac.pidOf("com.wrenfield.timer")));
            t.run(0.05);
            ASSERT_TRUE(t.manager->isTrayVisible.get());
            EXPECT_FALSE(t.cellOf("com.wrenfield.timer"));
            EXPECT_TRUE(t.cellOf("com.ottertype.input"));

            t.run(clickAfter);
            t.manager->activateTrayEntry(*cell);
            for (int tenth = 0; tenth < 100; ++tenth) {
                t.run(0.1);
                ASSERT_FALSE(t.cellOf("com.wrenfield.timer")) << "after " << tenth / 10.0 << " s";
            }
            EXPECT_FALSE(listsItemOf(t.manager->detectedItems.get(), "com.wrenfield.timer"));
            EXPECT_TRUE(t.manager->isTrayVisible.get());
            EXPECT_FALSE(t.manager->notchTray().isActivationBusy());
        }
    }
}

// In the native mode a tray press lasts while the menu it opened is open. A rescan owed to a quit
// meanwhile waits for that menu to close, then runs: the quit application's items are no longer
// listed.
TEST(NotchTray, ARescanHeldBackByATrayPressRunsWhenThePressEnds) {
    NotchTrayIn t(27);
    t.launch();
    t.run(3);
    const auto open = t.cellOf("com.ottertype.input");
    ASSERT_TRUE(open);
    t.manager->activateTrayEntry(*open);
    t.run(1);
    ASSERT_TRUE(t.manager->notchTray().isActivationBusy());

    ASSERT_TRUE(t.mac.quit(t.mac.pidOf("com.wrenfield.timer")));
    t.run(0.05);
    EXPECT_FALSE(t.cellOf("com.wrenfield.timer"));
    t.run(5);
    ASSERT_TRUE(t.manager->notchTray().isActivationBusy()); // the menu is still open

    t.driver().pressEscape();
    t.run(3);
    EXPECT_FALSE(t.manager->notchTray().isActivationBusy());
    EXPECT_FALSE(listsItemOf(t.manager->detectedItems.get(), "com.wrenfield.timer"));
    EXPECT_FALSE(t.cellOf("com.wrenfield.timer"));
}

// The applications the notch traps quit while the bar is collapsed: the next expand shows no tray
// from the scan made before, and keeps the one-time hint. One of them started again shows its cell.
TEST(NotchTray, AnExpandShowsNoCellOfAnApplicationThatQuitWhileCollapsed) {
    for (const int osMajor : {26, 27}) {
        SCOPED_TRACE(osMajor);
        auto profile = NotchTrayIn::profile(osMajor);
        test_support::ManagerHarness t(profile);
        t.configure({}, true);
        t.launch();
        t.run(3);
        ASSERT_TRUE(t.manager->isCollapsed.get());
        for (const char* bundle :
             {"com.ottertype.input", "com.saltmarsh.cloud", "com.wrenfield.timer", "org.foxglove.meter"})
            ASSERT_TRUE(t.mac.quit(t.mac.pidOf(bundle))) << bundle;
        t.run(1);

        bool everShown = false;
        auto watch = t.manager->isTrayVisible.onChange([&](bool visible) { everShown |= visible; });
        t.manager->toggleCollapse();
        t.run(3);
        EXPECT_FALSE(t.manager->isCollapsed.get());
        EXPECT_FALSE(everShown);
        EXPECT_FALSE(t.defaults().boolValue(hintKey).value_or(false));
    }
}

} // namespace
