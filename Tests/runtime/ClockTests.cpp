#include "Platform/runtime/Clock.hpp"
#include "Platform/runtime/Date.hpp"
#include "Platform/runtime/PropertyList.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

TEST(Clock, DurationHelpersRoundToTheNanosecond) {
    EXPECT_EQ(rt::seconds(0.5), std::chrono::milliseconds(500));
    EXPECT_EQ(rt::milliseconds(80), std::chrono::milliseconds(80));
    EXPECT_EQ(rt::milliseconds(0.16e3), rt::seconds(0.16));
    EXPECT_EQ(rt::seconds(-1), -std::chrono::seconds(1));
    EXPECT_EQ(rt::seconds(std::nan("")), rt::Duration::zero());
    EXPECT_EQ(rt::seconds(std::numeric_limits<double>::infinity()), rt::Duration::max());
    EXPECT_DOUBLE_EQ(rt::toSeconds(rt::milliseconds(1500)), 1.5);
}

TEST(Clock, VirtualClockStartsReproduciblyAndMovesOnlyWhenTold) {
    rt::VirtualClock clock;
    EXPECT_EQ(clock.uptime(), std::chrono::seconds(1000));
    EXPECT_EQ(rt::formatISO8601(clock.now()), "2026-01-01T00:00:00.000Z");
    clock.advance(rt::seconds(1.5));
    EXPECT_EQ(clock.uptime(), rt::seconds(1001.5));
    EXPECT_EQ(rt::formatISO8601(clock.now()), "2026-01-01T00:00:01.500Z");
    clock.advance(-rt::seconds(10));
    clock.advanceTo(rt::seconds(5));
    EXPECT_EQ(clock.uptime(), rt::seconds(1001.5)) << "uptime never goes back";
    // Setting the date (a user changing it) leaves the uptime alone; advancing moves both again.
    clock.setNow(*rt::parseISO8601("2030-06-15T12:00:00.000Z"));
    EXPECT_EQ(clock.uptime(), rt::seconds(1001.5));
    clock.advanceTo(rt::seconds(1002));
    EXPECT_EQ(rt::formatISO8601(clock.now()), "2030-06-15T12:00:00.500Z");
}

// Time passing at the end of the dates leaves the date at the last one and moves the uptime on,
// whichever way it passes; the date is never set beyond either end.
TEST(Clock, TheDateStopsAtTheLastOneItHolds) {
    using namespace std::chrono;
    const auto dayBefore = rt::latestDate() - hours(24);
    const struct {
        const char* how;
        void (*pass)(rt::VirtualClock&, rt::Duration);
    } ways[] = {
        {"advance", [](rt::VirtualClock& c, rt::Duration d) { c.advance(d); }},
        {"advanceTo", [](rt::VirtualClock& c, rt::Duration d) { c.advanceTo(c.uptime() + d); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        rt::VirtualClock clock(rt::VirtualClock::defaultStartUptime, dayBefore);
        way.pass(clock, hours(23));
        EXPECT_EQ(clock.now(), dayBefore + hours(23));
        for (int day = 0; day < 200; ++day)
            way.pass(clock, hours(24));
        EXPECT_EQ(clock.now(), rt::latestDate());
        EXPECT_EQ(clock.uptime(), rt::VirtualClock::defaultStartUptime + hours(23 + 200 * 24));
        // The last nanosecond before the end, and a span as long as a span goes.
        clock.setNow(rt::latestDate() - nanoseconds(1));
        way.pass(clock, nanoseconds(2));
        EXPECT_EQ(clock.now(), rt::latestDate());
        clock.advance(rt::Duration::max());
        EXPECT_EQ(clock.now(), rt::latestDate());
        // The uptime stops at its last instant, before the one that stands for never.
        EXPECT_EQ(clock.uptime(), rt::VirtualClock::lastUptime);
        EXPECT_LT(clock.uptime(), rt::deadlineAfter(clock.uptime(), rt::Duration(1)));
    }
    rt::VirtualClock clock;
    clock.setNow(rt::WallTime::max());
    EXPECT_EQ(clock.now(), rt::latestDate());
    clock.setNow(rt::WallTime::min());
    EXPECT_EQ(clock.now(), rt::earliestDate());
    // From the first date time passes as anywhere else.
    clock.advance(hours(1));
    EXPECT_EQ(clock.now(), rt::earliestDate() + hours(1));
    EXPECT_EQ(rt::VirtualClock(seconds(1), rt::WallTime::max()).now(), rt::latestDate());
    EXPECT_EQ(rt::VirtualClock(rt::Duration::max(), rt::latestDate()).uptime(), rt::VirtualClock::lastUptime);
}

TEST(Date, SecondsSinceReferenceDate) {
    EXPECT_EQ(rt::formatISO8601(rt::referenceDate()), "2001-01-01T00:00:00.000Z");
    auto start = rt::VirtualClock::defaultStartDate();
    EXPECT_DOUBLE_EQ(rt::secondsSinceReferenceDate(start), 788918400.0);
    EXPECT_EQ(rt::dateFromSecondsSinceReferenceDate(788918400.0), start);
    EXPECT_EQ(rt::formatISO8601(rt::dateFromSecondsSinceReferenceDate(-0.25)), "2000-12-31T23:59:59.750Z");
    EXPECT_EQ(rt::formatISO8601(rt::dateFromSecondsSinceReferenceDate(12.3456789)),
              "2001-01-01T00:00:12.345Z");
    EXPECT_EQ(rt::dateFromSecondsSinceReferenceDate(std::nan("")), rt::referenceDate());
    // Absurd values clamp rather than overflow the clock's representation.
    auto far = rt::dateFromSecondsSinceReferenceDate(1e300);
    EXPECT_GT(far, start);
    EXPECT_LT(rt::dateFromSecondsSinceReferenceDate(-1e300), rt::referenceDate());
}

// Both ways over every date a WallTime holds: the seconds are the double nearest the exact count,
// and the date comes back to within what that double tells apart (a microsecond from 1729 on).
TEST(Date, SecondsConvertOverTheWholeRangeAndClampBeyondIt) {
    using namespace std::chrono;
    EXPECT_EQ(rt::formatISO8601(rt::earliestDate(), 6), "1677-09-21T00:12:43.145225Z");
    EXPECT_EQ(rt::formatISO8601(rt::latestDate(), 6), "2262-04-11T23:47:16.854775Z");
    const struct {
        rt::WallTime date;
        double seconds;
    } cases[] = {
        {rt::WallTime::min(), -10201679236.854775808},
        {rt::earliestDate(), -10201679236.854775},
        {*rt::parseISO8601("1700-03-14T00:00:00.904Z"), -9492422399.096},
        {*rt::parseISO8601("1708-09-21T00:00:00Z"), -9223459200},
        {*rt::parseISO8601("1932-12-13T20:45:51Z"), -2147483649},
        {*rt::parseISO8601("2000-12-31T23:59:59.75Z"), -0.25},
        {*rt::parseISO8601("2069-01-19T03:14:08Z"), 2147483648},
        {*rt::parseISO8601("2076-01-01T00:00:05.004Z"), 2366755205.004},
        {rt::latestDate(), 8245064836.854775},
        {rt::WallTime::max(), 8245064836.854775807},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rt::formatISO8601(c.date, 6));
        EXPECT_EQ(rt::secondsSinceReferenceDate(c.date), c.seconds);
        const auto back = rt::dateFromSecondsSinceReferenceDate(c.seconds);
        EXPECT_LE(abs(back - std::clamp(c.date, rt::earliestDate(), rt::latestDate())), 1us);
    }
    for (double beyond : {-1e300, -1.1e10, -std::numeric_limits<double>::infinity()})
        EXPECT_EQ(rt::dateFromSecondsSinceReferenceDate(beyond), rt::earliestDate()) << beyond;
    for (double beyond : {1e300, 8.3e9, std::numeric_limits<double>::infinity()})
        EXPECT_EQ(rt::dateFromSecondsSinceReferenceDate(beyond), rt::latestDate()) << beyond;
}

} // namespace
