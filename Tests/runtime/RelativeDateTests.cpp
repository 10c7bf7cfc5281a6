/*
 * Checks the wording of relativeDatePhrase, which takes signed seconds: negative for the past
 * ("ago"), positive for the future ("in").
 */
#include "Platform/runtime/RelativeDate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(RelativeDate, NamesTheLargestWholeUnitInFullWords) {
    struct Case {
        double seconds;
        const char* phrase;
    };
    // Remainders are dropped, not rounded: -1.9 stays at 1 second, and -119 holds one whole
    // minute.
    const std::vector<Case> cases = {
        {-1, "1 second ago"},          {-1.9, "1 second ago"},        {-59, "59 seconds ago"},
        {-60, "1 minute ago"},         {-119, "1 minute ago"},        {-7200, "2 hours ago"},
        {-86400, "1 day ago"},         {-3 * 86400, "3 days ago"},    {-14 * 86400, "2 weeks ago"},
        {-70 * 86400, "2 months ago"}, {-800 * 86400, "2 years ago"}, {5, "in 5 seconds"},
        {3600, "in 1 hour"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rt::relativeDatePhrase(c.seconds), c.phrase) << c.seconds;
}
