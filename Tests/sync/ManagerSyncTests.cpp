// The manager's side of sync on a simulated Mac: what its snapshot reports and what adopting a
// merged layout changes, down to the hidden set, the parked order and the four preferences.
#include "Tests/support/ManagerHarness.hpp"
#include "Tests/sync/SyncDeskSupport.hpp"

#include "Platform/sim/HotKeyRegistry.hpp"
#include "Platform/sim/SimCloud.hpp"
#include "Platform/ui/ImageRaster.hpp"
#include "Sources/app/ItemIconImage.hpp"
#include "Sources/app/ToggleShortcut.hpp"
#include "Sources/features/HungryIcons.hpp"
#include "Sources/features/NewArrivals.hpp"
#include "Sources/pins/PinnedActionsController.hpp"
#include "Sources/pins/PinnedIcon.hpp"
#include "Sources/sync/CloudSync.hpp"
#include "Sources/sync/MenuBarSyncController.hpp"
#include "Sources/sync/SyncLedger.hpp"
#include "Sources/sync/SyncMerge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using synctest::deskWith;
using synctest::idOf;
using synctest::ids;

constexpr const char* parkedKey = "Corvane.cloudSync.pendingItemOrder";

struct Desk : test_support::ManagerHarness {
    Desk() : ManagerHarness(deskWith({"H1"}, {"V1"})) {
        configure(ids({"H1"}));
        launch();
        run(3);
    }
    SyncStamp elsewhere() const { return {rt::WallTime(std::chrono::hours(24 * 365 * 56)), "OTHER-MAC"}; }
    SyncStamp here() const {
        return {rt::WallTime(std::chrono::hours(24 * 365 * 56)), manager->cloudSync()->deviceID()};
    }
    // A layout that hides what the manager hides now, as this Mac would hand it in.
    SyncedLayout current() const {
        SyncedLayout layout;
        for (const auto& id : manager->hiddenItemIdentifiers.get())
            layout.items[id] = {SyncedPlacement::hidden, SyncLedger::bundleIdentifier(id), std::nullopt,
                                here()};
        return layout;
    }
    void preference(SyncedLayout& layout, const char* key, SyncedValue value) const {
        layout.preferences[key] = {std::move(value), elsewhere()};
    }
};

const HotKeyShortcut controlOptionH(4, 0x40000 | 0x80000), controlOptionP(35, 0x40000 | 0x80000);

// A new pin on the Next Track entry of V1's status-item menu.
PinnedAction musicPin() {
    PinnedAction pin;
    pin.id = rt::Uuid::generate();
    pin.name = "Music";
    pin.bundleIdentifier = idOf("V1");
    pin.applicationName = "Music";
    pin.statusItem = {"music.item", std::nullopt, 0};
    pin.path = {{"Next Track", std::string("next")}};
    return pin;
}

// A whole-application rule adopted while none of its items is detected stays a bare rule; once a
// scan finds the application's items they move to the hidden side. Nothing is written in beside
// the rule for them: an item of the application that is away then must still come back hidden.
TEST(ManagerSyncTest, AnAdoptedApplicationRuleHidesItsItemsOnceTheyAreDetected) {
    Desk d;
    d.manager->newArrivals()->autoHideNewArrivals = false; // not hidden as an arrival
    SyncedLayout layout = d.current();
    layout.items["com.example.multi"] = {SyncedPlacement::hidden, "com.example.multi", "Multi",
                                         d.elsewhere()};
    d.manager->syncController().applyCloudSyncLayout(layout, {"com.example.multi"});
    EXPECT_TRUE(d.manager->hiddenItemIdentifiers->contains("com.example.multi"));

    sim::ApplicationSpec multi;
    multi.bundleIdentifier = "com.example.multi";
    multi.name = "Multi";
    for (const char* name : {"one", "two"})
        multi.items.push_back(sim::StatusItemSpec{.autosaveName = name,
                                                  .width = 24,
                                                  .identifier = std::string("com.example.multi.") + name,
                                                  .title = name,
                                                  .preferredPosition = -20});
    d.mac.launch(multi);
    d.run(1);
    d.manager->scanMenuBarItems(); // as opening the configuration does
    d.run(20);
    EXPECT_EQ(d.manager->hiddenItemIdentifiers.get(),
              (std::set<std::string>{idOf("H1"), "com.example.multi"}));
    EXPECT_EQ(d.defaults().stringArray("Varnholt.hiddenItemIdentifiers"),
              (std::vector<std::string>{idOf("H1"), "com.example.multi"}));
    for (const auto& item : d.manager->detectedItems.get()) {
        if (item.snapshot.bundleIdentifier == "com.example.multi") {
            EXPECT_EQ(item.snapshot.zone, MenuBarZone::hidden) << item.id();
        }
    }
}

// Once sync hides or shows an item, when the user last changed it here is forgotten: compared by
// date with a Mac whose clock is behind, that earlier change would pass for a later one and go up
// again as the user's choice. Other items' change times stay.
TEST(ManagerSyncTest, AnItemSyncPlacesForgetsWhenTheUserLastChangedIt) {
    Desk d;
    const rt::PlistValue::Date when = d.mac.clock().now();
    d.defaults().set("Corvane.cloudSync.changeTimes", rt::PlistValue(rt::PlistValue::Dictionary{
                                                          {"item:" + idOf("V1"), rt::PlistValue(when)},
                                                          {"item:" + idOf("H1"), rt::PlistValue(when)}}));
    ASSERT_TRUE(d.manager->syncController().cloudSyncSnapshot().changedAt.items.contains(idOf("V1")));

    SyncedLayout layout = d.current();
    layout.items[idOf("V1")] = {SyncedPlacement::hidden, idOf("V1"), std::nullopt, d.elsewhere()};
    d.manager->syncController().applyCloudSyncLayout(layout, {});
    d.run(3);
    const CloudSyncLocalSnapshot snapshot = d.manager->syncController().cloudSyncSnapshot();
    EXPECT_TRUE(snapshot.hiddenItemIdentifiers.contains(idOf("V1")));
    EXPECT_FALSE(snapshot.changedAt.items.contains(idOf("V1")));
    EXPECT_TRUE(snapshot.changedAt.items.contains(idOf("H1")));
}

// Adopting changes only what differs: an equal hidden set is neither stored nor laid out again;
// an order is parked only when another Mac made it, and only once.
TEST(ManagerSyncTest, AdoptingALayoutChangesOnlyWhatDiffers) {
    Desk d;
    int hiddenChanges = 0;
    auto watch = d.manager->hiddenItemIdentifiers.onChange([&](const auto&) { ++hiddenChanges; });

    SyncedLayout layout = d.current();
    layout.order = SyncedOrder{ids({"V1", "H1"}), d.here()};
    d.manager->syncController().applyCloudSyncLayout(layout, {});
    EXPECT_EQ(hiddenChanges, 0);
    EXPECT_FALSE(d.manager->isApplyingConfiguration.get());
    EXPECT_EQ(d.manager->syncedItemOrder(), ids({"V1", "H1"}));
    EXPECT_FALSE(d.defaults().contains(parkedKey)) << "this Mac's own order is not parked";

    layout.order = SyncedOrder{ids({"H1", "V1"}), d.elsewhere()};
    d.manager->syncController().applyCloudSyncLayout(layout, {});
    EXPECT_EQ(d.defaults().stringArray(parkedKey), ids({"H1", "V1"}));
    d.defaults().remove(parkedKey);
    d.manager->syncController().applyCloudSyncLayout(layout, {});
    EXPECT_FALSE(d.defaults().contains(parkedKey)) << "the same order again changes nothing";

    // The snapshot reports the adopted order.
    EXPECT_EQ(d.manager->syncController().cloudSyncSnapshot().order, ids({"H1", "V1"}));
}

// Each preference is taken when it holds the kind its key names and a value this Mac knows;
// anything else leaves the setting as it was.
TEST(ManagerSyncTest, PreferencesOfTheRightKindAreAdoptedAndOthersSkipped) {
    Desk d;
    auto& icons = *d.manager->hungryIcons();
    auto& arrivals = *d.manager->newArrivals();
    auto& toggle = *d.manager->toggleShortcut();
    ASSERT_TRUE(toggle.shortcut.get()) << "the desk starts with the default toggle shortcut";

    struct Case {
        const char* what;
        const char* key;
        SyncedValue value;
        HungryGlyphIndicatorStyle style;
        bool autoHide;
        bool hasShortcut;
    };
    const auto start = icons.indicatorStyle.get();
    const Case cases[] = {
        {"a style by name", "hungryGlyphIndicatorStyle", SyncedValue::string("tintedGlyph"),
         HungryGlyphIndicatorStyle::tintedGlyph, true, true},
        {"a text that names no style", "hungryGlyphIndicatorStyle", SyncedValue::string("sparkles"),
         HungryGlyphIndicatorStyle::tintedGlyph, true, true},
        {"a style of the wrong kind", "hungryGlyphIndicatorStyle", SyncedValue::boolean(true),
         HungryGlyphIndicatorStyle::tintedGlyph, true, true},
        {"auto-hide off", "autoHideNewArrivals", SyncedValue::boolean(false),
         HungryGlyphIndicatorStyle::tintedGlyph, false, true},
        {"auto-hide as text", "autoHideNewArrivals", SyncedValue::string("true"),
         HungryGlyphIndicatorStyle::tintedGlyph, false, true},
        {"no shortcut", "toggleShortcut", SyncedValue::shortcut(std::nullopt),
         HungryGlyphIndicatorStyle::tintedGlyph, false, false},
        {"no shortcut again", "toggleShortcut", SyncedValue::shortcut(std::nullopt),
         HungryGlyphIndicatorStyle::tintedGlyph, false, false},
    };
    ASSERT_NE(start, HungryGlyphIndicatorStyle::tintedGlyph);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SyncedLayout layout = d.current();
        d.preference(layout, c.key, c.value);
        d.manager->syncController().applyCloudSyncLayout(layout, {});
        EXPECT_EQ(icons.indicatorStyle.get(), c.style);
        EXPECT_EQ(arrivals.autoHideNewArrivals.get(), c.autoHide);
        EXPECT_EQ(toggle.shortcut.get().has_value(), c.hasShortcut);
    }

    SyncedLayout layout = d.current();
    d.preference(layout, "hungryIgnoredBundleIdentifiers",
                 SyncedValue::strings({"com.example.Zed", "com.example.abc"}));
    d.manager->syncController().applyCloudSyncLayout(layout, {});
    EXPECT_EQ(icons.ignoredBundleIdentifiers.get(),
              (std::set<std::string>{"com.example.abc", "com.example.zed"}));

    // The snapshot reports all four, the ignored ones sorted and the missing shortcut as none.
    const auto snapshot = d.manager->syncController().cloudSyncSnapshot();
    EXPECT_EQ(snapshot.preferenceValues.size(), 4u);
    EXPECT_EQ(snapshot.preferenceValues.at("hungryIgnoredBundleIdentifiers"),
              SyncedValue::strings({"com.example.abc", "com.example.zed"}));
    EXPECT_EQ(snapshot.preferenceValues.at("toggleShortcut"), SyncedValue::shortcut(std::nullopt));
    EXPECT_EQ(snapshot.preferenceValues.at("hungryGlyphIndicatorStyle"), SyncedValue::string("tintedGlyph"));
    EXPECT_EQ(snapshot.preferenceValues.at("autoHideNewArrivals"), SyncedValue::boolean(false));
    EXPECT_EQ(snapshot.hiddenItemIdentifiers, d.manager->hiddenItemIdentifiers.get());
    EXPECT_EQ(snapshot.ownerNames.at(idOf("H1")), "H1");
}

// A synced toggle key code beyond 16 bits is taken as this Mac's store reads it back, so the
// shortcut published, stored, reread after a restart and reported to sync is one and the same.
TEST(ManagerSyncTest, ASyncedToggleKeyCodeOutOfRangeIsClampedOnAdoption) {
    Desk d;
    auto& toggle = *d.manager->toggleShortcut();
    SyncedLayout layout = d.current();
    d.preference(layout, "toggleShortcut",
                 SyncedValue::shortcut(HotKeyShortcut(4294967295u, 0x40000 | 0x80000)));
    d.manager->syncController().applyCloudSyncLayout(layout, {});
    const HotKeyShortcut clamped(65535, 0x40000 | 0x80000);
    EXPECT_EQ(toggle.shortcut.get(), clamped);
    EXPECT_EQ(ToggleShortcutStore{d.defaults()}.load(), clamped) << "as after a restart";
    EXPECT_EQ(d.manager->syncController().cloudSyncSnapshot().preferenceValues.at("toggleShortcut"),
              SyncedValue::shortcut(clamped));
}

// Another Mac swapped the toggle's combination and a pin's. The pins are adopted first, so the
// pin's new combination is still the toggle's and the pin stays off it; once the toggle moves, the
// pin takes the combination it freed, and both answer.
TEST(ManagerSyncTest, ATogglesAndAPinsSwappedShortcutsBothRegister) {
    Desk d;
    auto& toggle = *d.manager->toggleShortcut();
    ASSERT_EQ(toggle.shortcut.get(), controlOptionH);
    auto& pins = d.manager->pinnedActions();
    PinnedAction pin = musicPin();
    pin.hotKey = controlOptionP;
    pins.store->add(pin);
    ASSERT_EQ(pins.hotKeys.registered().at(pin.id), controlOptionP);

    SyncedPin synced = SyncedPin::from(pin);
    synced.hotKey = controlOptionH;
    SyncedLayout layout = d.current();
    layout.pins[synced.id.text()] = {synced, 0, d.elsewhere()};
    d.preference(layout, "toggleShortcut", SyncedValue::shortcut(controlOptionP));
    d.manager->syncController().applyCloudSyncLayout(layout, {});

    EXPECT_EQ(toggle.shortcut.get(), controlOptionP);
    EXPECT_FALSE(toggle.errorMessage.get());
    EXPECT_EQ(pins.hotKeys.registered(), (std::map<rt::Uuid, HotKeyShortcut>{{pin.id, controlOptionH}}));
    EXPECT_TRUE(pins.hotKeys.errors.get().empty());
    std::vector<std::uint32_t> keys;
    for (const auto& held : d.mac.service<sim::HotKeyRegistry>().registrations())
        if (held.carbonModifiers == 0x1800) keys.push_back(held.keyCode);
    std::ranges::sort(keys);
    EXPECT_EQ(keys, (std::vector<std::uint32_t>{4, 35}));
}

// A Mac signed in to "me" whose pin "Music" holds ⌃⌥P, past its first upload, and the iCloud it syncs
// with, where "the other Mac" writes as another device would.
struct PinnedToggleDesk : test_support::ManagerHarness {
    PinnedAction pin = musicPin();

    PinnedToggleDesk() : ManagerHarness(deskWith({"H1"}, {"V1"})) {
        mac.service<sim::CloudClient>().signIn("me");
        configure(ids({"H1"}));
        launch();
        pin.hotKey = controlOptionP;
        manager->pinnedActions().store->add(pin);
        run(25);
    }
    sim::ICloudServer& server() { return mac.service<sim::CloudClient>().server(); }
    SyncedLayout iCloud(const std::string& account = "me") {
        auto layout = SyncedLayout::decoded(server().accounts[account].values[SyncedLayout::storeKey]);
        EXPECT_TRUE(std::holds_alternative<SyncedLayout>(layout));
        auto* decoded = std::get_if<SyncedLayout>(&layout);
        return decoded ? *decoded : SyncedLayout{};
    }
    SyncedValue iCloudToggle(const std::string& account = "me") {
        return iCloud(account).preferenceValues().at("toggleShortcut");
    }
    void fromTheOtherMac(const SyncedLayout& layout) {
        server().writeFromDevice("me", SyncedLayout::storeKey, layout.encoded(), mac.uptime());
        run(5);
    }
    // The other Mac sets the toggle to the pin's ⌃⌥P: this Mac keeps ⌃⌥H, and iCloud keeps ⌃⌥P.
    // Answers the other Mac's layout.
    SyncedLayout refuseTheOtherMacsToggle() {
        SyncedLayout theirs = iCloud();
        theirs.preferences["toggleShortcut"] = {SyncedValue::shortcut(controlOptionP),
                                                {mac.loop().clock().now(), "OTHER-MAC"}};
        fromTheOtherMac(theirs);
        EXPECT_EQ(manager->toggleShortcut()->shortcut.get(), controlOptionH);
        EXPECT_EQ(manager->toggleShortcut()->errorMessage.get(), "Already used by the pin \"Music\".");
        run(60);
        EXPECT_EQ(iCloudToggle(), SyncedValue::shortcut(controlOptionP));
        return theirs;
    }
    // The toggle holds `shortcut`, stored and registered once, and its press toggles the bar.
    void expectToggle(const HotKeyShortcut& shortcut) {
        auto& toggle = *manager->toggleShortcut();
        EXPECT_EQ(toggle.shortcut.get(), shortcut);
        EXPECT_EQ(ToggleShortcutStore{defaults()}.load(), shortcut);
        auto& hotKeys = mac.service<sim::HotKeyRegistry>();
        const auto modifiers = sim::HotKeyRegistry::carbonModifiers(shortcut.modifierFlags);
        EXPECT_EQ(std::ranges::count_if(hotKeys.registrations(),
                                        [&](const auto& r) {
                                            return r.keyCode == shortcut.keyCode &&
                                                   r.carbonModifiers == modifiers;
                                        }),
                  1);
        const bool collapsed = manager->isCollapsed.get();
        EXPECT_TRUE(hotKeys.press(shortcut.keyCode, modifiers).handled());
        run(3);
        EXPECT_NE(manager->isCollapsed.get(), collapsed) << "the toggle's press toggles the bar";
    }
};

// Another Mac sets the toggle to a combination a pin holds here: this Mac keeps its own, and iCloud
// keeps the other Mac's, also across a restart here. Once the pin lets go of the combination, here
// or on the other Mac, this Mac takes the synced toggle shortcut.
TEST(ManagerSyncTest, ASyncedToggleRefusedForAPinIsTakenOnceThePinLetsGo) {
    struct Case {
        const char* what;
        bool restart;
        bool onTheOtherMac;
    };
    const Case cases[] = {
        {"cleared here, in the same run", false, false},
        {"cleared here, after a restart", true, false},
        {"cleared on the other Mac, after a restart", true, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        PinnedToggleDesk c;
        const PinnedAction& pin = c.pin;
        ASSERT_EQ(c.iCloudToggle(), SyncedValue::shortcut(controlOptionH));
        c.refuseTheOtherMacsToggle();

        if (k.restart) {
            c.manager.reset();
            c.run(1);
            c.launch();
            c.run(60);
            EXPECT_EQ(c.manager->toggleShortcut()->shortcut.get(), controlOptionH);
            EXPECT_EQ(c.iCloudToggle(), SyncedValue::shortcut(controlOptionP)) << "the kept one won back";
        }

        if (k.onTheOtherMac) {
            SyncedLayout theirs = c.iCloud();
            auto& record = theirs.pins.at(pin.id.text());
            record.pin->hotKey = std::nullopt;
            record.stamp = {c.mac.loop().clock().now(), "OTHER-MAC"};
            c.fromTheOtherMac(theirs);
        } else {
            c.manager->pinnedActions().hotKeys.clear(pin.id);
            c.run(5);
        }
        auto& toggle = *c.manager->toggleShortcut();
        EXPECT_EQ(toggle.shortcut.get(), controlOptionP);
        EXPECT_FALSE(toggle.errorMessage.get());
        EXPECT_EQ(ToggleShortcutStore{c.defaults()}.load(), controlOptionP);
        const auto held = c.mac.service<sim::HotKeyRegistry>().registrations();
        EXPECT_EQ(std::ranges::count_if(
                      held, [](const auto& r) { return r.keyCode == 35 && r.carbonModifiers == 0x1800; }),
                  1);
        c.run(60);
        EXPECT_EQ(c.iCloudToggle(), SyncedValue::shortcut(controlOptionP));

        // From here on a shortcut recorded here is the user's change, and it travels.
        toggle.update(controlOptionH);
        c.run(5);
        EXPECT_EQ(c.iCloudToggle(), SyncedValue::shortcut(controlOptionH));
    }
}

// A synced toggle refused for a pin is taken only while this Mac syncs under the account that
// refused it. Switched off or signed out, the pin letting go of the combination, at once or after
// the next pass, leaves the toggle kept here as it is. Once sync resumes under the same account, the
// kept toggle is still no choice of the user's: the other Mac's stands, and this Mac takes it now
// that nothing holds it. Under another account the old account's toggle is not taken: there the
// kept one is all this Mac has, and it goes up.
TEST(ManagerSyncTest, ARefusedSyncedToggleIsNotTakenOnceSyncStops) {
    struct Case {
        const char* what;
        std::function<void(PinnedToggleDesk&)> stop;
        double pinLetsGoAfter; // seconds
        std::function<void(PinnedToggleDesk&)> resume;
        const char* account;    // whose iCloud the toggle reaches once sync resumes
        HotKeyShortcut resumed; // the toggle once sync resumes, here and in that iCloud
    };
    auto client = [](PinnedToggleDesk& d) -> sim::CloudClient& { return d.mac.service<sim::CloudClient>(); };
    auto switchOff = [](PinnedToggleDesk& d) { d.manager->cloudSync()->setEnabled(false); };
    auto switchOn = [](PinnedToggleDesk& d) { d.manager->cloudSync()->setEnabled(true); };
    auto signOut = [&](PinnedToggleDesk& d) { client(d).signOut(); };
    auto signIn = [&](PinnedToggleDesk& d) { client(d).signIn("me"); };
    auto signInElsewhere = [&](PinnedToggleDesk& d) { client(d).signIn("else"); };
    const Case cases[] = {
        {"sync switched off", switchOff, 5, switchOn, "me", controlOptionP},
        {"signed out, the pin let go at once", signOut, 0, signIn, "me", controlOptionP},
        {"signed out", signOut, 5, signIn, "me", controlOptionP},
        {"signed in to another account, the pin let go at once", signInElsewhere, 0, [](auto&) {}, "else",
         controlOptionH},
        {"signed in to another account", signInElsewhere, 5, [](auto&) {}, "else", controlOptionH},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        PinnedToggleDesk d;
        d.refuseTheOtherMacsToggle();
        k.stop(d);
        if (k.pinLetsGoAfter > 0) d.run(k.pinLetsGoAfter); // else in the same turn
        d.manager->pinnedActions().hotKeys.clear(d.pin.id);
        d.run(5);
        d.expectToggle(controlOptionH);
        EXPECT_TRUE(d.manager->pinnedActions().hotKeys.errors.get().empty());

        k.resume(d);
        d.run(30);
        d.expectToggle(k.resumed);
        EXPECT_EQ(d.iCloudToggle(k.account), SyncedValue::shortcut(k.resumed));
    }
}

// This Mac refused the other Mac's ⌃⌥P for its pin and kept ⌃⌥H. Nothing the user does not choose
// sends the kept toggle up: signing out and back in, sync switched off and on, a restart, another
// account and back, in any mix. iCloud keeps the other Mac's toggle with its stamp, this Mac writes
// nothing to the account, and after the sign-in it refuses the synced toggle again as before: it
// keeps ⌃⌥H, says why, and takes ⌃⌥P once the pin lets go.
TEST(ManagerSyncTest, SigningBackInOrSyncingAgainSendsTheKeptToggleAsNoChoice) {
    struct Case {
        const char* what;
        std::vector<std::function<void(PinnedToggleDesk&)>> steps;
    };
    auto client = [](PinnedToggleDesk& d) -> sim::CloudClient& { return d.mac.service<sim::CloudClient>(); };
    auto signOut = [&](PinnedToggleDesk& d) { client(d).signOut(); };
    auto signIn = [&](PinnedToggleDesk& d) { client(d).signIn("me"); };
    auto signInElsewhere = [&](PinnedToggleDesk& d) { client(d).signIn("else"); };
    auto off = [](PinnedToggleDesk& d) { d.manager->cloudSync()->setEnabled(false); };
    auto on = [](PinnedToggleDesk& d) { d.manager->cloudSync()->setEnabled(true); };
    auto pause = [](PinnedToggleDesk& d) { d.run(30); };
    auto restart = [](PinnedToggleDesk& d) {
        d.manager.reset();
        d.run(1);
        d.launch();
        d.run(5);
    };
    const Case cases[] = {
        {"signed out and back in", {signOut, pause, signIn}},
        {"signed out and back in, in one turn", {signOut, signIn}},
        {"sync switched off and on", {off, pause, on}},
        {"sync switched off and on, in one turn", {off, on}},
        {"signed out, restarted, signed in", {signOut, pause, restart, signIn}},
        {"switched off, restarted, switched on", {off, pause, restart, on}},
        {"restarted", {restart}},
        {"another account and back", {signInElsewhere, pause, signIn}},
        {"switched off, signed out, switched on, signed in", {off, signOut, pause, on, pause, signIn}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        PinnedToggleDesk d;
        d.refuseTheOtherMacsToggle();
        const SyncedPreference refused = d.iCloud().preferences.at("toggleShortcut");
        auto writesToMe = [&] {
            return std::ranges::count_if(d.server().writes, [](const auto& w) { return w.account == "me"; });
        };
        const auto before = writesToMe();
        for (const auto& step : k.steps)
            step(d);
        d.run(60);

        EXPECT_EQ(d.iCloud().preferences.at("toggleShortcut"), refused) << "the other Mac's toggle stands";
        EXPECT_EQ(writesToMe(), before) << "nothing sent";
        auto& toggle = *d.manager->toggleShortcut();
        d.expectToggle(controlOptionH);
        EXPECT_EQ(d.manager->cloudSync()->status.get().kind, CloudSyncStatus::Kind::upToDate);

        // Refused as before: once the pin lets go, the synced toggle is taken.
        d.manager->pinnedActions().hotKeys.clear(d.pin.id);
        d.run(60);
        EXPECT_EQ(toggle.shortcut.get(), controlOptionP);
        EXPECT_EQ(d.iCloud().preferences.at("toggleShortcut"), refused);
        EXPECT_EQ(writesToMe(), before + 1) << "the pin's cleared key only";
    }
}

// The other Mac's user records ⌃⌥K, which nothing here holds, while this Mac is signed out or just
// after it signs back in (the change arriving late). This Mac's kept toggle yields to it either
// way: this Mac takes ⌃⌥K, and iCloud keeps the other Mac's entry as it wrote it.
TEST(ManagerSyncTest, AnotherMacsToggleArrivingAroundTheSignInIsTaken) {
    const HotKeyShortcut controlOptionK(40, 0x40000 | 0x80000);
    for (const bool duringSignOut : {true, false}) {
        SCOPED_TRACE(duringSignOut ? "while signed out" : "just after the sign-in");
        PinnedToggleDesk d;
        SyncedLayout theirs = d.refuseTheOtherMacsToggle();
        auto& client = d.mac.service<sim::CloudClient>();
        client.signOut();
        d.run(30);
        if (!duringSignOut) {
            client.signIn("me");
            d.run(0.5);
        }
        theirs = d.iCloud();
        theirs.preferences["toggleShortcut"] = {SyncedValue::shortcut(controlOptionK),
                                                {d.mac.loop().clock().now(), "OTHER-MAC"}};
        d.server().writeFromDevice("me", SyncedLayout::storeKey, theirs.encoded(), d.mac.uptime());
        if (duringSignOut) {
            d.run(30);
            client.signIn("me");
        }
        d.run(60);
        d.expectToggle(controlOptionK);
        EXPECT_EQ(d.iCloud().preferences.at("toggleShortcut"), theirs.preferences.at("toggleShortcut"));
    }
}

// Recording the toggle while signed out is the user's choice, unlike the toggle kept before: it goes
// up once this Mac signs back in, and the other Macs take it.
TEST(ManagerSyncTest, AToggleRecordedWhileSignedOutGoesUpOnTheSignIn) {
    const HotKeyShortcut controlOptionK(40, 0x40000 | 0x80000);
    PinnedToggleDesk d;
    d.refuseTheOtherMacsToggle();
    auto& client = d.mac.service<sim::CloudClient>();
    client.signOut();
    d.run(30);
    ToggleShortcutSettingsView row(*d.manager->toggleShortcut());
    row.recordingStarted();
    row.recordingEnded(controlOptionK);
    d.run(30);
    client.signIn("me");
    d.run(60);
    d.expectToggle(controlOptionK);
    const SyncedPreference toggle = d.iCloud().preferences.at("toggleShortcut");
    EXPECT_EQ(toggle.value, SyncedValue::shortcut(controlOptionK));
    EXPECT_EQ(toggle.stamp.deviceID, d.manager->cloudSync()->deviceID());
}

// The user records again the toggle this Mac kept while it refused the other Mac's: a change made
// here like any other, it goes up with the next pass, so that iCloud, and the other Mac with it,
// hold the recorded one. Then all is quiet, a restart included.
TEST(ManagerSyncTest, RecordingTheKeptToggleAgainGoesUpWithTheNextPass) {
    PinnedToggleDesk d;
    const SyncedLayout theirs = d.refuseTheOtherMacsToggle();

    ToggleShortcutSettingsView row(*d.manager->toggleShortcut());
    row.recordingStarted();
    row.recordingEnded(controlOptionH);
    const std::size_t before = d.server().writes.size();
    d.run(5);
    EXPECT_EQ(d.server().writes.size(), before + 1);
    const SyncedLayout iCloud = d.iCloud();
    const auto& toggle = iCloud.preferences.at("toggleShortcut");
    EXPECT_EQ(toggle.value, SyncedValue::shortcut(controlOptionH));
    EXPECT_EQ(toggle.stamp.deviceID, d.manager->cloudSync()->deviceID());
    EXPECT_EQ(SyncMerge::merge(theirs, iCloud).preferenceValues().at("toggleShortcut"),
              SyncedValue::shortcut(controlOptionH))
        << "the other Mac takes it";
    d.expectToggle(controlOptionH);

    d.run(60);
    d.manager.reset();
    d.run(3600);
    d.launch();
    d.run(60);
    EXPECT_EQ(d.server().writes.size(), before + 1) << "nothing more to send";
    EXPECT_EQ(d.iCloud().preferences.at("toggleShortcut"), toggle);
    d.expectToggle(controlOptionH);
}

// The feature wiring asks for a pass when a synced setting changes to another value, never for
// a setting set to the value it has: on a signed-in Mac one upload follows each change, 1.5 s after
// the last change of a burst, and none follows a set that changes nothing. A change moves the
// local state's generation at once.
TEST(ManagerSyncTest, SyncedSettingsThatChangeAskForOnePassAndOthersForNone) {
    test_support::ManagerHarness c(deskWith({"H1"}, {"V1"}));
    c.mac.service<sim::CloudClient>().signIn("me");
    c.configure(ids({"H1"}));
    c.launch();
    c.run(25); // nothing in iCloud: the first upload comes after the grace
    auto& server = c.mac.service<sim::CloudClient>().server();
    ASSERT_EQ(server.writes.size(), 1u);
    auto& icons = *c.manager->hungryIcons();

    struct Case {
        const char* what;
        std::function<void()> change;
        std::size_t uploads;
    };
    const Case cases[] = {
        {"the style it has", [&] { icons.setIndicatorStyle(icons.indicatorStyle.get()); }, 0},
        {"another style", [&] { icons.setIndicatorStyle(HungryGlyphIndicatorStyle::tintedGlyph); }, 1},
        {"auto-hide off and a shown item, in one burst",
         [&] {
             c.manager->newArrivals()->autoHideNewArrivals = false;
             c.run(1);
             for (const auto& item : c.manager->detectedItems.get())
                 if (item.id() == idOf("H1")) c.manager->assignItem(item, false);
             c.manager->persistHiddenItemIdentifiers();
         },
         1},
        {"the ignored set it has",
         [&] { icons.setIgnoredBundleIdentifiers(icons.ignoredBundleIdentifiers.get()); }, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const std::size_t before = server.writes.size();
        const auto generation = c.manager->syncController().changeGeneration();
        k.change();
        // At once, not a turn later: a pass in between must not take the state for the settled one.
        EXPECT_EQ(c.manager->syncController().changeGeneration() != generation, k.uploads != 0);
        c.run(1.4);
        EXPECT_EQ(server.writes.size(), before) << "nothing before the debounce ends";
        c.run(5);
        EXPECT_EQ(server.writes.size(), before + k.uploads);
    }
    auto layout = SyncedLayout::decoded(server.accounts["me"].values[SyncedLayout::storeKey]);
    ASSERT_TRUE(std::holds_alternative<SyncedLayout>(layout));
    const auto values = std::get<SyncedLayout>(layout).preferenceValues();
    EXPECT_EQ(values.at("hungryGlyphIndicatorStyle"), SyncedValue::string("tintedGlyph"));
    EXPECT_EQ(values.at("autoHideNewArrivals"), SyncedValue::boolean(false));
    EXPECT_EQ(std::get<SyncedLayout>(layout).hiddenItemIdentifiers(), std::set<std::string>{});
}

// A pass skips the snapshot while the change generation stands still. Sync switched off or signed
// out drops an order parked from another Mac and keeps the bar's own in its place, reported from
// then on as no choice of the user's: also where the bar already stood in that order, the snapshot
// changes, and the generation must move with it or the pass after sync resumes misses the change.
TEST(ManagerSyncTest, DroppingAParkedOrderWhenSyncStopsIsAChangeThePassSees) {
    auto client = [](test_support::ManagerHarness& c) -> sim::CloudClient& {
        return c.mac.service<sim::CloudClient>();
    };
    const std::function<void(test_support::ManagerHarness&)> stops[] = {
        [](auto& c) { c.manager->cloudSync()->setEnabled(false); },
        [&](auto& c) { client(c).signOut(); },
    };
    for (const auto& stop : stops) {
        test_support::ManagerHarness c(deskWith({"H1"}, {"V1"}));
        client(c).signIn("me");
        c.configure(ids({"H1"}));
        c.launch();
        c.run(25);
        auto& sync = c.manager->syncController();
        c.defaults().set(parkedKey, rt::PlistValue(ids({"V1", "H1"})));
        const auto before = sync.cloudSyncSnapshot();
        const auto generation = sync.changeGeneration();
        stop(c);
        c.run(1);
        EXPECT_FALSE(c.defaults().contains(parkedKey));
        const auto after = sync.cloudSyncSnapshot();
        EXPECT_TRUE(after.orderUnchosen);
        ASSERT_TRUE(after.order.has_value());
        EXPECT_EQ(after.order->front(), idOf("H1")) << "the bar's own order is kept";
        EXPECT_NE(sync.changeGeneration(), generation) << "the snapshot changed without a change notice";
        EXPECT_NE(after, before);
    }
}

// Pins adopted from another Mac come without icons: this Mac draws those of the applications it
// has, and leaves alone a pin whose application it lacks and the bytes it already kept.
TEST(ManagerSyncTest, AdoptedPinsGetTheIconsOfThisMacsApplications) {
    Desk d;
    PinnedActionStore& store = *d.manager->pinnedActions().store;
    const std::vector<std::uint8_t> ownBytes{1, 2, 3}; // not even a picture: kept all the same
    const auto pin = [](const std::string& name, const std::string& bundle) {
        PinnedAction p;
        p.id = rt::Uuid::generate();
        p.name = name;
        p.bundleIdentifier = bundle;
        p.applicationName = name;
        p.path = {{"Check Now", std::nullopt}};
        return p;
    };
    PinnedAction kept = pin("Kept", idOf("H1"));
    kept.iconPNG = ownBytes;
    store.add(kept);

    struct Case {
        PinnedAction pin;
        const char* icon; // "drawn": a 32 × 32 RGBA PNG of the application's icon
    };
    const std::vector<Case> cases = {
        {kept, "kept"},
        {pin("Here", idOf("V1")), "drawn"},
        {pin("Gone", "com.example.gone"), "none"},
    };
    SyncedLayout layout = d.current();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SyncedPin synced = SyncedPin::from(cases[i].pin);
        layout.pins[synced.id.text()] = {synced, static_cast<std::int64_t>(i), d.elsewhere()};
    }
    d.manager->syncController().applyCloudSyncLayout(layout, {});

    // What the store publishes and what it saved for the next start.
    const auto& adopted = store.pins.get();
    const auto saved = PinnedActionStore::load(d.defaults()).pins;
    ASSERT_EQ(adopted.size(), cases.size());
    ASSERT_EQ(saved, adopted);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.pin.name);
        const auto& icon = adopted[i].iconPNG;
        if (std::string(c.icon) == "kept") {
            EXPECT_EQ(icon, ownBytes);
        } else if (std::string(c.icon) == "none") {
            EXPECT_FALSE(icon);
        } else {
            ASSERT_TRUE(icon);
            EXPECT_EQ(icon->size() > 25 ? (*icon)[25] : 0, 6) << "RGBA";
            const auto decoded = ui::decodePNG(*icon, 64);
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decoded->width(), 32);
            EXPECT_EQ(decoded->height(), 32);
            EXPECT_EQ(icon, PinnedIcon::pngData(applicationIconImage(c.pin.bundleIdentifier)));
        }
    }
}

// Adopting many pins from another Mac costs one store update and one save of the pin document,
// icons included: each icon drawn is not a whole rewrite of the list.
TEST(ManagerSyncTest, AdoptingManyPinsSavesThePinDocumentOnce) {
    Desk d;
    PinnedActionStore& store = *d.manager->pinnedActions().store;
    int saves = 0, published = 0;
    auto saved =
        d.defaults().observe(PinnedActionStore::defaultsKey,
                             [&](const std::string&, const std::optional<rt::PlistValue>&) { ++saves; });
    auto changes = store.pins.onChange([&](const auto&) { ++published; });
    SyncedLayout layout = d.current();
    constexpr int count = 120;
    for (int i = 0; i < count; ++i) {
        SyncedPin synced;
        synced.id = rt::Uuid::generate();
        synced.name = "Pin " + std::to_string(i);
        synced.bundleIdentifier = idOf(i % 2 ? "V1" : "H1");
        synced.applicationName = "App";
        synced.path = {{"Item " + std::to_string(i), std::nullopt}};
        layout.pins[synced.id.text()] = {synced, i, d.elsewhere()};
    }
    d.manager->syncController().applyCloudSyncLayout(layout, {});
    ASSERT_EQ(store.pins->size(), static_cast<std::size_t>(count));
    for (const auto& pin : store.pins.get())
        EXPECT_TRUE(pin.iconPNG) << pin.name;
    EXPECT_EQ(published, 1);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(PinnedActionStore::load(d.defaults()).pins, store.pins.get());
}

// A confirmed pin whose target another Mac changed asks again before its next run, as a new pin
// would; a rename or a new shortcut keeps the confirmation.
TEST(ManagerSyncTest, ASyncedChangeOfAPinsTargetAsksAgain) {
    Desk d;
    PinnedActionStore& store = *d.manager->pinnedActions().store;
    PinnedAction confirmed = musicPin();
    confirmed.hasConfirmedFirstRun = true;
    store.add(confirmed);

    struct Case {
        const char* what;
        std::function<void(SyncedPin&)> change;
        bool keepsConfirmation;
    };
    const Case cases[] = {
        {"renamed", [](SyncedPin& p) { p.name = "Skip"; }, true},
        {"a shortcut", [](SyncedPin& p) { p.hotKey = HotKeyShortcut(35, 0x40000 | 0x80000); }, true},
        {"path",
         [](SyncedPin& p) {
             p.path = {{"Sign Out…", std::string("next")}};
         },
         false},
        {"step identifier", [](SyncedPin& p) { p.path[0].identifier = "signout"; }, false},
        {"application", [](SyncedPin& p) { p.bundleIdentifier = "com.example.other"; }, false},
        {"status item", [](SyncedPin& p) { p.statusItem.identifier = "other.item"; }, false},
        {"origin", [](SyncedPin& p) { p.origin = PinnedMenuOrigin::appMenuBar; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PinnedAction> reset = store.pins.get();
        reset[0] = confirmed;
        store.pins.set(reset);
        SyncedPin synced = SyncedPin::from(confirmed);
        c.change(synced);
        SyncedLayout layout = d.current();
        layout.pins[synced.id.text()] = {synced, 0, d.elsewhere()};
        d.manager->syncController().applyCloudSyncLayout(layout, {});
        ASSERT_EQ(store.pins->size(), 1u);
        EXPECT_EQ(store.pins.get()[0].hasConfirmedFirstRun, c.keepsConfirmation);
    }
}

} // namespace
