#include "Platform/api/HotKeys.hpp"
#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Cancellation.hpp"
#include "Platform/runtime/Detached.hpp"
#include "Platform/sim/HotKeyRegistry.hpp"
#include "Platform/sim/OpenedURLs.hpp"
#include "Platform/sim/SimKeyboard.hpp"
#include "Platform/sim/World.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// Two plain Macs on one time line, and what ran when (seconds after the start, and on which Mac).
struct TwoMacs {
    sim::World world;
    sim::Mac& first = world.addMac("first", *sim::builtinProfile("plain"));
    sim::Mac& second = world.addMac("second", *sim::builtinProfile("plain"));
    rt::Duration start = world.uptime();
    std::vector<std::string> ran;

    void at(sim::Mac& mac, double seconds, const std::string& what) {
        mac.loop().postAfter(rt::seconds(seconds), [this, what] {
            sim::Mac* current = sim::Mac::current();
            ran.push_back(what + " @" + std::to_string(rt::toSeconds(world.uptime() - start)).substr(0, 4) +
                          " on " +
                          (current == &first    ? "first"
                           : current == &second ? "second"
                                                : "?"));
        });
    }
};

// The ways a time line of three seconds can be driven: each must give the same instants.
struct Driver {
    const char* driven;
    std::function<void(TwoMacs&)> drive;
};
std::vector<Driver> threeSecondDrivers() {
    return {
        {"the world", [](TwoMacs& t) { t.world.runFor(rt::seconds(3)); }},
        {"the first Mac", [](TwoMacs& t) { t.first.runFor(rt::seconds(3)); }},
        {"the second Mac", [](TwoMacs& t) { t.second.runFor(rt::seconds(3)); }},
        {"runUntil", [](TwoMacs& t) { t.world.runUntil([] { return false; }, rt::seconds(3)); }},
    };
}

TEST(World, EachMacsTimersFireAtTheirOwnInstantsWhicheverMacIsDriven) {
    for (const Driver& c : threeSecondDrivers()) {
        SCOPED_TRACE(c.driven);
        TwoMacs t;
        t.at(t.first, 2, "a");
        t.at(t.second, 1, "b");
        t.at(t.second, 2, "c"); // same instant as "a": the first Mac's work runs first
        t.at(t.first, 2.5, "d");
        c.drive(t);
        EXPECT_EQ(t.ran, (std::vector<std::string>{"b @1.00 on second", "a @2.00 on first",
                                                   "c @2.00 on second", "d @2.50 on first"}));
        EXPECT_EQ(t.world.uptime() - t.start, rt::seconds(3));
    }
}

TEST(World, RunForEndsExactlyAndRunUntilIdleNeverMovesTheClock) {
    TwoMacs t;
    t.at(t.first, 0.7, "early");
    t.at(t.second, 5, "late");
    // Work for now on one Mac that posts for now on the other: one runUntilIdle runs both.
    t.first.loop().post([&] { t.second.loop().post([&] { t.ran.push_back("hop"); }); });
    EXPECT_EQ(t.world.runUntilIdle(), 2u);
    EXPECT_EQ(t.world.uptime(), t.start);
    EXPECT_EQ(t.ran, std::vector<std::string>{"hop"});

    t.world.runFor(rt::milliseconds(1500));
    EXPECT_EQ(t.world.uptime() - t.start, rt::milliseconds(1500));
    EXPECT_EQ(t.world.nextDeadline(), t.start + rt::seconds(5));
    EXPECT_EQ(t.second.runUntilIdle(), 0u);
    EXPECT_EQ(t.world.uptime() - t.start, rt::milliseconds(1500));

    // Nothing left to do: the span still passes exactly.
    t.world.runFor(rt::seconds(10));
    EXPECT_EQ(t.world.uptime() - t.start, rt::milliseconds(11500));
    EXPECT_EQ(t.ran.size(), 3u);
    EXPECT_FALSE(t.world.nextDeadline());

    // runUntil stops at the instant its condition holds.
    t.at(t.second, 0.25, "stop");
    EXPECT_TRUE(t.world.runUntil([&] { return t.ran.size() == 4; }, rt::seconds(60)));
    EXPECT_EQ(t.world.uptime() - t.start, rt::milliseconds(11750));
}

// Blocking work parked in a wait on one Mac is a deadline like any timer: another Mac's timer fires
// at its own instant meanwhile, and the wait ends at exactly its span, whichever Mac is driven.
TEST(World, ABlockingWaitOnOneMacAndATimerOnAnotherEachEndAtTheirInstant) {
    for (const Driver& c : threeSecondDrivers()) {
        SCOPED_TRACE(c.driven);
        TwoMacs t;
        bool waited = false;
        std::optional<rt::Duration> waitEnded, timerFired;
        auto work = [&] {
            sim::Mac::Scope scope(t.first);
            return rt::detached(t.first.loop(), [&] {
                waited = rt::blockingWait(rt::seconds(2));
                waitEnded = t.world.uptime() - t.start;
                sim::Mac* current = sim::Mac::current();
                t.ran.push_back(std::string("wait on ") + (current == &t.first ? "first" : "?"));
            });
        }();
        t.second.loop().postAfter(rt::seconds(1), [&] {
            timerFired = t.world.uptime() - t.start;
            t.ran.push_back("timer");
        });
        c.drive(t);
        EXPECT_TRUE(work.isDone());
        EXPECT_TRUE(waited);
        EXPECT_EQ(timerFired, rt::seconds(1));
        EXPECT_EQ(waitEnded, rt::seconds(2));
        EXPECT_EQ(t.ran, (std::vector<std::string>{"timer", "wait on first"}));
        EXPECT_EQ(t.world.uptime() - t.start, rt::seconds(3));
    }
}

// Something of the Mac's own that says when it goes.
struct Probe {
    explicit Probe(sim::Mac& mac) : mac(&mac) {}
    ~Probe() { ++destroyed; }
    sim::Mac* mac;
    static inline int destroyed = 0;
};

TEST(World, EachMacHasItsOwnServicesAndTheyGoWithIt) {
    TwoMacs t;
    EXPECT_EQ(t.first.service<Probe>().mac, &t.first);
    EXPECT_EQ(&t.first.service<Probe>(), &t.first.service<Probe>());
    EXPECT_EQ(t.second.existingService<Probe>(), nullptr);

    // A hot key Corvane registers on the first Mac is the first Mac's alone.
    {
        sim::Mac::Scope scope(t.first);
        hotkeys::EventHotKeyRef ref = nullptr;
        ASSERT_EQ(hotkeys::registerEventHotKey(4, hotkeys::controlKey | hotkeys::optionKey, {},
                                               hotkeys::getApplicationEventTarget(),
                                               hotkeys::kEventHotKeyExclusive, &ref),
                  hotkeys::noErr);
        EXPECT_TRUE(ns::openURL("x-apple.systempreferences:first"));
    }
    const keyboard::ModifierFlags ctrlOpt(keyboard::ModifierFlags::control | keyboard::ModifierFlags::option);
    EXPECT_EQ(t.first.service<sim::HotKeyRegistry>().registrations().size(), 1u);
    EXPECT_TRUE(t.second.service<sim::HotKeyRegistry>().registrations().empty());
    EXPECT_FALSE(sim::pressHotKey(t.second, 4, ctrlOpt).registered());
    EXPECT_TRUE(sim::pressHotKey(t.first, 4, ctrlOpt).registered());
    EXPECT_EQ(t.first.service<sim::OpenedURLs>().urls(),
              std::vector<std::string>{"x-apple.systempreferences:first"});
    EXPECT_TRUE(t.second.service<sim::OpenedURLs>().urls().empty());
    t.second.service<sim::SimKeyboard>().setLayout(sim::SimKeyboard::Layout::none);
    EXPECT_EQ(t.first.service<sim::SimKeyboard>().layout(), sim::SimKeyboard::Layout::us);

    // Removing a Mac ends its services, and a Mac made in its place starts with fresh ones.
    t.second.service<Probe>();
    Probe::destroyed = 0;
    ASSERT_TRUE(t.world.removeMac("first"));
    EXPECT_EQ(Probe::destroyed, 1);
    sim::Mac& again = t.world.addMac("first", *sim::builtinProfile("plain"));
    EXPECT_TRUE(again.service<sim::HotKeyRegistry>().registrations().empty());
    EXPECT_TRUE(again.service<sim::OpenedURLs>().urls().empty());
    EXPECT_EQ(t.world.names(), (std::vector<std::string>{"second", "first"}));
    // Replacing a Mac by name keeps its place in the stepping order.
    t.world.addMac("second", *sim::builtinProfile("notch"));
    EXPECT_EQ(Probe::destroyed, 2);
    EXPECT_EQ(t.world.names(), (std::vector<std::string>{"second", "first"}));
    EXPECT_EQ(t.world.mac("second")->screenSpecs().front().notched, true);
}

} // namespace
