// The native-mode scan on the simulated Mac (OS 27): the catalog of hosted items, the clock's
// rectangles and the widths of the items standing in the bar.
#include "Sources/native/NativeVisibilityController.hpp"
#include "Tests/hiding/ManagerTestSupport.hpp"

#include "Platform/api/Screens.hpp"

#include <gtest/gtest.h>

namespace {

using hidingtest::Corvane;
using hidingtest::twoAppProfile;

using hidingtest::alpha;
using hidingtest::beta;

// Follows one catalog through two scans: with both applications running, then after Alpha has
// quit. The catalog has to match the current scan, while the width table may hold more than the
// scan does.
TEST(NativeRefreshTest, CatalogFollowsTheRunningApplicationsAndWidthsAreKept) {
    auto profile = twoAppProfile();
    // Native mode starts at version 27. With a lower number the manager would be in divider mode
    // and the assertion on the mode below would end the test.
    profile.osMajorVersion = 27;
    Corvane c(profile);
    c.configure({beta});
    c.launch();
    c.run(2);
    ASSERT_EQ(c.manager->runtimeMode(), MenuBarRuntimeMode::nativeVisibility);
    const auto& catalog = c.manager->nativeVisibility().itemCatalog();
    ASSERT_TRUE(catalog.contains(alpha));
    ASSERT_TRUE(catalog.contains(beta));
    for (const auto& item : c.manager->detectedItems.get()) {
        EXPECT_TRUE(catalog.contains(item.id())) << item.id();
        // This must be an ASSERT: the next line looks the width up with at(), which needs the key
        // to be there.
        ASSERT_TRUE(c.manager->nativeVisibility().laneWidths().contains(item.id())) << item.id();
        EXPECT_EQ(c.manager->nativeVisibility().laneWidths().at(item.id()), item.snapshot.frame.width());
    }

    // Alpha quits: it leaves the scan and the catalog; its last measured width stays.
    const double alphaWidth = c.manager->nativeVisibility().laneWidths().at(alpha);
    ASSERT_TRUE(c.mac.quit(c.mac.pidOf(alpha)));
    c.run(1);
    // Runs a whole scan to its end, so that the checks below read its results and not those of the
    // scan made before the quit.
    c.runTask(c.manager->refreshItemsNow());
    EXPECT_EQ(c.detected(alpha), nullptr);
    EXPECT_NE(c.detected(beta), nullptr);
    EXPECT_FALSE(c.manager->nativeVisibility().itemCatalog().contains(alpha));
    EXPECT_TRUE(c.manager->nativeVisibility().itemCatalog().contains(beta));
    EXPECT_EQ(c.manager->nativeVisibility().laneWidths().at(alpha), alphaWidth);
}

TEST(NativeRefreshTest, ClockRectanglesAreInScreenCoordinatesAtTheTopOfTheScreen) {
    auto profile = *sim::builtinProfile("default");
    profile.osMajorVersion = 27;
    Corvane c(profile);
    c.configure({});
    c.launch();
    c.run(2);
    ASSERT_EQ(c.manager->runtimeMode(), MenuBarRuntimeMode::nativeVisibility);
    const auto screens = ns::screens();
    ASSERT_FALSE(screens.empty());
    const Rect primary = screens.front().frame;
    // Without this check an empty list would pass, since the loop below would have nothing to
    // compare.
    ASSERT_FALSE(c.manager->nativeVisibility().clockRects().empty());
    for (const auto& rect : c.manager->nativeVisibility().clockRects()) {
        EXPECT_GT(rect.width(), 0);
        EXPECT_LE(rect.maxY(), primary.maxY());
        // Screen coordinates grow upwards, so the top edge is maxY. On a screen 982 points high, a
        // rectangle has to lie between 938 and 982.
        EXPECT_GE(rect.minY(), primary.maxY() - 44);
    }
}

} // namespace
