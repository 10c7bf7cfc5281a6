#include "Sources/hiding/OwnStatusItems.hpp"
#include "Tests/hiding/ManagerTestSupport.hpp"
#include "Tests/support/ManagerTestAccess.hpp"

#include "Platform/sim/SimEvents.hpp"
#include "Platform/ui/Popover.hpp"
#include "Sources/features/NewArrivals.hpp"
#include "Sources/hiding/ConfigurationApplyRules.hpp"
#include "Sources/hiding/HidingTexts.hpp"
#include "Sources/items/VarnholtPolicy.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace {

using hidingtest::Corvane;
using hidingtest::twoAppProfile;
using sim::ItemPlacement;

using hidingtest::alpha;
using hidingtest::beta;

// The notched laptop with only the system's items, plus Beta right of Corvane.
sim::Profile notchedProfile() {
    auto p = *sim::builtinProfile("notch");
    p.applications = twoAppProfile().applications;
    return p;
}

TEST(LayoutRepairTest, ControlBehindTheNotchIsRecreatedUnderANewVersion) {
    Corvane c(notchedProfile());
    c.configure({});
    c.defaults().set("NSStatusItem Preferred Position Varnholt.Main.v1", 0.0); // a remembered v1 key
    c.launch();
    c.forceControlsIntoNotch(); // the first control only
    c.run(8);
    EXPECT_EQ(c.manager->statusItems().statusItemAutosaveVersion(), 2);
    EXPECT_EQ(c.defaults().integer("Varnholt.statusItemAutosaveVersion"), 2);
    EXPECT_TRUE(c.manager->validControlGlyphFrame().has_value());
    EXPECT_TRUE(c.manager->isSpacerLeftOfControl());
    EXPECT_EQ(c.manager->errorMessage.get(), std::nullopt);
    EXPECT_TRUE(c.manager->hasCompletedScan());
    // The repair's success removed the keys of the old names in both places, and kept the new ones.
    EXPECT_FALSE(c.defaults().contains("NSStatusItem Preferred Position Varnholt.Main.v1"));
    EXPECT_FALSE(
        c.mac.byHostGlobalDefaults().contains("NSStatusItem Preferred Position Varnholt.Main.v1_v6"));
    EXPECT_FALSE(c.defaults().contains("NSStatusItem Preferred Position Varnholt.Spacer.v1"));
    EXPECT_EQ(c.defaults().doubleValue("NSStatusItem Preferred Position Varnholt.Main.v2"), 0.0);
    EXPECT_EQ(
        c.mac.byHostGlobalDefaults().doubleValue("NSStatusItem Preferred Position Varnholt.Spacer.v2_v6"),
        0.01);
}

// When the menu bar never places the control, the start gives up with the repair's message and no
// scan, once its moves were refused with longer pauses between (some 15 s); later attempts report the
// failure again without raising the version each time.
TEST(LayoutRepairTest, ControlThatCanNeverBePlacedStopsTheStartAndTheVersionRisesOnce) {
    Corvane c(notchedProfile());
    c.configure({alpha}, true);
    c.launch();
    c.runWithControlsInNotch(10);
    EXPECT_EQ(c.manager->errorMessage.get(), std::nullopt) << "said before the moves were tried again";
    c.runWithControlsInNotch(20);
    EXPECT_EQ(c.manager->errorMessage.get(), std::string(HidingTexts::repairControlFailed));
    EXPECT_FALSE(c.manager->hasCompletedScan());
    EXPECT_FALSE(c.manager->isAwaitingInitialState());
    EXPECT_FALSE(c.manager->isCollapsed.get());
    EXPECT_EQ(c.manager->statusItems().statusItemAutosaveVersion(), 2);

    for (int attempt = 0; attempt < 3; ++attempt) {
        c.manager->errorMessage = std::nullopt;
        c.manager->toggleCollapse();
        c.runWithControlsInNotch(30);
        EXPECT_FALSE(c.manager->isCollapsed.get());
        EXPECT_EQ(c.manager->errorMessage.get(), std::string(HidingTexts::repairControlFailed));
    }
    EXPECT_EQ(c.manager->statusItems().statusItemAutosaveVersion(), 2);
    EXPECT_EQ(c.defaults().integer("Varnholt.statusItemAutosaveVersion"), 2);
    EXPECT_FALSE(c.defaults().contains("NSStatusItem Preferred Position Varnholt.Main.v3"));
}

// A stored version at the integer limit is damaged: the repair starts over from 1 and raises it to 2.
TEST(LayoutRepairTest, AnAbsurdStoredVersionCountsAsDamaged) {
    Corvane c(notchedProfile());
    c.configure({});
    c.defaults().set("Varnholt.statusItemAutosaveVersion", std::numeric_limits<std::int64_t>::max());
    c.launch();
    EXPECT_EQ(c.manager->statusItems().statusItemAutosaveVersion(), 1);
    c.forceControlsIntoNotch();
    c.run(8);
    EXPECT_EQ(c.manager->statusItems().statusItemAutosaveVersion(), 2);
    EXPECT_EQ(c.defaults().integer("Varnholt.statusItemAutosaveVersion"), 2);
    EXPECT_TRUE(c.manager->validControlGlyphFrame().has_value());
}

// A remembered control position that is not a finite number places nothing. -inf above all would
// stand the control right of every item, with the spacer seeded beside it: every item would count as
// hidden and the restored collapse would hide them without a word.
TEST(LayoutRepairTest, AControlPositionThatIsNoFiniteNumberIsNoPosition) {
    const std::vector<std::pair<const char*, rt::PlistValue>> cases = {
        {"-inf", -std::numeric_limits<double>::infinity()},
        {"+inf", std::numeric_limits<double>::infinity()},
        {"NaN", std::numeric_limits<double>::quiet_NaN()},
        {"1e308", 1e308},
        {"a string", "left"},
    };
    for (const auto& [name, stored] : cases) {
        SCOPED_TRACE(name);
        Corvane c(twoAppProfile());
        c.configure({}, true);
        c.defaults().set("NSStatusItem Preferred Position Varnholt.Main.v1", stored);
        c.launch();
        c.run(8);
        EXPECT_TRUE(c.manager->validControlGlyphFrame().has_value());
        EXPECT_TRUE(c.manager->isSpacerLeftOfControl());
        ASSERT_NE(c.detected(beta), nullptr);
        EXPECT_EQ(c.detected(beta)->snapshot.zone, MenuBarZone::visible) << c.mac.menuBarPicture();
        EXPECT_TRUE(c.manager->isCollapsed.get());
        EXPECT_EQ(c.placement("Beta"), ItemPlacement::visible) << c.mac.menuBarPicture();
        const auto spacer = c.mac.findItem(
            "Varnholt.Spacer.v" + std::to_string(c.manager->statusItems().statusItemAutosaveVersion()));
        ASSERT_TRUE(spacer.has_value());
        EXPECT_TRUE(std::isfinite(c.mac.preferredPosition(*spacer).value_or(NAN)));
    }
}

// A finite number far beyond any screen places the control nowhere a bar reaches, and the spacer
// seeded just left of it lands on the same spot: such a position is none, and the control is placed
// afresh, so that an apply can hide and collapse.
TEST(LayoutRepairTest, AControlPositionBeyondEveryScreenIsNoPosition) {
    for (const double stored : {1e308, -1e308, 1e20, -1e9}) {
        SCOPED_TRACE(stored);
        Corvane c(twoAppProfile());
        c.configure({beta});
        c.defaults().set("NSStatusItem Preferred Position Varnholt.Main.v1", stored);
        c.launch();
        c.run(4);
        c.manager->applyConfigurationAndHide();
        c.run(20);
        EXPECT_EQ(c.manager->errorMessage.get(), std::nullopt);
        EXPECT_TRUE(c.manager->isCollapsed.get()) << c.mac.menuBarPicture();
        EXPECT_EQ(c.placement("Beta"), ItemPlacement::offscreen) << c.mac.menuBarPicture();
        EXPECT_EQ(c.placement("Alpha"), ItemPlacement::visible) << c.mac.menuBarPicture();
    }
}

TEST(LayoutRepairTest, TwoCallersShareOneRepair) {
    Corvane c(notchedProfile());
    c.configure({});
    c.launch();
    c.forceControlsIntoNotch();
    // The start task and an apply ask for the repair at the same moment.
    c.run(0.5);
    c.manager->applyConfigurationAndHide();
    c.run(10);
    EXPECT_EQ(c.manager->statusItems().statusItemAutosaveVersion(), 2);
}

TEST(ApplyTest, MovesMisplacedItemsThenCollapses) {
    Corvane c(twoAppProfile());
    c.configure({beta});
    c.launch();
    c.run(2);
    ASSERT_EQ(c.detected(beta)->snapshot.zone, MenuBarZone::visible);
    c.manager->applyConfigurationAndHide();
    c.run(20);
    EXPECT_FALSE(c.manager->isApplyingConfiguration.get());
    EXPECT_EQ(c.manager->applyProgress.get(), "");
    EXPECT_EQ(c.manager->errorMessage.get(), std::nullopt);
    EXPECT_TRUE(c.manager->isCollapsed.get());
    EXPECT_EQ(c.placement("Beta"), ItemPlacement::offscreen);
    // Alpha, configured visible but on the hidden side, was brought across as well.
    EXPECT_EQ(c.placement("Alpha"), ItemPlacement::visible);
}

// The hot key pressed at any moment of an apply (between two drags, during one, during the synced
// order's replay) is held back until the run ends: the run's drags are planned on the expanded bar
// and must all land on it. The run then leaves the bar as the press asked: collapsed, every
// configured-hidden item out of view and every other one in view.
TEST(ApplyTest, TheToggleDuringAnApplyWaitsForItsEnd) {
    sim::Profile p = twoAppProfile();
    p.applications.clear();
    std::vector<std::string> hide;
    for (int i = 1; i <= 4; ++i) {
        sim::ApplicationSpec app;
        app.bundleIdentifier = "com.example.v" + std::to_string(i);
        app.name = "V" + std::to_string(i);
        app.items = {sim::StatusItemSpec{
            .autosaveName = app.name, .width = 24, .title = app.name, .preferredPosition = -5.0 * i}};
        if (i % 2) hide.push_back(app.bundleIdentifier);
        p.applications.push_back(app);
    }
    for (double at = 0.1; at < 8; at += 0.1) {
        SCOPED_TRACE("the hot key " + std::to_string(at) + " s into the run");
        Corvane c(p);
        c.configure(hide);
        c.launch();
        c.run(2);
        // An order from another Mac is put in effect before the collapse.
        c.defaults().set("Corvane.cloudSync.pendingItemOrder",
                         rt::PlistValue(std::vector<std::string>{"com.example.v1", "com.example.v3",
                                                                 "com.example.v4", "com.example.v2"}));
        c.manager->applyConfigurationAndHide();
        c.run(at);
        if (!c.manager->isApplyingConfiguration.get()) break;
        c.manager->toggleCollapse();
        c.run(30);
        EXPECT_FALSE(c.manager->isApplyingConfiguration.get());
        EXPECT_TRUE(c.manager->isCollapsed.get()) << c.mac.menuBarPicture();
        for (int i = 1; i <= 4; ++i) {
            const std::string name = "V" + std::to_string(i);
            EXPECT_EQ(c.placement(name) == ItemPlacement::visible, i % 2 == 0) << name << "\n"
                                                                               << c.mac.menuBarPicture();
        }
    }
}

TEST(ApplyTest, ReportsItemsTheSystemKeptInPlace) {
    Corvane c(twoAppProfile());
    c.configure({beta});
    c.launch();
    c.run(2);
    c.mac.faults().ignoredMoves = -1;
    std::vector<std::string> progress;
    auto watch = c.manager->applyProgress.onChange([&](const std::string& p) {
        if (!p.empty()) progress.push_back(p);
    });
    c.manager->applyConfigurationAndHide();
    c.manager->applyConfigurationAndHide(); // ignored while the first runs
    c.run(60);
    EXPECT_FALSE(c.manager->isApplyingConfiguration.get());
    EXPECT_FALSE(c.manager->isCollapsed.get());
    // Every item is named: the hidden target left in view, and Alpha and Spotlight, configured
    // visible but kept on the hidden side through every drag they were given.
    EXPECT_EQ(c.manager->errorMessage.get(), "Couldn’t apply 3 changes:\n"
                                             "Hide Beta: macOS kept it in its original position.\n"
                                             "Show Alpha: macOS kept it in its original position.\n"
                                             "Show Spotlight: macOS kept it in its original position.");
    // A drag read back in place is tried again, pass after pass, until each item has had its
    // bound of moves (the hidden target first in each pass); the attempt count runs on across them.
    std::vector<std::string> expected;
    for (int pass = 0; pass < ConfigurationApplyRules::maximumMovesPerItem; ++pass)
        for (const char* name : {"Beta", "Alpha", "Spotlight"})
            expected.push_back(std::string("Placing ") + name + " (attempt " +
                               std::to_string(expected.size() + 1) + ")…");
    EXPECT_EQ(progress, expected);
}

// Nothing is configured hidden, and macOS keeps Alpha and Spotlight left of the control through
// every drag. They are named, not given up on with nothing said; but they are overflow, not items
// left in view against the configuration: the user's own toggle collapses, and showing all items
// brings them back into view, so an item that will not move never blocks hiding for good.
TEST(ApplyTest, ItemsKeptOnTheHiddenSideAreNamedAndBlockNoCollapse) {
    Corvane c(twoAppProfile());
    c.configure({});
    c.launch();
    c.run(2);
    ASSERT_EQ(c.detected(alpha)->snapshot.zone, MenuBarZone::hidden);
    c.mac.faults().ignoredMoves = -1;
    c.manager->applyConfigurationAndHide();
    c.run(60);
    EXPECT_FALSE(c.manager->isApplyingConfiguration.get());
    EXPECT_EQ(c.manager->errorMessage.get(), "Couldn’t apply 2 changes:\n"
                                             "Show Alpha: macOS kept it in its original position.\n"
                                             "Show Spotlight: macOS kept it in its original position.");
    EXPECT_FALSE(c.manager->isCollapsed.get());
    ASSERT_EQ(c.manager->collapsePolicy().trayOverflow().size(), 2u);

    c.manager->toggleCollapse();
    c.run(2);
    EXPECT_TRUE(c.manager->isCollapsed.get());
    EXPECT_EQ(c.placement("Alpha"), ItemPlacement::offscreen);
    c.manager->toggleCollapse();
    c.run(2);
    EXPECT_FALSE(c.manager->isCollapsed.get());
    EXPECT_EQ(c.placement("Alpha"), ItemPlacement::visible);
    EXPECT_EQ(c.placement("Beta"), ItemPlacement::visible);
}

// Quitting while a drag is posted: the drag is cancelled and its press released before the
// preparation ends, the cursor is back where it was, and the run posts no further drag.
TEST(ApplyTest, QuittingDuringADragReleasesTheButtonAndEndsTheRun) {
    Corvane c(twoAppProfile());
    c.configure({beta});
    c.launch();
    c.run(2);
    const Point cursorBefore = sim::cursorLocation(c.mac);
    sim::clearEventLog(c.mac);

    struct AtEnd {
        bool done = false;
        std::uint32_t buttons = 1;
        bool cursorVisible = false;
        Point cursor;
    } atEnd;
    struct Quit {
        static rt::Task<void> run(std::shared_ptr<MenuBarManager> manager, sim::Mac* mac, AtEnd* out) {
            co_await manager->prepareForTermination();
            out->done = true;
            out->buttons = sim::pressedMouseButtons(*mac);
            out->cursorVisible = sim::cursorVisible(*mac);
            out->cursor = sim::cursorLocation(*mac);
        }
    };
    bool quitScheduled = false;
    bool pressedWhenQuitting = false;
    auto watch = c.manager->applyProgress.onChange([&](const std::string& p) {
        if (p.empty() || quitScheduled) return;
        quitScheduled = true;
        // 0.1 s into the first drag: the button is down and the item is being dragged.
        c.mac.loop().postAfter(rt::milliseconds(100), [&] {
            pressedWhenQuitting = sim::pressedMouseButtons(c.mac) != 0;
            rt::spawn(c.mac.loop(), Quit::run(c.manager, &c.mac, &atEnd));
        });
    });
    c.manager->applyConfigurationAndHide();
    c.run(30);

    ASSERT_TRUE(pressedWhenQuitting);
    ASSERT_TRUE(atEnd.done);
    EXPECT_EQ(atEnd.buttons, 0u);
    EXPECT_TRUE(atEnd.cursorVisible);
    EXPECT_EQ(atEnd.cursor, cursorBefore);
    int started = 0;
    for (const auto& entry : sim::eventLog(c.mac))
        started += entry.effect == sim::EventEffect::moveStarted;
    EXPECT_EQ(started, 1) << sim::eventLogText(c.mac);
    // Released where it was picked up, Beta still stands right of the control.
    const auto order = c.mac.menuBarOrder();
    auto indexOf = [&](const std::string& autosaveName) {
        for (std::size_t i = 0; i < order.size(); ++i)
            if (c.mac.statusItem(order[i])->spec.autosaveName == autosaveName) return i;
        return order.size();
    };
    EXPECT_GT(indexOf("beta"), indexOf("Varnholt.Main.v1"));
    EXPECT_FALSE(c.manager->isApplyingConfiguration.get());
    EXPECT_FALSE(c.manager->isCollapsed.get());
    EXPECT_EQ(c.manager->applyProgress.get(), "");
    // Nothing starts once quitting has begun.
    c.manager->applyConfigurationAndHide();
    c.run(5);
    EXPECT_FALSE(c.manager->isApplyingConfiguration.get());
}

// However many ways ask for an apply in the same turn, one run starts.
TEST(ApplyTest, ApplyRequestsInOneTurnStartOneRun) {
    Corvane c(twoAppProfile());
    c.configure({beta});
    c.launch();
    c.run(2);
    int runs = 0;
    auto watch = c.manager->isApplyingConfiguration.onChange([&](bool applying) { runs += applying; });
    c.manager->applyConfigurationAndHide();
    c.manager->applyConfigurationAndHide();
    c.manager->relayoutAfterHiddenChange(c.manager->detectedItems.get());
    c.runTask(c.manager->applyConfiguration());
    c.run(30);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(c.manager->isCollapsed.get());
    EXPECT_EQ(c.manager->errorMessage.get(), std::nullopt);
}

TEST(ApplyTest, WithoutTrustOnlyTheMessage) {
    Corvane c(twoAppProfile());
    c.configure({beta});
    c.launch();
    c.run(2);
    c.mac.setTrusted(false);
    c.manager->accessibilityPermission().refresh();
    c.manager->applyConfigurationAndHide();
    c.run(2);
    EXPECT_EQ(c.manager->errorMessage.get(), std::string(HidingTexts::grantBeforeApply));
    EXPECT_FALSE(c.manager->isApplyingConfiguration.get());
}

TEST(NewArrivalTest, LaunchedApplicationIsHiddenAndWaitsForADecision) {
    Corvane c(twoAppProfile());
    c.configure({});
    c.launch();
    c.run(2); // the first pass only records what is there
    auto& arrivals = *c.manager->newArrivals();
    EXPECT_TRUE(arrivals.pending->empty());

    sim::ApplicationSpec gamma;
    gamma.bundleIdentifier = "com.example.gamma";
    gamma.name = "Gamma";
    gamma.installDate = 1e9; // installed after the first pass
    gamma.items = {sim::StatusItemSpec{.autosaveName = "g1", .title = "G1", .preferredPosition = -7},
                   sim::StatusItemSpec{.autosaveName = "g2", .title = "G2", .preferredPosition = -8}};
    c.mac.launch(gamma);
    c.run(5); // the arrival scans at 0.4, 1, 2 and 4 s
    ASSERT_EQ(arrivals.pending->size(), 1u);
    const auto arrival = arrivals.pending->front();
    EXPECT_EQ(arrival.id, "com.example.gamma");
    EXPECT_TRUE(arrival.wasAutoHidden);
    EXPECT_EQ(arrival.itemIdentifiers.size(), 2u);
    for (const auto& id : arrival.itemIdentifiers)
        EXPECT_TRUE(c.manager->hiddenItemIdentifiers->contains(id));
    EXPECT_EQ(c.defaults().stringArray("Varnholt.hiddenItemIdentifiers")->size(), 2u);

    // Keeping it visible takes its items out of the hidden set again; nothing needs moving.
    c.manager->resolveNewArrival("com.example.gamma", NewArrivalDecision::keepVisible);
    c.run(2);
    EXPECT_TRUE(arrivals.pending->empty());
    EXPECT_TRUE(c.manager->hiddenItemIdentifiers->empty());
    EXPECT_FALSE(c.manager->isApplyingConfiguration.get());
}

} // namespace

namespace {

TEST(FirstRunTest, FreshInstallHidesOtherApplicationsItemsAndCollapses) {
    Corvane c(twoAppProfile());
    // The default is stored once, whatever the number of items it hides.
    std::map<std::string, int> writes;
    const rt::Subscription counting = c.defaults().observeAll(
        [&](const std::string& key, const std::optional<rt::PlistValue>&) { ++writes[key]; });
    c.launch();
    c.run(20);
    const std::set<std::string> expected = {alpha, beta,
                                            "com.apple.Spotlight::identifier:com.apple.menuextra.spotlight"};
    EXPECT_EQ(c.manager->hiddenItemIdentifiers.get(), expected);
    EXPECT_EQ(c.defaults().stringArray("Varnholt.hiddenItemIdentifiers"),
              std::vector<std::string>(expected.begin(), expected.end()));
    EXPECT_EQ(c.defaults().boolValue("Varnholt.didPresentInitialConfiguration"), true);
    EXPECT_EQ(writes["Varnholt.hiddenItemIdentifiers"], 1);
    EXPECT_EQ(writes["Varnholt.didPresentInitialConfiguration"], 1);
    EXPECT_TRUE(c.manager->isCollapsed.get());
    EXPECT_EQ(c.placement("Beta"), ItemPlacement::offscreen);
    EXPECT_EQ(c.defaults().boolValue("Varnholt.pendingFirstRunHint"), true);
    auto hint = MenuBarManager::TestAccess::firstRunHint(*c.manager);
    ASSERT_TRUE(hint && hint->isShown());
    EXPECT_EQ(hint->preferredEdge(), ui::RectEdge::minY);

    c.manager->controlShell().dismissFirstRunHint();
    EXPECT_EQ(c.defaults().boolValue("Varnholt.pendingFirstRunHint"), false);
    EXPECT_FALSE(hint->isShown());
    EXPECT_EQ(MenuBarManager::TestAccess::firstRunHint(*c.manager), nullptr);
}

TEST(FirstRunTest, FreshInstallWithNothingToHideOnlyRecordsTheLayout) {
    auto profile = twoAppProfile();
    profile.applications.clear();
    profile.spotlightItem = false;
    Corvane c(profile);
    c.launch();
    c.run(5);
    EXPECT_TRUE(c.manager->hiddenItemIdentifiers->empty());
    EXPECT_EQ(c.defaults().stringArray("Varnholt.hiddenItemIdentifiers"), std::vector<std::string>{});
    EXPECT_EQ(c.defaults().boolValue("Varnholt.didPresentInitialConfiguration"), true);
    EXPECT_FALSE(c.manager->isCollapsed.get());
    EXPECT_FALSE(c.defaults().boolValue("Varnholt.pendingFirstRunHint").value_or(false));
}

// A decision taken while the bar is collapsed puts the items where the decision wants them and
// leaves the bar collapsed.
TEST(RelayoutTest, HiddenChangeWhileCollapsedAppliesAndStaysCollapsed) {
    Corvane c(twoAppProfile());
    c.configure({alpha});
    c.launch();
    c.run(2);
    c.manager->toggleCollapse();
    c.run(2);
    ASSERT_TRUE(c.manager->isCollapsed.get());

    c.manager->hiddenItemIdentifiers = std::set<std::string>{alpha, beta};
    c.manager->relayoutAfterHiddenChange({*c.detected(beta)});
    c.manager->relayoutAfterHiddenChange(
        {*c.detected(beta)}); // a second change meanwhile starts no second apply
    c.run(20);
    EXPECT_TRUE(c.manager->isCollapsed.get());
    EXPECT_EQ(c.placement("Beta"), ItemPlacement::offscreen);
}

TEST(RelayoutTest, HiddenChangeWhileExpandedAppliesThenExpandsAgain) {
    Corvane c(twoAppProfile());
    c.configure({alpha});
    c.launch();
    c.run(2);
    c.manager->hiddenItemIdentifiers = std::set<std::string>{alpha, beta};
    c.manager->relayoutAfterHiddenChange({*c.detected(beta)});
    c.run(20);
    EXPECT_FALSE(c.manager->isCollapsed.get());
    EXPECT_EQ(c.detected(beta)->snapshot.zone, MenuBarZone::hidden);
    EXPECT_EQ(c.defaults().boolValue("Varnholt.shouldStartCollapsed"), false);
}

// An expanded bar is the user's only when they expanded it: one a run left expanded (macOS refused
// its moves) goes back to collapsed with the run for the next change, and the stored start state
// keeps what the user chose either way.
TEST(RelayoutTest, HiddenChangeOnExpandedBarEndsAsTheUserLastLeftIt) {
    struct Case {
        const char* name;
        bool userExpands;
    };
    for (const Case& k : {Case{"left expanded by a run", false}, Case{"expanded by the user", true}}) {
        SCOPED_TRACE(k.name);
        Corvane c(twoAppProfile());
        c.configure({alpha});
        c.launch();
        c.run(2);
        c.manager->toggleCollapse();
        c.run(2);
        ASSERT_TRUE(c.manager->isCollapsed.get());
        ASSERT_EQ(c.defaults().boolValue("Varnholt.shouldStartCollapsed"), true);
        if (k.userExpands)
            c.manager->toggleCollapse();
        else
            c.manager->expand(false);
        c.run(2);
        ASSERT_FALSE(c.manager->isCollapsed.get());

        c.manager->hiddenItemIdentifiers = std::set<std::string>{alpha, beta};
        c.manager->relayoutAfterHiddenChange({*c.detected(beta)});
        c.run(20);
        EXPECT_EQ(c.detected(beta)->snapshot.zone, MenuBarZone::hidden);
        EXPECT_EQ(c.manager->isCollapsed.get(), !k.userExpands);
        EXPECT_EQ(c.defaults().boolValue("Varnholt.shouldStartCollapsed"), !k.userExpands);
    }
}

} // namespace

namespace {

sim::ApplicationSpec newApplication(const std::string& name, double position) {
    sim::ApplicationSpec app;
    app.bundleIdentifier = "com.example." + name;
    app.name = name;
    app.installDate = 1e9;
    app.items = {sim::StatusItemSpec{.autosaveName = name, .title = name, .preferredPosition = position}};
    return app;
}

TEST(ArrivalScanTest, ALaterLaunchRestartsTheSequenceAndBothAreFound) {
    Corvane c(twoAppProfile());
    c.configure({});
    c.launch();
    c.run(2);
    c.mac.launch(newApplication("gamma", -7));
    c.run(1.5);
    c.mac.launch(newApplication("delta", -8));
    // The restarted sequence scans 0.4 s after the second launch; the first one would only have
    // scanned again 0.5 s after it.
    c.run(0.35);
    EXPECT_EQ(c.detected("com.example.delta"), nullptr);
    c.run(0.1);
    EXPECT_NE(c.detected("com.example.delta"), nullptr);
    c.run(4);
    const auto& pending = c.manager->newArrivals()->pending.get();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].id, "com.example.gamma");
    EXPECT_EQ(pending[1].id, "com.example.delta");
    EXPECT_TRUE(c.manager->hiddenItemIdentifiers->contains("com.example.delta"));
}

TEST(ArrivalScanTest, NoArrivalScansWhileAutoHidingIsOff) {
    Corvane c(twoAppProfile());
    c.configure({});
    c.launch();
    c.run(4); // past the rescans that follow the expanded start
    c.manager->newArrivals()->autoHideNewArrivals = false;
    c.mac.launch(newApplication("gamma", -7));
    c.run(5);
    EXPECT_EQ(c.detected("com.example.gamma"), nullptr); // nothing rescanned after the launch
    EXPECT_TRUE(c.manager->newArrivals()->pending->empty());
    EXPECT_TRUE(c.manager->hiddenItemIdentifiers->empty());
}

} // namespace
