#include "Platform/runtime/MainLoop.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::chrono_literals;

TEST(MainLoop, PostedWorkRunsInOrder) {
    auto clock = std::make_shared<rt::VirtualClock>();
    rt::MainLoop loop(clock);
    std::vector<int> order;
    loop.post([&] { order.push_back(1); });
    loop.post([&] { order.push_back(2); });
    EXPECT_EQ(loop.runUntilIdle(), 2u);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}
