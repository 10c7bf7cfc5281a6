#pragma once

#include "Platform/ui/Popover.hpp"

#include <memory>

// Keeps the configuration popover open while an apply runs. The synthetic presses of the moves land
// outside the popover, and a transient popover would close on the first one, taking the progress
// line and the failure report with it. The hold switches the popover to application-defined and
// puts the behaviour it found back when released or destroyed (so every way out of the run restores
// it, including a cancelled run).
class ConfigurationPopoverHold {
  public:
    explicit ConfigurationPopoverHold(std::shared_ptr<ui::Popover> popover);
    ~ConfigurationPopoverHold();
    ConfigurationPopoverHold(const ConfigurationPopoverHold&) = delete;
    ConfigurationPopoverHold& operator=(const ConfigurationPopoverHold&) = delete;

    // Restores the remembered behaviour now; later calls and the destructor do nothing.
    void release();

  private:
    std::shared_ptr<ui::Popover> popover_;
    ui::PopoverBehavior saved_ = ui::PopoverBehavior::applicationDefined;
};
