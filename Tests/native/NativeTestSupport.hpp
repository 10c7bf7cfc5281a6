#pragma once

#include "Tests/hiding/ManagerTestSupport.hpp"

#include <gtest/gtest.h>

namespace nativetest {

// The hiding suites' two applications on one plain screen, at OS 27: the native mode.
inline sim::Profile os27() {
    auto profile = hidingtest::twoAppProfile();
    profile.osMajorVersion = 27;
    return profile;
}

// A native-mode Corvane on that Mac, started expanded with beta hidden.
struct NativeCorvane : ::testing::Test {
    hidingtest::Corvane c{os27()};
    void SetUp() override {
        c.configure({hidingtest::beta});
        c.launch();
        c.run(2);
        ASSERT_EQ(c.manager->runtimeMode(), MenuBarRuntimeMode::nativeVisibility);
    }
};

} // namespace nativetest
