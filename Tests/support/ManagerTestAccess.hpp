#pragma once

// The manager's private state that tests set up or inspect directly, where driving it through
// behaviour would need a popover the simulated Mac cannot produce yet.
#include "Sources/app/ControlItemController.hpp"
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/native/NativeVisibilityController.hpp"
#include "Sources/tray/TrayActivationController.hpp"

#include <memory>
#include <optional>

struct NativeVisibilityController::TestAccess {
    static State& state(NativeVisibilityController& controller) { return controller.state_; }
};

struct ControlItemController::TestAccess {
    static std::shared_ptr<ui::Popover> firstRunHint(const ControlItemController& control) {
        return control.firstRunHint_;
    }
    static std::optional<double>& firstRunHintClosedByControlPressAt(ControlItemController& control) {
        return control.firstRunHintClosedByControlPressAt_;
    }
    static ControlPressMark& noticeControlPress(ControlItemController& control) {
        return control.noticeControlPress_;
    }
};

struct MenuBarManager::TestAccess {
    // The control item and the popovers that hang from it.
    static ControlItemController& control(const MenuBarManager& manager) { return *manager.control_; }
    // The first-run hint popover while it exists.
    static std::shared_ptr<ui::Popover> firstRunHint(const MenuBarManager& manager) {
        return ControlItemController::TestAccess::firstRunHint(control(manager));
    }
    // When a press on the glyph closed the hint; the next release reads and clears it.
    static std::optional<double>& firstRunHintClosedByControlPressAt(MenuBarManager& manager) {
        return ControlItemController::TestAccess::firstRunHintClosedByControlPressAt(control(manager));
    }
    // When the control item last pulsed.
    static std::optional<double> lastPulseTime(const MenuBarManager& manager) {
        return control(manager).coralPulse().lastPulseTime;
    }
    // The mark of a press that closed a notice popover.
    static ControlPressMark& noticeControlPress(MenuBarManager& manager) {
        return ControlItemController::TestAccess::noticeControlPress(control(manager));
    }
    // The native mode's state: the rescue latch, the restriction, the clock lift's flag.
    using NativeState = NativeVisibilityController::State;
    static NativeState& native(MenuBarManager& manager) {
        return NativeVisibilityController::TestAccess::state(*manager.nativeVisibility_);
    }
    static void storeExpandedRescue(MenuBarManager& manager, NativeExpandedRescueLatch latch) {
        manager.nativeVisibility_->storeExpandedRescue(std::move(latch));
    }
    static void pruneNativeItemCatalog(MenuBarManager& manager, const std::set<std::string>& scanned) {
        manager.nativeVisibility_->pruneNativeItemCatalog(scanned);
    }
    static CollapseRequestTracker& collapseRequests(MenuBarManager& manager) {
        return manager.collapseRequests_;
    }
    // The tray's activation state: presses, the relocated item, the kept worker, the room taken.
    static const TrayActivationController::State& tray(const MenuBarManager& manager) {
        return manager.trayActivation_->state();
    }
};
