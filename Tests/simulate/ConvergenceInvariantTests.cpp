// Two Macs on one iCloud account settle on one layout and stay quiet: the invariant passes them
// when they do, names what differs when something behind Corvane's back breaks it, and leaves an
// account alone while iCloud itself is unwell.

#include "Platform/runtime/MainLoop.hpp"
#include "Platform/runtime/UserDefaults.hpp"
#include "Platform/sim/SimCloud.hpp"
#include "Simulator/Commands.hpp"
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/pins/PinnedActionsController.hpp"
#include "Sources/sync/CloudSync.hpp"
#include "Sources/sync/SyncedLayout.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <variant>

namespace {

using corvane_cli::CommandInterpreter;
using corvane_cli::Session;

// Sets up simulated Macs through interpreter commands, disturbs their state directly, and checks
// what the next long wait reports. TwoMacsOnOneAccount brings main and other to a settled layout
// in its constructor; a case then edits the server's value, a Mac's own iCloud copy or its ledger,
// and failureOf("wait 10m") returns the broken invariant's text, or "" when the wait passed. Which
// Mac is touched depends on the session's current one, which session.on changes for the length of
// a callback. The pins test builds its own sessions, because it needs stored pins in place before
// Corvane starts.
const char* const corvaneDomain = "com.brimloft.corvane";

// The layout in `bytes` with an edit made long ago by a Mac that is not here.
std::string edited(const std::string& bytes, const std::function<void(SyncedLayout&)>& edit) {
    // std::get throws if the bytes do not decode, so a case stops here instead of going on with an
    // empty layout.
    auto layout = std::get<SyncedLayout>(SyncedLayout::decoded(bytes));
    edit(layout);
    return layout.encoded();
}
std::string withExtraRule(const std::string& bytes) {
    return edited(bytes, [](SyncedLayout& layout) {
        // The setup script launches only com.example.x, so this rule makes two layouts differ
        // without contradicting what either Mac hides. The default time keeps the rule from
        // looking like a fresh edit.
        layout.items["com.example.elsewhere"] = {SyncedPlacement::hidden, "com.example.elsewhere",
                                                 std::nullopt, SyncStamp{rt::WallTime{}, "another Mac"}};
    });
}

// Two Macs on one account, both with Xeno, after main hid it and both settled.
struct TwoMacsOnOneAccount {
    // EXPECT rather than ASSERT, because ASSERT returns from the function and cannot be used in a
    // constructor; a failed line is reported with its text and the later ones still run. Lines
    // without "on other" go to main. The last two lines prove that main's drag reached both iCloud
    // and the other Mac's stored set, which the cases take as their starting point.
    TwoMacsOnOneAccount() {
        for (const char* line :
             {"mac plain", "invariants on", "icloud account me", "app launch com.example.x \"Xeno\" -:24",
              "defaults write Varnholt.didPresentInitialConfiguration true", "corvane start",
              "mac add other plain", "on other icloud account me",
              "on other app launch com.example.x \"Xeno\" -:24",
              "on other defaults write Varnholt.didPresentInitialConfiguration true",
              "on other corvane start", "wait 30s", "click control right", "choose \"Configure Items…\"",
              "wait 1s", "drag \"Xeno\" to \"Hidden\"", "wait 10m",
              "expect icloud layout hidden \"com.example.x\"",
              "on other expect defaults Varnholt.hiddenItemIdentifiers [\"com.example.x\"]"})
            EXPECT_EQ(failureOf(line), "") << line;
    }
    std::string failureOf(const std::string& line) {
        const auto result = interpreter.execute(line);
        return result.ok ? "" : result.error;
    }
    sim::ICloudServer& server() { return session.mac().service<sim::CloudClient>().server(); }
    // A reference into the server's own storage: writing through it bypasses both clients. The
    // lookup creates an empty value when the key is missing, so calling this after the layout was
    // erased would put an entry back.
    std::string& iCloudLayout() { return server().accounts["me"].values[SyncedLayout::storeKey]; }
    // Inside the body session.mac() answers the other Mac, so a body has to ask for it there and
    // not use a Mac fetched before.
    void onOther(const std::function<void()>& body) { session.on("other", body); }
    // `bytes` in iCloud, in each Mac's copy and as each Mac's last synced layout, and no Mac told.
    void everywhere(const std::string& bytes) {
        // All three places must get the same bytes. If one were left out, the wait could report
        // that copies differ, and a case about the layout disagreeing with the Macs' own settings
        // would not get its message.
        iCloudLayout() = bytes;
        for (const char* name : {"main", "other"})
            session.on(name, [&] {
                session.mac().service<sim::CloudClient>().setData(bytes, SyncedLayout::storeKey);
                session.mac()
                    .defaults(corvaneDomain)
                    .set(CloudSyncService::ledgerKey,
                         rt::PlistValue(rt::PlistValue::Data(bytes.begin(), bytes.end())));
            });
    }

    // Declared before the interpreter, which refers to it: members are built in this order and
    // destroyed in reverse, and both exist before the constructor's body runs the script.
    Session session{corvane_cli::SessionOptions{}};
    CommandInterpreter interpreter{session};
};

TEST(ConvergedQuiet, TwoMacsThatSettledPassAndWhatBreaksTheirAgreementOrQuietIsNamed) {
    struct Case {
        const char* what;
        std::function<void(TwoMacsOnOneAccount&)> breakIt;
        // The text expected right after "invariant " in the failure; "" means the wait must pass.
        const char* seen;
    };
    const std::vector<Case> cases = {
        {"nothing", [](TwoMacsOnOneAccount&) {}, ""},
        {"iCloud's copy changed and no Mac heard of it",
         [](TwoMacsOnOneAccount& t) { t.iCloudLayout() = withExtraRule(t.iCloudLayout()); },
         "converged-quiet: main (account me, with main, other) holds a copy of iCloud's layout that is not "
         "iCloud's"},
        {"a Mac's last synced layout no longer iCloud's",
         [](TwoMacsOnOneAccount& t) {
             // Only the other Mac's ledger gets the extra rule. iCloud and both Macs' copies stay
             // as they settled, so the ledger is the one thing out of step.
             const std::string other = withExtraRule(t.iCloudLayout());
             t.onOther([&] {
                 t.session.mac()
                     .defaults(corvaneDomain)
                     .set(CloudSyncService::ledgerKey,
                          rt::PlistValue(rt::PlistValue::Data(other.begin(), other.end())));
             });
         },
         "converged-quiet: the last synced layout of other (account me, with main, other) is not iCloud's: "
         "com.example.elsewhere: hidden here, no rule there"},
        {"a Mac uploading again five minutes into the wait",
         [](TwoMacsOnOneAccount& t) {
             t.onOther([&] {
                 auto& client = t.session.mac().service<sim::CloudClient>();
                 // Runs during the wait, after this body has returned: 300 s into a wait of 600 s
                 // leaves the 300 s named in the expected message. The client is captured by
                 // reference, so it has to outlive the body.
                 t.session.mac().loop().postAfter(rt::seconds(300), [&client] {
                     // The same bytes go back up, so the layouts still agree and only the quiet is
                     // broken.
                     client.setData(*client.data(SyncedLayout::storeKey), SyncedLayout::storeKey);
                     client.synchronize();
                 });
             });
         },
         "converged-quiet: other wrote Corvane.layout.v1 to iCloud 300 s before the end of a wait of 10m"},
        {"every copy of the layout shows what the Macs hide",
         [](TwoMacsOnOneAccount& t) {
             t.everywhere(edited(t.iCloudLayout(), [](SyncedLayout& layout) {
                 // at() throws if the rule is missing, so this depends on the setup having hidden
                 // Xeno.
                 layout.items.at("com.example.x").placement = SyncedPlacement::visible;
             }));
         },
         "converged-quiet: main (account me, with main, other) hides com.example.x where iCloud's layout "
         "shows it"},
        // A preference the users set on both Macs: a default would give way to the layout's.
        {"every copy of the layout holds a preference the Macs do not",
         [](TwoMacsOnOneAccount& t) {
             for (const char* name : {"main", "other"})
                 t.session.on(name, [&] {
                     // Both Macs hold true while the layout written below says false. The stored
                     // key carries the "Corvane." prefix; the layout's key does not.
                     t.session.mac()
                         .defaults(corvaneDomain)
                         .set("Corvane.autoHideNewArrivals", rt::PlistValue(true));
                 });
             t.everywhere(edited(t.iCloudLayout(), [](SyncedLayout& layout) {
                 layout.preferences.at("autoHideNewArrivals").value = SyncedValue::boolean(false);
             }));
         },
         "converged-quiet: main (account me, with main, other) holds a layout iCloud lacks: preference "
         "autoHideNewArrivals"},
        {"iCloud's layout gone",
         [](TwoMacsOnOneAccount& t) { t.server().accounts["me"].values.erase(SyncedLayout::storeKey); },
         "converged-quiet: iCloud holds no layout for account me of main, other"},
        // Left alone: a quota.
        {"a quota set",
         [](TwoMacsOnOneAccount& t) {
             // The same change that is named when iCloud's copy alone is altered, so the silence
             // expected here comes from the quota.
             t.iCloudLayout() = withExtraRule(t.iCloudLayout());
             t.server().quota = 100000;
         },
         ""},
        // A Mac alone on its account still holds what iCloud holds.
        {"the other Mac signed out",
         [](TwoMacsOnOneAccount& t) {
             // A failed ASSERT leaves only this lambda; the case would still go on to its wait.
             // The sign-out comes first, so that main is alone on the account when iCloud's layout
             // changes.
             ASSERT_EQ(t.failureOf("on other icloud signout"), "");
             t.iCloudLayout() = withExtraRule(t.iCloudLayout());
         },
         "converged-quiet: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // New Macs for every case, since a break would otherwise carry over into the next one.
        TwoMacsOnOneAccount macs;
        c.breakIt(macs);
        const std::string failure = macs.failureOf("wait 10m");
        // An empty text demands a wait with no failure at all; otherwise a match anywhere in the
        // failure is enough. The signed-out case gives only the invariant's name, so it accepts
        // whatever that invariant reports.
        if (*c.seen)
            EXPECT_NE(failure.find(std::string("invariant ") + c.seen), std::string::npos) << failure;
        else
            EXPECT_EQ(failure, "");
    }
}

// Two Macs whose pins both carry ⌃⌥P from an older build, with no time to tell the choices apart:
// each gives it to the first pin. One Mac that then hands it to the other pin (it takes that pin's
// choice for the later one) is named.
TEST(ConvergedQuiet, ACombinationRunningAnotherPinOnOneMacIsNamed) {
    // Both Macs are given this same text, so the pin ids match across them and the two can be
    // compared on which pin the combination runs.
    const std::string pins =
        R"(defaults write-data Corvane.pinnedActions {"version":1,"pins":[{"id":"1A0C3F4A-1B2C-4D5E-8F90-A1B2C3D4E5F6","name":"Prev","bundleIdentifier":"com.lanternfly.player","applicationName":"Lanternfly","statusItem":{"identifier":"com.lanternfly.player.status","label":"Lanternfly","index":0},"path":[{"title":"Playback"},{"title":"Previous Track"}],"hasConfirmedFirstRun":true,"hotKey":{"keyCode":35,"modifiers":786432}},{"id":"2A0C3F4A-1B2C-4D5E-8F90-A1B2C3D4E5F6","name":"Refresh Now","bundleIdentifier":"com.lanternfly.player","applicationName":"Lanternfly","statusItem":{"identifier":"com.lanternfly.player.status","label":"Lanternfly","index":0},"path":[{"title":"Refresh Now","identifier":"refresh"}],"hasConfirmedFirstRun":true,"hotKey":{"keyCode":35,"modifiers":786432}}]})";
    // The unbroken round is the control: it shows that two pins sharing a combination are not
    // reported while both Macs give it to the same pin.
    for (const bool broken : {false, true}) {
        Session session{corvane_cli::SessionOptions{}};
        CommandInterpreter interpreter{session};
        auto failureOf = [&](const std::string& line) {
            const auto result = interpreter.execute(line);
            return result.ok ? std::string() : result.error;
        };
        // The pins are written before "corvane start" on each Mac, so Corvane finds the clash at
        // launch. The closing wait must pass, which shows the Macs agree before one is disturbed.
        for (const std::string& line :
             {std::string("mac pins"), std::string("invariants on"), std::string("icloud account me"),
              std::string("defaults write Varnholt.didPresentInitialConfiguration true"), pins,
              std::string("corvane start"), std::string("mac add other pins"),
              std::string("on other icloud account me"),
              std::string("on other defaults write Varnholt.didPresentInitialConfiguration true"),
              "on other " + pins, std::string("on other corvane start"), std::string("wait 10m")})
            ASSERT_EQ(failureOf(line), "") << line;
        if (broken)
            session.on("other", [&] {
                PinnedActionsController& actions = session.manager()->pinnedActions();
                // A pin missing from registered() is the one that lost the combination. Dating its
                // choice at the latest possible time makes it win over the first pin, whose choice
                // has no time.
                for (const auto& pin : actions.store->pins.get())
                    if (!actions.hotKeys.registered().contains(pin.id))
                        actions.hotKeys.changedAt[pin.id] = rt::WallTime::max();
                // Called once the loop is done, because the loop reads registered() and the
                // recheck changes what is registered.
                actions.hotKeys.recheck();
            });
        const std::string failure = failureOf("wait 10m");
        // One comparison covers both rounds: the phrase must appear when broken and be absent when
        // not. It does not require the unbroken wait to be free of other failures.
        EXPECT_EQ(failure.find("runs the pin") != std::string::npos, broken) << failure;
    }
}

} // namespace
