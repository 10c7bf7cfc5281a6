#pragma once

#include "Platform/runtime/Clock.hpp"
#include "Platform/runtime/MainLoop.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Driver.hpp"
#include "Platform/ui/HeadlessHost.hpp"

#include <gtest/gtest.h>

#include <memory>

// One simulated screen (1440×900, a 24 pt menu bar) with an application on virtual time.
class UiTest : public ::testing::Test {
  protected:
    std::shared_ptr<rt::VirtualClock> clock = std::make_shared<rt::VirtualClock>();
    rt::MainLoop loop{clock};
    ui::HeadlessHost host;
    ui::Application app{host, &loop};
    ui::Driver driver{app};
};
