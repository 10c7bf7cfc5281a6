#pragma once

#include <utility> // the runtime's subscription header uses std::exchange without it

#include "Platform/runtime/Published.hpp"

// The observable front of the software update framework.
class AppUpdates {
  public:
    AppUpdates();

    rt::Published<bool> automaticallyChecksForUpdates;

    void checkForUpdates();
};
