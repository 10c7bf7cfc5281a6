/*
 * Checks that loggers write to the sink they are given, stamped with the current loop's uptime,
 * and that the sink filters, echoes and limits its entries. A virtual clock makes the stamps
 * exact.
 */
#include "Platform/runtime/Logger.hpp"
#include "Platform/runtime/MainLoop.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Logger, EntriesCarrySubsystemCategoryLevelAndLoopUptime) {
    auto clock = std::make_shared<rt::VirtualClock>();
    rt::MainLoop loop(clock);
    rt::MainLoop::Scope scope(loop);
    rt::LogSink sink;
    rt::Logger log("com.brimloft.corvane", "notch", &sink);
    std::vector<std::string> echoed;
    auto listener = sink.addListener([&](const rt::LogEntry& e) { echoed.push_back(rt::format(e)); });
    log.info("scan started");
    // The virtual clock starts at 1000 s, so the second entry is stamped 1001.25.
    clock->advance(rt::seconds(1.25));
    log.error("scan failed");
    // Removed before the third message, so the listener has heard two entries while the sink holds
    // three.
    sink.removeListener(listener);
    rt::Logger("com.brimloft.other", "x", &sink).notice("elsewhere");

    auto ours = sink.entries("com.brimloft.corvane", "notch");
    ASSERT_EQ(ours.size(), 2u);
    EXPECT_EQ(ours[1].level, rt::LogLevel::error);
    EXPECT_EQ(ours[1].uptime, rt::seconds(1001.25));
    EXPECT_EQ(echoed, (std::vector<std::string>{"[1000.000] com.brimloft.corvane/notch info: scan started",
                                                "[1001.250] com.brimloft.corvane/notch error: scan failed"}));
    EXPECT_TRUE(sink.contains("elsewhere"));
    EXPECT_EQ(sink.size(), 3u);
}

TEST(Logger, SinkKeepsTheMostRecentEntriesInOrder) {
    // With room for three, writing 0 to 4 pushes out 0 and 1.
    rt::LogSink sink(3);
    rt::Logger log("s", "c", &sink);
    for (int i = 0; i < 5; ++i)
        log.info(std::to_string(i));
    auto entries = sink.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].text, "2");
    EXPECT_EQ(entries[2].text, "4");
    sink.clear();
    EXPECT_EQ(sink.size(), 0u);
}

} // namespace
