// Putting the menu bar in an item order parked from another Mac: the drags, within each zone, and
// the ways a run gives up; the geometry of one drag; the order recorded after an apply.
#include "Sources/sync/MenuBarSyncController.hpp"
#include "Sources/sync/SyncedOrderDrag.hpp"

#include "Tests/support/ManagerHarness.hpp"
#include "Tests/sync/SyncDeskSupport.hpp"

#include "Platform/runtime/Task.hpp"
#include "Platform/sim/SimCloud.hpp"
#include "Platform/sim/SimEvents.hpp"
#include "Sources/sync/CloudSync.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using synctest::application;
using synctest::deskWith;
using synctest::idOf;
using synctest::ids;

constexpr const char* parkedKey = "Corvane.cloudSync.pendingItemOrder";

// Two icons of one application, alike in width: "Left Twin" at `position`, "Right Twin" just right
// of it.
sim::ApplicationSpec twins(double position) {
    sim::ApplicationSpec twin;
    twin.bundleIdentifier = "com.example.twin";
    twin.name = "Twin";
    twin.items = {sim::StatusItemSpec{.autosaveName = "Left Twin",
                                      .width = 24,
                                      .identifier = "twin.left",
                                      .title = "Left Twin",
                                      .preferredPosition = position},
                  sim::StatusItemSpec{.autosaveName = "Right Twin",
                                      .width = 24,
                                      .identifier = "twin.right",
                                      .title = "Right Twin",
                                      .preferredPosition = position - 5}};
    return twin;
}

struct Desk : test_support::ManagerHarness {
    Desk(const std::vector<std::string>& hidden, const std::vector<std::string>& visible, int os = 26)
        : Desk(deskWith(hidden, visible, os), ids(hidden), 0) {}
    // A desk of its own, nothing configured hidden.
    explicit Desk(sim::Profile profile) : Desk(std::move(profile), {}, 0) {}
    // A desk of its own, the applications named configured hidden.
    struct Hiding {
        explicit Hiding(const std::vector<std::string>& names) : identifiers(ids(names)) {}
        std::vector<std::string> identifiers;
    };
    Desk(sim::Profile profile, const Hiding& hiding) : Desk(std::move(profile), hiding.identifiers, 0) {}

  private:
    // Signed in: another Mac's order is put in effect only while this Mac syncs.
    Desk(sim::Profile profile, const std::vector<std::string>& hiddenIdentifiers, int)
        : ManagerHarness(std::move(profile)) {
        mac.service<sim::CloudClient>().signIn("me");
        configure(hiddenIdentifiers);
        launch();
        run(3);
        sim::clearEventLog(mac);
        progressWatch = manager->applyProgress.onChange([this](const std::string& p) {
            if (!p.empty()) progress.push_back(p);
        });
    }

  public:
    void park(const std::vector<std::string>& names) {
        defaults().set(parkedKey, rt::PlistValue(ids(names)));
    }
    std::optional<std::vector<std::string>> parked() { return defaults().stringArray(parkedKey); }
    // Sync stopped or resumed: by its switch, or by signing out of iCloud and back in.
    void setSyncing(bool on, bool bySigningOut) {
        auto& client = mac.service<sim::CloudClient>();
        if (!bySigningOut)
            manager->cloudSync()->setEnabled(on);
        else if (on)
            client.signIn("me");
        else
            client.signOut();
    }

    // Runs the ordering alone, to its end.
    std::optional<bool> order(double limit = 120) {
        std::optional<bool> result;
        struct Run {
            static rt::Task<void> go(std::shared_ptr<MenuBarManager> manager, std::optional<bool>* out) {
                const bool ok = co_await manager->applyPendingSyncedItemOrder();
                *out = ok;
            }
        };
        auto handle = rt::spawn(mac.loop(), Run::go(manager, &result));
        mac.loop().runUntil([&] { return handle.isDone(); }, rt::seconds(limit));
        return result;
    }

    // The desk's applications' items (not the clock's, not Control Center's), left to right.
    std::vector<std::string> bar() {
        std::vector<std::string> names;
        for (auto id : mac.menuBarOrder()) {
            const auto* item = mac.statusItem(id);
            if (!item || item->isOwn || item->spec.fixedRank) continue;
            names.push_back(item->spec.autosaveName);
        }
        return names;
    }
    std::size_t drags() {
        std::size_t n = 0;
        for (const auto& entry : sim::eventLog(mac))
            n += entry.effect == sim::EventEffect::moveStarted;
        return n;
    }
    // The desk's applications' items the user sees, left to right.
    std::vector<std::string> inView() {
        std::vector<std::string> names;
        for (const auto& name : bar())
            for (auto id : mac.menuBarOrder())
                if (mac.itemName(id) == name && mac.itemPlacement(id) == sim::ItemPlacement::visible)
                    names.push_back(name);
        return names;
    }
    // How many of bar()'s items stand left of Corvane's control.
    std::size_t controlIndex() {
        auto order = mac.menuBarOrder();
        for (std::size_t i = 0, others = 0; i < order.size(); ++i) {
            const auto* item = mac.statusItem(order[i]);
            if (item && item->isOwn && item->spec.autosaveName.starts_with("Varnholt.Main")) return others;
            if (item && !item->isOwn && !item->spec.fixedRank) ++others;
        }
        return order.size();
    }

    // Each press went down on the item named by the last plan (when, which item) made before it.
    void expectPressesOn(const std::vector<std::pair<rt::Duration, std::string>>& planned) {
        for (const auto& entry : sim::eventLog(mac)) {
            if (entry.type() != cg::EventType::leftMouseDown) continue;
            std::string meant;
            for (const auto& [at, name] : planned)
                if (at <= entry.at) meant = name;
            EXPECT_EQ(mac.itemName(entry.targetItem), meant) << sim::eventLogText(mac);
        }
    }

    std::vector<std::string> progress;
    rt::Subscription progressWatch;
};

TEST(SyncedOrderDragTest, DropJustInsideTheAnchorAndNeverThroughTheNotch) {
    EXPECT_EQ(SyncedOrderDrag::dropPoint(Rect(300, 2, 20, 20), Rect(100, 0, 40, 24)), (Point{104, 12}));
    EXPECT_EQ(SyncedOrderDrag::dropPoint(Rect(300, 0, 20, 24), Rect(100, 0, 8, 24)), (Point{102, 12}));

    // A 1512 pt laptop whose menu bar has its left area up to 600 and its right area from 800.
    MenuBarScreenGeometry notched{Rect(0, 0, 1512, 982), Rect(0, 958, 600, 24), Rect(800, 958, 712, 24)};
    MenuBarScreenGeometry plain{Rect(0, 0, 1920, 1080), std::nullopt, std::nullopt};
    struct Case {
        const char* what;
        MenuBarScreenGeometry screen;
        Rect source;
        Rect anchor;
        std::optional<double> grabX; // nothing: the item is given up
    };
    const Case cases[] = {
        {"within the right area", notched, Rect(840, 0, 20, 24), Rect(900, 0, 40, 24), 850},
        {"dropped on the gap's right edge", notched, Rect(840, 0, 20, 24), Rect(796, 0, 16, 24), 850},
        {"dropped inside the gap", notched, Rect(840, 0, 20, 24), Rect(786, 0, 16, 24), std::nullopt},
        {"dropped left of the notch", notched, Rect(840, 0, 20, 24), Rect(500, 0, 40, 24), std::nullopt},
        {"source wholly left of the notch", notched, Rect(500, 0, 20, 24), Rect(560, 0, 20, 24),
         std::nullopt},
        {"no screen under the source", plain, Rect(300, 500, 20, 24), Rect(100, 0, 40, 24), std::nullopt},
        {"a plain screen", plain, Rect(300, 0, 20, 24), Rect(100, 0, 40, 24), 310},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = SyncedOrderDrag::path(c.source, c.anchor, {c.screen});
        ASSERT_EQ(path.has_value(), c.grabX.has_value());
        if (path) {
            EXPECT_EQ(path->grab.x, *c.grabX);
            EXPECT_EQ(path->drop, SyncedOrderDrag::dropPoint(c.source, c.anchor));
        }
    }
}

// The runs that end without dragging: what they answer and what they leave parked.
TEST(SyncedOrderApplyTest, RunsWithNothingToDrag) {
    struct Case {
        const char* what;
        std::optional<std::vector<std::string>> parked;
        std::optional<rt::PlistValue> stored; // in place of `parked`, a value of another kind
        int os;
        bool held;
        bool result;
        bool keptParked;
    };
    const std::vector<std::string> reversed = {"H3", "H2", "H1", "V2", "V1"};
    const Case cases[] = {
        {"nothing parked", std::nullopt, std::nullopt, 26, false, true, false},
        {"not a list of texts", std::nullopt, rt::PlistValue(std::int64_t(3)), 26, false, true, true},
        {"already in order", std::vector<std::string>{"H1", "H2", "H3", "V1", "V2"}, std::nullopt, 26, false,
         true, false},
        {"an empty order", std::vector<std::string>{}, std::nullopt, 26, false, true, false},
        {"the native mode", reversed, std::nullopt, 27, false, true, false},
        {"a button held down", reversed, std::nullopt, 26, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Desk d({"H1", "H2", "H3"}, {"V1", "V2"}, c.os);
        if (c.parked) d.park(*c.parked);
        if (c.stored) d.defaults().set(parkedKey, *c.stored);
        if (c.held) sim::userMouse(d.mac, cg::EventType::leftMouseDown, Point{900, 540});
        const auto before = d.bar();
        EXPECT_EQ(d.order(), c.result);
        EXPECT_EQ(d.drags(), 0u) << sim::eventLogText(d.mac);
        EXPECT_EQ(d.bar(), before);
        EXPECT_EQ(d.defaults().contains(parkedKey), c.keptParked);
    }
}

// Both zones reversed: the hidden zone is put in order first, every item stays in its zone, and a
// repeated identifier in the parked order costs no drag.
TEST(SyncedOrderApplyTest, ReversedZonesAreOrderedHiddenFirstWithinEachZone) {
    for (bool repeated : {false, true}) {
        SCOPED_TRACE(repeated ? "with repeated identifiers" : "each identifier once");
        Desk d({"H1", "H2", "H3"}, {"V1", "V2", "V3"});
        ASSERT_EQ(d.bar(), (std::vector<std::string>{"H1", "H2", "H3", "V1", "V2", "V3"}));
        std::vector<std::string> order = {"V3", "H3", "V2", "H2", "V1", "H1"};
        if (repeated) order = {"V3", "H3", "V3", "V2", "H2", "H3", "V1", "H1", "H1"};
        d.park(order);
        EXPECT_EQ(d.order(), true);
        EXPECT_EQ(d.bar(), (std::vector<std::string>{"H3", "H2", "H1", "V3", "V2", "V1"}));
        EXPECT_EQ(d.controlIndex(), 3u); // the three hidden ones still left of the control
        // Two drags a zone (n minus the longest increasing run), hidden ones first.
        EXPECT_EQ(d.drags(), 4u) << sim::eventLogText(d.mac);
        EXPECT_EQ(d.progress,
                  (std::vector<std::string>{"Ordering H3…", "Ordering H2…", "Ordering V3…", "Ordering V2…"}));
        EXPECT_FALSE(d.parked());
    }
}

// The menu bar ignores every drag: each item is dragged twice, given up the third time it is
// chosen, and the others are ordered around it; with no step left the order is removed, the run
// answers false and the apply records nothing.
TEST(SyncedOrderApplyTest, AnItemChosenAThirdTimeIsGivenUp) {
    Desk d({"H1", "H2", "H3"}, {});
    d.mac.faults().ignoredMoves = -1;
    d.park({"H3", "H2", "H1"});
    EXPECT_EQ(d.order(), false);
    EXPECT_EQ(d.drags(), 4u) << sim::eventLogText(d.mac);
    EXPECT_EQ(d.progress,
              (std::vector<std::string>{"Ordering H3…", "Ordering H3…", "Ordering H2…", "Ordering H2…"}));
    EXPECT_FALSE(d.parked());

    d.park({"H3", "H2", "H1"});
    d.progress.clear();
    d.manager->applyConfigurationAndHide();
    d.run(60);
    EXPECT_TRUE(d.manager->isCollapsed.get());
    EXPECT_FALSE(d.manager->syncedItemOrder());
}

// The pass limit is twice the items detected when the run starts, plus four: 3 items (H1, the
// clock and Control Center) give 10 passes. Applications launched just before the run are found by
// its first rescan (a scan begun after the run asked), so it has more to do than its limit allows:
// it stops, parked order kept.
TEST(SyncedOrderApplyTest, PassLimitCountsTheItemsOfTheStartAndLaunchesAreSeen) {
    Desk d({"H1"}, {});
    ASSERT_EQ(d.manager->detectedItems->size(), 3u);
    d.mac.faults().ignoredMoves = -1;
    for (int i = 2; i <= 6; ++i)
        d.mac.launch(application("H" + std::to_string(i), 80.0 - 5.0 * i));
    d.park({"H6", "H5", "H4", "H3", "H2", "H1"});
    EXPECT_EQ(d.order(), false);
    // Ten passes: H6 twice and given up, then H5 and H4 the same, then one more drag of H3.
    EXPECT_EQ(d.drags(), 7u) << sim::eventLogText(d.mac);
    EXPECT_EQ(d.progress.front(), "Ordering H6…");
    EXPECT_EQ(d.progress.back(), "Ordering H3…");
    EXPECT_TRUE(d.parked());
}

// The bar changes while a drag's pointer rests on the item it is about to press: the planned item's
// application quits, or a screen narrows and slides its right neighbour (or Corvane's own control)
// under the pointer. Nothing but the planned item is ever picked up, and the run goes on from a new
// scan.
TEST(SyncedOrderApplyTest, WhatSlidesUnderThePointerBeforeThePressIsNeverDragged) {
    enum class Change { plannedQuits, screenNarrows };
    for (const Change change : {Change::plannedQuits, Change::screenNarrows}) {
        for (int ms : {10, 30, 50}) {
            SCOPED_TRACE((change == Change::plannedQuits ? "the planned application quits after "
                                                         : "the screen narrows after ") +
                         std::to_string(ms) + " ms");
            Desk d({"H1", "H2", "H3"}, {"V1", "V2", "V3"});
            d.park({"H3", "H2", "H1", "V3", "V2", "V1"});
            // What each drag was for: the item named by the progress line when it began.
            std::vector<std::pair<rt::Duration, std::string>> planned;
            bool changed = false;
            auto watch = d.manager->applyProgress.onChange([&](const std::string& p) {
                if (p.empty()) return;
                const std::string name = p.substr(std::string("Ordering ").size(), 2);
                planned.emplace_back(d.mac.uptime(), name);
                if (changed) return;
                changed = true;
                d.mac.loop().postAfter(rt::milliseconds(ms), [&d, change, name] {
                    if (change == Change::plannedQuits)
                        d.mac.quit(d.mac.pidOf(idOf(name)));
                    else
                        d.mac.setScreenFrame(0, Rect(0, 0, 1896, 1080));
                });
            });
            d.order();
            ASSERT_TRUE(changed);
            d.expectPressesOn(planned);
        }
    }
}

// Two icons of one application, alike in width, and a screen that widens by one of them between the
// plan of a drag and its press: the whole bar slides right, the twin standing left of the planned
// icon slides into the planned place and stands under the pointer. It is not the planned item and is
// never pressed, whenever the screen widens; the run goes on from a new scan.
TEST(SyncedOrderApplyTest, ATwinSlidingIntoThePlannedPlaceIsNeverDragged) {
    for (int ms = 0; ms <= 330; ms += 30) {
        SCOPED_TRACE("the screen widens " + std::to_string(ms) + " ms after the step is planned");
        sim::Profile profile = deskWith({"H1"}, {}, 26);
        profile.applications.push_back(twins(70));
        Desk d(profile);
        auto idNamed = [&d](const std::string& name) {
            for (const auto& item : d.manager->detectedItems.get())
                if (item.snapshot.name == name) return item.id();
            return std::string();
        };
        ASSERT_EQ(d.bar(), (std::vector<std::string>{"H1", "Left Twin", "Right Twin"}));
        d.defaults().set(parkedKey, rt::PlistValue(std::vector<std::string>{
                                        idNamed("Right Twin"), idNamed("Left Twin"), idOf("H1")}));
        std::vector<std::pair<rt::Duration, std::string>> planned;
        auto watch = d.manager->applyProgress.onChange([&](const std::string& p) {
            if (p.empty()) return;
            std::string name = p.substr(std::string("Ordering ").size());
            name.erase(name.size() - std::string("…").size());
            if (planned.empty())
                d.mac.loop().postAfter(rt::milliseconds(ms),
                                       [&d] { d.mac.setScreenFrame(0, Rect(0, 0, 1944, 1080)); });
            planned.emplace_back(d.mac.uptime(), name);
        });
        d.order();
        ASSERT_FALSE(planned.empty());
        d.expectPressesOn(planned);
    }
}

// A newer order parked from another Mac while a run drags is not removed by the run's end.
TEST(SyncedOrderApplyTest, AnOrderParkedDuringARunOutlivesIt) {
    Desk d({"H1", "H2", "H3"}, {});
    d.park({"H3", "H2", "H1"});
    bool parkedAgain = false;
    auto watch = d.manager->applyProgress.onChange([&](const std::string& p) {
        if (p.empty() || parkedAgain) return;
        parkedAgain = true;
        d.park({"H2", "H1", "H3"});
    });
    EXPECT_EQ(d.order(), true);
    EXPECT_EQ(d.parked(), ids({"H2", "H1", "H3"}));
    // The next run puts the newer one in effect.
    EXPECT_EQ(d.order(), true);
    EXPECT_EQ(d.bar(), (std::vector<std::string>{"H2", "H1", "H3"}));
    EXPECT_FALSE(d.parked());
}

// An order another Mac set is parked here, and then this Mac stops syncing: switched off or signed
// out, also with a restart, or the order parked again while signed out. No apply puts it in effect
// meanwhile, and stopping drops it. Syncing again sends nothing: the order this Mac kept is no
// choice of the user's, so iCloud keeps the other Mac's, which is parked again and put in effect by
// the next apply.
TEST(SyncedOrderApplyTest, AnOrderFromAnotherMacWaitsWhileThisMacDoesNotSync) {
    struct Case {
        const char* what;
        bool signOut; // else sync switched off
        bool restart;
        bool parkAgain;      // the order written again while this Mac does not sync
        bool launch = false; // an application launched meanwhile: the items kept their sequence
    };
    const Case cases[] = {
        {"sync switched off", false, false, false},
        {"signed out", true, false, false},
        {"signed out, restarted", true, true, false},
        {"switched off, restarted", false, true, false},
        {"signed out, parked again", true, false, true},
        {"switched off, parked again, restarted", false, true, true},
        {"switched off, an application launched", false, false, false, true},
        {"signed out, an application launched, restarted", true, true, false, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Desk d({"H1", "H2"}, {"V1", "V2"});
        d.run(30); // past the first upload
        auto& client = d.mac.service<sim::CloudClient>();
        auto& server = client.server();
        auto iCloud = [&] {
            return std::get<SyncedLayout>(
                SyncedLayout::decoded(server.accounts["me"].values[SyncedLayout::storeKey]));
        };
        auto writes = [&] { return server.writes.size(); };
        auto shown = [&] {
            d.manager->toggleCollapse();
            d.run(3);
            auto bar = d.bar();
            d.manager->toggleCollapse();
            d.run(3);
            std::erase(bar, "V3");
            return bar;
        };
        const std::vector<std::string> mine{"H1", "H2", "V1", "V2"}, theirs{"H2", "H1", "V2", "V1"};
        ASSERT_EQ(d.bar(), mine);

        SyncedLayout layout = iCloud();
        layout.order = SyncedOrder{ids(theirs), {d.mac.loop().clock().now(), "OTHER-MAC"}};
        server.writeFromDevice("me", SyncedLayout::storeKey, layout.encoded(), d.mac.uptime());
        d.run(5);
        ASSERT_EQ(d.parked(), ids(theirs));
        const std::size_t before = writes();

        auto sync = [&](bool on) { d.setSyncing(on, k.signOut); };
        sync(false);
        d.run(5);
        EXPECT_FALSE(d.parked()) << "dropped";
        if (k.launch) {
            d.mac.launch(application("V3", -20));
            d.run(5);
        }
        if (k.restart) {
            d.manager.reset();
            d.run(1);
            d.launch();
            d.run(5);
        }
        if (k.parkAgain) d.park(theirs);
        d.manager->applyConfigurationAndHide();
        d.run(60);
        EXPECT_TRUE(d.manager->isCollapsed.get());
        EXPECT_FALSE(d.parked());
        EXPECT_EQ(shown(), mine);

        sync(true);
        d.run(60);
        EXPECT_EQ(writes(), before) << "nothing sent";
        EXPECT_EQ(iCloud().order, layout.order);
        EXPECT_EQ(d.parked(), ids(theirs)) << "parked again";
        d.manager->applyConfigurationAndHide();
        d.run(60);
        EXPECT_FALSE(d.parked());
        EXPECT_EQ(shown(), theirs);
    }
}

// The same, but the user drags an item while this Mac does not sync, or once it synced again and
// applied: the order that drag makes is the user's choice, newer than the other Mac's. It goes up
// once this Mac syncs, whether the drag came before the first apply, after it or across a restart,
// and the bar keeps it.
TEST(SyncedOrderApplyTest, AnOrderTheUserDragsWhileNotSyncingGoesUp) {
    enum Step { drag, apply, restart, resume };
    struct Case {
        const char* what;
        bool signOut;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"switched off, dragged before the first apply", false, {drag, apply, resume}},
        {"signed out, dragged before the first apply", true, {drag, apply, resume}},
        {"switched off, dragged after an apply", false, {apply, drag, apply, resume}},
        {"switched off, dragged, restarted", false, {drag, restart, apply, resume}},
        {"switched off and on, applied, then dragged", false, {resume, apply, drag, apply}},
        {"signed out and in, applied, then dragged", true, {resume, apply, drag, apply}},
        {"switched off, restarted, on, applied, then dragged", false, {restart, resume, apply, drag, apply}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Desk d({"H1", "H2"}, {"V1", "V2"});
        d.run(30);
        auto& client = d.mac.service<sim::CloudClient>();
        auto& server = client.server();
        auto iCloud = [&] {
            return std::get<SyncedLayout>(
                SyncedLayout::decoded(server.accounts["me"].values[SyncedLayout::storeKey]));
        };
        const std::vector<std::string> theirs{"H2", "H1", "V2", "V1"};
        std::vector<std::string> dragged;
        SyncedLayout layout = iCloud();
        layout.order = SyncedOrder{ids(theirs), {d.mac.loop().clock().now(), "OTHER-MAC"}};
        server.writeFromDevice("me", SyncedLayout::storeKey, layout.encoded(), d.mac.uptime());
        d.run(5);
        ASSERT_EQ(d.parked(), ids(theirs));

        auto sync = [&](bool on) { d.setSyncing(on, k.signOut); };
        sync(false);
        d.run(5);
        for (const Step step : k.steps) {
            switch (step) {
            case drag: {
                // The right one of the two shown items before the left one.
                const auto bar = d.bar();
                const bool v1First = std::ranges::find(bar, "V1") < std::ranges::find(bar, "V2");
                const auto source = d.mac.itemAccessibilityFrame(*d.mac.findItem(v1First ? "V2" : "V1"));
                const auto anchor = d.mac.itemAccessibilityFrame(*d.mac.findItem(v1First ? "V1" : "V2"));
                ASSERT_TRUE(source && anchor);
                sim::userDrag(d.mac, Point{source->midX(), source->midY()},
                              SyncedOrderDrag::dropPoint(*source, *anchor), cg::EventFlag::command);
                d.run(3);
                dragged = d.bar();
                ASSERT_NE(dragged, bar);
                break;
            }
            case apply:
                d.manager->applyConfigurationAndHide();
                d.run(60);
                break;
            case restart:
                d.manager.reset();
                d.run(1);
                d.launch();
                d.run(5);
                break;
            case resume:
                sync(true);
                d.run(60);
                break;
            }
        }
        d.run(60);
        const auto order = iCloud().order;
        ASSERT_TRUE(order);
        EXPECT_EQ(order->stamp.deviceID, d.manager->cloudSync()->deviceID()) << "the drag went up";
        std::vector<std::string> others;
        for (const auto& id : order->identifiers)
            if (id.starts_with("com.example.")) others.push_back(id);
        EXPECT_EQ(others, ids(dragged));
        EXPECT_FALSE(d.parked());
        d.manager->applyConfigurationAndHide();
        d.run(60);
        d.manager->toggleCollapse();
        d.run(3);
        EXPECT_EQ(d.bar(), dragged);
    }
}

// Another Mac's recording that nobody chose replaces in iCloud an order nobody chose here either:
// this Mac takes it as the account holds it, nobody's choice, and sends nothing, also once it is put
// in effect and across a restart. What it held before: its bar's own order, kept in place of one
// dropped unapplied and sent unchosen once it synced; or none, its bar not yet recorded under the
// account (as after a switch of accounts).
TEST(SyncedOrderApplyTest, AnotherMacsUnchosenOrderTakenHereStaysUnchosen) {
    enum class Before { kept, none };
    for (const Before before : {Before::kept, Before::none})
        for (const bool restart : {false, true}) {
            SCOPED_TRACE(std::string(before == Before::kept ? "kept" : "none") +
                         (restart ? ", restarted" : ", running"));
            Desk d({"H1", "H2"}, {"V1", "V2"});
            d.run(30);
            auto& server = d.mac.service<sim::CloudClient>().server();
            auto iCloud = [&] {
                return std::get<SyncedLayout>(
                    SyncedLayout::decoded(server.accounts["me"].values[SyncedLayout::storeKey]));
            };
            auto writes = [&] { return server.writes.size(); };
            const std::vector<std::string> theirs{"H2", "H1", "V2", "V1"};

            if (before == Before::kept) {
                d.setSyncing(false, true);
                d.run(5);
                d.park(theirs);
                d.manager->applyConfigurationAndHide();
                d.run(60);
                ASSERT_FALSE(d.parked());
                d.setSyncing(true, true);
                d.run(60);
                ASSERT_TRUE(iCloud().order);
                ASSERT_FALSE(iCloud().order->stamp.chosen);
            } else {
                ASSERT_FALSE(iCloud().order);
            }

            SyncedLayout layout = iCloud();
            layout.order = SyncedOrder{ids(theirs), {d.mac.loop().clock().now(), "OTHER-MAC", false}};
            server.writeFromDevice("me", SyncedLayout::storeKey, layout.encoded(), d.mac.uptime());
            d.run(60);
            EXPECT_EQ(d.parked(), ids(theirs));
            const std::size_t sent = writes();
            if (restart) {
                d.manager.reset();
                d.run(1);
                d.launch();
                d.run(5);
            }
            d.manager->applyConfigurationAndHide();
            d.run(60);
            d.manager->toggleCollapse();
            d.run(3);
            EXPECT_EQ(d.bar(), theirs);
            d.run(60);
            EXPECT_EQ(writes(), sent) << "nothing sent";
            EXPECT_EQ(iCloud().order, layout.order);
        }
}

// "Apply & Hide" with an order parked: the items are ordered before the collapse, and the order
// recorded for sync is the screen's, keeping in place an identifier of the order known before whose
// item is not on this Mac.
TEST(SyncedOrderApplyTest, AnApplyOrdersThenRecordsTheScreenOrder) {
    Desk d({"H1", "H2"}, {"V1", "V2"});
    // The order this Mac last synced: it parks nothing, it is what the recording builds on.
    SyncedLayout known;
    for (const auto& id : d.manager->hiddenItemIdentifiers.get())
        known.items[id] = {SyncedPlacement::hidden, id, std::nullopt, {}};
    known.order =
        SyncedOrder{ids({"H1", "Gone", "H2", "V1", "V2"}), {{}, d.manager->cloudSync()->deviceID()}};
    d.manager->syncController().applyCloudSyncLayout(known, {});
    ASSERT_FALSE(d.parked());

    d.park({"H2", "H1", "V2", "V1"});
    d.manager->applyConfigurationAndHide();
    d.run(60);
    EXPECT_TRUE(d.manager->isCollapsed.get());
    EXPECT_FALSE(d.parked());
    const auto recorded = d.manager->syncedItemOrder();
    ASSERT_TRUE(recorded);
    std::vector<std::string> others;
    for (const auto& id : *recorded)
        if (id.starts_with("com.example.")) others.push_back(id);
    EXPECT_EQ(others, ids({"H2", "H1", "Gone", "V2", "V1"}));

    d.manager->toggleCollapse();
    d.run(3);
    EXPECT_EQ(d.bar(), (std::vector<std::string>{"H2", "H1", "V2", "V1"}));
}

// The drop point of a drag is worked out before its press. A screen that changes width while the
// button is down slides the bar under the pointer, and the item is let go where the plan never
// meant: past Corvane's control, when it was to stand first on the visible side and the screen grows
// by two icons or more, or last on the hidden side and the screen narrows. The replay finds the item
// it dragged on the other side and puts it back before the apply collapses: whenever the screen
// changes and by however much, the bar collapses with what the configuration shows in view, in the
// synced order, and nothing else.
TEST(SyncedOrderApplyTest, AnItemCarriedAcrossTheControlIsPutBackBeforeTheCollapse) {
    const std::string leftTwin = "com.example.twin::identifier:twin.left";
    const std::string rightTwin = "com.example.twin::identifier:twin.right";
    // Epsilon hidden; Alpha, to go first of the shown items, stands last of them.
    sim::Profile shown = deskWith({"Epsilon"}, {}, 26);
    shown.applications.push_back(twins(-5));
    shown.applications.push_back(application("Gamma", -15));
    shown.applications.push_back(application("Alpha", -20));
    struct Case {
        const char* what;
        sim::Profile profile;
        std::vector<std::string> hidden;
        std::vector<std::string> parked; // item identifiers
        std::vector<double> changes;     // of the screen's width, in points
        std::vector<std::string> ordered;
        std::vector<std::string> inView;
    };
    const Case cases[] = {
        {"a shown item dragged first",
         shown,
         {"Epsilon"},
         {idOf("Alpha"), leftTwin, rightTwin, idOf("Gamma")},
         {24, 48, 72, -24, -48},
         {"Epsilon", "Alpha", "Left Twin", "Right Twin", "Gamma"},
         {"Alpha", "Left Twin", "Right Twin", "Gamma"}},
        {"a hidden item dragged last",
         deskWith({"H1", "H2", "H3"}, {"V1"}),
         {"H1", "H2", "H3"},
         ids({"H1", "H3", "H2", "V1"}),
         {-24, -48, -72, 24, 48},
         {"H1", "H3", "H2", "V1"},
         {"V1"}},
    };
    for (const auto& c : cases) {
        for (const double change : c.changes) {
            for (int ms = 700; ms <= 850; ms += 50) {
                SCOPED_TRACE(std::string(c.what) + ": the screen changes by " + std::to_string(int(change)) +
                             " pt " + std::to_string(ms) + " ms after Apply & Hide");
                Desk d(c.profile, Desk::Hiding(c.hidden));
                ASSERT_EQ(d.controlIndex(), c.hidden.size());
                d.defaults().set(parkedKey, rt::PlistValue(c.parked));
                d.manager->applyConfigurationAndHide();
                d.mac.loop().postAfter(rt::milliseconds(ms), [&d, change] {
                    d.mac.setScreenFrame(0, Rect(0, 0, 1920 + change, 1080));
                });
                d.run(30);
                EXPECT_TRUE(d.manager->isCollapsed.get());
                EXPECT_EQ(d.bar(), c.ordered) << sim::eventLogText(d.mac);
                EXPECT_EQ(d.inView(), c.inView);
                EXPECT_FALSE(d.parked());
            }
        }
    }
}

// The desk of the put-back: Epsilon hidden; Alpha, to go first of the shown items, stands last of
// them, right of two twins and Gamma. The screen grows by 48 pt while the replay drags Alpha, which
// is let go left of the control and has to be put back.
struct CarriedAcross {
    static constexpr const char* leftTwin = "com.example.twin::identifier:twin.left";
    static constexpr const char* rightTwin = "com.example.twin::identifier:twin.right";
    static constexpr int screenGrowsAfterMs = 700;

    // On the plain screen, or on the notched laptop, whose screen grows to 1920 pt.
    static sim::Profile profile(bool laptop) {
        sim::Profile p = deskWith({"Epsilon"}, {}, 26);
        p.applications.push_back(twins(-5));
        p.applications.push_back(application("Gamma", -15));
        p.applications.push_back(application("Alpha", -20));
        if (laptop) {
            p.screens = {sim::ScreenSpec{"Built-in Display", Rect(0, 0, 1512, 982), true}};
            p.screens[0].notchWidth = 200;
        }
        return p;
    }
    static Rect grown(bool laptop) { return laptop ? Rect(0, 0, 1920, 1080) : Rect(0, 0, 1968, 1080); }

    explicit CarriedAcross(bool laptop) : d(profile(laptop), Desk::Hiding({"Epsilon"})) {
        d.defaults().set(parkedKey, rt::PlistValue(std::vector<std::string>{idOf("Alpha"), leftTwin,
                                                                            rightTwin, idOf("Gamma")}));
    }

    // "Apply & Hide", the screen growing during the replay's first drag.
    void apply(bool laptop) {
        d.manager->applyConfigurationAndHide();
        d.mac.loop().postAfter(rt::milliseconds(screenGrowsAfterMs),
                               [this, laptop] { d.mac.setScreenFrame(0, grown(laptop)); });
    }

    // The bar collapsed with every item on its configured side: the shown ones in view, Epsilon not.
    void expectConfiguredSides() {
        EXPECT_TRUE(d.manager->isCollapsed.get());
        std::vector<std::string> inView = d.inView();
        std::sort(inView.begin(), inView.end());
        EXPECT_EQ(inView, (std::vector<std::string>{"Alpha", "Gamma", "Left Twin", "Right Twin"}))
            << d.mac.menuBarPicture() << "\n"
            << sim::eventLogText(d.mac);
        EXPECT_EQ(d.controlIndex(), 1u) << d.mac.menuBarPicture();
    }

    Desk d;
};

// The screen changes a second time while the item carried across is planned to go back or is on
// its way (to a wider screen still, or back to the width it had): a press refused because the bar
// slid, or a drop the change made miss, is planned again from a new scan, as the apply's placement
// does; so is one a third change, undoing the second, made miss. The bar collapses with every item
// on its configured side, wherever the changes fall.
TEST(SyncedOrderApplyTest, ASecondScreenChangeDoesNotMakeThePutBackGiveUp) {
    for (const bool laptop : {false, true}) {
        const Rect before = laptop ? Rect(0, 0, 1512, 982) : Rect(0, 0, 1920, 1080);
        for (const Rect second : {Rect(0, 0, 2016, 1080), before}) {
            for (int ms = 550; ms <= 850; ms += 50) {
                SCOPED_TRACE(std::string(laptop ? "the notched laptop" : "the plain screen") +
                             ": the screen changes again to " + std::to_string(int(second.width())) + " pt " +
                             std::to_string(ms) + " ms after it grew");
                for (const bool undone : {false, true}) {
                    SCOPED_TRACE(undone ? "and back 400 ms later" : "");
                    CarriedAcross c(laptop);
                    c.apply(laptop);
                    const int at = CarriedAcross::screenGrowsAfterMs + ms;
                    c.d.mac.loop().postAfter(rt::milliseconds(at),
                                             [&c, second] { c.d.mac.setScreenFrame(0, second); });
                    // A third change that undoes the second leaves the screens as they were, the
                    // bar having slid twice.
                    if (undone)
                        c.d.mac.loop().postAfter(rt::milliseconds(at + 400), [&c, laptop] {
                            c.d.mac.setScreenFrame(0, CarriedAcross::grown(laptop));
                        });
                    c.d.run(30);
                    c.expectConfiguredSides();
                }
            }
        }
    }
}

// The user presses a mouse button on the desktop at moments of the replay and of the put-back of the
// item it carried across, and holds it a while. Corvane never presses while the button is down: a
// pass that finds it held waits for the release and reads the bar again, so that the order does not
// hang on the moment of a click; a hold past the patience ends the run, the parked order kept. The
// put-back that is due waits for the release too, and a hold that began while its pointer was
// resting on the item leaves the order parked for the next apply. A click there refuses the
// put-back's drag before its press and is over by the next try: the refusal drags nothing and uses
// none of the item's tries, so the put-back is made once the pointer rests and the order carried out.
// Whenever the press falls, the bar collapses with every item on its configured side.
TEST(SyncedOrderApplyTest, NothingIsPressedWhileTheUserHoldsAButton) {
    struct Case {
        const char* when;
        int pressAtMs; // after "Apply & Hide"; the screen grows at 700 ms
        int heldForMs;
        bool keptParked;
    };
    const Case cases[] = {
        {"before the replay's first pass", 300, 1500, false},
        {"before the replay's first pass, past the patience", 300, 4000, true},
        {"a click before the replay's first pass", 300, 150, false},
        {"while the replay's pointer rests on Alpha", 640, 1500, false},
        {"a click while the replay's pointer rests on Alpha", 640, 150, false},
        {"in the pause after the drag that carried Alpha across", 1100, 1500, false},
        {"a click in that pause, released before the put-back", 1100, 150, false},
        {"while the put-back's pointer rests on Alpha", 1320, 1500, true},
        {"a click while the put-back's pointer rests on Alpha", 1320, 150, false},
        {"while the put-back is checked", 1800, 1500, false},
        {"a click while the put-back is checked", 1800, 150, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("the user presses ") + c.when);
        CarriedAcross desk(false);
        Desk& d = desk.d;
        desk.apply(false);
        const Point desktop{900, 540};
        d.mac.loop().postAfter(rt::milliseconds(c.pressAtMs), [&d, desktop] {
            sim::userMouse(d.mac, cg::EventType::leftMouseDown, desktop);
        });
        d.mac.loop().postAfter(rt::milliseconds(c.pressAtMs + c.heldForMs),
                               [&d, desktop] { sim::userMouse(d.mac, cg::EventType::leftMouseUp, desktop); });
        d.run(30);

        std::optional<rt::Duration> down, up;
        for (const auto& entry : sim::eventLog(d.mac)) {
            if (entry.kind != sim::EventLogEntry::Kind::event) continue;
            if (entry.route == sim::EventRoute::hardware) {
                (entry.type() == cg::EventType::leftMouseDown ? down : up) = entry.at;
            } else if (down && !up) {
                EXPECT_NE(entry.type(), cg::EventType::leftMouseDown)
                    << "pressed while the user held the button\n"
                    << sim::eventLogText(d.mac);
            }
        }
        ASSERT_TRUE(down && up);
        desk.expectConfiguredSides();
        EXPECT_EQ(d.parked().has_value(), c.keptParked);
    }
}

// The user presses on the desktop while the put-back drags Alpha home (0.5 to 1 s after the screen
// grew, 25 ms apart), and clicks or holds a while. A press that lands inside the put-back's own
// drag ends it without a drop, and on this simulated Mac the drag's release then ends the user's
// press: no button reads held afterwards, and nothing tells Corvane of the press. The drop that
// went unseen is planned again after a pause, so Alpha is not given up, and the bar collapses with
// every item on its configured side whenever the press falls.
TEST(SyncedOrderApplyTest, APressInsideThePutBacksDragDoesNotMakeItGiveUp) {
    for (const bool laptop : {false, true}) {
        for (const int heldMs : {150, 1500}) {
            for (int ms = 500; ms <= 1000; ms += 25) {
                SCOPED_TRACE(std::string(laptop ? "the notched laptop" : "the plain screen") +
                             ": the user presses " + std::to_string(ms) + " ms after the screen grew, for " +
                             std::to_string(heldMs) + " ms");
                CarriedAcross desk(laptop);
                Desk& d = desk.d;
                desk.apply(laptop);
                const Point desktop{700, 540};
                const int at = CarriedAcross::screenGrowsAfterMs + ms;
                d.mac.loop().postAfter(rt::milliseconds(at), [&d, desktop] {
                    sim::userMouse(d.mac, cg::EventType::leftMouseDown, desktop);
                });
                d.mac.loop().postAfter(rt::milliseconds(at + heldMs), [&d, desktop] {
                    sim::userMouse(d.mac, cg::EventType::leftMouseUp, desktop);
                });
                d.run(30);
                desk.expectConfiguredSides();
            }
        }
    }
}

} // namespace
