#pragma once

#include <utility> // the runtime's subscription header uses std::exchange without it

#include "Platform/runtime/Published.hpp"

// The one shared, observable Accessibility trust state.
class AccessibilityPermission {
  public:
    static AccessibilityPermission& shared();

    AccessibilityPermission();

    rt::Published<bool> isTrusted;

    // Reads the trust again and publishes it when it changed.
    void refresh();
};
