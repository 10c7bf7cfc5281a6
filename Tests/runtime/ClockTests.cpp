#include "Platform/runtime/Clock.hpp"
#include "Platform/runtime/Date.hpp"

#include <gtest/gtest.h>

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

} // namespace
