/*
 * Checks how a permission object learns that Accessibility trust was granted or taken away: by
 * polling, by a delayed re-check after a distributed notice, on the application becoming active
 * and by an explicit refresh. The first group uses virtual time, two hand-driven notification
 * centres and a trust flag, and counts the queries to tell which path asked. The second group
 * repeats the notice and activation paths on a simulated Mac. Time moves only when a test runs the
 * loop, so the moments just before and just after a timer can be told apart.
 */
#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Clock.hpp"
#include "Platform/runtime/MainLoop.hpp"
#include "Platform/sim/Mac.hpp"
#include "Platform/sim/OpenedURLs.hpp"
#include "Platform/sim/UIHost.hpp"
#include "Platform/ui/Application.hpp"
#include "Sources/app/AccessibilityPermission.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// A notification centre of the test's own: it counts live observers and delivers on request.
struct FakeCenter {
    struct State {
        std::map<int, std::pair<std::string, std::function<void()>>> observers;
        int next = 0;
    };
    // Shared so that the functions handed out by ref() can hold it weakly: an observation that
    // ends after the centre has gone then does nothing.
    std::shared_ptr<State> state = std::make_shared<State>();

    NotificationCenterRef ref() {
        std::weak_ptr<State> weak = state;
        return {[weak](const std::string& name, std::function<void()> block) {
            auto s = weak.lock();
            const int id = s->next++;
            s->observers[id] = {name, std::move(block)};
            return ns::Observation([weak, id] {
                if (auto alive = weak.lock()) alive->observers.erase(id);
            });
        }};
    }
    std::size_t count() const { return state->observers.size(); }
    void post(const std::string& name) {
        // Delivers from a copy because a block may end its own observation, and erasing from the
        // map being walked would break the loop. An observer removed part way through still gets
        // this post.
        auto copy = state->observers;
        for (auto& [id, entry] : copy)
            if (entry.first == name) entry.second();
    }
};

// A loop on virtual time, a trust switch, and a permission over both.
struct Fixture {
    // The order of the members matters: they are destroyed in reverse, so the subscription and the
    // permission go before the centres and the loop they rely on.
    std::shared_ptr<rt::VirtualClock> clock = std::make_shared<rt::VirtualClock>();
    rt::MainLoop loop{clock};
    rt::MainLoop::Scope scope{loop};
    bool trusted = false;
    int queries = 0;
    FakeCenter app;
    FakeCenter distributed;
    std::vector<bool> published;
    std::unique_ptr<AccessibilityPermission> permission;
    rt::Subscription subscription;

    void make(double pollInterval = 1.0) {
        permission = std::make_unique<AccessibilityPermission>(
            [this] {
                ++queries;
                return trusted;
            },
            app.ref(), distributed.ref(), pollInterval, rt::seconds(0.5));
        // Subscribed after construction, so `published` holds later changes only and not the
        // starting value.
        subscription = permission->isTrusted.onChange([this](bool value) { published.push_back(value); });
    }
    void run(double seconds) { loop.runFor(rt::seconds(seconds)); }
};

TEST(AccessibilityPermission, TrustedAtConstructionWatchesNothing) {
    Fixture f;
    f.trusted = true;
    f.make();
    EXPECT_TRUE(f.permission->isTrusted.get());
    EXPECT_FALSE(f.permission->isMonitoring());
    EXPECT_EQ(f.app.count() + f.distributed.count(), 0u);
    f.run(5);
    // The one query is the constructor's own. A poll at the default 1 s interval would have added
    // five more by now.
    EXPECT_EQ(f.queries, 1); // no poll
}

TEST(AccessibilityPermission, UntrustedWatchesOnceHoweverOftenRefreshed) {
    Fixture f;
    f.make();
    EXPECT_FALSE(f.permission->isTrusted.get());
    EXPECT_TRUE(f.permission->isMonitoring());
    EXPECT_EQ(f.app.count(), 1u);
    EXPECT_EQ(f.distributed.count(), 1u);
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(f.permission->refresh());
    EXPECT_EQ(f.app.count(), 1u);
    EXPECT_EQ(f.distributed.count(), 1u);
    EXPECT_TRUE(f.published.empty()); // an unchanged answer publishes nothing
    // One timer: three seconds are three polls, not more.
    f.queries = 0;
    // A second timer started by one of the ten refreshes would double this count to 6.
    f.run(3);
    EXPECT_EQ(f.queries, 3);
}

TEST(AccessibilityPermission, GrantIsNoticedByThePollAndEndsAllWatching) {
    Fixture f;
    f.make();
    f.run(0.3);
    f.trusted = true;
    // 0.3 + 0.69 = 0.99 s is just short of the poll and the next step, 1.01 s, just past it. The
    // flag has been true since 0.3 s, but nothing is published until something asks.
    f.run(0.69);
    EXPECT_TRUE(f.published.empty());
    f.run(0.02); // the poll at 1 s
    EXPECT_EQ(f.published, std::vector<bool>{true});
    EXPECT_FALSE(f.permission->isMonitoring());
    EXPECT_EQ(f.app.count() + f.distributed.count(), 0u);
    const int queries = f.queries;
    f.run(10);
    EXPECT_EQ(f.queries, queries); // nothing polls any more
    EXPECT_EQ(f.published, std::vector<bool>{true});
}

TEST(AccessibilityPermission, GrantCancelsAPendingRecheck) {
    Fixture f;
    // The 1000 s interval keeps the poll out of the way. The notice at 0 s would be re-checked at
    // 0.5 s, but refresh() finds the grant at 0.1 s, so the query count must stand still for the 2
    // s that follow.
    f.make(1000);
    f.distributed.post(AccessibilityPermission::listChangedNotification);
    f.run(0.1);
    EXPECT_TRUE(f.permission->hasPendingListChangeRecheck());
    f.trusted = true;
    EXPECT_TRUE(f.permission->refresh());
    EXPECT_FALSE(f.permission->hasPendingListChangeRecheck());
    const int queries = f.queries;
    f.run(2);
    EXPECT_EQ(f.queries, queries);
}

TEST(AccessibilityPermission, BurstOfListChangesGivesOneRecheckAfterTheLast) {
    Fixture f;
    f.make(/*pollInterval=*/1000);
    const int before = f.queries;
    // The posts fall at 0, 0.1, 0.2, 0.3 and 0.4 s, and each one restarts the 0.5 s wait. If it
    // did not, the first re-check would run at 0.5 s and the count would already have risen when
    // it is read at 0.89 s.
    for (int i = 0; i < 5; ++i) {
        f.distributed.post(AccessibilityPermission::listChangedNotification);
        f.run(0.1);
    }
    // The fifth came at 0.4 s; its re-check is due at 0.9 s.
    f.run(0.39);
    EXPECT_EQ(f.queries, before);
    f.run(0.02);
    EXPECT_EQ(f.queries, before + 1);
    f.run(2);
    EXPECT_EQ(f.queries, before + 1);
}

TEST(AccessibilityPermission, BecomingActiveRefreshesOnALaterTurn) {
    Fixture f;
    // With the poll 1000 s away, the activation is what has to bring about the refresh.
    f.make(1000);
    f.trusted = true;
    f.app.post(AccessibilityPermission::didBecomeActiveNotification);
    EXPECT_FALSE(f.permission->isTrusted.get()); // not inside the notification's callout
    f.loop.runUntilIdle();
    EXPECT_TRUE(f.permission->isTrusted.get());
}

TEST(AccessibilityPermission, RevocationWhileIdleWaitsForACallersRefresh) {
    Fixture f;
    f.trusted = true;
    f.make();
    f.trusted = false;
    // A trusted instance has no timer and no observers, so the revocation goes unseen for as long
    // as nobody asks. The refresh below publishes it and starts the watching again, with one
    // observer in each centre.
    f.run(5);
    EXPECT_TRUE(f.permission->isTrusted.get());
    EXPECT_FALSE(f.permission->refresh());
    EXPECT_EQ(f.published, std::vector<bool>{false});
    EXPECT_TRUE(f.permission->isMonitoring());
    EXPECT_EQ(f.app.count() + f.distributed.count(), 2u);
}

TEST(AccessibilityPermission, DestroyedInstanceLeavesNothingBehind) {
    Fixture f;
    f.make();
    f.distributed.post(AccessibilityPermission::listChangedNotification);
    // Freed while the poll timer runs and a notice has just come in. The 5 s run that follows
    // passes both the poll at 1 s and the 0.5 s re-check, and the test passes by getting through
    // it.
    f.permission.reset();
    EXPECT_EQ(f.app.count() + f.distributed.count(), 0u);
    f.run(5); // no tick, re-check or posted refresh touches the freed instance
    SUCCEED();
}

// ---- On a simulated Mac -------------------------------------------------------------------------

sim::Profile untrustedPlain() {
    // A copy, so turning trust off here leaves the built-in profile as it was for other tests.
    sim::Profile p = *sim::builtinProfile("plain");
    p.trusted = false;
    return p;
}

TEST(AccessibilityPermissionOnMac, SharedInstanceFollowsTheSystemsNotice) {
    sim::Mac mac(untrustedPlain());
    sim::Mac::Scope scope(mac);
    AccessibilityPermission& permission = AccessibilityPermission::shared();
    EXPECT_EQ(&permission, &AccessibilityPermission::shared());
    EXPECT_FALSE(permission.isTrusted.get());
    // The next poll is due at 2 s, while the notice at 1.05 s is re-checked at 1.55 s. The value
    // is still false at 1.5 s and true at 1.6 s, which the poll cannot account for.
    mac.runFor(rt::seconds(1.05)); // just after a poll
    mac.setTrusted(true);          // posts "com.apple.accessibility.api"
    mac.runFor(rt::seconds(0.45));
    EXPECT_FALSE(permission.isTrusted.get());
    mac.runFor(rt::seconds(0.1)); // 0.5 s after the notice, before the next poll
    EXPECT_TRUE(permission.isTrusted.get());
}

TEST(AccessibilityPermissionOnMac, EachMacHasItsOwnSharedInstance) {
    sim::Mac trusting("plain");
    sim::Mac refusing(untrustedPlain());
    // Both start as the opposite of what is expected, so a value that was never assigned fails
    // too. An instance kept once per process would give the second Mac the first one's answer.
    bool first = false, second = true;
    {
        sim::Mac::Scope scope(trusting);
        first = AccessibilityPermission::shared().isTrusted.get();
    }
    {
        sim::Mac::Scope scope(refusing);
        second = AccessibilityPermission::shared().isTrusted.get();
    }
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
}

TEST(AccessibilityPermissionOnMac, BecomingActiveRechecksThroughTheApplicationsCentre) {
    sim::Mac mac(untrustedPlain());
    sim::Mac::Scope scope(mac);
    sim::UIHost host(mac);
    ui::Application app(host, &mac.loop());
    ui::Application::Scope appScope(app);
    bool trusted = false;
    // Trust comes from a local flag and not from the Mac, so no accessibility notice is posted
    // when it changes. With the poll 1000 s away, only the activation can lead to the new value.
    AccessibilityPermission permission([&] { return trusted; }, NotificationCenterRef::applicationDefault(),
                                       NotificationCenterRef::distributed(), 1000, rt::seconds(0.5));
    trusted = true;
    app.hostDidChangeActivation(true);
    EXPECT_FALSE(permission.isTrusted.get());
    mac.runUntilIdle();
    EXPECT_TRUE(permission.isTrusted.get());
    EXPECT_FALSE(permission.isMonitoring());
}

TEST(AccessibilityPermissionOnMac, SettingsURLOpensThePrivacyPane) {
    sim::Mac mac("plain");
    sim::Mac::Scope scope(mac);
    EXPECT_TRUE(ns::openURL(AccessibilityPermission::settingsURL));
    // The expected address is spelled out and not taken from settingsURL, so a slip in the
    // constant itself fails here.
    EXPECT_EQ(mac.service<sim::OpenedURLs>().urls(),
              std::vector<std::string>{
                  "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"});
}

} // namespace
