#pragma once

// The app shell's state: the control item's decorations and the popovers that hang from it (the
// configuration popover, the first-run hint and the notices), with the marks of the presses that
// closed them. Seen only by the app shell's manager files; the rest of the manager asks through the
// members in the header's app-shell block.
#include "Sources/app/ControlClickRouting.hpp"
#include "Sources/app/MenuBarControlDecorations.hpp"
#include "Sources/hiding/MenuBarManager.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct MenuBarManager::ControlState {
    MenuBarControlDecorations decorations;
    CoralPulseScheduler coralPulse;

    // The configuration popover and its presentation.
    std::shared_ptr<ui::Popover> popover;
    std::shared_ptr<ui::PopoverDelegate> popoverDelegate;
    rt::ReplaceableTask<> pendingPopoverRestoreTask;
    rt::ReplaceableTask<> pendingConfigurationTask;
    std::int64_t configurationPresentationRequest = 0;
    bool isConfigurationShown = false;
    bool isConfigurationOpening = false;
    bool restoreCollapsedStateAfterConfiguration = false;

    // The first-run hint while it exists, and the press on the glyph that closed it.
    std::shared_ptr<ui::Popover> firstRunHint;
    bool isFirstRunHintShown = false;
    std::optional<double> firstRunHintClosedByControlPressAt;

    // The mark of a press that closed a feature popover (read and cleared by the next click).
    ControlPressMark noticeControlPress;
};
